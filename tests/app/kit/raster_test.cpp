/*
 * Checks raster::build, which turns a Recipe of fonts, each a list of face Sources with code-point
 * ranges, into one Sheet: a one-byte-per-pixel atlas, per-source glyph tables and placed extra
 * rectangles. A later source in a font gives only characters the earlier ones lacked, and every
 * source sits on the first one's baseline. Handing build the previous Sheet lets it reuse bitmaps,
 * counted in rendered and reused. A stop flag or a too-small max_side gives no sheet and a Failure
 * reason, and raster::facts is checked to keep what it reads of a face.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "app/kit/fonts.h"
#include "app/kit/raster.h"

namespace {

// Plex at 17 pixels for Latin-1, with Plex Mono at 16 after it: a small
// recipe with a merged face and a glyph both faces have.
raster::Recipe small_recipe() {
    raster::Recipe r;
    raster::Font& font = r.fonts.emplace_back();
    // The first source runs 0x20 to 0xFF, so the second source's only new character is U+2026,
    // which the first test asserts.
    font.sources.push_back(raster::Source{fonts::bytes_of("plex"), 0, 17, 1, true, {{0x20, 0xFF}}});
    font.sources.push_back(raster::Source{fonts::bytes_of("plex-mono"), 0, 16, 1, true, {{0x20, 0x7E}, {0x2026, 0x2026}}});
    // The first test uses this first pair as the width and height of extras[0], checking no
    // glyph's top-left falls inside 217 by 27 from its placed corner.
    r.extras = {{217, 27}, {65, 64}};
    return r;
}

// Turns a glyph's u and v back into whole pixels, rounding to nearest (u0 of 0.25 on a 512-wide
// sheet gives x0 = 128), then copies its rows out, so two glyphs compare equal only if both box
// size and coverage match.
std::vector<uint8_t> pixels_of(const raster::Sheet& s, const raster::Glyph& g) {
    std::vector<uint8_t> out;
    const int x0 = static_cast<int>(g.u0 * static_cast<float>(s.width) + 0.5f);
    const int y0 = static_cast<int>(g.v0 * static_cast<float>(s.height) + 0.5f);
    const int x1 = static_cast<int>(g.u1 * static_cast<float>(s.width) + 0.5f);
    const int y1 = static_cast<int>(g.v1 * static_cast<float>(s.height) + 0.5f);
    for (int y = y0; y < y1; ++y) {
        const uint8_t* row = s.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(s.width);
        out.insert(out.end(), row + x0, row + x1);
    }
    return out;
}

}  // namespace

TEST(Raster, MergedSourcesGiveEachCharacterOnceAndKeepTheFirstLine) {
    const std::optional<raster::Sheet> s = raster::build(small_recipe());
    ASSERT_TRUE(s);
    ASSERT_EQ(s->fonts.size(), 1u);
    const std::vector<raster::SourceGlyphs>& sources = s->fonts[0];
    ASSERT_EQ(sources.size(), 2u);
    // At least the 95 printable ASCII characters; more is allowed because the first range runs on
    // to 0xFF.
    EXPECT_GE(sources[0].glyphs.size(), 0x7E - 0x20 + 1u);
    ASSERT_EQ(sources[1].glyphs.size(), 1u) << "the mono face gives only what Plex lacked";
    EXPECT_EQ(sources[1].glyphs[0].code_point, 0x2026u);
    // Both sources stand on the first one's baseline.
    const raster::Glyph& a = sources[0].glyphs['A' - 0x20];
    EXPECT_EQ(a.code_point, uint32_t{'A'});
    // The test takes the shared baseline to be the first source's ascent rounded to a whole pixel,
    // and a capital's bottom edge must sit there.
    EXPECT_NEAR(a.y1, std::floor(sources[0].ascent + 0.5f), 0.01) << "a capital sits on the baseline";
    EXPECT_LT(sources[1].glyphs[0].y1, sources[0].ascent + 1);
    // Dear ImGui's own rectangles lie in the sheet, apart from every glyph.
    ASSERT_EQ(s->extras.size(), 2u);
    for (const raster::Glyph& g : sources[0].glyphs) {
        // Glyphs with no width, such as the space, have no bitmap in the sheet and are skipped.
        if (g.x1 == g.x0) continue;
        const float gx = g.u0 * static_cast<float>(s->width), gy = g.v0 * static_cast<float>(s->height);
        EXPECT_FALSE(gx >= static_cast<float>(s->extras[0].first) && gx < static_cast<float>(s->extras[0].first + 217) &&
                     gy >= static_cast<float>(s->extras[0].second) && gy < static_cast<float>(s->extras[0].second + 27))
            << g.code_point;
    }
}

TEST(Raster, ASheetMadeAgainTakesItsBitmapsFromThePreviousOne) {
    const raster::Recipe r = small_recipe();
    const std::optional<raster::Sheet> first = raster::build(r);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->reused, 0u);
    EXPECT_EQ(first->rendered, first->placed.size());

    // The same characters and one more.
    raster::Recipe more = r;
    // Adding U+2192 leaves every earlier glyph as it was, so exactly one bitmap must be drawn.
    more.fonts[0].sources[1].ranges.emplace_back(0x2192, 0x2192);
    const std::optional<raster::Sheet> second = raster::build(more, &*first);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->rendered, 1u) << "only the arrow is new";
    EXPECT_EQ(second->reused, first->placed.size());
    for (size_t s = 0; s < 2; ++s) {
        const auto& was = first->fonts[0][s].glyphs;
        const auto& now = second->fonts[0][s].glyphs;
        ASSERT_GE(now.size(), was.size());
        // Old glyphs keep their index, metrics and pixels; u and v are not compared, only the
        // pixels found through them.
        for (size_t i = 0; i < was.size(); ++i) {
            SCOPED_TRACE(was[i].code_point);
            EXPECT_EQ(now[i].code_point, was[i].code_point);
            EXPECT_EQ(now[i].x0, was[i].x0);
            EXPECT_EQ(now[i].y0, was[i].y0);
            EXPECT_EQ(now[i].x1, was[i].x1);
            EXPECT_EQ(now[i].advance, was[i].advance);
            EXPECT_EQ(pixels_of(*second, now[i]), pixels_of(*first, was[i]));
        }
    }
}

TEST(Raster, AScaledSourceDrawsItsBitmapsAtTheScale) {
    raster::Recipe plain;
    plain.fonts.emplace_back().sources.push_back(raster::Source{fonts::bytes_of("plex"), 0, 17, 1, true, {{'A', 'Z'}}});
    plain.fonts[0].sources.push_back(raster::Source{fonts::bytes_of("plex-mono"), 0, 16, 1, true, {{'0', '9'}}});
    raster::Recipe scaled = plain;
    // Only the mono source is scaled; its bitmaps are drawn once, and only their placement and
    // advance grow.
    scaled.fonts[0].sources[1].scale = 1.5f;
    const auto a = raster::build(plain);
    const auto b = raster::build(scaled);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(b->placed.size(), a->placed.size()) << "the same bitmaps";
    const float base = std::floor(a->fonts[0][0].ascent + 0.5f);
    const auto& one = a->fonts[0][1].glyphs;
    const auto& other = b->fonts[0][1].glyphs;
    ASSERT_EQ(one.size(), 10u);
    ASSERT_EQ(other.size(), 10u);
    for (size_t i = 0; i < one.size(); ++i) {
        SCOPED_TRACE(one[i].code_point);
        EXPECT_FLOAT_EQ(other[i].x0, one[i].x0 * 1.5f);
        EXPECT_FLOAT_EQ(other[i].x1 - other[i].x0, (one[i].x1 - one[i].x0) * 1.5f);
        // Distance from the baseline to the glyph top scales while the baseline stays: a top 12
        // above it becomes 18 above.
        EXPECT_FLOAT_EQ(base - other[i].y0, (base - one[i].y0) * 1.5f) << "still on the baseline";
        EXPECT_FLOAT_EQ(other[i].advance, one[i].advance * 1.5f);
        // Same atlas position, so the scaled source uses the unscaled bitmap rather than a larger
        // one.
        EXPECT_EQ(other[i].u0, one[i].u0);
    }
    // The first source is untouched.
    EXPECT_EQ(b->fonts[0][0].glyphs[0].advance, a->fonts[0][0].glyphs[0].advance);
}

TEST(Raster, NoSheetWhenTheGlyphsWouldNotFitOrTheBuildIsStopped) {
    std::atomic<bool> stop{true};
    struct Case {
        const char* name;
        int max_side;
        const std::atomic<bool>* stop;
        raster::Failure want;
    };
    const Case cases[] = {
        {"a texture too small for the glyphs", 128, nullptr, raster::Failure::TooLarge},
        {"stopped", 4096, &stop, raster::Failure::Stopped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        raster::Recipe r = small_recipe();
        r.max_side = c.max_side;
        // Enough glyphs that a stop is seen before the end.
        r.fonts[0].sources[0].ranges = {{0x20, 0x24F}};
        raster::Failure why{};
        EXPECT_FALSE(raster::build(r, nullptr, c.stop, &why));
        EXPECT_EQ(why, c.want);
    }
    raster::Recipe fits = small_recipe();
    // The small recipe fits in 512, so here the limit bounds the sides instead of failing.
    fits.max_side = 512;
    const auto s = raster::build(fits);
    ASSERT_TRUE(s);
    EXPECT_LE(s->width, 512);
    EXPECT_LE(s->height, 512);
}

TEST(Raster, FactsOfAFaceAreKeptAndJunkIsUnusable) {
    const raster::Facts& plex = raster::facts(fonts::bytes_of("plex"), 0);
    EXPECT_TRUE(plex.usable);
    // The same reference for the same bytes and index shows facts keeps its result rather than
    // reading the face again.
    EXPECT_EQ(&raster::facts(fonts::bytes_of("plex"), 0), &plex) << "looked up once";
    EXPECT_FALSE(plex.cover.empty());
    static const uint8_t junk[] = {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'};
    EXPECT_FALSE(raster::facts(junk, 0).usable);
}
