#pragma once
// The caches the pages keep in the App from one frame to the next, each
// built again only when what it rests on changed: where the plan card's
// rows start, and which nodes of the tree the receipts since the scan moved
// and the plan holds. Paths are compared by whole components on bytes, as
// the plan compares them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/model/analysis.h"
#include "app/model/history.h"
#include "app/model/reclaim.h"

namespace app {

// Where each item of the plan card's list starts, worked out again only when
// the items or the list's width change: with thousands of items planned,
// measuring every item's wrapped lines on each frame would take longer than
// the frame itself, and only the items in view are drawn.
class CardRows {
public:
    // The height of one item's entry at the given width.
    using HeightOf = std::function<float(const model::PlanItem&, float width)>;

    // tops[i] is where item i starts, tops[n] where an item after the last
    // would start (the list's height plus one gap); `gap` lies between items.
    const std::vector<float>& tops(std::span<const model::PlanItem> plan, float width, float gap,
                                   const HeightOf& height_of);
    // How many times the positions were worked out.
    uint64_t built() const { return built_; }

private:
    std::vector<std::pair<std::string, std::optional<size_t>>> items_;  // path and rule of each item
    float width_ = -1;
    float gap_ = -1;
    std::vector<float> tops_{0};
    uint64_t built_ = 0;
};

// The items of `tops` (as CardRows gives them) that overlap [from, to): the
// first and one past the last.
std::pair<size_t, size_t> rows_in_view(std::span<const float> tops, float from, float to);

// A set of paths that answers, component by component, whether it holds a
// path or a folder above it.
class PathSet {
public:
    void add(std::string_view path);
    // Whether the set holds the path itself or one of its ancestors.
    bool covers(std::string_view path) const;
    bool empty() const { return keys_.empty(); }
    size_t size() const { return keys_.size(); }
    // The paths as plan_view's path_key writes them.
    const std::unordered_set<std::string>& keys() const { return keys_; }

private:
    std::unordered_set<std::string> keys_;
};

// The items of receipts taken at or after `since` (seconds since 1970) that
// moved to the Trash and were not put back, by their path before the move.
PathSet moved_since(const model::History& history, uint64_t since);

// What a set of paths names in a tree: the nodes at those paths, and
// whether one of them is the scanned folder or a folder above it. A path
// the tree does not hold lies above none of its nodes unless it lies above
// the scanned folder.
struct PathNodes {
    bool everything = false;
    std::unordered_set<uint32_t> nodes;

    // Whether the set holds node n's path or the path of a folder above it.
    bool covers(const Tree& tree, uint32_t n) const;
};
PathNodes path_nodes(const Tree& tree, const PathSet& paths);

// moved_since and path_nodes of it, each built again only when what it depends
// on changed: a frame compares the moved items' paths with those the set
// was built from, which costs far less than hashing them again, and looks
// the set up in the tree only for a new set or a new tree.
class MovedPaths {
public:
    const PathSet& of(const model::History& history, uint64_t since);
    // The nodes of the analysis's tree that receipts since its scan moved.
    const PathNodes& nodes(const model::History& history, const model::Analysis& analysis);
    // Forgets the nodes: they belong to a tree that is going.
    void forget_tree() { tree_.reset(); }

private:
    std::optional<uint64_t> since_;
    std::vector<std::string> originals_;  // the paths the set holds, in the history's order
    PathSet set_;
    uint64_t built_ = 0;  // how many times the set was built
    std::optional<std::pair<const model::Analysis*, uint64_t>> tree_;  // the nodes' analysis and set
    PathNodes nodes_;
};

// The paths of the plan's items.
PathSet plan_paths(std::span<const model::PlanItem> plan);

// path_nodes of the plan's paths, built again only when the plan's paths or
// the tree changed.
class PlannedNodes {
public:
    const PathNodes& of(std::span<const model::PlanItem> plan, const model::Analysis& analysis);
    void forget_tree() { analysis_ = nullptr; }

private:
    const model::Analysis* analysis_ = nullptr;
    std::vector<std::string> paths_;
    PathNodes nodes_;
};

}  // namespace app
