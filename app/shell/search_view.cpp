// The Search page and its results list.

#include "app/shell/app.h"

namespace app {

void App::search_view(const Rect&) {}

}  // namespace app
