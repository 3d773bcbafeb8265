/*
 * Checks the icon layer against the embedded "lucide" font and the drawing it produces. The first
 * test walks the `icons::GLYPHS` table and compares each entry's enum value, code point and name
 * with the font. The next two tests pin how `icons::size_for` derives a glyph size from a
 * rectangle and where `icons::paint` puts the glyph. The last test checks that nothing is drawn
 * for `Icon::None` or an empty rectangle. Painting runs inside `Frames::frame`, which returns the
 * frame's draw data for inspecting vertices.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "app/kit/fonts.h"
#include "app/kit/icons.h"
#include "tests/support/frame_harness.h"

using testing_support::Frames;

// Each row is checked against its index, `icons::code_point` and the font's own glyph name, and
// the `seen` set fails on any code point used twice.
TEST(Icons, EveryCodePointIsTheNamedGlyphOfTheEmbeddedFont) {
    const std::span<const uint8_t> lucide = fonts::bytes_of("lucide");
    ASSERT_FALSE(lucide.empty());
    std::set<uint32_t> seen;
    for (size_t i = 0; i < icons::GLYPHS.size(); ++i) {
        const icons::Glyph& g = icons::GLYPHS[i];
        SCOPED_TRACE(std::string(g.name));
        // Entry i must hold the icon whose value is i, so the table can be indexed directly by an
        // icon's value.
        EXPECT_EQ(static_cast<size_t>(g.icon), i);  // the table is in value order
        EXPECT_EQ(icons::code_point(g.icon), g.code_point);
        EXPECT_EQ(fonts::glyph_name(lucide, g.code_point), g.name);
        EXPECT_TRUE(seen.insert(g.code_point).second);
    }
    // `Icon::None` is the value 255, past the table, and maps to code point 0.
    EXPECT_EQ(icons::code_point(Icon::None), 0u);
    EXPECT_EQ(static_cast<uint8_t>(Icon::None), 255);
}

TEST(Icons, SizeIsTheShorterSideRounded) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float w, h;
        float size;
    };
    // The size is the shorter side, rounded with halves going away from zero. For example, 13.5 x
    // 30 gives 14 and 40 x 12.4 gives 12. A NaN height yields the width, 18.
    const Case cases[] = {
        {"square", 16, 16, 16},
        {"taller", 14, 20, 14},
        {"half rounds away from zero", 13.5f, 30, 14},
        {"wider", 40, 12.4f, 12},
        {"nan height gives the width", 18, nan, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(icons::size_for(ImVec2(100, 100), ImVec2(100 + c.w, 100 + c.h)), c.size);
    }
    // A NaN width gives NaN, unlike the NaN-height case above, so the order of the two sides in
    // the comparison matters.
    EXPECT_TRUE(std::isnan(icons::size_for(ImVec2(0, 0), ImVec2(nan, 10))));
}

TEST(Icons, PaintCentresTheGlyphAtItsSize) {
    Frames frames;
    struct Case {
        const char* name;
        ImVec2 min, max;
        float size;
    };
    // The "half" case is 13.5 x 30, which gives size 14, and the "wide" case is 90 x 25, which
    // gives 25.
    const Case cases[] = {
        {"square", {10, 10}, {26, 26}, 16},
        {"taller", {40, 10}, {54, 30}, 14},
        {"half", {80, 10}, {93.5f, 40}, 14},
        {"wide", {100, 100}, {190, 125}, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImRect drawn;
        ImDrawData* data = frames.frame([&] {
            drawn = icons::paint(ImGui::GetWindowDrawList(), c.min, c.max, Icon::Folder, theme::colour(15));
        });
        // The drawn height is compared with the icon font's size at the requested size, not with
        // the requested number itself.
        const theme::Font f = theme::font(theme::Family::Icons, c.size);
        EXPECT_FLOAT_EQ(drawn.GetHeight(), f.size);
        EXPECT_NEAR(drawn.GetCenter().x, (c.min.x + c.max.x) / 2, 0.01);
        EXPECT_NEAR(drawn.GetCenter().y, (c.min.y + c.max.y) / 2, 0.01);

        // The glyph's ink is in the given colour and stays near the rectangle.
        int ink = 0;
        // Only vertices in colour 15 count as the glyph's ink. A single glyph is one quad of four
        // vertices, and only x is bounded, with 1 px of slack.
        for (const ImDrawVert& v : Frames::vertices(data)) {
            if (v.col != theme::im(theme::colour(15))) continue;
            ++ink;
            EXPECT_GE(v.pos.x, c.min.x - 1);
            EXPECT_LE(v.pos.x, c.max.x + 1);
        }
        EXPECT_EQ(ink, 4);  // one glyph quad
    }
}

TEST(Icons, NothingIsPaintedWithoutAnIconOrASize) {
    Frames frames;
    // The three cases are no icon, a zero-width rectangle and a negative-height rectangle. In each
    // one the vertex buffer must not grow.
    for (auto [icon, max] : {std::pair{Icon::None, ImVec2(16, 16)}, std::pair{Icon::Bug, ImVec2(0, 16)},
                             std::pair{Icon::Bug, ImVec2(16, -4)}}) {
        size_t before = 0, after = 0;
        frames.frame([&] {
            ImDrawList* list = ImGui::GetWindowDrawList();
            before = static_cast<size_t>(list->VtxBuffer.Size);
            icons::paint(list, ImVec2(0, 0), max, icon, theme::colour(11));
            after = static_cast<size_t>(list->VtxBuffer.Size);
        });
        EXPECT_EQ(after, before);
    }
}
