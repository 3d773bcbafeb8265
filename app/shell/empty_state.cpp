// The block Explore, Search and Reclaim show before any scan: a tile, a
// title, one line of text and three buttons that start a scan at once.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "app/kit/widgets.h"
#include "app/kit/wording.h"
#include "app/shell/app.h"

namespace app {

namespace {

namespace col = theme::col;

constexpr float BLOCK_WIDTH = 520;  // at most; less in a narrow panel
constexpr float BLOCK_HEIGHT = 200;
constexpr float BLOCK_MARGIN = 24;  // on either side, in a narrow panel
constexpr float BLOCK_RAISE = 30;   // the block's centre sits this far above the panel's
constexpr float TILE = 44;
constexpr float TILE_RADIUS = 11;
constexpr uint8_t TILE_ALPHA = 40;
constexpr float TITLE_EM = 20;
constexpr float BODY_EM = 13;

// The row's three buttons, left to right.
struct ScanButton {
    std::string_view caption;
    Icon icon;
    widgets::ButtonKind kind;
};
// "Macintosh HD" reads "the whole disk" in this system's wording.
constexpr ScanButton BUTTONS[3] = {
    {"Scan Macintosh HD", Icon::HardDrive, widgets::ButtonKind::Filled},
    {"Scan Home", Icon::House, widgets::ButtonKind::Outlined},
    {"Choose a folder", Icon::Folder, widgets::ButtonKind::Outlined},
};

// The width the row of buttons is drawn at: the captions as this system
// words them, and the layout's spacing between the buttons. Measured rather
// than fixed, so that the row stays centred whatever the wording makes of
// the captions.
float buttons_width() {
    float width = 0;
    for (const ScanButton& b : BUTTONS) width += widgets::button_width(b.caption, b.icon, b.kind);
    return width + 2 * ImGui::GetStyle().ItemSpacing.x;
}

// Moves the layout cursor right so that an item `width` wide is centred in
// the current window's width.
void centre_next(float width) {
    ImGui::SetCursorPosX(std::max(0.0f, (ImGui::GetContentRegionAvail().x - width) * 0.5f));
}

// One line of the system's text, centred, painted in the family and colour.
void centred_line(std::string_view text, theme::Family family, float em, size_t colour) {
    const platform::Said said = platform::say(text);
    const ImVec2 size = widgets::measure(family, em, said);
    centre_next(size.x);
    ImGui::Dummy(size);
    widgets::Canvas canvas;
    canvas->text(ImGui::GetItemRectMin(), family, em, theme::colour(colour), said);
}

// The rounded accent tile with the disk glyph.
void disk_tile() {
    centre_next(TILE);
    ImGui::Dummy(ImVec2(TILE, TILE));
    const ImRect tile(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    widgets::Canvas canvas;
    canvas->fill(tile, theme::at_alpha(theme::colour(col::ACCENT), TILE_ALPHA), TILE_RADIUS);
    const float half = std::round(TILE * 0.56f) * 0.5f;
    const ImVec2 c = tile.GetCenter();
    icons::paint(*canvas, ImVec2(c.x - half, c.y - half), ImVec2(c.x + half, c.y + half), Icon::HardDrive,
                 theme::colour(col::ACCENT));
}

}  // namespace

void App::empty_state(const Rect& area, std::string_view title, std::string_view body, Asks& asks) {
    const float width = std::max(1.0f, std::min(area.width() - 2 * BLOCK_MARGIN, BLOCK_WIDTH));
    const float cx = (area.x0 + area.x1) * 0.5f;
    const float cy = (area.y0 + area.y1) * 0.5f - BLOCK_RAISE;
    ImGui::SetCursorScreenPos(ImVec2(cx - width * 0.5f, cy - BLOCK_HEIGHT * 0.5f));
    ImGui::BeginChild("empty", ImVec2(width, BLOCK_HEIGHT), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                          ImGuiWindowFlags_NoBackground);
    // The spaces between the lines are the block's own.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));

    disk_tile();
    ImGui::Dummy(ImVec2(0, 12));
    centred_line(title, theme::Family::Title, TITLE_EM, col::TEXT);
    ImGui::Dummy(ImVec2(0, 4));
    centred_line(body, theme::Family::Proportional, BODY_EM, col::MUTED);
    ImGui::Dummy(ImVec2(0, 14));

    const float lead = std::max((ImGui::GetContentRegionAvail().x - buttons_width()) * 0.5f, 0.0f);
    ImGui::SetCursorPosX(std::round(lead * 32) / 32);
    bool clicked[3] = {};
    for (size_t i = 0; i < 3; ++i) {
        if (i > 0) ImGui::SameLine();
        clicked[i] = widgets::button(BUTTONS[i].caption, BUTTONS[i].icon, BUTTONS[i].kind);
    }
    if (clicked[0]) asks.push_back(ask::Scan{"/"});
    if (clicked[1]) asks.push_back(ask::Scan{folders.home});
    if (clicked[2]) asks.push_back(ask::ChooseFolder{});

    ImGui::PopStyleVar();
    ImGui::EndChild();
}

}  // namespace app
