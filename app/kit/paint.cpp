#include "app/kit/paint.h"

#include <algorithm>
#include <cmath>

namespace paint {

namespace {

ImDrawFlags flags_of(Corners corners) {
    if (corners == Corners::None) return ImDrawFlags_RoundCornersNone;
    // Dear ImGui's corner flags are ours, four bits up.
    return static_cast<ImDrawFlags>(static_cast<unsigned>(corners) << 4);
}

}  // namespace

void DrawList::fill(const ImRect& r, theme::Rgba colour, float radius, Corners corners) {
    if (colour.a == 0) return;
    list_->AddRectFilled(r.Min, r.Max, theme::im(colour), radius, flags_of(corners));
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

// One mesh: the solid core as a fan, and the ring as quads between the
// core's outline and the same outline pushed out by the blur, point for
// point, fading from the colour to the same colour at alpha 0 (not to
// black, which would darken a coloured shadow's edge).
void DrawList::shadow(const ImRect& r, float radius, const theme::Shadow& s) {
    if (s.colour.a == 0) return;
    ImRect core(r.Min.x + s.offset.x - s.spread, r.Min.y + s.offset.y - s.spread, r.Max.x + s.offset.x + s.spread,
                r.Max.y + s.offset.y + s.spread);
    // A spread that swallows the rectangle leaves its centre line.
    if (!(core.Min.x <= core.Max.x)) core.Min.x = core.Max.x = (core.Min.x + core.Max.x) * 0.5f;
    if (!(core.Min.y <= core.Max.y)) core.Min.y = core.Max.y = (core.Min.y + core.Max.y) * 0.5f;
    const float blur = s.blur > 0 ? s.blur : 0;
    const float inner = std::clamp(radius + s.spread, 0.0f, std::min(core.GetWidth(), core.GetHeight()) * 0.5f);
    const float outer = inner + blur;
    const int steps = std::max(1, list_->_CalcCircleAutoSegmentCount(outer) / 4);  // per corner
    const int points = 4 * (steps + 1);

    const ImU32 solid = theme::im(s.colour);
    const ImU32 clear = solid & ~IM_COL32_A_MASK;
    const ImVec2 uv = list_->_Data->TexUvWhitePixel;
    const ImVec2 centres[4] = {{core.Min.x + inner, core.Min.y + inner},
                               {core.Max.x - inner, core.Min.y + inner},
                               {core.Max.x - inner, core.Max.y - inner},
                               {core.Min.x + inner, core.Max.y - inner}};
    const int ring = blur > 0 ? points : 0;
    list_->PrimReserve((points - 2) * 3 + ring * 6, points * 2);
    const ImDrawIdx base = static_cast<ImDrawIdx>(list_->_VtxCurrentIdx);
    for (int corner = 0; corner < 4; ++corner) {
        // Clockwise on screen from the top-left corner's left end.
        const float from = IM_PI * (1.0f + 0.5f * static_cast<float>(corner));
        for (int k = 0; k <= steps; ++k) {
            const float a = from + IM_PI * 0.5f * static_cast<float>(k) / static_cast<float>(steps);
            const ImVec2 dir(std::cos(a), std::sin(a));
            const ImVec2 c = centres[corner];
            list_->PrimWriteVtx(ImVec2(c.x + dir.x * inner, c.y + dir.y * inner), uv, solid);
            list_->PrimWriteVtx(ImVec2(c.x + dir.x * outer, c.y + dir.y * outer), uv, clear);
        }
    }
    auto in = [&](int i) { return static_cast<ImDrawIdx>(base + 2 * (i % points)); };
    auto out = [&](int i) { return static_cast<ImDrawIdx>(base + 2 * (i % points) + 1); };
    for (int i = 1; i + 1 < points; ++i) {
        list_->PrimWriteIdx(in(0));
        list_->PrimWriteIdx(in(i));
        list_->PrimWriteIdx(in(i + 1));
    }
    for (int i = 0; i < ring; ++i) {
        list_->PrimWriteIdx(in(i));
        list_->PrimWriteIdx(out(i));
        list_->PrimWriteIdx(out(i + 1));
        list_->PrimWriteIdx(in(i));
        list_->PrimWriteIdx(out(i + 1));
        list_->PrimWriteIdx(in(i + 1));
    }
}

void DrawList::push_clip(const ImRect& r) { list_->PushClipRect(r.Min, r.Max, true); }

void DrawList::pop_clip() { list_->PopClipRect(); }

}  // namespace paint
