// Scrolling the Search page's results: whole frames of the App (every
// panel, the page's header and the list of the 2000 largest matches) in
// headless frames while the wheel scrolls the list, over a tree built by
// hand. Only the rows in view are laid out, so a frame should stay far
// below 16 ms however long the list. Prints the tree, the matches, and the
// median, 99th percentile and worst frame.
//
//   search_list_bench [ENTRIES] [FRAMES]    default 1000000 entries, 600 frames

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

#include "app/model/analysis.h"
#include "app/shell/app.h"
#include "bench/hand_tree.h"
#include "tests/support/headless_app.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// A root with folders of `per_folder` files each, half of them photos,
// sizes all different.
Tree photo_tree(uint32_t entries) {
    constexpr uint32_t PER_FOLDER = 1000;
    Tree t = Tree::with_root("/bench", 0);
    const uint32_t folders = std::max<uint32_t>(1, entries / (PER_FOLDER + 1));
    std::vector<uint32_t> dirs;
    for (uint32_t d = 0; d < folders; ++d) {
        dirs.push_back(t.push(0, "dir_" + std::to_string(d), kind::FOLDER, 0, 0, 0, 0, 1'600'000'000));
    }
    // Children of a folder are contiguous: each folder's files in one run.
    for (uint32_t d = 0; d < folders; ++d) {
        const uint32_t first = t.size();
        for (uint32_t f = 0; f < PER_FOLDER; ++f) {
            const bool photo = f % 2 == 0;
            const std::string name = (photo ? "photo_" : "note_") + std::to_string(d) + "_" + std::to_string(f) +
                                     (photo ? ".jpg" : ".txt");
            const uint64_t size = 4096 + uint64_t{f} * 7919 + d;
            t.push(dirs[d], name, kind::FILE, 0, size, size, size, 1'600'000'000 + f);
        }
        Node& dir = t.nodes[dirs[d]];
        dir.first_child = first;
        dir.child_count = PER_FOLDER;
    }
    Node& root = t.nodes[0];
    root.first_child = 1;
    root.child_count = folders;
    roll_up(t);
    return t;
}

struct Summary {
    double median, p99, worst;
};
Summary summary(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)], v.back()};
}

}  // namespace

int main(int argc, char** argv) {
    const uint32_t entries = argc > 1 ? static_cast<uint32_t>(std::max(1000, std::atoi(argv[1]))) : 1'000'000;
    const int frames = argc > 2 ? std::max(10, std::atoi(argv[2])) : 600;

    char dir[] = "/tmp/kestrane-search-bench-XXXXXX";
    if (!::mkdtemp(dir)) return 1;
    const std::string base = dir;
    std::filesystem::create_directories(base + "/home");
    std::filesystem::create_directories(base + "/xdg/Kestrane");
    const sys::Folders folders{base + "/home", base + "/xdg", base + "/xdg/Kestrane"};

    const auto t_tree = Clock::now();
    std::shared_ptr<const model::Analysis> analysis = model::analyse("/bench", photo_tree(entries), folders);
    const double tree_ms = ms_since(t_tree);

    auto h = std::make_unique<testing_support::HeadlessApp>(testing_support::HeadlessApp::Start{
        .folders = folders, .startup = app::App::Startup{"/bench", app::View::Search, "photos"}, .stand_in_scans = true});
    ImGuiIO& io = h->io();
    app::App* a = &h->app();

    auto frame = [&] {
        ImGui::NewFrame();
        a->ui({});
        ImGui::Render();
        h->desktop.clear_frames();
    };
    frame();  // starts the stand-in scan
    h->scans.finish(analysis);
    // Until the scan is taken in and the search has answered.
    const auto give_up = Clock::now() + std::chrono::minutes(2);
    while (!a->search_page.search_result) {
        if (Clock::now() > give_up) {
            std::fprintf(stderr, "search_list_bench: the search never answered\n");
            return 1;
        }
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const app::SearchReply& reply = *a->search_page.search_result;

    // The pointer over the list; the wheel turns five notches every frame,
    // back up once the end is reached.
    io.MousePos = ImVec2(600, 400);
    std::vector<double> times;
    float wheel = -5;
    float last_scroll = -1;
    int rows_seen = 0;
    for (int f = 0; f < frames + 5; ++f) {
        io.MouseWheel = wheel;
        const auto t0 = Clock::now();
        frame();
        const double ms = ms_since(t0);
        if (f >= 5) times.push_back(ms);
        float scroll = 0;
        for (ImGuiWindow* win : h->context()->Windows) {
            if (std::string_view(win->Name).find("/hits_") != std::string_view::npos) scroll = win->Scroll.y;
        }
        if (scroll == last_scroll) wheel = -wheel;  // an end: turn round
        last_scroll = scroll;
        rows_seen = std::max(rows_seen, static_cast<int>(scroll / 40));
    }
    const Summary s = summary(times);
    const int vertices = ImGui::GetDrawData()->TotalVtxCount;
    h.reset();
    std::filesystem::remove_all(base);

    std::printf("tree: %u entries, built and analysed in %.0f ms\n", analysis->tree.size(), tree_ms);
    std::printf("query \"photos\": %llu matches, %zu listed, searched in %.1f ms\n",
                static_cast<unsigned long long>(reply.total), reply.matches.size(), reply.seconds * 1000);
    std::printf("scrolled as far as row %d of %zu; the last frame drew %d vertices\n", rows_seen,
                reply.matches.size(), vertices);
    std::printf("%-28s %10s %10s %10s %12s\n", ("over " + std::to_string(frames) + " frames").c_str(), "median ms",
                "p99 ms", "worst ms", "median/16ms");
    std::printf("%-28s %10.3f %10.3f %10.3f %11.1f%%\n", "whole frame (App::ui+Render)", s.median, s.p99, s.worst,
                100 * s.median / 16);
    return 0;
}
