#include "app/shell/window.h"

#include <fcntl.h>
#include <unistd.h>

#include <SDL.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <GL/gl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <type_traits>

#include "app/kit/glyphs.h"
#include "app/kit/theme.h"
#include "base/memory.h"

// Last, and with the X11 macros that clash with other names taken back.
#include <SDL_syswm.h>
#undef None
#undef Bool
#undef Status
#undef KeyPress

namespace window {

namespace {

constexpr Uint32 NO_EVENT = std::numeric_limits<Uint32>::max();
constexpr Uint64 NEVER = std::numeric_limits<Uint64>::max();
constexpr float LARGEST_SIDE = 16384;  // no display is larger; keeps the int conversion in range
// Dear ImGui 1.86 settles hover, release-clicks and popups a frame late: a
// button clicks on the frame that sees the release, and what the click
// changed shows on the frame after. So an input gets its own frame and two
// more; a press and release that both came between two frames still click
// (the SDL back end holds a press down for one frame).
constexpr int FRAMES_AFTER_INPUT = 2;
// The text caret blinks while a field has focus.
constexpr uint32_t CARET_MS = 500;

#ifdef KESTRANE_FRAME_COUNT
// The frames drawn so far, written to the file KESTRANE_FRAMES names after
// each one (the bench build only): what the idle benchmark counts.
class FrameCount {
public:
    FrameCount() {
        if (const char* path = std::getenv("KESTRANE_FRAMES"))
            fd_ = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    ~FrameCount() {
        if (fd_ >= 0) ::close(fd_);
    }
    void drawn() {
        if (fd_ < 0) return;
        char text[32];
        const int n = std::snprintf(text, sizeof text, "%llu\n", static_cast<unsigned long long>(++frames_));
        (void)!::pwrite(fd_, text, static_cast<size_t>(n), 0);
    }

private:
    int fd_ = -1;
    uint64_t frames_ = 0;
};
#endif

// The registered event that wakes the loop: code 0 asks for a frame now,
// code 1 only makes the loop look at the earliest requested frame again.
// Requests may come from job threads at any time, also while the window
// closes and after the program's main has returned: the event is pushed
// under REQUEST_LOCK, which the window also holds while it stops taking
// requests, so no push reaches an SDL that is shutting down. Both are
// trivially destructible, so a late request finds them still there.
std::mutex REQUEST_LOCK;
Uint32 FRAME_EVENT = NO_EVENT;  // guarded by REQUEST_LOCK
std::mutex DEADLINE_LOCK;
Uint64 DEADLINE = NEVER;  // SDL_GetTicks64 of the earliest requested frame
std::atomic<std::thread::id> UI_THREAD;
static_assert(std::is_trivially_destructible_v<std::mutex>);

// The open window and where a press drags it, as the last frame laid it
// out; both only touched on the UI thread (SDL asks its hit test there,
// while it reads the window's events).
SDL_Window* WINDOW = nullptr;
std::vector<ImRect> DRAG_REGIONS;
// For the frame being drawn, when its mouse press can have been made at the
// earliest; and when the last frame drawn was on screen. UI thread only.
std::optional<std::chrono::steady_clock::time_point> FRAME_PRESS;
std::optional<std::chrono::steady_clock::time_point> PRESENTED;

SDL_HitTestResult hit_test(SDL_Window*, const SDL_Point* at, void*) {
    const ImVec2 p(static_cast<float>(at->x), static_cast<float>(at->y));
    for (const ImRect& r : DRAG_REGIONS) {
        if (r.Contains(p)) return SDL_HITTEST_DRAGGABLE;
    }
    return SDL_HITTEST_NORMAL;
}

void take_requests(Uint32 type) {
    std::lock_guard lock(REQUEST_LOCK);
    FRAME_EVENT = type;
}

void push_wake(Uint32 type, Sint32 code) {
    SDL_Event e{};
    e.type = type;
    e.user.code = code;
    SDL_PushEvent(&e);
}

Uint64 take_deadline_if_due(Uint64 now, bool& due) {
    std::lock_guard lock(DEADLINE_LOCK);
    if (DEADLINE <= now) {
        DEADLINE = NEVER;
        due = true;
    }
    return DEADLINE;
}

int side(float asked, float minimum) {
    const float low = std::isfinite(minimum) && minimum > 0 ? std::min(minimum, LARGEST_SIDE) : 1.0f;
    const float v = std::isfinite(asked) && asked > 0 ? asked : low;
    return static_cast<int>(std::lround(std::clamp(v, low, LARGEST_SIDE)));
}

// Dear ImGui's SDL back end reads the pointer from SDL's global mouse
// state, which SDL's X11 driver refreshes only on XInput2 raw motion; input
// injected through XTEST (x11vnc, xdotool, an Xvfb session) brings none, and
// the pointer would seem to stay where it first was. The window's own
// motion events always come: while the pointer is over the window, its
// position is taken from them.
// When the pointer has left the window and no button is held, the window
// has no pointer: nothing stays hovered and no hover text stays up.
void follow_pointer(SDL_Window* window, ImGuiIO& io) {
    if (SDL_GetMouseFocus() != window) {
        if (!ImGui::IsAnyMouseDown()) io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        return;
    }
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    io.MousePos = ImVec2(static_cast<float>(x), static_cast<float>(y));
}

// The steady clock's instant of an SDL event's stamp, rounded down: SDL's
// ticks are whole milliseconds since SDL started.
std::chrono::steady_clock::time_point stamped_at(Uint32 stamp) {
    const auto now = std::chrono::steady_clock::now();
    const Uint32 age = static_cast<Uint32>(SDL_GetTicks64()) - stamp;  // wraps as the stamp does
    return now - std::chrono::milliseconds(uint64_t{age} + 1);
}

// Whether a press at `now` after one at `last`, both in milliseconds of one
// clock, makes a double click within `seconds`.
bool double_hit(std::optional<Uint32> last, Uint32 now, float seconds) {
    return last && now - *last <= static_cast<Uint32>(std::lround(seconds * 1000));
}

// The X event that SDL passes on as a system event, before it handles the
// event itself; none for anything else.
const XEvent* x_event(const SDL_Event& e) {
    if (e.type != SDL_SYSWMEVENT || !e.syswm.msg || e.syswm.msg->subsystem != SDL_SYSWM_X11) return nullptr;
    return &e.syswm.msg->msg.x11.event;
}

// Tells the window manager that the move the window asked it for is off.
// (The direction is _NET_WM_MOVERESIZE_CANCEL.)
void cancel_move(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Display* display = info.info.x11.display;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = info.info.x11.window;
    e.xclient.message_type = XInternAtom(display, "_NET_WM_MOVERESIZE", False);
    e.xclient.format = 32;
    e.xclient.data.l[2] = 11;
    e.xclient.data.l[3] = Button1;
    e.xclient.data.l[4] = 1;  // from an application
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(display);
}

// Maximised windows are restored, others maximised.
void toggle_maximised(SDL_Window* window) {
    if (SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED) {
        SDL_RestoreWindow(window);
    } else {
        SDL_MaximizeWindow(window);
    }
}

std::string sdl_error(const char* what) {
    const char* e = SDL_GetError();
    return std::string(what) + ": " + (e && *e ? e : "unknown error");
}

// Whether the context swizzles texture channels (OpenGL 3.3 on).
bool has_swizzle() {
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    int major = 0, minor = 0;
    return version && std::sscanf(version, "%d.%d", &major, &minor) == 2 && (major > 3 || (major == 3 && minor >= 3));
}

// The font atlas's texture as its one channel of coverage, sampled as white
// of that alpha: a quarter of the bytes of Dear ImGui's RGBA copy, which
// also need no conversion and no memory of their own before the upload.
GLuint upload_alpha(ImFontAtlas& atlas) {
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    atlas.GetTexDataAsAlpha8(&pixels, &w, &h);
    GLint bound = 0, alignment = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    const GLint white_of_alpha[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, white_of_alpha);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    atlas.SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture)));
    return texture;
}

// The texture of a grown atlas, made while the old atlas's still draws: the
// growth puts the new pixels in a band per frame, so that the frame of the
// swap only switches textures.
//
// Where the display lets a second OpenGL context share the window's
// objects, a thread of its own makes and fills the texture in that context.
// A software renderer clears a new texture's memory as it makes it, and for
// a 4096-wide atlas that first touch of ten megabytes alone takes tens of
// milliseconds, which no frame should carry. Elsewhere the calls run on the
// UI thread as they come.
class AtlasAhead final : public glyphs::TextureAhead {
public:
    ~AtlasAhead() override { stop(); }

    // Gives the thread `context`, which shares the objects of the window's
    // own; without one, or when the thread cannot take it, the texture is
    // made on the UI thread. Waits until the thread holds the context.
    void start(SDL_Window* window, SDL_GLContext context, bool swizzle) {
        swizzle_ = swizzle;
        if (!context) return;
        if (!swizzle) {
            SDL_GL_DeleteContext(context);
            return;
        }
        context_ = context;
        std::promise<bool> taken;
        std::future<bool> has = taken.get_future();
        thread_ = std::thread([this, window, &taken] { work(window, taken); });
        if (!has.get()) {
            thread_.join();
            SDL_GL_DeleteContext(context_);
            context_ = nullptr;
        }
    }

    // Ends the thread, the texture made ahead deleted; before the window's
    // context goes.
    void stop() {
        if (!thread_.joinable()) {
            apply(Command{Command::Drop});
            return;
        }
        {
            std::lock_guard lock(lock_);
            only_drop();
            quit_ = true;
        }
        changed_.notify_all();
        thread_.join();
        SDL_GL_DeleteContext(context_);
        context_ = nullptr;
    }

    bool begin(int width, int height) override {
        if (!swizzle_) return false;
        width_ = width;
        height_ = height;
        send(Command{Command::Begin, 0, 0, width, height});
        return true;
    }

    void put(int x, int y, int width, int height, const uint8_t* pixels, size_t stride) override {
        send(Command{Command::Put, x, y, width, height, pixels, stride});
    }

    // Waits for a command under way, which may still read the caller's
    // pixels, and forgets those not begun.
    void drop() override {
        if (!thread_.joinable()) {
            apply(Command{Command::Drop});
            return;
        }
        std::unique_lock lock(lock_);
        only_drop();
        changed_.notify_all();
        changed_.wait(lock, [this] { return idle(); });
    }

    bool ready() override {
        if (!thread_.joinable()) return true;
        std::lock_guard lock(lock_);
        return idle();
    }

    // The texture made for an atlas of that size, whole, handed over; 0 when
    // there is none. What the thread has not begun (Dear ImGui's small
    // pictures, put at the swap) the UI thread carries out itself: it waits
    // only for the one command under way, if any.
    GLuint take(int width, int height) {
        if (width != width_ || height != height_) {
            drop();
            return 0;
        }
        if (thread_.joinable()) {
            std::deque<Command> rest;
            {
                std::unique_lock lock(lock_);
                rest.swap(queue_);
                changed_.wait(lock, [this] { return !working_; });
            }
            for (const Command& c : rest) apply(c);
        }
        return std::exchange(texture_, 0);
    }

private:
    struct Command {
        enum Kind : uint8_t { Begin, Put, Drop } kind;
        int x = 0, y = 0, width = 0, height = 0;
        const uint8_t* pixels = nullptr;
        size_t stride = 0;
    };

    bool idle() const { return queue_.empty() && !working_; }
    // Forgets the commands not begun and queues the texture's deletion; under lock_.
    void only_drop() {
        queue_.clear();
        queue_.push_back(Command{Command::Drop});
    }

    void send(const Command& c) {
        if (!thread_.joinable()) {
            apply(c);
            return;
        }
        {
            std::lock_guard lock(lock_);
            queue_.push_back(c);
        }
        changed_.notify_all();
    }

    // In whichever context is current on this thread (`on_thread`: the
    // thread's own); the texture binding and unpacking as they were before.
    void apply(const Command& c, bool on_thread = false) {
        if (c.kind == Command::Drop) {
            if (texture_) glDeleteTextures(1, &texture_);
            texture_ = 0;
            return;
        }
        GLint bound = 0, alignment = 0, row_length = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        if (c.kind == Command::Begin) {
            if (texture_) glDeleteTextures(1, &texture_);
            if (on_thread) map_ahead(static_cast<size_t>(c.width) * static_cast<size_t>(c.height));
            glGenTextures(1, &texture_);
            glBindTexture(GL_TEXTURE_2D, texture_);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            const GLint white_of_alpha[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
            glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, white_of_alpha);
            if (storage_) {
                storage_(GL_TEXTURE_2D, 1, GL_R8, c.width, c.height);
            } else {
                glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, c.width, c.height, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
            }
        } else if (texture_) {
            glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
            glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row_length);
            glBindTexture(GL_TEXTURE_2D, texture_);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(c.stride));
            glTexSubImage2D(GL_TEXTURE_2D, 0, c.x, c.y, c.width, c.height, GL_RED, GL_UNSIGNED_BYTE, c.pixels);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length);
            glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
        }
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    }

    // Writes a block of that size once and frees it: a software renderer
    // takes the texture's memory from the heap of the thread that makes it,
    // which then hands out these pages, already mapped and, where the system
    // grants them, as large pages. Only the speed depends on it.
    static void map_ahead(size_t bytes) {
        void* block = std::malloc(bytes);
        if (!block) return;
        memory::map_in(block, bytes);
        std::free(block);
    }

    // The thread: takes the context, then carries the commands out in
    // order. It reports idle only after the renderer finished them, so that
    // the window's context sees the whole texture once it binds it.
    void work(SDL_Window* window, std::promise<bool>& taken) {
        if (SDL_GL_MakeCurrent(window, context_) != 0) {
            SDL_TLSCleanup();  // SDL keeps its per-thread data until told
            taken.set_value(false);
            return;
        }
        storage_ = reinterpret_cast<TexStorage2D>(SDL_GL_GetProcAddress("glTexStorage2D"));
        taken.set_value(true);
        // At the program's own priority: the UI thread waits for the command
        // under way when it takes the texture, drops it, or closes. Each
        // command is finished before the next, so that whatever this thread
        // has done the window's context sees whole.
        std::unique_lock lock(lock_);
        for (;;) {
            changed_.wait(lock, [this] { return quit_ || !queue_.empty(); });
            if (queue_.empty()) break;
            const Command c = queue_.front();
            queue_.pop_front();
            working_ = true;
            lock.unlock();
            apply(c, true);
            glFinish();
            lock.lock();
            working_ = false;
            changed_.notify_all();
        }
        lock.unlock();
        SDL_GL_MakeCurrent(window, nullptr);
        SDL_TLSCleanup();
    }

    using TexStorage2D = void (*)(GLenum, GLsizei, GLenum, GLsizei, GLsizei);
    TexStorage2D storage_ = nullptr;
    bool swizzle_ = false;
    int width_ = 0, height_ = 0;  // of the texture last begun; UI thread
    SDL_GLContext context_ = nullptr;
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Command> queue_;  // guarded by lock_
    bool working_ = false;       // guarded by lock_
    bool quit_ = false;          // guarded by lock_
    // Touched by the thread holding the context; with a thread, by the UI
    // thread only while that thread is between commands and nothing is
    // queued for it (seen under lock_).
    GLuint texture_ = 0;
};

// Owns what SDL and Dear ImGui hand out, in reverse order of creation.
struct Session {
    bool sdl = false;
    SDL_Window* window = nullptr;
    SDL_GLContext gl = nullptr;
    ImGuiContext* imgui = nullptr;
    bool sdl_backend = false;
    bool gl_backend = false;
    GLuint font_texture = 0;  // the grown atlas's, once one replaced the first
    AtlasAhead ahead;

    // Replaces the font texture with the current atlas's: the one made ahead
    // of the swap, or one made now.
    void new_font_texture() {
        // The back end's texture of the first atlas, then ours of the last.
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        if (font_texture) glDeleteTextures(1, &font_texture);
        font_texture = 0;
        ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        if (const GLuint made = ahead.take(atlas.TexWidth, atlas.TexHeight)) {
            font_texture = made;
            atlas.SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(made)));
        } else if (has_swizzle()) {
            font_texture = upload_alpha(*ImGui::GetIO().Fonts);
        } else {
            ImGui_ImplOpenGL3_CreateFontsTexture();
        }
    }

    ~Session() {
        take_requests(NO_EVENT);
        WINDOW = nullptr;
        DRAG_REGIONS.clear();
        FRAME_PRESS.reset();
        PRESENTED.reset();
        glyphs::set_texture_ahead(nullptr);
        ahead.stop();
        if (font_texture) glDeleteTextures(1, &font_texture);
        if (gl_backend) ImGui_ImplOpenGL3_Shutdown();
        if (sdl_backend) ImGui_ImplSDL2_Shutdown();
        if (imgui) ImGui::DestroyContext(imgui);
        if (gl) SDL_GL_DeleteContext(gl);
        if (window) SDL_DestroyWindow(window);
        if (sdl) SDL_Quit();
    }
};

}  // namespace

Size initial_size(const Options& o, std::optional<Size> usable) {
    const int min_w = side(o.min_width, o.min_width);
    const int min_h = side(o.min_height, o.min_height);
    int w = side(o.width, o.min_width);
    int h = side(o.height, o.min_height);
    if (usable && usable->width > 0 && usable->height > 0) {
        w = std::min(w, usable->width);
        h = std::min(h, usable->height);
    }
    return {std::max(w, min_w), std::max(h, min_h)};
}

namespace {

// Milliseconds from now until the deadline, rounded up and one more, so that
// the frame never comes before it: SDL's millisecond ticks lag the steady
// clock by up to a millisecond.
uint32_t ms_until(std::chrono::steady_clock::time_point deadline) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count() + 1;
    return static_cast<uint32_t>(std::min<int64_t>(ms, std::numeric_limits<uint32_t>::max()));
}

}  // namespace

std::string portal_parent() {
    if (!WINDOW) return {};
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(WINDOW, &info) || info.subsystem != SDL_SYSWM_X11) return {};
    char text[32];
    std::snprintf(text, sizeof text, "x11:%lx", static_cast<unsigned long>(info.info.x11.window));
    return text;
}

std::optional<std::chrono::steady_clock::time_point> frame_press() { return FRAME_PRESS; }

std::optional<std::chrono::steady_clock::time_point> last_presented() { return PRESENTED; }

void pump_events() {
    if (WINDOW) SDL_PumpEvents();
}

void drop_input_events() {
    if (!WINDOW) return;
    SDL_FlushEvents(SDL_KEYDOWN, SDL_MOUSEMOTION - 1);  // keys, text and the keyboard's layout
    SDL_FlushEvents(SDL_MOUSEMOTION, SDL_MOUSEWHEEL);
}

void request_frame(uint32_t after_ms) {
    std::lock_guard lock(REQUEST_LOCK);
    const Uint32 type = FRAME_EVENT;
    if (type == NO_EVENT) return;
    if (after_ms == 0) {
        push_wake(type, 0);
        return;
    }
    {
        std::lock_guard deadline(DEADLINE_LOCK);
        DEADLINE = std::min(DEADLINE, SDL_GetTicks64() + after_ms);
    }
    // The loop looks at the deadline after each frame; another thread has to
    // wake it so that it waits for the new deadline instead of the old one.
    if (std::this_thread::get_id() != UI_THREAD.load()) push_wake(type, 1);
}

std::expected<void, std::string> check_renderer(int backend_flags) {
    if (backend_flags & ImGuiBackendFlags_RendererHasVtxOffset) return {};
    return std::unexpected(std::string(
        "OpenGL 3.2 or later is needed: this OpenGL context cannot draw more than 65,536 vertices in a window"));
}

std::expected<void, std::string> run(const Options& options, const Factory& factory) {
    // Each frame frees and asks again for the same blocks; without this the
    // heap hands them back and every frame faults them in anew.
    memory::keep_freed_blocks();
    Session s;
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint("SDL_APP_NAME", options.title.c_str());
    // Without a display SDL would fall back to drawing off screen, and the
    // program would run with no window anyone can see. SDL_VIDEODRIVER in
    // the environment still overrides this.
    // Wayland is tried only where a compositor is announced: its library
    // prints its own complaint otherwise.
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, wayland && *wayland ? "x11,wayland" : "x11");
    // The desktop matches the window to its desktop entry by this name. SDL
    // reads it from the environment (not from its hints) when the video
    // subsystem starts.
    if (!options.app_id.empty()) {
        ::setenv("SDL_VIDEO_X11_WMCLASS", options.app_id.c_str(), 1);
        ::setenv("SDL_VIDEO_WAYLAND_WMCLASS", options.app_id.c_str(), 1);
    }
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return std::unexpected(sdl_error("cannot start the display"));
    s.sdl = true;
    // The X server's own events, for when each press on a drag region was
    // made and whether its button came up before the window manager took
    // the pointer.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);

    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

    std::optional<Size> usable;
    if (SDL_Rect r; SDL_GetDisplayUsableBounds(0, &r) == 0) usable = Size{r.w, r.h};
    const Size size = initial_size(options, usable);
    s.window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width,
                                size.height, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!s.window) return std::unexpected(sdl_error("cannot open the window"));
    SDL_SetWindowMinimumSize(s.window, side(options.min_width, options.min_width),
                             side(options.min_height, options.min_height));
    WINDOW = s.window;
    // Presses on the client's drag regions move the window; elsewhere they
    // are ordinary clicks. Where SDL cannot do this, nothing drags.
    SDL_SetWindowHitTest(s.window, hit_test, nullptr);

    s.gl = SDL_GL_CreateContext(s.window);
    if (!s.gl) return std::unexpected(sdl_error("cannot make the OpenGL context"));
    SDL_GL_MakeCurrent(s.window, s.gl);
    SDL_GL_SetSwapInterval(1);
    {
        // A context for the texture of a grown font atlas, made on a thread
        // of its own; the display may have none to give.
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
        SDL_GLContext ahead = SDL_GL_CreateContext(s.window);
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
        SDL_GL_MakeCurrent(s.window, s.gl);
        s.ahead.start(s.window, ahead, has_swizzle());
    }

    IMGUI_CHECKVERSION();
    s.imgui = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // the application keeps no layout file
    io.LogFilename = nullptr;
    s.sdl_backend = ImGui_ImplSDL2_InitForOpenGL(s.window, s.gl);
    s.gl_backend = s.sdl_backend && ImGui_ImplOpenGL3_Init("#version 150");
    if (!s.gl_backend) return std::unexpected(std::string("cannot prepare OpenGL drawing"));
    if (auto ready = check_renderer(io.BackendFlags); !ready) return ready;

    const Uint32 frame_event = SDL_RegisterEvents(1);
    if (frame_event == static_cast<Uint32>(-1)) return std::unexpected(sdl_error("cannot register the frame event"));
    UI_THREAD = std::this_thread::get_id();
    {
        std::lock_guard lock(DEADLINE_LOCK);
        DEADLINE = NEVER;
    }
    take_requests(frame_event);
    glyphs::set_texture_ahead(&s.ahead);

    std::unique_ptr<Client> client = factory(s.imgui);

#ifdef KESTRANE_FRAME_COUNT
    FrameCount frame_count;
#endif
    bool running = true;
    int extra_frames = 1;  // the first frame
    Input input;
    InputMoments moments(std::chrono::steady_clock::now());
    std::optional<std::chrono::steady_clock::time_point> press;  // the first since the last frame
    const Uint32 window_id = SDL_GetWindowID(s.window);
    // When the last press on a drag region was made: in the X server's
    // milliseconds where the X server tells, else in SDL's.
    std::optional<Uint32> last_hit;
    std::optional<Uint32> press_made;  // the X server's time of the press SDL handles next
    bool moving = false;               // the window manager was asked to move the window for the last press
    auto handle = [&](const SDL_Event& e, bool& due) {
        if (e.type == frame_event) {
            if (e.user.code == 0) due = true;
            return;
        }
        if (const XEvent* x = x_event(e)) {
            if (x->type == ButtonPress && x->xbutton.button == Button1) {
                press_made = static_cast<Uint32>(x->xbutton.time);
                moving = false;
            } else if (x->type == ButtonRelease && x->xbutton.button == Button1 && moving) {
                // The release reached the window, so the window manager had
                // not yet taken the pointer for the move: on a busy machine
                // it takes it later, with the button already up, and keeps
                // it until the next press, which it swallows (the second
                // press of a double click).
                cancel_move(s.window);
                moving = false;
            }
            return;  // SDL's own events for it follow
        }
        ImGui_ImplSDL2_ProcessEvent(&e);
        if (e.type == SDL_QUIT ||
            (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE && e.window.windowID == window_id)) {
            running = false;
            return;
        }
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_HIT_TEST && e.window.windowID == window_id) {
            // A press on a drag region goes to the window manager and never
            // reaches Dear ImGui as a click: two of them within its
            // double-click time are a double click, which maximises the
            // window or restores it. The X server tells when each press was
            // made; SDL stamps an event when it reads it, which on a busy
            // machine can be long after, and unevenly so.
            const Uint32 made = press_made.value_or(e.window.timestamp);
            press_made.reset();
            moving = true;
            if (double_hit(last_hit, made, io.MouseDoubleClickTime)) {
                // The second press started a move too, which is called off
                // first: a window manager that calls off a move gives the
                // window the place and size it had as the move began (so
                // openbox does), and called off after the restore, it would
                // put the maximised size back on the restored window.
                cancel_move(s.window);
                moving = false;
                toggle_maximised(s.window);
                last_hit.reset();
            } else {
                last_hit = made;
            }
        }
        if (e.type == SDL_KEYDOWN) input.keys.push_back({e.key.keysym.sym, (e.key.keysym.mod & KMOD_CTRL) != 0});
        if (e.type == SDL_MOUSEBUTTONDOWN) {
            const auto made = moments.earliest(stamped_at(e.button.timestamp));
            if (!press || made < *press) press = made;
        }
        due = true;
        extra_frames = 1 + FRAMES_AFTER_INPUT;
    };

    // Takes every event queued, then notes that the queue was empty.
    auto drain = [&](bool& due) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) handle(e, due);
        moments.found_empty(std::chrono::steady_clock::now());
    };

    while (running) {
        bool due = extra_frames > 0;
        // What came while the last frame was drawn, before any wait: a wait
        // would stamp it as if it had come now.
        drain(due);
        if (!due && running) {
            const Uint64 deadline = take_deadline_if_due(SDL_GetTicks64(), due);
            if (!due) {
                SDL_Event e;
                const Uint64 now = SDL_GetTicks64();
                const bool waited = deadline == NEVER
                                        ? SDL_WaitEvent(&e) == 1
                                        : SDL_WaitEventTimeout(&e, static_cast<int>(std::min<Uint64>(
                                                                       deadline > now ? deadline - now : 0, 60'000))) == 1;
                if (waited) {
                    handle(e, due);
                    drain(due);
                }
            }
        }
        if (!running) break;
        take_deadline_if_due(SDL_GetTicks64(), due);
        if (!due) continue;
        if (extra_frames > 0) --extra_frames;
#ifdef KESTRANE_FRAME_COUNT
        frame_count.drawn();
#endif
        moments.frame_begins();
        FRAME_PRESS = press;
        press.reset();

        // The old atlas is gone: its texture goes with it, and the new
        // atlas's is uploaded before the frame that draws with it.
        if (client->between_frames()) s.new_font_texture();
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        follow_pointer(s.window, io);
        ImGui::NewFrame();
        const Deadline next = client->ui(input);
        input.keys.clear();
        const std::span<const ImRect> drag = client->draggable();
        DRAG_REGIONS.assign(drag.begin(), drag.end());
        ImGui::Render();
        if (next) request_frame(ms_until(*next));
        if (io.WantTextInput) request_frame(CARET_MS);

        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(s.window, &w, &h);
        glViewport(0, 0, w, h);
        const ImVec4 bg = theme::im4(theme::colour(theme::col::BACKGROUND));
        glClearColor(bg.x, bg.y, bg.z, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        client->drawn(w, h);
        SDL_GL_SwapWindow(s.window);
        PRESENTED = std::chrono::steady_clock::now();
    }
    // The window goes from the screen first: what the App lets go of on its
    // way out is none of the user's business.
    SDL_HideWindow(s.window);
    client.reset();  // before the context it draws with goes
    return {};
}

}  // namespace window
