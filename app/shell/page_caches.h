#pragma once
// The caches the pages keep in the App from one frame to the next, each
// built again only when what it rests on changed: where the plan card's
// rows start, which nodes of the tree the receipts since the scan moved
// and the plan holds, the Reclaim page's groups and the Search page's
// header for its text. Paths are compared by whole components on bytes, as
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
#include "app/model/plan.h"
#include "app/model/reclaim.h"
#include "app/model/trash_count.h"
#include "engine/query.h"

namespace app {

// Where each item of the plan card's list starts, worked out again only when
// the plan or the list's width change: with thousands of items planned,
// measuring every item's wrapped lines on each frame would take longer than
// the frame itself, and only the items in view are drawn. An entry's
// height depends on its rule alone (the words under its title), so each
// rule's is measured once per build.
class CardRows {
public:
    // The height of the entry of an item of that rule at the given width.
    using HeightOf = std::function<float(std::optional<size_t> rule, float width)>;

    // tops[i] is where item i starts, tops[n] where an item after the last
    // would start (the list's height plus one gap); `gap` lies between items.
    const std::vector<float>& tops(const model::Plan& plan, float width, float gap, const HeightOf& height_of);
    // How many times the positions were worked out.
    uint64_t built() const { return built_; }

private:
    std::optional<uint64_t> stamp_;  // the plan's when the places were worked out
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
// moved to the Trash and were not put back, by their path before the move:
// those model::moved_to_trash tells, `count` being the Trash count (none:
// a line whose move could not be told is never one of them).
PathSet moved_since(const model::History& history, const model::TrashCount* count, uint64_t since);

// Whether one of those items was `path` or a folder above it.
bool moved_within(const model::History& history, const model::TrashCount* count, uint64_t since,
                  std::string_view path);

// What a set of paths names in a tree: the nodes at those paths, and
// whether one of them is the scanned folder or a folder above it. A path
// the tree does not hold lies above none of its nodes unless it lies above
// the scanned folder.
class PathNodes {
public:
    PathNodes() = default;
    // The nodes named in a tree of `size` nodes; `everything` when a path
    // is the scanned folder or a folder above it.
    PathNodes(uint32_t size, bool everything, std::span<const uint32_t> nodes);

    // Whether the set holds node n's path or the path of a folder above it.
    bool covers(const Tree& tree, uint32_t n) const;

private:
    bool everything_ = false;
    bool any_ = false;
    // One mark a node: asking about every finding of a large tree stays a
    // walk up a few parents, with no hashing.
    std::vector<bool> marks_;
};
PathNodes path_nodes(const Tree& tree, const PathSet& paths);

// moved_since and path_nodes of it, each built again only when what it depends
// on changed: a frame compares the moved items' paths with those the set
// was built from, which costs far less than hashing them again, and looks
// the set up in the tree only for a new set or a new tree.
class MovedPaths {
public:
    const PathSet& of(const model::History& history, const model::TrashCount* count, uint64_t since);
    // The nodes of the analysis's tree that receipts since its scan moved.
    const PathNodes& nodes(const model::History& history, const model::TrashCount* count,
                           const model::Analysis& analysis);
    // Forgets the nodes: they belong to a tree that is going.
    void forget_tree() { tree_.reset(); }
    // How many times the nodes were looked up: a number that changes when
    // they do.
    uint64_t nodes_built() const { return nodes_built_; }

private:
    std::optional<uint64_t> since_;
    std::vector<std::string> originals_;  // the paths the set holds, in the history's order
    PathSet set_;
    uint64_t built_ = 0;  // how many times the set was built
    std::optional<std::pair<const model::Analysis*, uint64_t>> tree_;  // the nodes' analysis and set
    PathNodes nodes_;
    uint64_t nodes_built_ = 0;
};

// The nodes of the analysis's tree that the plan's items name.
PathNodes planned_nodes(const model::Plan& plan, const Tree& tree);

}  // namespace app

namespace app::search_view {

// What the header shows under the box for one search text.
struct Head {
    bool blank = true;                   // nothing but white space: the examples instead
    std::vector<std::string> chips;      // one per condition, on one line each
    std::vector<std::string> problems;   // as problem_text shows them
    std::vector<Suggestion> suggestions;  // labels on one line
    std::string_view caption;            // before the suggestions: "Add" or "Finish with"
};
// The header of `search_text` (as typed) with the analysis's home folder.
Head head(std::string_view search_text, std::string_view home);

// head() of the text, kept until the text or the home folder changes: the
// page draws it in every frame, and a pasted megabyte is read only once.
class HeadCache {
public:
    const Head& of(std::string_view search_text, std::string_view home);
    // How many times the header was worked out.
    uint64_t built() const { return built_; }

private:
    std::optional<std::pair<std::string, std::string>> read_;  // the text and home it was worked out for
    Head head_;
    uint64_t built_ = 0;
};

}  // namespace app::search_view
