// The duplicates section of the Reclaim page: the header with its one
// button, the running search's progress, and the groups found, each of
// which opens to list its members. Like the finding rows, the section never
// changes the plan while it draws: "Add" puts the copies on the page's add
// list and "Added" their paths on the page's removals.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/widgets.h"
#include "app/kit/wording.h"
#include "app/shell/app.h"
#include "app/shell/dupes_view.h"

namespace app {

namespace {

using namespace std::chrono_literals;
namespace col = theme::col;
using theme::Family;
using widgets::ButtonKind;
using widgets::Response;

constexpr std::string_view TITLE = "Duplicates";
constexpr std::string_view NOTE =
    "Files of 1 MB or more you have more than once, outside Library and project folders. Each group is checked "
    "byte for byte. Copies that already share their space (APFS clones) give back nothing, and Kestrane says so.";
constexpr std::string_view NONE_FOUND = "No duplicates of 1 MB or more in your own folders.";
constexpr std::string_view IN_FOLDER_WHY = "Its folder is in the plan";

constexpr float BUTTON_ROOM = 190;  // the header's text column is the width less this
constexpr float BUTTON_HEIGHT = 30;
constexpr float TITLE_EM = 15;
constexpr float BODY_EM = 13;
constexpr float AFTER_HEADER = 8;
constexpr float SPINNER = 14;
constexpr float SPINNER_GAP = 8;
constexpr float SUMMARY_EM = 12.5f;
constexpr float AFTER_SUMMARY = 6;
constexpr auto PROGRESS_FRAMES = 200ms;

// A group row, positions from its content rectangle's left (x0), right
// (x1) and top (y0).
constexpr float ROW_HEIGHT = 52;
constexpr float TILE = 30;
constexpr float TILE_X = 30;  // the tile's centre
constexpr uint8_t TILE_RADIUS = 8;
constexpr uint8_t TILE_TINT = 40;
constexpr float TEXT_X = 56;
constexpr float TITLE_Y = 17;
constexpr float DETAIL_Y = 35;
constexpr float TITLE_CUT = 300;  // the title's room is the row's width less this
constexpr float TITLE_ROW_EM = 13.5f;
constexpr float DETAIL_EM = 12.5f;
constexpr float FIGURE_RIGHT = 112;
constexpr float FIGURE_EM = 14.5f;
constexpr float CHEVRON_X = 20;  // from the right
constexpr float CHEVRON = 14;
constexpr float CONTROL_X = 72;  // the control's centre, from the right
constexpr float CONTROL_W = 64;
constexpr float CONTROL_H = 28;

// A member row.
constexpr float MEMBER_HEIGHT = 30;
constexpr float PATH_CUT = 200;  // the path's room is the row's width less this
constexpr float PATH_EM = 12;
constexpr float WORD_RIGHT = 16;
constexpr float WORD_EM = 12;

theme::Rgba ink(size_t index) { return theme::colour(index); }

// Text whose right edge is at x, centred on cy.
void text_right(paint::Painter& p, float x, float cy, Family family, float em, theme::Rgba colour,
                std::string_view text) {
    widgets::text_at(p, x - widgets::measure(family, em, text).x, cy, family, em, colour, text);
}

// Lays out what `items` draws with no vertical space between items.
template <class Items>
void unspaced(Items&& items) {
    const widgets::Spacing spacing(0);
    items();
}

// The header: the title over the note in a column at the left, the button
// at the right, centred on the column's height. Whether the button was
// clicked.
bool header(float width, const DupesButton& button) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float column = std::max(width - BUTTON_ROOM, 0.0f);
    const platform::Said title = platform::say(TITLE);
    const platform::Said note = platform::say(NOTE);
    const float title_h = widgets::measure(Family::Semibold, TITLE_EM, title).y;
    const theme::Font body = theme::font(Family::Proportional, BODY_EM);
    const std::vector<std::string_view> lines =
        body.face ? widgets::wrap(note, body, column) : std::vector<std::string_view>{};
    const float height = std::max(title_h + body.size * static_cast<float>(lines.size()), BUTTON_HEIGHT);
    widgets::allocate(ImVec2(width, height), widgets::Sense::Hover);
    if (ImGui::IsItemVisible()) {
        widgets::Canvas canvas;
        canvas->text(at, Family::Semibold, TITLE_EM, ink(col::TEXT), title);
        float y = at.y + title_h;
        for (const std::string_view line : lines) {
            canvas->text(ImVec2(at.x, y), Family::Proportional, BODY_EM, ink(col::MUTED), line);
            y += body.size;
        }
    }
    const float w = widgets::button_width(button.label, button.icon, ButtonKind::Outlined);
    const widgets::Overlay over(ImVec2(at.x + width - w, at.y + (height - BUTTON_HEIGHT) * 0.5f));
    return widgets::button_sized(button.label, button.icon, ButtonKind::Outlined, w, BUTTON_HEIGHT, true).clicked;
}

// The spinner and the progress line.
void running(const App& a, float width) {
    const DupesProgress& p = *a.reclaim_page.dupes_progress;
    const std::string line = dupes_progress(p.done.load(), p.total.load());
    const float height = std::max(SPINNER, widgets::measure(Family::Proportional, BODY_EM, line).y);
    const Response r = widgets::allocate(ImVec2(width, height), widgets::Sense::Hover);
    if (!ImGui::IsItemVisible()) return;
    const float cy = r.rect.GetCenter().y;
    widgets::Canvas canvas;
    widgets::spinner(*canvas, ImVec2(r.rect.Min.x + SPINNER * 0.5f, cy), SPINNER, ink(col::ACCENT),
                     std::chrono::duration<double>(a.now().time_since_epoch()).count());
    widgets::text_at(*canvas, r.rect.Min.x + SPINNER + SPINNER_GAP, cy, Family::Proportional, BODY_EM, ink(col::MUTED),
                     line);
}

void summary(std::span<const dupes::DupGroup> groups, float width) {
    const std::string text = dupes_summary(groups);
    const Response r =
        widgets::allocate(ImVec2(width, widgets::measure(Family::Proportional, SUMMARY_EM, text).y), widgets::Sense::Hover);
    if (!ImGui::IsItemVisible()) return;
    widgets::Canvas canvas;
    canvas->text(r.rect.Min, Family::Proportional, SUMMARY_EM, ink(col::FAINT), text);
}

// The group row clicked this frame, opened or closed once the section is
// drawn.
struct Toggled {
    std::optional<size_t> index;
};

// The control of a group row in the 64 × 28 area centred at (cx, cy).
void control(const DupeChoice& choice, float cx, float cy, Asks& asks) {
    switch (choice.control) {
        case DupeControl::Toggle: {
            const widgets::Overlay over(ImVec2(cx - CONTROL_W * 0.5f, cy - BUTTON_HEIGHT * 0.5f));
            if (widgets::added_toggle("Added", CONTROL_W).clicked) {
                for (const std::string& path : choice.removals) asks.push_back(ask::PlanRemove{path});
            }
            break;
        }
        case DupeControl::InFolder: {
            const widgets::Overlay over(ImVec2(cx - CONTROL_W * 0.5f, cy - BUTTON_HEIGHT * 0.5f));
            widgets::state("Added", Icon::Check, CONTROL_W).hover_text(IN_FOLDER_WHY);
            break;
        }
        case DupeControl::Add: {
            const widgets::Overlay over(ImVec2(cx - CONTROL_W * 0.5f, cy - CONTROL_H * 0.5f));
            const Response r =
                widgets::button_sized("Add", Icon::Plus, ButtonKind::Plain, CONTROL_W, CONTROL_H, choice.add_enabled);
            // A refusal says why while the pointer is over it.
            if (!choice.add_refused.empty()) r.hover_text(choice.add_refused);
            if (r.clicked) asks.push_back(ask::PlanAdd{choice.copies});
            break;
        }
    }
}

// The row of the group at `index` in the search's list, the first row
// when `first`.
void group_row(App& a, const Tree& tree, const dupes::DupGroup& group, size_t index, bool first, bool open,
               Toggled& toggled, Asks& asks) {
    const widgets::Row r = widgets::group_row(ROW_HEIGHT, first, true);
    const float x0 = r.inner.Min.x, x1 = r.inner.Max.x, y0 = r.inner.Min.y;
    const float cy = r.inner.GetCenter().y;
    const ImRect control_area(x1 - CONTROL_X - CONTROL_W * 0.5f, cy - CONTROL_H * 0.5f, x1 - CONTROL_X + CONTROL_W * 0.5f,
                              cy + CONTROL_H * 0.5f);
    // A click on the control, enabled or not, is the control's.
    if (r.response.clicked && !control_area.Contains(ImGui::GetIO().MousePos)) toggled.index = index;
    if (!ImGui::IsItemVisible()) return;

    const DupeRowText text = dupe_row_text(tree, group);
    {
        widgets::Canvas canvas;
        const theme::Rgba tint = ink(col::BODY);
        const ImVec2 tile(x0 + TILE_X, cy);
        canvas->fill(ImRect(tile.x - TILE * 0.5f, cy - TILE * 0.5f, tile.x + TILE * 0.5f, cy + TILE * 0.5f),
                     theme::at_alpha(tint, TILE_TINT), TILE_RADIUS);
        widgets::glyph(*canvas, tile, std::round(TILE * 0.56f), Icon::Copy, tint);
        const std::string title =
            widgets::fit_right(text.title, Family::Semibold, TITLE_ROW_EM, std::max(0.0f, x1 - x0 - TITLE_CUT));
        widgets::text_at(*canvas, x0 + TEXT_X, y0 + TITLE_Y, Family::Semibold, TITLE_ROW_EM, ink(col::TEXT), title);
        widgets::text_at(*canvas, x0 + TEXT_X, y0 + DETAIL_Y, Family::Proportional, DETAIL_EM, ink(col::MUTED),
                         text.detail);
        text_right(*canvas, x1 - FIGURE_RIGHT, cy, Family::MonoMedium, FIGURE_EM,
                   ink(text.shared ? col::FAINT : col::ACCENT), text.figure);
        widgets::glyph(*canvas, ImVec2(x1 - CHEVRON_X, cy), CHEVRON, open ? Icon::ChevronLeft : Icon::ChevronRight,
                       ink(col::FAINT));
    }
    control(dupe_choice(tree, group, a.plan), x1 - CONTROL_X, cy, asks);
}

// The rows of an open group's members; a click asks to show that file.
void member_rows(const App& a, const Tree& tree, const dupes::DupGroup& group, Asks& asks) {
    const std::vector<DupeMember> members = dupe_members(tree, group);
    for (size_t k = 0; k < members.size(); ++k) {
        const DupeMember& m = members[k];
        ImGui::PushID(static_cast<int>(k));
        const widgets::Row r = widgets::group_row(MEMBER_HEIGHT, false, true);
        ImGui::PopID();
        if (r.response.clicked) asks.push_back(ask::Reveal{m.path});
        if (!ImGui::IsItemVisible()) continue;
        const float x0 = r.inner.Min.x, x1 = r.inner.Max.x;
        const float cy = r.inner.GetCenter().y;
        const std::string tail = widgets::path_tail(one_line(m.path), a.folders.home, Family::Monospace, PATH_EM,
                                                    std::max(0.0f, x1 - x0 - PATH_CUT));
        const platform::Said word = platform::say(m.kept ? "kept" : "copy");
        widgets::Canvas canvas;
        widgets::text_at(*canvas, x0 + TEXT_X, cy, Family::Monospace, PATH_EM, ink(m.kept ? col::TEXT : col::BODY), tail);
        text_right(*canvas, x1 - WORD_RIGHT, cy, Family::Medium, WORD_EM, ink(m.kept ? col::SUCCESS : col::FAINT), word);
    }
}

// The frame of group rows, `width` wide however much room the layout
// leaves; the rows inside it are 2 narrower and, like everything in the
// section, without space between them. A group is known by its index in
// the search's list, so the open one stays open when one above it goes.
void groups(App& a, const Tree& tree, const DupesLeft& left, float width, Toggled& toggled, Asks& asks) {
    const std::optional<size_t> open = a.reclaim_page.open_dupe_group;
    widgets::Frame frame = widgets::group();
    frame.margin.left = frame.margin.right = 1;
    frame.outer_margin.right = std::max(0.0f, ImGui::GetContentRegionAvail().x - width);
    frame.show([&] {
        const size_t shown = std::min(left.groups.size(), DUPE_ROWS_MAX);
        for (size_t j = 0; j < shown; ++j) {
            const size_t index = left.found[j];
            ImGui::PushID(static_cast<int>(index));
            group_row(a, tree, left.groups[j], index, j == 0, open == index, toggled, asks);
            if (open == index) member_rows(a, tree, left.groups[j], asks);
            ImGui::PopID();
        }
    });
}

}  // namespace

void App::dupes_section(float width, Asks& asks) {
    ReclaimPage& r = reclaim_page;
    const DupesState state = dupes_state(r.dupes_rx.has_value(), r.dupe_groups.has_value());
    Toggled toggled;
    bool button = false;
    unspaced([&] {
        button = header(width, dupes_button(state));
        widgets::space(AFTER_HEADER);
        switch (state) {
            case DupesState::NeverRun: break;
            case DupesState::Running:
                running(*this, width);
                frame_after(PROGRESS_FRAMES);
                break;
            case DupesState::Finished: {
                // The groups name nodes of the tree that was searched: a new
                // analysis drops them, so they always index the current one.
                // Copies moved since the scan leave them, as moved findings
                // leave the groups above.
                const std::vector<dupes::DupGroup>& found = *r.dupe_groups;
                const DupesLeft left =
                    analysis && !found.empty()
                        ? dupes_left(analysis->tree, found,
                                     r.moved_paths.nodes(history, &figures.trash_count, *analysis))
                        : DupesLeft{};
                if (left.groups.empty()) {
                    widgets::note(NONE_FOUND, theme::colour(col::MUTED));
                    break;
                }
                summary(left.groups, width);
                widgets::space(AFTER_SUMMARY);
                groups(*this, analysis->tree, left, width, toggled, asks);
                break;
            }
        }
    });

    if (toggled.index) r.open_dupe_group = r.open_dupe_group == toggled.index ? std::nullopt : toggled.index;
    if (button) asks.push_back(state == DupesState::Running ? Ask{ask::StopDupes{}} : Ask{ask::FindDupes{}});
}

}  // namespace app
