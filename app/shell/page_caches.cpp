// The pages' caches: the plan card's rows and the sets of moved and
// planned paths.

#include "app/shell/page_caches.h"

#include <algorithm>
#include <unordered_map>

#include "app/shell/plan_view.h"
#include "base/paths.h"
#include "engine/lookup.h"

namespace app {

// Positions are rebuilt only when the plan's stamp, the width or the gap differs from the last
// build. `stamp_` starts empty and `width_` starts at -1, so the first call always builds. Each
// item adds its rule's height plus one gap to the previous top. For example, two items of one rule
// 30 high with a gap of 10 give 0, 40, 80.
const std::vector<float>& CardRows::tops(const model::Plan& plan, float width, float gap, const HeightOf& height_of) {
    if (stamp_ == plan.stamp() && width == width_ && gap == gap_) return tops_;
    tops_.assign(1, 0.0f);
    // Keyed by the optional rule, so every item with no rule shares one entry.
    std::unordered_map<std::optional<size_t>, float> heights;
    for (const model::PlanItem& item : plan) {
        auto [at, made] = heights.try_emplace(item.rule, 0.0f);
        // `height_of` runs only the first time a rule is seen in this build.
        if (made) at->second = height_of(item.rule, width);
        tops_.push_back(tops_.back() + at->second + gap);
    }
    stamp_ = plan.stamp();
    width_ = width;
    gap_ = gap;
    // Counts rebuilds only; cached returns leave it unchanged.
    ++built_;
    return tops_;
}

std::pair<size_t, size_t> rows_in_view(std::span<const float> tops, float from, float to) {
    // With fewer than two entries there is no item, so the range is empty.
    if (tops.size() < 2) return {0, 0};
    const size_t n = tops.size() - 1;
    // The last item starting at or above `from`, and the first starting at
    // or below `to`.
    const auto first = std::upper_bound(tops.begin(), tops.end() - 1, from);
    const size_t begin = first == tops.begin() ? 0 : static_cast<size_t>(first - tops.begin()) - 1;
    const auto past = std::lower_bound(tops.begin() + static_cast<ptrdiff_t>(begin), tops.end() - 1, to);
    // For example, tops {0,40,80,120} with from 50 and to 90: upper_bound gives index 2, so begin
    // is 1. lower_bound from 1 stops at index 3, so items 1 and 2 are drawn. The end is clamped to
    // n.
    return {begin, std::min(n, static_cast<size_t>(past - tops.begin()))};
}

// Stored in path_key form, the same form `covers` builds before comparing.
void PathSet::add(std::string_view path) { keys_.insert(path_key(path)); }

bool PathSet::covers(std::string_view path) const {
    if (keys_.empty()) return false;
    // The path, then each folder above it.
    std::string key = path_key(path);
    // Each step is one exact hash lookup, so the cost follows the path's depth, not the set's
    // size.
    do {
        if (keys_.contains(key)) return true;
    } while (up_key(key));
    return false;
}

namespace {

// Whether the receipt counts for a scan made at `since`.
bool since_scan(const model::Receipt& r, uint64_t since) { return r.at >= 0 && static_cast<uint64_t>(r.at) >= since; }

// Calls `visit` with the path before the move of each item that receipts
// since the scan moved to the Trash and that is not put back
// (model::moved_to_trash), in the history's order, until it answers false.
template <class Visit>
void each_moved(const model::History& history, const model::TrashCount* count, uint64_t since, Visit&& visit) {
    // A false answer from `visit` ends the whole walk, not just the current receipt.
    for (size_t r = 0; r < history.receipts.size(); ++r) {
        const model::Receipt& receipt = history.receipts[r];
        if (!since_scan(receipt, since)) continue;
        for (size_t j = 0; j < receipt.items.size(); ++j) {
            if (model::moved_to_trash(history, count, r, j) && !visit(receipt.items[j].original)) return;
        }
    }
}

}  // namespace

bool moved_within(const model::History& history, const model::TrashCount* count, uint64_t since,
                  std::string_view path) {
    bool within = false;
    // Stops at the first item that holds `path`, so `within` ends true only if one did.
    each_moved(history, count, since, [&](const std::string& original) {
        within = paths::within(path, original);
        return !within;
    });
    return within;
}

PathSet moved_since(const model::History& history, const model::TrashCount* count, uint64_t since) {
    PathSet set;
    each_moved(history, count, since, [&](const std::string& original) {
        set.add(original);
        return true;
    });
    return set;
}

const PathSet& MovedPaths::of(const model::History& history, const model::TrashCount* count, uint64_t since) {
    // The same items, in the same order, as when the set was built?
    bool same = since_ == since;
    size_t i = 0;
    // Walks the current moved items against the cached list in order and stops at the first
    // difference. If there are more items than cached, the check `i < originals_.size()` fails.
    if (same) {
        each_moved(history, count, since, [&](const std::string& original) {
            same = i < originals_.size() && originals_[i] == original;
            ++i;
            return same;
        });
    }
    // `i` must also reach the cached count, so a shorter list is not taken as the same. For
    // example, cached [a,b] and now [a] gives i=1, which forces a rebuild.
    if (same && i == originals_.size()) return set_;
    since_ = since;
    originals_.clear();
    each_moved(history, count, since, [&](const std::string& original) {
        originals_.push_back(original);
        return true;
    });
    set_ = PathSet();
    for (const std::string& original : originals_) set_.add(original);
    // `built_` changes only on a rebuild, so `nodes()` uses it as the set's version.
    ++built_;
    return set_;
}

const PathNodes& MovedPaths::nodes(const model::History& history, const model::TrashCount* count,
                                   const model::Analysis& analysis) {
    const PathSet& set = of(history, count, analysis.scanned_at);
    const std::pair<const model::Analysis*, uint64_t> now{&analysis, built_};
    // Nodes are looked up again when either the analysis object or the set's version differs.
    if (tree_ != now) {
        nodes_ = path_nodes(analysis.tree, set);
        tree_ = now;
        ++nodes_built_;
    }
    return nodes_;
}

PathNodes path_nodes(const Tree& tree, const PathSet& paths) {
    std::vector<uint32_t> nodes;
    for (const std::string& key : paths.keys()) {
        // Keys the tree does not hold add no node.
        if (const std::optional<uint32_t> n = rules::lookup(tree, key)) nodes.push_back(*n);
    }
    return PathNodes(tree.size(), paths.covers(tree.name(0)), nodes);
}

PathNodes::PathNodes(uint32_t size, bool everything, std::span<const uint32_t> nodes)
    : everything_(everything), any_(!nodes.empty()) {
    // With no nodes, `marks_` stays empty and `covers` answers from `everything_` alone.
    if (!any_) return;
    marks_.assign(size, false);
    for (const uint32_t n : nodes) marks_.at(n) = true;
}

// Walks from n up through its parents until a marked node or node 0 is reached.
bool PathNodes::covers(const Tree& tree, uint32_t n) const {
    if (everything_) return true;
    if (!any_) return false;
    while (true) {
        if (n < marks_.size() && marks_[n]) return true;
        if (n == 0) return false;
        n = tree.node(n).parent;
    }
}

PathNodes planned_nodes(const model::Plan& plan, const Tree& tree) {
    const model::PlannedNodes found = plan.nodes_in(tree);
    return PathNodes(tree.size(), found.everything, found.nodes);
}

}  // namespace app
