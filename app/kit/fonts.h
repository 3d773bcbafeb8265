#pragma once
// The font faces built into the program, and what the theme needs to know
// about a face before handing it to Dear ImGui: which characters it covers and
// how large to bake it so that its em comes out at the size asked for.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fonts {

struct Face {
    std::string_view key;
    std::span<const uint8_t> bytes;
};

// The embedded faces, in registration order: "plex", "plex-medium",
// "plex-semibold", "plex-mono", "lucide". The bytes live for the whole run.
std::span<const Face> embedded();
std::span<const uint8_t> bytes_of(std::string_view key);  // empty for an unknown key

// An OpenType variation setting: a four-letter axis tag and its value.
struct Axis {
    char tag[5];
    float value;
};

// What FreeType reports of a face, or nothing when the bytes are not a font
// it can open.
struct Metrics {
    int units_per_em = 0;
    int ascender = 0;   // the face's own line metrics, in font units
    int descender = 0;  // negative below the baseline
};

// Opens the bytes as a face and, for a variable font, picks the named
// instance nearest to the axis settings (Dear ImGui renders instances, not
// arbitrary coordinates). Returns the face index to hand to the atlas, or
// nothing when the bytes are not a usable font.
std::optional<int> face_index_for(std::span<const uint8_t> bytes, std::span<const Axis> axes);

std::optional<Metrics> metrics(std::span<const uint8_t> bytes, int face_index = 0);

// Dear ImGui sizes a face by ascender minus descender, FreeType rounds that
// to whole pixels: the pixel height to bake so the em is as close as it gets
// to `em` pixels.
float bake_height(const Metrics& m, float em);

// The code points of the Basic Multilingual Plane that the face maps to a
// glyph, as inclusive ranges in ascending order.
std::vector<std::pair<uint32_t, uint32_t>> coverage(std::span<const uint8_t> bytes, int face_index = 0);

// The whole file mapped read-only for the rest of the run (one mapping per
// path, however often asked), or empty when it cannot be opened or is empty.
// A font mapped rather than read costs only the pages its baked glyphs touch.
std::span<const uint8_t> map_file(const char* path);

// The glyph name of the font's own name table for a code point; empty when
// the face has no glyph there or no names.
std::string glyph_name(std::span<const uint8_t> bytes, uint32_t code_point);

}  // namespace fonts
