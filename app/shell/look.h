#pragma once
// The application's look from its first frame on: the fonts, and the
// palette of the user's theme choice, "system" following the desktop's
// light or dark preference while the program runs.

#include <string>

#include "app/kit/platform.h"
#include "app/kit/portal.h"
#include "app/kit/theme.h"

struct ImGuiContext;

namespace app {

class Look {
public:
    // Installs the theme and applies the chosen palette. For "system" it
    // waits, briefly, for the desktop's answer, so that the first frame is
    // drawn in the desktop's theme; the question goes out before the fonts
    // are built, so most of the wait overlaps with that work.
    Look(ImGuiContext* ctx, const std::string& data_dir, platform::Desktop& desktop);

    // Once per frame: applies the palette again when the choice now asks
    // for another one (a "system" choice whose desktop changed).
    void follow();

    theme::Choice choice() const { return choice_; }
    unsigned palette() const { return applied_; }

private:
    ImGuiContext* ctx_;
    platform::Desktop& desktop_;
    portal::SchemeWatcher scheme_;
    theme::Choice choice_;
    unsigned applied_ = 0;
};

}  // namespace app
