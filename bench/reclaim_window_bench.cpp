// The Reclaim page in the real window over a real home: the application
// scans HOME (bench/plan_scale.sh makes one of 100,000 small projects, a
// node_modules finding each), opens Reclaim, and does what "Add all" on the
// "Build output" group does, timed: collecting the group's addable items,
// then planning each (the status read of each item included); twice, the
// second time after "Clear plan", in memory the first gave back. It then
// writes "ready" and records the program's own work of each frame
// (App::ui, between reading the input and drawing) while the pointer moves
// over the page, which the script does with xdotool; after FRAMES such
// frames it prints the median, 99th percentile and worst and closes.
// Needs a display.
//
//   reclaim_window_bench HOME DATA [FRAMES]   default 300 frames

#include <SDL.h>
#include <imgui.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/app.h"
#include "app/shell/desktop.h"
#include "app/shell/reclaim_view.h"
#include "app/shell/window.h"
#include "system/folders.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// The CPU time of the whole process, every thread's, in ms: on a machine
// others share, what the work itself cost when the wall clock waited.
double cpu_ms() {
    struct rusage u {};
    ::getrusage(RUSAGE_SELF, &u);
    return (static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

class Bench : public window::Client {
public:
    Bench(ImGuiContext* ctx, app::SdlDesktop& desktop, const std::string& home, const std::string& data, int frames)
        : app_(app::App::create(ctx, desktop, textures_, sys::Folders{home, data + "/xdg", data + "/data"},
                                app::App::Startup{home, app::View::Reclaim, {}})),
          frames_(static_cast<size_t>(frames)),
          started_(Clock::now()) {}

    window::Deadline ui(const window::Input& input) override {
        const ImVec2 pointer = ImGui::GetIO().MousePos;
        const auto t0 = Clock::now();
        const window::Deadline next = app_->ui(input);
        const double ms = ms_since(t0);
        switch (phase_) {
            case Phase::Scanning:
                // The scan is in and the in-use snapshot with it.
                if (app_->analysis && !app_->scan.scan_job && app_->in_use) add_all();
                break;
            case Phase::Added:
                std::printf("first frame after it: %.1f ms\nready\n", ms);
                std::fflush(stdout);
                phase_ = Phase::Measuring;
                break;
            case Phase::Measuring:
                if (pointer.x != last_.x || pointer.y != last_.y) moving_.push_back(ms);
                if (moving_.size() >= frames_) finish();
                break;
            case Phase::Done:
                break;
        }
        last_ = pointer;
        return next;
    }

private:
    enum class Phase { Scanning, Added, Measuring, Done };

    void add_all() {
        const model::Analysis& a = *app_->analysis;
        std::printf("scanned in %.1f s: %u nodes, %zu findings\n", ms_since(started_) / 1000, a.tree.size(),
                    a.findings.size());
        // Twice: the first in memory the program has not used yet, the
        // second, after "Clear plan", in memory the first gave back.
        for (const char* when : {"first", "again"}) {
            app_->clear_plan();
            const auto t0 = Clock::now();
            const app::PathNodes& moved =
                app_->reclaim_page.moved_paths.nodes(app_->history, &app_->figures.trash_count, a);
            const app::GroupLists groups = app::reclaim_groups(a, moved);
            const auto build = static_cast<size_t>(app::reclaim_view::Group::BuildOutput);
            const std::vector<uint32_t> adds = app::addable(app::reclaim_view::Group::BuildOutput, groups[build], a,
                                                            app::PathNodes(), app_->in_use);
            const double collect_ms = ms_since(t0);
            const auto t1 = Clock::now();
            const double cpu0 = cpu_ms();
            app_->plan_add_all(adds);
            const double add_ms = ms_since(t1);
            const double add_cpu = cpu_ms() - cpu0;
            std::printf("\"Add all\" of %zu items, %s: collected in %.1f ms, planned in %.1f ms, %.1f ms of CPU "
                        "(%zu in the plan)\n",
                        adds.size(), when, collect_ms, add_ms, add_cpu, app_->plan.size());
        }
        std::fflush(stdout);
        phase_ = Phase::Added;
    }

    void finish() {
        std::printf("pointer moving, %zu frames: median %.2f ms, p99 %.2f ms, worst %.2f ms\n", moving_.size(),
                    percentile(moving_, 0.5), percentile(moving_, 0.99), percentile(moving_, 1.0));
        std::fflush(stdout);
        phase_ = Phase::Done;
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    }

    texture::GlFactory textures_;  // before the App, whose textures it frees
    std::unique_ptr<app::App> app_;
    size_t frames_;
    Clock::time_point started_;
    Phase phase_ = Phase::Scanning;
    ImVec2 last_{-1, -1};
    std::vector<double> moving_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: reclaim_window_bench HOME DATA [FRAMES]\n");
        return 2;
    }
    const std::string home = argv[1];
    const std::string data = argv[2];
    const int frames = argc > 3 ? std::max(10, std::atoi(argv[3])) : 300;
    app::SdlDesktop desktop;
    auto ran = window::run(window::Options{}, [&](ImGuiContext* ctx) {
        return std::make_unique<Bench>(ctx, desktop, home, data, frames);
    });
    if (!ran) {
        std::fprintf(stderr, "reclaim_window_bench: %s\n", ran.error().c_str());
        return 1;
    }
    return 0;
}
