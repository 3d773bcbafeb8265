#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/widgets.h"
#include "tests/support/frame_harness.h"
#include "tests/support/recording_painter.h"
#include "tests/support/tip_seen.h"
#include "tests/support/widget_seen.h"

using testing_support::Frames;
using testing_support::RecordingPainter;
using testing_support::extent;
using testing_support::texts;
using Kind = RecordingPainter::Kind;
using Shape = RecordingPainter::Shape;
using theme::Family;
using widgets::ButtonKind;

namespace {

const ImVec2 AT(100, 100);  // where the widget under test is laid out
const ImVec2 AWAY(8, 8);    // the pointer on the window, over no widget

// The centre of drawn text or a glyph: its top-left corner plus half its
// laid-out size.
ImVec2 centre_of(const Shape& s) {
    const ImVec2 e = extent(s.family, s.em, s.text);
    return ImVec2(s.from.x + e.x / 2, s.from.y + e.y / 2);
}

std::string glyph_of(Icon icon) {
    const uint32_t cp = icons::code_point(icon);
    return {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
            static_cast<char>(0x80 | (cp & 0x3F))};
}

std::vector<theme::Rgba> colours(const std::vector<Shape>& shapes) {
    std::vector<theme::Rgba> out;
    for (const Shape& s : shapes) out.push_back(s.colour);
    return out;
}

bool tooltip_shown() {
    for (ImGuiWindow* w : GImGui->Windows) {
        if ((w->Flags & ImGuiWindowFlags_Tooltip) && w->Active) return true;
    }
    return false;
}

// One frame of `draw`, laid out at AT, with the pointer at `pointer`
// (after a frame in which Dear ImGui finds the pointer there), as painted.
struct Seen : testing_support::Seen {
    bool tooltip = false;
};
Seen seen(Frames& frames, ImVec2 pointer, const std::function<void()>& draw) {
    Seen out{testing_support::seen(frames, AT, pointer, draw)};
    out.tooltip = tooltip_shown();
    return out;
}

ImVec2 inside(const ImRect& r) { return r.GetCenter(); }

}  // namespace

static bool operator==(const ImVec2& a, const ImVec2& b) { return a.x == b.x && a.y == b.y; }
static void PrintTo(const ImVec2& v, std::ostream* os) { *os << "(" << v.x << ", " << v.y << ")"; }

// Every pair the widgets draw with, and the display widgets after them, is
// baked (a pair missing stops a debug build at its first use).
TEST(Widgets, EveryPairTheKitDrawsWithIsBaked) {
    const std::pair<Family, float> pairs[] = {
        {Family::Medium, 12},       {Family::Medium, 13},       {Family::Proportional, 12},
        {Family::Proportional, 12.5f}, {Family::Proportional, 13}, {Family::Semibold, 12},
        {Family::Semibold, 12.5f},  {Family::Semibold, 13},     {Family::Title, 22},
        {Family::MonoMedium, 17},   {Family::Monospace, 12},    {Family::Monospace, 13},
        {Family::Icons, 13},        {Family::Icons, 14},        {Family::Icons, 16},
    };
    for (auto [family, em] : pairs) {
        EXPECT_TRUE(std::any_of(theme::BAKES.begin(), theme::BAKES.end(),
                                [&](const theme::Bake& b) { return b.family == family && b.em == em; }))
            << static_cast<int>(family) << " at " << em;
    }
}

TEST(Widgets, ButtonWidthFollowsItsContentUnlessGiven) {
    Frames frames;
    const float t = extent(Family::Medium, 13, "Rescan").x;
    const float said = extent(Family::Medium, 13, "Show in Files").x;
    struct Case {
        const char* name;
        const char* label;
        Icon icon;
        ButtonKind kind;
        std::optional<float> width;
        float want;
        const char* drawn;
    };
    const Case cases[] = {
        {"filled", "Rescan", Icon::None, ButtonKind::Filled, std::nullopt, t + 24, "Rescan"},
        {"outlined", "Rescan", Icon::None, ButtonKind::Outlined, std::nullopt, t + 24, "Rescan"},
        {"plain", "Rescan", Icon::None, ButtonKind::Plain, std::nullopt, t + 16, "Rescan"},
        {"filled, icon", "Rescan", Icon::RefreshCw, ButtonKind::Filled, std::nullopt, t + 24 + 21, "Rescan"},
        {"outlined, icon", "Rescan", Icon::RefreshCw, ButtonKind::Outlined, std::nullopt, t + 24 + 21, "Rescan"},
        {"plain, icon", "Rescan", Icon::RefreshCw, ButtonKind::Plain, std::nullopt, t + 16 + 21, "Rescan"},
        {"the caption in this system's words", "Show in Finder", Icon::None, ButtonKind::Outlined, std::nullopt,
         said + 24, "Show in Files"},
        {"given, narrower than the content", "Rescan", Icon::RefreshCw, ButtonKind::Filled, 20.0f, 20, "Rescan"},
        {"given, wider", "Rescan", Icon::None, ButtonKind::Plain, 200.0f, 200, "Rescan"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        widgets::Response r;
        const Seen s = seen(frames, AWAY, [&] { r = widgets::button_sized(c.label, c.icon, c.kind, c.width, 34, true); });
        EXPECT_FLOAT_EQ(r.rect.Min.x, AT.x);
        EXPECT_FLOAT_EQ(r.rect.Min.y, AT.y);
        EXPECT_FLOAT_EQ(r.rect.GetWidth(), c.want);
        EXPECT_FLOAT_EQ(r.rect.GetHeight(), 34);

        // The content (icon, 21, label) is centred, the label vertically too.
        const ImVec2 mid = r.rect.GetCenter();
        const ImVec2 label = extent(Family::Medium, 13, c.drawn);
        const float content = label.x + (c.icon == Icon::None ? 0 : 21);
        const std::vector<Shape> words = texts(s.painted, false);
        ASSERT_EQ(words.size(), 1u);
        EXPECT_EQ(words[0].text, c.drawn);
        EXPECT_EQ(words[0].family, Family::Medium);
        EXPECT_EQ(words[0].em, 13);
        EXPECT_FLOAT_EQ(words[0].from.x, mid.x - content / 2 + (c.icon == Icon::None ? 0 : 21));
        EXPECT_FLOAT_EQ(words[0].from.y, mid.y - label.y / 2);
        const std::vector<Shape> glyphs = texts(s.painted, true);
        ASSERT_EQ(glyphs.size(), c.icon == Icon::None ? 0u : 1u);
        if (!glyphs.empty()) {
            EXPECT_EQ(glyphs[0].em, 14);
            EXPECT_NEAR(centre_of(glyphs[0]).x, mid.x - content / 2 + 7, 0.01);
        }
    }

    // Without a caption the content is the icon's 21 alone: the glyph's
    // centre is 3.5 left of the button's.
    widgets::Response r;
    const Seen s = seen(frames, AWAY, [&] { r = widgets::button_sized("", Icon::Plus, ButtonKind::Outlined, 60, 30, true); });
    const std::vector<Shape> glyphs = texts(s.painted, true);
    ASSERT_EQ(glyphs.size(), 1u);
    EXPECT_EQ(glyphs[0].text, glyph_of(Icon::Plus));
    EXPECT_NEAR(centre_of(glyphs[0]).x, r.rect.GetCenter().x - 3.5f, 0.01);
    EXPECT_NEAR(centre_of(glyphs[0]).y, r.rect.GetCenter().y, 0.01);
}

// Each kind's look at rest and under the pointer, enabled and disabled, in
// every palette: a disabled Filled button is an Outlined one with muted
// text, a disabled Plain one never tints, and neither sets a cursor.
TEST(Widgets, ButtonLooks) {
    Frames frames;
    for (unsigned palette = 0; palette < 3; ++palette) {
        theme::apply(frames.context(), palette);
        SCOPED_TRACE(palette);
        const bool dark = palette != 1;
        auto ov = [&](uint8_t d, uint8_t l) { return theme::overlay(dark ? d : l); };
        const theme::Rgba shadow{0, 0, 0, 90};
        struct Case {
            const char* name;
            ButtonKind kind;
            bool enabled, pointed;
            std::vector<theme::Rgba> fills;
            std::optional<theme::Rgba> outline;
            size_t text;
            bool hand;
        };
        const Case cases[] = {
            {"filled", ButtonKind::Filled, true, false, {shadow, theme::colour(15)}, std::nullopt, 17, false},
            {"filled, hot", ButtonKind::Filled, true, true, {shadow, theme::colour(16)}, std::nullopt, 17, true},
            {"outlined", ButtonKind::Outlined, true, false, {ov(18, 14)}, ov(16, 20), 11, false},
            {"outlined, hot", ButtonKind::Outlined, true, true, {ov(28, 22)}, ov(16, 20), 11, true},
            {"plain", ButtonKind::Plain, true, false, {}, std::nullopt, 12, false},
            {"plain, hot", ButtonKind::Plain, true, true, {ov(13, 10)}, std::nullopt, 11, true},
            {"filled, disabled", ButtonKind::Filled, false, true, {ov(18, 14)}, ov(16, 20), 13, false},
            {"outlined, disabled", ButtonKind::Outlined, false, true, {ov(18, 14)}, ov(16, 20), 13, false},
            {"plain, disabled", ButtonKind::Plain, false, true, {}, std::nullopt, 13, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const ImRect where(AT, ImVec2(AT.x + 120, AT.y + 30));
            const Seen s = seen(frames, c.pointed ? inside(where) : AWAY,
                                [&] { widgets::button_sized("Move", Icon::Trash2, c.kind, 120, 30, c.enabled); });
            const std::vector<Shape> fills = s.painted.of(Kind::Fill);
            EXPECT_EQ(colours(fills), c.fills);
            for (const Shape& f : fills) EXPECT_EQ(f.radius, 8);
            if (c.kind == ButtonKind::Filled && c.enabled) {
                ASSERT_EQ(fills.size(), 2u);
                EXPECT_EQ(fills[0].rect.Min.y, where.Min.y + 1);  // the shadow, 1 px down
                EXPECT_EQ(fills[1].rect.Min.y, where.Min.y);
                const std::vector<Shape> lines = s.painted.of(Kind::Line);
                ASSERT_EQ(lines.size(), 1u);  // the highlight along the top
                EXPECT_EQ(lines[0].colour, (theme::Rgba{70, 70, 70, 70}));
                EXPECT_EQ(lines[0].from.x, where.Min.x + 6);
                EXPECT_EQ(lines[0].to.x, where.Max.x - 6);
                EXPECT_EQ(lines[0].from.y, where.Min.y + 0.5f);
            } else {
                EXPECT_TRUE(s.painted.of(Kind::Line).empty());
            }
            const std::vector<Shape> strokes = s.painted.of(Kind::Stroke);
            ASSERT_EQ(strokes.size(), c.outline ? 1u : 0u);
            if (c.outline) {
                EXPECT_EQ(strokes[0].colour, *c.outline);
                EXPECT_EQ(strokes[0].width, 1);
            }
            for (const Shape& t : s.painted.of(Kind::Text)) EXPECT_EQ(t.colour, theme::colour(c.text));  // icon and label
            EXPECT_EQ(s.cursor, c.hand ? ImGuiMouseCursor_Hand : ImGuiMouseCursor_Arrow);
        }
    }
    theme::apply(frames.context(), 0);
}

TEST(Widgets, IconButtonLooks) {
    Frames frames;
    // Colour 13 at 35 %, channel by channel, rounded (graphite's red, 59.5,
    // rounds up).
    const theme::Rgba faded[] = {{60, 61, 62, 89}, {29, 30, 32, 89}, {59, 59, 61, 89}};
    for (unsigned palette = 0; palette < 3; ++palette) {
        theme::apply(frames.context(), palette);
        SCOPED_TRACE(palette);
        struct Case {
            const char* name;
            bool enabled, pointed;
            bool tint;
            theme::Rgba glyph;
            bool tooltip;
        };
        const Case cases[] = {
            {"at rest", true, false, false, theme::colour(13), false},
            {"hot", true, true, true, theme::colour(11), true},
            {"disabled, under the pointer", false, true, false, faded[palette], false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const ImRect where(AT, ImVec2(AT.x + 30, AT.y + 30));
            const Seen s = seen(frames, c.pointed ? inside(where) : AWAY,
                                [&] { widgets::icon_button(Icon::Copy, c.enabled, "Copy the path"); });
            const std::vector<Shape> fills = s.painted.of(Kind::Fill);
            ASSERT_EQ(fills.size(), c.tint ? 1u : 0u);
            if (c.tint) {
                EXPECT_EQ(fills[0].colour, theme::overlay(palette == 1 ? 10 : 13));
                EXPECT_EQ(fills[0].radius, 7);
                EXPECT_EQ(fills[0].rect.GetWidth(), 30);
            }
            const std::vector<Shape> glyphs = texts(s.painted, true);
            ASSERT_EQ(glyphs.size(), 1u);
            EXPECT_EQ(glyphs[0].colour, c.glyph);
            EXPECT_EQ(glyphs[0].em, 16);
            EXPECT_NEAR(centre_of(glyphs[0]).x, where.GetCenter().x, 0.01);
            EXPECT_NEAR(centre_of(glyphs[0]).y, where.GetCenter().y, 0.01);
            EXPECT_EQ(s.tooltip, c.tooltip);
            EXPECT_EQ(s.cursor, c.pointed && c.enabled ? ImGuiMouseCursor_Hand : ImGuiMouseCursor_Arrow);
        }
    }
    theme::apply(frames.context(), 0);
}

TEST(Widgets, AddedToggleOffersRemovalUnderThePointer) {
    Frames frames;
    struct Case {
        const char* name;
        bool pointed;
        Icon icon;
        const char* text;
        size_t colour;
    };
    const Case cases[] = {
        {"at rest: the label, checked", false, Icon::Check, "In your file manager", 13},
        {"under the pointer: Remove", true, Icon::X, "Remove", 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImRect where(AT, ImVec2(AT.x + 200, AT.y + 30));
        widgets::Response r;
        const Seen s = seen(frames, c.pointed ? inside(where) : AWAY, [&] { r = widgets::added_toggle("In Finder", 200); });
        EXPECT_EQ(r.rect.GetWidth(), 200);
        EXPECT_EQ(r.rect.GetHeight(), 30);
        const std::vector<Shape> fills = s.painted.of(Kind::Fill);
        ASSERT_EQ(fills.size(), c.pointed ? 1u : 0u);
        if (c.pointed) {
            EXPECT_EQ(fills[0].colour, theme::overlay(13));
        }
        const std::vector<Shape> glyphs = texts(s.painted, true);
        const std::vector<Shape> words = texts(s.painted, false);
        ASSERT_EQ(glyphs.size(), 1u);
        ASSERT_EQ(words.size(), 1u);
        EXPECT_EQ(glyphs[0].text, glyph_of(c.icon));
        EXPECT_EQ(words[0].text, c.text);
        EXPECT_EQ(glyphs[0].colour, theme::colour(c.colour));
        EXPECT_EQ(words[0].colour, theme::colour(c.colour));
        const float x = where.GetCenter().x - (extent(Family::Medium, 13, c.text).x + 20) / 2;
        EXPECT_NEAR(centre_of(glyphs[0]).x, x + 7, 0.01);
        EXPECT_FLOAT_EQ(words[0].from.x, x + 20);
        EXPECT_EQ(s.tooltip, c.pointed);
        EXPECT_EQ(s.cursor, c.pointed ? ImGuiMouseCursor_Hand : ImGuiMouseCursor_Arrow);
    }
}

TEST(Widgets, SegmentedControl) {
    Frames frames;
    const std::string_view three[] = {"Size", "Name", "Kind"};
    auto width = [](std::string_view l) { return extent(Family::Medium, 13, l).x + 22; };
    const float x1 = AT.x + 2 + width("Size"), x2 = x1 + width("Name");
    struct Case {
        const char* name;
        std::span<const std::string_view> labels;
        size_t selected;
        std::optional<ImVec2> click;
        std::optional<size_t> want;
        std::optional<size_t> raised;  // the segment drawn raised
    };
    const Case cases[] = {
        {"no labels", {}, 0, ImVec2(AT.x + 2, AT.y + 15), std::nullopt, std::nullopt},
        {"selected beyond the labels", three, 3, std::nullopt, std::nullopt, std::nullopt},
        {"the first selected", three, 0, std::nullopt, std::nullopt, 0},
        {"a click on the second", three, 0, ImVec2(x1 + 4, AT.y + 15), 1, 0},
        {"a click on the third", three, 1, ImVec2(x2 + 4, AT.y + 27), 2, 1},
        {"a click on the track's edge", three, 0, ImVec2(x1 + 4, AT.y + 29), std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<size_t> clicked;
        if (c.click) {
            frames.click(*c.click, [&] {
                ImGui::SetCursorScreenPos(AT);
                if (auto got = widgets::seg(c.labels, c.selected)) clicked = got;
            });
        }
        EXPECT_EQ(clicked, c.want);

        const Seen s = seen(frames, AWAY, [&] { widgets::seg(c.labels, c.selected); });
        float total = 4;
        for (std::string_view l : c.labels) total += width(l);
        const std::vector<Shape> fills = s.painted.of(Kind::Fill);
        ASSERT_EQ(fills.size(), c.raised ? 2u : 1u);
        EXPECT_EQ(fills[0].rect.Min, AT);  // the track
        EXPECT_FLOAT_EQ(fills[0].rect.GetWidth(), total);
        EXPECT_EQ(fills[0].rect.GetHeight(), 30);
        if (c.raised) {
            EXPECT_EQ(fills[1].colour, theme::colour(9));
            EXPECT_EQ(fills[1].radius, 6);
            EXPECT_FLOAT_EQ(fills[1].rect.Min.x, *c.raised == 0 ? AT.x + 2 : x1);
            EXPECT_EQ(fills[1].rect.Min.y, AT.y + 2);
            EXPECT_EQ(fills[1].rect.Max.y, AT.y + 28);
            ASSERT_EQ(s.painted.of(Kind::Stroke).size(), 1u);
            EXPECT_EQ(s.painted.of(Kind::Stroke)[0].colour, theme::line());
        }
        const std::vector<Shape> words = texts(s.painted, false);
        ASSERT_EQ(words.size(), c.labels.size());
        for (size_t i = 0; i < words.size(); ++i) {
            const bool raised = c.raised && *c.raised == i;
            EXPECT_EQ(words[i].text, c.labels[i]);
            EXPECT_EQ(words[i].family, raised ? Family::Medium : Family::Proportional);
            EXPECT_EQ(words[i].colour, theme::colour(raised ? 11 : 13));
        }
    }
}

TEST(Widgets, GroupRows) {
    Frames frames;
    struct Case {
        const char* name;
        bool first, clickable, pointed;
        bool separator, tint, hand;
    };
    const Case cases[] = {
        {"first", true, false, false, false, false, false},
        {"later", false, false, false, true, false, false},
        {"later, clickable, under the pointer", false, true, true, true, true, true},
        {"first, clickable, under the pointer", true, true, true, false, true, true},
        {"not clickable, under the pointer", false, false, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        widgets::Row row;
        const Seen s = seen(frames, c.pointed ? ImVec2(AT.x + 50, AT.y + 20) : AWAY,
                            [&] { row = widgets::group_row(44, c.first, c.clickable); });
        const ImRect& r = row.response.rect;
        EXPECT_EQ(r.Min, AT);
        EXPECT_FLOAT_EQ(r.Max.x, 1360 - 22);  // the window's content width
        EXPECT_EQ(r.GetHeight(), 44);
        EXPECT_EQ(row.inner.Min.x, r.Min.x + 16);
        EXPECT_EQ(row.inner.Max.x, r.Max.x - 16);
        EXPECT_EQ(row.inner.Min.y, r.Min.y);
        EXPECT_EQ(row.inner.Max.y, r.Max.y);
        const std::vector<Shape> lines = s.painted.of(Kind::Line);
        ASSERT_EQ(lines.size(), c.separator ? 1u : 0u);
        if (c.separator) {
            EXPECT_EQ(lines[0].from, ImVec2(r.Min.x + 16, r.Min.y));
            EXPECT_EQ(lines[0].to, ImVec2(r.Max.x - 16, r.Min.y));
            EXPECT_EQ(lines[0].colour, theme::line());
        }
        const std::vector<Shape> fills = s.painted.of(Kind::Fill);
        ASSERT_EQ(fills.size(), c.tint ? 1u : 0u);
        if (c.tint) {
            EXPECT_EQ(fills[0].rect.Min, ImVec2(r.Min.x + 4, r.Min.y + 1));
            EXPECT_EQ(fills[0].rect.Max, ImVec2(r.Max.x - 4, r.Max.y - 1));
            EXPECT_EQ(fills[0].colour, theme::overlay(13));
        }
        EXPECT_EQ(s.cursor, c.hand ? ImGuiMouseCursor_Hand : ImGuiMouseCursor_Arrow);
    }
}

// A clickable row leaves clicks on a widget placed over it to the widget.
TEST(Widgets, RowsYieldToWidgetsOverThem) {
    Frames frames;
    int row_clicks = 0, toggle_clicks = 0;
    widgets::Row row;
    ImRect toggle;
    auto draw = [&] {
        ImGui::SetCursorScreenPos(AT);
        row = widgets::group_row(44, true, true);
        row_clicks += row.response.clicked;
        widgets::Overlay over(ImVec2(row.inner.Max.x - 120, row.inner.Min.y + 7));
        const widgets::Response r = widgets::added_toggle("Added", 120);
        toggle = r.rect;
        toggle_clicks += r.clicked;
    };
    frames.frame(draw);
    frames.click(toggle.GetCenter(), draw);
    EXPECT_EQ(toggle_clicks, 1);
    EXPECT_EQ(row_clicks, 0);
    frames.click(ImVec2(row.inner.Min.x + 40, toggle.GetCenter().y), draw);
    EXPECT_EQ(toggle_clicks, 1);
    EXPECT_EQ(row_clicks, 1);
    // The toggle is laid out over the row, not after it.
    frames.frame([&] {
        draw();
        EXPECT_EQ(ImGui::GetCursorScreenPos().y, row.response.rect.Max.y + ImGui::GetStyle().ItemSpacing.y);
    });
}

// A press on a clickable row is the row's wherever the pointer was the frame
// before, also when it came onto the row in the press's own frame (as a hand
// that moves and clicks at once, or a pointer driven by a tool); only a
// widget laid over the row and under the pointer takes the press instead.
TEST(Widgets, RowsTakeEveryPressNoWidgetOverThemTakes) {
    Frames frames;
    int row_clicks = 0, control_clicks = 0, other_clicks = 0;
    widgets::Row row;
    widgets::Response control, other;
    auto draw = [&] {
        ImGui::SetCursorScreenPos(AT);
        other = widgets::button_sized("Elsewhere", Icon::None, ButtonKind::Outlined, 120, 30, true);
        other_clicks += other.clicked;
        ImGui::SetCursorScreenPos(ImVec2(AT.x, AT.y + 60));
        row = widgets::group_row(52, true, true);
        row_clicks += row.response.clicked;
        const widgets::Overlay over(ImVec2(row.inner.Max.x - 104, row.inner.Min.y + 12));
        control = widgets::button_sized("Add", Icon::Plus, ButtonKind::Plain, 64, 28, true);
        control_clicks += control.clicked;
    };
    frames.frame(draw);
    const ImVec2 on_other = other.rect.GetCenter();
    const ImVec2 on_row(row.inner.Min.x + 200, row.inner.GetCenter().y);
    const ImVec2 on_control = control.rect.GetCenter();

    struct Case {
        const char* name;
        ImVec2 before;  // where the pointer rests, for two frames
        ImVec2 press;   // where it is in the frame of the press
        int row, control;
    };
    const Case cases[] = {
        {"from another control, onto the row as it presses", on_other, on_row, 1, 0},
        {"from the control on the row, onto the row as it presses", on_control, on_row, 1, 0},
        {"from nothing, onto the row as it presses", AWAY, on_row, 1, 0},
        {"resting on the row", on_row, on_row, 1, 0},
        {"from the row, onto the control as it presses", on_row, on_control, 0, 1},
        {"from another control, onto the control as it presses", on_other, on_control, 0, 1},
        {"resting on the control", on_control, on_control, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        row_clicks = control_clicks = other_clicks = 0;
        frames.move_mouse(c.before);
        frames.frame(draw);
        frames.frame(draw);
        frames.move_mouse(c.press);
        frames.press();
        frames.frame(draw);
        frames.release();
        frames.frame(draw);
        frames.frame(draw);
        EXPECT_EQ(row_clicks, c.row);
        EXPECT_EQ(control_clicks, c.control);
        EXPECT_EQ(other_clicks, 0);
    }

    // The row does not light up beneath a control the pointer rests on.
    frames.move_mouse(on_control);
    frames.frame(draw);
    frames.frame(draw);
    EXPECT_TRUE(control.hovered);
    EXPECT_FALSE(row.response.hovered);
}

// The pointing hand shows exactly over an enabled widget that reacts to
// clicks, and clicks reach exactly those.
TEST(Widgets, HandAndClicksOnlyWhereAClickDoesSomething) {
    Frames frames;
    std::string text;
    struct Case {
        const char* name;
        std::function<bool()> draw;  // whether it was clicked
        ImVec2 pointer;              // on the widget
        bool hand;
    };
    const Case cases[] = {
        {"button", [] { return widgets::button("Open", Icon::None, ButtonKind::Outlined); }, ImVec2(AT.x + 5, AT.y + 5), true},
        {"disabled button",
         [] { return widgets::button_sized("Open", Icon::None, ButtonKind::Filled, 80, 30, false).clicked; },
         ImVec2(AT.x + 5, AT.y + 5), false},
        {"icon button", [] { return widgets::icon_button(Icon::X, true, "Clear"); }, ImVec2(AT.x + 15, AT.y + 15), true},
        {"disabled icon button", [] { return widgets::icon_button(Icon::X, false, "Clear"); },
         ImVec2(AT.x + 15, AT.y + 15), false},
        {"plan toggle", [] { return widgets::added_toggle("Added", 120).clicked; }, ImVec2(AT.x + 60, AT.y + 15), true},
        {"segment", [] { return widgets::seg({"One", "Two"}, 0).has_value(); }, ImVec2(AT.x + 10, AT.y + 15), true},
        {"clickable row", [] { return widgets::group_row(40, true, true).response.clicked; },
         ImVec2(AT.x + 300, AT.y + 20), true},
        {"row", [] { return widgets::group_row(40, true, false).response.clicked; }, ImVec2(AT.x + 300, AT.y + 20),
         false},
        {"field",
         [&] { return widgets::field(200, 34, text, "Filter", Icon::Filter, Family::Proportional, 13).clicked; },
         ImVec2(AT.x + 10, AT.y + 17), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool clicked = false;
        auto draw = [&] {
            ImGui::SetCursorScreenPos(AT);
            clicked = c.draw() || clicked;
        };
        const Seen over = seen(frames, c.pointer, [&] { c.draw(); });
        EXPECT_EQ(over.cursor == ImGuiMouseCursor_Hand, c.hand);
        const Seen off = seen(frames, AWAY, [&] { c.draw(); });
        EXPECT_NE(off.cursor, ImGuiMouseCursor_Hand);
        frames.click(c.pointer, draw);
        EXPECT_EQ(clicked, c.hand);
        frames.click(AWAY, draw);  // leaves a field
    }
}

// A press held over several frames, as a hand holds it, and released over
// the widget is one click, reported at the release: each clickable widget
// keeps its press while it is held.
TEST(Widgets, APressHeldOverSeveralFramesIsAClick) {
    Frames frames;
    struct Case {
        const char* name;
        std::function<bool()> draw;  // whether it was clicked
        ImVec2 pointer;              // on the widget
    };
    const Case cases[] = {
        {"button", [] { return widgets::button("Open", Icon::None, ButtonKind::Outlined); }, ImVec2(AT.x + 5, AT.y + 5)},
        {"sized button",
         [] { return widgets::button_sized("Open", Icon::None, ButtonKind::Filled, 80, 30, true).clicked; },
         ImVec2(AT.x + 40, AT.y + 15)},
        {"icon button", [] { return widgets::icon_button(Icon::X, true, "Clear"); }, ImVec2(AT.x + 15, AT.y + 15)},
        {"plan toggle", [] { return widgets::added_toggle("Added", 120).clicked; }, ImVec2(AT.x + 60, AT.y + 15)},
        {"segment", [] { return widgets::seg({"One", "Two"}, 0).has_value(); }, ImVec2(AT.x + 10, AT.y + 15)},
        {"clickable row", [] { return widgets::group_row(40, true, true).response.clicked; },
         ImVec2(AT.x + 300, AT.y + 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int clicks = 0;
        auto draw = [&] {
            ImGui::SetCursorScreenPos(AT);
            clicks += c.draw();
        };
        frames.move_mouse(c.pointer);
        frames.frame(draw);
        frames.press();
        for (int i = 0; i < 6; ++i) frames.frame(draw);
        EXPECT_EQ(clicks, 0) << "no click while the button is held";
        EXPECT_NE(GImGui->ActiveId, 0u) << "the press is still the widget's";
        frames.release();
        frames.frame(draw);
        frames.frame(draw);
        EXPECT_EQ(clicks, 1);
    }
}

// One caption on every row of a list: each row's button is its own.
TEST(Widgets, SameCaptionsAreToldApartByTheirOrder) {
    Frames frames;
    std::vector<int> clicks(3);
    std::vector<widgets::Response> rows(3);
    auto draw = [&] {
        for (int i = 0; i < 3; ++i) {
            rows[i] = widgets::button_sized("Remove", Icon::None, ButtonKind::Plain, 100, 30, true);
            clicks[i] += rows[i].clicked;
        }
    };
    frames.frame(draw);
    const std::vector<widgets::Response> first = rows;
    frames.click(rows[1].rect.GetCenter(), draw);
    EXPECT_EQ(clicks, (std::vector<int>{0, 1, 0}));
    EXPECT_NE(rows[0].id, rows[1].id);
    EXPECT_NE(rows[1].id, rows[2].id);
    EXPECT_NE(rows[0].id, rows[2].id);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rows[i].id, first[i].id);  // the same in every frame
}

// No key clicks a button the user did not move the focus to: a window
// that opens puts Dear ImGui's focus on its first button, and neither
// Enter nor Space may press it; after Tab, Space does.
TEST(Widgets, KeysClickOnlyWhereTheUserMovedTheFocus) {
    struct Case {
        const char* name;
        bool navigation;
        bool used_keys_before;  // the arrows moved the focus in the page before the dialog opened
        std::vector<ImGuiKey> keys;
        int clicks;
    };
    const Case cases[] = {
        {"enter", true, false, {ImGuiKey_Enter}, 0},
        {"space", true, false, {ImGuiKey_Space}, 0},
        {"enter after the arrows moved the focus in the page", true, true, {ImGuiKey_Enter}, 0},
        {"space after the arrows moved the focus in the page", true, true, {ImGuiKey_Space}, 0},
        {"tab, then space", true, false, {ImGuiKey_Tab, ImGuiKey_Space}, 1},
        {"tab, then space, after the arrows", true, true, {ImGuiKey_Tab, ImGuiKey_Space}, 1},
        {"tab, then enter", true, false, {ImGuiKey_Tab, ImGuiKey_Enter}, 0},
        {"without navigation: tab, then space", false, false, {ImGuiKey_Tab, ImGuiKey_Space}, 0},
    };
    Frames frames;
    size_t current = 0;
    bool open = false, shown = false, closing = false;
    int clicks = 0;
    auto draw = [&] {
        widgets::button("Before", Icon::None, ButtonKind::Outlined);
        widgets::button("Open the dialog", Icon::None, ButtonKind::Outlined);
        const std::string name = "confirm " + std::to_string(current);  // a new one for each case
        if (open) ImGui::OpenPopup(name.c_str());
        open = false;
        shown = ImGui::BeginPopupModal(name.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize);
        if (shown) {
            clicks += widgets::button("Move to the Trash", Icon::Trash2, ButtonKind::Filled);
            if (closing) ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frames.navigation(c.navigation);
        frames.click(AWAY, draw);  // the pointer was used last
        if (c.used_keys_before) frames.tap(ImGuiKey_DownArrow, draw);
        open = true;
        for (int i = 0; i < 3; ++i) frames.frame(draw);
        ASSERT_TRUE(shown);
        clicks = 0;
        for (ImGuiKey k : c.keys) {
            frames.tap(k, draw);
            frames.frame(draw);
        }
        EXPECT_EQ(clicks, c.clicks);
        closing = true;
        frames.frame(draw);
        frames.frame(draw);
        closing = false;
        ++current;
    }
}

// A field's text edit: typing changes the text, Tab is reported and keeps
// the focus, Enter ends the editing; two fields in a window edit apart.
TEST(Widgets, FieldEditing) {
    Frames frames;
    std::string a, b = "kept";
    widgets::Response ra, rb;
    auto draw = [&] {
        ImGui::SetCursorScreenPos(AT);
        ra = widgets::field(300, 34, a, "Filter", Icon::Filter, Family::Proportional, 13);
        rb = widgets::field(300, 34, b, "Filter", Icon::Filter, Family::Proportional, 13);
    };
    const ImVec2 on_a(AT.x + 100, AT.y + 17), on_b(AT.x + 100, AT.y + 34 + 6 + 17);
    struct Step {
        const char* name;
        std::function<void()> act;  // ends with the frame whose responses are checked
        const char* a;
        const char* b;
        bool changed, focus, tab, lost, submitted;
    };
    const Step steps[] = {
        {"a click takes the focus", [&] { frames.click(on_a, draw); }, "", "kept", false, true, false, false, false},
        {"typing changes the text",
         [&] {
             frames.type("photos");
             frames.frame(draw);
         },
         "photos", "kept", true, true, false, false, false},
        {"nothing typed: no change", [&] { frames.frame(draw); }, "photos", "kept", false, true, false, false, false},
        {"tab is reported and keeps the focus",
         [&] {
             frames.key_down(ImGuiKey_Tab);
             frames.frame(draw);
         },
         "photos", "kept", false, true, true, false, false},
        {"still there after tab",
         [&] {
             frames.key_up(ImGuiKey_Tab);
             frames.frame(draw);
             frames.frame(draw);
         },
         "photos", "kept", false, true, false, false, false},
        {"enter ends the editing",
         [&] {
             frames.key_down(ImGuiKey_Enter);
             frames.frame(draw);
         },
         "photos", "kept", false, false, false, true, true},
        {"the other field",
         [&] {
             frames.key_up(ImGuiKey_Enter);
             frames.click(on_b, draw);
             frames.type("!");
             frames.frame(draw);
         },
         "photos", "kept!", false, false, false, false, false},
        {"a click elsewhere ends the editing without enter",
         [&] {
             frames.move_mouse(AWAY);
             frames.press();
             frames.frame(draw);
         },
         "photos", "kept!", false, false, false, false, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        EXPECT_EQ(a, s.a);
        EXPECT_EQ(b, s.b);
        EXPECT_EQ(ra.changed, s.changed);
        EXPECT_EQ(ra.has_focus, s.focus);
        EXPECT_EQ(ra.tab, s.tab);
        EXPECT_EQ(ra.lost_focus, s.lost);
        EXPECT_EQ(ra.submitted, s.submitted);
    }
    EXPECT_TRUE(rb.lost_focus);
    EXPECT_FALSE(rb.submitted);
    frames.release();
}

// The field's box, icon, placeholder and focus ring; the placeholder lies
// where the edit's text starts.
TEST(Widgets, FieldLooks) {
    Frames frames;
    struct Case {
        const char* name;
        const char* text;
        bool focused;
    };
    const Case cases[] = {
        {"empty", "", false},
        {"with text", "photos", false},
        {"empty, focused", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = c.text;
        widgets::Response r;
        const ImRect where(AT, ImVec2(AT.x + 320, AT.y + 36));
        auto draw = [&] {
            ImGui::SetCursorScreenPos(AT);
            r = widgets::field(320, 36, text, "Type a name", Icon::Search, Family::Proportional, 16);
        };
        if (c.focused) frames.click(where.GetCenter(), draw);
        const Seen s = seen(frames, c.focused ? where.GetCenter() : AWAY, [&] {
            r = widgets::field(320, 36, text, "Type a name", Icon::Search, Family::Proportional, 16);
        });
        const std::vector<Shape> fills = s.painted.of(Kind::Fill);
        ASSERT_EQ(fills.size(), 1u);
        EXPECT_EQ(fills[0].rect.Min, where.Min);
        EXPECT_EQ(fills[0].rect.Max, where.Max);
        EXPECT_EQ(fills[0].colour, theme::overlay(15));
        EXPECT_EQ(fills[0].radius, 8);
        const std::vector<Shape> glyphs = texts(s.painted, true);
        ASSERT_EQ(glyphs.size(), 1u);
        EXPECT_EQ(glyphs[0].em, 14);
        EXPECT_EQ(glyphs[0].colour, theme::colour(14));
        EXPECT_NEAR(centre_of(glyphs[0]).x, where.Min.x + 16, 0.01);
        EXPECT_NEAR(centre_of(glyphs[0]).y, where.GetCenter().y, 0.01);

        const std::vector<Shape> words = texts(s.painted, false);
        ASSERT_EQ(words.size(), text.empty() ? 1u : 0u);
        // The edit: from 30 in to 8 before the right edge, its text 2 further in.
        EXPECT_EQ(r.rect.Min.x, where.Min.x + 30);
        EXPECT_EQ(r.rect.Max.x, where.Max.x - 8);
        EXPECT_NEAR(r.rect.GetCenter().y, where.GetCenter().y, 0.01);
        if (text.empty()) {
            EXPECT_EQ(words[0].text, "Type a name");
            EXPECT_EQ(words[0].family, Family::Proportional);
            EXPECT_EQ(words[0].em, 16);
            EXPECT_EQ(words[0].colour, theme::colour(13));
            EXPECT_EQ(words[0].from.x, r.rect.Min.x + 2);
            EXPECT_NEAR(centre_of(words[0]).y, where.GetCenter().y, 0.01);
            // The edit centres its line in its height: its text's top is the placeholder's.
            EXPECT_NEAR(words[0].from.y, r.rect.Min.y + (r.rect.GetHeight() - theme::font(Family::Proportional, 16).size) / 2,
                        0.01);
        }
        const std::vector<Shape> strokes = s.painted.of(Kind::Stroke);
        ASSERT_EQ(strokes.size(), c.focused ? 1u : 0u);
        EXPECT_EQ(r.has_focus, c.focused);
        if (c.focused) {
            EXPECT_EQ(strokes[0].colour, theme::at_alpha(theme::colour(15), 120));
            EXPECT_EQ(strokes[0].width, 1);
            EXPECT_EQ(strokes[0].radius, 8);
            EXPECT_EQ(strokes[0].rect.Min, where.Min);
        }
    }
}

// The edit a page frames itself (the Search page's box): a stable identity
// from the caller, and a focus request that puts the cursor after the last
// character, reading the text again when it is being edited already.
TEST(Widgets, EditTakesTheFocusWithTheCursorAtTheEnd) {
    Frames frames;
    std::string text = "héllo";
    bool take = false, before = false;
    widgets::Response r;
    auto draw = [&] {
        if (before) widgets::button("Shown before it now and then", Icon::None, ButtonKind::Plain);
        r = widgets::edit("search-box", text, Family::Proportional, 16, ImVec2(300, 46), take);
        take = false;
    };
    struct Step {
        const char* name;
        std::function<void()> act;
        const char* text;
        bool focus, changed;
    };
    const Step steps[] = {
        {"no focus yet", [&] { frames.frame(draw); }, "héllo", false, false},
        {"focus taken in the frame it was asked for",
         [&] {
             take = true;
             frames.frame(draw);
         },
         "héllo", true, false},
        {"typing goes after the last character",
         [&] {
             frames.type("!");
             frames.frame(draw);
         },
         "héllo!", true, true},
        {"a widget drawn before it does not move its focus",
         [&] {
             before = true;
             frames.frame(draw);
             frames.type("?");
             frames.frame(draw);
         },
         "héllo!?", true, true},
        {"a new text while it is edited, focus asked again",
         [&] {
             text = "videos over 1gb ";
             take = true;
             frames.frame(draw);
         },
         "videos over 1gb ", true, false},
        {"typing goes after it",
         [&] {
             frames.type("in");
             frames.frame(draw);
         },
         "videos over 1gb in", true, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        EXPECT_EQ(text, s.text);
        EXPECT_EQ(r.has_focus, s.focus);
        EXPECT_EQ(r.changed, s.changed);
    }
}

namespace {

// A hover text of 400 characters: a sentence naming long paths, as a
// receipt's reason or a finding's place reads.
std::string long_hover_text() {
    const std::string sentence =
        "It stayed where it was: /home/user/Projects/shop/target/release/build/openssl-sys-0f3c9d2e/out "
        "and /home/user/.cache/pip/http-v2/1/7/9/4/b/17944b0a changed after the scan, and "
        "/home/user/Downloads/ubuntu-24.04.1-desktop-amd64.iso was open in another program. ";
    std::string text;
    while (text.size() < 400) text += sentence;
    text.resize(400);
    return text;
}

// Frames of a widget 8 × 8 under the pointer, with the hover text, until its
// tooltip shows (Dear ImGui measures a tooltip for a frame before it shows).
void hover_until_shown(Frames& frames, ImVec2 pointer, const std::function<void()>& around) {
    frames.move_mouse(pointer);
    for (int i = 0; i < 3; ++i) frames.frame(around);
}

}  // namespace

// A long hover text wraps to a reading width that fits the window, and its
// tooltip lies whole inside the window, TIP_MARGIN from its edges, beside
// the pointer wherever a side has room: for windows of several sizes with
// the pointer in their middle, at their edges and in their corners.
TEST(Widgets, LongHoverTextWrapsWholeInsideTheWindow) {
    Frames frames;
    const std::string text = long_hover_text();
    ASSERT_EQ(text.size(), 400u);
    struct Case {
        const char* name;
        ImVec2 display;
        ImVec2 pointer;
        bool room_beside;  // a side of the pointer has room for the tooltip, else it covers the pointer
    };
    const Case cases[] = {
        {"1080 × 750, top left", {1080, 750}, {16, 16}, true},
        {"1080 × 750, middle", {1080, 750}, {540, 375}, true},
        {"1080 × 750, right edge", {1080, 750}, {1064, 375}, true},
        {"1080 × 750, bottom right", {1080, 750}, {1064, 734}, true},
        {"1080 × 750, bottom left", {1080, 750}, {16, 734}, true},
        {"1360 × 860, middle", {1360, 860}, {680, 430}, true},
        {"narrower than the reading width", {420, 700}, {210, 350}, true},
        {"too small for any side", {480, 320}, {240, 160}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImGui::SetCurrentContext(frames.context());
        ImGui::GetIO().DisplaySize = c.display;
        hover_until_shown(frames, c.pointer, [&] {
            ImGui::SetCursorScreenPos(ImVec2(c.pointer.x - 4, c.pointer.y - 4));
            widgets::allocate(ImVec2(8, 8), widgets::Sense::Hover).hover_data(text);
        });
        const std::optional<testing_support::TipSeen> tip = testing_support::tip_seen();
        ASSERT_TRUE(tip);
        const float m = widgets::TIP_MARGIN;
        EXPECT_GE(tip->window.Min.x, m);
        EXPECT_GE(tip->window.Min.y, m);
        EXPECT_LE(tip->window.Max.x, c.display.x - m);
        EXPECT_LE(tip->window.Max.y, c.display.y - m);
        // Wrapped, at most the reading width, and all of it shows: every
        // glyph drawn, inside the padding, no scroll bar.
        EXPECT_GT(tip->lines, 1);
        EXPECT_EQ(tip->glyphs_drawn, testing_support::glyphs_of(text));
        EXPECT_LE(tip->window.GetWidth() - 2 * tip->padding.x, widgets::TIP_TEXT_WIDTH);
        EXPECT_GE(tip->glyphs.Min.x, tip->window.Min.x + tip->padding.x - 2);
        EXPECT_GE(tip->glyphs.Min.y, tip->window.Min.y + tip->padding.y - 2);
        EXPECT_LE(tip->glyphs.Max.x, tip->window.Max.x - tip->padding.x + 2);
        EXPECT_LE(tip->glyphs.Max.y, tip->window.Max.y - tip->padding.y + 2);
        EXPECT_FALSE(tip->scrollbar);
        EXPECT_EQ(tip->window.Contains(c.pointer), !c.room_beside);
    }
}

// The tooltip is a window of its own, on top, with the theme's padding, fill
// and text colour and font, whatever the widget's caller pushed or where it
// paints: in a child window of rows without padding (as a card's rows are),
// in a frame, under the caller's colours, font and window style, and while
// the kit's painting goes to another painter.
TEST(Widgets, HoverTextHasItsOwnWindowWithTheThemesLook) {
    Frames frames;
    const std::string text = "~/Downloads/Kestrane result.png";
    auto hovered = [&] {
        widgets::allocate(ImVec2(200, 60), widgets::Sense::Hover).hover_data(text);
    };
    const ImVec4 accent = theme::im4(theme::colour(theme::col::ACCENT));
    struct Case {
        const char* name;
        std::function<void()> draw;
    };
    const Case cases[] = {
        {"in the window", hovered},
        {"in a child window of rows without padding",
         [&] {
             ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
             ImGui::BeginChild("rows", ImVec2(300, 60), false, ImGuiWindowFlags_NoBackground);
             hovered();
             ImGui::EndChild();
             ImGui::PopStyleVar();
         }},
        {"in a card", [&] { widgets::card().show(hovered); }},
        {"under the caller's colours, font and window style",
         [&] {
             ImGui::PushStyleColor(ImGuiCol_Text, accent);
             ImGui::PushStyleColor(ImGuiCol_PopupBg, ImVec4(0, 0, 0, 0));
             ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(1, 1));
             ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
             ImGui::PushFont(theme::font(Family::Monospace, 13).face);
             hovered();
             ImGui::PopFont();
             ImGui::PopStyleVar(2);
             ImGui::PopStyleColor(2);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPainter painted;
        auto placed = [&] {
            ImGui::SetCursorScreenPos(AT);
            widgets::PaintInto into(painted);
            c.draw();
        };
        const ImVec2 pointer(AT.x + 40, AT.y + 30);  // on the widget, also inside the card's margin
        frames.move_mouse(pointer);
        frames.frame([] {});  // the tooltip of the case before closes
        hover_until_shown(frames, pointer, placed);
        const std::optional<testing_support::TipSeen> tip = testing_support::tip_seen();
        ASSERT_TRUE(tip);
        EXPECT_TRUE(tip->topmost);
        // The frame is over: the style is the theme's again.
        const ImVec2 pad = ImGui::GetStyle().WindowPadding;
        EXPECT_EQ(tip->padding, pad);
        // The popup fill spans the window, under the text, which lies inside
        // the padding on one line in the body font.
        EXPECT_TRUE(tip->fill_under_text);
        EXPECT_NEAR(tip->fill.Min.x, tip->window.Min.x, 1);
        EXPECT_NEAR(tip->fill.Min.y, tip->window.Min.y, 1);
        EXPECT_NEAR(tip->fill.Max.x, tip->window.Max.x, 1);
        EXPECT_NEAR(tip->fill.Max.y, tip->window.Max.y, 1);
        EXPECT_EQ(tip->lines, 1);
        EXPECT_EQ(tip->glyphs_drawn, testing_support::glyphs_of(text));
        EXPECT_GE(tip->glyphs.Min.x, tip->window.Min.x + pad.x - 2);
        EXPECT_GE(tip->glyphs.Min.y, tip->window.Min.y + pad.y - 2);
        EXPECT_LE(tip->glyphs.Max.x, tip->window.Max.x - pad.x + 2);
        EXPECT_LE(tip->glyphs.Max.y, tip->window.Max.y - pad.y + 2);
        EXPECT_FLOAT_EQ(tip->window.GetWidth(), std::ceil(extent(Family::Proportional, 13, text).x) + 2 * pad.x);
        // Nothing of it went to the painter of the widget's caller.
        for (const Shape& s : painted.of(Kind::Text)) EXPECT_NE(s.text, text);
    }
}
