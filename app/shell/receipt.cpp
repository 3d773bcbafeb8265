// The receipt of a move: finishing it, and its card.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <vector>

#include "app/kit/share.h"
#include "app/kit/widgets.h"
#include "app/kit/wording.h"
#include "app/model/format.h"
#include "app/shell/app.h"
#include "app/shell/receipt_view.h"

namespace app {

namespace {

using theme::Family;
using widgets::ButtonKind;
namespace col = theme::col;

constexpr float MARGIN = 18;          // inside the card, all round
constexpr float ROWS_MAX = 260;       // the items box's scroll area at most
constexpr float ROW_GAP = 4;          // between item rows
constexpr float SIZE_ROOM = 96;       // kept right of an item's title
constexpr float BODY_EM = 13;
constexpr float BIG_BUTTON = 34;

theme::Rgba ink(size_t index) { return theme::colour(index); }

// Lays out what follows at most `width` wide from the cursor, until it ends.
class Narrow {
public:
    // Saves the window's work and content rectangles and pulls their right edge in to the cursor
    // plus width, never past where it already was; widgets that size themselves to the available
    // width then stop there.
    explicit Narrow(float width) : window_(ImGui::GetCurrentWindow()) {
        work_ = window_->WorkRect;
        region_ = window_->ContentRegionRect;
        const float right = std::min(window_->WorkRect.Max.x, window_->DC.CursorPos.x + width);
        window_->WorkRect.Max.x = right;
        window_->ContentRegionRect.Max.x = right;
    }
    // Puts both rectangles back, so a Narrow must end before the window lays out anything at its
    // full width; copies are deleted so the restore happens once.
    ~Narrow() {
        window_->WorkRect = work_;
        window_->ContentRegionRect = region_;
    }
    Narrow(const Narrow&) = delete;
    Narrow& operator=(const Narrow&) = delete;

private:
    ImGuiWindow* window_;
    ImRect work_, region_;
};

// A sample with a tall letter and a descender, so the height covers a whole line of that font.
float line_height(Family family, float em) { return widgets::measure(family, em, "Ag").y; }

// One line across the available width: a text at the left and a value
// ending at the right edge, each in its own font, centred on one another.
void figure_row(std::string_view left, Family left_family, float left_em, theme::Rgba left_ink,
                std::string_view right, Family right_family, float right_em, theme::Rgba right_ink) {
    // The taller of the two fonts sets the row, so both texts fit when centred on the same middle.
    const float h = std::max(line_height(left_family, left_em), line_height(right_family, right_em));
    const widgets::Response r =
        widgets::allocate(ImVec2(ImGui::GetContentRegionAvail().x, h), widgets::Sense::Hover);
    // Out of view, the space is still taken so the layout below stays put; only the painting is
    // skipped.
    if (!ImGui::IsItemVisible()) return;
    widgets::Canvas canvas;
    const float cy = r.rect.GetCenter().y;
    widgets::text_at(*canvas, r.rect.Min.x, cy, left_family, left_em, left_ink, left);
    const float w = widgets::measure(right_family, right_em, right).x;
    // Starting the value at the right edge minus its measured width makes it end flush right.
    widgets::text_at(*canvas, r.rect.Max.x - w, cy, right_family, right_em, right_ink, right);
}

// The check mark in its 16 × 18 box, then the title.
void header() {
    const platform::Said title = platform::say("Moved to the Trash");
    // At least 18 high so the check mark's box fits when the title font is smaller.
    const float h = std::max(18.0f, line_height(Family::Semibold, 15));
    const widgets::Response r =
        widgets::allocate(ImVec2(ImGui::GetContentRegionAvail().x, h), widgets::Sense::Hover);
    if (!ImGui::IsItemVisible()) return;
    widgets::Canvas canvas;
    const float cy = r.rect.GetCenter().y;
    // The glyph is centred 8 in, the middle of its 16-wide box; the title starts past the box plus
    // the usual item spacing.
    widgets::glyph(*canvas, ImVec2(r.rect.Min.x + 8, cy), 15, Icon::Check, ink(col::ACCENT));
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    widgets::text_at(*canvas, r.rect.Min.x + 16 + gap, cy, Family::Semibold, 15, ink(col::TEXT), title);
}

// One item: its title (the place it was on hover) and, at the right, what
// it gave back, or "stayed" or "could not tell" (why, on hover).
void item_row(const ReceiptRow& row, float height) {
    const widgets::Response r =
        widgets::allocate(ImVec2(ImGui::GetContentRegionAvail().x, height), widgets::Sense::Hover);
    if (!ImGui::IsItemVisible()) return;
    const ImRect& box = r.rect;
    const float cy = box.GetCenter().y;
    const platform::Said stayed = platform::say(row.untold ? "could not tell" : "stayed");
    const std::string_view right = row.moved ? std::string_view(row.size) : std::string_view(stayed);
    const Family right_family = row.moved ? Family::Monospace : Family::Proportional;
    const float right_w = widgets::measure(right_family, BODY_EM, right).x;
    const std::string title =
        widgets::fit_right(row.title, Family::Proportional, BODY_EM, std::max(0.0f, box.GetWidth() - SIZE_ROOM));
    const float title_w = widgets::measure(Family::Proportional, BODY_EM, title).x;
    {
        widgets::Canvas canvas;
        widgets::text_at(*canvas, box.Min.x, cy, Family::Proportional, BODY_EM, ink(col::BODY), title);
        widgets::text_at(*canvas, box.Max.x - right_w, cy, right_family, BODY_EM,
                         ink(row.moved ? col::ACCENT : col::CAUTION), right);
    }
    // The hover zone spans only the drawn title, so hovering the gap between title and value shows
    // no path.
    widgets::sense(ImRect(box.Min.x, box.Min.y, box.Min.x + title_w, box.Max.y), widgets::Sense::Hover)
        .hover_data(row.where);
    // Only items that did not move have an outcome, so only they get a hover on their right text.
    if (!row.moved) {
        widgets::sense(ImRect(box.Max.x - right_w, box.Min.y, box.Max.x, box.Max.y), widgets::Sense::Hover)
            .hover_data(row.outcome);
    }
}

// The items in a tinted box, scrolling past ROWS_MAX.
void items_box(const model::Receipt& receipt) {
    widgets::Frame box;
    box.margin = widgets::Margin::all(12);
    box.radius = 10;
    box.fill = theme::at_alpha(ink(col::SUCCESS), 24);
    box.show([&] {
        const size_t n = receipt.items.size();
        // An empty receipt leaves the box bare; returning here also keeps n - 1 below from being
        // taken of zero as a size_t.
        if (n == 0) return;
        const float row_h = line_height(Family::Proportional, BODY_EM);
        // The box is as tall as its rows and the gaps between them, capped at ROWS_MAX: 3 rows of
        // 16 give 3×16 + 2×4 = 56, while 20 rows give 396 and scroll in 260.
        const float all = static_cast<float>(n) * row_h + static_cast<float>(n - 1) * ROW_GAP;
        // Zero padding is pushed before BeginChild, which reads it, and popped only after
        // EndChild, so the rows start at the box's edge.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::BeginChild("receiptrows", ImVec2(ImGui::GetContentRegionAvail().x, std::min(all, ROWS_MAX)), false,
                          ImGuiWindowFlags_NoBackground);
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, ROW_GAP));
        ImGuiListClipper clipper;
        // Each row takes its height plus ROW_GAP, the item spacing pushed just above, so the
        // clipper's step matches the real layout.
        clipper.Begin(static_cast<int>(n), row_h + ROW_GAP);
        while (clipper.Step()) {
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                item_row(receipt_row(receipt.items[static_cast<size_t>(i)]), row_h);
            }
        }
        ImGui::PopStyleVar();
        ImGui::EndChild();
        ImGui::PopStyleVar();
    });
}

}  // namespace

void App::finish_receipt(model::Receipt receipt) {
    // The sums are taken first, while the receipt is still here to read; it is moved into the
    // history below.
    const ReceiptSums sums = sums_of(receipt);
    figures.trash_count.adopt_copies_ahead();  // before the receipts change
    history.receipts.push_back(std::move(receipt));
    const Status saved = save_history();
    // The new receipt is the last one; pointing open_receipt at it makes the Reclaim page show its
    // card in place of the plan.
    shown_receipt.open_receipt = history.receipts.size() - 1;
    // What moved is in the Trash until a count says otherwise.
    figures.trash_count.moved(history, history.receipts.size() - 1);
    refresh_figures(Refresh::AfterChange);
    // A history file at its size limit is what save_history told; the card
    // shows what moved.
    if (!refused_as_full(saved)) {
        // The toast names the save error only when save_history failed for some other reason.
        const ToastText t = receipt_toast(sums, saved ? std::nullopt : std::optional(saved.error().text()));
        const std::vector<std::string_view> values(t.values.begin(), t.values.end());
        say(t.templ, values);
    }
    // Explore and the map lay the tree out again without what moved.
    explore_page.drop_layout();
}

std::function<bool(size_t)> App::moved_in(size_t receipt) const {
    // The function holds this App and the receipt's index, so it must not be called after the App
    // is gone; for item index j it tells whether that item is in the Trash.
    return [this, receipt](size_t j) { return model::moved_to_trash(history, &figures.trash_count, receipt, j); };
}

void App::share_result(size_t index) {
    // An index past the history does nothing, and so does a receipt that makes no card.
    if (index >= history.receipts.size()) return;
    const std::optional<share::Card> card = share::Card::from_receipt(history.receipts[index], moved_in(index));
    if (!card) return;
    const std::vector<uint8_t> pixels = share::render(*card);
    const bool copied = desktop.copy_image(pixels, share::WIDTH, share::HEIGHT);
    // The outcome keeps the receipt's index, the save's result and whether the copy worked;
    // share_view reads it only for that same receipt.
    shown_receipt.share_outcome = ShareOutcome{index, share::save(pixels, folders.home), copied};
}

void App::receipt_card(const model::Receipt& receipt, float width, Asks& asks) {
    const std::vector<model::Receipt>& all = history.receipts;
    const std::optional<size_t> open = shown_receipt.open_receipt;
    if (open && *open < all.size() && all[*open] == receipt) {
        receipt_card(*open, width, asks);
        return;
    }
    // Otherwise the search runs from the newest, so among equal receipts the latest wins; a
    // receipt not in the history draws nothing.
    const auto it = std::find(all.rbegin(), all.rend(), receipt);
    // rend() - it counts from the front to one past the match: with 5 receipts and a match at the
    // last, rend() - rbegin() is 5, giving index 4.
    if (it != all.rend()) receipt_card(static_cast<size_t>(all.rend() - it) - 1, width, asks);
}

void App::receipt_card(size_t index, float width, Asks& asks) {
    if (index >= history.receipts.size()) return;
    const model::Receipt& receipt = history.receipts[index];
    // Narrow lasts to the end of this call, so the whole card, its wrapped text and its full-width
    // buttons are held to width.
    Narrow narrow(width);
    ImGui::PushID("receipt");
    const widgets::Spacing spacing(0);
    widgets::Frame card = widgets::card();
    card.margin = widgets::Margin::all(MARGIN);
    card.show([&] {
        header();
        widgets::space(10);
        items_box(receipt);
        widgets::space(12);
        const platform::Said waiting = platform::say("Waiting in your Trash");
        // Both figures come from the App's current figures, not from this receipt, so they follow
        // the Trash and the volume as they change.
        figure_row(waiting, Family::Semibold, BODY_EM, ink(col::TEXT), model::bytes(figures.trash_bytes), Family::MonoMedium,
                   18, ink(col::ACCENT));
        const platform::Said free = platform::say("Free on this Mac now");
        figure_row(free, Family::Proportional, BODY_EM, ink(col::MUTED), model::bytes(figures.facts.volume.free),
                   Family::Monospace, BODY_EM, ink(col::BODY));
        widgets::space(10);
        widgets::wrapped(receipt_note(receipt), Family::Proportional, BODY_EM, ink(col::MUTED));
        widgets::space(14);
        const float full = ImGui::GetContentRegionAvail().x;
        if (widgets::button_sized("Open the Trash", Icon::ExternalLink, ButtonKind::Outlined, full, BIG_BUTTON, true)
                .clicked) {
            // The button only pushes an ask; the card itself changes nothing.
            asks.push_back(ask::OpenTrash{});
        }
        const ShareView share = share_view(receipt, index, shown_receipt.share_outcome, moved_in(index));
        if (share.button != ShareView::Button::None) {
            widgets::space(4);
            // Show takes the place of Share once a picture for this receipt was saved.
            if (share.button == ShareView::Button::Show) {
                if (widgets::button_sized("Show the picture", Icon::FolderOpen, ButtonKind::Outlined, full,
                                          BIG_BUTTON, true)
                        .clicked) {
                    asks.push_back(ask::Reveal{share.picture});
                }
            } else {
                const widgets::Response r =
                    widgets::button_sized("Share the result", Icon::Copy, ButtonKind::Outlined, full, BIG_BUTTON, true);
                r.hover_text("A picture of the total and the number of items, never their names. Saved to Downloads "
                             "and copied.");
                if (r.clicked) asks.push_back(ask::Share{index});
            }
            if (share.message) {
                widgets::space(4);
                widgets::wrapped(*share.message, Family::Proportional, BODY_EM, ink(col::MUTED));
            }
        }
        widgets::space(4);
        if (widgets::button_sized("Done", Icon::None, ButtonKind::Plain, full, theme::WIDGET_HEIGHT, true).clicked) {
            asks.push_back(ask::CloseReceipt{});
        }
    });
    ImGui::PopID();
}

}  // namespace app
