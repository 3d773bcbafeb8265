// What the Reclaim page and the plan cost at scale: whole frames of the
// application on the Reclaim page over a synthetic analysis of about
// 1,080,000 nodes with 120,000 findings (most of them in "Safe to clear"),
// the pointer moving over the rows from frame to frame, in six cases:
// folded with an empty plan, folded with 100,000 items planned, the largest
// group expanded with each of the two plans, and the in-tool group (6,000
// findings) expanded, its rows first below the view and then scrolled into.
// Prints the median and 99th percentile of each case and the first frame
// after each change; how long "Add all" of 100,000 items takes; and
// planning one item at a time, 1,000 and then 10,000 of them, with the
// ratio of the two times.
// Exits 1 when a 99th percentile passes 16 ms or the ratio passes 12.
//
//   reclaim_bench [FRAMES [REPEATS]]   default 200 frames a case, 5 repeats
//                                      of the one-at-a-time runs

#include <imgui.h>
#include <imgui_internal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/app.h"
#include "app/shell/reclaim_view.h"
#include "bench/hand_tree.h"
#include "tests/support/headless_app.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t TOPS = 600;     // folders under the root
constexpr uint32_t PER_TOP = 200;  // finding folders in each
constexpr uint32_t FILES = 8;      // files in each finding folder
constexpr size_t PLANNED = 100'000;
constexpr const char* HOME = "/home/u";

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

size_t rule_of(RuleClass c) {
    for (size_t i = 0; i < rules::RULE_COUNT; ++i)
        if (rules::RULES[i].rule_class == c) return i;
    return 0;
}

// The tree: the root, TOPS folders, PER_TOP finding folders in each, FILES
// files in each of those; a finding folder is large (5 MB or more) two
// times in three. One finding in twenty is cleaned up inside its tool, two
// are build output, two are the user's to decide, the rest safe to clear.
std::shared_ptr<model::Analysis> synthetic(int64_t scanned_at) {
    std::mt19937_64 rng(7);
    Tree t = Tree::with_root(HOME, 0);
    t.nodes[0].first_child = 1;
    t.nodes[0].child_count = TOPS;
    for (uint32_t p = 0; p < TOPS; ++p) t.push(0, named("p", p), kind::FOLDER, 0, 0, 0, 0, 0);
    for (uint32_t p = 0; p < TOPS; ++p) {
        t.nodes[1 + p].first_child = t.size();
        t.nodes[1 + p].child_count = PER_TOP;
        for (uint32_t x = 0; x < PER_TOP; ++x) t.push(1 + p, named("x", x), kind::FOLDER, 0, 0, 0, 0, 0);
    }
    const uint32_t first_finding = 1 + TOPS;
    const uint32_t findings = TOPS * PER_TOP;
    for (uint32_t k = 0; k < findings; ++k) {
        const uint32_t folder = first_finding + k;
        t.nodes[folder].first_child = t.size();
        t.nodes[folder].child_count = FILES;
        const uint64_t each = k % 3 == 2 ? 50'000 + rng() % 500'000 : 700'000 + rng() % 30'000'000;
        for (uint32_t f = 0; f < FILES; ++f) t.push(folder, named("f", f, ".bin"), kind::FILE, 0, each, each, each, 0);
    }
    roll_up(t);

    auto a = std::make_shared<model::Analysis>();
    a->root = HOME;
    a->home = HOME;
    a->tree = std::move(t);
    a->meanings.assign(a->tree.size(), Meaning::Unknown);
    for (uint32_t k = 0; k < findings; ++k) {
        const uint32_t m = k % 20;
        const RuleClass c = m == 0   ? RuleClass::Managed
                            : m <= 2 ? RuleClass::Rebuilds
                            : m <= 4 ? RuleClass::Costly
                                     : RuleClass::Refills;
        a->findings.push_back(Finding{rule_of(c), first_finding + k});
    }
    model::detail::index(*a);
    a->scanned_at = static_cast<uint64_t>(scanned_at);
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    char data[] = "/tmp/kestrane-reclaim-bench-XXXXXX";
    if (!::mkdtemp(data)) return 1;
    const std::string dir(data);

    const int64_t scanned_at = ::time(nullptr) - 3600;
    auto t_build = Clock::now();
    std::shared_ptr<model::Analysis> analysis = synthetic(scanned_at);
    std::printf("synthetic analysis: %u nodes, %zu findings, built in %.0f ms\n", analysis->tree.size(),
                analysis->findings.size(), ms_since(t_build));

    auto h = std::make_unique<testing_support::HeadlessApp>(
        testing_support::HeadlessApp::Start{.folders = sys::Folders{dir + "/home", dir + "/xdg", dir + "/data"},
                                            .startup = app::App::Startup{HOME, app::View::Reclaim, {}},
                                            .stand_in_scans = true});
    ImGuiIO& io = h->io();
    app::App* app = &h->app();

    int moves = 0;
    auto frame = [&] {
        // The pointer crosses the rows of the left column, a new place each
        // frame, as a hand moving over the page.
        io.MousePos = ImVec2(static_cast<float>(60 + (moves * 37) % 760), static_cast<float>(120 + (moves * 53) % 700));
        ++moves;
        ImGui::NewFrame();
        app->ui({});
        ImGui::Render();
    };
    // Scrolls the page's column to that share of how far it scrolls.
    auto scroll_page = [&](float share) {
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
            if (std::string_view(w->Name).find("/reclaim_") != std::string_view::npos) {
                ImGui::SetScrollY(w, w->ScrollMax.y * share);
            }
        }
    };
    frame();  // starts the stand-in scan
    h->scans.finish(std::shared_ptr<const model::Analysis>(analysis));
    frame();  // takes the analysis in
    // No in-use snapshot: the job's answer is dropped.
    app->in_use_rx.reset();
    app->in_use.reset();
    const model::Analysis& a = *app->analysis;

    // What "Add all" collects in every group, as the page collects it.
    const app::GroupLists groups =
        app::reclaim_groups(a, app->reclaim_page.moved_paths.nodes(app->history, &app->figures.trash_count, a));
    std::vector<uint32_t> adds;
    for (size_t k = 0; k < app::reclaim_view::GROUP_COUNT; ++k) {
        const std::vector<uint32_t> more =
            app::addable(static_cast<app::reclaim_view::Group>(k), groups[k], a, app::PathNodes(), std::nullopt);
        adds.insert(adds.end(), more.begin(), more.end());
    }
    adds.resize(std::min(adds.size(), PLANNED));

    std::printf("\n%-46s %10s %10s %12s\n", "Reclaim frame, pointer moving", "median ms", "p99 ms", "first ms");
    bool slow = false;
    auto frame_case = [&](const char* name) {
        const auto t0 = Clock::now();
        frame();
        const double first = ms_since(t0);
        std::vector<double> ms;
        for (int i = 0; i < frames; ++i) {
            const auto t = Clock::now();
            frame();
            ms.push_back(ms_since(t));
        }
        const double p99 = percentile(ms, 0.99);
        slow = slow || p99 > 16;
        std::printf("%-46s %10.2f %10.2f %12.2f\n", name, percentile(ms, 0.5), p99, first);
        std::fflush(stdout);
    };
    frame_case("folded, empty plan");
    const auto t_add = Clock::now();
    app->plan_add_all(adds);
    const double add_ms = ms_since(t_add);
    frame_case("folded, 100,000 planned");
    app->reclaim_page.expanded_groups.insert(0);
    frame_case("largest group expanded, 100,000 planned");
    app->plan.clear();
    frame_case("largest group expanded, empty plan");
    app->reclaim_page.expanded_groups.clear();
    // The in-tool group stands last: expanded, its rows lie below the view
    // until the page is scrolled halfway down, into the middle of them.
    app->reclaim_page.expanded_groups.insert(static_cast<uint8_t>(app::reclaim_view::Group::InTool));
    frame_case("in-tool group expanded, empty plan");
    scroll_page(0.5f);
    frame_case("in-tool group expanded, scrolled into it");
    scroll_page(0);
    app->reclaim_page.expanded_groups.clear();

    std::printf("\n\"Add all\" of %zu items (paths not on disk): %.1f ms\n", adds.size(), add_ms);

    // One at a time from an empty plan: 1,000, then 10,000.
    auto one_by_one = [&](size_t n) {
        std::vector<double> ms;
        for (int r = 0; r < repeats; ++r) {
            app->plan.clear();
            const auto t0 = Clock::now();
            for (size_t i = 0; i < n; ++i) app->plan_add(adds[i]);
            ms.push_back(ms_since(t0));
        }
        return percentile(ms, 0.5);
    };
    const double one_k = one_by_one(1'000);
    const double ten_k = one_by_one(10'000);
    const double ratio = ten_k / std::max(one_k, 1e-6);
    slow = slow || ratio > 12;
    std::printf("one at a time: 1,000 in %.1f ms, 10,000 in %.1f ms (medians of %d): %.1f times\n", one_k, ten_k,
                repeats, ratio);

    h.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return slow ? 1 : 0;
}
