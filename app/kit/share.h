#pragma once
// The share picture: after a move to the Trash the user can share how much
// space came back and how many items moved (never their names) as a
// 1200 × 630 PNG saved in Downloads.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <cairo.h>

#include "app/kit/png_codec.h"
#include "app/model/history.h"
#include "system/dir.h"

namespace share {

inline constexpr uint32_t WIDTH = 1200;
inline constexpr uint32_t HEIGHT = 630;
inline constexpr size_t CANVAS_BYTES = size_t{WIDTH} * HEIGHT * 4;

// The product's web address, written under the card.
inline constexpr std::string_view ADDRESS = "kestrane.example";

// The texts of one picture, in this system's wording.
struct Card {
    std::string amount;      // the bytes given back, as model::bytes writes them
    std::string caption;     // what happened to the items
    std::string count_line;  // how many items moved, each checked again first

    // Nothing when no item of the receipt is still away or none gave
    // anything back. `in_trash` tells whether its item j lies in the Trash
    // by the move and was not put back (model::moved_to_trash, which follows
    // the Trash count for a line whose move could not be told); none: where
    // its receipt says it moved there.
    static std::optional<Card> from_receipt(const model::Receipt& receipt,
                                            const std::function<bool(size_t item)>& in_trash = {});

    bool operator==(const Card&) const = default;
};

// ---- text ----

// An OpenType variation setting as written by hand: an axis name and value.
struct Variation {
    std::string name;
    float value = 0;
};

// One font to shape and draw with. The bytes are shared, never copied, and
// must outlive every use of the face.
struct Face {
    std::span<const uint8_t> bytes;
    unsigned index = 0;
    std::vector<Variation> variations;
};

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
};

// One line of text to draw.
struct TextRun {
    std::string_view text;
    const Face* face = nullptr;
    float size = 0;       // px
    float x = 0;          // pen start on the baseline; the right end when right-aligned
    float y = 0;          // baseline
    float tracking = 0;   // em, added between glyphs
    float max_width = 0;  // px; a wider run is drawn smaller to fit
    Rgb colour;
    bool right_aligned = false;
};

struct Glyph {
    uint32_t id = 0;
    float x = 0;  // relative to the pen start, y down
    float y = 0;
};

struct Shaped {
    std::vector<Glyph> glyphs;
    float width = 0;
    std::vector<int16_t> coords;  // normalised variation coordinates (2.14)
};

// The OpenType axis tag of a variation setting's name: 1 to 4 printable
// ASCII characters, the first not a space and nothing but spaces after a
// space, padded with spaces. Nothing for any other name.
std::optional<uint32_t> axis_tag(std::string_view name);

// Shapes text as one run with HarfBuzz's own reading of the font (no
// hinting, no rounding of advances). Tracking is added between glyphs, never
// after the last. A face whose bytes are not a font stops the program: the
// embedded faces are checked when they are loaded.
Shaped shape(const Face& face, std::string_view text, float size, float tracking);

// How a run lands: the size it is drawn at (smaller when it would be wider
// than its maximum width), its glyphs at that size and where its pen starts.
struct Fitted {
    float size = 0;
    Shaped shaped;
    float pen_x = 0;
};
Fitted fit(const TextRun& run);

// What draw needs across the runs of one picture: the unhinted font
// options. The Cairo faces themselves are made once per font and kept.
class Resources {
public:
    Resources();
    ~Resources();
    Resources(const Resources&) = delete;
    Resources& operator=(const Resources&) = delete;

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// Shapes the run, fits it to its maximum width and fills its glyphs in its
// colour, unhinted and anti-aliased.
void draw(cairo_t* cr, Resources& resources, const TextRun& run);

// ---- pixels ----

// Composites a premultiplied RGBA picture of w × h with its top left at
// (x, y) over the 1200 × 630 RGBA canvas: each colour channel becomes
// min(255, canvas × (255 − alpha) / 255 + source); the canvas alpha stays.
// Pixels outside the canvas are skipped. False (and nothing drawn) when the
// source holds fewer than w × h × 4 bytes.
bool over(std::span<uint8_t> canvas, std::span<const uint8_t> source, uint32_t w, uint32_t h, int64_t x,
          int64_t y);

// The decoder of png_codec: 8-bit straight RGBA, or nothing.
std::optional<png_codec::Image> decode(std::span<const uint8_t> png);

// The picture's artwork as PNG bytes.
struct Art {
    std::span<const uint8_t> background;  // 1200 × 630
    std::span<const uint8_t> icon;        // 44 × 44 RGBA

    static Art embedded();
};

// The picture as 1200 × 630 RGBA bytes, alpha 255 everywhere. Cannot fail:
// a background that does not decode to 1200 × 630 gives a flat field, and an
// icon that does not decode is left out.
std::vector<uint8_t> render(const Card& card, const Art& art = Art::embedded());

// Saves the RGBA pixels of a 1200 × 630 picture as an 8-bit RGB PNG in
// Downloads under `home` (the home folder itself when there is no
// Downloads folder): "Kestrane result.png", else the first free
// "Kestrane result N.png" for N from 2 to 999, else replacing the first.
// Never writes through a symbolic link nor into an existing file; a failed
// save leaves nothing behind. Returns the saved path or the error's text.
std::expected<std::string, std::string> save(std::span<const uint8_t> pixels, std::string_view home,
                                             sys::Fs& fs = sys::Fs::real());

}  // namespace share
