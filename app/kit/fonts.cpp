/*
 * Embeds the font files into the binary and answers questions about a face's bytes through
 * FreeType: the nearest named instance of a variable font, line metrics, the bake height, the
 * Basic Multilingual Plane coverage and glyph names. Each query opens its own FreeType library and
 * face through Opened and closes both on return, so calls share no FreeType state. The only shared
 * state is map_file's cache of read-only mappings behind a mutex; they are never unmapped, so the
 * spans it hands out stay valid for the whole run.
 */
#include "app/kit/fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>

#include "app/kit/embed.h"

#ifndef KESTRANE_FONT_DIR
#error "KESTRANE_FONT_DIR names the folder of the font files to embed"
#endif

// The extern declarations below read each embedded file as the symbol pair kestrane_font_<name>
// and kestrane_font_<name>_end.
#define KESTRANE_EMBED(name, file) KESTRANE_EMBED_FILE("kestrane_font_" name, KESTRANE_FONT_DIR "/" file)

KESTRANE_EMBED("plex", "IBMPlexSans_400Regular.ttf");
KESTRANE_EMBED("plex_medium", "IBMPlexSans_500Medium.ttf");
KESTRANE_EMBED("plex_semibold", "IBMPlexSans_600SemiBold.ttf");
KESTRANE_EMBED("plex_mono", "IBMPlexMono_400Regular.ttf");
KESTRANE_EMBED("lucide", "lucide.ttf");

extern "C" {
extern const uint8_t kestrane_font_plex[], kestrane_font_plex_end[];
extern const uint8_t kestrane_font_plex_medium[], kestrane_font_plex_medium_end[];
extern const uint8_t kestrane_font_plex_semibold[], kestrane_font_plex_semibold_end[];
extern const uint8_t kestrane_font_plex_mono[], kestrane_font_plex_mono_end[];
extern const uint8_t kestrane_font_lucide[], kestrane_font_lucide_end[];
}

namespace fonts {

namespace {

std::span<const uint8_t> between(const uint8_t* begin, const uint8_t* end) {
    return {begin, static_cast<size_t>(end - begin)};
}

// These keys use hyphens where the embed names use underscores; bytes_of and callers match on
// these keys.
const Face FACES[] = {
    {"plex", between(kestrane_font_plex, kestrane_font_plex_end)},
    {"plex-medium", between(kestrane_font_plex_medium, kestrane_font_plex_medium_end)},
    {"plex-semibold", between(kestrane_font_plex_semibold, kestrane_font_plex_semibold_end)},
    {"plex-mono", between(kestrane_font_plex_mono, kestrane_font_plex_mono_end)},
    {"lucide", between(kestrane_font_lucide, kestrane_font_lucide_end)},
};

// One FreeType library and face for the length of a query.
class Opened {
public:
    // Leaves both pointers null on empty bytes, bytes too long for FT_Long, or a failed init or
    // open, so callers need only test face() through usable. FreeType reads the bytes in place, so
    // they must outlive this object.
    Opened(std::span<const uint8_t> bytes, int face_index) {
        if (bytes.empty() || bytes.size() > static_cast<size_t>(std::numeric_limits<FT_Long>::max())) return;
        if (FT_Init_FreeType(&lib_) != 0) {
            lib_ = nullptr;
            return;
        }
        if (FT_New_Memory_Face(lib_, bytes.data(), static_cast<FT_Long>(bytes.size()), face_index, &face_) != 0) {
            face_ = nullptr;
        }
    }
    ~Opened() {
        if (face_) FT_Done_Face(face_);
        if (lib_) FT_Done_FreeType(lib_);
    }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;

    FT_Face face() const { return face_; }
    FT_Library lib() const { return lib_; }

private:
    FT_Library lib_ = nullptr;
    FT_Face face_ = nullptr;
};

// A face the atlas can draw from: scalable, with a Unicode character map.
bool usable(FT_Face face) {
    // Selecting the Unicode map is what lets the later FT_Get_Char_Index and FT_Get_First_Char
    // calls take code points.
    return face && FT_IS_SCALABLE(face) && face->units_per_EM > 0 && FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0;
}

}  // namespace

std::span<const Face> embedded() { return FACES; }

std::span<const uint8_t> bytes_of(std::string_view key) {
    for (const Face& f : FACES) {
        if (f.key == key) return f.bytes;
    }
    return {};
}

std::optional<int> face_index_for(std::span<const uint8_t> bytes, std::span<const Axis> axes) {
    Opened o(bytes, 0);
    if (!usable(o.face())) return std::nullopt;
    if (!FT_HAS_MULTIPLE_MASTERS(o.face()) || axes.empty()) return 0;

    FT_MM_Var* mm = nullptr;
    // A variable face whose axes cannot be read falls back to the default instance.
    if (FT_Get_MM_Var(o.face(), &mm) != 0 || !mm) return 0;
    int best = 0;  // the default instance when no named one is closer
    double best_distance = std::numeric_limits<double>::infinity();
    for (FT_UInt i = 0; i < mm->num_namedstyles; ++i) {
        double distance = 0;
        for (FT_UInt a = 0; a < mm->num_axis; ++a) {
            const FT_ULong tag = mm->axis[a].tag;
            for (const Axis& want : axes) {
                const FT_ULong want_tag = FT_MAKE_TAG(want.tag[0], want.tag[1], want.tag[2], want.tag[3]);
                if (want_tag != tag) continue;
                const double range = static_cast<double>(mm->axis[a].maximum - mm->axis[a].minimum) / 65536.0;
                // Each difference is scaled by the axis's range, and axes not asked for add
                // nothing. For example, on a weight axis of 100 to 900, asking for 500 against an
                // instance at 600 adds (100 / 800)² = 0.015625.
                const double d = (mm->namedstyle[i].coords[a] / 65536.0 - want.value) / (range > 0 ? range : 1.0);
                distance += d * d;
            }
        }
        if (distance < best_distance) {
            best_distance = distance;
            // FreeType numbers named instances from 1 in the high 16 bits, so instance i becomes
            // (i + 1) << 16. Because the comparison is strict, a tie keeps the earlier instance.
            best = static_cast<int>(i + 1) << 16;
        }
    }
    FT_Done_MM_Var(o.lib(), mm);
    // The chosen instance is opened again. If it proves unusable, the answer is the default face
    // index 0.
    Opened check(bytes, best);
    return usable(check.face()) ? best : 0;
}

std::optional<Metrics> metrics(std::span<const uint8_t> bytes, int face_index) {
    Opened o(bytes, face_index);
    if (!usable(o.face())) return std::nullopt;
    return Metrics{o.face()->units_per_EM, o.face()->ascender, o.face()->descender};
}

float bake_height(const Metrics& m, float em) {
    // Degenerate metrics leave the size as asked. Otherwise, em 16 with ascender 1025, descender
    // -275 and 1000 units gives 16 × 1300 / 1000 = 20.8, which is baked at 21.
    if (m.units_per_em <= 0 || m.ascender <= m.descender) return em;
    const double height = static_cast<double>(em) * (m.ascender - m.descender) / m.units_per_em;
    return static_cast<float>(std::max(1.0, std::round(height)));
}

std::vector<std::pair<uint32_t, uint32_t>> coverage(std::span<const uint8_t> bytes, int face_index) {
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    Opened o(bytes, face_index);
    if (!usable(o.face())) return ranges;
    FT_UInt glyph = 0;
    FT_ULong c = FT_Get_First_Char(o.face(), &glyph);
    // FreeType walks the charmap in ascending order, so stopping at the first code point past
    // 0xFFFF ends the plane. A glyph of 0 means the map is exhausted. Adjacent code points merge,
    // so 0x41, 0x42, 0x43 give (0x41, 0x43).
    while (glyph != 0 && c <= 0xFFFF) {
        if (c > 0) {
            const auto cp = static_cast<uint32_t>(c);
            if (!ranges.empty() && ranges.back().second + 1 == cp) {
                ranges.back().second = cp;
            } else {
                ranges.emplace_back(cp, cp);
            }
        }
        c = FT_Get_Next_Char(o.face(), c, &glyph);
    }
    return ranges;
}

std::span<const uint8_t> map_file(const char* path) {
    // Never destroyed, like the mappings it records.
    static auto& lock = *new std::mutex;
    static auto& mapped = *new std::map<std::string, std::span<const uint8_t>>;
    std::lock_guard guard(lock);
    // The cache is keyed by the path string. A path that failed to map is not recorded, so it is
    // tried again on the next call.
    if (auto it = mapped.find(path); it != mapped.end()) return it->second;
    std::span<const uint8_t> bytes;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            // The mapping outlives the descriptor closed just below.
            void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (p != MAP_FAILED) bytes = {static_cast<const uint8_t*>(p), static_cast<size_t>(st.st_size)};
        }
        ::close(fd);
    }
    if (!bytes.empty()) mapped.emplace(path, bytes);
    return bytes;
}

std::string glyph_name(std::span<const uint8_t> bytes, uint32_t code_point) {
    Opened o(bytes, 0);
    if (!usable(o.face()) || !FT_HAS_GLYPH_NAMES(o.face())) return {};
    const FT_UInt glyph = FT_Get_Char_Index(o.face(), code_point);
    if (glyph == 0) return {};
    // FT_Get_Glyph_Name truncates to the buffer's size, so a longer name comes back cut short.
    char name[128] = {};
    if (FT_Get_Glyph_Name(o.face(), glyph, name, sizeof name) != 0) return {};
    return name;
}

}  // namespace fonts
