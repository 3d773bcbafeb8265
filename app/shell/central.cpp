// The central panel: the scanning page while a first scan (or a rescan seen
// from the Overview) runs, otherwise the page of `view`. The frame function
// owns the panel's window; each page draws its content into the area.

#include "app/shell/app.h"

namespace app {

void App::central(const Rect& area, bool show_scanning) {
    if (show_scanning) {
        scanning(area);
        return;
    }
    switch (view.value) {
        case View::Overview: overview(area); break;
        case View::Explore: explore(area); break;
        case View::Search: search_view(area); break;
        case View::Reclaim: reclaim(area); break;
        case View::Apps: apps_view(area); break;
        case View::History: history_view(area); break;
    }
}

}  // namespace app
