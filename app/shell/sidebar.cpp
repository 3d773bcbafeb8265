// The sidebar: the pages, the home volume, scan places, the theme switch and
// the mail drafts.

#include "app/shell/app.h"

namespace app {

void App::sidebar(const Rect&) {}

void App::nav(View, std::optional<size_t>) {}

bool App::place(Icon, std::string_view) { return false; }

void App::choose_folder() {}

void App::feedback(bool) {}

}  // namespace app
