#pragma once
// The Desktop the program runs with: the system layer's xdg-open forms, the
// X11 image clipboard, the window's frame requests and its moments of input
// and of frames on screen, the steady clock, and from the XDG desktop portal
// the folder picker and the desktop's light or dark preference.

#include "app/kit/folder_picker.h"
#include "app/kit/platform.h"
#include "app/kit/portal.h"
#include "app/shell/x11_clipboard.h"

namespace app {

class SdlDesktop final : public platform::Desktop {
public:
    // Asks the portal for the desktop's scheme at once, so that the answer
    // is in by the time the first frame needs it.
    SdlDesktop();

    void open_path(std::string_view path) override;
    void open_link(std::string_view url) override;
    void open_trash() override;
    void reveal(std::string_view path) override;
    void preview(std::string_view path) override;
    // Through the X server (XWayland on a Wayland desktop): false without
    // one. At exit the image goes to a running clipboard manager, if any.
    bool copy_image(std::span<const uint8_t> rgba, uint32_t width, uint32_t height) override;
    // The desktop portal's folder picker, for the open window. The window
    // keeps answering its window manager while the dialog is open, and
    // what the user typed or clicked meanwhile is dropped afterwards.
    platform::FolderChoice pick_folder(std::string_view start) override;
    void request_frame(uint32_t after_ms) override;
    model::RequestFrame frame_requester() override;
    model::Instant now() const override;
    std::optional<model::Instant> pressed() const override;
    std::optional<model::Instant> presented() const override;
    // The first call waits, briefly, for the portal's first answer, so that
    // the first frame is drawn in the desktop's theme; later calls never
    // wait.
    theme::Scheme scheme() override;

private:
    x11_clipboard::Clipboard clipboard_;
    model::Instant asked_;
    portal::SchemeWatcher scheme_;
    bool waited_ = false;
};

}  // namespace app
