// The toolbar: back, rescan, the crumbs, the size switch and the filter.

#include "app/shell/app.h"

namespace app {

void App::toolbar(const Rect&) {}

}  // namespace app
