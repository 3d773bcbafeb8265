#include "app/model/plan.h"

#include <atomic>
#include <utility>

#include "base/check.h"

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
    Entry* holder = nullptr;  // the entry whose item is the path or holds it
    bool itself = false;      // ... and it is the path's own
    Entry* deepest = nullptr;  // the last entry on the way that exists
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

}  // namespace

size_t Plan::KeyHash::operator()(KeyView k) const {
    const size_t folder = std::hash<const void*>{}(k.parent) * 0x9E3779B97F4A7C15ull;
    return std::hash<std::string_view>{}(k.name) ^ folder;
}

Plan::Plan() {
    clear();
}

Plan::Plan(const Plan& other) : Plan() {
    // The items already keep the rule, so each is added as it stands.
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
    : index_(std::move(other.index_)),
      absolute_(other.absolute_),
      relative_(other.relative_),
      items_(std::move(other.items_)),
      owner_(std::move(other.owner_)),
      gaps_(other.gaps_),
      live_(other.live_),
      stamp_(other.stamp_) {
    // The entries moved with the index; the other plan starts again empty.
    other.clear();
}

Plan& Plan::operator=(Plan&& other) noexcept {
    if (this != &other) {
        index_ = std::move(other.index_);
        absolute_ = other.absolute_;
        relative_ = other.relative_;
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

const Plan::Entry* Plan::child(const Entry* parent, std::string_view name) const {
    const auto it = index_.find(KeyView{parent, name});
    return it == index_.end() ? nullptr : &it->second;
}

Plan::Entry* Plan::root_of(std::string_view path) const {
    return !path.empty() && path.front() == '/' ? absolute_ : relative_;
}

Plan::Walk Plan::walk(std::string_view path) const {
    Walk w;
    Parts parts(path);
    Entry* at = root_of(path);
    std::string_view part;
    while (true) {
        if (at->slot != NONE) {
            // Nothing lies below an item: the walk ends at the first one.
            w.holder = at;
            w.itself = !parts.more();
            break;
        }
        if (!parts.next(part)) break;
        // The index's elements belong to this plan; a walk that changes
        // nothing hands them out for the changes that follow it.
        Entry* below = const_cast<Entry*>(child(at, part));
        if (!below) {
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
    return w.holder ? &items_[w.holder->slot] : nullptr;
}

Held Plan::held(std::string_view path) const {
    const Walk w = walk(path);
    if (!w.holder) return Held::No;
    return w.itself ? Held::Itself : Held::Inside;
}

PlannedNodes Plan::nodes_in(const Tree& tree) const {
    PlannedNodes out;
    if (tree.size() == 0) return out;
    const Walk w = walk(tree.name(0));
    if (w.holder) {
        out.everything = true;
        return out;
    }
    if (w.missing_any) return out;  // nothing planned at or below the root
    // The tree and the index walked down together, folder by folder, only
    // where the index has something below.
    std::vector<std::pair<uint32_t, const Entry*>> todo;
    auto meet = [&](uint32_t node, const Entry* e) {
        if (e->slot != NONE) {
            out.nodes.push_back(node);
        } else if (e->first_child) {
            todo.emplace_back(node, e);
        }
    };
    if (w.deepest->first_child) todo.emplace_back(0, w.deepest);
    while (!todo.empty()) {
        const auto [folder, entry] = todo.back();
        todo.pop_back();
        const Node& n = tree.node(folder);
        const uint32_t first = n.first_child, end = n.first_child + n.child_count;
        if (entry->children <= FEW_BELOW) {
            // A few entries below: each is sought among the folder's
            // children by name, which costs less than hashing every child.
            for (const Entry* e = entry->first_child; e; e = e->next) {
                for (uint32_t c = first; c < end; ++c) {
                    if (tree.name(c) == e->key->name) meet(c, e);
                }
            }
        } else {
            for (uint32_t c = first; c < end; ++c) {
                if (const Entry* e = child(entry, tree.name(c))) meet(c, e);
            }
        }
    }
    return out;
}

Plan::Entry* Plan::make_child(Entry* parent, std::string_view name) {
    const auto [it, made] = index_.try_emplace(Key{parent, std::string(name)});
    must(made);
    Entry& e = it->second;
    e.key = &it->first;
    e.parent = parent;
    e.next = parent->first_child;
    if (e.next) e.next->prev = &e;
    parent->first_child = &e;
    ++parent->children;
    return &e;
}

void Plan::reserve(size_t more) {
    items_.reserve(items_.size() + more);
    owner_.reserve(owner_.size() + more);
    // An item brings its own entry and, often, its folder's.
    index_.reserve(index_.size() + 2 * more);
}

bool Plan::add(PlanItem&& item) {
    Walk w = walk(item.path);
    if (w.holder) return false;
    Entry* at = w.deepest;
    if (w.missing_any) {
        at = make_child(at, w.missing);
        std::string_view part;
        while (w.rest.next(part)) at = make_child(at, part);
    } else {
        // The path is a folder above planned items: they leave the plan.
        drop_below(at);
    }
    at->slot = static_cast<uint32_t>(items_.size());
    must(items_.size() < NONE);
    items_.push_back(std::move(item));
    owner_.push_back(at);
    ++live_;
    restamp();
    return true;
}

bool Plan::remove(std::string_view path) {
    const Walk w = walk(path);
    if (!w.holder || !w.itself) return false;
    Entry* e = w.deepest;
    take_out(e->slot);
    e->slot = NONE;
    prune(e);
    restamp();
    return true;
}

void Plan::erase(size_t index) {
    settle();
    must(index < items_.size());
    Entry* e = owner_[index];
    take_out(static_cast<uint32_t>(index));
    e->slot = NONE;
    prune(e);
    restamp();
}

size_t Plan::erase_if(const std::function<bool(const PlanItem&)>& pick) {
    settle();
    size_t taken = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
        if (!owner_[i] || !pick(items_[i])) continue;
        Entry* e = owner_[i];
        take_out(static_cast<uint32_t>(i));
        e->slot = NONE;
        prune(e);
        ++taken;
    }
    if (taken > 0) restamp();
    return taken;
}

void Plan::clear() {
    index_.clear();
    for (Entry** root : {&absolute_, &relative_}) {
        const std::string_view name = root == &absolute_ ? "/" : "";
        const auto it = index_.try_emplace(Key{nullptr, std::string(name)}).first;
        it->second.key = &it->first;
        *root = &it->second;
    }
    items_.clear();
    owner_.clear();
    gaps_ = 0;
    live_ = 0;
    restamp();
}

void Plan::take_out(uint32_t slot) {
    must(slot < items_.size() && owner_[slot]);
    owner_[slot] = nullptr;
    items_[slot] = PlanItem{};  // its memory goes now, its place at the next read
    ++gaps_;
    --live_;
}

void Plan::drop_below(Entry* entry) {
    std::vector<Entry*> todo;
    for (Entry* c = entry->first_child; c; c = c->next) todo.push_back(c);
    entry->first_child = nullptr;
    entry->children = 0;
    while (!todo.empty()) {
        Entry* e = todo.back();
        todo.pop_back();
        for (Entry* c = e->first_child; c; c = c->next) todo.push_back(c);
        if (e->slot != NONE) take_out(e->slot);
        index_.erase(index_.find(*e->key));
    }
}

void Plan::prune(Entry* entry) {
    // A folder entry stays only while something below it is planned.
    while (entry != absolute_ && entry != relative_ && entry->slot == NONE && !entry->first_child) {
        Entry* parent = entry->parent;
        if (entry->prev) {
            entry->prev->next = entry->next;
        } else {
            parent->first_child = entry->next;
        }
        if (entry->next) entry->next->prev = entry->prev;
        --parent->children;
        index_.erase(index_.find(*entry->key));
        entry = parent;
    }
}

void Plan::restamp() { stamp_ = STAMPS.fetch_add(1, std::memory_order_relaxed) + 1; }

void Plan::settle() const {
    if (gaps_ == 0) return;
    size_t to = 0;
    for (size_t from = 0; from < items_.size(); ++from) {
        Entry* e = owner_[from];
        if (!e) continue;
        if (to != from) {
            items_[to] = std::move(items_[from]);
            owner_[to] = e;
        }
        e->slot = static_cast<uint32_t>(to);
        ++to;
    }
    items_.resize(to);
    owner_.resize(to);
    gaps_ = 0;
}

}  // namespace model
