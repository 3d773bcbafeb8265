// What an Analysis costs the desktop application: building it once after a
// scan, and answering Analysis::tint (one call per map tile) and
// Analysis::refuse (one call per Reclaim row) in every frame. Prints one row
// per measure: the median, the best, and for a frame the median as a share
// of a frame (16.7 ms at 60 Hz).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/model/analysis.h"
#include "bench/hand_tree.h"

namespace {

constexpr double FRAME_MS = 1000.0 / 60.0;

using Clock = std::chrono::steady_clock;

struct Figures {
    double median_ms;
    double best_ms;
};

Figures measure(const std::function<void()>& run, size_t at_least) {
    std::vector<double> ms;
    const auto start = Clock::now();
    while (ms.size() < at_least || (Clock::now() - start < std::chrono::seconds(1) && ms.size() < 2000)) {
        const auto t0 = Clock::now();
        run();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.front()};
}

}  // namespace

int main() {
    std::mt19937_64 rng(20240611);
    const std::string home = "/home/bench";
    const sys::Folders folders{home, home + "/.local/share", home + "/.local/share/Kestrane"};
    const Tree tree = home_tree(home, 1000, 20, 50, rng);

    std::shared_ptr<const model::Analysis> a;
    const Figures built = measure([&] { a = model::analyse(home, Tree(tree), folders); }, 3);

    // A frame's worth of questions: the map's tiles are folders and large
    // files near the top, the Reclaim rows anything the user planned.
    std::vector<uint32_t> tiles, rows;
    for (uint32_t i = 0; i < a->tree.size() && tiles.size() < 3000; ++i) {
        if (a->tree.node(i).kind == kind::FOLDER) tiles.push_back(i);
    }
    std::uniform_int_distribution<uint32_t> any(0, a->tree.size() - 1);
    for (int k = 0; k < 300; ++k) rows.push_back(any(rng));

    unsigned sink = 0;
    const Figures first_frame = measure([&] { for (uint32_t n : tiles) sink += a->tint(n); }, 1);
    const Figures frame = measure(
        [&] {
            for (uint32_t n : tiles) sink += a->tint(n);
            for (uint32_t n : rows) sink += a->refuse(n).has_value();
        },
        25);
    const Figures every_tint = measure([&] { for (uint32_t n = 0; n < a->tree.size(); ++n) sink += a->tint(n); }, 3);
    const Figures every_refuse =
        measure([&] { for (uint32_t n = 0; n < a->tree.size(); ++n) sink += a->refuse(n).has_value(); }, 3);

    std::printf("tree of %u nodes, %zu findings (checksum %u)\n", a->tree.size(), a->findings.size(), sink % 10);
    std::printf("%-52s %11s %9s %8s\n", "measure", "median ms", "best ms", "frame %");
    auto row = [](const char* name, Figures f, bool per_frame) {
        std::printf("%-52s %11.3f %9.3f", name, f.median_ms, f.best_ms);
        if (per_frame) std::printf(" %7.1f%%", 100.0 * f.median_ms / FRAME_MS);
        std::printf("\n");
    };
    row("analyse (once per scan)", built, false);
    row("first frame: tint of 3,000 tiles", first_frame, true);
    row("a frame: tint of 3,000 tiles, refuse of 300 rows", frame, true);
    row("tint of every node", every_tint, false);
    row("refuse of every node", every_refuse, false);
    return 0;
}
