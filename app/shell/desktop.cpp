#include "app/shell/desktop.h"

#include <chrono>

#include "app/shell/window.h"
#include "system/open.h"

namespace app {

namespace {

// How long the first frame may wait for the desktop's light or dark
// preference, counted from when the question goes out. A desktop without a
// portal answers at once (no bus, or an error); a portal that is still
// starting gets this long, and the palette follows its answer later.
constexpr std::chrono::milliseconds SCHEME_WAIT{150};

}  // namespace

SdlDesktop::SdlDesktop() : asked_(std::chrono::steady_clock::now()), scheme_(frame_requester()) {}

void SdlDesktop::open_path(std::string_view path) { sys::open_folder(path); }

void SdlDesktop::open_link(std::string_view url) { sys::open_url(url); }

void SdlDesktop::open_trash() { sys::open_trash(); }

void SdlDesktop::reveal(std::string_view path) { sys::reveal(path); }

void SdlDesktop::preview(std::string_view path) { sys::preview(path); }

bool SdlDesktop::copy_image(std::span<const uint8_t> rgba, uint32_t width, uint32_t height) {
    return clipboard_.put_image(rgba, width, height);
}

platform::FolderChoice SdlDesktop::pick_folder(std::string_view start) {
    platform::FolderChoice choice = portal::pick_folder(
        {portal::session_bus_address(), window::portal_parent(), std::string(start), [] { window::pump_events(); }});
    window::drop_input_events();
    return choice;
}

void SdlDesktop::request_frame(uint32_t after_ms) { window::request_frame(after_ms); }

// Holds no pointer to this object: the window's request is a free function
// that does nothing once the window is gone.
model::RequestFrame SdlDesktop::frame_requester() {
    return [](uint32_t after_ms) { window::request_frame(after_ms); };
}

model::Instant SdlDesktop::now() const { return std::chrono::steady_clock::now(); }

std::optional<model::Instant> SdlDesktop::pressed() const { return window::frame_press(); }

std::optional<model::Instant> SdlDesktop::presented() const { return window::last_presented(); }

theme::Scheme SdlDesktop::scheme() {
    if (waited_) return scheme_.scheme();
    waited_ = true;
    return scheme_.first_answer(asked_ + SCHEME_WAIT);
}

}  // namespace app
