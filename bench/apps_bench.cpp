// The Apps page with a long list: whole frames of the application (its
// panels, the page's head and the rows in view, Dear ImGui's Render) in a
// headless context, with the given number of installed applications loaded,
// each with leftovers, and the list scrolled a row further every frame.
// A frame has 16 ms in all. Prints the median and worst times.
//
//   apps_bench [ROWS] [FRAMES]    default 5000 rows, 200 frames

#include <imgui.h>
#include <imgui_internal.h>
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
#include "system/folders.h"
#include "tests/support/headless_app.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

std::vector<app::AppRow> rows(size_t n) {
    std::vector<app::AppRow> out(n);
    for (size_t i = 0; i < n; ++i) {
        app::AppRow& r = out[i];
        const std::string key = "app" + std::to_string(i);
        r.info.path = "/usr/share/applications/org.example." + key + ".desktop";
        r.info.name = "Example application number " + std::to_string(i) + " with a name long enough to cut";
        r.info.id = "org.example." + key;
        r.size = 4096 * (i % 7 + 1);
        r.running = i % 11 == 0;
        for (const char* folder : {"/.config/", "/.cache/", "/.local/share/"}) {
            r.leftovers.emplace_back("/home/user" + std::string(folder) + key, 1000 * (i % 13 + 1));
        }
    }
    return out;
}

struct Summary {
    double median;
    double worst;
};
Summary summary(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.back()};
}

}  // namespace

int main(int argc, char** argv) {
    const size_t n = argc > 1 ? static_cast<size_t>(std::max(0, std::atoi(argv[1]))) : 5000;
    const int frames = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kestrane-apps-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "scanned");
    std::filesystem::create_directories(folder / "data");

    auto h = std::make_unique<testing_support::HeadlessApp>(
        testing_support::HeadlessApp::Start{sys::Folders{sys::home_dir(), sys::xdg(), (folder / "data").string()},
                                            app::App::Startup{(folder / "scanned").string(), app::View::Apps, {}}});
    ImGuiIO& io = h->io();
    {
        app::App* app = &h->app();

        auto frame = [&] {
            ImGui::NewFrame();
            app->ui({});
            ImGui::Render();
        };
        // The scan of an empty folder, so that the page rather than the
        // scanning page shows, and the page's own job, whose answer would
        // replace the rows given here.
        while (!app->analysis || app->apps_page.apps_rx || !app->apps_page.apps) frame();
        app->apps_page.apps = rows(n);
        app->apps_page.selected_app = n / 2;

        io.MousePos = ImVec2(700, 400);
        std::vector<double> times;
        int vertices = 0;
        float top = 0;  // how far the list had scrolled by the last frame
        for (int f = 0; f < frames + 5; ++f) {  // five frames to settle first
            if (ImGuiWindow* central = ImGui::FindWindowByName("central")) {
                // The page's list (the one child of its one child) scrolls
                // one row on.
                for (ImGuiWindow* page : central->DC.ChildWindows) {
                    for (ImGuiWindow* list : page->DC.ChildWindows) {
                        ImGui::SetScrollY(list, list->Scroll.y + 46);
                        top = list->Scroll.y;
                    }
                }
            }
            const auto t0 = Clock::now();
            frame();
            const double ms = ms_since(t0);
            if (f < 5) continue;
            times.push_back(ms);
            vertices = ImGui::GetDrawData()->TotalVtxCount;
        }
        const Summary s = summary(times);
        std::printf("%zu rows, one frame: %d vertices; the list scrolled through %.0f rows\n", n, vertices, top / 46);
        std::printf("%-24s %10s %10s %10s\n", ("over " + std::to_string(frames) + " frames").c_str(), "median ms",
                    "worst ms", "median/16ms");
        std::printf("%-24s %10.3f %10.3f %9.1f%%\n", "App::ui + Render", s.median, s.worst, 100 * s.median / 16);
    }
    h.reset();
    std::filesystem::remove_all(folder);
    return 0;
}
