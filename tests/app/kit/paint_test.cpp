/*
 * Checks paint::DrawList, a Painter that writes into a Dear ImGui draw list. Each case paints into
 * a window's draw list inside one harness frame, and the test reads back only the vertices and
 * indices that call added. Antialiasing is switched off on the list first, so bounds and colours
 * can be compared exactly, within the 0.001 px that expect_bounds allows. The cases cover where
 * shapes end, how premultiplied colours are stored, the cushion mesh, nested clips and the shadow
 * mesh.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>

#include "app/kit/paint.h"
#include "tests/support/frame_harness.h"

using testing_support::Frames;

namespace {

// What one painter call added to a draw list, its antialiasing fringe
// turned off so the geometry is exact.
struct Added {
    std::vector<ImDrawVert> vertices;
    std::vector<ImDrawIdx> indices;
    // Starts inverted, so the first Add sets both corners.
    ImRect bounds{FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
};

Added paint_exactly(Frames& frames, const std::function<void(paint::Painter&)>& draw) {
    Added out;
    frames.frame([&] {
        ImDrawList* list = ImGui::GetWindowDrawList();
        // Clearing the flags drops the antialiased fringe vertices, leaving only the shape's own
        // geometry.
        list->Flags = ImDrawListFlags_None;
        // The list can already hold the window's own geometry. Recording both sizes before drawing
        // lets only the painter's additions be copied.
        const int v0 = list->VtxBuffer.Size;
        const int i0 = list->IdxBuffer.Size;
        paint::DrawList painter(list);
        draw(painter);
        out.vertices.assign(list->VtxBuffer.begin() + v0, list->VtxBuffer.end());
        // Indices are rebased by v0 so they count from the first added vertex, as the cushion
        // test's {0, 1, 2, 0, 2, 3} expects.
        for (int i = i0; i < list->IdxBuffer.Size; ++i) out.indices.push_back(list->IdxBuffer[i] - v0);
    });
    for (const ImDrawVert& v : out.vertices) out.bounds.Add(v.pos);
    return out;
}

// Dear ImGui normalises with an approximate inverse square root: its
// geometry is exact to about 1e-4 px.
void expect_bounds(const ImRect& got, const ImRect& want) {
    constexpr float NEAR = 0.001f;
    EXPECT_NEAR(got.Min.x, want.Min.x, NEAR);
    EXPECT_NEAR(got.Min.y, want.Min.y, NEAR);
    EXPECT_NEAR(got.Max.x, want.Max.x, NEAR);
    EXPECT_NEAR(got.Max.y, want.Max.y, NEAR);
}

}  // namespace

// Strokes lie inside their rectangle whatever the width, and lines run
// exactly between their points: the shapes end where the caller says.
TEST(Paint, ShapesEndExactlyWhereAsked) {
    Frames frames;
    const theme::Rgba ink{200, 200, 200, 255};
    // Its half-pixel edges would make the bounds check fail if the geometry were rounded to whole
    // pixels.
    const ImRect r(100.5f, 40, 180, 90.5f);
    struct Case {
        const char* name;
        std::function<void(paint::Painter&)> draw;
        ImRect bounds;
    };
    // A line's bounds extend half its width on each side of its points: 1 px at y 20.5 covers
    // 20..21, and 2 px at x 30 covers 29..31. A shadow's bounds are the rectangle moved by its
    // offset and grown by spread plus blur, here 2 + 16 = 18.
    const Case cases[] = {
        {"fill", [&](paint::Painter& p) { p.fill(r, ink); }, r},
        {"rounded fill", [&](paint::Painter& p) { p.fill(r, ink, 6); }, r},
        {"1 px stroke", [&](paint::Painter& p) { p.stroke(r, ink, 1); }, r},
        {"1.5 px stroke, rounded", [&](paint::Painter& p) { p.stroke(r, ink, 1.5f, 2); }, r},
        {"2 px stroke, rounded", [&](paint::Painter& p) { p.stroke(r, ink, 2, 2); }, r},
        {"stroke wider than the rectangle covers it", [&](paint::Painter& p) {
             p.stroke(ImRect(10, 10, 11.5f, 30), ink, 2, 2);
         },
         ImRect(10, 10, 11.5f, 30)},
        {"horizontal line", [&](paint::Painter& p) { p.line(ImVec2(10, 20.5f), ImVec2(50, 20.5f), ink, 1); },
         ImRect(10, 20, 50, 21)},
        {"vertical line, 2 wide", [&](paint::Painter& p) { p.line(ImVec2(30, 5), ImVec2(30, 25), ink, 2); },
         ImRect(29, 5, 31, 25)},
        {"cushion", [&](paint::Painter& p) { p.cushion(r, ink, ink); }, r},
        {"image", [&](paint::Painter& p) { p.image(r, reinterpret_cast<ImTextureID>(intptr_t{7}), ink); }, r},
        {"rounded image", [&](paint::Painter& p) { p.image(r, reinterpret_cast<ImTextureID>(intptr_t{7}), ink, 4); },
         r},
        {"fill with its left corners rounded", [&](paint::Painter& p) { p.fill(r, ink, 6, paint::Corners::Left); }, r},
        {"shadow: moved, spread, then blurred", [&](paint::Painter& p) {
             p.shadow(r, 6, theme::Shadow{ImVec2(0, 4), 16, 2, ink});
         },
         ImRect(r.Min.x - 18, r.Min.y + 4 - 18, r.Max.x + 18, r.Max.y + 4 + 18)},
        {"shadow without blur", [&](paint::Painter& p) { p.shadow(r, 0, theme::Shadow{ImVec2(3, -2), 0, 0, ink}); },
         ImRect(r.Min.x + 3, r.Min.y - 2, r.Max.x + 3, r.Max.y - 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Added a = paint_exactly(frames, c.draw);
        ASSERT_FALSE(a.vertices.empty());
        expect_bounds(a.bounds, c.bounds);
    }
}

// Premultiplied colours enter the draw list straight, as the renderer blends
// them: the overlay ink at a low alpha stays a light tint.
TEST(Paint, ColoursEnterTheDrawListStraight) {
    Frames frames;
    struct Case {
        const char* name;
        theme::Rgba premultiplied;
        ImU32 straight;
    };
    // The expected straight colours divide each channel by alpha: 20 · 255 / 51 = 100, and 46 at
    // alpha 46 becomes 255. The opaque colour and black pass through unchanged.
    const Case cases[] = {
        {"opaque", {111, 176, 236, 255}, IM_COL32(111, 176, 236, 255)},
        {"white at 46", {46, 46, 46, 46}, IM_COL32(255, 255, 255, 46)},
        {"grey at 51", {20, 20, 20, 51}, IM_COL32(100, 100, 100, 51)},
        {"black at 150", {0, 0, 0, 150}, IM_COL32(0, 0, 0, 150)},
    };
    const ImRect r(10, 10, 40, 40);
    const auto texture = reinterpret_cast<ImTextureID>(intptr_t{7});
    const std::pair<const char*, std::function<void(paint::Painter&, theme::Rgba)>> shapes[] = {
        {"fill", [&](paint::Painter& p, theme::Rgba c) { p.fill(r, c, 3); }},
        {"stroke", [&](paint::Painter& p, theme::Rgba c) { p.stroke(r, c, 1.5f, 2); }},
        {"line", [&](paint::Painter& p, theme::Rgba c) { p.line(r.Min, r.Max, c); }},
        {"cushion", [&](paint::Painter& p, theme::Rgba c) { p.cushion(r, c, c); }},
        {"text", [&](paint::Painter& p, theme::Rgba c) { p.text(r.Min, theme::Family::Semibold, 12.5f, c, "Ag"); }},
        {"image", [&](paint::Painter& p, theme::Rgba c) { p.image(r, texture, c, 4); }},
    };
    for (const Case& c : cases) {
        for (const auto& [shape, draw] : shapes) {
            SCOPED_TRACE(std::string(c.name) + ", " + shape);
            const Added a = paint_exactly(frames, [&](paint::Painter& p) { draw(p, c.premultiplied); });
            ASSERT_FALSE(a.vertices.empty());
            // Every vertex of every shape, text included, must carry the straight colour.
            for (const ImDrawVert& v : a.vertices) EXPECT_EQ(v.col, c.straight);
        }
    }
}

TEST(Paint, CushionIsTwoTrianglesShadedTopToBottom) {
    Frames frames;
    const theme::Rgba top{120, 130, 140, 255}, bottom{60, 65, 70, 255};
    const Added a = paint_exactly(frames, [&](paint::Painter& p) { p.cushion(ImRect(10, 20, 50, 80), top, bottom); });
    ASSERT_EQ(a.vertices.size(), 4u);
    const ImVec2 corners[] = {{10, 20}, {50, 20}, {50, 80}, {10, 80}};  // top-left, top-right, bottom-right, bottom-left
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a.vertices[i].pos.x, corners[i].x);
        EXPECT_EQ(a.vertices[i].pos.y, corners[i].y);
        // The top two vertices carry top and the bottom two carry bottom, so the fill is a
        // vertical gradient.
        EXPECT_EQ(a.vertices[i].col, theme::im(i < 2 ? top : bottom));
    }
    // The two triangles share the diagonal from vertex 0 to vertex 2.
    EXPECT_EQ(a.indices, (std::vector<ImDrawIdx>{0, 1, 2, 0, 2, 3}));
}

// A Clip is scoped. Constructing one narrows the list's clip to the overlap with its rectangle:
// (100, 100, 300, 200) and (250, 150, 400, 400) leave (250, 150, 300, 200). Leaving its scope
// restores the clip that was there before.
TEST(Paint, ClipsNest) {
    Frames frames;
    frames.frame([&] {
        ImDrawList* list = ImGui::GetWindowDrawList();
        paint::DrawList painter(list);
        // The window's own clip, which must be back once both Clips are gone.
        const ImVec4 outer = list->_ClipRectStack.back();
        {
            paint::Clip a(painter, ImRect(100, 100, 300, 200));
            {
                paint::Clip b(painter, ImRect(250, 150, 400, 400));
                const ImVec4 inner = list->_ClipRectStack.back();
                EXPECT_EQ(inner.x, 250);
                EXPECT_EQ(inner.y, 150);
                EXPECT_EQ(inner.z, 300);
                EXPECT_EQ(inner.w, 200);
            }
            EXPECT_EQ(list->_ClipRectStack.back().z, 300);
        }
        EXPECT_EQ(list->_ClipRectStack.back().z, outer.z);
    });
}

// A shadow is one mesh: solid in its colour over the moved and spread
// rectangle, fading to the same colour at alpha 0 exactly the blur away
// from it, its corners rounded by the radius plus the spread.
TEST(Paint, ShadowFadesToNothingOverTheBlur) {
    Frames frames;
    const ImRect r(100, 100, 300, 180);
    struct Case {
        const char* name;
        float radius;
        theme::Shadow shadow;
    };
    const Case cases[] = {
        {"a card's", 12, {ImVec2(0, 4), 16, 0, theme::Rgba{0, 0, 0, 70}}},
        {"a window's", 14, {ImVec2(0, 24), 60, 0, theme::Rgba{0, 0, 0, 150}}},
        {"square, spread, coloured", 0, {ImVec2(-3, 2), 8, 5, theme::Rgba{40, 20, 0, 80}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Added a = paint_exactly(frames, [&](paint::Painter& p) { p.shadow(r, c.radius, c.shadow); });
        const theme::Shadow& s = c.shadow;
        const ImRect core(r.Min.x + s.offset.x - s.spread, r.Min.y + s.offset.y - s.spread, r.Max.x + s.offset.x + s.spread,
                          r.Max.y + s.offset.y + s.spread);
        // The corner radius grows with the spread: 12 + 0 for the card, 0 + 5 for the square case.
        const float corner = c.radius + s.spread;
        const ImU32 solid = theme::im(s.colour);
        // How far a point lies outside the core with its rounded corners.
        auto outside = [&](ImVec2 p) {
            // outside measures from p to the core shrunk by corner on each side, then subtracts
            // corner. This gives the distance to the rounded core: 0 on its edge, and blur on the
            // outer ring.
            const float dx = std::max({core.Min.x + corner - p.x, 0.0f, p.x - (core.Max.x - corner)});
            const float dy = std::max({core.Min.y + corner - p.y, 0.0f, p.y - (core.Max.y - corner)});
            return std::sqrt(dx * dx + dy * dy) - corner;
        };
        size_t solid_count = 0, clear_count = 0;
        for (const ImDrawVert& v : a.vertices) {
            if (v.col == solid) {
                ++solid_count;
                EXPECT_NEAR(outside(v.pos), 0, 0.01);
            } else {
                ++clear_count;
                // Clear vertices keep the shadow's red, green and blue, with alpha masked to zero.
                EXPECT_EQ(v.col, solid & ~IM_COL32_A_MASK);
                EXPECT_NEAR(outside(v.pos), s.blur, 0.01);
            }
        }
        // Each solid vertex has one clear partner on the outer ring.
        EXPECT_EQ(solid_count, clear_count);
        EXPECT_GE(solid_count, 8u);
        // The core as a fan, and two triangles per ring segment.
        EXPECT_EQ(a.indices.size(), (solid_count - 2) * 3 + solid_count * 6);
        // The bounds reach exactly the blur beyond the core on every side.
        expect_bounds(a.bounds, ImRect(core.Min.x - s.blur, core.Min.y - s.blur, core.Max.x + s.blur, core.Max.y + s.blur));
    }
    // A shadow of alpha 0 paints nothing.
    EXPECT_TRUE(paint_exactly(frames, [&](paint::Painter& p) {
                    p.shadow(r, 4, theme::Shadow{ImVec2(0, 4), 16, 0, theme::Rgba{}});
                }).vertices.empty());
}
