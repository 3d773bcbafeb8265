/*
 * Works out the toolbar's layout without drawing. crumb_room turns the bar's free width into room,
 * crumbs turns that room into the tail of the root-to-folder chain, and empty_parts turns the
 * rectangles the drawing code marked as taken into the free rectangles that move the window. The
 * Back rules, the crumb texts and the root's icon are plain functions of the page, the tree and
 * the paths.
 */
#include "app/shell/toolbar_view.h"

#include <algorithm>
#include <cmath>

#include "app/shell/words.h"
#include "base/paths.h"

namespace app {

namespace {

constexpr float EXPLORE_CONTROLS = 520;  // the size switch and the filter, with their gaps
constexpr float ELSEWHERE = 40;
constexpr float MIN_ROOM = 140;
constexpr float CRUMB_ROOM = 120;  // room per crumb
constexpr size_t MIN_CRUMBS = 2;

}  // namespace

float crumb_room(float available, bool explore) {
    // Example: 700 available on Explore leaves 700 - 520 = 180; 500 available would leave -20, so
    // the floor of 140 applies.
    return std::max(MIN_ROOM, available - (explore ? EXPLORE_CONTROLS : ELSEWHERE));
}

Crumbs crumbs(const Tree& tree, uint32_t folder, float room) {
    Crumbs out;
    // An empty tree gives no crumbs, with nothing marked as dropped.
    if (tree.size() == 0) return out;
    // A folder index outside the tree falls back to the root.
    if (folder >= tree.size()) folder = 0;
    // Parents come before their children, so the walk ends at the root.
    for (uint32_t n = folder;; n = tree.node(n).parent) {
        out.nodes.push_back(n);
        // The walk also stops at a node whose parent index is not below its own, so a malformed
        // tree cannot make it loop.
        if (n == 0 || tree.node(n).parent >= n) break;
    }
    std::reverse(out.nodes.begin(), out.nodes.end());
    // Example: room 250 gives floor(250 / 120) = 2, and room 400 gives 3; a negative room counts
    // as 0 and still keeps 2 crumbs.
    const size_t fit = std::max(MIN_CRUMBS, static_cast<size_t>(std::floor(std::max(room, 0.0f) / CRUMB_ROOM)));
    if (out.nodes.size() > fit) {
        // The last `fit` nodes are kept, which are the folder and its nearest ancestors. A chain
        // of 5 with a fit of 3 loses its first 2.
        out.nodes.erase(out.nodes.begin(), out.nodes.end() - static_cast<ptrdiff_t>(fit));
        out.dropped = true;
    }
    return out;
}

std::string crumb_text(const model::Analysis& analysis, uint32_t node) {
    return node == 0 ? place_name(analysis.root) : one_line(analysis.tree.name(node));
}

Icon root_icon(std::string_view root, std::string_view home) {
    // An empty home never matches, so the root is not taken for the home folder by accident.
    if (!home.empty() && paths::same(root, home)) return Icon::House;
    if (paths::same(root, "/")) return Icon::HardDrive;
    return Icon::Folder;
}

bool can_go_back(View view, const ExplorePage& page) {
    return view == View::Explore && (page.folder != 0 || !page.back_stack.empty());
}

void go_back(ExplorePage& page, const Tree* tree) {
    if (!page.back_stack.empty()) {
        page.folder = page.back_stack.back();
        page.back_stack.pop_back();
    } else if (tree && page.folder != 0 && page.folder < tree->size()) {
        page.folder = tree->node(page.folder).parent;
    }
}

std::vector<ImRect> empty_parts(const ImRect& bar, std::vector<ImRect> taken) {
    // Each taken rectangle is clipped to the bar, and any that end up empty are removed.
    for (ImRect& r : taken) r.ClipWithFull(bar);
    std::erase_if(taken, [](const ImRect& r) { return r.Min.x >= r.Max.x || r.Min.y >= r.Max.y; });
    // Cut the bar into vertical slabs at every edge; in each, the free
    // stretches between the rectangles that cross it.
    std::vector<float> xs = {bar.Min.x, bar.Max.x};
    for (const ImRect& r : taken) {
        xs.push_back(r.Min.x);
        xs.push_back(r.Max.x);
    }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::vector<ImRect> parts;
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
        const float a = xs[i], b = xs[i + 1];
        std::vector<std::pair<float, float>> spans;
        for (const ImRect& r : taken) {
            // Every taken rectangle's edges are slab boundaries, so a rectangle either spans the
            // whole slab or misses it.
            if (r.Min.x < b && r.Max.x > a) spans.emplace_back(r.Min.y, r.Max.y);
        }
        std::sort(spans.begin(), spans.end());
        float y = bar.Min.y;
        // The spans are sorted by their top, and y follows the lowest bottom covered so far, so
        // overlapping spans merge and no free part overlaps a taken one.
        for (auto [top, bottom] : spans) {
            if (top > y) parts.emplace_back(a, y, b, top);
            y = std::max(y, bottom);
        }
        if (y < bar.Max.y) parts.emplace_back(a, y, b, bar.Max.y);
    }
    return parts;
}

}  // namespace app
