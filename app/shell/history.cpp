// The History page: past scans, what grew, and the receipts with put back.
// What it shows comes from history_view; this file lays it out, paints
// it, and applies the clicks once the page is drawn.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <optional>
#include <utility>

#include "app/kit/widgets.h"
#include "app/kit/wording.h"
#include "app/model/format.h"
#include "app/shell/app.h"
#include "app/shell/history_view.h"
#include "app/shell/receipt_view.h"
#include "app/shell/words.h"
#include "base/check.h"
#include "system/trash.h"

namespace app {

namespace {

using theme::Family;
using widgets::Sense;
namespace col = theme::col;

constexpr float BODY_EM = 13;
constexpr float HEAD_EM = 15;
constexpr float STATE_EM = 12.5f;
constexpr float CARD_MARGIN = 18;
constexpr float COLUMN_GAP = 8;
constexpr float LINE_ROW = 30;      // scan and change rows
constexpr float ITEM_ROW = 32;      // receipt item rows
constexpr float ROW_REACH = 8;      // a row's highlight reaches past its content
constexpr float ROW_RADIUS = 7;
constexpr float PLACE_GAP = 10;     // between a scan's date and its place
constexpr float CHANGE_ROOM = 100;  // kept right of a change's path
constexpr float TITLE_ROOM = 260;   // kept right of an item's title
constexpr float SIZE_RIGHT = 104;   // an item's size ends this far from the right
constexpr float STATE_WIDTH = 88;
constexpr float STATE_HALF = 13;

theme::Rgba ink(size_t index) { return theme::colour(index); }
// The colour at the alpha for dark palettes or the one for the light one.
theme::Rgba ink_at(size_t index, uint8_t dark, uint8_t light) {
    return theme::at_alpha(ink(index), theme::palette().dark ? dark : light);
}

using widgets::Spacing;

// A line of text at the layout cursor, as large as the text.
void line(std::string_view text, Family family, float em, theme::Rgba colour) {
    const widgets::Response r = widgets::allocate(widgets::measure(family, em, text), Sense::Hover);
    if (!ImGui::IsItemVisible()) return;
    widgets::Canvas canvas;
    canvas->text(r.rect.Min, family, em, colour, text);
}

void card_heading(std::string_view text) { line(text, Family::Semibold, HEAD_EM, ink(col::TEXT)); }
void muted(std::string_view text) { widgets::wrapped(text, Family::Proportional, BODY_EM, ink(col::MUTED)); }

// A row's highlight: the row widened on both sides.
ImRect reach(const ImRect& row) { return ImRect(row.Min.x - ROW_REACH, row.Min.y, row.Max.x + ROW_REACH, row.Max.y); }

// Text ending at x, vertically centred on cy.
void text_ending(paint::Painter& p, float x, float cy, Family family, float em, theme::Rgba colour,
                 std::string_view text) {
    widgets::text_at(p, x - widgets::measure(family, em, text).x, cy, family, em, colour, text);
}

// The Scans card; the index of the scan clicked, if any.
std::optional<size_t> scans_card(const std::vector<HistoryScanRow>& rows) {
    const platform::Said heading = platform::say("Scans");
    card_heading(heading);
    widgets::space(8);
    if (rows.empty()) {
        const platform::Said none = platform::say("Every scan is kept here.");
        muted(none);
        return std::nullopt;
    }
    std::optional<size_t> clicked;
    const Spacing tight(0);
    ImGui::PushID("scans");
    for (const HistoryScanRow& row : rows) {
        const ImGuiID id = ImGui::GetCurrentWindow()->GetID(static_cast<int>(std::min<size_t>(row.index, INT_MAX)));
        const widgets::Response r =
            widgets::allocate(ImVec2(ImGui::GetContentRegionAvail().x, LINE_ROW), Sense::Click, id);
        r.hover_text("Compare with the scan before it");
        if (r.clicked) clicked = row.index;
        if (!ImGui::IsItemVisible()) continue;
        widgets::Canvas canvas;
        const ImRect& box = r.rect;
        const float cy = box.GetCenter().y;
        if (row.picked) {
            canvas->fill(reach(box), ink_at(col::ACCENT, 41, 30), ROW_RADIUS);
        } else if (r.hovered) {
            canvas->fill(reach(box), widgets::overlay(13, 10), ROW_RADIUS);
        }
        widgets::text_at(*canvas, box.Min.x, cy, Family::Proportional, BODY_EM, ink(col::TEXT), row.date);
        const float size_w = widgets::measure(Family::Monospace, BODY_EM, row.size).x;
        text_ending(*canvas, box.Max.x, cy, Family::Monospace, BODY_EM, ink(col::ACCENT), row.size);
        const float place_x = box.Min.x + widgets::measure(Family::Proportional, BODY_EM, row.date).x + PLACE_GAP;
        const std::string place = widgets::fit_right(row.place, Family::Proportional, BODY_EM,
                                                     std::max(0.0f, box.Max.x - size_w - PLACE_GAP - place_x));
        widgets::text_at(*canvas, place_x, cy, Family::Proportional, BODY_EM, ink(col::FAINT), place);
    }
    ImGui::PopID();
    return clicked;
}

// The What changed card.
void changes_card(const HistoryChanges& v) {
    if (v.note) {
        card_heading(v.heading);
        widgets::space(6);
        muted(*v.note);
        return;
    }
    const float h = std::max(widgets::measure(Family::Semibold, HEAD_EM, v.heading).y,
                             widgets::measure(Family::MonoMedium, HEAD_EM, v.total).y);
    const widgets::Response head = widgets::allocate(ImVec2(ImGui::GetContentRegionAvail().x, h), Sense::Hover);
    if (ImGui::IsItemVisible()) {
        widgets::Canvas canvas;
        const float cy = head.rect.GetCenter().y;
        widgets::text_at(*canvas, head.rect.Min.x, cy, Family::Semibold, HEAD_EM, ink(col::TEXT), v.heading);
        text_ending(*canvas, head.rect.Max.x, cy, Family::MonoMedium, HEAD_EM, ink(col::ACCENT), v.total);
    }
    widgets::space(8);
    if (v.nothing_moved) {
        const platform::Said none = platform::say("No folder moved by more than 10 MB.");
        muted(none);
        return;
    }
    const Spacing tight(0);
    for (const HistoryChangeRow& row : v.rows) {
        const widgets::Response r =
            widgets::allocate(ImVec2(ImGui::GetContentRegionAvail().x, LINE_ROW), Sense::Hover);
        r.hover_data(row.hover);
        if (!ImGui::IsItemVisible()) continue;
        widgets::Canvas canvas;
        const ImRect& box = r.rect;
        const float cy = box.GetCenter().y;
        const std::string path = widgets::fit_left(row.path, Family::Proportional, BODY_EM,
                                                   std::max(0.0f, box.GetWidth() - CHANGE_ROOM));
        widgets::text_at(*canvas, box.Min.x, cy, Family::Proportional, BODY_EM, ink(col::BODY), path);
        text_ending(*canvas, box.Max.x, cy, Family::Monospace, BODY_EM, ink(col::ACCENT), row.delta);
    }
}

// The "Put back" button over the state's rect; whether it was clicked.
bool put_back_button(const ImRect& rect, ImGuiID id) {
    const widgets::Response b = widgets::sense(rect, Sense::Click, id);
    widgets::Canvas canvas;
    canvas->fill(rect, b.hovered ? widgets::overlay(28, 22) : widgets::overlay(18, 14), ROW_RADIUS);
    constexpr std::string_view CAPTION = "Put back";
    const ImVec2 size = widgets::measure(Family::Medium, STATE_EM, CAPTION);
    widgets::text_at(*canvas, rect.GetCenter().x - size.x * 0.5f, rect.GetCenter().y, Family::Medium, STATE_EM,
                     ink(col::TEXT), CAPTION);
    return b.clicked;
}

// One item of a receipt; `found` is where the Trash count found it (none
// until it answered), `put_back_words` those of a put back of it whose
// answer was lost. Whether its "Put back" was clicked.
bool item_row(const model::ReceiptItem& item, std::optional<model::TrashState> found,
              std::string_view put_back_words, ImGuiID button) {
    const widgets::Response r = widgets::allocate(ImVec2(ImGui::GetContentRegionAvail().x, ITEM_ROW), Sense::Hover);
    if (!ImGui::IsItemVisible()) return false;
    const ReceiptRow row = receipt_row(item);
    const ReceiptItemState state = item_state(item, found);
    // An item whose move could not be told, found in the Trash, shows what
    // it gives back as a moved one does.
    const bool in_trash = row.moved || state == ReceiptItemState::Live;
    const ImRect& box = r.rect;
    const float cy = box.GetCenter().y;
    {
        widgets::Canvas canvas;
        if (r.hovered) canvas->fill(reach(box), widgets::overlay(13, 10), ROW_RADIUS);
        const std::string title = widgets::fit_right(row.title, Family::Proportional, BODY_EM,
                                                     std::max(0.0f, box.GetWidth() - TITLE_ROOM));
        widgets::text_at(*canvas, box.Min.x, cy, Family::Proportional, BODY_EM, ink(col::TEXT), title);
        if (in_trash) {
            text_ending(*canvas, box.Max.x - SIZE_RIGHT, cy, Family::Monospace, BODY_EM, ink(col::ACCENT),
                        model::bytes(item.reclaim));
        }
    }
    if (state == ReceiptItemState::Untold) {
        r.hover_data(untold_words(item, put_back_words));
    } else {
        r.hover_data(in_trash ? row.where : row.outcome);
    }
    if (state == ReceiptItemState::Live) {
        return put_back_button(ImRect(box.Max.x - STATE_WIDTH, cy - STATE_HALF, box.Max.x, cy + STATE_HALF), button);
    }
    widgets::Canvas canvas;
    switch (state) {
        case ReceiptItemState::PutBack:
            text_ending(*canvas, box.Max.x, cy, Family::Proportional, STATE_EM, ink(col::FAINT), "put back");
            break;
        case ReceiptItemState::Emptied:
            text_ending(*canvas, box.Max.x, cy, Family::Proportional, STATE_EM, ink(col::FAINT), "emptied");
            break;
        case ReceiptItemState::Away:
            text_ending(*canvas, box.Max.x, cy, Family::Proportional, STATE_EM, ink(col::FAINT), "not connected");
            break;
        case ReceiptItemState::Stayed:
            text_ending(*canvas, box.Max.x, cy, Family::Proportional, STATE_EM, ink(col::CAUTION), "stayed");
            break;
        case ReceiptItemState::Untold:
            text_ending(*canvas, box.Max.x, cy, Family::Proportional, STATE_EM, ink(col::CAUTION), "could not tell");
            break;
        case ReceiptItemState::Live:
        case ReceiptItemState::Unknown: break;
    }
    return false;
}

// The Receipts card; the receipt and item whose "Put back" was clicked, if
// any. `notes` say why earlier receipts may be missing (earlier_notes);
// `unsaved` why the latest are not in the file. `found(r, j)` tells where
// the Trash count found item j of receipt r, none until it answered: the
// rows and the summaries show only that; `words(r, j)` what a put back of
// it whose answer was lost said.
std::optional<std::pair<size_t, size_t>> receipts_card(
    const std::vector<model::Receipt>& receipts, const std::vector<std::string>& notes,
    const std::optional<std::string>& unsaved,
    const std::function<std::optional<model::TrashState>(size_t r, size_t j)>& found,
    const std::function<std::string_view(size_t r, size_t j)>& words) {
    const platform::Said heading = platform::say("Receipts");
    card_heading(heading);
    if (unsaved) {
        widgets::space(6);
        muted(*unsaved);
    }
    // An empty list with any of these is no proof that nothing was moved.
    for (const std::string& note : notes) {
        widgets::space(6);
        muted(note);
    }
    if (notes.empty() && receipts.empty()) {
        widgets::space(6);
        const platform::Said none =
            platform::say("Nothing has been moved yet. When you move items in Reclaim, the receipt appears here with "
                          "a way to put each one back.");
        muted(none);
        return {};
    }
    std::optional<std::pair<size_t, size_t>> clicked;
    ImGui::PushID("putback");
    const size_t oldest_shown = receipts.size() - std::min(receipts.size(), RECEIPTS_SHOWN);
    for (size_t r = receipts.size(); r-- > oldest_shown;) {
        const model::Receipt& receipt = receipts[r];
        widgets::space(12);
        muted(receipt_summary(receipt, [&](size_t j) { return found(r, j); }));
        widgets::space(4);
        const Spacing tight(0);
        ImGui::PushID(static_cast<int>(std::min<size_t>(r, INT_MAX)));
        // Receipts can hold thousands of items: only the rows in view are
        // laid out.
        const int n = static_cast<int>(std::min<size_t>(receipt.items.size(), INT_MAX));
        ImGuiListClipper clipper;
        clipper.Begin(n, ITEM_ROW);
        while (clipper.Step()) {
            for (int j = clipper.DisplayStart; j < clipper.DisplayEnd; ++j) {
                const auto item = static_cast<size_t>(j);
                if (item_row(receipt.items[item], found(r, item), words(r, item),
                             ImGui::GetCurrentWindow()->GetID(j)))
                    clicked = {r, item};
            }
        }
        clipper.End();
        ImGui::PopID();
    }
    ImGui::PopID();
    return clicked;
}

}  // namespace

void App::history_view(const Rect&, Asks& asks) {
    const std::optional<size_t> picked = picked_scan(history, history_page.selected_scan);
    widgets::Frame page;
    page.margin = widgets::Margin{24, 24, 22, 24};
    page.show([&] {
        const float width = ImGui::GetContentRegionAvail().x;
        widgets::page_head("History",
                           "Every scan is kept, so you can see what grew. Every move to the Trash has a receipt.");
        widgets::space(16);

        // Scans and What changed side by side, each half of the width.
        const float column = std::max(0.0f, (width - COLUMN_GAP) / 2);
        const ImVec2 top = ImGui::GetCursorScreenPos();
        widgets::Frame scans = widgets::card();
        scans.margin = widgets::Margin::all(CARD_MARGIN);
        scans.outer_margin.right = width - column;
        std::optional<size_t> clicked_scan;
        scans.show([&] { clicked_scan = scans_card(history_scan_rows(history, picked)); });
        float bottom = ImGui::GetCursorScreenPos().y;
        ImGui::SetCursorScreenPos(ImVec2(top.x + column + COLUMN_GAP, top.y));
        widgets::Frame changes = widgets::card();
        changes.margin = widgets::Margin::all(CARD_MARGIN);
        changes.show([&] { changes_card(history_changes(history, picked)); });
        bottom = std::max(bottom, ImGui::GetCursorScreenPos().y);
        ImGui::SetCursorScreenPos(ImVec2(top.x, bottom));
        if (clicked_scan) history_page.selected_scan = clicked_scan;

        widgets::space(14);
        widgets::Frame receipts = widgets::card();
        receipts.margin = widgets::Margin::all(CARD_MARGIN);
        std::optional<std::pair<size_t, size_t>> clicked;
        // Rows and summaries show where the Trash count found each item: no
        // frame looks at a volume, which may not answer.
        const auto found = [this](size_t r, size_t j) { return figures.trash_count.state(history, r, j); };
        const auto words = [this](size_t r, size_t j) { return figures.trash_count.untold_words(history, r, j); };
        receipts.show([&] {
            clicked = receipts_card(history.receipts, earlier_notes(history, history_page.set_aside_note),
                                    full_note(history), found, words);
        });
        if (clicked) asks.push_back(ask::PutBack{clicked->first, clicked->second});
    });
}

void App::put_back(size_t receipt, size_t index) {
    figures.trash_count.adopt_copies_ahead();  // before the receipts change
    if (receipt >= history.receipts.size() || index >= history.receipts[receipt].items.size()) return;
    const int64_t at = history.receipts[receipt].at;
    const model::ReceiptItem item = history.receipts[receipt].items[index];
    // A line whose move could not be told comes out of where it may be.
    const std::string* entry = item.in_trash_path();
    if (!entry) return;
    // A volume that does not answer would hold the window as long as it
    // hangs: its items wait until it answers again.
    if (!figures.trash_count.reachable(history, receipt, index)) {
        say("It is on a volume that is not connected, so it cannot be put back now.");
        return;
    }
    // The entry must still be the file that was moved: another file that
    // took its name in the Trash is not put in its place.
    const model::Judged judged = item.judge(at);
    // Found elsewhere than the count last said: the row follows its next
    // answer.
    if (judged.state != model::TrashState::InTrash) figures.trash_count.recount();
    switch (judged.state) {
        case model::TrashState::InTrash: break;
        case model::TrashState::Gone: say("It is no longer in the Trash, so there is nothing to put back."); return;
        case model::TrashState::Other:
            say("What the Trash holds under its name is not what was moved, so nothing was put back.");
            return;
        case model::TrashState::NoRecord:
            say("Its record in the Trash is missing, so it cannot be put back from here.");
            return;
        case model::TrashState::Away:
            say("It is on a volume that is not connected, so it cannot be put back now.");
            return;
        case model::TrashState::AtOriginal:
            say("It is still where it was, so there is nothing to put back.");
            return;
        case model::TrashState::Untold: must(false); return;  // only the count reads so, never a look
    }
    // Put back takes out only the entry judged above, and checks again what
    // it takes out and what arrives: another program may trade names inside
    // the Trash after the look.
    sys::TrashEnv trash = sys::TrashEnv::of(folders);
    trash.fs = trash_fs;
    const std::expected<sys::PutBack, sys::NotPutBack> back = sys::put_back(*entry, item.original, trash, judged.seen);
    if (!back) {
        say("Could not put it back: {}", {back.error().text});
        // Where the answer left unknown where the item is, its row keeps
        // these words until a put back or looks can tell.
        if (back.error().unsettled) figures.trash_count.put_back_untold(history, receipt, index, back.error().text);
        return;
    }
    history.receipts[receipt].items[index].put_back = true;
    // Told before the save, which may put earlier receipts before this one.
    figures.trash_count.put_back(history, receipt, index);
    const Status saved = save_history();
    refresh_figures(Refresh::AfterChange);
    // The item is back; a second name it passed through and kept, or a
    // record left, is one the user did not make, so it is named.
    const std::string note = back->note();
    if (saved) {
        if (!note.empty())
            say("Put back {}; {}", {tilde(item.original), note});
        else
            say("Put back {}", {tilde(item.original)});
    } else if (!refused_as_full(saved)) {  // else save_history said why
        if (!note.empty())
            say("Put back {}; {}. The receipt could not be saved: {}.",
                {tilde(item.original), note, saved.error().text()});
        else
            say("Put back {}. The receipt could not be saved: {}.", {tilde(item.original), saved.error().text()});
    }
    // Explore and the map lay the tree out again with what came back.
    explore_page.drop_layout();
}

}  // namespace app
