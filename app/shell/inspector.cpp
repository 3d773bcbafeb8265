// The inspector: what the selected item is and the evidence for it.

#include "app/shell/app.h"

namespace app {

void App::inspector(const Rect&) {}

}  // namespace app
