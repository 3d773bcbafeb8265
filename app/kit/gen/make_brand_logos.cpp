// Draws the brand tiles' logos at build time. The program ships no marks of
// other parties: each logo is a lettermark, the brand's initials in one
// neutral ink on a transparent ground, set in IBM Plex Sans SemiBold.
//
//   make_brand_logos FONT.ttf OUT
//
// writes the fourteen 64 × 64 RGBA pictures back to back in the brand
// table's order. Alpha is straight: every pixel carries the ink's colour,
// and only its alpha follows the letters' coverage, so that a texture
// sampled between an edge pixel and the ground blends towards the ink and
// never towards black.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/brand_keys.h"

namespace {

struct Mark {
    std::string_view key;
    std::string_view letters;
};

constexpr Mark MARKS[] = {
    {"androidstudio", "AS"}, {"yarn", "Y"},    {"xcode", "X"},    {"swift", "S"},      {"rust", "R"},
    {"python", "P"},         {"pnpm", "PN"},   {"npm", "N"},      {"homebrew", "HB"},  {"gradle", "G"},
    {"flutter", "F"},        {"docker", "D"},  {"cocoapods", "CP"}, {"apple", "A"},
};

constexpr bool same_keys() {
    if (std::size(MARKS) != brands::KEYS.size()) return false;
    for (size_t i = 0; i < std::size(MARKS); ++i) {
        if (MARKS[i].key != brands::KEYS[i]) return false;
    }
    return true;
}
static_assert(same_keys(), "one mark per brand key, in the table's order");

constexpr int SIDE = static_cast<int>(brands::SIDE);
// A dark grey that reads on the tiles' white in every palette.
constexpr uint8_t INK[3] = {0x3c, 0x41, 0x47};
// The letters' height when one letter stands alone; wider marks are set
// smaller until they fit INK_WIDTH.
constexpr int LETTER_HEIGHT = 30;
constexpr int INK_WIDTH = 46;
// A scratch canvas far larger than any mark, with the pen well inside it.
constexpr int CANVAS = 4 * SIDE;
constexpr int PEN_X = SIDE / 2;
constexpr int BASELINE = 3 * SIDE;

struct Coverage {
    std::vector<uint8_t> px = std::vector<uint8_t>(size_t{CANVAS} * CANVAS);
    int x0 = CANVAS, y0 = CANVAS, x1 = 0, y1 = 0;  // the ink's bounds, x1 and y1 past the end

    int width() const { return x1 > x0 ? x1 - x0 : 0; }
    int height() const { return y1 > y0 ? y1 - y0 : 0; }
};

// The letters set at `ppem` pixels to the em, or nothing when a glyph cannot
// be had.
bool set(FT_Face face, unsigned ppem, std::string_view letters, Coverage& out) {
    out = Coverage{};
    if (FT_Set_Pixel_Sizes(face, 0, ppem) != 0) return false;
    FT_Pos pen = FT_Pos{PEN_X} * 64;  // 26.6 fixed point
    for (char c : letters) {
        if (FT_Load_Char(face, static_cast<unsigned char>(c), FT_LOAD_RENDER | FT_LOAD_NO_HINTING) != 0) return false;
        const FT_GlyphSlot g = face->glyph;
        const FT_Bitmap& b = g->bitmap;
        if (b.pixel_mode != FT_PIXEL_MODE_GRAY || b.num_grays != 256) return false;
        const int left = static_cast<int>(pen >> 6) + g->bitmap_left;
        const int top = BASELINE - g->bitmap_top;
        for (unsigned row = 0; row < b.rows; ++row) {
            const uint8_t* src = b.buffer + static_cast<ptrdiff_t>(row) * b.pitch;
            for (unsigned col = 0; col < b.width; ++col) {
                const int x = left + static_cast<int>(col);
                const int y = top + static_cast<int>(row);
                if (src[col] == 0) continue;
                if (x < 0 || y < 0 || x >= CANVAS || y >= CANVAS) return false;
                uint8_t& dst = out.px[static_cast<size_t>(y) * CANVAS + static_cast<size_t>(x)];
                dst = std::max(dst, src[col]);
                out.x0 = std::min(out.x0, x);
                out.y0 = std::min(out.y0, y);
                out.x1 = std::max(out.x1, x + 1);
                out.y1 = std::max(out.y1, y + 1);
            }
        }
        pen += g->advance.x;
    }
    return out.width() > 0;
}

// One logo, or nothing when the letters cannot be set.
bool draw(FT_Face face, std::string_view letters, std::vector<uint8_t>& rgba) {
    // The em size that gives a capital its height: scaled from the face's
    // own capital height, found by setting an "H".
    Coverage c;
    constexpr unsigned PROBE = 100;
    if (!set(face, PROBE, "H", c)) return false;
    unsigned ppem = static_cast<unsigned>(PROBE * LETTER_HEIGHT / c.height());
    for (;; --ppem) {
        if (ppem < 8 || !set(face, ppem, letters, c)) return false;
        if (c.width() <= INK_WIDTH && c.height() <= INK_WIDTH) break;
    }
    // The ink's bounds centred in the square.
    const int dx = (SIDE - c.width()) / 2 - c.x0;
    const int dy = (SIDE - c.height()) / 2 - c.y0;
    rgba.assign(brands::LOGO_BYTES, 0);
    for (int y = 0; y < SIDE; ++y) {
        for (int x = 0; x < SIDE; ++x) {
            const size_t at = (static_cast<size_t>(y) * SIDE + static_cast<size_t>(x)) * 4;
            const int sx = x - dx;
            const int sy = y - dy;
            const bool inside = sx >= 0 && sy >= 0 && sx < CANVAS && sy < CANVAS;
            rgba[at] = INK[0];
            rgba[at + 1] = INK[1];
            rgba[at + 2] = INK[2];
            rgba[at + 3] = inside ? c.px[static_cast<size_t>(sy) * CANVAS + static_cast<size_t>(sx)] : 0;
        }
    }
    return true;
}

int fail(const char* what, const char* path) {
    std::fprintf(stderr, "make_brand_logos: %s: %s\n", what, path);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_brand_logos FONT.ttf OUT\n");
        return 2;
    }
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) return fail("cannot start FreeType", argv[1]);
    FT_Face face = nullptr;
    if (FT_New_Face(lib, argv[1], 0, &face) != 0) {
        FT_Done_FreeType(lib);
        return fail("cannot read the font", argv[1]);
    }
    std::vector<uint8_t> all;
    std::vector<uint8_t> one;
    bool drawn = true;
    for (const Mark& m : MARKS) {
        if (!(drawn = draw(face, m.letters, one))) break;
        all.insert(all.end(), one.begin(), one.end());
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    if (!drawn) return fail("the font lacks a letter of the marks", argv[1]);

    // Written aside and renamed, so that a failed run leaves no partial file
    // for the build to take as done.
    const std::string partial = std::string(argv[2]) + ".partial";
    std::FILE* f = std::fopen(partial.c_str(), "wb");
    if (!f) return fail("cannot write", partial.c_str());
    const bool written = std::fwrite(all.data(), 1, all.size(), f) == all.size();
    if (std::fclose(f) != 0 || !written || std::rename(partial.c_str(), argv[2]) != 0) {
        std::remove(partial.c_str());
        return fail("cannot write", argv[2]);
    }
    return 0;
}
