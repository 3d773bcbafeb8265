#pragma once
// The font atlas's pixels and glyph tables, made by FreeType and a rectangle
// packer into plain buffers: no Dear ImGui here, so a sheet can be made on
// any thread while the UI thread keeps drawing with the atlas it has. The
// theme turns a finished sheet into Dear ImGui's atlas on the UI thread.
//
// A sheet follows Dear ImGui's FreeType builder glyph for glyph: the same
// size request, load flags, rendering, offsets and advances, so text
// measures and draws the same whichever of the two made the atlas.

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "app/kit/fonts.h"

namespace raster {

// Code points as inclusive ranges in ascending order.
using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;

// One face at one size, merged into a font after the sources before it: it
// gives the font those code points of `ranges` that it has and that no
// earlier source of the font gave.
struct Source {
    std::span<const uint8_t> bytes;  // must outlive every sheet made from it
    int face_index = 0;
    float pixels = 0;  // ascender minus descender, in whole pixels, as FreeType renders it
    // The glyphs are drawn at `scale` times the size they were rendered at:
    // 1 but where a size is rendered once for several (an atlas that would
    // not hold every size).
    float scale = 1;
    bool hinted = false;  // light hinting, else none
    Ranges ranges;
};

struct Font {
    std::vector<Source> sources;  // the first sets the font's size and line
};

struct Recipe {
    std::vector<Font> fonts;
    // Rectangles of Dear ImGui's own pictures (the white pixel, the mouse
    // cursors, the thick lines): width and height, placed without padding.
    std::vector<std::pair<int, int>> extras;
    int max_side = 4096;  // the texture's largest width and height
};

// A glyph as its font shows it: the quad relative to the pen (y down from the
// line's top), its place in the texture and the advance.
struct Glyph {
    uint32_t code_point = 0;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    float advance = 0;
};

struct SourceGlyphs {
    float ascent = 0;  // in pixels, rounded up as Dear ImGui's builder rounds them
    float descent = 0;
    std::vector<Glyph> glyphs;  // in code point order
};

// What identifies one rendered bitmap: the same key is the same pixels.
struct Key {
    const uint8_t* face = nullptr;
    int face_index = 0;
    float pixels = 0;
    bool hinted = false;
    uint32_t code_point = 0;
    bool operator==(const Key&) const = default;
};

// A rendered bitmap and where it lies in the sheet.
struct Placed {
    Key key;
    bool drawn = false;  // FreeType gave a bitmap (an empty one for a blank)
    int x = 0, y = 0;    // top-left corner of the bitmap in the sheet
    int width = 0, height = 0;
    int left = 0, top = 0;  // the bitmap's offset from the pen, y up
    float advance = 0;      // whole pixels
};

struct Sheet {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;             // width × height coverage values
    std::vector<std::vector<SourceGlyphs>> fonts;  // per font, per source
    std::vector<std::pair<int, int>> extras;  // top-left corner of each extra rectangle
    std::vector<Placed> placed;               // every distinct bitmap, for the next sheet to reuse
    size_t rendered = 0;                      // bitmaps FreeType rendered for this sheet
    size_t reused = 0;                        // bitmaps copied from the previous sheet
    uint64_t area = 0;                        // pixels the padded glyph rectangles take
};

// Why no sheet came.
enum class Failure : uint8_t { TooLarge, Stopped };

// Renders and packs the recipe. Bitmaps that `previous` holds under the same
// key are copied from it instead of rendered again. Fails when the glyphs do
// not fit a square of max_side, or when `stop` is set (checked between
// glyphs).
std::optional<Sheet> build(const Recipe& recipe, const Sheet* previous = nullptr,
                           const std::atomic<bool>* stop = nullptr, Failure* failure = nullptr);

// What the atlas needs to know of a face before rendering from it: whether
// FreeType can use it, its line metrics and the code points below U+10000 it
// maps to a glyph. Looked up once per face and kept for the run; safe from
// any thread.
struct Facts {
    bool usable = false;
    fonts::Metrics metrics;
    Ranges cover;
};
const Facts& facts(std::span<const uint8_t> bytes, int face_index);

}  // namespace raster
