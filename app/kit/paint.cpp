#include "app/kit/paint.h"

#include <algorithm>

namespace paint {

void DrawList::fill(const ImRect& r, theme::Rgba colour, float radius) {
    if (colour.a == 0) return;
    list_->AddRectFilled(r.Min, r.Max, theme::im(colour), radius);
}

// Dear ImGui strokes a path on its centre line, and AddRect moves its path
// in by half a pixel whatever the width: a stroke that stays inside r is the
// path of r shrunk by half the width, with the corner radius shrunk as much
// so that the outer edge keeps the radius asked for.
void DrawList::stroke(const ImRect& r, theme::Rgba colour, float width, float radius) {
    if (colour.a == 0 || !(width > 0)) return;
    if (!(r.GetWidth() > width && r.GetHeight() > width)) {
        fill(r, colour, radius);  // the stroke covers it all
        return;
    }
    const float half = width * 0.5f;
    list_->PathRect(ImVec2(r.Min.x + half, r.Min.y + half), ImVec2(r.Max.x - half, r.Max.y - half),
                    std::max(0.0f, radius - half));
    list_->PathStroke(theme::im(colour), ImDrawFlags_Closed, width);
}

void DrawList::line(ImVec2 a, ImVec2 b, theme::Rgba colour, float width) {
    if (colour.a == 0 || !(width > 0)) return;
    list_->PathLineTo(a);
    list_->PathLineTo(b);
    list_->PathStroke(theme::im(colour), ImDrawFlags_None, width);
}

void DrawList::cushion(const ImRect& r, theme::Rgba top, theme::Rgba bottom) {
    if (top.a == 0 && bottom.a == 0) return;
    const ImU32 t = theme::im(top);
    const ImU32 b = theme::im(bottom);
    list_->AddRectFilledMultiColor(r.Min, r.Max, t, t, b, b);
}

void DrawList::text(ImVec2 at, theme::Family family, float em, theme::Rgba colour, std::string_view text) {
    if (colour.a == 0 || text.empty()) return;
    const theme::Font f = theme::font(family, em);
    if (!f.face) return;
    list_->AddText(f.face, f.size, at, theme::im(colour), text.data(), text.data() + text.size());
}

void DrawList::image(const ImRect& r, ImTextureID texture, theme::Rgba tint, float radius, ImVec2 uv0, ImVec2 uv1) {
    if (tint.a == 0) return;
    if (radius > 0) {
        list_->AddImageRounded(texture, r.Min, r.Max, uv0, uv1, theme::im(tint), radius);
    } else {
        list_->AddImage(texture, r.Min, r.Max, uv0, uv1, theme::im(tint));
    }
}

void DrawList::push_clip(const ImRect& r) { list_->PushClipRect(r.Min, r.Max, true); }

void DrawList::pop_clip() { list_->PopClipRect(); }

}  // namespace paint
