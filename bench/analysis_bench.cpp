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

std::string named(const char* prefix, uint32_t n, const char* suffix = "") {
    std::string out = prefix;
    out += std::to_string(n);
    out += suffix;
    return out;
}

// A home of `projects` folders, each holding `subs` folders of `files` files
// and a few the rules know (a cache, build output, a Trash), so that the
// analysis has findings and every kind of answer to give.
Tree home_tree(const std::string& home, uint32_t projects, uint32_t subs, uint32_t files, std::mt19937_64& rng) {
    Tree t = Tree::with_root(home, 0);
    std::uniform_int_distribution<int> magnitude(8, 26);
    auto children = [&](uint32_t parent, const std::vector<std::pair<std::string, uint8_t>>& list) {
        const uint32_t first = t.size();
        t.nodes[parent].first_child = first;
        t.nodes[parent].child_count = static_cast<uint32_t>(list.size());
        for (const auto& [name, k] : list) {
            const uint64_t size = k == kind::FOLDER ? 0 : (uint64_t{1} << magnitude(rng)) + rng() % 4096;
            t.push(parent, name, k, 0, size, size, size, 0);
        }
        return first;
    };
    std::vector<std::pair<std::string, uint8_t>> top;
    for (uint32_t p = 0; p < projects; ++p) top.push_back({named("p", p), kind::FOLDER});
    for (const char* special : {".cache", ".Trash", ".local", "Documents"}) top.push_back({special, kind::FOLDER});
    const uint32_t first = children(0, top);
    std::vector<std::pair<std::string, uint8_t>> leaves;
    for (uint32_t f = 0; f < files; ++f) leaves.push_back({named("f", f, ".dat"), kind::FILE});
    for (uint32_t p = 0; p < projects + 4; ++p) {
        std::vector<std::pair<std::string, uint8_t>> mid;
        for (uint32_t s = 0; s < subs; ++s) mid.push_back({named("s", s), kind::FOLDER});
        if (p < projects) {
            mid.push_back({"package.json", kind::FILE});
            mid.push_back({"node_modules", kind::FOLDER});
        }
        const uint32_t m = children(first + p, mid);
        for (uint32_t s = 0; s < static_cast<uint32_t>(mid.size()); ++s) {
            if (t.nodes[m + s].kind == kind::FOLDER) children(m + s, leaves);
        }
    }
    roll_up(t);
    return t;
}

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
