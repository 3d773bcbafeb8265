// The interactive widgets: buttons, the icon button, the plan toggle, the
// segmented control, the text field and group rows.

#include <vector>

#include "app/kit/widgets.h"
#include "app/kit/wording.h"

namespace widgets {

namespace {

using theme::Family;
namespace col = theme::col;

constexpr float HEIGHT = 30;  // of buttons, toggles and segmented controls
constexpr float BUTTON_EM = 13;
constexpr float ICON_ROOM = 21;  // an icon and the space after it, in a button
constexpr float TOGGLE_ICON_ROOM = 20;

theme::Rgba colour(size_t index) { return theme::colour(index); }

// A colour at 35 % strength: every premultiplied channel times 0.35,
// rounded to the nearest whole value (halves up), worked out exactly.
theme::Rgba faded(theme::Rgba c) {
    // The channel times 35 stays at most 8925 in unsigned arithmetic, and adding 50 before
    // dividing by 100 rounds halves up. For example, 255 gives 8975 / 100 = 89, and 10 gives 400 /
    // 100 = 4, where 3.5 rounds up.
    auto part = [](uint8_t v) { return static_cast<uint8_t>((v * 35u + 50u) / 100u); };
    return theme::Rgba{part(c.r), part(c.g), part(c.b), part(c.a)};
}

}  // namespace

// Sizes the button from the spoken label, allocates it and paints it only while visible. A
// disabled button is allocated to sense hover only, so its Response is never clicked. Callers get
// the Response even when nothing is painted.
Response button_sized(std::string_view label, Icon icon, ButtonKind kind, std::optional<float> width, float height,
                      bool enabled) {
    const ImGuiID id = id_for(label);
    // said is held for the whole call because text is a view into it, used for both measuring and
    // drawing.
    const platform::Said said = platform::say(label);
    const std::string_view text = said;
    const bool has_icon = icon != Icon::None;
    const float text_width = measure(Family::Medium, BUTTON_EM, text).x;
    const float content = text_width + (has_icon ? ICON_ROOM : 0);
    // Without a given width, the button is its content plus padding: 16 for Plain, 24 otherwise.
    // For example, a 40-wide label with an icon gives content 61, so a Filled button is 85 wide.
    const float w = width ? *width : content + (kind == ButtonKind::Plain ? 16 : 24);
    const Response r = allocate(ImVec2(w, height), enabled ? Sense::Click : Sense::Hover, id);
    // Off screen the item still takes its place in the layout; only the painting is skipped.
    if (!ImGui::IsItemVisible()) return r;

    // Disabled, a Filled or Outlined button is drawn Outlined.
    const ButtonKind look = enabled || kind == ButtonKind::Plain ? kind : ButtonKind::Outlined;
    // Hover highlights only an enabled button, so a disabled one looks the same under the mouse.
    const bool hot = enabled && r.hovered;
    const ImRect& b = r.rect;
    Canvas canvas;
    paint::Painter& p = *canvas;
    theme::Rgba ink;
    switch (look) {
        case ButtonKind::Filled:
            // A translucent black copy one pixel lower is painted first, so it shows as a thin
            // shadow under the accent fill.
            p.fill(ImRect(b.Min.x, b.Min.y + 1, b.Max.x, b.Max.y + 1), theme::Rgba{0, 0, 0, 90}, 8);
            p.fill(b, colour(hot ? col::STRONG_ACCENT : col::ACCENT), 8);
            // A faint highlight along the top edge, inset 6 from each corner so it stays off the
            // rounding.
            p.line(ImVec2(b.Min.x + 6, b.Min.y + 0.5f), ImVec2(b.Max.x - 6, b.Min.y + 0.5f), theme::Rgba{70, 70, 70, 70});
            ink = colour(col::ON_ACCENT);
            break;
        case ButtonKind::Outlined:
            p.fill(b, hot ? overlay(28, 22) : overlay(18, 14), 8);
            p.stroke(b, overlay(16, 20), 1, 8);
            ink = colour(enabled ? col::TEXT : col::MUTED);
            break;
        case ButtonKind::Plain:
            if (hot) p.fill(b, overlay(13, 10), 8);
            ink = colour(hot ? col::TEXT : enabled ? col::BODY : col::MUTED);
            break;
    }
    const ImVec2 c = b.GetCenter();
    // Icon and text are centred as one block: x starts half the content width left of the centre.
    // The icon's centre sits 7 in, and the text starts ICON_ROOM after x.
    float x = c.x - content * 0.5f;
    if (has_icon) {
        glyph(p, ImVec2(x + 7, c.y), 14, icon, ink);
        x += ICON_ROOM;
    }
    text_at(p, x, c.y, Family::Medium, BUTTON_EM, ink, text);
    return r;
}

// Takes the width from the label, uses HEIGHT, is always enabled and reports only whether it was
// clicked this frame.
bool button(std::string_view label, Icon icon, ButtonKind kind) {
    return button_sized(label, icon, kind, std::nullopt, HEIGHT, true).clicked;
}

bool icon_button(Icon icon, bool enabled, std::string_view hover_text) {
    // A fixed 30 by 30 square whose id comes from hover_text. Disabled, it senses hover only and
    // so never reports a click.
    const Response r = allocate(ImVec2(30, 30), enabled ? Sense::Click : Sense::Hover, id_for(hover_text));
    if (!ImGui::IsItemVisible()) return r.clicked;
    const bool hot = enabled && r.hovered;
    Canvas canvas;
    if (hot) canvas->fill(r.rect, overlay(13, 10), 7);
    // Disabled ink is the muted colour faded to 35 %. Enabled ink is muted, or full text colour on
    // hover.
    const theme::Rgba ink = !enabled ? faded(colour(col::MUTED)) : colour(hot ? col::TEXT : col::MUTED);
    glyph(*canvas, r.rect.GetCenter(), 16, icon, ink);
    // A disabled icon button tells nothing on hover.
    if (enabled) r.hover_text(hover_text);
    return r.clicked;
}

// Shows a check and the label until hovered, then an X and "Remove" in the same place. The width
// is the caller's, and whichever text is shown is measured to centre icon and text together.
Response added_toggle(std::string_view label, float width) {
    const Response r = allocate(ImVec2(width, HEIGHT), Sense::Click, id_for(label));
    if (!ImGui::IsItemVisible()) return r;
    Canvas canvas;
    const platform::Said said = platform::say(label);
    if (r.hovered) canvas->fill(r.rect, overlay(13, 10), 8);
    const Icon icon = r.hovered ? Icon::X : Icon::Check;
    const std::string_view text = r.hovered ? std::string_view("Remove") : std::string_view(said);
    const theme::Rgba ink = colour(r.hovered ? col::TEXT : col::MUTED);
    const ImVec2 c = r.rect.GetCenter();
    // Centring uses the width of the text actually shown, so the block stays centred as the text
    // swaps.
    const float x = c.x - (measure(Family::Medium, BUTTON_EM, text).x + TOGGLE_ICON_ROOM) * 0.5f;
    glyph(*canvas, ImVec2(x + 7, c.y), 13, icon, ink);
    text_at(*canvas, x + TOGGLE_ICON_ROOM, c.y, Family::Medium, BUTTON_EM, ink, text);
    r.hover_data("Take it out of the plan");
    return r;
}

namespace {

constexpr float SEG_INSET = 2;  // around the segments
constexpr float SEG_PAD = 22;   // a segment's width beyond its label

// Every label is measured in the Medium family, the one the selected segment uses. A segment's
// width therefore depends only on its label, not on which segment is selected.
float segment_width(std::string_view label) { return measure(Family::Medium, BUTTON_EM, label).x + SEG_PAD; }

}  // namespace

float seg_width(std::span<const std::string_view> labels) {
    // The bar is the segments' widths plus SEG_INSET on each side. For example, labels 30 and 50
    // wide give 2 + 52 + 72 + 2 = 128.
    float total = 2 * SEG_INSET;
    for (std::string_view label : labels) total += segment_width(label);
    return total;
}

// Allocates the whole bar to sense hover only, then senses each segment on its own rectangle. It
// returns the index clicked this frame, or nullopt. A selected index past the end highlights no
// segment.
std::optional<size_t> seg(std::span<const std::string_view> labels, size_t selected) {
    std::vector<float> widths;
    widths.reserve(labels.size());
    for (std::string_view label : labels) widths.push_back(segment_width(label));
    const float total = seg_width(labels);
    const Response whole = allocate(ImVec2(total, HEIGHT), Sense::Hover);
    if (!ImGui::IsItemVisible()) return std::nullopt;
    Canvas canvas;
    paint::Painter& p = *canvas;
    p.fill(whole.rect, overlay(15, 12), 8);

    // Each segment's id hashes its label within this scope, taken from the current window.
    const ImGuiID scope = ImGui::GetCurrentWindow()->GetID("seg");
    std::optional<size_t> clicked;
    float x = whole.rect.Min.x + SEG_INSET;
    for (size_t i = 0; i < labels.size(); ++i) {
        const std::string_view label = labels[i];
        // The segment spans from 2 below the bar's top to 28, which leaves 2 at top and bottom of
        // the 30-high bar.
        const ImRect r(x, whole.rect.Min.y + 2, x + widths[i], whole.rect.Min.y + 28);
        x += widths[i];
        const Response s = sense(r, Sense::Click, hash_id(label, scope));
        Family family = Family::Proportional;
        theme::Rgba ink = colour(s.hovered ? col::BODY : col::MUTED);
        if (i == selected) {
            p.fill(r, colour(col::RAISED), 6);
            p.stroke(r, theme::line(), 1, 6);
            family = Family::Medium;
            ink = colour(col::TEXT);
        }
        const ImVec2 t = measure(family, BUTTON_EM, label);
        const ImVec2 c = r.GetCenter();
        p.text(ImVec2(c.x - t.x * 0.5f, c.y - t.y * 0.5f), family, BUTTON_EM, ink, label);
        if (s.clicked) clicked = i;
    }
    return clicked;
}

std::optional<size_t> seg(std::initializer_list<std::string_view> labels, size_t selected) {
    return seg(std::span<const std::string_view>(labels.begin(), labels.size()), selected);
}

Response field(float width, float height, std::string& text, std::string_view placeholder, Icon icon, Family family,
               float em) {
    const ImGuiID id = id_for(placeholder);
    // The field reads the layout cursor directly rather than allocating first. The edit is placed
    // inside it, and the field's own space is claimed only afterwards.
    const ImVec2 at = ImGui::GetCurrentWindow()->DC.CursorPos;
    const ImRect b(at, ImVec2(at.x + width, at.y + height));
    const float cy = b.GetCenter().y;
    Canvas canvas;
    paint::Painter& p = *canvas;
    p.fill(b, overlay(15, 12), 8);
    glyph(p, ImVec2(b.Min.x + 16, cy), 14, icon, colour(col::FAINT));

    // The edit lies over the field, from 30 in to 8 before its right edge;
    // its text starts EDIT_INSET further in, where the placeholder starts.
    Response edited;
    {
        Overlay over(ImVec2(b.Min.x + 30, b.Min.y));
        // The edit's width is the field's width less 38: 30 on the left and 8 on the right. A
        // 300-wide field gets a 262-wide edit.
        edited = edit_with_id(id, text, family, em, ImVec2(b.Max.x - 8 - (b.Min.x + 30), height));
    }
    // The placeholder appears only while the text is empty.
    if (text.empty()) text_at(p, b.Min.x + 30 + EDIT_INSET, cy, family, em, colour(col::MUTED), placeholder);
    if (edited.has_focus) p.stroke(b, theme::at_alpha(colour(col::ACCENT), 120), 1, 8);

    // Advances the layout past the whole field once the edit is placed, then senses hover over all
    // of it.
    ImGui::ItemSize(b.GetSize());
    sense(b, Sense::Hover);
    return edited;
}

Row group_row(float height, bool first, bool clickable) {
    const ImGuiID id = id_for("##group_row");
    const float width = ImGui::GetContentRegionAvail().x;
    Row row;
    row.response = allocate(ImVec2(width, height), clickable ? Sense::ClickBeneath : Sense::Hover, id);
    const ImRect& b = row.response.rect;
    // inner, the row inset by 16 on each side, is set before the visibility check, so callers get
    // it even when the row is off screen.
    row.inner = ImRect(b.Min.x + 16, b.Min.y, b.Max.x - 16, b.Max.y);
    if (!ImGui::IsItemVisible()) return row;
    Canvas canvas;
    // Every row but the first draws a divider along its top edge, inset like inner.
    if (!first) canvas->line(ImVec2(b.Min.x + 16, b.Min.y), ImVec2(b.Max.x - 16, b.Min.y), theme::line());
    if (clickable && row.response.hovered) {
        canvas->fill(ImRect(b.Min.x + 4, b.Min.y + 1, b.Max.x - 4, b.Max.y - 1), overlay(13, 10), 8);
    }
    return row;
}

}  // namespace widgets
