#pragma once
// Helpers of the tests that run the real window under Xvfb: shell commands,
// a window in a child process, the back buffer and screenshots read as
// colours, where the headless App draws a caption, and the large tree a scan
// takes long enough over to be watched.

#include <GL/gl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include "app/kit/theme.h"
#include "app/kit/widgets.h"
#include "app/model/history.h"
#include "app/shell/window.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fixtures.h"
#include "tests/support/recording_painter.h"
#include "tests/support/run.h"

namespace testing_support {

struct Ran {
    int status = -1;  // exit status, or -1 when killed
    std::string out;
};

// Runs a shell command (for at most 30 seconds) and collects its standard
// output.
inline Ran shell(const std::string& command) {
    const RunResult r = run_program({"/bin/sh", "-c", command}, {}, std::chrono::seconds(30));
    return Ran{r.status, r.out};
}

// A colour as a picture's pixel reads: 0xRRGGBB.
inline uint32_t rgb(theme::Rgba c) { return (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b; }

// Whether the picture has a pixel of the colour inside the rectangle.
inline bool has_colour(const std::string& png, theme::Rgba c, const ImRect& where) {
    int w = 0, h = 0, n = 0;
    unsigned char* pixels = stbi_load(png.c_str(), &w, &h, &n, 3);
    if (!pixels) return false;
    bool seen = false;
    const int x0 = std::max(0, static_cast<int>(where.Min.x)), x1 = std::min(w, static_cast<int>(where.Max.x));
    const int y0 = std::max(0, static_cast<int>(where.Min.y)), y1 = std::min(h, static_cast<int>(where.Max.y));
    for (int y = y0; y < y1 && !seen; ++y) {
        for (int x = x0; x < x1 && !seen; ++x) {
            const unsigned char* p = pixels + (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3;
            seen = p[0] == c.r && p[1] == c.g && p[2] == c.b;
        }
    }
    stbi_image_free(pixels);
    return seen;
}

// A window over the whole display cut into three columns, one per palette:
// `column` draws palette p's, whose left edge is x0 and width w, with the
// palette applied and its own ID scope.
inline void palette_columns(const char* id, const std::function<void(unsigned p, float x0, float w)>& column) {
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(size);
    ImGui::Begin(id, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    const float w = size.x / 3;
    for (unsigned p = 0; p < 3; ++p) {
        theme::apply(ImGui::GetCurrentContext(), p);
        ImGui::PushID(static_cast<int>(p));
        column(p, w * static_cast<float>(p), w);
        ImGui::PopID();
    }
    theme::apply(ImGui::GetCurrentContext(), 0);
    ImGui::End();
}

// A window shot as RGB pixels; empty when it could not be taken or read.
struct Shot {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;

    bool empty() const { return rgb.empty(); }
    // Whether the other shot has the same pixels inside the rectangle.
    bool same_in(const Shot& other, const ImRect& where) const {
        if (empty() || width != other.width || height != other.height) return false;
        const int x0 = std::max(0, static_cast<int>(where.Min.x)), x1 = std::min(width, static_cast<int>(where.Max.x));
        const int y0 = std::max(0, static_cast<int>(where.Min.y)), y1 = std::min(height, static_cast<int>(where.Max.y));
        for (int y = y0; y < y1; ++y) {
            const size_t from = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x0)) * 3;
            const size_t to = from + static_cast<size_t>(std::max(0, x1 - x0)) * 3;
            if (!std::equal(rgb.begin() + from, rgb.begin() + to, other.rgb.begin() + from)) return false;
        }
        return true;
    }
};

// The window with that xdotool id on the display, shot with ImageMagick's
// import into `png` and read back.
inline Shot shoot(const std::string& display, const std::string& id, const std::string& png) {
    Shot out;
    if (shell("DISPLAY=" + display + " import -window " + id + " '" + png + "'").status != 0) return out;
    int n = 0;
    unsigned char* pixels = stbi_load(png.c_str(), &out.width, &out.height, &n, 3);
    if (!pixels) return out;
    out.rgb.assign(pixels, pixels + static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 3);
    stbi_image_free(pixels);
    return out;
}

// Clicks made as the pointer arrives, the way a hand that moves and clicks
// in one go (or xdotool's "mousemove … click 1") makes them: for each of
// `from`, the pointer rests there (over some control) long enough for the
// window to draw it hovered, then moves to `to` of the state the window is
// in and clicks in one command. Each click taken toggles what `state` reads
// from a shot of the window, taken with the pointer at `away`. How many of
// the clicks were taken.
inline int clicks_taken_on_arrival(const std::string& display, const std::string& id, const std::vector<ImVec2>& from,
                                   const std::function<ImVec2(bool)>& to, ImVec2 away, const std::string& png,
                                   const std::function<bool(const Shot&)>& state) {
    using namespace std::chrono_literals;
    auto at = [](ImVec2 p) { return std::to_string(std::lround(p.x)) + " " + std::to_string(std::lround(p.y)); };
    const std::string move = "DISPLAY=" + display + " xdotool mousemove --window " + id + " ";
    auto read = [&] {
        shell(move + at(away));
        std::this_thread::sleep_for(500ms);
        return state(shoot(display, id, png));
    };
    bool last = read();
    int taken = 0;
    for (const ImVec2& start : from) {
        shell(move + at(start));
        std::this_thread::sleep_for(300ms);
        shell(move + at(to(last)) + " click 1");
        std::this_thread::sleep_for(300ms);
        const bool now = read();
        taken += now != last;
        last = now;
    }
    return taken;
}

// Waits up to `limit` for a program run by a test to record its first scan
// in `history` (its history.json), then `drawn` more for the page to show it.
// Whether the scan was recorded.
inline bool scan_recorded(const std::string& history, std::chrono::milliseconds limit,
                          std::chrono::milliseconds drawn) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    bool recorded = false;
    while (!(recorded = !model::History::load_from(history).scans.empty()) &&
           std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(drawn);
    return recorded;
}

// Saves the back buffer, width × height pixels, as a PNG file.
inline bool save_back_buffer(const std::string& png, int w, int h) {
    std::vector<unsigned char> pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    std::vector<unsigned char> flipped(pixels.size());
    const size_t row = static_cast<size_t>(w) * 4;
    for (int y = 0; y < h; ++y) {
        std::copy_n(&pixels[static_cast<size_t>(h - 1 - y) * row], row, &flipped[static_cast<size_t>(y) * row]);
    }
    return stbi_write_png(png.c_str(), w, h, 4, flipped.data(), static_cast<int>(row)) != 0;
}

// A real window under the display, in a child process, its client made
// with the write end of a pipe whose read end the test keeps.
struct WindowChild {
    pid_t pid = -1;
    int fd = -1;
};
inline WindowChild window_child(const std::string& display,
                                const std::function<std::unique_ptr<window::Client>(ImGuiContext*, int)>& make) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        ::setenv("DISPLAY", display.c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        auto ran = window::run(window::Options{}, [&](ImGuiContext* ctx) { return make(ctx, fds[1]); });
        ::_exit(ran ? 0 : 3);
    }
    ::close(fds[1]);
    return {child, fds[0]};
}

// Where the App's next frame draws the caption: a point inside its button,
// on the caption; none when it is not drawn.
inline std::optional<ImVec2> caption_at(AppFixture& f, std::string_view caption) {
    RecordingPainter painter;
    {
        widgets::PaintInto into(painter);
        f.frame();
    }
    for (const auto& s : painter.of(RecordingPainter::Kind::Text)) {
        if (s.text == caption) return ImVec2(s.from.x + 10, s.from.y + 6);
    }
    return std::nullopt;
}

// Whether the process has a descriptor open on something under the folder:
// its scan is reading there.
inline bool reading_under(pid_t pid, const std::string& folder) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const std::string& name : names_in(fds)) {
        char target[4096];
        const ssize_t n = ::readlink((fds + "/" + name).c_str(), target, sizeof target);
        if (n > 0 && std::string_view(target, static_cast<size_t>(n)).starts_with(folder + "/")) return true;
    }
    return false;
}

// The script that writes the benchmarks' deterministic trees; empty when
// it is not found.
inline std::string mktree_script() {
    for (const char* candidate : {KESTRANE_SOURCE_DIR "/../shared/bench/mktree.py",
                                  KESTRANE_SOURCE_DIR "/../../shared/bench/mktree.py", "/work/shared/bench/mktree.py"}) {
        if (::access(candidate, R_OK) == 0) return candidate;
    }
    return {};
}

}  // namespace testing_support
