// The receipt of a move: finishing it, and its card.

#include "app/shell/app.h"

namespace app {

void App::finish_receipt(model::Receipt) {}

void App::receipt_card(const model::Receipt&, float) {}

}  // namespace app
