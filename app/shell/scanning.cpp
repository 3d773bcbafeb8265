// The scanning page: the place being read, a progress bar and the figures.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "app/kit/widgets.h"
#include "app/shell/app.h"
#include "app/shell/scanning_view.h"

namespace app {

namespace {

namespace col = theme::col;
using theme::Family;

constexpr float BAR_WIDTH = 360;
constexpr float BAR_HEIGHT = 6;
constexpr float BAR_RADIUS = 3;
constexpr float AFTER_TITLE = 14;
constexpr float AFTER_BAR = 10;
constexpr float BEFORE_HINT = 16;

// The text wrapped to the layout's width, each line centred on it, at the
// layout cursor, which moves below it.
void centred(std::string_view text, Family family, float em, theme::Rgba ink) {
    // Without a font face for this family and size, nothing is drawn and the layout cursor stays
    // where it is.
    const theme::Font f = theme::font(family, em);
    if (!f.face) return;
    const float width = ImGui::GetContentRegionAvail().x;
    const std::vector<std::string_view> lines = widgets::wrap(text, f, width);
    const widgets::Response r =
        widgets::allocate(ImVec2(width, f.size * static_cast<float>(lines.size())), widgets::Sense::Hover);
    widgets::Canvas canvas;
    float y = r.rect.Min.y;
    for (std::string_view line : lines) {
        // Each line starts half its leftover room in: a 120-wide line in a 400-wide area starts
        // 140 in.
        canvas->text(ImVec2(r.rect.Min.x + (width - widgets::measure(family, em, line).x) / 2, y), family, em, ink,
                     line);
        y += f.size;
    }
}

}  // namespace

void App::scanning(const Rect& area) {
    // With no scan job the page draws nothing at all.
    if (!scan.scan_job) return;
    // A job without a progress cell shows a default Progress.
    const Progress progress = scan.scan_job->progress ? scan.scan_job->progress->read() : Progress{};
    const ScanningView page = scanning_view(*scan.scan_job, progress, history, folders.home, now());

    const Rect r = scanning_rect(area);
    ImGui::SetCursorScreenPos(ImVec2(r.x0, r.y0));
    // Zero item spacing means only the widgets::space calls separate the parts; it is popped after
    // EndChild.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ImGui::BeginChild("scanning", ImVec2(r.width(), r.height()), false,
                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                          ImGuiWindowFlags_NoScrollWithMouse);

    centred(page.title, Family::Title, 20, theme::colour(col::TEXT));
    widgets::space(AFTER_TITLE);

    // The bar: the track, then the share done or the sliding segment.
    const float width = ImGui::GetContentRegionAvail().x;
    const float bar_width = std::min(width, BAR_WIDTH);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The track is centred in the column: with 400 available and a 360 bar, it runs from 20 to
    // 380.
    const ImRect track(at.x + (width - bar_width) / 2, at.y, at.x + (width + bar_width) / 2, at.y + BAR_HEIGHT);
    {
        widgets::Canvas canvas;
        canvas->fill(track, widgets::overlay(15, 12), BAR_RADIUS);
        // bar_span gives the filled share when the fraction is known, else a segment that slides
        // with time; at a crossing's start the span is empty, hence the check below.
        const auto [from, to] = bar_span(page.fraction, track.Min.x, track.Max.x, ImGui::GetTime());
        if (to > from) canvas->fill(ImRect(from, track.Min.y, to, track.Max.y), theme::colour(col::ACCENT), BAR_RADIUS);
    }
    // Reserves the bar's row in the layout so the spacing and figures start under it.
    ImGui::Dummy(ImVec2(width, BAR_HEIGHT));
    widgets::space(AFTER_BAR);

    centred(page.figures, Family::Monospace, 13, theme::colour(col::MUTED));
    if (page.hint) {
        widgets::space(BEFORE_HINT);
        widgets::note(*page.hint, theme::colour(col::CAUTION));
    }

    ImGui::EndChild();
    ImGui::PopStyleVar();
}

}  // namespace app
