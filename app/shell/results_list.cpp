// The Search page's lower part: the status strip with its buttons, then the
// matches of the last search, the whole-disk search's answers, or a line
// saying that nothing matched. Only the rows in view are laid out.


#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <string>

#include "app/kit/label.h"
#include "app/kit/wording.h"
#include "app/model/format.h"
#include "app/shell/app.h"
#include "app/shell/search_view.h"
#include "app/shell/words.h"
#include "base/paths.h"
#include "engine/lookup.h"

namespace app {

namespace {

namespace col = theme::col;
using theme::Family;
using widgets::Response;

// Layout sizes, in ImGui's screen units: the status strip, its buttons and text.
constexpr float STRIP = 34;
constexpr float STRIP_TEXT_IN = 14;
constexpr float STRIP_SIDE = 10;  // the buttons' inset from the strip's ends
constexpr float BUTTON_HEIGHT = 26;
constexpr float BUTTON_GAP = 8;
constexpr float TEXT_EM = 13;
constexpr float EMPTY_IN = 14;
constexpr float HEADER = 24;
constexpr float HEADER_EM = 12;
// Row pitches; the clipper in `rows` takes these as exact row heights.
constexpr float MATCH_ROW = 40;
constexpr float DISK_ROW = 36;
constexpr float NAME_X = 50;    // the name column's left edge, from the row's
constexpr float ICON_X = 23;    // the icon's centre, from the row's left edge
constexpr float NAME_CUT = 472;  // the name column is the row less this
constexpr float NAME_Y = 13;    // the name line's centre below the row's top
constexpr float PARENT_Y = 28;
constexpr float PARENT_EM = 11.5f;
constexpr float TILE = 22;
constexpr float TILE_RADIUS = 6;
constexpr uint8_t TILE_ALPHA = 40;
constexpr float FOLDER_W = 21;
constexpr float FOLDER_H = 17;
// The whole-disk row's path gets the row width less this, leaving room for the size at its right.
constexpr float DISK_PATH_CUT = 200;
constexpr float DISK_SIZE_IN = 14;

// The figure columns: header text, right edge from the row's right edge,
// and the colour of the row's figure.
struct Column {
    std::string_view header;
    float right;
    size_t colour;
};
// Must stay in the order of the `figures` array built for each match row. In an 800-wide row,
// "Modified" ends at 786 and "On disk" at 478.
constexpr Column COLUMNS[] = {
    {"On disk", 322, col::BODY},
    {"Comes back", 208, col::ACCENT},
    {"Items", 124, col::BODY},
    {"Modified", 14, col::MUTED},
};

// Copies ImGui's min and max corners into the app's Rect.
Rect rect_of(const ImRect& r) { return Rect{r.Min.x, r.Min.y, r.Max.x, r.Max.y}; }

void text_right(paint::Painter& p, float right, float cy, Family family, float em, theme::Rgba ink,
                std::string_view text) {
    // Starts the text its measured width left of `right`: 40 wide against a right edge of 500
    // starts at 460.
    widgets::text_at(p, right - widgets::measure(family, em, text).x, cy, family, em, ink, text);
}

// The rounded tile of an icon centred on c, in `ink` faintly, the glyph on
// it in `ink`.
void icon_tile(paint::Painter& p, ImVec2 c, Icon icon, theme::Rgba ink) {
    // Half of the square tile's side, so the tile is TILE across, centred on c.
    const float h = TILE * 0.5f;
    p.fill(ImRect(c.x - h, c.y - h, c.x + h, c.y + h), theme::at_alpha(ink, TILE_ALPHA), TILE_RADIUS);
    // The glyph is round(22 × 0.56) = 12 across.
    widgets::glyph(p, c, std::round(TILE * 0.56f), icon, ink);
}

// A scroll area over r with one row `pitch` high per entry, no gap between
// rows; `row(i)` lays out entry i at the cursor, only for the rows in view.
template <class Row>
void rows(const char* id, const Rect& r, size_t count, float pitch, Row&& row) {
    ImGui::SetCursorScreenPos(ImVec2(r.x0, r.y0));
    // With zero spacing, rows sit exactly `pitch` apart, which the clipper's row height assumes.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    // Each side is kept at least 1, since ImGui reads a 0 child size as filling the remaining
    // space.
    ImGui::BeginChild(id, ImVec2(std::max(1.0f, r.width()), std::max(1.0f, r.height())), false,
                      ImGuiWindowFlags_NoBackground);
    ImGuiListClipper clipper;
    // Given the row height, the clipper yields only the index ranges in view.
    clipper.Begin(static_cast<int>(count), pitch);
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) row(static_cast<size_t>(i));
    }
    clipper.End();
    ImGui::EndChild();
    // Popped after EndChild so the spacing covers the whole child and the push and pop stay
    // balanced.
    ImGui::PopStyleVar();
}

}  // namespace

void App::results_list(const Rect& area, app::search_view::Asked& asked, Asks& asks) {
    const SearchPage& s = search_page;
    // A reply computed on another tree names none of this one's nodes, so such a reply is ignored.
    const model::Analysis& a = *analysis;
    // A reply computed on another tree names none of this one's nodes.
    const SearchReply* reply = s.search_result && s.search_result->computed_on(analysis) ? &*s.search_result : nullptr;

    // ---- The status strip and its buttons.
    const ImRect strip(area.x0, area.y0, area.x1, area.y0 + STRIP);
    const float button_y = strip.GetCenter().y - BUTTON_HEIGHT * 0.5f;
    constexpr std::string_view SPOTLIGHT = "Search the whole Mac with Spotlight";
    // Buttons are placed from the right end leftwards: Clear first, then the Spotlight button to
    // its left.
    float button_x = strip.Max.x - STRIP_SIDE - widgets::button_width("Clear", Icon::X, widgets::ButtonKind::Plain);
    const float clear_x = button_x;
    // The whole-disk button is offered only while no whole-disk answers are shown.
    const bool offer_whole_disk = s.whole_disk_results.empty();
    if (offer_whole_disk) {
        button_x -= BUTTON_GAP + widgets::button_width(SPOTLIGHT, Icon::Search, widgets::ButtonKind::Plain);
    }
    {
        widgets::Canvas canvas;
        canvas->fill(strip, theme::note());
        canvas->fill(ImRect(strip.Min.x, strip.Max.y - 1, strip.Max.x, strip.Max.y), theme::line());
        const std::string status = search_view::status({.searching = s.search_rx.has_value(),
                                                        .asking = s.whole_disk_rx.has_value(),
                                                        .whole_disk_found = s.whole_disk_results.size(),
                                                        .reply = reply,
                                                        .node_count = a.tree.size(),
                                                        .place = place_name(a.root)});
        // The status text is clipped to end a gap before the leftmost button, and never gets a
        // negative width.
        paint::Clip clip(*canvas, ImRect(strip.Min.x, strip.Min.y, std::max(strip.Min.x, button_x - BUTTON_GAP), strip.Max.y));
        widgets::text_at(*canvas, strip.Min.x + STRIP_TEXT_IN, strip.GetCenter().y, Family::Medium, TEXT_EM,
                         theme::colour(col::TEXT), status);
    }
    if (offer_whole_disk) {
        ImGui::SetCursorScreenPos(ImVec2(button_x, button_y));
        if (widgets::button_sized(SPOTLIGHT, Icon::Search, widgets::ButtonKind::Plain, std::nullopt, BUTTON_HEIGHT, true)
                .clicked) {
            asks.push_back(ask::SearchWholeDisk{});
        }
    }
    ImGui::SetCursorScreenPos(ImVec2(clear_x, button_y));
    if (widgets::button_sized("Clear", Icon::X, widgets::ButtonKind::Plain, std::nullopt, BUTTON_HEIGHT, true).clicked) {
        // Clearing goes back through `asked`, while the other actions go through `asks`.
        asked.clear = true;
    }

    // below's bottom never rises above the strip's, even when the area is shorter than the strip.
    const Rect below{area.x0, strip.Max.y, area.x1, std::max(strip.Max.y, area.y1)};

    // ---- The whole-disk search's answers, and nothing else.
    if (!s.whole_disk_results.empty()) {
        const std::vector<PathBytes>& found = s.whole_disk_results;
        // Whole-disk answers replace the matches and header entirely; the function returns after
        // them.
        rows("spotrows", below, found.size(), DISK_ROW, [&](size_t i) {
            const auto& [path, bytes] = found[i];
            // A path found in the scan's tree can be selected; anything else can only be revealed.
            const std::optional<uint32_t> node = rules::lookup(a.tree, path);
            // The row's index keeps each row's "row" ID distinct.
            ImGui::PushID(static_cast<int>(i));
            const Response r = widgets::allocate(ImVec2(ImGui::GetContentRegionAvail().x, DISK_ROW),
                                                 widgets::Sense::Click, ImGui::GetID("row"));
            ImGui::PopID();
            r.hover_text(node ? "Select it" : "Outside this scan. Show in Finder");
            row_bg(ImGui::GetWindowDrawList(), rect_of(r.rect), r.hovered, node && selected == node);
            widgets::Canvas canvas;
            const float cy = r.rect.GetCenter().y;
            const float left = r.rect.Min.x;
            const float right = r.rect.Max.x;
            // The folder flags may be shorter than the answers; a missing flag counts as a file.
            const bool folder = i < s.whole_disk_folders.size() && s.whole_disk_folders[i];
            icon_tile(*canvas, ImVec2(left + ICON_X, cy), folder ? Icon::Folder : Icon::File,
                      theme::colour(col::MUTED));
            // The path is cut to fit the row less DISK_PATH_CUT, measured in the text's family and
            // size.
            const std::string shown = widgets::path_tail(one_line(path), a.home, Family::Proportional, TEXT_EM,
                                                         std::max(0.0f, r.rect.GetWidth() - DISK_PATH_CUT));
            widgets::text_at(*canvas, left + NAME_X, cy, Family::Proportional, TEXT_EM, theme::colour(col::TEXT), shown);
            text_right(*canvas, right - DISK_SIZE_IN, cy, Family::Monospace, TEXT_EM, theme::colour(col::BODY),
                       model::bytes(bytes));
            if (r.clicked) {
                if (node) {
                    asks.push_back(ask::Select{*node});
                } else {
                    asks.push_back(ask::Reveal{path});
                }
            }
        });
        return;
    }

    const std::span<const uint32_t> matches = reply ? std::span<const uint32_t>(reply->matches) : std::span<const uint32_t>();
    // "Nothing matches" shows only when no search and no whole-disk ask is running. While one is,
    // the empty header and list stand instead.
    if (matches.empty() && !s.search_rx && !s.whole_disk_rx) {
        ImGui::SetCursorScreenPos(ImVec2(below.x0 + EMPTY_IN, below.y0 + EMPTY_IN));
        platform::label(platform::rich("Nothing in this scan matches. Try fewer terms, or Spotlight for the whole Mac.")
                            .coloured(theme::colour(col::FAINT)));
        return;
    }

    // ---- The column header, its figures lined up with the rows' (which
    //      end where the scroll bar starts, when there is one).
    const float list_top = below.y0 + HEADER;
    // The header is shifted left by the scroll bar's width when rows overflow, so its figures line
    // up with the rows'. Twenty matches at 40 each overflow a 600-high list.
    const bool scrolls = static_cast<float>(matches.size()) * MATCH_ROW > below.y1 - list_top;
    const float header_right = below.x1 - (scrolls ? ImGui::GetStyle().ScrollbarSize : 0);
    {
        widgets::Canvas canvas;
        const float cy = below.y0 + HEADER * 0.5f;
        const theme::Rgba ink = theme::colour(col::FAINT);
        const platform::Said name = platform::say("Name");
        widgets::text_at(*canvas, below.x0 + NAME_X, cy, Family::Medium, HEADER_EM, ink, name);
        for (const Column& c : COLUMNS) {
            const platform::Said said = platform::say(c.header);
            text_right(*canvas, header_right - c.right, cy, Family::Medium, HEADER_EM, ink, said);
        }
        canvas->fill(ImRect(below.x0, list_top - 1, below.x1, list_top), theme::line());
    }

    // ---- The matches.
    rows("hits", Rect{below.x0, list_top, below.x1, std::max(list_top, below.y1)}, matches.size(), MATCH_ROW,
         [&](size_t i) {
             const uint32_t node = matches[i];
             // The node, not the row index, is the ID, so a row's state follows its node as the
             // matches change.
             ImGui::PushID(static_cast<int>(node));
             const Response r = widgets::allocate(ImVec2(ImGui::GetContentRegionAvail().x, MATCH_ROW),
                                                  widgets::Sense::Click, ImGui::GetID("row"));
             ImGui::PopID();
             row_bg(ImGui::GetWindowDrawList(), rect_of(r.rect), r.hovered, selected == node);
             if (r.clicked) asks.push_back(ask::Select{node});
             // The first click of a double click already selected the node; this then opens its
             // folder and selects the node there.
             if (r.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
                 // Its folder shown in Explore, the item selected there.
                 asks.push_back(ask::OpenFolder{node == 0 ? 0 : a.tree.node(node).parent});
                 asks.push_back(ask::Select{node});
             }

             widgets::Canvas canvas;
             paint::Painter& p = *canvas;
             const Node& n = a.tree.node(node);
             const float left = r.rect.Min.x;
             const float right = r.rect.Max.x;
             const float top = r.rect.Min.y;
             const float cy = r.rect.GetCenter().y;
             // The icon takes its colour from the analysis's tint for the node.
             const theme::Rgba tint = theme::colour(a.tint(node));
             const ImVec2 icon(left + ICON_X, cy);
             if (n.is_dir()) {
                 widgets::folder(p,
                                 ImRect(icon.x - FOLDER_W * 0.5f, cy - FOLDER_H * 0.5f, icon.x + FOLDER_W * 0.5f,
                                        cy + FOLDER_H * 0.5f),
                                 tint);
             } else {
                 icon_tile(p, icon, Icon::File, tint);
             }

             // The name and parent lines share the width left after the figure columns.
             const float name_width = std::max(0.0f, r.rect.GetWidth() - NAME_CUT);
             const std::string path = a.tree.path(node);
             // The mark from search_view is appended to the name before fitting, so it is cut
             // along with the name.
             const std::string name =
                 one_line(a.tree.name(node)) + search_view::mark(a, history, &figures.trash_count, plan, path);
             widgets::text_at(p, left + NAME_X, top + NAME_Y, Family::Proportional, TEXT_EM, theme::colour(col::TEXT),
                              widgets::fit_right(name, Family::Proportional, TEXT_EM, name_width));
             // Node 0 shows its own path on the second line; every other node shows its parent
             // folder.
             const std::string_view parent = node == 0 ? std::string_view(path) : paths::parent(path);
             widgets::text_at(p, left + NAME_X, top + PARENT_Y, Family::Monospace, PARENT_EM, theme::colour(col::FAINT),
                              widgets::path_tail(one_line(parent), a.home, Family::Monospace, PARENT_EM, name_width));

             const search_view::Figures f = search_view::figures(n);
             // Order matches COLUMNS: on disk, comes back, items, modified.
             const std::string* figures[] = {&f.on_disk, &f.comes_back, &f.items, &f.modified};
             for (size_t c = 0; c < std::size(COLUMNS); ++c) {
                 text_right(p, right - COLUMNS[c].right, cy, Family::Monospace, TEXT_EM,
                            theme::colour(COLUMNS[c].colour), *figures[c]);
             }
         });
}

}  // namespace app
