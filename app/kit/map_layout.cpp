#include <algorithm>
#include <cmath>
#include <functional>

#include "app/kit/map.h"
#include "base/check.h"

namespace map {
namespace {

// A tile opens only when, after its inset, it is wider and higher than these;
// its children then sit below a header strip and inside a small margin.
constexpr float OPEN_MIN_WIDTH = 46.0f;
constexpr float OPEN_MIN_HEIGHT = 39.0f;
constexpr float HEADER = 17.0f;
constexpr float MARGIN = 2.0f;
constexpr float INSET = 1.0f;

struct Pending {
    Rect rect;
    uint32_t node;
    uint8_t depth;
};

struct Child {
    uint32_t node;
    double size;  // the measure while collecting, the area once scaled
};

struct Placed {
    uint32_t node;
    Rect rect;
};

double measure(const Node& n, uint8_t metric) {
    return static_cast<double>(metric == RECLAIMABLE ? n.reclaim : n.alloc);
}

// A container's children in listing order, zero sizes left out.
void collect(const Tree& tree, const Node& parent, uint8_t metric, std::vector<Child>& out) {
    out.clear();
    if (parent.child_count == 0) return;
    out.reserve(parent.child_count);
    uint64_t end = uint64_t{parent.first_child} + parent.child_count;
    must(end <= tree.nodes.size());  // a broken child range is a bug, not input
    for (uint32_t c = parent.first_child; c < end; ++c) {
        double size = measure(tree.nodes[c], metric);
        if (size != 0) out.push_back({c, size});
    }
}

// Sorts largest first, ties in listing order, and keeps the first
// MAX_CHILDREN. A huge folder is cut down to them first, so only the
// kept children are sorted; the result is the same as sorting them all.
void rank(std::vector<Child>& kids, std::vector<double>& scratch) {
    auto larger = [](const Child& a, const Child& b) { return a.size > b.size; };
    if (kids.size() > MAX_CHILDREN) {
        // The MAX_CHILDREN largest sizes seen so far, smallest on top: most
        // children of a huge folder fail the first comparison.
        scratch.clear();
        for (size_t i = 0; i < MAX_CHILDREN; ++i) scratch.push_back(kids[i].size);
        std::make_heap(scratch.begin(), scratch.end(), std::greater<double>());
        for (size_t i = MAX_CHILDREN; i < kids.size(); ++i) {
            if (kids[i].size <= scratch.front()) continue;
            std::pop_heap(scratch.begin(), scratch.end(), std::greater<double>());
            scratch.back() = kids[i].size;
            std::push_heap(scratch.begin(), scratch.end(), std::greater<double>());
        }
        double cut = scratch.front();
        size_t above = static_cast<size_t>(std::count_if(kids.begin(), kids.end(), [&](const Child& k) {
            return k.size > cut;
        }));
        size_t at_cut = MAX_CHILDREN - above;  // ties at the cut: the first ones listed
        size_t w = 0;
        for (const Child& k : kids) {
            bool keep = k.size > cut;
            if (k.size == cut && at_cut > 0) {
                keep = true;
                --at_cut;
            }
            if (keep) kids[w++] = k;
        }
        kids.resize(w);
    }
    std::stable_sort(kids.begin(), kids.end(), larger);
}

// The worst aspect ratio of a row with area sum s and extreme areas amax and
// amin, laid along a side whose square is side2.
double worst(double side2, double s, double amax, double amin) {
    return std::max(side2 * amax / (s * s), (s * s) / (side2 * amin));
}

// Places children (sizes already turned into areas, largest first) in r:
// rows grow while their worst aspect ratio does not get worse, and each row
// takes a column on the left or a strip on top, whichever runs along the
// shorter side of the space left.
void squarify(const std::vector<Child>& kids, Rect r, std::vector<Placed>& out) {
    out.clear();
    size_t i = 0;
    while (i < kids.size()) {
        float w = r.x1 - r.x0;
        float h = r.y1 - r.y0;
        double side = h < w ? h : w;
        double side2 = side * side;

        double s = kids[i].size;
        double amax = s;
        double amin = s;
        double current = worst(side2, s, amax, amin);
        size_t end = i + 1;
        for (; end < kids.size(); ++end) {
            double a = kids[end].size;
            double s2 = s + a;
            double max2 = std::max(amax, a);
            double min2 = std::min(amin, a);
            double with = worst(side2, s2, max2, min2);
            if (with > current) break;
            s = s2;
            amax = max2;
            amin = min2;
            current = with;
        }

        float t = static_cast<float>(s / side);
        if (w >= h) {
            float y = r.y0;
            for (size_t k = i; k < end; ++k) {
                float next = static_cast<float>(y + kids[k].size / t);
                out.push_back({kids[k].node, Rect{r.x0, y, r.x0 + t, next}});
                y = next;
            }
            r.x0 += t;
        } else {
            float x = r.x0;
            for (size_t k = i; k < end; ++k) {
                float next = static_cast<float>(x + kids[k].size / t);
                out.push_back({kids[k].node, Rect{x, r.y0, next, r.y0 + t}});
                x = next;
            }
            r.y0 += t;
        }
        i = end;
    }
}

bool usable(const Rect& r) {
    float w = r.width();
    float h = r.height();
    return std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0;
}

}  // namespace

std::vector<Tile> layout(const Tree& tree, uint32_t node, Rect rect, uint8_t metric, uint8_t max_depth) {
    (void)tree.node(node);  // stops the program on a bad index
    std::vector<Tile> tiles;
    // An empty, inverted or unbounded rectangle has no room for anything, and
    // would otherwise fill the tiles with not-a-number coordinates.
    if (!usable(rect)) return tiles;

    std::vector<Pending> stack{{rect, node, 0}};
    std::vector<Child> kids;
    std::vector<Placed> placed;
    std::vector<double> scratch;
    while (!stack.empty()) {
        Pending p = stack.back();
        stack.pop_back();

        collect(tree, tree.nodes[p.node], metric, kids);
        if (kids.empty()) continue;
        rank(kids, scratch);

        double sum = 0;
        for (const Child& k : kids) sum += k.size;
        if (!(sum > 0)) continue;
        double area = static_cast<double>(p.rect.width()) * static_cast<double>(p.rect.height());
        for (Child& k : kids) k.size = k.size * area / sum;

        squarify(kids, p.rect, placed);

        bool can_open = p.depth + 1 < max_depth;
        for (const Placed& at : placed) {
            if (!big_enough(at.rect)) continue;
            Rect in{at.rect.x0 + INSET, at.rect.y0 + INSET, at.rect.x1 - INSET, at.rect.y1 - INSET};
            const Node& n = tree.nodes[at.node];
            bool open = n.is_dir() && in.width() > OPEN_MIN_WIDTH && can_open && n.child_count != 0 &&
                        in.height() > OPEN_MIN_HEIGHT;
            tiles.push_back(Tile{in, at.node, p.depth, open});
            if (open) {
                Rect inner{in.x0 + MARGIN, in.y0 + HEADER, in.x1 - MARGIN, in.y1 - MARGIN};
                stack.push_back({inner, at.node, static_cast<uint8_t>(p.depth + 1)});
            }
        }
    }
    return tiles;
}

}  // namespace map
