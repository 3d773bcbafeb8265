// The block Explore, Search and Reclaim show before any scan.

#include "app/shell/app.h"

namespace app {

void App::empty_state(const Rect&, std::string_view, std::string_view) {}

}  // namespace app
