// What the Overview costs a frame on a large scan: a home of about a million
// entries with a few thousand findings, 200 receipts made since the scan
// (a third of their items put back) and an earlier scan of the same root.
// The page works everything out anew each frame; this prints the median and
// worst time of the sums of what would come back, of all the page's content
// (sums, parts, legend, largest folders, system parts, what changed), and of
// the whole page drawn in a headless frame, each also as a share of a frame
// at 60 Hz.
//
//   overview_bench [FRAMES]    default 200

#include <imgui.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/frames.h"
#include "app/kit/widgets.h"
#include "app/model/analysis.h"
#include "app/model/history.h"
#include "app/shell/app.h"
#include "app/shell/overview_view.h"
#include "engine/lookup.h"
#include "engine/rules.h"
#include "bench/hand_tree.h"
#include "tests/support/headless_app.h"

namespace {

constexpr double FRAME_MS = 1000.0 / 60.0;

using bench::Figures;
using bench::measure;

float text_width(theme::Family family, float em, std::string_view text) {
    return widgets::measure(family, em, text).x;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    char dir[] = "/tmp/kestrane-overview-bench-XXXXXX";
    if (!::mkdtemp(dir)) return 1;
    const std::string home = "/home/bench";
    const sys::Folders folders{home, std::string(dir) + "/xdg", std::string(dir) + "/data"};

    std::mt19937_64 rng(20261214);
    // Three findings in every project, one of each class that counts: its
    // packages (build output), its first folder (made again by a tool) and
    // its second (the user's to decide).
    auto analysis = std::make_shared<model::Analysis>(*model::analyse(home, home_tree(home, 2000, 10, 50, rng), folders));
    const auto rule_of = [](RuleClass c) {
        size_t i = 0;
        while (rules::RULES[i].rule_class != c) ++i;
        return i;
    };
    const Tree& tree = analysis->tree;
    for (uint32_t p = 0; p < 2000; ++p) {
        const std::string project = home + "/" + named("p", p);
        const std::pair<const char*, RuleClass> claims[] = {
            {"/node_modules", RuleClass::Rebuilds}, {"/s0", RuleClass::Refills}, {"/s1", RuleClass::Costly}};
        for (const auto& [folder, c] : claims) {
            if (const std::optional<uint32_t> n = rules::lookup(tree, project + folder)) {
                analysis->findings.push_back(Finding{rule_of(c), *n});
            }
        }
    }
    model::detail::index(*analysis);
    const model::Analysis& a = *analysis;

    // 200 receipts since the scan, five items each, over the projects' build
    // folders; every third item put back.
    model::History history;
    const int64_t at = static_cast<int64_t>(a.scanned_at);
    for (int r = 0; r < 200; ++r) {
        model::Receipt receipt{at + r, "Reclaim", {}};
        for (int i = 0; i < 5; ++i) {
            const int k = r * 5 + i;
            model::ReceiptItem item;
            item.original = home + "/" + named("p", static_cast<uint32_t>(k)) + "/node_modules";
            item.trashed = home + "/.local/share/Trash/files/node_modules." + std::to_string(k);
            item.put_back = k % 3 == 0;
            receipt.items.push_back(std::move(item));
        }
        history.receipts.push_back(std::move(receipt));
    }
    model::ScanRecord current = model::ScanRecord::of(a);
    model::ScanRecord previous = current;
    previous.at = at - 86'400;
    // A day earlier, one folder in 500 was half its size.
    for (size_t i = 0; i < previous.folders.size(); i += 500) previous.folders[i].alloc /= 2;
    history.scans = {previous, current};

    auto h = std::make_unique<testing_support::HeadlessApp>(
        testing_support::HeadlessApp::Start{folders, app::App::Startup{}});
    ImGuiIO& io = h->io();
    app::App* app = &h->app();
    app->analysis = analysis;
    app->history = history;

    // One frame first, so that the fonts and the tints are warm.
    const auto frame = [&] {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("##page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        app::Asks asks;  // none: nothing is clicked
        app->overview(app::Rect{0, 0, io.DisplaySize.x, io.DisplaySize.y}, asks);
        ImGui::End();
        ImGui::Render();
    };
    frame();

    uint64_t sink = 0;
    const Figures sums = measure(frames, [&] {
        const app::Sums s = app::reclaim_sums(a, history.receipts);
        sink += s.safe + s.more;
    });
    const Figures changed = measure(frames, [&] {
        const std::optional<app::WhatChanged> w = app::what_changed(a, history.scans, 1000, text_width);
        sink += w ? w->rows.size() : 0;
    });
    const Figures content = measure(frames, [&] {
        const app::OverviewContent o = app::overview_content(&a, app->figures.facts, history, home, 1040, text_width);
        sink += o.folders.size();
    });
    const Figures page = measure(frames, frame);
    const app::OverviewContent o = app::overview_content(&a, app->figures.facts, history, home, 1040, text_width);
    size_t moved = 0;
    for (const model::Receipt& r : history.receipts) moved += r.items.size();

    h.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);

    std::printf("tree of %u entries, %zu findings, %zu receipts of %zu items; records of %zu folders, %zu change rows "
                "(checksum %llu)\n",
                a.tree.size(), a.findings.size(), history.receipts.size(), moved, current.folders.size(),
                o.changes ? o.changes->rows.size() : 0, static_cast<unsigned long long>(sink % 10));
    std::printf("safe %llu, more %llu\n", static_cast<unsigned long long>(o.sums->safe),
                static_cast<unsigned long long>(o.sums->more));
    std::printf("%-44s %10s %10s %8s\n", ("over " + std::to_string(frames) + " frames").c_str(), "median ms",
                "worst ms", "frame %");
    const auto row = [](const char* name, Figures f) {
        std::printf("%-44s %10.3f %10.3f %7.1f%%\n", name, f.median_ms, f.worst_ms, 100 * f.median_ms / FRAME_MS);
    };
    row("sums of what would come back", sums);
    row("what changed (two records compared)", changed);
    row("all the page's content", content);
    row("the page drawn (content, painting, Render)", page);
    return 0;
}
