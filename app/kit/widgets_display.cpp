// The display widgets: frames (cards, groups, notes), headings and lines,
// badges, chips and figures, the folder glyph, the parts bar, and the
// fitting of texts and paths to a width.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "app/kit/widgets.h"
#include "app/kit/wording.h"
#include "base/text.h"

namespace widgets {

namespace {

using theme::Family;
namespace col = theme::col;

constexpr float ROW = theme::WIDGET_HEIGHT;  // headings, captions and key-value lines
constexpr float BODY_EM = 13;

theme::Rgba colour(size_t index) { return theme::colour(index); }

// A row across the available width, 30 high, sensing hover only.
Response row() { return allocate(ImVec2(ImGui::GetContentRegionAvail().x, ROW), Sense::Hover); }

// A label: the text's own size at the layout cursor, the text in it.
void label(std::string_view text, Family family, float em, theme::Rgba ink) {
    const Response r = allocate(measure(family, em, text), Sense::Hover);
    if (!ImGui::IsItemVisible()) return;
    Canvas canvas;
    canvas->text(r.rect.Min, family, em, ink, text);
}

}  // namespace

// Splits the text at each '\n', then breaks every paragraph with the font face's own word
// wrapping, scaled from the face's size to f.size. Blanks after a break are skipped, so no line
// starts with them. The views point into text, which must outlive the result.
std::vector<std::string_view> wrap(std::string_view text, const theme::Font& f, float width) {
    std::vector<std::string_view> lines;
    // For example, a face built at 26 and drawn at 13 gives a scale of 0.5.
    const float scale = f.size / f.face->FontSize;
    size_t from = 0;
    while (true) {
        const size_t nl = text.find('\n', from);
        const std::string_view para = text.substr(from, nl == std::string_view::npos ? std::string_view::npos : nl - from);
        const char* s = para.data();
        const char* end = para.data() + para.size();
        // An empty paragraph still gives a line, so "a\n\nb" yields three lines with an empty
        // middle one.
        if (s == end) lines.push_back(para);
        while (s < end) {
            const char* eol = f.face->CalcWordWrapPositionA(scale, s, end, width);
            // When not even the first character fits the width, one whole code point is forced
            // onto the line; otherwise s would never advance.
            if (eol == s) {
                size_t i = 0;
                text::next_code_point(std::string_view(s, static_cast<size_t>(end - s)), i);
                eol = s + i;
            }
            lines.emplace_back(s, static_cast<size_t>(eol - s));
            // The blanks where the line broke are dropped before the next line starts.
            s = eol;
            while (s < end && (*s == ' ' || *s == '\t')) ++s;
        }
        // A trailing '\n' gives a final empty line: "a\n" wraps to "a" and "".
        if (nl == std::string_view::npos) break;
        from = nl + 1;
    }
    return lines;
}

namespace {

// The text's character boundaries: the offsets at which each character
// starts, and its length last.
std::vector<size_t> boundaries(std::string_view text) {
    // For example, "aé", with é two bytes in UTF-8, gives 0, 1 and 3.
    std::vector<size_t> at;
    for (size_t i = 0; i < text.size();) {
        at.push_back(i);
        text::next_code_point(text, i);
    }
    at.push_back(text.size());
    return at;
}

constexpr std::string_view ELLIPSIS = "\u2026";

// Wraps measure as a TextWidth that takes only the string and returns its width in this family and
// size.
TextWidth width_in(Family family, float em) {
    return [family, em](std::string_view t) { return measure(family, em, t).x; };
}

}  // namespace

// ---- Frames ----------------------------------------------------------------

Frame::Open::Open(const Frame& frame) : frame_(frame), window_(ImGui::GetCurrentWindow()) {
    // In a window skipping its items nothing is opened; close then returns an empty Response and
    // the destructor does nothing.
    if (window_->SkipItems) return;
    open_ = true;
    ImGuiWindowTempData& dc = window_->DC;
    start_ = dc.CursorPos;
    // The available width is clamped at 0, so the frame never has a negative width.
    width_ = std::max(0.0f, ImGui::GetContentRegionAvail().x);
    const Margin& out = frame.outer_margin;
    const Margin& in = frame.margin;
    // inner_ is the start moved right and down by the outer and inner margins together.
    inner_ = ImVec2(start_.x + out.left + in.left, start_.y + out.top + in.top);
    const float inner_right = start_.x + width_ - out.right - in.right;

    // The draw list is split into two channels. Content goes to channel 1 now, and close paints
    // the frame on channel 0 once the content's height is known, so the frame lands beneath it.
    splitter_.Split(window_->DrawList, 2);
    splitter_.SetCurrentChannel(window_->DrawList, 1);  // the content, over the frame
    ImGui::BeginGroup();
    // The indent is set so that every new line inside the frame starts at inner_.x, not at the
    // window's own indent.
    dc.Indent.x = inner_.x - window_->Pos.x - dc.ColumnsOffset.x;
    dc.CursorPos = inner_;
    dc.CursorMaxPos = inner_;
    dc.CurrLineTextBaseOffset = 0;
    // The work and content rectangles are saved, then narrowed to the inner span, so widths asked
    // for inside the frame stop at its margins. close puts both back.
    work_ = window_->WorkRect;
    region_ = window_->ContentRegionRect;
    window_->WorkRect.Min.x = inner_.x;
    window_->WorkRect.Max.x = inner_right;
    window_->ContentRegionRect.Min.x = inner_.x;
    window_->ContentRegionRect.Max.x = inner_right;
}

// Closing is left to the destructor when the caller never calls close, so the channels are always
// merged and the group always ended.
Frame::Open::~Open() {
    if (open_) close();
}

Response Frame::Open::close() {
    if (!open_) return Response{};
    open_ = false;
    ImGuiWindowTempData& dc = window_->DC;
    const Margin& out = frame_.outer_margin;
    const Margin& in = frame_.margin;
    window_->WorkRect = work_;
    window_->ContentRegionRect = region_;
    // The content bottom is at least inner_.y, so an empty frame is only its margins. For example,
    // start.y 100 with top margins 0 and 16 and a bottom margin of 16 ends the outer rectangle at
    // 132.
    const float content_bottom = std::max(dc.CursorMaxPos.y, inner_.y);
    const ImRect outer(start_.x + out.left, start_.y + out.top, start_.x + width_ - out.right,
                       content_bottom + in.bottom);

    // Behind the content, once its size is known. The shadow may fall into
    // the window's padding, beyond the content's clip.
    splitter_.SetCurrentChannel(window_->DrawList, 0);
    {
        Canvas canvas;
        const theme::Shadow& sh = frame_.shadow;
        if (sh.colour.a != 0) {
            // The shadow reaches past the rectangle by blur plus spread, each at least 0: 16 for a
            // card's shadow.
            const float reach = std::max(0.0f, sh.blur) + std::max(0.0f, sh.spread);
            ImRect clip = window_->ClipRect;
            // The clip is widened to the whole shadow, offset included, then cut back to the
            // window's outer rectangle.
            clip.Add(ImRect(outer.Min.x + sh.offset.x - reach, outer.Min.y + sh.offset.y - reach,
                            outer.Max.x + sh.offset.x + reach, outer.Max.y + sh.offset.y + reach));
            clip.ClipWith(window_->OuterRectClipped);
            ImGui::PushClipRect(clip.Min, clip.Max, false);
            canvas->shadow(outer, frame_.radius, sh);
            ImGui::PopClipRect();
        }
        if (frame_.fill.a != 0) canvas->fill(outer, frame_.fill, frame_.radius);
        if (frame_.stroke.width > 0 && frame_.stroke.colour.a != 0) {
            canvas->stroke(outer, frame_.stroke.colour, frame_.stroke.width, frame_.radius);
        }
    }
    // Merging after painting puts channel 0, the frame, under channel 1, the content.
    splitter_.Merge(window_->DrawList);

    // The group ends where the frame does, outer margin included.
    dc.CursorMaxPos = ImVec2(start_.x + width_, outer.Max.y + out.bottom);
    ImGui::EndGroup();
    Response r;
    r.rect = outer;
    // Hover is checked against the whole outer rectangle, in this window or any of its child
    // windows.
    r.hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows) && ImGui::IsMouseHoveringRect(outer.Min, outer.Max);
    return r;
}

Frame card() {
    Frame f;
    // A card has 16 on every side, a radius of 12, a one-pixel overlay stroke and a shadow 4 down,
    // blurred 16.
    f.margin = Margin::all(16);
    f.radius = 12;
    f.fill = colour(col::SURFACE);
    f.stroke = Stroke{1, overlay(16, 20)};
    // Black, at the alpha the palette keeps with its overlay colour.
    const uint8_t alpha = theme::palette().colours[col::OVERLAY].a;
    f.shadow = theme::Shadow{ImVec2(0, 4), 16, 0, theme::Rgba{0, 0, 0, alpha}};
    return f;
}

Frame group() {
    // A group keeps the card's fill, stroke, radius and shadow; only the margin changes.
    Frame f = card();
    f.margin = Margin::symmetric(0, 4);
    return f;
}

void note(std::string_view text, theme::Rgba ink) {
    Frame f;
    f.margin = Margin::symmetric(12, 10);
    f.radius = 9;
    f.fill = theme::note();
    // The text is said and wrapped inside the frame, so it wraps to the width left between the
    // note's margins.
    f.show([&] {
        const platform::Said said = platform::say(text);
        wrapped(said, Family::Proportional, BODY_EM, ink);
    });
}

void wrapped(std::string_view text, Family family, float em, theme::Rgba ink) {
    const theme::Font font = theme::font(family, em);
    const float width = ImGui::GetContentRegionAvail().x;
    // Without a font face there is nothing to measure, so a zero-high row is still allocated to
    // keep the layout's item.
    if (!font.face) {
        allocate(ImVec2(width, 0), Sense::Hover);
        return;
    }
    const std::vector<std::string_view> lines = wrap(text, font, width);
    // The height is one font size per line: three lines at 13 make 39.
    const Response r = allocate(ImVec2(width, font.size * static_cast<float>(lines.size())), Sense::Hover);
    if (!ImGui::IsItemVisible()) return;
    Canvas canvas;
    float y = r.rect.Min.y;
    for (std::string_view line : lines) {
        canvas->text(ImVec2(r.rect.Min.x, y), family, em, ink, line);
        y += font.size;
    }
}

void rule() {
    const Response r = allocate(ImVec2(ImGui::GetContentRegionAvail().x, 1), Sense::Hover);
    if (!ImGui::IsItemVisible()) return;
    Canvas canvas;
    canvas->fill(r.rect, theme::line());
}

// ---- Headings and lines ----------------------------------------------------

void space(float height) {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    // For example, with the cursor at 184 and item spacing of 4, space(16) moves the cursor to 200
    // and raises the content bottom to at least 196.
    w->DC.CursorPos.y += height;
    // As if the line before were taller: a frame ending here holds it.
    w->DC.CursorMaxPos.y = std::max(w->DC.CursorMaxPos.y, w->DC.CursorPos.y - GImGui->Style.ItemSpacing.y);
}

void heading(std::string_view title, std::string_view remark) {
    const platform::Said t = platform::say(title);
    heading(t, remark);
}

void heading(const platform::Said& t, std::string_view remark) {
    // The remark is said, then drawn flush with the row's right edge in the faint colour.
    const Response r = row();
    if (ImGui::IsItemVisible()) {
        Canvas canvas;
        const float cy = r.rect.GetCenter().y;
        text_at(*canvas, r.rect.Min.x + 2, cy, Family::Semibold, BODY_EM, colour(col::TEXT), t);
        const platform::Said said = platform::say(remark);
        const std::string_view right = said;
        if (!right.empty()) {
            const float w = measure(Family::Proportional, BODY_EM, right).x;
            text_at(*canvas, r.rect.Max.x - w, cy, Family::Proportional, BODY_EM, colour(col::FAINT), right);
        }
    }
    // The gap is added even off screen, so the layout does not depend on scrolling.
    space(6);
}

void section(std::string_view text) {
    // A section gets 16 of space above and 2 below, with its text 10 in from the left.
    space(16);
    const Response r = row();
    if (ImGui::IsItemVisible()) {
        Canvas canvas;
        const platform::Said said = platform::say(text);
        text_at(*canvas, r.rect.Min.x + 10, r.rect.GetCenter().y, Family::Medium, BODY_EM, colour(col::FAINT), said);
    }
    space(2);
}

void page_head(std::string_view title, std::string_view subtitle) {
    const platform::Said sub = platform::say(subtitle);
    page_head(title, sub);
}

void page_head(std::string_view title, const platform::Said& sub) {
    const platform::Said t = platform::say(title);
    label(t, Family::Title, 22, colour(col::TEXT));
    // Without a subtitle, neither its label nor the 2 of space before it is added.
    if (std::string_view(sub).empty()) return;
    space(2);
    label(sub, Family::Proportional, BODY_EM, colour(col::MUTED));
}

void kv(std::string_view key, std::string_view value) {
    const Response r = row();
    if (!ImGui::IsItemVisible()) return;
    Canvas canvas;
    const float cy = r.rect.GetCenter().y;
    // Only the key is said; the value is drawn as given, right-aligned to the row's end.
    const platform::Said k = platform::say(key);
    text_at(*canvas, r.rect.Min.x, cy, Family::Proportional, BODY_EM, colour(col::MUTED), k);
    const float w = measure(Family::Proportional, BODY_EM, value).x;
    text_at(*canvas, r.rect.Max.x - w, cy, Family::Proportional, BODY_EM, colour(col::BODY), value);
}

// ---- Marks and figures -----------------------------------------------------

namespace {

// The pill of a badge over r, its text 7 in.
void pill(paint::Painter& p, const ImRect& r, std::string_view text, theme::Rgba ink) {
    p.fill(r, theme::at_alpha(ink, 30), 9);
    text_at(p, r.Min.x + 7, r.GetCenter().y, Family::Medium, 12, ink, text);
}

}  // namespace

Response badge(std::string_view text, theme::Rgba ink) {
    const platform::Said said = platform::say(text);
    // The badge is 18 high, and its width is the text plus 14, leaving 7 on each side.
    const Response r = allocate(ImVec2(measure(Family::Medium, 12, said).x + 14, 18), Sense::Hover);
    if (!ImGui::IsItemVisible()) return r;
    Canvas canvas;
    pill(*canvas, r.rect, said, ink);
    return r;
}

// Paints a badge with no layout item, centred on cy, and returns its width so the caller can move
// x on. A 30-wide text gives 44. The text is drawn as given, not said.
float paint_badge(paint::Painter& painter, std::string_view text, theme::Rgba ink, float x, float cy) {
    const float w = measure(Family::Medium, 12, text).x + 14;
    pill(painter, ImRect(x, cy - 9, x + w, cy + 9), text, ink);
    return w;
}

Response chip(std::string_view text, theme::Rgba ink) {
    const platform::Said said = platform::say(text);
    // The chip is 22 high. Its 8 by 8 dot sits 9 in, the text starts at 24, and the extra 33
    // leaves 9 after the text.
    const Response r = allocate(ImVec2(measure(Family::Medium, BODY_EM, said).x + 33, 22), Sense::Hover);
    if (!ImGui::IsItemVisible()) return r;
    Canvas canvas;
    const ImRect& b = r.rect;
    const float cy = b.GetCenter().y;
    canvas->fill(b, overlay(18, 14), 11);
    canvas->fill(ImRect(b.Min.x + 9, cy - 4, b.Min.x + 17, cy + 4), ink, 2);
    text_at(*canvas, b.Min.x + 24, cy, Family::Medium, BODY_EM, colour(col::BODY), said);
    return r;
}

Response state(std::string_view label_text, Icon icon, float width) {
    const Response r = allocate(ImVec2(width, ROW), Sense::Hover);
    if (!ImGui::IsItemVisible()) return r;
    const platform::Said said = platform::say(label_text);
    const bool has_icon = icon != Icon::None;
    const ImVec2 c = r.rect.GetCenter();
    // Icon and label are centred together as one block, with 20 for the icon and its gap.
    float x = c.x - (measure(Family::Medium, BODY_EM, said).x + (has_icon ? 20 : 0)) * 0.5f;
    Canvas canvas;
    const theme::Rgba ink = colour(col::FAINT);
    if (has_icon) {
        glyph(*canvas, ImVec2(x + 7, c.y), 13, icon, ink);
        x += 20;
    }
    text_at(*canvas, x, c.y, Family::Medium, BODY_EM, ink, said);
    return r;
}

void spinner(paint::Painter& p, ImVec2 centre, float side, theme::Rgba ink, double seconds) {
    constexpr int SEGMENTS = 18;
    constexpr float STROKE = 2;
    constexpr double SWEEP = 1.5 * std::numbers::pi;
    constexpr double TURNS_PER_SECOND = 1.2;
    // The arc turns 1.2 times a second, starting from where the given time puts it. At 1 second,
    // 1.2 mod 1 = 0.2 of a turn, an angle of 0.4π.
    const double start = std::fmod(seconds * TURNS_PER_SECOND, 1.0) * 2 * std::numbers::pi;
    // The radius leaves room for the stroke, so the arc stays within side: a side of 16 gives 7.
    const float radius = (side - STROKE) * 0.5f;
    auto point = [&](int i) {
        const double angle = start + SWEEP * i / SEGMENTS;
        return ImVec2(centre.x + radius * static_cast<float>(std::cos(angle)),
                      centre.y + radius * static_cast<float>(std::sin(angle)));
    };
    // The arc covers three quarters of a circle, drawn as 18 straight pieces.
    for (int i = 0; i < SEGMENTS; ++i) p.line(point(i), point(i + 1), ink, STROKE);
}

void figs(const Figure& first, const Figure& second) {
    // A 58-high panel split down the middle, each half showing its caption at 10 and its value at
    // 28.
    const Response r = allocate(ImVec2(ImGui::GetContentRegionAvail().x, 58), Sense::Hover);
    if (!ImGui::IsItemVisible()) return;
    Canvas canvas;
    const ImRect& b = r.rect;
    const float cx = b.GetCenter().x;
    canvas->fill(b, colour(col::RAISED), 10);
    canvas->line(ImVec2(cx, b.Min.y), ImVec2(cx, b.Max.y), theme::line());
    const Figure* both[] = {&first, &second};
    for (int k = 0; k < 2; ++k) {
        // The second figure starts 12 past the middle; the first starts 12 past the left edge.
        const float left = b.Min.x + static_cast<float>(k) * b.GetWidth() / 2 + 12;
        canvas->text(ImVec2(left, b.Min.y + 10), Family::Proportional, 12.5f, colour(col::MUTED), both[k]->caption);
        canvas->text(ImVec2(left, b.Min.y + 28), Family::MonoMedium, 17, both[k]->colour, both[k]->value);
    }
}

void folder(paint::Painter& p, const ImRect& r, theme::Rgba ink) {
    // Each channel times 0.72, truncated: worked out exactly in integers.
    auto dark = [](uint8_t v) { return static_cast<uint8_t>(v * 72u / 100u); };
    // For example, a channel of 200 darkens to 144. The shade is always opaque.
    const theme::Rgba shade{dark(ink.r), dark(ink.g), dark(ink.b), 255};
    // Radii in whole pixels, 0 to 255.
    auto radius = [](float v) { return std::clamp(std::trunc(v), 0.0f, 255.0f); };
    const float w = r.GetWidth(), h = r.GetHeight();
    // The tab and the back are painted in the shade, then the front in ink from 30 % of the height
    // down, covering the back's lower part.
    const float front = r.Min.y + 0.3f * h;
    p.fill(ImRect(r.Min.x, r.Min.y, r.Min.x + 0.46f * w, front), shade, radius(0.12f * h));
    p.fill(ImRect(r.Min.x, r.Min.y + 0.1f * h, r.Max.x, r.Max.y), shade, radius(0.14f * h));
    p.fill(ImRect(r.Min.x, front, r.Max.x, r.Max.y), ink, radius(0.14f * h));
    p.line(ImVec2(r.Min.x + 2, front + 0.5f), ImVec2(r.Max.x - 2, front + 0.5f), theme::Rgba{60, 60, 60, 60});
}

void parts_bar(paint::Painter& p, const ImRect& r, std::span<const Part> parts, uint64_t total, uint8_t radius,
               float gap) {
    p.fill(r, overlay(15, 12), radius);
    // A zero total, or no part with any bytes, leaves only the background. The zero test also
    // keeps the division below from dividing by zero.
    if (total == 0) return;
    const size_t n = static_cast<size_t>(std::count_if(parts.begin(), parts.end(), [](const Part& q) { return q.bytes != 0; }));
    if (n == 0) return;
    // The gaps between drawn parts come out first. For example, 200 wide, three non-empty parts
    // and a gap of 2 leave 196 to share.
    const float available = r.GetWidth() - static_cast<float>(n - 1) * gap;
    float x = r.Min.x;
    size_t i = 0;
    for (const Part& part : parts) {
        if (part.bytes == 0) continue;
        // Shares are of total, not of the parts' sum, so parts summing below total leave the
        // background showing at the end.
        const float share = static_cast<float>(static_cast<double>(part.bytes) / static_cast<double>(total));
        // Each part is at least one pixel wide, so tiny parts still show.
        const float width = std::max(1.0f, share * available);
        // Parts beyond the total start past the bar's end, where Dear ImGui
        // would fill their inverted rectangles beside it: they are left out.
        if (x < r.Max.x) {
            paint::Corners corners = paint::Corners::None;
            if (i == 0) corners = corners | paint::Corners::Left;
            // Only the first and last drawn parts round their outer corners, and a lone part
            // rounds both sides.
            if (i == n - 1) corners = corners | paint::Corners::Right;
            p.fill(ImRect(x, r.Min.y, std::min(x + width, r.Max.x), r.Max.y), part.colour, radius, corners);
        }
        x += width + gap;
        ++i;
    }
}

// ---- Text fitting ----------------------------------------------------------

std::string fit_left(std::string_view text, float max_width, const TextWidth& width) {
    // Keeps the text's end, behind an ellipsis. A binary search finds the first character to keep,
    // the smallest index whose ellipsis and tail fit. The search assumes that dropping more
    // characters never widens the text. If nothing fits, only the ellipsis is returned.
    if (width(text) <= max_width) return std::string(text);
    const std::vector<size_t> at = boundaries(text);
    const size_t n = at.size() - 1;
    auto from = [&](size_t k) { return std::string(ELLIPSIS).append(text.substr(at[k])); };
    size_t lo = 0, hi = n;  // the first character kept
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (width(from(mid)) <= max_width) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    return from(lo);
}

// Keeps the start, followed by an ellipsis. Rounding mid up lets lo = mid move the search on. It
// finds the most characters that fit, and falls back to the ellipsis alone.
std::string fit_right(std::string_view text, float max_width, const TextWidth& width) {
    if (width(text) <= max_width) return std::string(text);
    const std::vector<size_t> at = boundaries(text);
    const size_t n = at.size() - 1;
    auto upto = [&](size_t k) { return std::string(text.substr(0, at[k])).append(ELLIPSIS); };
    size_t lo = 0, hi = n;  // how many characters are kept
    while (lo < hi) {
        const size_t mid = (lo + hi + 1) / 2;
        if (width(upto(mid)) <= max_width) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return upto(lo);
}

// Breaks greedily at blanks within each paragraph, measuring with the given width. If the part
// from keep onwards fits on a line by itself, its blanks are not break points, so it is never
// split. For example, "copy into my dir" with keep 10 keeps "my dir" together.
std::vector<std::string_view> wrap(std::string_view text, float max_width, const TextWidth& width, size_t keep) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    keep = std::min(keep, text.size());
    const bool kept_whole = keep < text.size() && width(text.substr(keep)) <= max_width;
    auto breaks_at = [&](size_t i) { return blank(text[i]) && !(kept_whole && i >= keep); };
    std::vector<std::string_view> lines;
    size_t from = 0;
    while (true) {
        // Without a further '\n', the paragraph runs to the text's end.
        const size_t nl = std::min(text.find('\n', from), text.size());
        size_t s = from;
        if (s == nl) lines.push_back(text.substr(s, 0));
        while (s < nl) {
            // The end of the last word that fits, trying one word more each time.
            size_t fits = s;
            size_t at = s;
            while (at < nl) {
                while (at < nl && breaks_at(at)) ++at;  // blanks between words
                if (at == nl) break;                    // or after the last
                size_t end = at;
                while (end < nl && !breaks_at(end)) ++end;
                // Each candidate line is measured whole, from s with its inner blanks, to the end
                // of the next word.
                if (width(text.substr(s, end - s)) > max_width) break;
                fits = end;
                at = end;
            }
            if (fits == s) {
                // Not even the first word fits: as many of its characters
                // (and of the blanks that start a paragraph before it) as
                // do, at least one.
                size_t end = s;
                while (end < nl && breaks_at(end)) ++end;
                while (end < nl && !breaks_at(end)) ++end;
                const std::vector<size_t> cuts = boundaries(text.substr(s, end - s));
                // The search starts at 1, so at least one character is always kept and s moves on.
                // cuts.size() - 1 is the segment's character count.
                size_t lo = 1, hi = cuts.size() - 1;  // how many characters are kept
                while (lo < hi) {
                    const size_t mid = (lo + hi + 1) / 2;
                    if (width(text.substr(s, cuts[mid])) <= max_width) {
                        lo = mid;
                    } else {
                        hi = mid - 1;
                    }
                }
                fits = s + cuts[lo];
            }
            lines.push_back(text.substr(s, fits - s));
            // The blanks at the break are dropped, so the next line starts at a word.
            s = fits;
            while (s < nl && blank(text[s])) ++s;
        }
        // A trailing '\n' gives a final empty line, as from then equals the size and the paragraph
        // is empty.
        if (nl == text.size()) break;
        from = nl + 1;
    }
    return lines;
}

std::string fit_left(std::string_view text, Family family, float em, float max_width) {
    return fit_left(text, max_width, width_in(family, em));
}

std::string fit_right(std::string_view text, Family family, float em, float max_width) {
    return fit_right(text, max_width, width_in(family, em));
}

// Shows a path with the home folder replaced by '~', then keeps its end within the width. With
// home "/home/a/", "/home/a/x" becomes "~/x", while "/home/ab" is left as it is because the match
// must end at a component boundary.
std::string path_tail(std::string_view path, std::string_view home, float max_width, const TextWidth& width) {
    // Home as whole components: its trailing "/" aside, and never the root
    // or nothing, under which every path would lie. Compared as bytes, so
    // that two different invalid names never pass for one.
    while (!home.empty() && home.back() == '/') home.remove_suffix(1);
    std::string shown;
    if (!home.empty() && path.starts_with(home) && (path.size() == home.size() || path[home.size()] == '/')) {
        // '~' as a char, not a one-character string: g++ 12 warns falsely
        // (-Wrestrict) of an overlap in the library copy it inlines.
        shown = '~' + text::lossy_utf8(path.substr(home.size()));
    } else {
        // Both branches turn the bytes into valid UTF-8 before measuring, so fitting always works
        // on whole characters.
        shown = text::lossy_utf8(path);
    }
    return fit_left(shown, max_width, width);
}

std::string path_tail(std::string_view path, std::string_view home, Family family, float em, float max_width) {
    return path_tail(path, home, max_width, width_in(family, em));
}

}  // namespace widgets
