// The central panel: the scanning page while a first scan (or a rescan seen
// from the Overview) runs, otherwise the page of `view`, or the empty state
// in place of a page that needs a scan. The frame function owns the panel's
// window; each page draws its content into the area.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>

#include "app/shell/app.h"

namespace app {

namespace {

// The scanning page's figures and sliding bar move with time, also when the
// scan thread asks for no frame.
constexpr std::chrono::milliseconds SCANNING_PAGE_FRAMES{400};

// A vertical scroll area over the whole area; `page` draws into it, given
// the part in view (less the scroll bar) as its area.
template <class Page>
void scroll_area(const char* id, const Rect& area, Page&& page) {
    ImGui::SetCursorScreenPos(ImVec2(area.x0, area.y0));
    // A size of 0 would mean "the rest of the window" to Dear ImGui.
    ImGui::BeginChild(id, ImVec2(std::max(area.width(), 1.0f), std::max(area.height(), 1.0f)), false,
                      ImGuiWindowFlags_NoBackground);
    const ImRect inner = ImGui::GetCurrentWindow()->InnerRect;
    page(Rect{inner.Min.x, inner.Min.y, inner.Max.x, inner.Max.y});
    ImGui::EndChild();
}

}  // namespace

CentralPage central_page(View view, bool has_analysis, bool show_scanning) {
    if (show_scanning) return CentralPage::Scanning;
    if (!has_analysis && empty_texts(view)) return CentralPage::Empty;
    switch (view.value) {
        case View::Overview: return CentralPage::Overview;
        case View::Explore: return CentralPage::Explore;
        case View::Search: return CentralPage::Search;
        case View::Reclaim: return CentralPage::Reclaim;
        case View::Apps: return CentralPage::Apps;
        case View::History: return CentralPage::History;
    }
    return CentralPage::Overview;
}

std::optional<EmptyTexts> empty_texts(View view) {
    switch (view.value) {
        case View::Explore:
            return EmptyTexts{"Nothing scanned yet", "Pick a place: the whole disk, your Home folder or any folder."};
        case View::Search:
            return EmptyTexts{"Scan first, then search", "Search looks through everything a scan read, in plain words."};
        case View::Reclaim:
            return EmptyTexts{"Scan first, then reclaim", "Reclaim lists what the evidence rules cover in your scan."};
        default: return std::nullopt;
    }
}

void App::central(const Rect& area, bool show_scanning, Asks& asks) {
    switch (central_page(view, analysis != nullptr, show_scanning)) {
        case CentralPage::Scanning:
            scanning(area);
            frame_after(SCANNING_PAGE_FRAMES);
            break;
        case CentralPage::Overview: scroll_area("overview", area, [&](const Rect& r) { overview(r, asks); }); break;
        case CentralPage::Explore: explore(area, asks); break;
        case CentralPage::Search: search_view(area, asks); break;
        case CentralPage::Reclaim: reclaim(area, asks); break;
        case CentralPage::Apps: apps_view(area, asks); break;
        case CentralPage::History: scroll_area("history", area, [&](const Rect& r) { history_view(r, asks); }); break;
        case CentralPage::Empty: {
            const EmptyTexts texts = *empty_texts(view);
            empty_state(area, texts.title, texts.body, asks);
            break;
        }
    }
}

}  // namespace app
