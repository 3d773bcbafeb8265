// The share picture's text: HarfBuzz shapes over the font bytes with its own
// font functions (exact advances in font units, never hinted or rounded),
// and Cairo fills the glyphs through FreeType with hinting off, so what is
// drawn is exactly as wide as what was measured.

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H

#include <cairo-ft.h>
#include <hb-ot.h>
#include <hb.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "app/kit/share.h"

namespace share {

namespace {

// Adapts a C destroy function into a unique_ptr deleter, so each HarfBuzz object made in shape is
// destroyed when its wrapper leaves scope, including when shape stops early.
template <class T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const { Free(p); }
};
using Blob = std::unique_ptr<hb_blob_t, Freer<hb_blob_t, hb_blob_destroy>>;
using HbFace = std::unique_ptr<hb_face_t, Freer<hb_face_t, hb_face_destroy>>;
using Font = std::unique_ptr<hb_font_t, Freer<hb_font_t, hb_font_destroy>>;
using Buffer = std::unique_ptr<hb_buffer_t, Freer<hb_buffer_t, hb_buffer_destroy>>;

// Ends the run rather than returning an empty shaping, since shape has no way to report a face it
// cannot read; it is called on sizes HarfBuzz cannot count and on faces with no glyphs.
[[noreturn]] void unreadable_face() {
    std::fputs("face checked when loaded\n", stderr);
    std::abort();
}

// The Cairo faces of the fonts drawn with, made once and kept for the whole
// run like the font bytes themselves: Cairo keeps scaled fonts and their
// glyphs in caches of its own, and handing it the same face each time lets
// it find them again instead of piling up new ones.
class Faces {
public:
    // Never destroyed: Cairo's caches hold these faces until the process ends.
    static Faces& shared() {
        // Function-local static initialisation runs once even when several threads call first, so
        // every caller gets the same Faces and the same cache.
        static Faces* faces = new Faces;
        return *faces;
    }

    // Looks an entry up by the identity of the font bytes (same pointer and length), the face
    // index and the normalized coordinates; on a miss it opens a FreeType face over those bytes,
    // applies the coordinates, wraps it for Cairo and records it. Returns a pointer the cache
    // keeps, which callers do not destroy, or nullptr on any failure; failures are not recorded,
    // so the next call tries again.
    cairo_font_face_t* face_for(const Face& f, const std::vector<int16_t>& coords) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Entry& e : entries_) {
            // Compares where the bytes are, not what they hold: the same font loaded into two
            // buffers gets two entries.
            if (e.bytes.data() == f.bytes.data() && e.bytes.size() == f.bytes.size() && e.index == f.index &&
                e.coords == coords) {
                return e.face;
            }
        }
        // The FreeType library is made on the first miss; if that fails library_ stays null and
        // every later miss retries.
        if (!library_ && FT_Init_FreeType(&library_) != 0) library_ = nullptr;
        // FT_New_Memory_Face takes the size as an FT_Long, so a larger buffer is refused instead
        // of being cast to a wrong length.
        if (!library_ || f.bytes.size() > static_cast<size_t>(std::numeric_limits<FT_Long>::max())) return nullptr;
        FT_Face ft = nullptr;
        // FreeType reads the bytes in place, so they must live as long as the face, which is why
        // the font bytes are kept for the whole run.
        if (FT_New_Memory_Face(library_, f.bytes.data(), static_cast<FT_Long>(f.bytes.size()),
                               static_cast<FT_Long>(f.index), &ft) != 0) {
            return nullptr;
        }
        // Empty coords draw the default instance; a face without variations ignores any coords it
        // is given.
        if (!coords.empty() && FT_HAS_MULTIPLE_MASTERS(ft)) {
            std::vector<FT_Fixed> blend;
            // Example: 16384 (1.0 in 2.14) becomes 65536 (1.0 in 16.16), and -8192 (-0.5) becomes
            // -32768.
            for (int16_t c : coords) blend.push_back(static_cast<FT_Fixed>(c) * 4);  // 2.14 to 16.16
            FT_Set_Var_Blend_Coordinates(ft, static_cast<FT_UInt>(blend.size()), blend.data());
        }
        // No hinting at load, so outlines keep the unhinted shapes whose advances HarfBuzz
        // measured. On success ft stays open alongside the Cairo face for as long as the entry
        // lives.
        cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(ft, FT_LOAD_NO_HINTING);
        // A failed create still returns an object that must be destroyed, and the FreeType face
        // opened for it is closed here.
        if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
            cairo_font_face_destroy(face);
            FT_Done_Face(ft);
            return nullptr;
        }
        // One entry per distinct bytes, index and coords, searched linearly on each call.
        entries_.push_back(Entry{f.bytes, f.index, coords, face});
        return face;
    }

private:
    // bytes is a view of the font data, not a copy; coords are HarfBuzz's normalized 2.14 values
    // as shape returns them.
    struct Entry {
        std::span<const uint8_t> bytes;
        unsigned index;
        std::vector<int16_t> coords;
        cairo_font_face_t* face;
    };

    // Guards both the lazy creation of library_ and entries_.
    std::mutex mutex_;
    FT_Library library_ = nullptr;
    std::vector<Entry> entries_;
};

}  // namespace

// Font options made once per Resources and reused by every draw: hinting and hinted metrics are
// off so Cairo places and sizes glyphs at the unrounded values shape computed, with grayscale
// antialiasing.
struct Resources::Impl {
    cairo_font_options_t* options = nullptr;

    Impl() {
        options = cairo_font_options_create();
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    }
    ~Impl() { cairo_font_options_destroy(options); }
};

Resources::Resources() : impl_(std::make_unique<Impl>()) {}
Resources::~Resources() = default;

// Turns a 1 to 4 character axis name into an OpenType tag padded with spaces. Example: "wght"
// gives the tag w,g,h,t; "ab" gives a,b,space,space; "a b", "", "abcde" and " ab" give nothing.
std::optional<uint32_t> axis_tag(std::string_view name) {
    if (name.empty() || name.size() > 4 || name[0] == ' ') return std::nullopt;
    char tag[4] = {' ', ' ', ' ', ' '};
    bool spaced = false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        // Only printable ASCII may appear in a tag.
        if (c < 0x20 || c > 0x7E) return std::nullopt;
        // Once a space appears only spaces may follow, so spaces can pad only the end.
        if (spaced && c != ' ') return std::nullopt;
        spaced = spaced || c == ' ';
        tag[i] = c;
    }
    return HB_TAG(tag[0], tag[1], tag[2], tag[3]);
}

// Builds a fresh HarfBuzz blob, face and font over the bytes on every call, applies the face's
// variations and shapes the UTF-8 text. Positions come out in pixels at `size`, with y flipped to
// point down as Cairo's does. The normalized coordinates are returned with the glyphs so draw can
// ask for the same instance.
Shaped shape(const Face& face, std::string_view text, float size, float tracking) {
    // hb_blob_create takes an unsigned length and hb_buffer_add_utf8 an int one.
    if (face.bytes.size() > std::numeric_limits<unsigned>::max() ||
        text.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
        unreadable_face();
    }
    // Read-only with no destroy callback: the blob borrows the bytes without copying them for the
    // duration of this call.
    Blob blob(hb_blob_create(reinterpret_cast<const char*>(face.bytes.data()), static_cast<unsigned>(face.bytes.size()),
                             HB_MEMORY_MODE_READONLY, nullptr, nullptr));
    HbFace hb_face(hb_face_create(blob.get(), face.index));
    // A face HarfBuzz cannot read shows up as zero glyphs rather than as an error.
    if (hb_face_get_glyph_count(hb_face.get()) == 0) unreadable_face();
    unsigned upem = hb_face_get_upem(hb_face.get());
    // Keeps the division below finite.
    if (upem == 0) upem = 1;
    // Example: size 26 over 2048 units per em gives about 0.0127, so an advance of 1229 units
    // becomes about 15.6 px.
    const float scale = size / static_cast<float>(upem);

    Font font(hb_font_create(hb_face.get()));
    // The font's scale is left at its default, the em, so every position below is in font units
    // and is scaled here.
    hb_ot_font_set_funcs(font.get());  // HarfBuzz's own reading of the font, in font units

    std::vector<hb_variation_t> variations;
    for (const Variation& v : face.variations) {
        // Names that are not valid tags are dropped without notice.
        if (auto tag = axis_tag(v.name)) variations.push_back(hb_variation_t{*tag, v.value});
    }
    // Called even with no variations, leaving the font at its default instance.
    hb_font_set_variations(font.get(), variations.data(), static_cast<unsigned>(variations.size()));
    Shaped out;
    unsigned coord_count = 0;
    // Normalized coordinates in 2.14, within -16384 to 16384, so each fits an int16_t; a font
    // without variations yields none.
    const int* coords = hb_font_get_var_coords_normalized(font.get(), &coord_count);
    for (unsigned i = 0; i < coord_count; ++i) out.coords.push_back(static_cast<int16_t>(coords[i]));

    Buffer buffer(hb_buffer_create());
    const int length = static_cast<int>(text.size());
    hb_buffer_add_utf8(buffer.get(), text.data(), length, 0, length);
    // Direction, script and language are guessed from the text itself.
    hb_buffer_guess_segment_properties(buffer.get());
    hb_shape(font.get(), buffer.get(), nullptr, 0);

    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer.get(), &count);
    // Both calls report the same count, the number of glyphs after shaping.
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer.get(), &count);
    float pen = 0;
    out.glyphs.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        out.glyphs.push_back(Glyph{info[i].codepoint, pen + static_cast<float>(pos[i].x_offset) * scale,
                                   -(static_cast<float>(pos[i].y_offset) * scale)});
        // Tracking is in ems: 0.02 at size 20 adds 0.4 px after each glyph.
        pen += static_cast<float>(pos[i].x_advance) * scale + tracking * size;
    }
    // Takes back the tracking added after the last glyph. Example: two glyphs of 10 px with 0.4 px
    // tracking leave pen at 20.8 and a width of 20.4.
    out.width = count > 0 ? pen - tracking * size : 0;
    return out;
}

// Every shaped position is a font-unit value times size / upem, and tracking is also multiplied by
// size, so width grows in proportion to size. One reshape at the reduced size therefore lands on
// max_width up to float rounding. Example: width 250 against 200 at size 20 reshapes at 16.
Fitted fit(const TextRun& run) {
    Fitted f{run.size, shape(*run.face, run.text, run.size, run.tracking), run.x};
    // The width check avoids dividing by zero; a max_width of 0 or less gives a size of 0 or less,
    // which draw then skips.
    if (f.shaped.width > 0 && f.shaped.width > run.max_width) {
        f.size = run.size * (run.max_width / f.shaped.width);
        f.shaped = shape(*run.face, run.text, f.size, run.tracking);
    }
    // For right-aligned runs run.x is the right edge, so the text ends there.
    if (run.right_aligned) f.pen_x = run.x - f.shaped.width;
    return f;
}

void draw(cairo_t* cr, Resources& resources, const TextRun& run) {
    const Fitted f = fit(run);
    // A size of 0 would leave the context in an error state for every later run.
    if (f.shaped.glyphs.empty() || !(f.size > 0)) return;
    // The coordinates come from shaping, so the outlines drawn are those of the instance that was
    // measured.
    cairo_font_face_t* face = Faces::shared().face_for(*run.face, f.shaped.coords);
    if (!face) return;

    std::vector<cairo_glyph_t> glyphs;
    glyphs.reserve(f.shaped.glyphs.size());
    for (const Glyph& g : f.shaped.glyphs) {
        // cairo_show_glyphs puts each glyph's origin, which lies on the baseline, at these
        // coordinates, so run.y is the baseline.
        glyphs.push_back(cairo_glyph_t{g.id, static_cast<double>(f.pen_x) + g.x, static_cast<double>(run.y) + g.y});
    }
    // save and restore leave the caller's font, source and options as they were once the run is
    // drawn.
    cairo_save(cr);
    cairo_set_font_face(cr, face);
    cairo_set_font_size(cr, f.size);
    cairo_set_font_options(cr, resources.impl().options);
    // Colour bytes 0 to 255 map to 0 to 1; text is always drawn opaque.
    cairo_set_source_rgba(cr, run.colour.r / 255.0, run.colour.g / 255.0, run.colour.b / 255.0, 1.0);
    cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
    cairo_restore(cr);
}

}  // namespace share
