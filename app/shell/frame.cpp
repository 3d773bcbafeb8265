// The frame's drawing steps: the six panels as fixed windows, then the
// toast on top of everything; and the list rows' background.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

#include "app/shell/app.h"

namespace app {

namespace {

struct Margins {
    float left = 0, right = 0, top = 0, bottom = 0;
};

constexpr ImGuiWindowFlags PANEL_FLAGS = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                         ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoFocusOnAppearing;

// How long a toast shows: while its age in whole seconds is at most this.
constexpr int64_t TOAST_SECONDS = 5;
// While a toast shows, the next frame comes this soon, so it goes on time.
constexpr auto TOAST_FRAMES = std::chrono::milliseconds(250);
constexpr float TOAST_WIDTH = 520;  // the text's widest line
constexpr float TOAST_PAD_X = 16;
constexpr float TOAST_PAD_Y = 10;
constexpr float TOAST_RADIUS = 10;
// The toast's anchor: the window's bottom centre moved right by half the
// sidebar (so it centres over the content) and up.
constexpr float TOAST_RIGHT = SIDE_WIDTH / 2;
constexpr float TOAST_UP = 46;

ImVec2 lo(const Rect& r) { return ImVec2(r.x0, r.y0); }
ImVec2 hi(const Rect& r) { return ImVec2(r.x1, r.y1); }

// Opens a fixed panel window filling `outer` with the fill colour, and gives
// its content the rectangle inside the margins. Returns that rectangle.
Rect open_panel(const char* id, const Rect& outer, size_t fill, Margins m) {
    ImGui::SetNextWindowPos(lo(outer));
    ImGui::SetNextWindowSize(ImVec2(outer.width(), outer.height()));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, theme::im(theme::colour(fill)));
    ImGui::Begin(id, nullptr, PANEL_FLAGS);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(4);
    const Rect inner{outer.x0 + m.left, outer.y0 + m.top, std::max(outer.x0 + m.left, outer.x1 - m.right),
                     std::max(outer.y0 + m.top, outer.y1 - m.bottom)};
    if (m.left != 0 || m.right != 0 || m.top != 0 || m.bottom != 0) {
        // Dear ImGui's padding is the same on both sides; a borderless child
        // window of the inner size gives each side its own.
        ImGui::SetCursorScreenPos(lo(inner));
        ImGui::BeginChild("##in", ImVec2(inner.width(), inner.height()), false,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                              ImGuiWindowFlags_NoBackground);
    }
    return inner;
}

void close_panel(Margins m) {
    if (m.left != 0 || m.right != 0 || m.top != 0 || m.bottom != 0) ImGui::EndChild();
    ImGui::End();
}

// The toast's frame: a soft shadow, the raised fill and a hairline. Drawn
// with plain draw-list calls until the kit's cards paint shadows.
void toast_frame(ImDrawList* painter, ImVec2 min, ImVec2 max) {
    // Shadow: offset (0, 10), blur 30, black at alpha 120, as stacked
    // rounded rectangles that fade outwards.
    constexpr int STEPS = 10;
    constexpr float BLUR = 30;
    constexpr float ALPHA = 120;
    const ImVec2 offset(0, 10);
    for (int i = STEPS; i >= 1; --i) {
        const float spread = BLUR / 2 * static_cast<float>(i) / STEPS;
        const auto a = static_cast<uint8_t>(std::lround(ALPHA / STEPS * (1.0f - static_cast<float>(i - 1) / STEPS)));
        painter->AddRectFilled(ImVec2(min.x - spread + offset.x, min.y - spread + offset.y),
                               ImVec2(max.x + spread + offset.x, max.y + spread + offset.y),
                               theme::im(theme::Rgba{0, 0, 0, a}), TOAST_RADIUS + spread);
    }
    painter->AddRectFilled(min, max, theme::im(theme::colour(theme::col::RAISED)), TOAST_RADIUS);
    painter->AddRect(min, max, theme::im(theme::line()), TOAST_RADIUS, 0, 1.0f);
}

}  // namespace

void App::draw_panels(Asks& asks) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const Panels p = panel_layout(display.x, display.y, view, analysis != nullptr, apps_page.apps.has_value());

    const Margins side{10, 10, 0, 12};
    sidebar(open_panel("side", p.side, theme::col::RECESSED, side), asks);
    close_panel(side);

    const Margins bar{14, 14, 0, 0};
    status(open_panel("status", p.status, theme::col::RECESSED, bar));
    close_panel(bar);

    const Margins tools{10, 12, 0, 0};
    toolbar(open_panel("toolbar", p.toolbar, theme::col::BACKGROUND, tools), asks);
    close_panel(tools);

    if (p.right_panel == RightPanel::Inspector) {
        inspector(open_panel("inspector", p.right, theme::col::SURFACE, {}), asks);
        close_panel({});
    } else if (p.right_panel == RightPanel::AppDetail) {
        app_detail(open_panel("appdetail", p.right, theme::col::SURFACE, {}), asks);
        close_panel({});
    }

    const bool scanning_page = show_scanning(scan.scan_job.has_value(), analysis != nullptr, view);
    central(open_panel("central", p.central, theme::col::BACKGROUND, {}), scanning_page, asks);
    close_panel({});
}

void App::show_toast() {
    if (!toast) return;
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(now() - toast->shown).count();
    if (age > TOAST_SECONDS) {
        toast.reset();
        return;
    }
    const theme::Font font = theme::font(theme::TextStyle::Body);
    if (!font.face) return;
    const std::string& text = toast->text;
    const ImVec2 size = font.face->CalcTextSizeA(font.size, FLT_MAX, TOAST_WIDTH, text.data(), text.data() + text.size());
    const ImVec2 outer(std::ceil(size.x) + 2 * TOAST_PAD_X, std::ceil(size.y) + 2 * TOAST_PAD_Y);
    const ImVec2 display = ImGui::GetIO().DisplaySize;

    ImGui::SetNextWindowPos(ImVec2(display.x / 2 + TOAST_RIGHT, display.y - TOAST_UP), ImGuiCond_Always,
                            ImVec2(0.5f, 1.0f));
    ImGui::SetNextWindowSize(outer);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(TOAST_PAD_X, TOAST_PAD_Y));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
    ImGui::Begin("toast", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
    // In front of every panel and dialog.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const ImVec2 min = ImGui::GetWindowPos();
    painter->PushClipRectFullScreen();
    toast_frame(painter, min, ImVec2(min.x + outer.x, min.y + outer.y));
    painter->PopClipRect();
    // The text is already in this system's wording, with any names in it
    // as they are: drawn unformatted, wrapped at the toast's width.
    ImGui::PushFont(font.face);
    ImGui::PushStyleColor(ImGuiCol_Text, theme::im(theme::colour(theme::col::TEXT)));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + TOAST_WIDTH);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::End();
    frame_after(TOAST_FRAMES);
}

void row_bg(ImDrawList* painter, const Rect& row, bool hovered, bool selected) {
    const bool dark = theme::palette().dark;
    if (selected) {
        painter->AddRectFilled(lo(row), hi(row),
                               theme::im(theme::at_alpha(theme::colour(theme::col::ACCENT), dark ? 41 : 30)));
    } else if (hovered) {
        painter->AddRectFilled(lo(row), hi(row), theme::im(theme::overlay(dark ? 13 : 10)));
    }
}

}  // namespace app
