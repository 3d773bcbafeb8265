#include "app/kit/brands.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/rules.h"
#include "tests/support/fake_textures.h"
#include "tests/support/recording_painter.h"

using testing_support::FakeTextures;
using testing_support::RecordingPainter;
using Kind = RecordingPainter::Kind;

namespace {

constexpr theme::Rgba WHITE{255, 255, 255, 255};

ImTextureID id_of(uint32_t handle) { return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(handle)); }

}  // namespace

TEST(Brands, KeysWithoutALogoPaintNothingNowAndLater) {
    struct Case {
        const char* name;
        std::string_view key;
    };
    const Case cases[] = {
        {"empty", ""},
        {"unknown", "unknown"},
        {"capital letter", "Docker"},
        {"trailing space", "docker "},
        {"longer", "dockers"},
        {"prefix", "dock"},
        {"a catalogue key without a logo", "nodedotjs"},
        {"embedded NUL", std::string_view("docker\0", 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTextures factory;
        RecordingPainter painter;
        const brands::Brands b;
        for (int call = 0; call < 3; ++call) {
            EXPECT_FALSE(b.tile(factory, painter, ImRect(0, 0, 40, 40), c.key, 8));
        }
        EXPECT_TRUE(painter.shapes.empty());
        EXPECT_EQ(factory.attempts, 0u);
    }
}

// Every key of the table makes its own texture once, from its own logo,
// sampled linearly with clamped edges; the textures live as long as the
// Brands and go with it.
TEST(Brands, EachKnownKeyMakesItsTextureOnceOnFirstUse) {
    FakeTextures factory;
    {
        RecordingPainter painter;
        const brands::Brands b;
        for (size_t i = 0; i < brands::KEYS.size(); ++i) {
            const std::string_view key = brands::KEYS[i];
            SCOPED_TRACE(std::string(key));
            for (int call = 0; call < 2; ++call) {
                painter.clear();
                EXPECT_TRUE(b.tile(factory, painter, ImRect(0, 0, 40, 40), key, 8));
                ASSERT_EQ(factory.count(), i + 1) << "call " << call;
                const FakeTextures::Made& made = factory.made[i];
                EXPECT_EQ(made.name, "brand-" + std::string(key));
                EXPECT_EQ(made.width, 64u);
                EXPECT_EQ(made.height, 64u);
                EXPECT_EQ(made.options, (texture::Options{texture::Filter::Linear, texture::Filter::Linear,
                                                          texture::Edge::Clamp}));
                const std::span<const uint8_t> logo = brands::logo(i);
                EXPECT_TRUE(std::equal(made.rgba.begin(), made.rgba.end(), logo.begin(), logo.end()));
                const auto images = painter.of(Kind::Image);
                ASSERT_EQ(images.size(), 1u);
                EXPECT_EQ(images[0].texture, id_of(made.handle));
            }
        }
        EXPECT_EQ(factory.attempts, brands::KEYS.size());
        EXPECT_TRUE(factory.freed.empty());
    }
    EXPECT_EQ(factory.freed.size(), brands::KEYS.size());
    EXPECT_EQ(factory.live(), 0u);
}

TEST(Brands, TileIsWhiteFillHairlineThenTheLogoCentred) {
    struct Case {
        const char* name;
        ImRect rect;
        uint8_t radius;
        ImRect logo;
    };
    const Case cases[] = {
        // round(40 × 0.56) = round(22.4) = 22
        {"40 × 40 list row", ImRect(100, 50, 140, 90), 6, ImRect(109, 59, 131, 81)},
        // round(64 × 0.56) = round(35.84) = 36
        {"64 wide finding tile", ImRect(10, 10, 74, 74), 8, ImRect(24, 24, 60, 60)},
        {"64 wide, shorter", ImRect(0, 0, 64, 40), 8, ImRect(14, 2, 50, 38)},
        // round(22 × 0.56) = round(12.32) = 12, at a fractional place
        {"22 px", ImRect(0.5f, 3, 22.5f, 25), 6, ImRect(5.5f, 8, 17.5f, 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTextures factory;
        RecordingPainter painter;
        const brands::Brands b;
        ASSERT_TRUE(b.tile(factory, painter, c.rect, "docker", c.radius));
        ASSERT_EQ(painter.shapes.size(), 3u);
        const RecordingPainter::Shape& fill = painter.shapes[0];
        const RecordingPainter::Shape& line = painter.shapes[1];
        const RecordingPainter::Shape& logo = painter.shapes[2];

        EXPECT_EQ(fill.kind, Kind::Fill);
        EXPECT_EQ(fill.colour, WHITE);
        EXPECT_EQ(fill.radius, c.radius);

        EXPECT_EQ(line.kind, Kind::Stroke);
        EXPECT_EQ(line.colour, (theme::Rgba{0, 0, 0, 28}));
        EXPECT_EQ(line.width, 1.0f);
        EXPECT_EQ(line.radius, c.radius);

        EXPECT_EQ(logo.kind, Kind::Image);
        EXPECT_EQ(logo.colour, WHITE);  // untinted
        EXPECT_EQ(logo.radius, 0.0f);
        EXPECT_EQ(logo.uv0.x, 0.0f);
        EXPECT_EQ(logo.uv0.y, 0.0f);
        EXPECT_EQ(logo.uv1.x, 1.0f);
        EXPECT_EQ(logo.uv1.y, 1.0f);
        for (const RecordingPainter::Shape* s : {&fill, &line}) {
            EXPECT_EQ(s->rect.Min.x, c.rect.Min.x);
            EXPECT_EQ(s->rect.Min.y, c.rect.Min.y);
            EXPECT_EQ(s->rect.Max.x, c.rect.Max.x);
            EXPECT_EQ(s->rect.Max.y, c.rect.Max.y);
        }
        EXPECT_EQ(logo.rect.Min.x, c.logo.Min.x);
        EXPECT_EQ(logo.rect.Min.y, c.logo.Min.y);
        EXPECT_EQ(logo.rect.Max.x, c.logo.Max.x);
        EXPECT_EQ(logo.rect.Max.y, c.logo.Max.y);
    }
}

// A logo whose texture cannot be made counts as a key without a logo: it is
// not tried again, and nothing is drawn with texture 0, which the renderer
// would fill as a black square.
TEST(Brands, ALogoThatCannotBeMadeIsRememberedAsMissing) {
    FakeTextures factory;
    RecordingPainter painter;
    const brands::Brands b;
    factory.fail = true;
    EXPECT_FALSE(b.tile(factory, painter, ImRect(0, 0, 40, 40), "docker", 8));
    EXPECT_EQ(factory.attempts, 1u);
    factory.fail = false;
    EXPECT_FALSE(b.tile(factory, painter, ImRect(0, 0, 40, 40), "docker", 8));
    EXPECT_EQ(factory.attempts, 1u);
    EXPECT_TRUE(painter.shapes.empty());

    // Other brands are not held back by it.
    EXPECT_TRUE(b.tile(factory, painter, ImRect(0, 0, 40, 40), "rust", 8));
    for (const RecordingPainter::Shape& s : painter.of(Kind::Image)) EXPECT_NE(s.texture, id_of(0));
}

// The catalogue names more brand keys than there are logos: exactly those of
// the table draw.
TEST(Brands, CatalogueKeysDrawExactlyWhenTheTableHasThem) {
    FakeTextures factory;
    RecordingPainter painter;
    const brands::Brands b;
    std::set<std::string_view> drawn, not_drawn;
    for (const Rule& rule : rules::RULES) {
        if (rule.brand.empty()) continue;
        SCOPED_TRACE(std::string(rule.id));
        const bool known = std::find(brands::KEYS.begin(), brands::KEYS.end(), rule.brand) != brands::KEYS.end();
        EXPECT_EQ(b.tile(factory, painter, ImRect(0, 0, 22, 22), rule.brand, 6), known);
        (known ? drawn : not_drawn).insert(rule.brand);
    }
    EXPECT_EQ(factory.count(), drawn.size());
    EXPECT_FALSE(drawn.empty());
    EXPECT_TRUE(not_drawn.count("go"));
}

// The stored logos: one 64 × 64 picture per key in the table's order, each
// with letters on a transparent ground, no two alike, in straight alpha:
// every pixel, edges and ground included, has the same ink colour and only
// the alpha varies, so the edges never darken towards black.
TEST(BrandLogos, FourteenDistinctLettermarksInStraightAlpha) {
    const std::vector<std::string_view> table = {"androidstudio", "yarn",     "xcode",  "swift",   "rust",
                                                 "python",        "pnpm",     "npm",    "homebrew", "gradle",
                                                 "flutter",       "docker",   "cocoapods", "apple"};
    ASSERT_EQ(std::vector<std::string_view>(brands::KEYS.begin(), brands::KEYS.end()), table);
    for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(brands::index_of(table[i]), i);

    const std::span<const uint8_t> first = brands::logo(0);
    const uint8_t ink[3] = {first[0], first[1], first[2]};
    // Each logo's pixels as the bytes of a string: compared as vectors of
    // bytes in a set, g++ 12 at -O3 warns falsely of an overread.
    std::set<std::string> seen;
    for (size_t i = 0; i < brands::KEYS.size(); ++i) {
        SCOPED_TRACE(std::string(brands::KEYS[i]));
        const std::span<const uint8_t> px = brands::logo(i);
        ASSERT_EQ(px.size(), 16'384u);
        size_t clear = 0, solid = 0, edge = 0, other_colour = 0;
        for (size_t p = 0; p < px.size(); p += 4) {
            if (px[p] != ink[0] || px[p + 1] != ink[1] || px[p + 2] != ink[2]) ++other_colour;
            const uint8_t a = px[p + 3];
            (a == 0 ? clear : a == 255 ? solid : edge) += 1;
        }
        EXPECT_EQ(other_colour, 0u);
        // Letters of some weight, with smoothed edges, on a mostly clear
        // ground; the border rows and columns stay clear.
        EXPECT_GT(solid, 100u);
        EXPECT_GT(edge, 40u);
        EXPECT_GT(clear, 2048u);
        for (size_t k = 0; k < 64; ++k) {
            EXPECT_EQ(px[(0 * 64 + k) * 4 + 3], 0);
            EXPECT_EQ(px[(63 * 64 + k) * 4 + 3], 0);
            EXPECT_EQ(px[(k * 64 + 0) * 4 + 3], 0);
            EXPECT_EQ(px[(k * 64 + 63) * 4 + 3], 0);
        }
        EXPECT_TRUE(seen.insert(std::string(px.begin(), px.end())).second) << "same as an earlier logo";
    }
    // A dark, neutral ink that reads on the white tile.
    EXPECT_LT(std::max({ink[0], ink[1], ink[2]}) - std::min({ink[0], ink[1], ink[2]}), 16);
    EXPECT_LT(ink[0] + ink[1] + ink[2], 3 * 96);
}
