// The plan: adding and removing items, the item menu, the plan box and the
// plan card.

#include "app/shell/app.h"

namespace app {

void App::plan_add(uint32_t) {}

void App::plan_remove(std::string_view) {}

void App::item_menu(const model::Analysis&, uint32_t) {}

void App::plan_box(const Rect&) {}

void App::plan_card(float, float) {}

}  // namespace app
