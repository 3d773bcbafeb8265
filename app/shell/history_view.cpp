// The History page: past scans, what grew, and the receipts with put back.

#include "app/shell/app.h"

namespace app {

void App::history_view(const Rect&) {}

}  // namespace app
