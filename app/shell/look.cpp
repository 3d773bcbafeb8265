#include "app/shell/look.h"

#include <chrono>

namespace app {

namespace {

// How long the first frame may wait for the desktop's light or dark
// preference, counted from when the question goes out. A desktop without a
// portal answers at once (no bus, or an error); a portal that is still
// starting gets this long, and the palette follows its answer later.
constexpr std::chrono::milliseconds SCHEME_WAIT{150};

}  // namespace

Look::Look(ImGuiContext* ctx, const std::string& data_dir, platform::Desktop& desktop)
    : ctx_(ctx), desktop_(desktop), scheme_(desktop.frame_requester()) {
    const model::Instant asked = std::chrono::steady_clock::now();
    theme::install(ctx_);
    choice_ = theme::Choice::load(data_dir);
    const theme::Scheme scheme =
        choice_.value == theme::Choice::System ? scheme_.first_answer(asked + SCHEME_WAIT) : scheme_.scheme();
    applied_ = choice_.palette(scheme);
    theme::apply(ctx_, applied_);
}

void Look::follow() {
    const unsigned want = choice_.palette(scheme_.scheme());
    if (want == applied_) return;
    theme::apply(ctx_, want);
    applied_ = want;
    desktop_.request_frame(0);  // this frame started in the old colours
}

}  // namespace app
