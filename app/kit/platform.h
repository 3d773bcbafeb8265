#pragma once
// The world outside the window, as the pages reach it: opening things with
// the desktop's programs, the clipboard, the folder picker, frames, the
// clock, when input came and frames were shown, and the desktop's light or
// dark preference. Pages take a Desktop and never call the system layer's
// openers, SDL or a clock themselves, so every page runs in the headless
// harness with a recording fake. The real one lives in the shell.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/kit/theme.h"
#include "app/model/jobs.h"

namespace platform {

// What the folder picker answers: the chosen folder, or none when the user
// cancelled; the error is why no picker could be shown.
using FolderChoice = std::expected<std::optional<std::string>, std::string>;

class Desktop {
public:
    virtual ~Desktop() = default;

    // A file or folder in the desktop's default program for it.
    virtual void open_path(std::string_view path) = 0;
    // A link (https:, mailto:) in the desktop's program for it.
    virtual void open_link(std::string_view url) = 0;
    // The Trash in the file manager.
    virtual void open_trash() = 0;
    // The folder holding the path, in the file manager.
    virtual void reveal(std::string_view path) = 0;
    // A quick look at a file: its default program.
    virtual void preview(std::string_view path) = 0;

    // Puts an image on the clipboard: width × height pixels of straight
    // (not premultiplied) RGBA, rows top to bottom. True when the clipboard
    // holds it afterwards.
    virtual bool copy_image(std::span<const uint8_t> rgba, uint32_t width, uint32_t height) = 0;

    // Asks the user for a folder, starting at `start`; waits for the answer.
    virtual FolderChoice pick_folder(std::string_view start) = 0;

    // A frame within after_ms milliseconds (0: as soon as possible); any
    // thread may ask.
    virtual void request_frame(uint32_t after_ms) = 0;
    // The same request as a plain callable for the model's job threads. It
    // stays safe to call after this Desktop is gone and the window closed
    // (the request is then dropped).
    virtual model::RequestFrame frame_requester() = 0;

    // The monotonic clock's current instant.
    virtual model::Instant now() const = 0;

    // Input and the screen, on that clock. UI thread only.
    // When the mouse press that the frame being drawn sees can have been
    // made at the earliest; none when no press came since the last frame.
    // The window takes input only between frames, so a press that came
    // while a frame was drawn counts from before that frame.
    virtual std::optional<model::Instant> pressed() const = 0;
    // When the last frame drawn was on screen: the moment the swap of its
    // buffers returned; none before the first frame.
    virtual std::optional<model::Instant> presented() const = 0;

    // The desktop's light or dark preference, as far as it is known. UI
    // thread only.
    virtual theme::Scheme scheme() = 0;
};

}  // namespace platform
