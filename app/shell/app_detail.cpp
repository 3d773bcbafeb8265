// The app detail panel beside the Apps page.

#include "app/shell/app.h"

namespace app {

void App::app_detail(const Rect&) {}

}  // namespace app
