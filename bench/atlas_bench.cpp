// The font atlas growing with the names of a scan, in the real window: the
// application scans a folder and shows it in Explore while the atlas job
// reads the names and renders what they need. For each folder:
//   job        the job's time off the UI thread (reading names + rendering),
//   frames     the UI thread's frame p99 while the job runs, while the
//              finished atlas's texture and fonts are made (a band a
//              frame, before the swap), and before it with nothing
//              running (the same page over the same analysis, in the same
//              runs: the job is held back until those are counted), and
//              how many frames fell in the first two,
//   swap       the frame that takes the new atlas in, and of it: taking
//              the atlas in, the texture (with the start of the frame) and
//              the page drawn,
//   atlas      the texture's size in the end, the sizes the grown characters
//              were rendered at (each pair's own, a few scaled, one scaled,
//              one from the regular faces only) and how many characters
//              were left out for want of room.
// Each run is a fresh process; frames of all runs are pooled for the p99,
// the job and the swap are medians. Needs a display: bench/atlas.sh runs it
// under Xvfb.
//
// With --names, the application runs as it does for a user (frames when it
// asks for them) and each run times, for the one folder, how long after the
// first frame whose Explore list shows the scan's names every character of
// them is in the atlas and drawn, and counts the atlases taken in meanwhile
// (growths); it prints the median and the worst. bench/atlas.sh busy runs it
// beside a busy loop on each of the cores it is pinned to.
//
//   atlas_bench [--runs N] FOLDER...          default 5 runs
//   atlas_bench --names [--runs N] FOLDER

#include <SDL.h>
#include <imgui.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/glyphs.h"
#include "app/kit/theme.h"
#include "app/shell/app.h"
#include "app/shell/desktop.h"
#include "app/shell/window.h"
#include "system/folders.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Frames with nothing running, for the comparison.
constexpr int IDLE_FRAMES = 240;
// Frames after the analysis before anything is measured: the map's first
// layout and the jobs a new analysis starts are not the atlas's doing.
constexpr int SETTLE_FRAMES = 60;

// The application, asking for frames without pause, timed from the step
// between frames to the drawn frame. The atlas job is held back until the
// analysis has settled and the frames without it are counted; then it runs,
// on the same page over the same analysis.
class Timed : public window::Client {
public:
    Timed(ImGuiContext* ctx, app::SdlDesktop& desktop, const std::string& folder, const std::string& data)
        : app_(app::App::create(ctx, desktop, textures_, sys::Folders{sys::home_dir(), sys::xdg(), data},
                                app::App::Startup{folder, app::View::Explore, {}})) {}

    bool between_frames() override {
        start_ = Clock::now();
        swapped_ = growing_ && app_->between_frames();
        if (swapped_) adopt_ms_ = ms_between(start_, Clock::now());
        return swapped_;
    }

    window::Deadline ui(const window::Input& input) override {
        const Clock::time_point t0 = Clock::now();
        if (swapped_) upload_ms_ = ms_between(start_, t0) - adopt_ms_;
        app_->ui(input);
        if (swapped_) ui_ms_ = ms_between(t0, Clock::now());
        return Clock::now();  // the next frame at once
    }

    void drawn(int, int) override {
        const double ms = ms_between(start_, Clock::now());
        const app::App& a = *app_;
        if (!growing_) {
            if (!a.analysis || a.scan.scan_job || a.in_use_rx || ++settled_ < SETTLE_FRAMES) return;
            idle_.push_back(ms);
            growing_ = static_cast<int>(idle_.size()) >= IDLE_FRAMES;
            return;
        }
        if (swapped_) {
            swap_ms_ = ms;
        } else if (a.glyph_growth.preparing()) {
            bands_.push_back(ms);
        } else if (a.glyph_growth.busy()) {
            during_.push_back(ms);
        }
        if (!a.glyph_growth.busy() && !done_) {
            done_ = true;
            finish();
        }
    }

private:
    void finish() {
        const auto& last = app_->glyph_growth.last();
        const double job_s = last ? last->gather_seconds + last->render_seconds : 0;
        const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        std::printf("job %.4f\nswap %.2f %.2f %.2f %.2f\natlas %d %d %d %zu\n", job_s, swap_ms_, adopt_ms_, upload_ms_,
                    ui_ms_, atlas.TexWidth, atlas.TexHeight, static_cast<int>(theme::made().grown.sizes),
                    last ? last->dropped.size() : size_t{0});
        std::printf("during");
        for (double d : during_) std::printf(" %.3f", d);
        std::printf("\nbands");
        for (double d : bands_) std::printf(" %.3f", d);
        std::printf("\nidle");
        for (double d : idle_) std::printf(" %.3f", d);
        std::printf("\n");
        std::fflush(stdout);
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    }

    texture::GlFactory textures_;  // before the App, whose textures it frees
    std::unique_ptr<app::App> app_;
    Clock::time_point start_;
    bool swapped_ = false;
    bool growing_ = false;
    bool done_ = false;
    int settled_ = 0;
    double swap_ms_ = -1;
    double adopt_ms_ = 0, upload_ms_ = 0, ui_ms_ = 0;  // of the swap frame
    std::vector<double> during_, bands_, idle_;
};

// The application as a user runs it, timed from the first frame whose
// Explore list shows the scan's names to the first frame drawn with every
// character of them in the atlas.
class NamesTimed : public window::Client {
public:
    NamesTimed(ImGuiContext* ctx, app::SdlDesktop& desktop, const std::string& folder, const std::string& data)
        : app_(app::App::create(ctx, desktop, textures_, sys::Folders{sys::home_dir(), sys::xdg(), data},
                                app::App::Startup{folder, app::View::Explore, {}})) {}

    bool between_frames() override {
        const bool swapped = app_->between_frames();
        if (list_at_ && !done_) {
            const double at = ms_between(*list_at_, Clock::now());
            if (app_->glyph_growth.preparing()) {
                if (!ready_from_) ready_from_ = at;
                ++ready_frames_;
            }
            if (swapped) swapped_at_ = at;
        }
        return swapped;
    }

    window::Deadline ui(const window::Input& input) override {
        window::Deadline next = app_->ui(input);
        const app::App& a = *app_;
        if (!shown_ && a.analysis && a.view == app::View::Explore) {
            shown_ = true;
            generation_before_ = theme::atlas_generation();
            for (uint32_t i = 0; i < a.analysis->tree.size(); ++i) wanted_.add_text(a.analysis->tree.name(i));
        }
        if (shown_ && !done_) {
            // The next frames come at once until every name is drawn; the
            // program asks for them itself while the atlas grows.
            const ImFont* font = theme::font(theme::TextStyle::Body).face;
            all_in_ = true;
            for (auto [lo, hi] : wanted_.ranges()) {
                for (uint32_t c = lo; c <= hi && all_in_; ++c) {
                    if (c != 0xFFFD && !font->FindGlyphNoFallback(static_cast<ImWchar>(c))) all_in_ = false;
                }
            }
            if (!all_in_ && Clock::now() - started_ > std::chrono::seconds(60)) all_in_ = true;  // given up
            if (!next) next = Clock::now() + std::chrono::milliseconds(100);
        }
        return next;
    }

    void drawn(int, int) override {
        if (!shown_ || done_) return;
        const Clock::time_point now = Clock::now();
        if (!list_at_) list_at_ = now;
        if (!all_in_) return;
        done_ = true;
        const auto growths = static_cast<int>(theme::atlas_generation() - generation_before_);
        std::printf("names %.1f %d\n", ms_between(*list_at_, now), growths);
        const auto& last = app_->glyph_growth.last();
        std::fprintf(stderr, "job %.1f ms, answer at %.1f, %d frames made it ready, swap at %.1f\n",
                     last ? (last->gather_seconds + last->render_seconds) * 1000 : -1.0, ready_from_, ready_frames_,
                     swapped_at_);
        std::fflush(stdout);
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    }

private:
    texture::GlFactory textures_;  // before the App, whose textures it frees
    std::unique_ptr<app::App> app_;
    Clock::time_point started_ = Clock::now();
    glyphs::CodePoints wanted_;
    std::optional<Clock::time_point> list_at_;
    bool shown_ = false, all_in_ = false, done_ = false;
    double ready_from_ = 0, swapped_at_ = 0;
    int ready_frames_ = 0;
    uint64_t generation_before_ = 0;
};

// Each run in a fresh process: the time to every name drawn and the growths.
int names_runs(const std::string& folder, int runs) {
    std::vector<double> times;
    std::vector<int> growths;
    for (int r = 0; r < runs; ++r) {
        int fds[2];
        if (::pipe(fds) != 0) return 1;
        std::fflush(stdout);
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(fds[1], 1);
            ::close(fds[0]);
            char data[] = "/tmp/kestrane-atlas-bench-XXXXXX";
            if (!::mkdtemp(data)) std::_Exit(1);
            app::SdlDesktop desktop;
            auto ran = window::run(window::Options{}, [&](ImGuiContext* ctx) {
                return std::make_unique<NamesTimed>(ctx, desktop, folder, std::string(data) + "/data");
            });
            std::error_code ignored;
            std::filesystem::remove_all(data, ignored);
            if (!ran) std::fprintf(stderr, "atlas_bench: %s\n", ran.error().c_str());
            std::_Exit(ran ? 0 : 1);
        }
        ::close(fds[1]);
        std::string out;
        char buf[4096];
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
        ::close(fds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        double ms = 0;
        int g = 0;
        const size_t at = out.find("names ");
        if (at == std::string::npos || std::sscanf(out.c_str() + at, "names %lf %d", &ms, &g) != 2) {
            std::fprintf(stderr, "atlas_bench: a run of %s gave nothing (status %d)\n", folder.c_str(), status);
            return 1;
        }
        std::printf("run %d: every name drawn %.1f ms after the list showed them, %d growth%s\n", r + 1, ms, g,
                    g == 1 ? "" : "s");
        std::fflush(stdout);
        times.push_back(ms);
        growths.push_back(g);
    }
    std::sort(times.begin(), times.end());
    std::sort(growths.begin(), growths.end());
    std::printf("%-16s %14s %14s %16s\n", "folder", "median (ms)", "worst (ms)", "growths per scan");
    std::printf("%-16s %14.1f %14.1f %9d to %-4d\n", std::filesystem::path(folder).filename().c_str(),
                times[times.size() / 2], times.back(), growths.front(), growths.back());
    return 0;
}

struct Run {
    double job_s = 0;
    double swap_ms = -1;
    double adopt_ms = 0, upload_ms = 0, ui_ms = 0;
    int width = 0, height = 0;
    int sizes = 0;
    size_t dropped = 0;
    std::vector<double> during, bands, idle;
};

int run_child(const std::string& folder) {
    char data[] = "/tmp/kestrane-atlas-bench-XXXXXX";
    if (!::mkdtemp(data)) return 1;
    app::SdlDesktop desktop;
    auto ran = window::run(window::Options{}, [&](ImGuiContext* ctx) {
        return std::make_unique<Timed>(ctx, desktop, folder, std::string(data) + "/data");
    });
    std::error_code ignored;
    std::filesystem::remove_all(data, ignored);
    if (!ran) {
        std::fprintf(stderr, "atlas_bench: %s\n", ran.error().c_str());
        return 1;
    }
    return 0;
}

std::optional<Run> run_once(const std::string& folder) {
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        std::_Exit(run_child(folder));
    }
    ::close(fds[1]);
    std::string out;
    char buf[65536];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    Run r;
    bool got = false;
    for (size_t at = 0; at < out.size();) {
        const size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? out.size() : end + 1;
        if (std::sscanf(line.c_str(), "job %lf", &r.job_s) == 1) got = true;
        std::sscanf(line.c_str(), "swap %lf %lf %lf %lf", &r.swap_ms, &r.adopt_ms, &r.upload_ms, &r.ui_ms);
        std::sscanf(line.c_str(), "atlas %d %d %d %zu", &r.width, &r.height, &r.sizes, &r.dropped);
        auto numbers = [&](const char* key, std::vector<double>& into) {
            if (!line.starts_with(key)) return;
            const char* p = line.c_str() + std::strlen(key);
            char* next = nullptr;
            for (double v = std::strtod(p, &next); next != p; v = std::strtod(p, &next)) {
                into.push_back(v);
                p = next;
            }
        };
        numbers("during", r.during);
        numbers("bands", r.bands);
        numbers("idle", r.idle);
    }
    if (!got) {
        std::fprintf(stderr, "atlas_bench: a run of %s gave nothing (status %d)\n", folder.c_str(), status);
        return std::nullopt;
    }
    return r;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    bool names = false;
    std::vector<std::string> folders;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--names") == 0) {
            names = true;
        } else {
            folders.emplace_back(argv[i]);
        }
    }
    if (folders.empty() || (names && folders.size() != 1)) {
        std::fprintf(stderr, "usage: atlas_bench [--runs N] FOLDER...\n       atlas_bench --names [--runs N] FOLDER\n");
        return 2;
    }
    if (names) return names_runs(folders.front(), runs);
    std::printf("%-16s %9s %9s %9s %9s %7s %9s %6s %6s %6s %6s %11s %-11s %7s\n", "folder", "job (ms)", "p99 job",
                "p99 bands", "p99 idle", "frames", "swap (ms)", "take", "upload", "page", "swaps", "atlas", "sizes",
                "dropped");
    for (const std::string& folder : folders) {
        std::vector<double> jobs, swaps, adopts, uploads, uis, during, bands, idle;
        int w = 0, h = 0, sizes = 0;
        size_t dropped = 0;
        for (int r = 0; r < runs; ++r) {
            const std::optional<Run> run = run_once(folder);
            if (!run) return 1;
            jobs.push_back(run->job_s * 1000);
            if (run->swap_ms >= 0) {
                swaps.push_back(run->swap_ms);
                adopts.push_back(run->adopt_ms);
                uploads.push_back(run->upload_ms);
                uis.push_back(run->ui_ms);
            }
            during.insert(during.end(), run->during.begin(), run->during.end());
            bands.insert(bands.end(), run->bands.begin(), run->bands.end());
            idle.insert(idle.end(), run->idle.begin(), run->idle.end());
            w = run->width;
            h = run->height;
            sizes = run->sizes;
            dropped = run->dropped;
        }
        const std::string name = std::filesystem::path(folder).filename().string();
        char atlas[32];
        std::snprintf(atlas, sizeof atlas, "%dx%d", w, h);
        // The swap's column counts the runs that swapped: none for a folder
        // whose names need nothing new.
        static constexpr const char* SIZES[] = {"each", "few", "one", "one-regular"};
        std::printf("%-16s %9.1f %9.2f %9.2f %9.2f %4zu+%-3zu %9.1f %6.1f %6.1f %6.1f %6zu %11s %-11s %7zu\n",
                    name.c_str(), percentile(jobs, 0.5), percentile(during, 0.99), percentile(bands, 0.99),
                    percentile(idle, 0.99), during.size(), bands.size(),
                    percentile(swaps, 0.5), percentile(adopts, 0.5), percentile(uploads, 0.5), percentile(uis, 0.5),
                    swaps.size(), atlas, SIZES[std::clamp(sizes, 0, 3)], dropped);
    }
    return 0;
}
