// The Overview page: the disk, what comes back, the largest folders.

#include "app/shell/app.h"

namespace app {

void App::overview(const Rect&) {}

void App::overview_body(float) {}

}  // namespace app
