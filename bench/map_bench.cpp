// Disk map layout timings: the layout runs inside a UI frame, so every case
// should stay far below one frame (16.7 ms at 60 Hz). Prints one row per
// case: nodes in the tree, tiles produced, median and best time, and the
// median as a share of a frame.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "app/kit/map.h"
#include "bench/hand_tree.h"

namespace {

constexpr double FRAME_MS = 1000.0 / 60.0;

// Adds `count` children to `parent`, contiguous like a scan's; returns the
// first child's index.
uint32_t add_children(Tree& t, uint32_t parent, uint32_t count, uint8_t k, std::mt19937_64& rng) {
    std::uniform_int_distribution<int> magnitude(8, 34);
    uint32_t first = t.size();
    t.nodes[parent].first_child = first;
    t.nodes[parent].child_count = count;
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t size = k == kind::FOLDER ? 0 : (uint64_t{1} << magnitude(rng)) + rng() % 4096;
        std::string name = "n";
        name += std::to_string(t.size());
        t.push(parent, name, k, 0, size, size, size / 2, 0);
    }
    return first;
}

Tree flat(uint32_t files, std::mt19937_64& rng) {
    Tree t = Tree::with_root("/flat", 0);
    add_children(t, 0, files, kind::FILE, rng);
    roll_up(t);
    return t;
}

// `folders` folders under the root, each holding `files` files.
Tree two_levels(uint32_t folders, uint32_t files, std::mt19937_64& rng) {
    Tree t = Tree::with_root("/wide", 0);
    uint32_t first = add_children(t, 0, folders, kind::FOLDER, rng);
    for (uint32_t f = 0; f < folders; ++f) add_children(t, first + f, files, kind::FILE, rng);
    roll_up(t);
    return t;
}

// Every folder down to `levels` holds `fanout` folders and `fanout` files.
Tree bushy(uint32_t fanout, int levels, std::mt19937_64& rng) {
    Tree t = Tree::with_root("/bushy", 0);
    std::vector<std::pair<uint32_t, int>> queue{{0, 0}};
    for (size_t q = 0; q < queue.size(); ++q) {
        auto [at, level] = queue[q];
        if (level == levels) {
            add_children(t, at, fanout, kind::FILE, rng);
            continue;
        }
        uint32_t first = add_children(t, at, 2 * fanout, kind::FILE, rng);
        for (uint32_t i = 0; i < fanout; ++i) t.nodes[first + i].kind = kind::FOLDER;
        for (uint32_t i = 0; i < fanout; ++i) queue.emplace_back(first + i, level + 1);
    }
    roll_up(t);
    return t;
}

// A chain of `depth` folders, each also holding one small file.
Tree chain(uint32_t depth, std::mt19937_64& rng) {
    Tree t = Tree::with_root("/chain", 0);
    uint32_t at = 0;
    for (uint32_t d = 0; d < depth; ++d) {
        uint32_t first = add_children(t, at, 2, kind::FILE, rng);
        t.nodes[first].kind = kind::FOLDER;
        t.nodes[first].alloc = t.nodes[first].reclaim = 0;
        at = first;
    }
    add_children(t, at, 1, kind::FILE, rng);
    roll_up(t);
    return t;
}

struct Figures {
    double median_ms;
    double best_ms;
    size_t tiles;
};

Figures measure(const Tree& t, map::Rect rect, uint8_t max_depth) {
    std::vector<double> ms;
    size_t tiles = 0;
    auto start = std::chrono::steady_clock::now();
    // At least 25 runs, and on for up to a second for a steadier median.
    while (ms.size() < 25 || (std::chrono::steady_clock::now() - start < std::chrono::seconds(1) && ms.size() < 2000)) {
        auto t0 = std::chrono::steady_clock::now();
        std::vector<map::Tile> out = map::layout(t, 0, rect, map::ALLOCATED, max_depth);
        auto t1 = std::chrono::steady_clock::now();
        tiles = out.size();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.front(), tiles};
}

}  // namespace

int main() {
    std::mt19937_64 rng(20240611);
    struct Case {
        const char* name;
        Tree tree;
        uint8_t max_depth;
    };
    std::vector<Case> cases;
    cases.push_back({"folder of 3,000 files", flat(3000, rng), 3});
    cases.push_back({"3,000 folders x 20 files", two_levels(3000, 20, rng), 3});
    cases.push_back({"folder of 300,000 files (capped)", flat(300000, rng), 3});
    cases.push_back({"bushy tree, 6 levels x 12", bushy(6, 6, rng), 3});
    cases.push_back({"bushy tree, 6 levels x 12, no depth limit", bushy(6, 6, rng), 255});
    cases.push_back({"chain 10,000 deep, no depth limit", chain(10000, rng), 255});

    const map::Rect rect{240, 80, 1360, 860};  // the map's share of a full-size window
    std::printf("%-44s %10s %8s %11s %9s %8s\n", "case", "nodes", "tiles", "median ms", "best ms", "frame %");
    for (const Case& c : cases) {
        Figures f = measure(c.tree, rect, c.max_depth);
        std::printf("%-44s %10u %8zu %11.3f %9.3f %7.1f%%\n", c.name, c.tree.size(), f.tiles, f.median_ms, f.best_ms,
                    100.0 * f.median_ms / FRAME_MS);
    }
    return 0;
}
