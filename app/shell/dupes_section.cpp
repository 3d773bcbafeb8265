// The duplicates section of the Reclaim page.

#include "app/shell/app.h"

namespace app {

void App::dupes_section(float, std::vector<uint32_t>&) {}

}  // namespace app
