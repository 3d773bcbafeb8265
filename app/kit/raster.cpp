/*
 * Builds a glyph texture sheet from a recipe of fonts, each a list of sources (font bytes, face
 * index, pixel size, hinting, code point ranges, scale), imitating Dear ImGui's FreeType builder.
 * A first pass walks every source and code point, deduplicates glyphs by Key, copies those present
 * in a previous sheet and renders the rest into a scratch buffer. A second pass packs the extras
 * and non-empty bitmaps with stb_rect_pack, doubling the width until they fit. The pixels are then
 * copied into the sheet, and finally each source's glyph list gets its screen quad and texture
 * coordinates. facts() separately caches per-font metrics behind a process-wide lock.
 */
#include "app/kit/raster.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <unordered_map>

#include "app/kit/fonts.h"

// The packer of Debian's stb, compiled here for this file alone.
#define STBRP_STATIC
#define STB_RECT_PACK_IMPLEMENTATION
#include <stb_rect_pack.h>

namespace raster {

namespace {

// Dear ImGui's default space between glyphs, so that sampling one glyph's
// edge never picks up its neighbour.
constexpr int PADDING = 1;
// Dear ImGui's characters are 16 bits wide here.
constexpr uint32_t LAST_CODE_POINT = 0xFFFF;

// Dear ImGui's builder rounds FreeType's 26.6 fixed-point values up to whole
// pixels this way (also for negative values).
long ft_ceil(FT_Pos x) { return static_cast<long>(((x + 63) & -64) / 64); }

// Starts from the face's address and mixes in each field with the usual golden-ratio hash-combine
// step; pixels is scaled by 64 so sizes differing by a 64th of a pixel hash apart.
struct KeyHash {
    size_t operator()(const Key& k) const {
        size_t h = std::hash<const void*>()(k.face);
        auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
        mix(static_cast<size_t>(k.face_index));
        mix(static_cast<size_t>(k.pixels * 64));
        mix(k.hinted ? 1 : 0);
        mix(k.code_point);
        return h;
    }
};

// One FreeType library for one build, and the faces it opened.
class Library {
public:
    // A failed init leaves lib_ null, and sized() then refuses every source, so no glyph is
    // produced.
    Library() {
        if (FT_Init_FreeType(&lib_) != 0) lib_ = nullptr;
    }
    ~Library() {
        // Faces are closed before the library that owns them.
        for (auto& [key, open] : faces_) {
            if (open.face) FT_Done_Face(open.face);
        }
        if (lib_) FT_Done_FreeType(lib_);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // The face at that size, or null when the bytes are no usable font.
    FT_Face sized(std::span<const uint8_t> bytes, int face_index, float pixels) {
        // FreeType takes the size as FT_Long, so larger buffers are refused rather than truncated.
        if (!lib_ || bytes.empty() || bytes.size() > static_cast<size_t>(std::numeric_limits<FT_Long>::max()))
            return nullptr;
        // Faces are keyed by the buffer's address and face index; FreeType reads the caller's
        // bytes in place, so they must stay alive until the build ends.
        Open& open = faces_[{bytes.data(), face_index}];
        // A failed open is remembered, so a broken font is attempted once per Library, not once
        // per source.
        if (!open.tried) {
            open.tried = true;
            if (FT_New_Memory_Face(lib_, bytes.data(), static_cast<FT_Long>(bytes.size()), face_index, &open.face) != 0) {
                open.face = nullptr;
            } else if (FT_Select_Charmap(open.face, FT_ENCODING_UNICODE) != 0) {
                FT_Done_Face(open.face);
                open.face = nullptr;
            }
        }
        if (!open.face) return nullptr;
        // The face keeps one size at a time; sources sharing a face at different sizes resize it
        // each time they are reached.
        if (open.pixels != pixels) {
            // As Dear ImGui asks: the whole pixel height is ascender minus
            // descender ("real dimensions").
            FT_Size_RequestRec req{};
            req.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
            req.width = 0;
            // The size is truncated to whole pixels before conversion to 26.6: 15.7 becomes 15, so
            // 960.
            req.height = static_cast<FT_Long>(static_cast<uint32_t>(pixels) * 64);
            if (FT_Request_Size(open.face, &req) != 0) return nullptr;
            open.pixels = pixels;
        }
        return open.face;
    }

private:
    // pixels starts at -1 so the first call always sets a size.
    struct Open {
        bool tried = false;
        FT_Face face = nullptr;
        float pixels = -1;
    };
    FT_Library lib_ = nullptr;
    std::map<std::pair<const uint8_t*, int>, Open> faces_;
};

// The bitmaps rendered for this sheet, back to back.
struct Rendered {
    // Each bitmap's rows are stored without padding, width bytes per row.
    std::vector<uint8_t> bytes;
    std::vector<size_t> at;  // per placed bitmap: its offset in `bytes`, or npos when the previous sheet has it
    std::vector<size_t> previous;  // per placed bitmap: its index in the previous sheet, or npos
};

// Marks "no offset", "no previous index" and "no rectangle" in the parallel vectors.
constexpr size_t NONE = static_cast<size_t>(-1);

// Renders one glyph as Dear ImGui's builder does, into `out`.
void render(FT_Face face, FT_UInt glyph_index, bool hinted, Placed& p, std::vector<uint8_t>& out) {
    // Embedded bitmaps are skipped so every glyph is drawn from outlines; hinted faces use light
    // hinting, others none.
    FT_Int32 flags = FT_LOAD_NO_BITMAP;
    flags |= hinted ? FT_LOAD_TARGET_LIGHT : (FT_LOAD_NO_HINTING | FT_LOAD_TARGET_NORMAL);
    if (FT_Load_Glyph(face, glyph_index, flags) != 0) return;
    FT_GlyphSlot slot = face->glyph;
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return;
    const FT_Bitmap& b = slot->bitmap;
    // Only 8-bit grey is accepted, though an empty bitmap such as a space passes; on any failure p
    // is left untouched and nothing is appended.
    if (b.pixel_mode != FT_PIXEL_MODE_GRAY && (b.width != 0 || b.rows != 0)) return;
    p.drawn = true;
    p.width = static_cast<int>(b.width);
    p.height = static_cast<int>(b.rows);
    p.left = slot->bitmap_left;
    p.top = slot->bitmap_top;
    // The advance is rounded up to whole pixels: 520 in 26.6 (8.125 px) becomes 9.
    p.advance = static_cast<float>(ft_ceil(slot->advance.x));
    for (unsigned row = 0; row < b.rows; ++row) {
        // The source pitch may exceed the width; only width bytes of each row are kept.
        const uint8_t* src = b.buffer + static_cast<ptrdiff_t>(row) * b.pitch;
        out.insert(out.end(), src, src + b.width);
    }
}

// The texture width Dear ImGui's builder picks for that much glyph area.
int width_for(uint64_t surface, int max_side) {
    // For an area of 300000 the side is about 548.7, below 0.7 × 1024, so 512; for 600000 it is
    // about 775.6, so 1024.
    const double side = std::sqrt(static_cast<double>(surface)) + 1;
    int w = side >= 4096 * 0.7 ? 4096 : side >= 2048 * 0.7 ? 2048 : side >= 1024 * 0.7 ? 1024 : 512;
    return std::min(w, max_side);
}

// Packs the rectangles into `width` columns and at most `max_height` rows;
// the rows used, or nothing when some did not fit.
std::optional<int> pack(std::vector<stbrp_rect>& rects, int width, int max_height) {
    if (rects.empty()) return 0;
    // One node per column, as the packer needs for full-quality packing.
    std::vector<stbrp_node> nodes(static_cast<size_t>(width));
    stbrp_context ctx;
    // The target is one pixel short and each rectangle one pixel larger, and bitmaps sit at the
    // rectangle's corner plus PADDING, so every bitmap has a blank gap on all sides, the texture
    // edge included.
    stbrp_init_target(&ctx, width - PADDING, max_height - PADDING, nodes.data(), static_cast<int>(nodes.size()));
    // The packer answers 1 only when every rectangle got a place.
    const bool all = stbrp_pack_rects(&ctx, rects.data(), static_cast<int>(rects.size())) == 1;
    if (!all) return std::nullopt;
    int used = 0;
    for (const stbrp_rect& r : rects) used = std::max(used, r.y + r.h);
    return used;
}

}  // namespace

std::optional<Sheet> build(const Recipe& recipe, const Sheet* previous, const std::atomic<bool>* stop,
                           Failure* failure) {
    auto fail = [&](Failure why) -> std::optional<Sheet> {
        if (failure) *failure = why;
        return std::nullopt;
    };
    Library ft;
    Sheet sheet;
    Rendered rendered;
    std::unordered_map<Key, size_t, KeyHash> index;
    // Maps each previous glyph's key to its index, so unchanged glyphs are copied instead of
    // rendered again.
    std::unordered_map<Key, size_t, KeyHash> before;
    if (previous) {
        before.reserve(previous->placed.size());
        for (size_t i = 0; i < previous->placed.size(); ++i) before.emplace(previous->placed[i].key, i);
    }
    // Per font and source: the code points it gives, with their bitmap.
    std::vector<std::vector<std::vector<std::pair<uint32_t, size_t>>>> uses(recipe.fonts.size());
    sheet.fonts.resize(recipe.fonts.size());
    // The stop flag is read once every 64 renders, not per glyph.
    size_t since_check = 0;

    for (size_t f = 0; f < recipe.fonts.size(); ++f) {
        const Font& font = recipe.fonts[f];
        // Per font, the first source that maps a code point claims it; later sources only fill the
        // gaps.
        std::vector<bool> taken(LAST_CODE_POINT + 1, false);
        uses[f].resize(font.sources.size());
        sheet.fonts[f].resize(font.sources.size());
        for (size_t s = 0; s < font.sources.size(); ++s) {
            const Source& src = font.sources[s];
            FT_Face face = ft.sized(src.bytes, src.face_index, src.pixels);
            // An unusable source keeps zero metrics and gives no glyphs.
            if (!face) continue;
            sheet.fonts[f][s].ascent = static_cast<float>(ft_ceil(face->size->metrics.ascender));
            sheet.fonts[f][s].descent = static_cast<float>(ft_ceil(face->size->metrics.descender));
            for (auto [lo, hi] : src.ranges) {
                // Ranges are clamped to 0xFFFF; the unsigned counter then steps to 0x10000 and the
                // loop ends.
                for (uint32_t c = lo; c <= std::min(hi, LAST_CODE_POINT); ++c) {
                    if (taken[c]) continue;
                    const FT_UInt glyph_index = FT_Get_Char_Index(face, c);
                    if (glyph_index == 0) continue;
                    taken[c] = true;  // a glyph that then fails to render is not looked for further on
                    const Key key{src.bytes.data(), src.face_index, src.pixels, src.hinted, c};
                    // The same bytes, face, size, hinting and code point, even in another font,
                    // share one placed bitmap.
                    auto known = index.find(key);
                    if (known == index.end()) {
                        Placed p{key};
                        size_t at = NONE, from = NONE;
                        if (auto old = before.find(key); old != before.end()) {
                            const Placed& q = previous->placed[old->second];
                            // The copy keeps the old bitmap's size and metrics; its position is
                            // reset because it is packed afresh.
                            p = q;
                            p.x = p.y = 0;
                            from = old->second;
                            ++sheet.reused;
                        } else {
                            at = rendered.bytes.size();
                            render(face, glyph_index, src.hinted, p, rendered.bytes);
                            ++sheet.rendered;
                            // Only fresh renders count towards the stop check, since copies are
                            // cheap.
                            if (stop && ++since_check >= 64) {
                                since_check = 0;
                                if (stop->load(std::memory_order_relaxed)) return fail(Failure::Stopped);
                            }
                        }
                        known = index.emplace(key, sheet.placed.size()).first;
                        sheet.placed.push_back(p);
                        rendered.at.push_back(at);
                        rendered.previous.push_back(from);
                    }
                    // Each source remembers its code points with the placed index, used when its
                    // glyph list is written.
                    uses[f][s].emplace_back(c, known->second);
                }
            }
        }
    }

    // The rectangles: the extras first, then every bitmap with pixels.
    std::vector<stbrp_rect> rects;
    rects.reserve(recipe.extras.size() + sheet.placed.size());
    // Extras come first so that rectangle e is extra e, which is what the copy of their positions
    // relies on.
    for (auto [w, h] : recipe.extras) rects.push_back(stbrp_rect{static_cast<int>(rects.size()), w, h, 0, 0, 0});
    std::vector<size_t> rect_of(sheet.placed.size(), NONE);
    for (size_t i = 0; i < sheet.placed.size(); ++i) {
        const Placed& p = sheet.placed[i];
        // Undrawn and empty glyphs get no rectangle; rect_of keeps NONE for them.
        if (!p.drawn || p.width == 0 || p.height == 0) continue;
        rect_of[i] = rects.size();
        rects.push_back(stbrp_rect{static_cast<int>(rects.size()), p.width + PADDING, p.height + PADDING, 0, 0, 0});
        sheet.area += static_cast<uint64_t>(p.width + PADDING) * static_cast<uint64_t>(p.height + PADDING);
    }
    std::optional<int> used;
    int width = width_for(sheet.area, recipe.max_side);
    // Each try repacks every rectangle from scratch; with max_side 2048 a start at 512 tries 512,
    // 1024, then 2048.
    for (;; width *= 2) {
        used = pack(rects, width, recipe.max_side);
        if (used || width >= recipe.max_side) break;
    }
    if (!used) return fail(Failure::TooLarge);
    sheet.width = width;
    // The height is the used rows rounded up to a multiple of 4, at least 4: 37 rows give 40, none
    // give 4.
    sheet.height = std::min(recipe.max_side, std::max(4, (*used + 3) & ~3));
    sheet.pixels.assign(static_cast<size_t>(sheet.width) * static_cast<size_t>(sheet.height), 0);

    // Extras get the raw rectangle corner, without the glyphs' padding offset.
    for (size_t e = 0; e < recipe.extras.size(); ++e) sheet.extras.emplace_back(rects[e].x, rects[e].y);
    for (size_t i = 0; i < sheet.placed.size(); ++i) {
        if (rect_of[i] == NONE) continue;
        Placed& p = sheet.placed[i];
        const stbrp_rect& r = rects[rect_of[i]];
        const size_t row = static_cast<size_t>(p.width);
        uint8_t* dst = sheet.pixels.data() + static_cast<size_t>(r.y + PADDING) * static_cast<size_t>(sheet.width) +
                       static_cast<size_t>(r.x + PADDING);
        const uint8_t* src = nullptr;
        size_t stride = row;
        // A fresh bitmap is read from the scratch buffer with its own width as stride; a copied
        // one from the previous sheet's pixels at its old place, with that sheet's width as
        // stride.
        if (rendered.at[i] != NONE) {
            src = rendered.bytes.data() + rendered.at[i];
        } else {
            const Placed& q = previous->placed[rendered.previous[i]];
            src = previous->pixels.data() + static_cast<size_t>(q.y) * static_cast<size_t>(previous->width) +
                  static_cast<size_t>(q.x);
            stride = static_cast<size_t>(previous->width);
        }
        for (int y = 0; y < p.height; ++y) {
            std::memcpy(dst + static_cast<size_t>(y) * static_cast<size_t>(sheet.width), src + static_cast<size_t>(y) * stride,
                        row);
        }
        p.x = r.x + PADDING;
        p.y = r.y + PADDING;
    }

    const float tw = static_cast<float>(sheet.width), th = static_cast<float>(sheet.height);
    for (size_t f = 0; f < recipe.fonts.size(); ++f) {
        if (sheet.fonts[f].empty()) continue;
        // Every source's glyphs stand on the first source's baseline.
        const float off_y = std::floor(sheet.fonts[f][0].ascent + 0.5f);
        for (size_t s = 0; s < sheet.fonts[f].size(); ++s) {
            // The scale sizes the quad and advance only; texture coordinates cover the bitmap as
            // packed.
            const float scale = recipe.fonts[f].sources[s].scale;
            std::vector<Glyph>& out = sheet.fonts[f][s].glyphs;
            out.reserve(uses[f][s].size());
            for (auto [c, i] : uses[f][s]) {
                const Placed& p = sheet.placed[i];
                // Undrawn glyphs are left out; drawn empty ones are kept for their advance but get
                // no texture coordinates here.
                if (!p.drawn) continue;
                Glyph g;
                g.code_point = c;
                g.x0 = static_cast<float>(p.left) * scale;
                g.y0 = static_cast<float>(-p.top) * scale + off_y;
                g.x1 = g.x0 + static_cast<float>(p.width) * scale;
                g.y1 = g.y0 + static_cast<float>(p.height) * scale;
                if (rect_of[i] != NONE) {
                    g.u0 = static_cast<float>(p.x) / tw;
                    g.v0 = static_cast<float>(p.y) / th;
                    g.u1 = static_cast<float>(p.x + p.width) / tw;
                    g.v1 = static_cast<float>(p.y + p.height) / th;
                }
                g.advance = p.advance * scale;
                out.push_back(g);
            }
        }
    }
    return sheet;
}

const Facts& facts(std::span<const uint8_t> bytes, int face_index) {
    // Never destroyed: a job thread may still ask while the program exits.
    static auto& lock = *new std::mutex;
    static auto& known = *new std::map<std::pair<const uint8_t*, int>, Facts>;
    // The lock is held while a new entry is computed, so concurrent callers wait even for other
    // fonts.
    std::lock_guard guard(lock);
    auto it = known.find({bytes.data(), face_index});
    if (it == known.end()) {
        Facts f;
        // A font without metrics is stored too, as not usable, so it is not examined again.
        if (const auto m = fonts::metrics(bytes, face_index)) {
            f.usable = true;
            f.metrics = *m;
            f.cover = fonts::coverage(bytes, face_index);
        }
        // Entries are never erased and map nodes do not move, so the returned reference stays
        // valid.
        it = known.emplace(std::make_pair(bytes.data(), face_index), std::move(f)).first;
    }
    return it->second;
}

}  // namespace raster
