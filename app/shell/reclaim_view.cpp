// The Reclaim page: the findings in their groups, the figures on top and
// the plan or receipt card.

#include "app/shell/app.h"

namespace app {

void App::reclaim(const Rect&) {}

}  // namespace app
