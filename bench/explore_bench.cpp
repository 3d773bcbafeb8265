// Frame time of the Explore page: the whole frame of the application (its
// panels, the map with the pointer resting on a tile and its tip, the list)
// in headless frames over a real scan of FOLDER, at the scanned root and in
// the folder with the most children, each without and with a filter. The
// first frame of each case lays the map out and sorts the children; it is
// printed apart from the median and 99th percentile of the frames after it.
// Exits 1 when a 99th percentile reaches 16 ms.
//
//   explore_bench FOLDER [FRAMES]    default 300 frames a case

#include <imgui.h>
#include <imgui_internal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/app.h"
#include "system/folders.h"
#include "tests/support/headless_app.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

double frame(app::App& app) {
    const auto t0 = Clock::now();
    ImGui::NewFrame();
    app.ui({});
    ImGui::Render();
    return ms_since(t0);
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: explore_bench FOLDER [FRAMES]\n");
        return 2;
    }
    const std::string root = argv[1];
    const int frames = argc > 2 ? std::max(10, std::atoi(argv[2])) : 300;

    // The application's data folder is a temporary one: its history is not
    // the user's.
    char data[] = "/tmp/kestrane-explore-bench-XXXXXX";
    if (!::mkdtemp(data)) return 1;

    auto h = std::make_unique<testing_support::HeadlessApp>(
        testing_support::HeadlessApp::Start{sys::Folders{sys::home_dir(), sys::xdg(), data},
                                            app::App::Startup{root, app::View::Explore, {}}});
    ImGuiIO& io = h->io();
    app::App* app = &h->app();

    const auto t_scan = Clock::now();
    while (!app->analysis || app->scan.scan_job) {
        frame(*app);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const Tree& tree = app->analysis->tree;
    uint32_t largest = 0;
    for (uint32_t n = 0; n < tree.size(); ++n) {
        if (tree.nodes[n].is_dir() && tree.nodes[n].child_count > tree.nodes[largest].child_count) largest = n;
    }
    std::printf("%s: %zu entries, scanned in %.0f ms; largest folder %s holds %u children\n", root.c_str(),
                static_cast<size_t>(tree.size()), ms_since(t_scan), tree.path(largest).c_str(),
                tree.nodes[largest].child_count);

    struct Case {
        const char* name;
        uint32_t folder;
        const char* filter;
    };
    const Case cases[] = {
        {"root", 0, ""},
        {"root, filtered", 0, "d0_1"},
        {"largest folder", largest, ""},
        {"largest folder, filtered", largest, "f00"},
    };
    std::printf("%-26s %10s %10s %10s %8s %9s %4s\n", "case", "first ms", "median ms", "p99 ms", "shown", "vertices", "tip");
    bool slow = false;
    for (const Case& c : cases) {
        app::ExplorePage& e = app->explore_page;
        e.folder = c.folder;
        e.filter_text = c.filter;
        e.children_cache.list.reset();  // as the toolbar drops it when the filter changes
        e.tile_cache.list.reset();      // laid out again, as on arriving in the folder
        const double first = frame(*app);
        // The pointer rests on the first closed tile, so the tip shows.
        for (const map::Tile& t : *e.tile_cache.list) {
            if (t.open) continue;
            io.MousePos = ImVec2((t.rect.x0 + t.rect.x1) / 2, (t.rect.y0 + t.rect.y1) / 2);
            break;
        }
        std::vector<double> times;
        for (int f = 0; f < frames; ++f) times.push_back(frame(*app));
        const double p99 = percentile(times, 0.99);
        slow = slow || p99 >= 16;
        const ImGuiWindow* tip = ImGui::FindWindowByName("maptip");
        std::printf("%-26s %10.2f %10.2f %10.2f %8zu %9d %4s\n", c.name, first, percentile(times, 0.5), p99,
                    e.children_cache.shown.size(), ImGui::GetDrawData()->TotalVtxCount,
                    tip && tip->Active ? "yes" : "no");
    }
    h.reset();
    std::error_code ignored;
    std::filesystem::remove_all(data, ignored);
    return slow ? 1 : 0;
}
