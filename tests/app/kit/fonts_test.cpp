/*
 * Checks the embedded font data and the atlas the theme builds from it. `fonts::embedded` lists
 * the faces in a fixed order, each with a known byte size, sane metrics and one code point it must
 * cover. `metrics`, `coverage` and `face_index_for` must refuse bytes that are not a font, and
 * `bake_height` turns an em and metrics into a whole-pixel height. With a `Frames` harness
 * running, the theme's faces must hold every icon, the typography characters and U+FFFD. Scripts
 * from system Noto faces appear only in the family and size pairs that draw names; a case is
 * skipped when its face file cannot be mapped.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/kit/fonts.h"
#include "app/kit/icons.h"
#include "app/kit/theme.h"
#include "tests/support/frame_harness.h"

namespace {

// Scans the inclusive `[lo, hi]` ranges in turn; an empty list covers nothing.
bool covers(const std::vector<std::pair<uint32_t, uint32_t>>& ranges, uint32_t cp) {
    for (auto [lo, hi] : ranges) {
        if (lo <= cp && cp <= hi) return true;
    }
    return false;
}

}  // namespace

TEST(Fonts, EmbeddedFacesAreTheFontFiles) {
    struct Case {
        const char* key;
        size_t bytes;
        uint32_t must_cover;
    };
    // These byte counts pin the exact embedded files. The lucide entry must cover a private-use
    // code point.
    const Case cases[] = {
        {"plex", 218236, U'€'},
        {"plex-medium", 218268, U'…'},
        {"plex-semibold", 218248, U'é'},
        {"plex-mono", 133796, U'0'},
        {"lucide", 676416, 0xE0DC},
    };
    // Cases are compared with `embedded()` by index, so their order must match its order.
    ASSERT_EQ(fonts::embedded().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.key);
        EXPECT_EQ(fonts::embedded()[i].key, c.key);
        const std::span<const uint8_t> bytes = fonts::bytes_of(c.key);
        EXPECT_EQ(bytes.size(), c.bytes);
        const auto m = fonts::metrics(bytes);
        ASSERT_TRUE(m);
        EXPECT_GT(m->ascender, m->descender);
        EXPECT_TRUE(covers(fonts::coverage(bytes), c.must_cover));
    }
    // A key that is not embedded gives an empty span.
    EXPECT_TRUE(fonts::bytes_of("sf").empty());
}

TEST(Fonts, UnusableBytesAreRefused) {
    const std::string junk = "not a font at all, just text";
    const std::span<const uint8_t> plex = fonts::bytes_of("plex");
    struct Case {
        const char* name;
        std::span<const uint8_t> bytes;
    };
    for (const Case& c : {Case{"empty", {}}, Case{"text", {reinterpret_cast<const uint8_t*>(junk.data()), junk.size()}},
                          Case{"cut short", plex.first(64)}}) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(fonts::face_index_for(c.bytes, {}));
        EXPECT_FALSE(fonts::metrics(c.bytes));
        EXPECT_TRUE(fonts::coverage(c.bytes).empty());
    }
    const fonts::Axis weight[] = {{"wght", 550}};
    // An axis asked of a static face still gives index 0.
    EXPECT_EQ(fonts::face_index_for(plex, weight), 0);  // a static face has one instance
}

TEST(Fonts, BakeHeightGivesTheEm) {
    struct Case {
        const char* name;
        fonts::Metrics m;
        float em;
        float height;
    };
    // Height is em × (ascender − descender) / first field, rounded to the nearest pixel. For
    // example, 13 × 1300/1000 = 16.9 gives 17, 22 × 1.3 = 28.6 gives 29, 16 × 1000/1000 gives 16,
    // and 12 × 2400/2048 ≈ 14.06 gives 14. All-zero metrics fall back to the em itself.
    const Case cases[] = {
        {"1.3 line", {1000, 1025, -275}, 13, 17},
        {"rounds to whole pixels", {1000, 1025, -275}, 22, 29},
        {"em-square face", {1000, 800, -200}, 16, 16},
        {"2048 units", {2048, 1900, -500}, 12, 14},
        {"broken metrics keep the em", {0, 0, 0}, 13, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fonts::bake_height(c.m, c.em), c.height);
    }
}

TEST(Fonts, AtlasHoldsEveryIconAndTheTextFaces) {
    testing_support::Frames frames;
    // Every icon must be baked into the Icons family at 16.
    for (const icons::Glyph& g : icons::GLYPHS) {
        SCOPED_TRACE(std::string(g.name));
        const theme::Font f = theme::font(theme::Family::Icons, 16);
        ASSERT_NE(f.face, nullptr);
        EXPECT_NE(f.face->FindGlyphNoFallback(static_cast<ImWchar>(g.code_point)), nullptr);
    }
    const theme::Font body = theme::font(theme::TextStyle::Body);
    for (ImWchar c : {ImWchar(u'A'), ImWchar(u'ß'), ImWchar(u'Ж'), ImWchar(u'…'), ImWchar(u'€')}) {
        EXPECT_NE(body.face->FindGlyphNoFallback(c), nullptr) << c;
    }
    // Text cut short ends in U+2026 rather than three dots.
    EXPECT_EQ(body.face->EllipsisChar, u'…');
}

namespace {
// Returns true only when the key is listed in `FALLBACK_FACES` and its file maps to some bytes; an
// unknown key gives false.
bool noto_present(const char* key) {
    for (const theme::FallbackFace& f : theme::FALLBACK_FACES) {
        if (key == std::string_view(f.key)) return !fonts::map_file(f.path).empty();
    }
    return false;
}
}  // namespace

TEST(Fonts, EveryFamilyDrawsTheTypographyAndReplacementCharacter) {
    testing_support::Frames frames;
    // What the pages print beside names, and U+FFFD for whatever no face
    // has, in every baked pair.
    const std::u16string typography = u"“”‘’›·…—−×↗≥≤→✓é€\uFFFD";
    for (const theme::Bake& b : theme::BAKES) {
        SCOPED_TRACE(std::to_string(static_cast<int>(b.family)) + " at " + std::to_string(b.em));
        const theme::Font f = theme::font(b.family, b.em);
        ASSERT_NE(f.face, nullptr);
        // Every pair, icons included, needs U+FFFD, because it is the fallback for characters no
        // face has.
        EXPECT_NE(f.face->FindGlyphNoFallback(0xFFFD), nullptr);
        EXPECT_EQ(f.face->FallbackChar, 0xFFFD);
        // Icon faces are exempt from the typography set.
        if (b.family == theme::Family::Icons) continue;
        for (char16_t c : typography) EXPECT_NE(f.face->FindGlyphNoFallback(c), nullptr) << int(c);
    }
    // Plex Mono lacks Greek; the monospace families take it from Plex Sans.
    EXPECT_NE(theme::font(theme::Family::Monospace, 13).face->FindGlyphNoFallback(u'λ'), nullptr);
}

TEST(Fonts, NamesInOtherScriptsDrawInTheirOwnLetters) {
    testing_support::Frames frames;
    struct Case {
        const char* name;
        const char* face;
        char16_t letter;
        theme::Family family;
        float em;
        bool drawn;
    };
    using F = theme::Family;
    // Ideographs, kana and Hangul are absent at start. Captions at 12 and titles at 22 are pairs
    // that get no name scripts at all.
    const Case cases[] = {
        {"Hebrew in list rows", "noto-hebrew", u'ש', F::Proportional, 13, true},
        {"Arabic in paths", "noto-arabic", u'ت', F::Monospace, 12.5f, true},
        {"Thai on map tiles", "noto-thai", u'ก', F::Semibold, 12, true},
        {"Devanagari in titles", "noto-devanagari-bold", u'क', F::Semibold, 17, true},
        {"Thai in the map tip's title", "noto-thai-bold", u'ก', F::Semibold, 13, true},
        {"Hebrew in the history's headings", "noto-hebrew-bold", u'ש', F::Semibold, 15, true},
        // Thousands of ideographs wait until names bring them.
        {"no Chinese at start", "noto-hebrew", u'照', F::Proportional, 13, false},
        {"no kana at start", "noto-hebrew", u'の', F::Monospace, 12, false},
        {"no Hangul at start", "noto-hebrew", u'한', F::Semibold, 17, false},
        {"captions draw no names", "noto-hebrew", u'ש', F::Proportional, 12, false},
        {"headings draw no names", "noto-hebrew-bold", u'ש', F::Title, 22, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!noto_present(c.face)) continue;  // without the system's fonts these draw as U+FFFD
        const theme::Font f = theme::font(c.family, c.em);
        // Presence of the glyph must equal `drawn` in both directions.
        EXPECT_EQ(f.face->FindGlyphNoFallback(c.letter) != nullptr, c.drawn);
    }
}
