// Time from the program's start to its first frame on screen: the
// application as it starts (fonts baked, settings and history read, the
// desktop's theme asked for, its panels drawn), and the size of the font
// atlas it built. Needs a display: bench/first_frame.sh runs it under Xvfb.
//
//   first_frame_bench [RUNS [HISTORY]]    default 5; prints each run and the median
//
// With HISTORY (a history.json, such as history_file_bench --write makes),
// each run starts with a copy of it in its data folder.

#include <SDL.h>
#include <imgui.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/app.h"
#include "app/shell/desktop.h"
#include "app/shell/window.h"
#include "system/folders.h"

namespace {

using Clock = std::chrono::steady_clock;

// The application, its scan pointed at an empty folder so that the run
// measures start-up alone, and its data folder a temporary one.
class FirstFrame : public window::Client {
public:
    FirstFrame(ImGuiContext* ctx, app::SdlDesktop& desktop, std::string folder, Clock::time_point started)
        : app_(app::App::create(ctx, desktop, textures_, sys::Folders{sys::home_dir(), sys::xdg(), folder + "/data"},
                                app::App::Startup{folder + "/scanned", {}, {}})),
          started_(started) {}

    window::Deadline ui(const window::Input& input) override { return app_->ui(input); }
    bool between_frames() override { return app_->between_frames(); }

    void drawn(int, int) override {
        if (done_) return;
        done_ = true;
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started_).count();
        const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        std::printf("%.1f %d %d %d\n", ms, atlas.TexWidth, atlas.TexHeight, atlas.Fonts.Size);
        std::fflush(stdout);
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    }

private:
    texture::GlFactory textures_;  // before the App, whose textures it frees
    std::unique_ptr<app::App> app_;
    Clock::time_point started_;
    bool done_ = false;
};

// One run in a child of its own, so that each starts cold as the program does.
int run_once(const char* history) {
    char folder[] = "/tmp/kestrane-first-frame-XXXXXX";
    if (!::mkdtemp(folder)) return 1;
    ::mkdir((std::string(folder) + "/scanned").c_str(), 0700);
    if (history) {
        std::error_code failed;
        std::filesystem::create_directories(std::string(folder) + "/data", failed);
        std::filesystem::copy_file(history, std::string(folder) + "/data/history.json", failed);
        if (failed) {
            std::fprintf(stderr, "first_frame_bench: cannot copy %s: %s\n", history, failed.message().c_str());
            return 1;
        }
    }
    const Clock::time_point started = Clock::now();
    app::SdlDesktop desktop;
    auto ran = window::run(window::Options{}, [&](ImGuiContext* ctx) {
        return std::make_unique<FirstFrame>(ctx, desktop, folder, started);
    });
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (!ran) {
        std::fprintf(stderr, "first_frame_bench: %s\n", ran.error().c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<double> times;
    std::printf("run  first frame (ms)  atlas  fonts\n");
    for (int r = 0; r < runs; ++r) {
        int fds[2];
        if (::pipe(fds) != 0) return 1;
        std::fflush(stdout);  // the child must not print what is buffered here
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(fds[1], 1);
            ::close(fds[0]);
            std::_Exit(run_once(argc > 2 ? argv[2] : nullptr));
        }
        ::close(fds[1]);
        char line[256] = {};
        const ssize_t n = ::read(fds[0], line, sizeof line - 1);
        ::close(fds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        double ms = 0;
        int w = 0, h = 0, fonts = 0;
        if (n <= 0 || std::sscanf(line, "%lf %d %d %d", &ms, &w, &h, &fonts) != 4) {
            std::fprintf(stderr, "first_frame_bench: run %d gave no time (status %d)\n", r + 1, status);
            return 1;
        }
        std::printf("%3d  %16.1f  %dx%d  %d\n", r + 1, ms, w, h, fonts);
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    std::printf("median first frame: %.1f ms\n", times[times.size() / 2]);
    return 0;
}
