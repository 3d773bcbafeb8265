/*
 * Tests `map::layout`, which splits a node's children into treemap tiles inside a rectangle. Tiles
 * are sized by the chosen measure, ordered largest first by a stable sort and capped at
 * `map::MAX_CHILDREN` per container. Each tile is inset by 1 px. Folders that are large enough,
 * and are within the depth limit, open, and their children are then placed inside them. Worked
 * examples pin exact rectangles, and focused tests cover opening, dropping, the depth limit, tile
 * order and unusable rectangles. A property test over random scan-like trees then checks
 * containment, proportional areas and non-overlap.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/kit/map.h"
#include "tests/support/fixtures.h"

using map::Rect;
using map::Tile;
using testing_support::build_tree;
using testing_support::TreeRow;

namespace {

// These build unusable rectangles for the drop and no-tiles tests.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// The rectangle a tile was placed at, before its 1 px inset.
Rect placed(const Tile& t) { return Rect{t.rect.x0 - 1, t.rect.y0 - 1, t.rect.x1 + 1, t.rect.y1 + 1}; }

// Searches from index 1, skipping the root at 0. On a miss it records a failure and returns 0, so
// the caller then touches the root.
uint32_t node_named(const Tree& t, std::string_view name) {
    for (uint32_t i = 1; i < t.size(); ++i)
        if (t.name(i) == name) return i;
    ADD_FAILURE() << "no node " << name;
    return 0;
}

// Overwrites a node's measures after `build_tree`, so a folder's own size can differ from its
// children's sum.
void set_sizes(Tree& t, std::string_view name, uint64_t alloc, uint64_t reclaim) {
    Node& n = t.nodes[node_named(t, name)];
    n.alloc = alloc;
    n.reclaim = reclaim;
}

// Tile names in the order `layout` returned them.
std::vector<std::string> names(const Tree& t, const std::vector<Tile>& tiles) {
    std::vector<std::string> out;
    for (const Tile& tile : tiles) out.emplace_back(t.name(tile.node));
    return out;
}

// Checks each corner separately within the tolerance.
void expect_rect(const Rect& got, const Rect& want, float tolerance) {
    EXPECT_NEAR(got.x0, want.x0, tolerance);
    EXPECT_NEAR(got.y0, want.y0, tolerance);
    EXPECT_NEAR(got.x1, want.x1, tolerance);
    EXPECT_NEAR(got.y1, want.y1, tolerance);
}

// The defaults of depth 0 and closed let most cases list only a name and a rectangle.
struct Want {
    std::string name;
    Rect rect;  // as drawn, after the inset
    uint8_t depth = 0;
    bool open = false;
};

// The count is asserted first so the indexing below stays in range, and a mismatch prints the
// names actually laid out.
void expect_tiles(const Tree& t, const std::vector<Tile>& got, const std::vector<Want>& want, float tolerance) {
    ASSERT_EQ(names(t, got).size(), want.size()) << ::testing::PrintToString(names(t, got));
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(t.name(got[i].node), want[i].name);
        expect_rect(got[i].rect, want[i].rect, tolerance);
        EXPECT_EQ(got[i].depth, want[i].depth);
        EXPECT_EQ(got[i].open, want[i].open);
    }
}

}  // namespace

// Sizes 6, 6, 4, 3, 2, 2, 1 in 600 x 400: a column of two, a strip of two,
// then three columns of one, each tile inset by 1 px. The listing order must
// not matter except between equal sizes.
TEST(MapLayout, WorkedExample) {
    // The total is 24 units in 240000 px², so one unit is 10000 px². a and b (12 units) take a 300
    // x 400 column, 200 px each. c and d (7 units) take a strip 70000/300 = 233.33 high, and c is
    // 40000/233.33 = 171.43 wide. e, f and g share the remaining 166.67 px of height at 120, 120
    // and 60 px wide.
    std::vector<Want> want{
        {"a", {1, 1, 299, 199}},
        {"b", {1, 201, 299, 399}},
        {"c", {301, 1, 470.43f, 232.33f}},
        {"d", {472.43f, 1, 599, 232.33f}},
        {"e", {301, 234.33f, 419, 399}},
        {"f", {421, 234.33f, 539, 399}},
        {"g", {541, 234.33f, 599, 399}},
    };
    struct Case {
        const char* name;
        std::vector<TreeRow> rows;
    };
    // Scaling every size by a million must not change any rectangle, so only proportions matter.
    std::vector<Case> cases{
        {"largest first", {{"a", 6}, {"b", 6}, {"c", 4}, {"d", 3}, {"e", 2}, {"f", 2}, {"g", 1}}},
        {"shuffled", {{"g", 1}, {"e", 2}, {"c", 4}, {"a", 6}, {"d", 3}, {"f", 2}, {"b", 6}}},
        {"scaled up", {{"a", 6000000}, {"b", 6000000}, {"c", 4000000}, {"d", 3000000}, {"e", 2000000},
                       {"f", 2000000}, {"g", 1000000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t = build_tree("/r", c.rows);
        // Lays out the root's children (node 0). The 0.005 tolerance absorbs the 233.33 and 171.43
        // roundings.
        expect_tiles(t, map::layout(t, 0, Rect{0, 0, 600, 400}, map::ALLOCATED, 3), want, 0.005f);
    }
}

TEST(MapLayout, EdgeCases) {
    struct Case {
        const char* name;
        std::vector<TreeRow> rows;
        Rect rect;
        std::vector<Want> want;
    };
    const Rect big{0, 0, 1000, 1000};
    // Tiles under 3 px on a side are dropped, and a 3 px side becomes 1 px after the inset. A
    // sibling whose share is too small is dropped, while a keeps the whole area it was given. The
    // folder cases bracket the open rule between 46 and 46.5 px wide and between 39 and 39.5 px
    // high after the inset. An opened d at {1,1} puts x at {4,19}: a further 2 px at the side and
    // 17 px at the top, plus x's own 1 px inset. Files, links and other entries stay closed even
    // at 998 px.
    std::vector<Case> cases{
        {"no children", {}, big, {}},
        {"all children measure 0", {{"a", 0}, {"b/", 0}, {"c", 0}}, big, {}},
        {"one child fills the rectangle less the inset", {{"a", 7}}, {10, 20, 110, 70}, {{"a", {11, 21, 109, 69}}}},
        {"zero sizes take no area", {{"z", 0}, {"a", 7}, {"y", 0}}, {10, 20, 110, 70}, {{"a", {11, 21, 109, 69}}}},
        {"2.9 px wide is dropped", {{"a", 7}}, {0, 0, 2.9f, 100}, {}},
        {"2.9 px high is dropped", {{"a", 7}}, {0, 0, 100, 2.9f}, {}},
        {"3 px wide becomes 1 px wide", {{"a", 7}}, {0, 0, 3, 100}, {{"a", {1, 1, 2, 99}}}},
        {"a square: equal sizes tie and join one column",
         {{"a", 1}, {"b", 1}},
         {0, 0, 100, 100},
         {{"a", {1, 1, 99, 49}}, {"b", {1, 51, 99, 99}}}},
        {"a dropped sibling leaves the others",
         {{"a", 1000000000}, {"b", 1}},
         {0, 0, 100, 100},
         {{"a", {1, 1, 99, 99}}}},
        {"folder 46 px wide after the inset stays closed", {{"d/x", 5}}, {0, 0, 48, 100}, {{"d", {1, 1, 47, 99}}}},
        {"folder 39 px high after the inset stays closed",
         {{"d/x", 5}},
         {0, 0, 48.5f, 41},
         {{"d", {1, 1, 47.5f, 40}}}},
        {"folder 46.5 x 39.5 after the inset opens",
         {{"d/x", 5}},
         {0, 0, 48.5f, 41.5f},
         {{"d", {1, 1, 47.5f, 40.5f}, 0, true}, {"x", {4, 19, 44.5f, 37.5f}, 1}}},
        {"a large file stays closed", {{"f", 5}}, big, {{"f", {1, 1, 999, 999}}}},
        {"a large link stays closed", {{"l", 5, 0, kind::SYMLINK}}, big, {{"l", {1, 1, 999, 999}}}},
        {"a large other entry stays closed", {{"o", 5, 0, kind::OTHER}}, big, {{"o", {1, 1, 999, 999}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t = build_tree("/r", c.rows);
        expect_tiles(t, map::layout(t, 0, c.rect, map::ALLOCATED, 3), c.want, 0.001f);
    }
}

// A folder whose children all measure 0 still opens; its container is empty.
// One without any children never opens, whatever its own size.
TEST(MapLayout, FolderOpensOnChildCountNotSizes) {
    // The trailing slash in "bare/" gives a folder with no children.
    Tree t = build_tree("/r", {{"zeros/x", 0}, {"zeros/y", 0}, {"bare/", 0}});
    // Both folders measure 50, so they split the 400 x 200 rectangle evenly even though zeros'
    // children measure 0.
    set_sizes(t, "zeros", 50, 50);
    set_sizes(t, "bare", 50, 50);
    std::vector<Tile> tiles = map::layout(t, 0, Rect{0, 0, 400, 200}, map::ALLOCATED, 3);
    expect_tiles(t, tiles, {{"zeros", {1, 1, 199, 199}, 0, true}, {"bare", {201, 1, 399, 199}, 0, false}}, 0.001f);
}

// The measure picks the size: zero reclaimable bytes give no tile even when
// the allocated size is large.
TEST(MapLayout, MeasureChoosesSizeAndOrder) {
    // Rows are built with size 1 and then overwritten, so each node's two measures differ.
    Tree t = build_tree("/r", {{"a", 1}, {"b", 1}, {"c", 1}});
    set_sizes(t, "a", 300, 0);
    set_sizes(t, "b", 100, 300);
    set_sizes(t, "c", 100, 100);
    struct Case {
        const char* name;
        uint8_t metric;
        std::vector<std::string> want;
    };
    // Under the reclaimable measure, a has 0 and gets no tile. The order also changes: by
    // allocated size a (300) leads, by reclaimable size b (300) leads.
    for (const Case& c : std::vector<Case>{{"allocated", map::ALLOCATED, {"a", "b", "c"}},
                                           {"reclaimable", map::RECLAIMABLE, {"b", "c"}}}) {
        SCOPED_TRACE(c.name);
        std::vector<Tile> tiles = map::layout(t, 0, Rect{0, 0, 500, 300}, c.metric, 3);
        EXPECT_EQ(names(t, tiles), c.want);
        // The largest takes three fifths (or three quarters) of the area.
        ASSERT_FALSE(tiles.empty());
        Rect r = placed(tiles[0]);
        // `placed` undoes the inset. a takes 300/500 = 0.6 of the area by allocated size, and b
        // takes 300/400 = 0.75 by reclaimable size.
        EXPECT_NEAR(r.width() * r.height(), 500.0 * 300 * (c.metric == map::ALLOCATED ? 0.6 : 0.75), 0.5);
    }
}

// Enough children that a sort which is not stable shows it.
TEST(MapLayout, EqualSizesKeepListingOrder) {
    const uint64_t sizes[] = {5, 9, 5, 5, 9, 1, 9, 5};
    std::vector<TreeRow> rows;
    // The index formula spreads the four sizes so that equal sizes are interleaved among other
    // sizes in listing order.
    for (int i = 0; i < 80; ++i) rows.push_back({'n' + std::to_string(i), sizes[(i * 7 + i / 8) % 8]});
    std::vector<std::string> want;
    // The expected order is each size, largest first, with its children in listing order: what a
    // stable sort produces.
    for (uint64_t size : {9, 5, 1})
        for (const TreeRow& r : rows)
            if (r.size == size) want.push_back(r.path);
    Tree t = build_tree("/r", rows);
    EXPECT_EQ(names(t, map::layout(t, 0, Rect{0, 0, 2000, 1500}, map::ALLOCATED, 3)), want);
}

TEST(MapLayout, DepthLimit) {
    // A chain of large folders: each one fills its container.
    Tree t = build_tree("/r", {{"a/b/c/d/f", 100}});
    struct Case {
        uint8_t max_depth;
        std::vector<std::string> names;
        std::vector<bool> open;
    };
    // A limit of 0 behaves like 1. A limit of n shows n levels and only the deepest is closed.
    // With 9, the chain ends at f, which stays closed because it is a file.
    std::vector<Case> cases{
        {0, {"a"}, {false}},
        {1, {"a"}, {false}},
        {2, {"a", "b"}, {true, false}},
        {3, {"a", "b", "c"}, {true, true, false}},
        {9, {"a", "b", "c", "d", "f"}, {true, true, true, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "max_depth " << int(c.max_depth));
        std::vector<Tile> tiles = map::layout(t, 0, Rect{0, 0, 1000, 800}, map::ALLOCATED, c.max_depth);
        ASSERT_EQ(names(t, tiles), c.names);
        for (size_t i = 0; i < tiles.size(); ++i) {
            // Each open folder's single child follows it, so the i-th tile sits at depth i.
            EXPECT_EQ(tiles[i].depth, i);
            EXPECT_EQ(tiles[i].open, bool(c.open[i]));
        }
    }
}

// Containers come before their children; the last open sibling's children
// are laid out first (the pending work is a stack).
TEST(MapLayout, TileOrderFollowsTheStack) {
    // A (500) and B (300) come first. B was pushed last, so its children B1 and B2 follow, then
    // B1's child B1x, and only then A's subtree.
    Tree t = build_tree("/r", {{"A/A1/A1x", 300}, {"A/A2", 200}, {"B/B1/B1x", 200}, {"B/B2", 100}});
    std::vector<Tile> tiles = map::layout(t, 0, Rect{0, 0, 1000, 800}, map::ALLOCATED, 3);
    EXPECT_EQ(names(t, tiles), (std::vector<std::string>{"A", "B", "B1", "B2", "B1x", "A1", "A2", "A1x"}));
    std::vector<int> depths;
    for (const Tile& tile : tiles) depths.push_back(tile.depth);
    EXPECT_EQ(depths, (std::vector<int>{0, 0, 1, 1, 2, 1, 1, 2}));
}

// Only the largest children get tiles, the first listed among equals, and
// together they fill the whole rectangle.
TEST(MapLayout, CapsChildrenPerContainer) {
    // Expands (count, size) runs into a flat list of sizes in listing order.
    auto runs = [](std::vector<std::pair<int, uint64_t>> list) {  // (count, size) in listing order
        std::vector<uint64_t> sizes;
        for (auto [count, size] : list) sizes.insert(sizes.end(), static_cast<size_t>(count), size);
        return sizes;
    };
    std::mt19937_64 rng(7);
    std::vector<uint64_t> mixed(5000);
    // A fixed seed keeps the case reproducible, and 50 distinct sizes over 5000 children force
    // ties at the cut.
    for (uint64_t& size : mixed) size = 1000 + rng() % 50;  // ties at the cut, in no order
    struct Case {
        const char* name;
        std::vector<uint64_t> sizes;
    };
    // In the first case the 500 smaller children come first in listing order and must still lose.
    // In the third, 1500 children of size 1000 are listed before 2000 of size 2000, so any cut
    // inside the larger run must keep the earlier-listed children.
    std::vector<Case> cases{
        {"smaller ones listed first", runs({{500, 999}, {3000, 1000}})},
        {"all equal", runs({{3500, 1000}})},
        {"ties at the cut", runs({{1500, 1000}, {2000, 2000}})},
        {"shuffled sizes with ties", mixed},
    };
    const Rect rect{0, 0, 3000, 3000};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TreeRow> rows;
        for (uint64_t size : c.sizes) rows.push_back({'n' + std::to_string(rows.size()), size});
        Tree t = build_tree("/r", rows);
        std::vector<Tile> tiles = map::layout(t, 0, rect, map::ALLOCATED, 3);
        // The rectangle is large enough that exactly `MAX_CHILDREN` tiles remain.
        ASSERT_EQ(tiles.size(), map::MAX_CHILDREN);

        // Which children keep a tile: the first ones after a stable sort, largest first.
        std::vector<size_t> order(c.sizes.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return c.sizes[a] > c.sizes[b]; });
        std::vector<uint32_t> want;
        // Children are contiguous from `first_child` in listing order, so an index offset gives
        // the node id.
        for (size_t i = 0; i < map::MAX_CHILDREN; ++i) want.push_back(t.node(0).first_child + uint32_t(order[i]));
        std::vector<uint32_t> got;
        double area = 0;
        for (const Tile& tile : tiles) {
            got.push_back(tile.node);
            Rect r = placed(tile);
            area += double(r.width()) * r.height();
        }
        EXPECT_EQ(got, want);
        // The kept tiles share the whole area between themselves; the capped children's sizes take
        // none of it.
        EXPECT_NEAR(area, 3000.0 * 3000.0, 3000.0 * 3000.0 * 1e-4);
    }
}

// A rectangle with no room, or one that is not a number, gives no tiles
// rather than tiles with not-a-number corners.
TEST(MapLayout, UnusableRectangleGivesNothing) {
    Tree t = build_tree("/r", {{"d/x", 5}, {"d/y", 3}, {"f", 2}});
    // This baseline shows the tree does produce tiles, so each empty result below comes from the
    // rectangle alone.
    ASSERT_FALSE(map::layout(t, 0, Rect{0, 0, 300, 200}, map::ALLOCATED, 3).empty());
    struct Case {
        const char* name;
        Rect rect;
    };
    // In the overflow case, 3e38 minus -3e38 exceeds the float maximum, so the width is infinite.
    std::vector<Case> cases{
        {"collapsed", {50, 50, 50, 50}},
        {"zero width", {10, 0, 10, 200}},
        {"zero height", {0, 10, 300, 10}},
        {"negative width", {300, 0, 0, 200}},
        {"negative height", {0, 200, 300, 0}},
        {"NaN x0", {NaN, 0, 300, 200}},
        {"NaN y0", {0, NaN, 300, 200}},
        {"NaN x1", {0, 0, NaN, 200}},
        {"NaN y1", {0, 0, 300, NaN}},
        {"all NaN", {NaN, NaN, NaN, NaN}},
        {"infinite width", {0, 0, INF, 200}},
        {"infinite height", {0, -INF, 300, 200}},
        {"width overflows", {-3e38f, 0, 3e38f, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(map::layout(t, 0, c.rect, map::ALLOCATED, 3).empty());
    }
}

TEST(MapLayout, DropRule) {
    struct Case {
        const char* name;
        Rect rect;
        bool kept;
    };
    // A tile is kept only if both sides are at least 3 px, wherever it sits. Inverted and NaN
    // sides fail the check.
    std::vector<Case> cases{
        {"3 x 3", {0, 0, 3, 3}, true},
        {"offset 3 x 3", {-10.5f, 7.25f, -7.5f, 10.25f}, true},
        {"2.9 wide", {0, 0, 2.9f, 100}, false},
        {"2.9 high", {0, 0, 100, 2.9f}, false},
        {"inverted", {100, 100, 0, 0}, false},
        {"NaN width", {0, 0, NaN, 100}, false},
        {"NaN height", {0, NaN, 100, 100}, false},
        {"NaN both", {NaN, NaN, NaN, NaN}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(map::big_enough(c.rect), c.kept);
    }
}

// ---------------------------------------------------------------------------
// Properties over generated trees.

namespace {

// A random tree built like a scan's: children contiguous, parents first,
// folder sizes summed. Some sizes are 0, some folders are wide, sizes span
// many orders of magnitude, and reclaimable bytes differ from allocated.
Tree random_tree(std::mt19937_64& rng) {
    // `chance(p)` is true with probability p, and `pick` is inclusive at both ends.
    auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Tree t = Tree::with_root("/gen", 0);
    // Breadth-first queue of (node, depth) pairs. Each node's children are pushed together, so
    // they are contiguous and come after their parent.
    std::vector<std::pair<uint32_t, int>> queue{{0, 0}};
    // Growth stops once 6000 nodes exist, though the node already in progress can add up to 500
    // more.
    for (size_t q = 0; q < queue.size() && t.size() < 6000; ++q) {
        auto [at, depth] = queue[q];
        if (depth >= 6) continue;
        // One folder in ten is wide, with 100 to 500 children. The rest have 0 to 12.
        int count = chance(0.1) ? pick(100, 500) : pick(0, 12);
        t.nodes[at].first_child = t.size();
        t.nodes[at].child_count = static_cast<uint32_t>(count);
        for (int i = 0; i < count; ++i) {
            uint8_t k = chance(0.35) ? kind::FOLDER : chance(0.9) ? kind::FILE : kind::SYMLINK;
            uint64_t alloc = 0;
            // Files and links usually get a power of two up to 2^40, and one in ten stays 0.
            // Folders start at 0 and receive their children's totals below.
            if (k != kind::FOLDER && !chance(0.1)) alloc = uint64_t{1} << pick(0, 40);
            // Adding 0, 1 or 2 thirds keeps sizes from all being powers of two.
            alloc += alloc / 3 * static_cast<uint64_t>(pick(0, 2));
            // Reclaimable is 0 one time in five, otherwise the allocated size divided by 1 to 4.
            uint64_t reclaim = chance(0.2) ? 0 : alloc / static_cast<uint64_t>(pick(1, 4));
            uint32_t c = t.push(at, 'n' + std::to_string(t.size()), k, 0, alloc, alloc, reclaim, 0);
            if (k == kind::FOLDER) queue.emplace_back(c, depth + 1);
        }
    }
    // Children always have higher indices than their parents, so walking backward completes each
    // node's totals before they are added to its parent.
    for (uint32_t i = t.size(); i-- > 1;) {
        Node& p = t.nodes[t.nodes[i].parent];
        p.alloc += t.nodes[i].alloc;
        p.reclaim += t.nodes[i].reclaim;
        p.descendants += t.nodes[i].descendants + 1;
    }
    return t;
}

// Reads the same measure that `layout` was asked to use.
double measured(const Node& n, uint8_t metric) { return double(metric == map::RECLAIMABLE ? n.reclaim : n.alloc); }

}  // namespace

TEST(MapLayout, PropertiesOverGeneratedTrees) {
    constexpr float EPS = 0.01f;  // px of float rounding along a container's edge
    size_t checked_tiles = 0;
    size_t checked_open = 0;
    for (uint64_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937_64 rng(seed);
        Tree t = random_tree(rng);
        std::uniform_real_distribution<float> coord(-100, 100);
        // Sides of 1 to 1600 px mean some roots are too small to hold any tile.
        std::uniform_real_distribution<float> extent(1, 1600);
        float x0 = coord(rng), y0 = coord(rng);
        Rect rect{x0, y0, x0 + extent(rng), y0 + extent(rng)};
        uint8_t metric = rng() % 2 ? map::ALLOCATED : map::RECLAIMABLE;
        uint8_t max_depth = static_cast<uint8_t>(1 + rng() % 6);

        std::vector<Tile> tiles = map::layout(t, 0, rect, metric, max_depth);

        // Where each container's children go; filled as containers appear, so
        // a tile whose container comes later in the list is caught.
        std::unordered_map<uint32_t, std::pair<Rect, uint8_t>> containers{{0, {rect, 0}}};
        std::unordered_map<uint32_t, std::vector<const Tile*>> siblings;
        for (const Tile& tile : tiles) {
            ASSERT_LT(tile.node, t.size());
            ASSERT_NE(tile.node, 0u);
            uint32_t parent = t.node(tile.node).parent;
            auto it = containers.find(parent);
            ASSERT_NE(it, containers.end()) << "tile " << tile.node << " before its container";
            auto [box, depth] = it->second;
            EXPECT_EQ(tile.depth, depth);
            // Tiles never go deeper than `max_depth - 1`. The `max` guards a limit of 0, though
            // `max_depth` here is at least 1.
            EXPECT_LE(tile.depth, std::max(max_depth - 1, 0));
            Rect r = placed(tile);
            ASSERT_TRUE(std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1));
            EXPECT_GE(r.width(), 3.0f);
            EXPECT_GE(r.height(), 3.0f);
            EXPECT_GE(r.x0, box.x0 - EPS);
            EXPECT_GE(r.y0, box.y0 - EPS);
            EXPECT_LE(r.x1, box.x1 + EPS);
            EXPECT_LE(r.y1, box.y1 + EPS);
            if (tile.open) {
                ++checked_open;
                // A folder opens only if its children's level still fits under the limit.
                EXPECT_LT(tile.depth + 1, max_depth);
                // Children go inside the drawn tile less 2 px on the left, right and bottom and 17
                // px at the top. This matches the d/x case in EdgeCases.
                containers[tile.node] = {
                    Rect{tile.rect.x0 + 2, tile.rect.y0 + 17, tile.rect.x1 - 2, tile.rect.y1 - 2},
                    static_cast<uint8_t>(tile.depth + 1)};
            }
            siblings[parent].push_back(&tile);
            ++checked_tiles;
        }

        for (const auto& [parent, group] : siblings) {
            // Areas: each tile's share of its container is its share of the sizes.
            const Node& p = t.node(parent);
            double sum = 0;
            // The sum spans all of the parent's children, including any that received no tile.
            for (uint32_t c = p.first_child; c < p.first_child + p.child_count; ++c) sum += measured(t.node(c), metric);
            const Rect& box = containers.at(parent).first;
            double area = double(box.width()) * box.height();
            for (const Tile* tile : group) {
                Rect r = placed(*tile);
                double want = measured(t.node(tile->node), metric) * area / sum;
                double got = double(r.width()) * r.height();
                // The relative term allows for float rounding of the area. The `EPS`-times-sides
                // term allows for rounding along the edges.
                EXPECT_NEAR(got, want, 1e-4 * want + EPS * (r.width() + r.height())) << "node " << tile->node;
            }
            // Siblings never overlap by more than rounding.
            for (size_t i = 0; i < group.size(); ++i) {
                Rect a = placed(*group[i]);
                for (size_t j = i + 1; j < group.size(); ++j) {
                    Rect b = placed(*group[j]);
                    // Overlap width and height, each negative when the two tiles are apart.
                    // Touching or rounding-level overlap on either axis passes.
                    float w = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
                    float h = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
                    EXPECT_TRUE(w <= EPS || h <= EPS) << "nodes " << group[i]->node << " and " << group[j]->node;
                }
            }
        }
    }
    // The generator must reach deep, busy layouts for the checks to mean much.
    EXPECT_GT(checked_tiles, 5000u);
    EXPECT_GT(checked_open, 200u);
}
