#pragma once
// A painter that keeps what it is asked to paint, shape by shape, for tests
// of what the kit draws: geometry, premultiplied colour, font and text.

#include <optional>
#include <string>
#include <vector>

#include "app/kit/paint.h"

namespace testing_support {

class RecordingPainter final : public paint::Painter {
public:
    enum class Kind { Fill, Stroke, Line, Cushion, Text, Image, Shadow, PushClip, PopClip };

    struct Shape {
        Kind kind;
        ImRect rect;          // fill, stroke, cushion, image, clip; the caster of a shadow
        ImVec2 from, to;      // a line's ends; a text's top-left corner in `from`
        theme::Rgba colour;   // the top colour of a cushion, the tint of an image, a shadow's colour
        theme::Rgba bottom;   // a cushion's bottom colour
        float radius = 0;
        paint::Corners corners = paint::Corners::All;  // those the radius rounds
        float width = 0;      // of a stroke or line
        theme::Shadow shadow;  // offset, blur, spread and colour of a shadow
        theme::Family family = theme::Family::Proportional;
        float em = 0;
        std::string text;
        ImTextureID texture = nullptr;
        ImVec2 uv0, uv1;
    };

    std::vector<Shape> shapes;

    void fill(const ImRect& r, theme::Rgba colour, float radius = 0,
              paint::Corners corners = paint::Corners::All) override {
        shapes.push_back({.kind = Kind::Fill, .rect = r, .colour = colour, .radius = radius, .corners = corners});
    }
    void stroke(const ImRect& r, theme::Rgba colour, float width, float radius = 0) override {
        shapes.push_back({.kind = Kind::Stroke, .rect = r, .colour = colour, .radius = radius, .width = width});
    }
    void line(ImVec2 a, ImVec2 b, theme::Rgba colour, float width = 1) override {
        shapes.push_back({.kind = Kind::Line, .from = a, .to = b, .colour = colour, .width = width});
    }
    void cushion(const ImRect& r, theme::Rgba top, theme::Rgba bottom) override {
        shapes.push_back({.kind = Kind::Cushion, .rect = r, .colour = top, .bottom = bottom});
    }
    void text(ImVec2 at, theme::Family family, float em, theme::Rgba colour, std::string_view t) override {
        shapes.push_back(
            {.kind = Kind::Text, .from = at, .colour = colour, .family = family, .em = em, .text = std::string(t)});
    }
    void image(const ImRect& r, ImTextureID texture, theme::Rgba tint, float radius = 0, ImVec2 uv0 = ImVec2(0, 0),
               ImVec2 uv1 = ImVec2(1, 1)) override {
        shapes.push_back(
            {.kind = Kind::Image, .rect = r, .colour = tint, .radius = radius, .texture = texture, .uv0 = uv0, .uv1 = uv1});
    }
    void shadow(const ImRect& r, float radius, const theme::Shadow& s) override {
        shapes.push_back({.kind = Kind::Shadow, .rect = r, .colour = s.colour, .radius = radius, .shadow = s});
    }
    void push_clip(const ImRect& r) override { shapes.push_back({.kind = Kind::PushClip, .rect = r}); }
    void pop_clip() override { shapes.push_back({.kind = Kind::PopClip}); }

    // The shapes of one kind, in painting order.
    std::vector<Shape> of(Kind kind) const {
        std::vector<Shape> out;
        for (const Shape& s : shapes) {
            if (s.kind == kind) out.push_back(s);
        }
        return out;
    }
    // Those of one kind that lie within r (edges included).
    std::vector<Shape> within(Kind kind, const ImRect& r) const {
        std::vector<Shape> out;
        auto in = [&](ImVec2 p) { return p.x >= r.Min.x && p.x <= r.Max.x && p.y >= r.Min.y && p.y <= r.Max.y; };
        for (const Shape& s : shapes) {
            if (s.kind != kind) continue;
            const bool inside = kind == Kind::Line ? in(s.from) && in(s.to)
                                : kind == Kind::Text ? in(s.from)
                                                     : in(s.rect.Min) && in(s.rect.Max);
            if (inside) out.push_back(s);
        }
        return out;
    }
    void clear() { shapes.clear(); }
};

}  // namespace testing_support
