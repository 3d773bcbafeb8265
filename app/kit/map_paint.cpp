/*
 * Paints the disk map's tiles through a Painter and reports what the pointer did over them. `show`
 * fills the area, then walks the tiles in layout order. Open tiles become tinted containers with a
 * header line. Closed tiles become cushions whose fill and label colour come from `readable`,
 * cached per tint and depth, with hatching for shared and protected nodes. After all tiles it
 * outlines the selected and hovered tiles and fills a MapResponse. The colour helpers all end in
 * `channel`, `clip` shortens labels by character count, and `pattern` draws hatch lines cut to the
 * tile by `clip_segment`.
 */
#include <algorithm>
#include <array>
#include <cmath>

#include "app/kit/map_paint.h"
#include "app/model/format.h"
#include "base/text.h"
#include "engine/meaning.h"

namespace map {
namespace {

constexpr float HATCH_SPACING = 6;
constexpr float HATCH_MIN = 10;  // a tile is hatched only when wider and higher than this
// The lowest contrast ratio `readable` accepts between a label colour and the cushion it sits on.
constexpr float CONTRAST = 5.0f;
// Upper bound on how many times `readable` lightens a fill before settling for the dark label
// anyway.
constexpr int LIGHTENINGS = 30;

ImRect im_rect(const Rect& r) { return ImRect(r.x0, r.y0, r.x1, r.y1); }

// Clamped before the cast, so 300.5 gives 255, -3 gives 0 and 254.9 gives 254.
uint8_t channel(float v) {
    // Truncated, and a value that is not a number counts as 0.
    return static_cast<uint8_t>(v > 0 ? (v < 255 ? v : 255) : 0);
}

// Applies f to red, green and blue only; the input's alpha is dropped and the result is always
// opaque.
template <typename F>
theme::Rgba per_channel(theme::Rgba c, F f) {
    return theme::Rgba{channel(f(c.r)), channel(f(c.g)), channel(f(c.b)), 255};
}

// WCAG 2 relative luminance of the 8-bit channels.
float linear(uint8_t v) {
    const float s = static_cast<float>(v) / 255.0f;
    // The sRGB transfer curve: 0 maps to 0, 255 maps to 1, and values up to about 10 of 255 lie on
    // the straight segment.
    return s <= 0.04045f ? s / 12.92f : std::pow((s + 0.055f) / 1.055f, 2.4f);
}
float luminance(theme::Rgba c) { return 0.2126f * linear(c.r) + 0.7152f * linear(c.g) + 0.0722f * linear(c.b); }
// Symmetric in its arguments; the ratio runs from 1 for equal luminances to 21 for black against
// white, (1 + 0.05) / (0 + 0.05).
float contrast(float a, float b) { return (std::max(a, b) + 0.05f) / (std::min(a, b) + 0.05f); }

// Edges are inclusive, so a point on a border shared by two tiles counts for both, and in `show`
// the later tile wins.
bool inside(const Rect& r, ImVec2 p) { return p.x >= r.x0 && p.x <= r.x1 && p.y >= r.y0 && p.y <= r.y1; }

// Liang-Barsky: the part of the segment a-b inside r, or false when none
// (or only a point) is.
bool clip_segment(const Rect& r, ImVec2& a, ImVec2& b) {
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    // The segment is a + t (b - a); [t0, t1] is the part of t not yet cut away by an edge.
    float t0 = 0, t1 = 1;
    // A negative p is an entering bound and raises t0; a positive p is a leaving bound and lowers
    // t1; p of 0 means parallel to that edge, kept only when q is non-negative.
    auto edge = [&](float p, float q) {  // keeps p t <= q
        if (p == 0) return q >= 0;
        const float t = q / p;
        if (p < 0) {
            if (t > t1) return false;
            t0 = std::max(t0, t);
        } else {
            if (t < t0) return false;
            t1 = std::min(t1, t);
        }
        return true;
    };
    // The four half-planes x >= x0, x <= x1, y >= y0 and y <= y1, in that order.
    if (!edge(-dx, a.x - r.x0) || !edge(dx, r.x1 - a.x) || !edge(-dy, a.y - r.y0) || !edge(dy, r.y1 - a.y)) {
        return false;
    }
    // Equal t0 and t1 means the segment only touches r at a point, such as a hatch line meeting a
    // corner, so it is dropped.
    if (!(t0 < t1)) return false;
    auto at = [&](float t) {
        // The clamp absorbs rounding so the clipped ends never fall outside r.
        return ImVec2(std::clamp(a.x + t * dx, r.x0, r.x1), std::clamp(a.y + t * dy, r.y0, r.y1));
    };
    // `at` reads a, so a is overwritten only after both ends are computed.
    const ImVec2 from = at(t0);
    b = at(t1);
    a = from;
    return true;
}

}  // namespace

// Moves each channel the fraction f of the way to 255: 100 with f = 0.1 gives 115.5, truncated to
// 115.
theme::Rgba lighten(theme::Rgba c, float f) {
    return per_channel(c, [f](uint8_t v) { return static_cast<float>(v) + (255.0f - static_cast<float>(v)) * f; });
}

theme::Rgba scale(theme::Rgba c, float f) {
    return per_channel(c, [f](uint8_t v) { return static_cast<float>(v) * f; });
}

// f = 0 gives c and f = 1 gives d; open tiles use 0.78 to sit close to the map's background.
theme::Rgba blend(theme::Rgba c, theme::Rgba d, float f) {
    auto mix = [f](uint8_t x, uint8_t y) {
        return channel(static_cast<float>(x) + (static_cast<float>(y) - static_cast<float>(x)) * f);
    };
    return theme::Rgba{mix(c.r, d.r), mix(c.g, d.g), mix(c.b, d.b), 255};
}

Readable readable(theme::Rgba c) {
    // Computed once, on the first call.
    static const float light = luminance(LIGHT_LABEL);
    static const float dark = luminance(DARK_LABEL);
    // The label must read on the lightest part of the cushion (its top) and,
    // when dark, on its darkest (the bottom).
    if (contrast(luminance(lighten(c, 0.1f)), light) >= CONTRAST) return {c, LIGHT_LABEL};
    // Each round lightens the fill 5% towards white and retests the dark label against the
    // cushion's bottom, which is the fill scaled by 0.9.
    for (int round = 0; round < LIGHTENINGS; ++round) {
        if (contrast(luminance(scale(c, 0.9f)), dark) >= CONTRAST) return {c, DARK_LABEL};
        c = lighten(c, 0.05f);
    }
    // After the last round the lightened fill is returned with the dark label, whether or not the
    // contrast was reached.
    return {c, DARK_LABEL};
}

std::string clip(std::string_view text, float width) {
    // At 7 px a character a 50 px label allows 7 characters, so "filename.txt" becomes "filena…".
    const float allowed = std::floor(width / 7.0f);
    // Compared before any conversion: a width that is not a number, or
    // negative, allows one character; one at least as long as the text in
    // bytes keeps it whole.
    if (allowed >= static_cast<float>(text.size())) return std::string(text);
    const size_t n = allowed >= 1 ? static_cast<size_t>(allowed) : 1;
    size_t i = 0;
    size_t keep = 0;  // bytes of the first n - 1 characters
    for (size_t count = 0; i < text.size(); ++count) {
        // Remembers where the (n-1)th character ends so that the ellipsis takes the nth place,
        // keeping n characters in all; with n = 1 the result is "…" alone.
        if (count == n - 1) keep = i;
        // Reached only when an (n+1)th character exists, so a text of exactly n characters that is
        // longer in bytes falls through whole.
        if (count == n) return std::string(text.substr(0, keep)) + "…";
        text::next_code_point(text, i);
    }
    return std::string(text);
}

void pattern(const Rect& r, paint::Painter& painter, theme::Rgba colour, float spacing, int direction) {
    const float h = r.height();
    // A zero, negative or non-finite spacing, or a non-finite edge, would keep x below r.x1 for
    // ever.
    if (!(spacing > 0) || !std::isfinite(spacing) || !std::isfinite(r.x0) || !std::isfinite(r.x1) ||
        !std::isfinite(r.y0) || !std::isfinite(r.y1)) {
        return;
    }
    // Lines start h left of r so that every 45-degree line crossing r is drawn: for r 20 wide and
    // 10 high with spacing 6, x runs -10, -4, 2, 8, 14.
    for (uint64_t k = 0;; ++k) {
        const float x = r.x0 - h + static_cast<float>(k) * spacing;
        if (!(x < r.x1)) break;
        ImVec2 a = direction > 0 ? ImVec2(x, r.y1) : ImVec2(x, r.y0);
        ImVec2 b = direction > 0 ? ImVec2(x + h, r.y0) : ImVec2(x + h, r.y1);
        if (clip_segment(r, a, b)) painter.line(a, b, colour, 1);
    }
}

MapResponse show(const model::Analysis& analysis, std::span<const Tile> tiles, std::optional<uint32_t> selected,
                 const Rect& area) {
    paint::DrawList painter(ImGui::GetWindowDrawList());
    return show(painter, analysis, tiles, selected, area);
}

MapResponse show(paint::Painter& painter, const model::Analysis& analysis, std::span<const Tile> tiles,
                 std::optional<uint32_t> selected, const Rect& area) {
    MapResponse out;
    // Read over the whole area before painting; hovering and clicks are resolved to a tile only at
    // the end.
    out.response = sense::area("##map", im_rect(area));
    const bool pointed = out.response.hovered;  // the pointer is over the map
    const ImVec2 pointer = out.response.pointer;

    const theme::Palette& palette = theme::palette();
    const Tree& tree = analysis.tree;
    auto colour = [&](size_t index) { return theme::colour_of(palette, index); };
    // A tile of another tree (the tile cache of an earlier scan) names a node
    // this tree may not have.
    auto shows_a_node = [&](const Tile& t) { return t.node < tree.size() && t.node < analysis.meanings.size(); };

    // The clip holds until show returns, so nothing painted below leaves the area.
    paint::Clip clipped(painter, im_rect(area));
    painter.fill(im_rect(area), colour(theme::col::MAP));

    const theme::Rgba header_line = theme::at_alpha(palette.colours[theme::col::OVERLAY], palette.dark ? 16 : 20);
    const theme::Rgba hatch{0, 0, 0, 46};
    // A closed tile's look follows from its category and depth alone: worked
    // out once per pair (the label rule may lighten many times).
    constexpr size_t KEPT_DEPTHS = 16;
    // Six tints (capped on `tint` below) by sixteen depths; slot tint * 16 + depth stays below 96.
    std::array<std::optional<Readable>, 6 * KEPT_DEPTHS> looks;
    auto look_of = [&](uint8_t tint, theme::Rgba c, uint8_t depth) {
        auto work_out = [&] {
            // Depth 0 gives 0.94 and depth 5 gives 0.54; from depth 12 the sum exceeds 1, so the
            // colour scales to black and `readable` must lighten it.
            const float shade = 1.0f - std::min(1.0f, static_cast<float>(depth) * 0.08f + 0.06f);
            return readable(scale(c, shade));
        };
        if (depth >= KEPT_DEPTHS) return work_out();
        std::optional<Readable>& kept = looks[tint * KEPT_DEPTHS + depth];
        if (!kept) kept = work_out();
        return *kept;
    };
    const Tile* hovered = nullptr;
    for (const Tile& tile : tiles) {
        if (!shows_a_node(tile)) continue;
        const Rect& r = tile.rect;
        const float w = r.width();
        const float h = r.height();
        const uint8_t tint = std::min<uint8_t>(analysis.tint(tile.node), 5);
        const theme::Rgba c = colour(tint);
        theme::Rgba label_colour = colour(theme::col::TEXT);
        if (tile.open) {
            painter.fill(im_rect(r), blend(c, colour(theme::col::MAP), 0.78f), 3);
            painter.line(ImVec2(r.x0 + 2, r.y0 + 0.5f), ImVec2(r.x1 - 2, r.y0 + 0.5f), header_line, 1);
        } else {
            const Readable look = look_of(tint, c, tile.depth);
            label_colour = look.label;
            // Top and bottom are the same two shades `readable` tested the label against.
            painter.cushion(im_rect(r), lighten(look.fill, 0.1f), scale(look.fill, 0.9f));
            painter.stroke(im_rect(r), scale(c, 0.45f), 1, 2);
            if (w > HATCH_MIN && h > HATCH_MIN) {
                const Meaning m = analysis.meanings[tile.node];
                // Protected nodes get one set of lines; shared nodes get both, crossed.
                if (m == Meaning::Shared || m == Meaning::Protected) pattern(r, painter, hatch, HATCH_SPACING, +1);
                if (m == Meaning::Shared) pattern(r, painter, hatch, HATCH_SPACING, -1);
            }
        }
        if (pointed && inside(r, pointer)) hovered = &tile;  // later tiles lie inside earlier ones

        // Open tiles need only width for their one-line header; closed tiles also need height for
        // a name line.
        const bool labelled = tile.open ? w > 60 : w > 64 && h > 30;
        if (!labelled) continue;
        const std::string name = text::lossy_utf8(tree.name(tile.node));
        const uint64_t size = tree.node(tile.node).alloc;
        if (tile.open) {
            painter.text(ImVec2(r.x0 + 5, r.y0 + 2), theme::Family::Semibold, 12, label_colour,
                         clip(name + "  " + model::bytes(size), w - 10));
        } else {
            painter.text(ImVec2(r.x0 + 6, r.y0 + 5), theme::Family::Semibold, 12.5f, label_colour, clip(name, w - 12));
            // The size line needs height below the name, so short tiles show the name only.
            if (h > 46) {
                painter.text(ImVec2(r.x0 + 6, r.y0 + 21), theme::Family::Monospace, 12, label_colour,
                             model::bytes(size));
            }
        }
    }

    // Only the selected node's first valid tile is outlined.
    if (selected) {
        for (const Tile& tile : tiles) {
            if (tile.node != *selected || !shows_a_node(tile)) continue;
            painter.stroke(im_rect(tile.rect), colour(theme::col::TEXT), 2, 2);
            break;
        }
    }
    // Drawn after the selection so that the hover outline lies on top.
    if (hovered) {
        const theme::Rgba ink = palette.dark ? theme::Rgba{190, 190, 190, 190} : theme::Rgba{0, 0, 0, 150};
        painter.stroke(im_rect(hovered->rect), ink, 1.5f, 2);

        const uint32_t n = hovered->node;
        const sense::Response& resp = out.response;
        // A secondary click sets clicked as well, and only a directory's tile reports opened.
        if (resp.clicked || resp.secondary_clicked) out.clicked = n;
        if (resp.double_clicked && tree.node(n).is_dir()) out.opened = n;
        if (resp.secondary_clicked) out.secondary = n;
        out.hovered = Hovered{n, pointer};
    }
    return out;
}

}  // namespace map
