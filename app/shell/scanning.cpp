// The scanning page: the place being read, a progress bar and the figures.

#include "app/shell/app.h"

namespace app {

void App::scanning(const Rect&) {}

}  // namespace app
