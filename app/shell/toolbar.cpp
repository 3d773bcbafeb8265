// The toolbar: back, rescan, the crumbs, the size switch and the filter.
// Its empty parts move the window, and a double click there maximises or
// restores it; the window does both from the drag regions recorded here.

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/icons.h"
#include "app/kit/wording.h"
#include "app/kit/widgets.h"
#include "app/shell/app.h"
#include "app/shell/toolbar_view.h"
#include "app/shell/words.h"
#include "base/text.h"

namespace app {

namespace {

namespace col = theme::col;
using theme::Family;

constexpr float GAP = 4;          // between the bar's items
constexpr float BUTTON = 30;      // the icon buttons' side
constexpr float CRUMB_GAP = 1;    // between crumbs, chevrons and "…"
constexpr float CRUMB_HEIGHT = 28;
constexpr float CHEVRON_CELL = 14;
constexpr float CHEVRON = 12;
constexpr float ROOT_ICON = 14;
constexpr float ROOT_ICON_CENTRE = 15;  // from the root crumb's left edge
constexpr float TEXT_IN = 8;            // the crumb's text from its left edge
constexpr float ROOT_TEXT_IN = 28;
constexpr float CRUMB_PAD = 16;  // a crumb's width beyond its text
constexpr float ROOT_PAD = 20;   // and beyond that for the root's icon
constexpr float CRUMB_TEXT_MAX = 180;
constexpr float EM = 13;
constexpr float CONTROLS_GAP = 8;
constexpr float FILTER_WIDTH = 220;
constexpr float FILTER_HEIGHT = 30;

ImRect at(float x, float cy, float w, float h) { return ImRect(x, cy - h / 2, x + w, cy + h / 2); }

}  // namespace

void App::toolbar(const Rect& area, Asks& asks) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const Rect outer = panel_layout(display.x, display.y, view, analysis != nullptr, apps_page.apps.has_value()).toolbar;
    const ImRect bar(outer.x0, outer.y0, outer.x1, outer.y1);
    widgets::Canvas canvas;
    paint::Painter& p = *canvas;
    {
        // The hairline along the bar's bottom edge, over its whole width.
        ImDrawList* list = ImGui::GetWindowDrawList();
        list->PushClipRect(bar.Min, bar.Max, false);
        p.fill(ImRect(bar.Min.x, bar.Max.y - 1, bar.Max.x, bar.Max.y), theme::line());
        list->PopClipRect();
    }

    const float cy = (area.y0 + area.y1) / 2;
    float x = area.x0;
    std::vector<ImRect> taken;  // what takes its own clicks

    // Back and Scan again.
    ImGui::SetCursorScreenPos(at(x, cy, BUTTON, BUTTON).Min);
    if (widgets::icon_button(Icon::ChevronLeft, can_go_back(view, explore_page), "Back")) asks.push_back(ask::GoBack{});
    taken.push_back(at(x, cy, BUTTON, BUTTON));
    x += BUTTON + GAP;
    ImGui::SetCursorScreenPos(at(x, cy, BUTTON, BUTTON).Min);
    if (widgets::icon_button(Icon::RefreshCw, analysis && !scan.scan_job, "Scan again") && analysis) {
        asks.push_back(ask::Scan{analysis->root});
    }
    taken.push_back(at(x, cy, BUTTON, BUTTON));
    x += BUTTON + GAP + GAP;

    if (!analysis) {
        if (scan.scan_job) {
            widgets::text_at(p, x, cy, Family::Medium, EM, theme::colour(col::TEXT),
                             worded("Reading {}", {place_name(scan.scan_job->root)}));
        }
    } else {
        const bool explore = view == View::Explore;
        // The right-hand controls, from the bar's right end: the size
        // switch, then the filter left of it.
        float crumbs_end = area.x1;
        if (explore) {
            const std::string on_disk = platform::say("On disk").str();
            const std::string comes_back = platform::say("You'd get back").str();
            const std::array<std::string_view, 2> captions = {on_disk, comes_back};
            const float seg_w = widgets::seg_width(captions);
            const ImRect seg_at = at(area.x1 - seg_w, cy, seg_w, theme::WIDGET_HEIGHT);
            ImGui::SetCursorScreenPos(seg_at.Min);
            const size_t shown = explore_page.size_measure == SizeMeasure::OnDisk ? 0 : 1;
            if (const std::optional<size_t> picked = widgets::seg(captions, shown)) {
                asks.push_back(ask::MeasureBy{*picked == 0 ? SizeMeasure::OnDisk : SizeMeasure::ComesBack});
            }
            taken.push_back(seg_at);

            const ImRect filter_at = at(seg_at.Min.x - CONTROLS_GAP - FILTER_WIDTH, cy, FILTER_WIDTH, FILTER_HEIGHT);
            ImGui::SetCursorScreenPos(filter_at.Min);
            const platform::Said placeholder = platform::say("Filter this folder");
            // The field edits a copy; Explore takes the edited text once
            // the frame is drawn.
            std::string filter_text = explore_page.filter_text;
            const widgets::Response filter = widgets::field(FILTER_WIDTH, FILTER_HEIGHT, filter_text, placeholder,
                                                            Icon::Filter, Family::Proportional, EM);
            taken.push_back(filter_at);
            if (filter.changed) asks.push_back(ask::Filter{filter_text});
            // Enter ends the editing; with text in the field, the text is
            // searched for on the whole disk instead.
            const std::string_view wanted = text::trim(filter_text);
            if (filter.submitted && !wanted.empty()) {
                asks.push_back(ask::SearchFor{std::string(wanted)});
                asks.push_back(ask::ClearFilter{});
                asks.push_back(ask::Go{View::Search});
            }
            crumbs_end = filter_at.Min.x - CONTROLS_GAP;
        }

        // The crumbs.
        const Tree& tree = analysis->tree;
        const Crumbs shown = crumbs(tree, explore ? explore_page.folder : 0, crumb_room(area.x1 - x, explore));
        ImGui::PushClipRect(ImVec2(x, bar.Min.y), ImVec2(std::max(x, crumbs_end), bar.Max.y), true);
        std::optional<uint32_t> clicked;
        if (shown.dropped) {
            widgets::text_at(p, x, cy, Family::Proportional, EM, theme::colour(col::FAINT), "…");
            x += widgets::measure(Family::Proportional, EM, "…").x + CRUMB_GAP;
        }
        for (size_t i = 0; i < shown.nodes.size(); ++i) {
            const uint32_t node = shown.nodes[i];
            if (i > 0) {
                widgets::glyph(p, ImVec2(x + CHEVRON_CELL / 2, cy), CHEVRON, Icon::ChevronRight,
                               theme::colour(col::FAINT));
                x += CHEVRON_CELL + CRUMB_GAP;
            }
            const bool last = i + 1 == shown.nodes.size();
            const bool root = node == 0;
            const Family family = last ? Family::Medium : Family::Proportional;
            const theme::Rgba ink = theme::colour(last ? col::TEXT : col::MUTED);
            const std::string text = widgets::fit_right(crumb_text(*analysis, node), family, EM, CRUMB_TEXT_MAX);
            const float w = widgets::measure(family, EM, text).x + CRUMB_PAD + (root ? ROOT_PAD : 0);
            const ImRect r = at(x, cy, w, CRUMB_HEIGHT);
            ImGui::SetCursorScreenPos(r.Min);
            ImGui::PushID(static_cast<int>(node));
            const widgets::Response crumb = widgets::allocate(r.GetSize(), widgets::Sense::Click, ImGui::GetID("crumb"));
            ImGui::PopID();
            if (crumb.hovered) p.fill(r, widgets::overlay(13, 10), 6);
            if (root) {
                widgets::glyph(p, ImVec2(x + ROOT_ICON_CENTRE, cy), ROOT_ICON, root_icon(analysis->root, folders.home),
                               ink);
            }
            widgets::text_at(p, x + (root ? ROOT_TEXT_IN : TEXT_IN), cy, family, EM, ink, text);
            if (crumb.clicked) clicked = node;
            taken.push_back(r);
            x += w + CRUMB_GAP;
        }
        ImGui::PopClipRect();
        if (clicked) {
            asks.push_back(ask::OpenFolder{*clicked});
            asks.push_back(ask::ClearResults{});
        }
    }

    // The empty parts move the window; none while a menu or dialog is
    // open, whose items may lie over the bar.
    if (!ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) {
        for (const ImRect& r : empty_parts(bar, std::move(taken))) drag_regions.push_back(r);
    }
}

}  // namespace app
