// The status bar: what the scan is doing, why it failed, what it found.

#include "app/shell/app.h"

namespace app {

void App::status(const Rect&) {}

}  // namespace app
