// One finding of the Reclaim page: its row, its tile and its launcher
// button.

#include "app/shell/app.h"

namespace app {

void App::finding_row(const model::Analysis&, const Finding&, bool, bool, std::vector<uint32_t>&) {}

void App::finding_tile(ImDrawList*, const Rect&, const Finding&) {}

bool App::launcher_button(std::string_view) { return false; }

}  // namespace app
