#pragma once
// The kit's painter: the few shapes the kit draws, in palette colours, over
// a Dear ImGui draw list. Everything the kit paints (the disk map, the
// widgets, logo tiles, application icons) goes through it, for two reasons:
//
// - Colours stay premultiplied (theme::Rgba) up to the draw list, and enter
//   it through the one conversion the renderer needs (theme::im): Dear
//   ImGui's OpenGL back end blends straight alpha, so a premultiplied
//   overlay handed over as it is would paint a light tint as a dark smudge.
// - Tests swap in a recording twin and look at what was painted, shape by
//   shape, instead of at vertices.
//
// Geometry is exact: a rectangle's edges are where its fill ends, and a
// line's centre runs through its end points; no half-pixel nudges are added.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <string_view>

#include "app/kit/theme.h"

namespace paint {

// Which corners of a rectangle its radius rounds; the others stay square.
enum class Corners : uint8_t {
    None = 0,
    TopLeft = 1,
    TopRight = 2,
    BottomLeft = 4,
    BottomRight = 8,
    Left = TopLeft | BottomLeft,
    Right = TopRight | BottomRight,
    All = Left | Right,
};
constexpr Corners operator|(Corners a, Corners b) {
    return static_cast<Corners>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}

class Painter {
public:
    virtual ~Painter() = default;

    // A filled rectangle, the chosen corners rounded by `radius`.
    virtual void fill(const ImRect& r, theme::Rgba colour, float radius = 0, Corners corners = Corners::All) = 0;
    // A stroke `width` wide lying wholly inside r: its outer edge is r's
    // edge, rounded by `radius`.
    virtual void stroke(const ImRect& r, theme::Rgba colour, float width, float radius = 0) = 0;
    // A straight line `width` wide from a to b.
    virtual void line(ImVec2 a, ImVec2 b, theme::Rgba colour, float width = 1) = 0;
    // A rectangle shaded from `top` along its top edge to `bottom` along its
    // bottom edge, square-cornered: two triangles (top-left, top-right,
    // bottom-right) and (top-left, bottom-right, bottom-left) over its four
    // corners.
    virtual void cushion(const ImRect& r, theme::Rgba top, theme::Rgba bottom) = 0;
    // Text in a font family at an em size (a pair of theme::BAKES), placed
    // by the top-left corner of its line, drawn as it stands (never a
    // format). Nothing is drawn before the theme has installed its fonts.
    virtual void text(ImVec2 at, theme::Family family, float em, theme::Rgba colour, std::string_view text) = 0;
    // A texture (straight-alpha pixels, as the renderer blends them) over r,
    // corners rounded by `radius`, its colours multiplied by `tint`
    // (opaque white shows the texture as it is).
    virtual void image(const ImRect& r, ImTextureID texture, theme::Rgba tint, float radius = 0,
                       ImVec2 uv0 = ImVec2(0, 0), ImVec2 uv1 = ImVec2(1, 1)) = 0;
    // The soft shadow that a rectangle with corners rounded by `radius`
    // casts: the rectangle moved by the offset and grown by the spread,
    // solid in the shadow's colour, and around it a ring as wide as the blur
    // in which the colour fades to nothing. Floating things (cards, popups,
    // toasts) paint it before themselves.
    virtual void shadow(const ImRect& r, float radius, const theme::Shadow& shadow) = 0;
    // Restricts what follows to r within the current clip, until the
    // matching pop_clip.
    virtual void push_clip(const ImRect& r) = 0;
    virtual void pop_clip() = 0;
};

// The painter over a Dear ImGui draw list.
class DrawList final : public Painter {
public:
    explicit DrawList(ImDrawList* list) : list_(list) {}

    void fill(const ImRect& r, theme::Rgba colour, float radius = 0, Corners corners = Corners::All) override;
    void stroke(const ImRect& r, theme::Rgba colour, float width, float radius = 0) override;
    void line(ImVec2 a, ImVec2 b, theme::Rgba colour, float width = 1) override;
    void cushion(const ImRect& r, theme::Rgba top, theme::Rgba bottom) override;
    void text(ImVec2 at, theme::Family family, float em, theme::Rgba colour, std::string_view text) override;
    void image(const ImRect& r, ImTextureID texture, theme::Rgba tint, float radius = 0, ImVec2 uv0 = ImVec2(0, 0),
               ImVec2 uv1 = ImVec2(1, 1)) override;
    void shadow(const ImRect& r, float radius, const theme::Shadow& shadow) override;
    void push_clip(const ImRect& r) override;
    void pop_clip() override;

    ImDrawList* list() const { return list_; }

private:
    ImDrawList* list_;
};

// A clip that ends with its scope.
class Clip {
public:
    Clip(Painter& p, const ImRect& r) : p_(p) { p_.push_clip(r); }
    ~Clip() { p_.pop_clip(); }
    Clip(const Clip&) = delete;
    Clip& operator=(const Clip&) = delete;

private:
    Painter& p_;
};

}  // namespace paint
