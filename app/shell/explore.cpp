// The Explore page: the disk map and the list of one folder, and the map
// tip.

#include "app/shell/app.h"

namespace app {

void App::explore(const Rect&) {}

void App::map_tip(const model::Analysis&, uint32_t, ImVec2, const Rect&) {}

}  // namespace app
