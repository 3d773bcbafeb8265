// The confirm dialog, and the move it confirms.

#include "app/shell/app.h"

namespace app {

void App::confirm_modal() {}

}  // namespace app
