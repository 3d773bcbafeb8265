/*
 * Tests the display widgets off screen. Text is measured either by a Ruler, with fixed widths per
 * character, or by the installed fonts through extent. What a widget paints is caught by a
 * RecordingPainter, either directly or through seen(), which draws one frame with the widget laid
 * out at AT and the pointer at AWAY. It covers text fitting (an ellipsis at either end, wrapping,
 * home paths), the parts bar, badges, chips and other marks, frames with their layout and paint
 * order, and headings, rows and notes. Several cases check that text naming another system is
 * reworded for this one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/widgets.h"
#include "base/text.h"
#include "tests/support/frame_harness.h"
#include "tests/support/recording_painter.h"
#include "tests/support/widget_seen.h"

using testing_support::extent;
using testing_support::Frames;
using testing_support::RecordingPainter;
using testing_support::texts;
using Kind = RecordingPainter::Kind;
using Shape = RecordingPainter::Shape;
using theme::Family;

namespace {

const ImVec2 AT(100, 100);  // where the widget under test is laid out
const ImVec2 AWAY(8, 8);    // the pointer, over no widget

// Widths a test can work out by hand: "…" is 6 wide, an ASCII character
// 10, any other character 16. Counts its calls.
struct Ruler {
    // Counts measurements, for the bounds in MeasuresByHalving.
    int calls = 0;
    widgets::TextWidth width() {
        // The closure captures this, so the Ruler must outlive every call. Example: "é…" measures
        // 16 + 6 = 22.
        return [this](std::string_view t) {
            ++calls;
            float w = 0;
            for (size_t i = 0; i < t.size();) {
                const char32_t c = text::next_code_point(t, i);
                w += c == U'\u2026' ? 6 : c < 0x80 ? 10 : 16;
            }
            return w;
        };
    }
};

// Every widget is laid out at AT with the pointer at AWAY, so nothing is hovered.
testing_support::Seen seen(Frames& frames, const std::function<void()>& draw) {
    return testing_support::seen(frames, AT, AWAY, draw);
}

void expect_rect(const ImRect& got, const ImRect& want) {
    EXPECT_FLOAT_EQ(got.Min.x, want.Min.x);
    EXPECT_FLOAT_EQ(got.Min.y, want.Min.y);
    EXPECT_FLOAT_EQ(got.Max.x, want.Max.x);
    EXPECT_FLOAT_EQ(got.Max.y, want.Max.y);
}

}  // namespace

// ---- Text fitting ----------------------------------------------------------

TEST(TextFitting, KeepsWholeCharactersAndTheLongestEndOrStart) {
    struct Case {
        const char* name;
        const char* text;
        float max;
        const char* left;   // fit_left
        const char* right;  // fit_right
    };
    // The widths come from Ruler. "notes.txt" is 9 × 10 = 90, so it fits exactly. At 46, "…"
    // leaves 40, which holds four ASCII letters: "…ghij" or "abcd…". "écrit" at 40 keeps "…rit"
    // (36), since "…crit" is 46, and "éc…" (32), since "écr…" is 42. An ellipsis wider than the
    // limit is still given.
    const Case cases[] = {
        {"fits exactly: unchanged", "notes.txt", 90, "notes.txt", "notes.txt"},
        {"narrower than the ellipsis", "notes.txt", 5, "…", "…"},
        {"the longest end or start that fits", "abcdefghij", 46, "…ghij", "abcd…"},
        {"one character that does not fit", "x", 9, "…", "…"},
        {"an accented letter kept whole at the start", "écrit", 40, "…rit", "éc…"},
        {"an accented letter kept whole inside", "café au lait", 52, "…lait", "café…"},
        {"CJK", "照片二〇二四.png", 60, "….png", "照片二…"},
        {"emoji", "🙂🙃😉 ok", 40, "… ok", "🙂🙃…"},
        {"empty", "", 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ruler ruler;
        EXPECT_EQ(widgets::fit_left(c.text, c.max, ruler.width()), c.left);
        EXPECT_EQ(widgets::fit_right(c.text, c.max, ruler.width()), c.right);
    }
}

// A text that fits is measured once; one of n characters that does not at
// most 2 + ⌈log2 n⌉ times.
TEST(TextFitting, MeasuresByHalving) {
    for (size_t n : {1, 2, 3, 5, 8, 13, 100, 1000, 4097}) {
        std::string text;
        for (size_t i = 0; i < n; ++i) text += i % 3 == 0 ? "é" : "a";
        const int bound = 2 + static_cast<int>(std::ceil(std::log2(static_cast<double>(n))));
        // Limits 0, −1 and 6 leave room for at most the ellipsis. Every third character is a
        // 16-wide "é" and the others are 10 wide, so three characters take 36, an average of 12. n
        // × 12 − 1 is therefore just too narrow whenever n is a multiple of 3, and n × 16 always
        // fits.
        for (float max : {-1.0f, 0.0f, 6.0f, 15.0f, static_cast<float>(n) * 6, static_cast<float>(n) * 12 - 1,
                          static_cast<float>(n) * 16}) {
            SCOPED_TRACE(std::to_string(n) + " characters, at most " + std::to_string(max));
            Ruler left, right;
            const std::string l = widgets::fit_left(text, max, left.width());
            const std::string r = widgets::fit_right(text, max, right.width());
            EXPECT_LE(left.calls, bound);
            EXPECT_LE(right.calls, bound);
            // A fitting text costs exactly one measurement, so the whole text must be measured
            // first.
            if (l == text) {
                EXPECT_EQ(left.calls, 1);
            }
            if (r == text) {
                EXPECT_EQ(right.calls, 1);
            }
            // The cut must fall between whole characters, never inside the two bytes of an "é".
            EXPECT_TRUE(text::valid_utf8(l));
            EXPECT_TRUE(text::valid_utf8(r));
        }
    }
}

// Lines by measure: as many whole words as fit, blanks at a break dropped,
// a word wider than a line broken between whole characters, and the text
// from `keep` on moved to a line of its own rather than broken, where it
// fits one.
TEST(TextFitting, WrapBreaksAtBlanksAndKeepsTheTailWhole) {
    constexpr size_t NONE = std::string_view::npos;
    struct Case {
        const char* name;
        std::string_view text;
        float max;
        size_t keep;
        std::vector<std::string_view> lines;
    };
    // "abcdefg hi" at 30: three letters fill a line, so the word splits into abc, def and g, and
    // "g hi" would be 40, so hi goes on its own line. With keep 6, the tail "cc dd" is 50 wide;
    // "aa bb cc" would fit in 80 but would split the tail, so the tail moves whole. With keep 3,
    // the tail is 110, wider than 50, and wraps like any text.
    const Case cases[] = {
        {"fits: one line", "ab cd", 50, NONE, {"ab cd"}},
        {"at the last blank that fits", "ab cd ef", 50, NONE, {"ab cd", "ef"}},
        {"blanks at a break dropped", "ab   cd", 20, NONE, {"ab", "cd"}},
        {"trailing blanks dropped", "ab cd  ", 50, NONE, {"ab cd"}},
        {"a word wider than a line", "abcdefg hi", 30, NONE, {"abc", "def", "g", "hi"}},
        {"narrower than one character", "ab", 5, NONE, {"a", "b"}},
        {"whole characters", "照片二〇 x", 40, NONE, {"照片", "二〇", "x"}},
        {"every newline starts a line", "ab\n\ncd", 90, NONE, {"ab", "", "cd"}},
        {"empty", "", 90, NONE, {""}},
        {"the tail moves to the next line whole", "aa bb cc dd", 80, 6, {"aa bb", "cc dd"}},
        {"the tail fits after the words before it", "aa bb cc", 80, 6, {"aa bb cc"}},
        {"a tail wider than a line breaks as any text", "aa bb cc dd ee", 50, 3, {"aa bb", "cc dd", "ee"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ruler ruler;
        EXPECT_EQ(widgets::wrap(c.text, c.max, ruler.width(), c.keep), c.lines);
    }
}

TEST(TextFitting, PathTailShowsHomeAsTildeOnlyAsWholeComponents) {
    struct Case {
        const char* name;
        const char* home;
        const char* path;
        float max;
        const char* want;
    };
    // Home becomes "~" only when the path equals it or continues past it with a slash; a home of
    // "/" or "" means none. Matching compares raw bytes, and invalid bytes are shown as U+FFFD
    // only afterwards. The last case: "…" plus the 11 characters of "trane/build" is 6 + 110 =
    // 116.
    const Case cases[] = {
        {"under home", "/home/u", "/home/u/Downloads", 1000, "~/Downloads"},
        {"home itself", "/home/u", "/home/u", 1000, "~"},
        {"home with a trailing slash", "/home/u/", "/home/u/x", 1000, "~/x"},
        {"home with a trailing slash, itself", "/home/u/", "/home/u", 1000, "~"},
        {"a longer name beside home", "/home/u", "/home/user2", 1000, "/home/user2"},
        {"home's text in the middle", "/home/u", "/mnt/b/home/u/x", 1000, "/mnt/b/home/u/x"},
        {"outside home", "/home/u", "/var/log", 1000, "/var/log"},
        {"no home (HOME unset)", "/", "/home/u/x", 1000, "/home/u/x"},
        {"no home, the root", "/", "/", 1000, "/"},
        {"empty HOME", "", "/home/u/x", 1000, "/home/u/x"},
        {"invalid UTF-8 under home", "/home/u", "/home/u/\xff.txt", 1000, "~/\uFFFD.txt"},
        {"invalid home, a different invalid name", "/home/\xfe", "/home/\xff/x", 1000, "/home/\uFFFD/x"},
        {"invalid home, under it", "/home/\xfe", "/home/\xfe/x", 1000, "~/x"},
        {"shortened at the start after the tilde", "/home/u", "/home/u/Projects/kestrane/build", 116, "…trane/build"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ruler ruler;
        EXPECT_EQ(widgets::path_tail(c.path, c.home, c.max, ruler.width()), c.want);
    }
}

// ---- Parts bar -------------------------------------------------------------

TEST(PartsBar, PartsShareTheBarAndStayInsideIt) {
    // 200 wide; the parts are painted full height, inside it.
    const ImRect bar(10, 20, 210, 30);  // 200 wide
    const theme::Rgba a{1, 0, 0, 255}, b{0, 1, 0, 255}, c{0, 0, 1, 255};
    constexpr uint64_t TB = 1'000'000'000'000;
    using paint::Corners;
    struct Want {
        float x0, x1;
        theme::Rgba colour;
        Corners corners;
    };
    struct Case {
        const char* name;
        std::vector<widgets::Part> parts;
        uint64_t total;
        std::vector<Want> painted;  // after the track
    };
    // The radius is 5 and the gap 2, as passed below. Three parts need two gaps, leaving 196 px.
    // For 196 units, that is one pixel a unit: 49, 49 and 98 px. A part far under a pixel is still
    // painted 1 px wide. With 100 of 100 taken, 60 each gives 117.6 px for a; b is cut at the edge
    // and c is not painted.
    const Case cases[] = {
        {"total 0: the track only", {{10, a}, {20, b}}, 0, {}},
        {"all parts 0: the track only", {{0, a}, {0, b}}, 100, {}},
        {"one part among zeros: rounded both sides, no gaps", {{0, a}, {50, b}, {0, c}}, 100, {{10, 110, b, Corners::All}}},
        {"three parts, gaps of 2",
         {{49, a}, {49, b}, {98, c}},
         196,
         {{10, 59, a, Corners::Left}, {61, 110, b, Corners::None}, {112, 210, c, Corners::Right}}},
        {"1 byte of a terabyte is 1 px", {{1, a}, {TB - 1, b}}, TB, {{10, 11, a, Corners::Left}, {13, 210, b, Corners::Right}}},
        {"parts above the total end at the bar's edge", {{100, a}, {100, b}, {100, c}}, 100,
         {{10, 206, a, Corners::Left}, {208, 210, b, Corners::None}}},
        {"a part reaching past the edge is cut there", {{60, a}, {60, b}, {60, c}}, 100,
         {{10, 127.6f, a, Corners::Left}, {129.6f, 210, b, Corners::None}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        RecordingPainter p;
        widgets::parts_bar(p, bar, k.parts, k.total, 5, 2);
        const std::vector<Shape> fills = p.of(Kind::Fill);
        ASSERT_EQ(fills.size(), 1 + k.painted.size());
        expect_rect(fills[0].rect, bar);
        // The track comes first, filling the whole bar in the faint overlay; the parts follow in
        // order.
        EXPECT_EQ(fills[0].colour, theme::overlay(15));
        EXPECT_EQ(fills[0].radius, 5);
        for (size_t i = 0; i < k.painted.size(); ++i) {
            SCOPED_TRACE(i);
            const Shape& f = fills[i + 1];
            EXPECT_NEAR(f.rect.Min.x, k.painted[i].x0, 1e-3);
            EXPECT_NEAR(f.rect.Max.x, k.painted[i].x1, 1e-3);
            EXPECT_EQ(f.rect.Min.y, bar.Min.y);
            EXPECT_EQ(f.rect.Max.y, bar.Max.y);
            EXPECT_EQ(f.colour, k.painted[i].colour);
            EXPECT_EQ(f.corners, k.painted[i].corners);
            EXPECT_EQ(f.radius, 5);
            EXPECT_LE(f.rect.Min.x, f.rect.Max.x);
            // No part, rounded up or cut, may reach outside the bar.
            EXPECT_TRUE(bar.Contains(f.rect));
        }
    }
}

// ---- Marks -----------------------------------------------------------------

TEST(Marks, PillsTakeTheirTextsWidthPlusTheirInsets) {
    Frames frames;
    const theme::Rgba green = theme::colour(theme::col::SUCCESS);
    const float t12 = extent(Family::Medium, 12, "Safe to remove").x;
    const float t13 = extent(Family::Medium, 13, "Developer").x;
    struct Case {
        const char* name;
        std::function<widgets::Response()> draw;
        float width, height;
        std::vector<theme::Rgba> fills;
        float text_x;  // from the left edge
        Family family;
        float em;
        theme::Rgba ink;
    };
    // The badge pads its text by 7 each side, 14 in all, and stands 18 high. The chip puts its
    // text 24 in and ends 9 past it, 33 in all, and stands 22 high. The chip paints its pill and
    // then its marker, the only fill in the mark's colour.
    const Case cases[] = {
        {"badge", [&] { return widgets::badge("Safe to remove", green); }, t12 + 14, 18, {theme::at_alpha(green, 30)}, 7,
         Family::Medium, 12, green},
        {"chip", [&] { return widgets::chip("Developer", green); }, t13 + 33, 22, {theme::overlay(18), green}, 24,
         Family::Medium, 13, theme::colour(theme::col::BODY)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        widgets::Response r;
        const testing_support::Seen s = seen(frames, [&] { r = c.draw(); });
        expect_rect(r.rect, ImRect(AT.x, AT.y, AT.x + c.width, AT.y + c.height));
        const std::vector<Shape> fills = s.painted.of(Kind::Fill);
        ASSERT_EQ(fills.size(), c.fills.size());
        for (size_t i = 0; i < fills.size(); ++i) EXPECT_EQ(fills[i].colour, c.fills[i]);
        expect_rect(fills[0].rect, r.rect);
        const std::vector<Shape> words = texts(s.painted, false);
        ASSERT_EQ(words.size(), 1u);
        EXPECT_EQ(words[0].from.x, AT.x + c.text_x);
        // The text is centred vertically: its top plus half its height is the mark's centre.
        EXPECT_FLOAT_EQ(words[0].from.y + extent(c.family, c.em, words[0].text).y / 2, r.rect.GetCenter().y);
        EXPECT_EQ(words[0].family, c.family);
        EXPECT_EQ(words[0].em, c.em);
        EXPECT_EQ(words[0].colour, c.ink);
    }

    // The badge's radius is 9 and its own alpha plays no part; the chip's
    // marker is an 8 px square centred 13 in.
    const theme::Rgba faint{10, 20, 30, 40};
    const testing_support::Seen badge = seen(frames, [&] { widgets::badge("x", faint); });
    EXPECT_EQ(badge.painted.of(Kind::Fill)[0].radius, 9);
    // The badge fill is at_alpha(colour, 30), whose alpha is 30 whatever the colour's own alpha; 9
    // is half the badge's height.
    EXPECT_EQ(badge.painted.of(Kind::Fill)[0].colour, theme::at_alpha(faint, 30));
    const testing_support::Seen chip = seen(frames, [&] { widgets::chip("x", green); });
    const std::vector<Shape> chip_fills = chip.painted.of(Kind::Fill);
    ASSERT_EQ(chip_fills.size(), 2u);
    EXPECT_EQ(chip_fills[0].radius, 11);
    // The marker spans 9 to 17, centred 13 in, and 7 to 15, centred on the chip's middle at 11;
    // its radius is 2.
    expect_rect(chip_fills[1].rect, ImRect(AT.x + 9, AT.y + 7, AT.x + 17, AT.y + 15));
    EXPECT_EQ(chip_fills[1].radius, 2);

    // paint_badge: the same pill, placed by its left edge and centre line,
    // its text as it stands.
    RecordingPainter p;
    // The badge is placed by its left edge, 40, and its centre line, 60, so its 18 px run from 51
    // to 69, and the text starts 7 in at 47; the text is not reworded.
    const float w = widgets::paint_badge(p, "Show in Finder", green, 40, 60);
    const float t = extent(Family::Medium, 12, "Show in Finder").x;
    EXPECT_FLOAT_EQ(w, t + 14);
    ASSERT_EQ(p.of(Kind::Fill).size(), 1u);
    expect_rect(p.of(Kind::Fill)[0].rect, ImRect(40, 51, 40 + t + 14, 69));
    EXPECT_EQ(p.of(Kind::Text)[0].text, "Show in Finder");
    EXPECT_EQ(p.of(Kind::Text)[0].from.x, 47);
}

TEST(Marks, FolderGlyph) {
    Frames frames;
    RecordingPainter p;
    // 201 × 0.72 = 144.72 and 255 × 0.72 = 183.6 are cut to 144 and 183.
    widgets::folder(p, ImRect(10, 20, 50, 50), theme::Rgba{100, 201, 255, 255});
    // 100 × 0.72 is exactly 72, so only green and blue are cut.
    const theme::Rgba shade{72, 144, 183, 255};
    const std::vector<Shape> fills = p.of(Kind::Fill);
    ASSERT_EQ(fills.size(), 3u);
    struct Want {
        ImRect rect;
        float radius;
        theme::Rgba colour;
    };
    // The tab is 0.46 of the 40-px width, 18.4 px wide, and 9 high. The back starts 3 below the
    // top. The front starts at the tab's bottom, 29, in the colour as given.
    const Want want[] = {
        {ImRect(10, 20, 10 + 0.46f * 40, 29), 3, shade},  // the tab: radius 3.6 cut to 3
        {ImRect(10, 23, 50, 50), 4, shade},              // the back: 4.2 cut to 4
        {ImRect(10, 29, 50, 50), 4, theme::Rgba{100, 201, 255, 255}},
    };
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        expect_rect(fills[i].rect, want[i].rect);
        EXPECT_EQ(fills[i].radius, want[i].radius);
        EXPECT_EQ(fills[i].colour, want[i].colour);
    }
    const std::vector<Shape> lines = p.of(Kind::Line);
    ASSERT_EQ(lines.size(), 1u);
    // The line runs 2 px in from each side; at y 29.5 a 1-px line lands on the single pixel row at
    // the front's top edge.
    EXPECT_FLOAT_EQ(lines[0].from.x, 12);
    EXPECT_FLOAT_EQ(lines[0].to.x, 48);
    EXPECT_FLOAT_EQ(lines[0].from.y, 29.5f);
    EXPECT_EQ(lines[0].colour, (theme::Rgba{60, 60, 60, 60}));
}

TEST(Marks, StateAndFigures) {
    Frames frames;
    widgets::Response r;
    const testing_support::Seen state = seen(frames, [&] { r = widgets::state("Nothing in the plan", Icon::Check, 300); });
    // The row takes the full 300 given, 30 high.
    expect_rect(r.rect, ImRect(AT.x, AT.y, AT.x + 300, AT.y + 30));
    const float t = extent(Family::Medium, 13, "Nothing in the plan").x;
    // The icon and its 20 px run up to the words, and both are centred as a group on the row's
    // middle, 150 in.
    const float x = AT.x + 150 - (t + 20) / 2;
    const std::vector<Shape> glyphs = texts(state.painted, true);
    const std::vector<Shape> words = texts(state.painted, false);
    ASSERT_EQ(glyphs.size(), 1u);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(glyphs[0].em, 13);
    EXPECT_EQ(words[0].from.x, x + 20);
    EXPECT_EQ(words[0].colour, theme::colour(theme::col::FAINT));
    EXPECT_EQ(glyphs[0].colour, theme::colour(theme::col::FAINT));

    const theme::Rgba green = theme::colour(theme::col::SUCCESS);
    const testing_support::Seen figs = seen(frames, [&] {
        // The figures sit side by side in one raised box.
        widgets::figs({"On disk", "412.8 GB", theme::colour(11)}, {"Comes back", "38.2 GB", green});
    });
    const std::vector<Shape> fills = figs.painted.of(Kind::Fill);
    ASSERT_EQ(fills.size(), 1u);
    const ImRect& b = fills[0].rect;
    EXPECT_EQ(b.GetHeight(), 58);
    EXPECT_EQ(fills[0].colour, theme::colour(theme::col::RAISED));
    const std::vector<Shape> drawn = texts(figs.painted, false);
    ASSERT_EQ(drawn.size(), 4u);
    // The second column starts 12 past the box's middle, as the first starts 12 past its left
    // edge; labels sit 10 below the top and values 28 below. Colour 13 is the muted role of the
    // palette test.
    const float right = b.Min.x + b.GetWidth() / 2 + 12;
    const std::tuple<const char*, float, float, Family, theme::Rgba> want[] = {
        {"On disk", b.Min.x + 12, b.Min.y + 10, Family::Proportional, theme::colour(13)},
        {"412.8 GB", b.Min.x + 12, b.Min.y + 28, Family::MonoMedium, theme::colour(11)},
        {"Comes back", right, b.Min.y + 10, Family::Proportional, theme::colour(13)},
        {"38.2 GB", right, b.Min.y + 28, Family::MonoMedium, green},
    };
    for (size_t i = 0; i < 4; ++i) {
        const auto& [text, x0, y0, family, ink] = want[i];
        SCOPED_TRACE(text);
        EXPECT_EQ(drawn[i].text, text);
        EXPECT_FLOAT_EQ(drawn[i].from.x, x0);
        EXPECT_FLOAT_EQ(drawn[i].from.y, y0);
        EXPECT_EQ(drawn[i].family, family);
        EXPECT_EQ(drawn[i].colour, ink);
    }
    ASSERT_EQ(figs.painted.of(Kind::Line).size(), 1u);
    // A single divider stands at the box's centre.
    EXPECT_FLOAT_EQ(figs.painted.of(Kind::Line)[0].from.x, b.GetCenter().x);
}

// ---- Frames ----------------------------------------------------------------

// A card casts a black shadow at the alpha stored with the palette's
// overlay colour, under its fill (colour 8) and hairline; a group is a card
// without side margins.
TEST(Frames, CardLookInEachPalette) {
    Frames frames;
    // The overlay's stored alphas from the palette test, graphite, light and black.
    const uint8_t alpha[] = {70, 26, 120};
    for (unsigned palette = 0; palette < 3; ++palette) {
        SCOPED_TRACE(palette);
        theme::apply(frames.context(), palette);
        const widgets::Frame card = widgets::card();
        EXPECT_EQ(card.shadow.colour, (theme::Rgba{0, 0, 0, alpha[palette]}));
        widgets::Response r;
        const testing_support::Seen s = seen(frames, [&] { r = card.show([] { widgets::rule(); }); });
        const std::vector<Shape> shadows = s.painted.of(Kind::Shadow);
        ASSERT_EQ(shadows.size(), 1u);
        expect_rect(shadows[0].rect, r.rect);
        EXPECT_EQ(shadows[0].radius, 12);
        EXPECT_EQ(shadows[0].shadow.offset.x, 0);
        EXPECT_EQ(shadows[0].shadow.offset.y, 4);
        EXPECT_EQ(shadows[0].shadow.blur, 16);
        EXPECT_EQ(shadows[0].shadow.spread, 0);
        EXPECT_EQ(shadows[0].colour, (theme::Rgba{0, 0, 0, alpha[palette]}));
        const std::vector<Shape> fills = s.painted.of(Kind::Fill);
        // The rule is painted before the card, so painting after content does not put the card in
        // front of it; NestedFramesPaintBehindTheirContent checks the draw order.
        ASSERT_EQ(fills.size(), 2u);  // the rule, then the card behind it
        EXPECT_EQ(fills[0].colour, theme::line());
        EXPECT_EQ(fills[1].colour, theme::colour(theme::col::SURFACE));
        EXPECT_EQ(fills[1].radius, 12);
        expect_rect(fills[1].rect, r.rect);
        const std::vector<Shape> strokes = s.painted.of(Kind::Stroke);
        ASSERT_EQ(strokes.size(), 1u);
        // Light palettes get a stronger hairline, 20 against 16.
        EXPECT_EQ(strokes[0].colour, theme::overlay(palette == 1 ? 20 : 16));
        EXPECT_EQ(strokes[0].width, 1);
        // 16 all round a 1 px rule.
        EXPECT_EQ(r.rect.GetHeight(), 33);
        EXPECT_EQ(fills[0].rect.Min.x, r.rect.Min.x + 16);
        EXPECT_EQ(fills[0].rect.Max.x, r.rect.Max.x - 16);

        const widgets::Frame group = widgets::group();
        EXPECT_EQ(group.margin.left, 0);
        EXPECT_EQ(group.margin.right, 0);
        EXPECT_EQ(group.margin.top, 4);
        EXPECT_EQ(group.margin.bottom, 4);
        // A group shares the card's fill and shadow and differs only in its margins.
        EXPECT_EQ(group.fill, card.fill);
        EXPECT_EQ(group.shadow.colour, card.shadow.colour);
    }
    // apply changes global state, so palette 0 is applied again for the tests that follow.
    theme::apply(frames.context(), 0);
}

// Content is laid out inside the margins, nested frames included: its
// rectangle is the outer one less the margins, and the layout's right edge
// is the inner edge while the content is shown, and the window's again
// after it.
TEST(Frames, ContentRectangleIsTheOuterOneLessTheMargins) {
    Frames frames;
    widgets::Frame outer = widgets::card();
    widgets::Frame inner = widgets::card();
    // Judging by the checks below, the order is left, right, top, bottom: 5 in from the left, 7
    // from the right, 9 from the top and 11 at the bottom. outer_margin is 2, 3, 4 and 1 the same
    // way.
    inner.margin = {5, 7, 9, 11};
    inner.outer_margin = {2, 3, 4, 1};
    struct Seen {
        ImVec2 cursor;
        float right = 0;
    };
    Seen in_outer, in_inner, after;
    widgets::Response ro, ri;
    float window_right = 0;
    frames.frame([&] {
        // Taken before anything moves the cursor, this is the window's content right edge.
        window_right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
        ImGui::SetCursorScreenPos(AT);
        ro = outer.show([&] {
            in_outer = {ImGui::GetCursorScreenPos(), ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x};
            ri = inner.show([&] {
                in_inner = {ImGui::GetCursorScreenPos(),
                            ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x};
                widgets::allocate(ImVec2(10, 40), widgets::Sense::Hover);
            });
        });
        after = {ImGui::GetCursorScreenPos(), ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x};
    });
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    // The outer card: from AT across the window, 16 in.
    expect_rect(ro.rect, ImRect(AT.x, AT.y, window_right, ro.rect.Max.y));
    EXPECT_EQ(in_outer.cursor.x, AT.x + 16);
    EXPECT_EQ(in_outer.cursor.y, AT.y + 16);
    EXPECT_EQ(in_outer.right, window_right - 16);
    // The inner frame: its outer margin inside the card's content, then its
    // own margins.
    expect_rect(ri.rect, ImRect(AT.x + 16 + 2, AT.y + 16 + 4, window_right - 16 - 3, AT.y + 16 + 4 + 9 + 40 + 11));
    EXPECT_EQ(in_inner.cursor.x, ri.rect.Min.x + 5);
    EXPECT_EQ(in_inner.cursor.y, ri.rect.Min.y + 9);
    EXPECT_EQ(in_inner.right, ri.rect.Max.x - 7);
    // The card holds the inner frame and its bottom outer margin.
    EXPECT_EQ(ro.rect.Max.y, ri.rect.Max.y + 1 + 16);
    // After: the next line, and the window's own right edge again.
    EXPECT_EQ(after.cursor.x, 22);
    EXPECT_EQ(after.cursor.y, ro.rect.Max.y + spacing);
    EXPECT_EQ(after.right, window_right);
}

// Frames paint behind their content although they paint after it, nested
// ones over the frames that hold them.
TEST(Frames, NestedFramesPaintBehindTheirContent) {
    Frames frames;
    // A bare Frame with only a fill and margins, so no shadow or stroke colours mix into the
    // order.
    widgets::Frame outer;
    outer.fill = theme::Rgba{1, 2, 3, 255};
    outer.margin = widgets::Margin::all(10);
    widgets::Frame inner = outer;
    inner.fill = theme::Rgba{4, 5, 6, 255};
    const theme::Rgba content{7, 8, 9, 255};
    ImDrawData* data = frames.frame([&] {
        outer.show([&] {
            inner.show([&] {
                const widgets::Response r = widgets::allocate(ImVec2(20, 20), widgets::Sense::Hover);
                // The canvas paints through operator->.
                widgets::Canvas canvas;
                canvas->fill(r.rect, content);
            });
        });
    });
    // In drawing order: the commands' triangles, not the order in which
    // vertices were written.
    std::vector<ImU32> order;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            // Vertices are read through the index buffer in command order, which is the order the
            // triangles are drawn; consecutive repeats of one colour collapse into one entry.
            for (unsigned i = cmd.IdxOffset; i < cmd.IdxOffset + cmd.ElemCount; ++i) {
                const ImU32 col = list->VtxBuffer[static_cast<int>(cmd.VtxOffset + list->IdxBuffer[static_cast<int>(i)])].col;
                if (order.empty() || order.back() != col) order.push_back(col);
            }
        }
    }
    const std::vector<ImU32> want = {theme::im(outer.fill), theme::im(inner.fill), theme::im(content)};
    std::vector<ImU32> got;
    for (ImU32 c : order) {
        // Only the three colours under test are kept; window background and the like are dropped.
        if (std::find(want.begin(), want.end(), c) != want.end()) got.push_back(c);
    }
    EXPECT_EQ(got, want);
}

// ---- Headings and lines ----------------------------------------------------

TEST(Headings, RowsAndTheirSpace) {
    Frames frames;
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    // Labels are as high as their font's line; the layout keeps to whole
    // pixels below them.
    const float title22 = std::floor(extent(Family::Title, 22, "Overview").y);
    const float body = std::floor(extent(Family::Proportional, 13, "x").y);
    enum Place { Left, Right };    // starts at the left edge plus x, or ends at the right edge
    enum Level { Centre, Top };    // its centre, or its top, y below the content's top
    struct Text {
        const char* text;
        Family family;
        float em;
        size_t colour;
        Place place;
        float x;
        Level level;
        float y;
    };
    struct Case {
        const char* name;
        std::function<void()> draw;
        float advance;  // of the layout cursor
        std::vector<Text> texts;
    };
    // A heading row is 30 high with its text centred at 15, then 6 more below. A section adds 16
    // above and 2 below. A page head takes the title's floored height, and a subtitle adds 2, a
    // body line and spacing. Words naming another system are reworded, but a kv value is drawn as
    // it stands.
    const Case cases[] = {
        {"heading without a remark: the row and 6", [] { widgets::heading("Largest folders", ""); }, 30 + spacing + 6,
         {{"Largest folders", Family::Semibold, 13, 11, Left, 2, Centre, 15}}},
        {"heading with a remark at the right edge, in this system's words",
         [] { widgets::heading("Largest folders", "on this Mac"); },
         30 + spacing + 6,
         {{"Largest folders", Family::Semibold, 13, 11, Left, 2, Centre, 15},
          {"on this computer", Family::Proportional, 13, 14, Right, 0, Centre, 15}}},
        {"section: 16, the row, 2", [] { widgets::section("Findings"); }, 16 + 30 + spacing + 2,
         {{"Findings", Family::Medium, 13, 14, Left, 10, Centre, 16 + 15}}},
        {"page head without a subtitle: the title only", [] { widgets::page_head("Overview", ""); }, title22 + spacing,
         {{"Overview", Family::Title, 22, 11, Left, 0, Top, 0}}},
        {"page head with a subtitle 2 below", [] { widgets::page_head("Overview", "What fills your Mac"); },
         title22 + spacing + 2 + body + spacing,
         {{"Overview", Family::Title, 22, 11, Left, 0, Top, 0},
          {"What fills your computer", Family::Proportional, 13, 13, Left, 0, Top, title22 + spacing + 2}}},
        {"key and value: the value as it stands, at the right edge",
         [] { widgets::kv("Scanned in Finder", "/home/u/this Mac"); },
         30 + spacing,
         {{"Scanned in your file manager", Family::Proportional, 13, 13, Left, 0, Centre, 15},
          {"/home/u/this Mac", Family::Proportional, 13, 12, Right, 0, Centre, 15}}},
    };
    // Laid out in a card: "the right edge" is its inner edge.
    const widgets::Frame card = widgets::card();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float before = 0, after = 0;
        widgets::Response r;
        const testing_support::Seen s = seen(frames, [&] {
            r = card.show([&] {
                before = ImGui::GetCursorScreenPos().y;
                c.draw();
                after = ImGui::GetCursorScreenPos().y;
            });
        });
        EXPECT_FLOAT_EQ(after - before, c.advance);
        const float left = r.rect.Min.x + 16, right = r.rect.Max.x - 16, top = r.rect.Min.y + 16;
        // The card's margin of 16 follows the content but not the spacing after its last item. For
        // a heading: top + 30 + 6 + 16.
        EXPECT_FLOAT_EQ(r.rect.Max.y, top + c.advance - spacing + 16);  // the card ends with what was drawn
        const std::vector<Shape> drawn = s.painted.of(Kind::Text);
        ASSERT_EQ(drawn.size(), c.texts.size());
        // Only the card itself fills; the rows paint text alone.
        EXPECT_EQ(s.painted.of(Kind::Fill).size(), 1u);  // the card's, nothing else
        for (size_t i = 0; i < drawn.size(); ++i) {
            const Text& t = c.texts[i];
            SCOPED_TRACE(t.text);
            EXPECT_EQ(drawn[i].text, t.text);
            EXPECT_EQ(drawn[i].family, t.family);
            EXPECT_EQ(drawn[i].em, t.em);
            EXPECT_EQ(drawn[i].colour, theme::colour(t.colour));
            const ImVec2 size = extent(t.family, t.em, t.text);
            if (t.place == Right) {
                EXPECT_FLOAT_EQ(drawn[i].from.x + size.x, right);
            } else {
                EXPECT_FLOAT_EQ(drawn[i].from.x, left + t.x);
            }
            if (t.level == Top) {
                EXPECT_FLOAT_EQ(drawn[i].from.y, top + t.y);
            } else {
                // Centred rows are checked by the text's middle: its top plus half its height.
                EXPECT_FLOAT_EQ(drawn[i].from.y + size.y / 2, top + t.y);
            }
        }
    }
}

// A note wraps its text (in this system's words) to the width inside its
// margins, and grows with it; it has no stroke and no shadow.
TEST(Headings, NoteWrapsItsText) {
    // A 400-px-wide window, so the sentence must wrap onto at least three lines.
    Frames frames(ImVec2(400, 600));
    // The expected text is the input with its naming of another system reworded.
    const std::string said =
        "Nothing is deleted: every item goes to the Trash of this computer, and a receipt lets you put it back.";
    const theme::Rgba ink = theme::colour(theme::col::MUTED);
    float before = 0, after = 0;
    const testing_support::Seen s = seen(frames, [&] {
        before = ImGui::GetCursorScreenPos().y;
        widgets::note(
            "Nothing is deleted: every item goes to the Trash of this Mac, and a receipt lets you put it back.", ink);
        after = ImGui::GetCursorScreenPos().y;
    });
    const std::vector<Shape> fills = s.painted.of(Kind::Fill);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].colour, theme::note());
    EXPECT_EQ(fills[0].radius, 9);
    EXPECT_TRUE(s.painted.of(Kind::Stroke).empty());
    EXPECT_TRUE(s.painted.of(Kind::Shadow).empty());
    const ImRect box = fills[0].rect;
    const std::vector<Shape> lines = s.painted.of(Kind::Text);
    ASSERT_GE(lines.size(), 3u);
    const float line = theme::font(Family::Proportional, 13).size;
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i].text);
        EXPECT_EQ(lines[i].from.x, box.Min.x + 12);
        // Each line sits 12 in from the box, and the first 10 below its top, one font size per
        // line.
        EXPECT_FLOAT_EQ(lines[i].from.y, box.Min.y + 10 + line * static_cast<float>(i));
        EXPECT_LE(extent(Family::Proportional, 13, lines[i].text).x, box.Max.x - 12 - (box.Min.x + 12));
        EXPECT_EQ(lines[i].colour, ink);
        // Joining with single spaces must give the sentence back, so each break consumed exactly
        // one blank and no word was split.
        joined += (i ? " " : "") + lines[i].text;
    }
    EXPECT_EQ(joined, said);
    // 10 above, one font size a line, and 10 below; for example, 3 lines of 17 would make 71.
    EXPECT_FLOAT_EQ(box.GetHeight(), 10 + line * static_cast<float>(lines.size()) + 10);
    // The cursor moves by the box and one item spacing, so the note takes its wrapped height in
    // the layout.
    EXPECT_FLOAT_EQ(after - before, box.GetHeight() + ImGui::GetStyle().ItemSpacing.y);
}
