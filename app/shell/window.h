#pragma once
// The desktop window: SDL2 with an OpenGL context, Dear ImGui on top, and an
// event loop that sleeps until input arrives or a frame is due.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

namespace window {

struct Options {
    std::string title = "Kestrane";
    // The desktop's name for the program (WM_CLASS on X11, the app id on
    // Wayland); empty leaves SDL's default.
    std::string app_id;
    float width = 1360;  // inner size
    float height = 860;
    float min_width = 1080;  // the window never gets smaller
    float min_height = 750;
};

// A key pressed since the last frame. `key` is SDL's key code, which
// follows the keyboard layout (a letter is its lower-case ASCII code, so the
// key that types "f" is 'f' whatever its place on the keyboard).
struct KeyPress {
    int32_t key = 0;
    bool ctrl = false;
};

// What happened since the last frame that Dear ImGui does not pass on in the
// form the application needs.
struct Input {
    std::vector<KeyPress> keys;
};

// When the client wants its next frame at the latest, on the steady clock;
// none when nothing is due.
using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// What runs inside the window: `ui` draws one frame between Dear ImGui's
// NewFrame and Render and returns when the next frame is due.
class Client {
public:
    virtual ~Client() = default;
    virtual Deadline ui(const Input& input) = 0;
    // Called after a frame is drawn into the back buffer of width × height
    // pixels, before it is shown.
    virtual void drawn(int /*width*/, int /*height*/) {}
    // Runs before each frame begins, outside Dear ImGui's frame, where the
    // font atlas may be replaced: true when it was, and the renderer must
    // make the atlas's texture again.
    virtual bool between_frames() { return false; }
    // Where a press drags the window, in window coordinates, as the last
    // frame laid it out: the window keeps a copy after each frame and
    // hands such presses to the window manager.
    virtual std::span<const ImRect> draggable() const { return {}; }
};

// Builds the client once the window and its context exist (fonts and style
// need the context).
using Factory = std::function<std::unique_ptr<Client>(ImGuiContext*)>;

// The initial inner size in whole pixels: the asked size where it is a
// positive finite number (else the minimum), within the display's usable
// area when it is known, never below the minimum and never above what a
// window can be.
struct Size {
    int width;
    int height;
};
Size initial_size(const Options& options, std::optional<Size> usable = std::nullopt);

// Dear ImGui indexes vertices in 16 bits here: its renderer draws more than
// 65,536 vertices in one window (a large folder's map) only when it can
// offset vertices, which the OpenGL back end can from OpenGL 3.2 on. The
// error text when the back end's flags say it cannot.
std::expected<void, std::string> check_renderer(int backend_flags);

// Opens the window and runs until it is closed. The error is the text to
// show after "Error: " when the window or its OpenGL context cannot be made.
std::expected<void, std::string> run(const Options& options, const Factory& factory);

// The open window's name for a dialog that another program shows for it
// (the XDG desktop portal's): "x11:" and its X window id in hexadecimal on
// X11; empty on Wayland or without a window.
std::string portal_parent();

// While the UI thread waits inside a frame (a modal dialog of another
// program): lets the window answer its window manager and keeps the
// events queued. Nothing happens without a window.
void pump_events();
// After such a wait: drops the key, text and mouse events that came
// meanwhile, which were meant for the dialog and not for the window.
void drop_input_events();

// When input can have been made at the earliest. SDL stamps an event when
// it takes the event from the display's connection, and the loop lets it do
// that only between frames: an event taken while the loop has begun no frame
// since it last found the queue empty came when it was stamped; one taken
// after a frame began may have come at any moment since the queue was last
// found empty, before that frame.
class InputMoments {
public:
    using Instant = std::chrono::steady_clock::time_point;

    // Until the queue is first found empty, input counts from `start`.
    explicit InputMoments(Instant start) : empty_(start) {}

    // The queue held nothing at `at`.
    void found_empty(Instant at) {
        empty_ = at;
        watching_ = true;
    }
    // A frame begins: the loop takes no events until it ends.
    void frame_begins() { watching_ = false; }
    // For an event taken now that SDL stamped at `stamped`.
    Instant earliest(Instant stamped) const { return watching_ ? stamped : empty_; }

private:
    Instant empty_;
    bool watching_ = false;
};

// While a frame is drawn: when the mouse press it sees can have been made at
// the earliest (the first one, when several came since the last frame); none
// when no press came since then.
std::optional<std::chrono::steady_clock::time_point> frame_press();
// When the last frame drawn was on screen: the moment the swap of its
// buffers returned; none before the first frame.
std::optional<std::chrono::steady_clock::time_point> last_presented();

// Asks for a frame within after_ms milliseconds. Any thread may call it, at
// any time: outside a running window, also once the window has closed and
// while the process exits, it does nothing.
void request_frame(uint32_t after_ms = 0);

}  // namespace window
