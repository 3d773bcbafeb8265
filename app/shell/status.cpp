// The status bar: what the scan is doing, why it failed, what it found.

#include <imgui.h>
#include <imgui_internal.h>

#include "app/kit/icons.h"
#include "app/kit/widgets.h"
#include "app/shell/app.h"
#include "app/shell/status_view.h"

namespace app {

namespace {

constexpr float GAP = 18;            // between items
constexpr float INDICATOR_CELL = 7;  // the scan indicator's cell, and the space after it
constexpr float LOCK = 13;           // the lock icon's side
constexpr float LOCK_GAP = 6;
constexpr float EM = 13;
constexpr theme::Family FAMILY = theme::Family::Proportional;

// Paints one item from x on the centre line cy; returns where it ends.
float paint_item(paint::Painter& p, const StatusItem& item, float x, float cy) {
    if (item.indicator) {
        const theme::Rgba ink = theme::colour(*item.indicator);
        const ImVec2 c(x + INDICATOR_CELL / 2, cy);
        // Circles, as squares rounded by half their side.
        p.fill(ImRect(c.x - 6, c.y - 6, c.x + 6, c.y + 6), theme::at_alpha(ink, 30), 6);
        p.fill(ImRect(c.x - 3.5f, c.y - 3.5f, c.x + 3.5f, c.y + 3.5f), ink, 3.5f);
        x += 2 * INDICATOR_CELL;
    }
    if (item.lock) {
        icons::paint(p, ImVec2(x, cy - LOCK / 2), ImVec2(x + LOCK, cy + LOCK / 2), Icon::Lock,
                     theme::colour(theme::col::MUTED));
        x += LOCK + LOCK_GAP;
    }
    const ImVec2 size = widgets::measure(FAMILY, EM, item.text);
    p.text(ImVec2(x, cy - size.y / 2), FAMILY, EM, theme::colour(item.colour), item.text);
    return x + size.x;
}

}  // namespace

void App::status(const Rect& area) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const Rect bar = panel_layout(display.x, display.y, view, analysis != nullptr, apps_page.apps.has_value()).status;
    widgets::Canvas canvas;
    paint::Painter& p = *canvas;
    {
        // The hairline along the bar's top edge, over its whole width (the
        // panel's padding clips the rest).
        ImDrawList* list = ImGui::GetWindowDrawList();
        list->PushClipRect(ImVec2(bar.x0, bar.y0), ImVec2(bar.x1, bar.y1), false);
        p.fill(ImRect(bar.x0, bar.y0, bar.x1, bar.y0 + 1), theme::line());
        list->PopClipRect();
    }
    const std::vector<StatusItem> line =
        status_line(scan.scan_job ? &*scan.scan_job : nullptr, scan.scan_error, analysis.get(), now(), area.width());
    const float cy = (area.y0 + area.y1) / 2;
    float x = area.x0;
    for (const StatusItem& item : line) x = paint_item(p, item, x, cy) + GAP;
}

}  // namespace app
