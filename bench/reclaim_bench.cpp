// What the Reclaim page costs: whole frames of the application on the
// Reclaim page over a synthetic analysis of about 1,000,000 nodes with
// 20,000 findings (most of them in "Safe to clear"), first alone, then with
// a history of 60 receipts of 1,000 moved items each made since the scan,
// then with everything "Add all" gives in the plan, then with an in-use
// snapshot as well, and with the largest group expanded. Prints the median
// and 99th percentile of each, the parts a frame builds (the set of moved
// paths built afresh and found again unchanged, the plan's path set, the
// filtered and sorted groups), and how long adding what "Add all" collects
// takes. Exits 1 when a 99th percentile reaches 16 ms or adding all takes a
// second or more.
//
//   reclaim_bench [FRAMES]    default 100 frames a case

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
#include <vector>

#include "bench/frames.h"
#include "app/shell/app.h"
#include "app/shell/reclaim_content.h"
#include "bench/hand_tree.h"
#include "tests/support/fake_desktop.h"
#include "tests/support/fake_textures.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t TOPS = 200;        // folders under the root
constexpr uint32_t PER_TOP = 100;     // finding folders in each
constexpr uint32_t FILES = 49;        // files in each finding folder
constexpr int RECEIPTS = 60;
constexpr int RECEIPT_ITEMS = 1'000;
constexpr const char* HOME = "/home/u";

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

struct Figures {
    double median = 0, p99 = 0;
};

Figures measure(int runs, const std::function<void()>& run) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        run();
        ms.push_back(ms_since(t0));
    }
    return {percentile(ms, 0.5), percentile(ms, 0.99)};
}

size_t rule_of(RuleClass c) {
    for (size_t i = 0; i < rules::RULE_COUNT; ++i)
        if (rules::RULES[i].rule_class == c) return i;
    return 0;
}

// The finding folder k: /home/u/p<k / PER_TOP>/x<k % PER_TOP>.
std::string finding_path(uint32_t k) {
    return std::string(HOME) + "/" + named("p", k / PER_TOP) + "/" + named("x", k % PER_TOP);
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
        const uint64_t each = k % 3 == 2 ? 20'000 + rng() % 60'000 : 110'000 + rng() % 4'000'000;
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

// RECEIPTS receipts since the scan of RECEIPT_ITEMS moved items each: one
// in fifty a finding folder, the rest elsewhere; one in ten put back.
std::vector<model::Receipt> receipts(int64_t scanned_at) {
    std::vector<model::Receipt> out;
    uint32_t finding = 0;
    for (int r = 0; r < RECEIPTS; ++r) {
        model::Receipt receipt{scanned_at + 1 + r, "Reclaim", {}};
        for (int i = 0; i < RECEIPT_ITEMS; ++i) {
            model::ReceiptItem item;
            item.original = i % 50 == 0 ? finding_path(finding++ * 7 % (TOPS * PER_TOP))
                                        : std::string(HOME) + "/gone/r" + std::to_string(r) + "/i" + std::to_string(i);
            item.trashed = "/home/u/.local/share/Trash/files/" + std::to_string(r) + "-" + std::to_string(i);
            item.put_back = i % 10 == 3;
            item.outcome = "Moved to the Trash";
            receipt.items.push_back(std::move(item));
        }
        out.push_back(std::move(receipt));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 100;
    char data[] = "/tmp/kestrane-reclaim-bench-XXXXXX";
    if (!::mkdtemp(data)) return 1;
    const std::string dir(data);

    const int64_t scanned_at = ::time(nullptr) - 3600;
    auto t_build = Clock::now();
    std::shared_ptr<model::Analysis> analysis = synthetic(scanned_at);
    std::printf("synthetic analysis: %u nodes, %zu findings, built in %.0f ms\n", analysis->tree.size(),
                analysis->findings.size(), ms_since(t_build));

    ImGuiContext* ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1360, 860);
    io.DeltaTime = 1.0f / 60;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;  // as the window's OpenGL 3.2 renderer
    testing_support::FakeDesktop desktop;
    testing_support::FakeTextures textures;
    std::optional<model::OneShot<model::ScanMessage>::Sender> sender;
    app::App::ScanStarter starter = [&](std::string root, model::RequestFrame, app::Instant now) {
        auto [tx, rx] = model::OneShot<model::ScanMessage>::make();
        sender.emplace(std::move(tx));
        return model::ScanJob{std::move(rx), root, now, std::make_shared<model::ProgressCell>(), 0, now};
    };
    std::unique_ptr<app::App> app =
        app::App::create(ctx, desktop, textures, sys::Folders{dir + "/home", dir + "/xdg", dir + "/data"},
                         app::App::Startup{HOME, app::View::Reclaim, {}}, starter);
    bench::bake_font_atlas(io);

    auto frame = [&] {
        ImGui::NewFrame();
        app->ui({});
        ImGui::Render();
    };
    frame();  // starts the stand-in scan
    sender->send(std::shared_ptr<const model::Analysis>(analysis));
    frame();  // takes the analysis in
    // No in-use snapshot until a case sets one: the job's answer is dropped.
    app->in_use_rx.reset();
    app->in_use.reset();
    const model::Analysis& a = *app->analysis;

    std::printf("%-44s %10s %10s\n", "Reclaim frame", "median ms", "p99 ms");
    bool slow = false;
    auto frame_case = [&](const char* name) {
        frame();
        const Figures f = measure(frames, frame);
        slow = slow || f.p99 >= 16;
        std::printf("%-44s %10.2f %10.2f\n", name, f.median, f.p99);
    };
    frame_case("folded, no receipts, empty plan");
    app->history.receipts = receipts(scanned_at);
    frame_case("folded, 60 receipts of 1,000 items");

    // "Add all" in every group: what the page collects, then added in one go.
    const app::PathNodes none;
    const app::GroupLists groups = app::reclaim_groups(a, app->reclaim_page.moved_paths.nodes(app->history, a));
    std::vector<uint32_t> adds;
    for (size_t k = 0; k < app::reclaim_view::GROUP_COUNT; ++k) {
        const std::vector<uint32_t> more =
            app::addable(static_cast<app::reclaim_view::Group>(k), groups[k], a, none, std::nullopt);
        adds.insert(adds.end(), more.begin(), more.end());
    }
    const auto t_add = Clock::now();
    app->plan_add_all(adds);
    const double add_ms = ms_since(t_add);
    slow = slow || add_ms >= 1000;
    frame_case("folded, receipts, every addable one planned");

    app->in_use.emplace();
    for (int i = 0; i < 300; ++i) app->in_use->busy.push_back("/proc-held/" + std::to_string(i));
    frame_case("... and 300 busy paths in use");
    app->in_use.reset();

    app->plan.clear();
    app->reclaim_page.expanded_groups.insert(0);
    frame_case("group 0 expanded, receipts, empty plan");
    app->reclaim_page.expanded_groups.clear();

    std::printf("\nparts of a frame                              median ms\n");
    const Figures moved_fresh = measure(20, [&] { (void)app::moved_since(app->history, a.scanned_at); });
    std::printf("%-44s %10.2f\n", "moved paths built afresh (straight form)", moved_fresh.median);
    const Figures moved_kept = measure(20, [&] { (void)app->reclaim_page.moved_paths.of(app->history, a.scanned_at); });
    std::printf("%-44s %10.2f\n", "moved paths found unchanged (kept set)", moved_kept.median);
    const app::PathSet moved = app::moved_since(app->history, a.scanned_at);
    const Figures looked_up = measure(5, [&] { (void)app::path_nodes(a.tree, moved); });
    std::printf("%-44s %10.2f\n", "moved paths looked up in the tree", looked_up.median);
    const app::PathNodes nodes = app::path_nodes(a.tree, moved);
    const Figures grouping = measure(20, [&] { (void)app::reclaim_groups(a, nodes); });
    std::printf("%-44s %10.2f\n", "findings filtered, grouped and sorted", grouping.median);
    // The straight form of the filter: every finding's path against the set.
    const Figures straight = measure(5, [&] {
        size_t kept = 0;
        for (const Finding& f : a.findings) kept += moved.covers(a.tree.path(f.node)) ? 0 : 1;
        (void)kept;
    });
    std::printf("%-44s %10.2f\n", "  (each finding's path against the set)", straight.median);
    app->plan_add_all(adds);
    const Figures planned = measure(5, [&] { (void)app::planned_nodes(app->plan, a.tree); });
    std::printf("%-44s %10.2f  (%zu plan items)\n", "plan items found in the tree", planned.median,
                app->plan.size());
    const Figures card = measure(10, [&] {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("##card", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        app->plan_card(330, 800);
        ImGui::End();
        ImGui::Render();
    });
    std::printf("%-44s %10.2f\n", "the plan card alone, in a frame of its own", card.median);

    // plan_add one node at a time compares each with the whole plan: a
    // fifth of the nodes shows how that grows.
    app->plan.clear();
    const size_t fifth = adds.size() / 5;
    const auto t_one = Clock::now();
    for (size_t i = 0; i < fifth; ++i) app->plan_add(adds[i]);
    const double one_ms = ms_since(t_one);
    std::printf("\nAdd all: %zu nodes in one go in %.0f ms; the first %zu one at a time in %.0f ms\n", adds.size(),
                add_ms, fifth, one_ms);

    app.reset();
    ImGui::DestroyContext(ctx);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return slow ? 1 : 0;
}
