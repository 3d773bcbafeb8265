#pragma once
// Images on the X11 clipboard. SDL2 puts only text there, so pictures go
// through a thread of its own: its own connection to the X server and an
// unmapped window that owns the CLIPBOARD selection and answers readers
// while the window's frames go on. The image is held as PNG (image/png),
// encoded once per put.
//
// On a Wayland desktop the window runs through XWayland, which carries
// CLIPBOARD across to Wayland programs; without any X server a put fails.
// The clipboard lives in this program: at exit the image is handed to a
// running clipboard manager when there is one, else it leaves with us.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace x11_clipboard {

struct Options {
    // Bytes per property write; data larger than this goes by INCR, in
    // pieces of this size. 0 (or anything larger) takes what the server
    // accepts in one request. Tests make it small to exercise INCR.
    size_t chunk_limit = 0;
};

class Clipboard {
public:
    explicit Clipboard(Options options = {});
    // Hands the image to a clipboard manager when one runs (waiting a few
    // seconds at most for it to take the data), then closes the connection.
    ~Clipboard();
    Clipboard(const Clipboard&) = delete;
    Clipboard& operator=(const Clipboard&) = delete;

    // Puts width × height pixels of straight (not premultiplied) RGBA, rows
    // from the top, on the clipboard as image/png, in place of what this
    // clipboard held before. True only when the X server names our window
    // as the owner of CLIPBOARD after the claim: false at once without
    // DISPLAY, without a server, when the pixels do not make a picture or
    // the claim is lost. Waits for the server's answer (a bounded wait),
    // never for a reader. One caller at a time.
    bool put_image(std::span<const uint8_t> rgba, uint32_t width, uint32_t height);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace x11_clipboard
