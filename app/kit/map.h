#pragma once
// The disk map: one folder of a tree shown as a squarified treemap. Large
// folders open up as containers holding their own children's tiles.
//
// The layout is a pure function of (tree, folder, rectangle, measure, depth)
// and keeps no state; the caller lays out again only when one of them
// changes, and both painting and hit-testing read the same tile list.

#include <cstdint>
#include <vector>

#include "engine/tree.h"

namespace map {

// A rectangle in logical pixels, y growing downwards: its minimum corner
// (x0, y0) and its maximum corner (x1, y1). Kept free of the GUI toolkit so
// the layout can be used and tested without it.
struct Rect {
    float x0 = 0;
    float y0 = 0;
    float x1 = 0;
    float y1 = 0;

    float width() const { return x1 - x0; }
    float height() const { return y1 - y0; }
};

// One rectangle of the map.
struct Tile {
    Rect rect;           // where the tile is drawn, already inset by 1 px on each side
    uint32_t node = 0;   // the node's index in the tree
    uint8_t depth = 0;   // 0 for the laid-out folder's children, +1 per open container
    bool open = false;   // drawn as a container: its children's tiles lie inside it, below a header strip
};

// What a tile's area measures.
inline constexpr uint8_t ALLOCATED = 0;   // Node::alloc
inline constexpr uint8_t RECLAIMABLE = 1;  // Node::reclaim

// At most this many children of one container get tiles: the largest ones,
// which then share the container's whole area.
inline constexpr size_t MAX_CHILDREN = 3000;

// Whether a placed rectangle is big enough to become a tile: at least 3 px
// each way. A side that is not a number never is.
inline bool big_enough(const Rect& r) { return r.width() >= 3.0f && r.height() >= 3.0f; }

// Lays out the children of `node` in `rect`, and recursively the children of
// every tile that opens, while depth + 1 < max_depth. `node` itself gets no
// tile. A container's tile comes before its children's tiles; the children of
// a later open sibling come before those of an earlier one. A rectangle that
// is empty, inverted or not finite gives no tiles. An index outside the tree
// stops the program.
std::vector<Tile> layout(const Tree& tree, uint32_t node, Rect rect, uint8_t metric, uint8_t max_depth);

}  // namespace map
