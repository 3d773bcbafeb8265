#include "app/model/plan.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <utility>

#include "base/check.h"
#include "base/memory.h"

namespace model {

// The components of a path as base/paths counts them: empty ones (from "//"
// or a "/" at the end) are skipped, and so is "." except as the first
// component of a relative path.
class Plan::Parts {
public:
    explicit Parts(std::string_view path) : rest_(path), first_(path.empty() || path.front() != '/') {}

    bool next(std::string_view& out) {
        while (true) {
            while (!rest_.empty() && rest_.front() == '/') rest_.remove_prefix(1);
            if (rest_.empty()) return false;
            const size_t end = rest_.find('/');
            const std::string_view part = rest_.substr(0, end);
            rest_ = end == std::string_view::npos ? std::string_view() : rest_.substr(end);
            const bool was_first = first_;
            first_ = false;
            if (part == "." && !was_first) continue;
            out = part;
            return true;
        }
    }

    // Whether another component follows.
    bool more() const {
        Parts copy = *this;
        std::string_view ignored;
        return copy.next(ignored);
    }

private:
    std::string_view rest_;
    bool first_;
};

// What a walk down a path found.
struct Plan::Walk {
    uint32_t holder = NONE;   // the entry whose item is the path or holds it
    bool itself = false;      // ... and it is the path's own
    uint32_t deepest = NONE;  // the last entry on the way that exists
    // The first component below it that has no entry, and what follows.
    bool missing_any = false;
    std::string_view missing;
    Parts rest{""};
};

namespace {

// Every change of every plan gets a number of its own.
std::atomic<uint64_t> STAMPS{0};

// Up to this many entries under a folder's, the tree's children are matched
// to them by name rather than each looked up in the index.
constexpr uint32_t FEW_BELOW = 8;

constexpr size_t FIRST_CELLS = 64;

}  // namespace

Plan::Plan() {
    clear();
}

Plan::Plan(const Plan& other) : Plan() {
    // The items already keep the rule, so each is added as it stands.
    reserve(other.size());
    for (const PlanItem& item : other.items()) must(add(item));
    stamp_ = other.stamp_;
}

Plan& Plan::operator=(const Plan& other) {
    if (this != &other) {
        Plan copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Plan::Plan(Plan&& other) noexcept
    : entries_(std::move(other.entries_)),
      free_(std::move(other.free_)),
      cells_(std::move(other.cells_)),
      indexed_(other.indexed_),
      items_(std::move(other.items_)),
      owner_(std::move(other.owner_)),
      gaps_(other.gaps_),
      live_(other.live_),
      stamp_(other.stamp_) {
    other.clear();
}

Plan& Plan::operator=(Plan&& other) noexcept {
    if (this != &other) {
        entries_ = std::move(other.entries_);
        free_ = std::move(other.free_);
        cells_ = std::move(other.cells_);
        indexed_ = other.indexed_;
        items_ = std::move(other.items_);
        owner_ = std::move(other.owner_);
        gaps_ = other.gaps_;
        live_ = other.live_;
        stamp_ = other.stamp_;
        other.clear();
    }
    return *this;
}

const std::vector<PlanItem>& Plan::items() const {
    settle();
    return items_;
}

size_t Plan::hash_of(uint32_t parent, std::string_view name) {
    size_t h = std::hash<std::string_view>{}(name) ^ (parent * 0x9E3779B97F4A7C15ull);
    return h ^ (h >> 29);
}

uint32_t Plan::child(uint32_t parent, std::string_view name) const {
    const size_t mask = cells_.size() - 1;
    for (size_t i = hash_of(parent, name) & mask;; i = (i + 1) & mask) {
        const uint32_t e = cells_[i];
        if (e == NONE) return NONE;
        const Entry& x = entries_[e];
        if (x.parent == parent && x.name == name) return e;
    }
}

void Plan::index(uint32_t e) {
    const size_t mask = cells_.size() - 1;
    size_t i = entries_[e].hash & mask;
    while (cells_[i] != NONE) i = (i + 1) & mask;
    cells_[i] = e;
    ++indexed_;
}

void Plan::unindex(uint32_t e) {
    const size_t mask = cells_.size() - 1;
    size_t hole = entries_[e].hash & mask;
    while (cells_[hole] != e) hole = (hole + 1) & mask;
    cells_[hole] = NONE;
    --indexed_;
    // The entries after it in the same run move back into the hole unless
    // their own place lies between the hole and where they stand.
    for (size_t j = (hole + 1) & mask; cells_[j] != NONE; j = (j + 1) & mask) {
        const size_t home = entries_[cells_[j]].hash & mask;
        const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
        if (stays) continue;
        cells_[hole] = cells_[j];
        cells_[j] = NONE;
        hole = j;
    }
}

void Plan::grow_index(size_t entries) {
    // At most half full, so that runs stay short.
    size_t size = std::max(cells_.size(), FIRST_CELLS);
    while (size < 2 * entries) size *= 2;
    if (size == cells_.size()) return;
    cells_.assign(size, NONE);
    indexed_ = 0;
    for (uint32_t e = 0; e < entries_.size(); ++e) {
        if (entries_[e].parent != NONE) index(e);
    }
}

Plan::Walk Plan::walk(std::string_view path) const {
    Walk w;
    Parts parts(path);
    uint32_t at = !path.empty() && path.front() == '/' ? ABSOLUTE : RELATIVE;
    std::string_view part;
    while (true) {
        if (entries_[at].slot != NONE) {
            // Nothing lies below an item: the walk ends at the first one.
            w.holder = at;
            w.itself = !parts.more();
            break;
        }
        if (!parts.next(part)) break;
        const uint32_t below = child(at, part);
        if (below == NONE) {
            w.missing = part;
            w.rest = parts;
            w.missing_any = true;
            break;
        }
        at = below;
    }
    w.deepest = at;
    return w;
}

const PlanItem* Plan::holder(std::string_view path) const {
    const Walk w = walk(path);
    return w.holder != NONE ? &items_[entries_[w.holder].slot] : nullptr;
}

Held Plan::held(std::string_view path) const {
    const Walk w = walk(path);
    if (w.holder == NONE) return Held::No;
    return w.itself ? Held::Itself : Held::Inside;
}

PlannedNodes Plan::nodes_in(const Tree& tree) const {
    PlannedNodes out;
    if (tree.size() == 0) return out;
    const Walk w = walk(tree.name(0));
    if (w.holder != NONE) {
        out.everything = true;
        return out;
    }
    if (w.missing_any) return out;  // nothing planned at or below the root
    // The tree and the index walked down together, folder by folder, only
    // where the index has something below.
    std::vector<std::pair<uint32_t, uint32_t>> todo;
    auto meet = [&](uint32_t node, uint32_t e) {
        if (entries_[e].slot != NONE) {
            out.nodes.push_back(node);
        } else if (entries_[e].children > 0) {
            todo.emplace_back(node, e);
        }
    };
    if (entries_[w.deepest].children > 0) todo.emplace_back(0, w.deepest);
    while (!todo.empty()) {
        const auto [folder, entry] = todo.back();
        todo.pop_back();
        const Node& n = tree.node(folder);
        const uint32_t first = n.first_child, end = n.first_child + n.child_count;
        if (entries_[entry].children <= FEW_BELOW) {
            // A few entries below: each is sought among the folder's
            // children by name, which costs less than hashing every child.
            for (uint32_t e = entries_[entry].first_child; e != NONE; e = entries_[e].next) {
                for (uint32_t c = first; c < end; ++c) {
                    if (tree.name(c) == entries_[e].name) meet(c, e);
                }
            }
        } else {
            for (uint32_t c = first; c < end; ++c) {
                const uint32_t e = child(entry, tree.name(c));
                if (e != NONE) meet(c, e);
            }
        }
    }
    return out;
}

uint32_t Plan::make_child(uint32_t parent, std::string_view name) {
    grow_index(indexed_ + 1);
    uint32_t e;
    if (!free_.empty()) {
        e = free_.back();
        free_.pop_back();
    } else {
        must(entries_.size() < NONE);
        e = static_cast<uint32_t>(entries_.size());
        entries_.emplace_back();
    }
    Entry& x = entries_[e];
    x.name.assign(name);
    x.hash = hash_of(parent, name);
    x.parent = parent;
    x.first_child = NONE;
    x.prev = NONE;
    x.children = 0;
    x.slot = NONE;
    Entry& p = entries_[parent];
    x.next = p.first_child;
    if (x.next != NONE) entries_[x.next].prev = e;
    p.first_child = e;
    ++p.children;
    index(e);
    return e;
}

void Plan::release(uint32_t e) {
    unindex(e);
    Entry& x = entries_[e];
    x.name = std::string();
    x.parent = NONE;
    free_.push_back(e);
}

void Plan::reserve(size_t more) {
    items_.reserve(items_.size() + more);
    owner_.reserve(owner_.size() + more);
    // An item brings its own entry and, often, its folder's.
    reserve_entries(2 * more);
    grow_index(indexed_ + 2 * more);
    memory::prefer_large_pages(items_.data() + items_.size(), (items_.capacity() - items_.size()) * sizeof(PlanItem));
}

std::vector<PlanItem> Plan::spare_items() {
    settle();
    std::vector<PlanItem> spare;
    if (items_.empty()) spare.swap(items_);
    return spare;
}

void Plan::ready_for(size_t more) {
    auto ready = [](auto& v, size_t count) {
        const size_t size = v.size();
        v.reserve(size + count);
        memory::prefer_large_pages(v.data() + size, (v.capacity() - size) * sizeof(v[0]));
        v.resize(size + count);
        v.resize(size);
    };
    settle();
    if (!items_.empty()) ready(items_, more);
    ready(owner_, more);
    // An item brings its own entry and, often, its folder's.
    ready(entries_, 2 * more);
    grow_index(indexed_ + 2 * more);
}

void Plan::reserve_entries(size_t more) {
    entries_.reserve(entries_.size() + more);
    memory::prefer_large_pages(entries_.data() + entries_.size(), (entries_.capacity() - entries_.size()) * sizeof(Entry));
}

uint32_t Plan::make_room(Walk& w) {
    must(w.holder == NONE);
    uint32_t at = w.deepest;
    if (w.missing_any) {
        at = make_child(at, w.missing);
        std::string_view part;
        while (w.rest.next(part)) at = make_child(at, part);
    } else {
        // The path is a folder above planned items: they leave the plan.
        drop_below(at);
    }
    return at;
}

bool Plan::add(PlanItem&& item) {
    Walk w = walk(item.path);
    if (w.holder != NONE) return false;
    const uint32_t at = make_room(w);
    must(items_.size() < NONE);
    entries_[at].slot = static_cast<uint32_t>(items_.size());
    items_.push_back(std::move(item));
    owner_.push_back(at);
    ++live_;
    restamp();
    return true;
}

std::vector<Plan::Refused> Plan::add_all(std::vector<PlanItem>&& items) {
    std::vector<Refused> refused;
    settle();
    if (!items_.empty()) {
        reserve(items.size());
        for (size_t i = 0; i < items.size(); ++i) {
            if (!add(std::move(items[i]))) refused.push_back({i, holder(items[i].path)->name});
        }
        return refused;
    }
    // Into the list's own memory: each item added moves down over those
    // refused before it, so the plan's order is the list's.
    must(items.size() < NONE);
    items_ = std::move(items);
    owner_.clear();
    owner_.reserve(items_.size());
    reserve_entries(2 * items_.size());
    grow_index(indexed_ + 2 * items_.size());
    size_t to = 0;
    for (size_t from = 0; from < items_.size(); ++from) {
        Walk w = walk(items_[from].path);
        if (w.holder != NONE) {
            refused.push_back({from, items_[entries_[w.holder].slot].name});
            continue;
        }
        const uint32_t at = make_room(w);
        if (to != from) items_[to] = std::move(items_[from]);
        entries_[at].slot = static_cast<uint32_t>(to);
        owner_.push_back(at);
        ++to;
        ++live_;
    }
    items_.resize(to);
    if (to > 0) restamp();
    return refused;
}

bool Plan::remove(std::string_view path) {
    const Walk w = walk(path);
    if (w.holder == NONE || !w.itself) return false;
    const uint32_t e = w.holder;
    take_out(entries_[e].slot);
    prune(e);
    restamp();
    return true;
}

void Plan::erase(size_t index) {
    settle();
    must(index < items_.size());
    const uint32_t e = owner_[index];
    take_out(static_cast<uint32_t>(index));
    prune(e);
    restamp();
}

size_t Plan::erase_if(const std::function<bool(const PlanItem&)>& pick) {
    settle();
    size_t taken = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
        if (owner_[i] == NONE || !pick(items_[i])) continue;
        const uint32_t e = owner_[i];
        take_out(static_cast<uint32_t>(i));
        prune(e);
        ++taken;
    }
    if (taken > 0) restamp();
    return taken;
}

void Plan::clear() {
    entries_.clear();
    entries_.resize(2);
    // '/' as a char, not a one-character string: g++ 12 warns falsely
    // (-Wrestrict) of an overlap in the library copy it inlines.
    entries_[ABSOLUTE].name = '/';
    free_.clear();
    cells_.assign(FIRST_CELLS, NONE);
    indexed_ = 0;
    items_.clear();
    owner_.clear();
    gaps_ = 0;
    live_ = 0;
    restamp();
}

void Plan::take_out(uint32_t slot) {
    must(slot < items_.size() && owner_[slot] != NONE);
    entries_[owner_[slot]].slot = NONE;
    owner_[slot] = NONE;
    items_[slot] = PlanItem{};  // its memory goes now, its place at the next read
    ++gaps_;
    --live_;
}

void Plan::drop_below(uint32_t entry) {
    std::vector<uint32_t> todo;
    for (uint32_t c = entries_[entry].first_child; c != NONE; c = entries_[c].next) todo.push_back(c);
    entries_[entry].first_child = NONE;
    entries_[entry].children = 0;
    while (!todo.empty()) {
        const uint32_t e = todo.back();
        todo.pop_back();
        for (uint32_t c = entries_[e].first_child; c != NONE; c = entries_[c].next) todo.push_back(c);
        if (entries_[e].slot != NONE) take_out(entries_[e].slot);
        release(e);
    }
}

void Plan::prune(uint32_t e) {
    // A folder entry stays only while something below it is planned.
    while (e != ABSOLUTE && e != RELATIVE && entries_[e].slot == NONE && entries_[e].children == 0) {
        Entry& x = entries_[e];
        const uint32_t parent = x.parent;
        if (x.prev != NONE) {
            entries_[x.prev].next = x.next;
        } else {
            entries_[parent].first_child = x.next;
        }
        if (x.next != NONE) entries_[x.next].prev = x.prev;
        --entries_[parent].children;
        release(e);
        e = parent;
    }
}

void Plan::restamp() { stamp_ = STAMPS.fetch_add(1, std::memory_order_relaxed) + 1; }

void Plan::settle() const {
    if (gaps_ == 0) return;
    size_t to = 0;
    for (size_t from = 0; from < items_.size(); ++from) {
        const uint32_t e = owner_[from];
        if (e == NONE) continue;
        if (to != from) {
            items_[to] = std::move(items_[from]);
            owner_[to] = e;
        }
        entries_[e].slot = static_cast<uint32_t>(to);
        ++to;
    }
    items_.resize(to);
    owner_.resize(to);
    gaps_ = 0;
}

}  // namespace model
