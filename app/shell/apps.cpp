// The Apps page: installed applications and what they left behind.
//
// The list comes from the installed-apps job, which the page starts the
// first time it is shown; until the answer comes it shows a waiting block.
// Rows are laid out only while in view, so thousands of applications cost
// no more a frame than the dozen on screen.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/icons.h"
#include "app/kit/widgets.h"
#include "app/kit/wording.h"
#include "app/shell/app.h"
#include "app/shell/apps_view.h"

namespace app {

namespace {

using theme::Family;
namespace col = theme::col;

// The page's content lies this far inside the central area.
constexpr float INSET_X = 24;
constexpr float INSET_TOP = 22;

constexpr float TITLES_HEIGHT = 28;
constexpr float TITLES_EM = 13;
constexpr float ROW_HEIGHT = 46;

// Column positions, from the title strip's right edge less RIGHT_PAD.
constexpr float RIGHT_PAD = 8;
constexpr float NAME_X = 44;        // from the left edge
constexpr float SIZE_X = 228;       // right edges, from R
constexpr float LEFT_X = 118;
constexpr float NAME_GAP = 92;      // between the name column and Size
constexpr float BADGE_ROOM = 70;    // kept free after a name for the "open" badge
constexpr float BADGE_GAP = 8;

constexpr float ICON_HALF = 16;
constexpr float TILE_HALF = 14;
constexpr float TILE_RADIUS = 7;
constexpr uint8_t TILE_ALPHA = 40;

constexpr float NAME_EM = 13;
constexpr float DETAIL_EM = 11.5f;
constexpr float FIGURE_EM = 13;
constexpr float SUBTITLE_EM = 13;  // the body size page_head gives a subtitle

// The waiting block.
constexpr float WAIT_WIDTH = 460;
constexpr float WAIT_HEIGHT = 120;
constexpr float WAIT_RAISE = 30;  // its centre sits this far above the area's
constexpr float SPINNER = 24;
constexpr int SPINNER_DOTS = 8;
constexpr std::chrono::milliseconds SPINNER_STEP{125};  // one turn a second

theme::Rgba ink(size_t index) { return theme::colour(index); }

// Moves the layout cursor right so that an item `width` wide is centred in
// the current window.
void centre_next(float width) {
    ImGui::SetCursorPosX(std::max(0.0f, (ImGui::GetContentRegionAvail().x - width) * 0.5f));
}

// A ring of dots, the brightest walking round it a step at a time, the
// ones behind it fading.
void spinner(Instant now, theme::Rgba colour) {
    centre_next(SPINNER);
    const widgets::Response r = widgets::allocate(ImVec2(SPINNER, SPINNER), widgets::Sense::Hover);
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
    const int head = static_cast<int>((since / SPINNER_STEP) % SPINNER_DOTS);
    const float dot = SPINNER * 0.09f;
    const float ring = SPINNER * 0.5f - dot;
    const ImVec2 c = r.rect.GetCenter();
    widgets::Canvas canvas;
    for (int k = 0; k < SPINNER_DOTS; ++k) {
        const float a = static_cast<float>(k) * 2 * IM_PI / SPINNER_DOTS - IM_PI / 2;
        const ImVec2 at(c.x + ring * std::cos(a), c.y + ring * std::sin(a));
        const int behind = (head - k + SPINNER_DOTS) % SPINNER_DOTS;
        const auto alpha = static_cast<uint8_t>(255 - behind * 25);
        canvas->fill(ImRect(at.x - dot, at.y - dot, at.x + dot, at.y + dot), theme::at_alpha(colour, alpha), dot);
    }
}

// One centred line of the system's text.
void centred_line(std::string_view text, Family family, float em, size_t colour) {
    const platform::Said said = platform::say(text);
    const ImVec2 size = widgets::measure(family, em, said);
    centre_next(size.x);
    const widgets::Response r = widgets::allocate(size, widgets::Sense::Hover);
    widgets::Canvas canvas;
    canvas->text(r.rect.Min, family, em, ink(colour), said);
}

// The strip of column titles with its hairline; R, the right edge the
// columns are measured from.
float column_titles() {
    const float width = ImGui::GetContentRegionAvail().x;
    const widgets::Response r = widgets::allocate(ImVec2(width, TITLES_HEIGHT), widgets::Sense::Hover);
    const ImRect& s = r.rect;
    const float right = s.Max.x - RIGHT_PAD;
    const float cy = s.GetCenter().y;
    widgets::Canvas canvas;
    canvas->fill(ImRect(s.Min.x, s.Max.y - 1, s.Max.x, s.Max.y), theme::line());
    auto title = [&](std::string_view text, float x, bool right_aligned) {
        const platform::Said said = platform::say(text);
        const float w = right_aligned ? widgets::measure(Family::Proportional, TITLES_EM, said).x : 0;
        widgets::text_at(*canvas, x - w, cy, Family::Proportional, TITLES_EM, ink(col::FAINT), said);
    };
    title("App", s.Min.x + NAME_X, false);
    title("Size", right - SIZE_X, true);
    title("Left behind", right - LEFT_X, true);
    title("Last opened", right, true);
    return right;
}

// Text whose right edge is at x, centred on cy.
void right_text(paint::Painter& p, float x, float cy, Family family, float em, theme::Rgba colour,
                std::string_view text) {
    widgets::text_at(p, x - widgets::measure(family, em, text).x, cy, family, em, colour, text);
}

// The waiting block, centred a little above the middle of the area.
void waiting(const Rect& area, Instant now) {
    const float width = std::max(1.0f, std::min(area.width(), WAIT_WIDTH));
    const float cx = (area.x0 + area.x1) * 0.5f;
    const float cy = (area.y0 + area.y1) * 0.5f - WAIT_RAISE;
    ImGui::SetCursorScreenPos(ImVec2(cx - width * 0.5f, cy - WAIT_HEIGHT * 0.5f));
    ImGui::BeginChild("##apps-wait", ImVec2(width, WAIT_HEIGHT), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                          ImGuiWindowFlags_NoBackground);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    spinner(now, ink(col::ACCENT));
    ImGui::Dummy(ImVec2(0, 12));
    centred_line("Measuring your apps", Family::Title, 20, col::TEXT);
    centred_line("And the files each one left in your Library.", Family::Proportional, 13, col::MUTED);
    ImGui::PopStyleVar();
    ImGui::EndChild();
}

// One row of the list at the layout cursor, its columns placed from
// `right`; whether it was clicked.
bool app_row(const AppRow& row, size_t index, float right, bool selected, const appicons::Icons& icons) {
    ImGui::PushID(static_cast<int>(index));
    const widgets::Response r = widgets::allocate(ImVec2(ImGui::GetContentRegionAvail().x, ROW_HEIGHT),
                                                  widgets::Sense::Click, ImGui::GetID("row"));
    ImGui::PopID();
    const Rect box{r.rect.Min.x, r.rect.Min.y, r.rect.Max.x, r.rect.Max.y};
    row_bg(ImGui::GetWindowDrawList(), box, r.hovered, selected);

    const AppLine line = app_line(row);
    const float x0 = box.x0;
    const float y0 = box.y0;
    const float cy = y0 + ROW_HEIGHT * 0.5f;
    widgets::Canvas canvas;
    paint::Painter& p = *canvas;

    const ImRect icon(x0 + 2, cy - ICON_HALF, x0 + 2 + 2 * ICON_HALF, cy + ICON_HALF);
    if (!row.info.icon || !icons.paint(p, icon, *row.info.icon)) {
        const theme::Rgba c = ink(line.tile);
        const ImRect tile(x0 + 4, cy - TILE_HALF, x0 + 4 + 2 * TILE_HALF, cy + TILE_HALF);
        p.fill(tile, theme::at_alpha(c, TILE_ALPHA), TILE_RADIUS);
        widgets::glyph(p, tile.GetCenter(), std::round(2 * TILE_HALF * 0.56f), Icon::AppWindow, c);
    }

    const float name_x = x0 + NAME_X;
    const float column = std::max(0.0f, (right - SIZE_X) - NAME_GAP - name_x);
    const std::string name = widgets::fit_right(line.name, Family::Medium, NAME_EM, std::max(0.0f, column - BADGE_ROOM));
    p.text(ImVec2(name_x, y0 + 7), Family::Medium, NAME_EM, ink(col::TEXT), name);
    if (row.running) {
        const platform::Said open = platform::say("open");
        const float after = widgets::measure(Family::Medium, NAME_EM, name).x + BADGE_GAP;
        widgets::paint_badge(p, open, ink(col::CAUTION), name_x + after, y0 + 15);
    }
    const std::string detail = widgets::fit_right(line.detail, Family::Monospace, DETAIL_EM, column);
    widgets::text_at(p, name_x, y0 + 32, Family::Monospace, DETAIL_EM, ink(col::FAINT), detail);

    right_text(p, right - SIZE_X, cy, Family::Monospace, FIGURE_EM, ink(col::BODY), line.size);
    right_text(p, right - LEFT_X, cy, Family::Monospace, FIGURE_EM, ink(line.left_ink), line.left);
    right_text(p, right, cy, Family::Monospace, FIGURE_EM, ink(col::MUTED), line.last);
    return r.clicked;
}

}  // namespace

void App::apps_view(const Rect& area, Asks& asks) {
    AppsPage& page = apps_page;
    if (!page.apps) {
        if (page.apps_rx) {
            page.awaiting_apps = true;
        } else if (page.awaiting_apps) {
            // The job ended without an answer: nothing to list, and no new
            // job until the user asks.
            page.apps.emplace();
            page.awaiting_apps = false;
        } else {
            // The job starts once the frame is drawn; the next frame waits
            // for its answer.
            asks.push_back(ask::LoadApps{});
        }
    }
    if (!page.apps) {
        waiting(area, now());
        frame_after(SPINNER_STEP);
        return;
    }
    page.awaiting_apps = false;

    const Rect inner{area.x0 + INSET_X, area.y0 + INSET_TOP, std::max(area.x0 + INSET_X, area.x1 - INSET_X), area.y1};
    ImGui::SetCursorScreenPos(ImVec2(inner.x0, inner.y0));
    ImGui::BeginChild("##apps-page", ImVec2(std::max(inner.width(), 1.0f), std::max(inner.height(), 1.0f)), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                          ImGuiWindowFlags_NoBackground);
    // Nothing the page does while drawing changes the list: it is read in
    // place.
    const std::vector<AppRow>& rows = *page.apps;
    // The subtitle wraps within the page, so a narrow window shows all of it.
    widgets::page_head("Apps", "");
    widgets::space(2);
    const platform::Said subtitle = platform::say(apps_subtitle(rows));
    widgets::wrapped(subtitle, Family::Proportional, SUBTITLE_EM, theme::colour(col::MUTED));
    widgets::space(12);
    const float right = column_titles();

    std::optional<size_t> clicked;
    const float list_height = std::max(1.0f, inner.y1 - ImGui::GetCursorScreenPos().y);
    ImGui::BeginChild("apps", ImVec2(std::max(inner.width(), 1.0f), list_height), false,
                      ImGuiWindowFlags_NoBackground);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(rows.size()), ROW_HEIGHT);
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const auto index = static_cast<size_t>(i);
            if (app_row(rows[index], index, right, page.selected_app == index, icons)) clicked = index;
        }
    }
    ImGui::PopStyleVar();
    ImGui::EndChild();
    ImGui::EndChild();

    if (clicked) page.selected_app = clicked;
}

}  // namespace app
