#include "engine/tree.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

Tree Tree::with_root(std::string_view name, int64_t mtime) {
    Tree t;
    t.push(0, name, kind::FOLDER, 0, 0, 0, 0, mtime);
    return t;
}

bool Tree::room_for(size_t node_count, size_t names_len, size_t name_len) {
    constexpr size_t LIMIT = std::numeric_limits<uint32_t>::max();
    // Index UINT32_MAX is never handed out, so a count always fits 32 bits.
    if (node_count >= LIMIT) return false;
    return names_len + std::min(name_len, MAX_NAME) <= LIMIT;
}

uint32_t Tree::push(uint32_t parent, std::string_view name, uint8_t kind_, uint16_t flags_, uint64_t logical,
                    uint64_t alloc, uint64_t reclaim, int64_t mtime) {
    if (!has_room(name.size())) std::abort();  // the caller must check has_room
    if (name.size() > MAX_NAME) name = name.substr(0, MAX_NAME);
    Node n;
    n.logical = logical;
    n.alloc = alloc;
    n.reclaim = reclaim;
    n.mtime = mtime;
    n.parent = parent;
    n.name_off = static_cast<uint32_t>(names.size());
    n.name_len = static_cast<uint16_t>(name.size());
    n.flags = flags_;
    n.kind = kind_;
    names.append(name);
    nodes.push_back(n);
    return static_cast<uint32_t>(nodes.size() - 1);
}

std::string Tree::path(uint32_t i) const {
    std::vector<uint32_t> chain;
    for (uint32_t at = i;; at = nodes.at(at).parent) {
        chain.push_back(at);
        if (at == 0) break;
    }
    std::string out;
    for (size_t k = chain.size(); k-- > 0;) {
        uint32_t at = chain[k];
        if (at != 0 && !(!out.empty() && out.back() == '/')) out.push_back('/');
        out.append(name(at));
    }
    return out;
}

std::vector<uint32_t> Tree::children_by_size(uint32_t i) const {
    const Node& n = nodes.at(i);
    std::vector<uint32_t> out;
    out.reserve(n.child_count);
    for (uint32_t k = 0; k < n.child_count; ++k) out.push_back(n.first_child + k);
    std::stable_sort(out.begin(), out.end(), [&](uint32_t a, uint32_t b) { return nodes[a].alloc > nodes[b].alloc; });
    return out;
}

uint32_t Tree::common_ancestor(const std::vector<uint32_t>& list) const {
    if (list.empty()) return 0;
    uint32_t f = list.front();
    std::vector<uint32_t> chain;
    for (uint32_t at = f;; at = nodes.at(at).parent) {
        chain.push_back(at);
        if (at == 0) break;
    }
    if (chain.size() == 1) return 0;  // f is the root
    if (list.size() == 1) return chain[1];
    size_t best = 0;
    for (size_t k = 1; k < list.size(); ++k) {
        for (uint32_t at = list[k];; at = nodes.at(at).parent) {
            auto hit = std::find(chain.begin(), chain.end(), at);
            if (hit != chain.end()) {
                best = std::max(best, static_cast<size_t>(hit - chain.begin()));
                break;
            }
            if (at == 0) break;  // unreachable: the root is on every chain
        }
    }
    best = std::min(std::max<size_t>(best, 1), chain.size() - 1);
    return chain[best];
}
