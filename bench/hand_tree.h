#pragma once
// Trees the benchmarks build by hand: sizes and counts rolled up as a scan
// does, from the entries to the root.

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/tree.h"

// Adds every node's sizes and descendants to its parent's, last node first
// (children come after their parents).
inline void roll_up(Tree& t) {
    for (uint32_t i = t.size(); i-- > 1;) {
        Node& p = t.nodes[t.nodes[i].parent];
        p.logical += t.nodes[i].logical;
        p.alloc += t.nodes[i].alloc;
        p.reclaim += t.nodes[i].reclaim;
        p.descendants += t.nodes[i].descendants + 1;
    }
}

inline std::string named(const char* prefix, uint32_t n, const char* suffix = "") {
    std::string out = prefix;
    out += std::to_string(n);
    out += suffix;
    return out;
}

// A home of `projects` folders, each holding `subs` folders of `files` files
// and a few the rules know (a cache, build output, a Trash), so that the
// analysis has findings and every kind of answer to give.
inline Tree home_tree(const std::string& home, uint32_t projects, uint32_t subs, uint32_t files, std::mt19937_64& rng) {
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
