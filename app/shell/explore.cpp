// The Explore page: the disk map and the list of one folder, and the map
// tip. Until the list and the tip are drawn, the map fills the page: a click
// selects a tile, a double click on a folder opens it.

#include "app/kit/map_paint.h"
#include "app/shell/app.h"

namespace app {

void App::explore(const Rect& area) {
    if (!analysis) return;
    ExplorePage& e = explore_page;
    TileCache& t = e.tile_cache;
    const bool same_rect = t.rect.x0 == area.x0 && t.rect.y0 == area.y0 && t.rect.x1 == area.x1 && t.rect.y1 == area.y1;
    if (!t.list || t.node != e.folder || !same_rect || t.measure != e.size_measure) {
        const uint8_t metric = e.size_measure == SizeMeasure::ComesBack ? map::RECLAIMABLE : map::ALLOCATED;
        t = TileCache{e.folder, area, e.size_measure, map::layout(analysis->tree, e.folder, area, metric, 3)};
    }
    const map::MapResponse r = map::show(*analysis, *t.list, selected, area);
    if (r.clicked) selected = r.clicked;
    if (r.opened) {
        open_folder(*r.opened);
        selected.reset();
    }
}

void App::map_tip(const model::Analysis&, uint32_t, ImVec2, const Rect&) {}

}  // namespace app
