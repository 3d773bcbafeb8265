// What reading a long search text costs: Query::parse of "dev " repeated
// (as a large paste gives), for each count asked, and whole frames of the
// application's Search page with such a text in its box.
//
//   query_parse_bench RUNS COPIES...       each text parsed RUNS times
//   query_parse_bench --page COPIES FRAMES the Search page, FRAMES frames
//
// Prints the text's size, the median and the worst of its runs (or frames).
// Exits 1 when "dev " repeated 300,000 times (1.2 MB) takes more than 50 ms.

#include <imgui.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/app.h"
#include "bench/frames.h"
#include "bench/hand_tree.h"
#include "engine/query.h"
#include "tests/support/headless_app.h"

namespace {

constexpr const char* HOME = "/home/u";

std::string repeated(std::string_view word, size_t copies) {
    std::string out;
    out.reserve(word.size() * copies);
    for (size_t i = 0; i < copies; ++i) out += word;
    return out;
}

int parse_runs(int runs, int argc, char** argv) {
    bool slow = false;
    std::printf("%-24s %10s %8s %12s %12s\n", "text", "bytes", "terms", "median ms", "worst ms");
    for (int i = 0; i < argc; ++i) {
        const size_t copies = std::strtoull(argv[i], nullptr, 10);
        const std::string text = repeated("dev ", copies);
        size_t terms = 0;
        const bench::Figures f = bench::measure(runs, [&] { terms = Query::parse(text, HOME).terms.size(); });
        char label[64];
        std::snprintf(label, sizeof label, "\"dev \" x %zu", copies);
        std::printf("%-24s %10zu %8zu %12.2f %12.2f\n", label, text.size(), terms, f.median_ms, f.worst_ms);
        std::fflush(stdout);
        if (copies >= 300'000 && f.worst_ms > 50) slow = true;
    }
    return slow ? 1 : 0;
}

int page_frames(size_t copies, int frames) {
    char data[] = "/tmp/kestrane-query-bench-XXXXXX";
    if (!::mkdtemp(data)) return 1;
    const std::string dir(data);
    auto h = std::make_unique<testing_support::HeadlessApp>(
        testing_support::HeadlessApp::Start{.folders = sys::Folders{dir + "/home", dir + "/xdg", dir + "/data"},
                                            .startup = app::App::Startup{HOME, app::View::Search, {}},
                                            .stand_in_scans = true});
    ImGuiIO& io = h->io();
    app::App* app = &h->app();
    int moves = 0;
    auto frame = [&] {
        io.MousePos = ImVec2(static_cast<float>(300 + (moves * 37) % 600), static_cast<float>(300 + (moves * 53) % 400));
        ++moves;
        ImGui::NewFrame();
        app->ui({});
        ImGui::Render();
    };
    frame();
    std::mt19937_64 rng(3);
    auto a = std::make_shared<model::Analysis>();
    a->root = HOME;
    a->home = HOME;
    a->tree = home_tree(HOME, 50, 4, 20, rng);
    a->meanings.assign(a->tree.size(), Meaning::Unknown);
    model::detail::index(*a);
    h->scans.finish(std::shared_ptr<const model::Analysis>(a));
    frame();
    app->view = app::View::Search;
    // Put in the box as a paste would, then searched by the job; the
    // frames after it draw the page with the text standing.
    app->search_page.search_text = repeated("dev ", copies);
    app->search_page.focus_box = true;
    const bench::Figures first = bench::measure(1, frame);
    const bench::Figures f = bench::measure(frames, frame);
    std::printf("Search page with \"dev \" x %zu in its box: first frame %.2f ms; then median %.2f ms, worst %.2f ms "
                "of %d frames\n",
                copies, first.median_ms, f.median_ms, f.worst_ms, frames);
    h.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::string_view(argv[1]) == "--page") {
        return page_frames(std::strtoull(argv[2], nullptr, 10), std::max(1, std::atoi(argv[3])));
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: query_parse_bench RUNS COPIES...\n       query_parse_bench --page COPIES FRAMES\n");
        return 2;
    }
    return parse_runs(std::max(1, std::atoi(argv[1])), argc - 2, argv + 2);
}
