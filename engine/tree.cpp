#include "engine/tree.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include "base/check.h"

namespace {

constexpr size_t HUGE_PAGE = size_t{2} << 20;

size_t page_size() {
    static const size_t size = [] {
        long p = ::sysconf(_SC_PAGESIZE);
        return p > 0 ? static_cast<size_t>(p) : size_t{4096};
    }();
    return size;
}

size_t round_up(size_t n, size_t to) { return (n + to - 1) / to * to; }

}  // namespace

Region::~Region() {
    if (map_) ::munmap(map_, map_len_);
}

bool Region::reserve(size_t need, size_t limit) {
    // Address space only: nothing of it counts against memory until it is
    // committed. Where the system will not give the whole limit (a cap on
    // the address space), take the largest half that still holds `need`.
    const size_t page = page_size();
    const size_t least = round_up(std::max<size_t>(need, 1), page);
    for (size_t size = round_up(limit, page); size >= least; size = size / 2 / page * page) {
        const size_t len = size + HUGE_PAGE;  // room to start on a 2 MiB boundary
        void* map = ::mmap(nullptr, len, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (map == MAP_FAILED) continue;
        map_ = map;
        map_len_ = len;
        base_ = reinterpret_cast<char*>(round_up(reinterpret_cast<uintptr_t>(map), HUGE_PAGE));
        reserved_ = size;
        // The storage is written front to back: with 2 MiB pages the filling
        // thread takes one page fault where it would take 512, and on a
        // virtual machine each fault is dear. A hint only. A small store never
        // gets one, as no 2 MiB page fits inside what it has committed.
        ::madvise(base_, reserved_, MADV_HUGEPAGE);
        return true;
    }
    return false;
}

bool Region::commit(size_t bytes, size_t limit) {
    if (bytes <= committed_) return true;
    if (!base_ && !reserve(bytes, limit)) return false;
    if (bytes > reserved_) return false;
    const size_t page = page_size();
    // Doubling keeps commits rare (a handful over a whole scan) while what
    // is committed stays within twice what is asked.
    size_t want = std::min(round_up(std::max(bytes, committed_ * 2), page), reserved_);
    if (::mprotect(base_ + committed_, want - committed_, PROT_READ | PROT_WRITE) != 0) {
        want = round_up(bytes, page);
        if (want > reserved_ || ::mprotect(base_ + committed_, want - committed_, PROT_READ | PROT_WRITE) != 0)
            return false;
    }
    committed_ = want;
    return true;
}

Tree Tree::with_root(std::string_view name, int64_t mtime) {
    Tree t;
    t.push(0, name, kind::FOLDER, 0, 0, 0, 0, mtime);
    return t;
}

bool Tree::room_for(size_t node_count, size_t names_len, size_t name_len) {
    // Index UINT32_MAX is never handed out, so a count always fits 32 bits.
    if (node_count >= TREE_LIMIT) return false;
    return names_len + std::min(name_len, MAX_NAME) <= TREE_LIMIT;
}

uint32_t Tree::push(uint32_t parent, std::string_view name, uint8_t kind_, uint16_t flags_, uint64_t logical,
                    uint64_t alloc, uint64_t reclaim, int64_t mtime) {
    must(has_room(name.size()));  // the caller must check has_room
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
