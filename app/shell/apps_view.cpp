// The Apps page: installed applications and what they left behind.

#include "app/shell/app.h"

namespace app {

void App::apps_view(const Rect&) {}

}  // namespace app
