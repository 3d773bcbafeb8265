#pragma once
// Painting the disk map's tiles and reading what the pointer did there.
//
// Each closed tile is a cushion in its category colour, shaded by depth,
// darker towards the bottom, with a thin darker rim; shared and protected
// nodes are hatched; large tiles carry their name and size. Open tiles are
// containers in a trace of their colour under a header line. The colours
// come from the current palette at each call.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/kit/map.h"
#include "app/kit/paint.h"
#include "app/kit/sense.h"
#include "app/kit/theme.h"
#include "app/model/analysis.h"

namespace map {

struct Hovered {
    uint32_t node = 0;
    ImVec2 pointer;
};

// What the user did with the pointer on the map this frame. The first four
// are empty while no tile is under the pointer, whatever was clicked.
struct MapResponse {
    std::optional<uint32_t> clicked;    // a primary or a secondary click on the tile
    std::optional<uint32_t> opened;     // a double click on a folder's tile (clicked as well)
    std::optional<uint32_t> secondary;  // a secondary click (clicked as well)
    std::optional<Hovered> hovered;     // the innermost tile under the pointer
    sense::Response response;           // of the whole map area, for the caller's context menu
};

// Paints the tiles (in the order layout gave them) into `area` of the
// current window, outlines the selected node's first tile and the hovered
// tile, and reports the pointer. A tile whose node lies outside the
// analysis's tree (left over from an earlier scan) is skipped.
MapResponse show(const model::Analysis& analysis, std::span<const Tile> tiles, std::optional<uint32_t> selected,
                 const Rect& area);
// The same, painting through `painter`; the pointer is still read from the
// current window.
MapResponse show(paint::Painter& painter, const model::Analysis& analysis, std::span<const Tile> tiles,
                 std::optional<uint32_t> selected, const Rect& area);

// Per-channel colour arithmetic in single precision, each result clamped to
// 0 to 255 and truncated, alpha 255. Meant for opaque colours.
theme::Rgba lighten(theme::Rgba c, float f);                // c + (255 - c) f
theme::Rgba scale(theme::Rgba c, float f);                  // c f
theme::Rgba blend(theme::Rgba c, theme::Rgba d, float f);  // c + (d - c) f

// A tile's fill and the label colour that reads on all of its cushion: the
// light text colour where it contrasts enough, else the dark one, on a fill
// made lighter until it does (at most 30 times).
struct Readable {
    theme::Rgba fill;
    theme::Rgba label;
};
inline constexpr theme::Rgba LIGHT_LABEL{0xF2, 0xF0, 0xEA, 255};
inline constexpr theme::Rgba DARK_LABEL{0x14, 0x18, 0x1B, 255};
Readable readable(theme::Rgba opaque);

// The text cut to what a label `width` px wide shows, at 7 px a character:
// at most max(1, floor(width / 7)) characters, the last one "…" when cut.
// A width that is not a number, or below 7, allows one character; an
// infinite one keeps the text whole. Characters are never split.
std::string clip(std::string_view text, float width);

// One set of parallel hatch lines, `spacing` apart, 1 px wide, clipped to
// r: rising to the right for direction +1, falling for -1.
void pattern(const Rect& r, paint::Painter& painter, theme::Rgba colour, float spacing, int direction);

}  // namespace map
