/*
 * Exercises the treemap painting in map:: through a painter that records shapes instead of drawing
 * them. The colour and text helpers and the hatching pattern are checked by calling them directly.
 * map::show is driven frame by frame through the Frames harness, over a hand-built Fixture
 * analysis and a list of tiles placed by hand. Each show call clears the recording painter first,
 * so the shapes inspected afterwards belong to one frame only. Pointer tests move the mouse and
 * press or release buttons between frames, and call settle before each case so that no earlier
 * click pairs with a new one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/kit/map_paint.h"
#include "app/model/format.h"
#include "tests/support/fixtures.h"
#include "tests/support/frame_harness.h"
#include "tests/support/recording_painter.h"

using testing_support::Frames;
using testing_support::RecordingPainter;
using Kind = RecordingPainter::Kind;

namespace {

// NaN and INF feed the edge cases of the colour, clip and pattern helpers.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// Opaque grey with all three channels equal to v, used as shorthand for expected colours.
theme::Rgba grey(uint8_t v) { return theme::Rgba{v, v, v, 255}; }

// A small analysis whose nodes have the meanings the map paints
// differently; tiles are placed by hand.
struct Fixture {
    std::unique_ptr<model::Analysis> a = std::make_unique<model::Analysis>();

    Fixture() {
        // The path projects/app.c also gives the tree the node "projects", which the open-tile
        // tests look up by name.
        a->tree = testing_support::build_tree("/r", {
                                                        {"holiday-photos.jpg", 5'000'000'000},
                                                        {"shared.bin", 4'000'000},
                                                        {"system.bin", 3'000'000},
                                                        {"projects/app.c", 2'000},
                                                        {"a.txt", 1'000},
                                                    });
        a->root = "/r";
        // Every node starts Personal and only two files are changed, so holiday-photos.jpg, app.c
        // and a.txt stay Personal for the hatching tests.
        a->meanings.assign(a->tree.size(), Meaning::Personal);
        a->meanings[node("shared.bin")] = Meaning::Shared;
        a->meanings[node("system.bin")] = Meaning::Protected;
        // Runs last, once the tree, root and meanings are all in place.
        model::detail::index(*a);
    }

    // Linear search by name. On a miss it records a non-fatal failure and returns 0, so the case
    // keeps running.
    uint32_t node(std::string_view name) const {
        for (uint32_t i = 0; i < a->tree.size(); ++i) {
            if (a->tree.name(i) == name) return i;
        }
        ADD_FAILURE() << "no node " << name;
        return 0;
    }
};

// The area every show call paints into. Pointer positions such as (950, 300) lie outside it, while
// (505, 300) lies inside it but between tiles.
const map::Rect AREA{100, 100, 900, 700};

// One frame of the map through the recording painter.
map::MapResponse show(Frames& frames, RecordingPainter& painter, const model::Analysis& a,
                      const std::vector<map::Tile>& tiles, std::optional<uint32_t> selected = std::nullopt) {
    map::MapResponse out;
    // Clearing first keeps p.shapes to the single frame painted here.
    painter.clear();
    // map::show runs inside a harness frame, and its response is copied out of the callback.
    frames.frame([&] { out = map::show(painter, a, tiles, selected, AREA); });
    return out;
}

// Frames enough for Dear ImGui to forget earlier clicks (no double click
// reaches across cases).
void settle(Frames& frames) {
    // Both buttons are released and the pointer is parked far outside the area. The 30 empty
    // frames that follow let enough time pass that the next press is not paired with the previous
    // case's click.
    frames.release(0);
    frames.release(1);
    frames.move_mouse(ImVec2(-1000, -1000));
    for (int i = 0; i < 30; ++i) frames.frame([] {});
}

}  // namespace

// The expected values show truncation, not rounding. Scaling by 0.94 gives 111·0.94 = 104.34 →
// 104, 176·0.94 = 165.44 → 165 and 236·0.94 = 221.84 → 221.
TEST(MapColours, ArithmeticTruncatesInSinglePrecision) {
    struct Case {
        const char* name;
        theme::Rgba got, want;
    };
    // The blend case equals a·0.22 + b·0.78 per channel, truncated: 111·0.22 + 15·0.78 = 36.12 →
    // 36, and 236·0.22 + 18·0.78 = 65.96 → 65. Results out of range or NaN land in 0..255, and the
    // last case comes out with alpha 255.
    const Case cases[] = {
        {"lighten truncates", map::lighten(grey(128), 0.05f), grey(134)},  // 134.35
        {"lighten of white", map::lighten(grey(255), 0.1f), grey(255)},
        {"lighten below 0 clamps", map::lighten(grey(100), -1), grey(0)},
        {"scale truncates", map::scale(theme::Rgba{111, 176, 236, 255}, 0.94f), theme::Rgba{104, 165, 221, 255}},
        {"scale above 255 clamps", map::scale(grey(200), 1.5f), grey(255)},
        {"scale by not a number gives 0", map::scale(grey(200), NaN), grey(0)},
        {"blend", map::blend(theme::Rgba{111, 176, 236, 255}, theme::Rgba{15, 16, 18, 255}, 0.78f),
         theme::Rgba{36, 51, 65, 255}},
        {"alpha becomes opaque", map::scale(theme::Rgba{20, 20, 20, 40}, 1), grey(20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.want);
    }
}

// readable returns a fill and a label colour. Some inputs keep their fill, while others come back
// lighter with the dark label. Each expected step adds 5% of the distance to 255, truncated, as in
// the lighten case 128 → 134. Grey 128 goes 134, 140, 145, 150, 155 in five steps, and the dark
// green's red goes from 66 to 121 in seven.
TEST(MapColours, ReadableLabels) {
    struct Case {
        const char* name;
        theme::Rgba in;
        theme::Rgba fill, label;
    };
    const Case cases[] = {
        {"white takes the dark label at once", grey(255), grey(255), map::DARK_LABEL},
        {"black takes the light label", grey(0), grey(0), map::LIGHT_LABEL},
        {"grey 128 is lightened five times", grey(128), grey(155), map::DARK_LABEL},
        {"a light blue keeps its fill", theme::Rgba{104, 165, 221, 255}, theme::Rgba{104, 165, 221, 255},
         map::DARK_LABEL},
        {"a dark green is lightened seven times", theme::Rgba{66, 127, 96, 255}, theme::Rgba{121, 163, 141, 255},
         map::DARK_LABEL},
        {"the unknown grey six times", theme::Rgba{110, 120, 130, 255}, theme::Rgba{146, 153, 160, 255},
         map::DARK_LABEL},
        {"a dark grey keeps the light label", grey(70), grey(70), map::LIGHT_LABEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const map::Readable r = map::readable(c.in);
        EXPECT_EQ(r.fill, c.fill);
        EXPECT_EQ(r.label, c.label);
    }
}

// The cases fit a budget of floor(width / 7) characters, with a minimum of one: 63 → 9, 56 → 8,
// 50.5 → 7, 14 → 2, 6 → 1. A text longer than its budget spends the last slot on "…". Counting is
// per UTF-8 character, so accented and four-byte characters are cut only at their boundaries.
TEST(MapText, ClipCountsCharacters) {
    const std::string nine = "abcdefghi";
    const std::string accents = "éééééééé€";  // 9 characters, 19 bytes
    struct Case {
        const char* name;
        std::string text;
        float width;
        std::string want;
    };
    const Case cases[] = {
        {"63 px allow 9", nine, 63, nine},
        {"56 px allow 8", nine, 56, "abcdefg…"},
        {"6 px allow only the ellipsis", nine, 6, "…"},
        {"50.5 px allow 7", nine, 50.5f, "abcdef…"},
        {"multi-byte names are cut between characters", accents, 56, "ééééééé…"},
        {"multi-byte names that fit stay whole", accents, 63, accents},
        {"a four-byte character is never split", "📁📁📁", 14, "📁…"},
        {"a one-character text fits one", "x", 3, "x"},
        {"empty", "", 3, ""},
        {"not a number allows one", nine, NaN, "…"},
        {"negative allows one", nine, -70, "…"},
        {"infinite keeps it whole", nine, INF, nine},
        {"beyond any count keeps it whole", nine, 1e30f, nine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(map::clip(c.text, c.width), c.want);
    }
}

// Each rectangle is hatched both ways with spacing 6. The test checks the line count, that every
// endpoint lies inside the rectangle, that rising lines have dy = -dx and falling ones dy = dx,
// and that each line is 1 px wide.
TEST(MapHatching, LinesStayInsideAndKeepTheirSpacing) {
    struct Case {
        const char* name;
        map::Rect r;
        size_t lines;
    };
    const Case cases[] = {
        {"wide", {10, 20, 70, 50}, 14},          // x from -20 to 64, step 6: 15 lines, the first only a corner
        {"tall", {0.5f, 0.5f, 20.5f, 80.5f}, 16},
        {"square off the grid", {3.25f, 7.75f, 33.25f, 37.75f}, 9},
        {"exactly 10", {0, 0, 10, 10}, 3},
    };
    for (const Case& c : cases) {
        for (int direction : {+1, -1}) {
            SCOPED_TRACE(std::string(c.name) + (direction > 0 ? ", rising" : ", falling"));
            RecordingPainter p;
            map::pattern(c.r, p, theme::Rgba{0, 0, 0, 46}, 6, direction);
            const auto lines = p.of(Kind::Line);
            EXPECT_EQ(lines.size(), c.lines);
            // Starting at -INFINITY marks that the first line has no predecessor to compare
            // against.
            float last = -INFINITY;
            for (const auto& l : lines) {
                for (ImVec2 e : {l.from, l.to}) {
                    EXPECT_GE(e.x, c.r.x0);
                    EXPECT_LE(e.x, c.r.x1);
                    EXPECT_GE(e.y, c.r.y0);
                    EXPECT_LE(e.y, c.r.y1);
                }
                const float dx = l.to.x - l.from.x, dy = l.to.y - l.from.y;
                EXPECT_GT(dx, 0);
                EXPECT_NEAR(dy, direction > 0 ? -dx : dx, 1e-3);
                // Lines of one set are 6 px apart along x at the same height.
                const float offset = direction > 0 ? l.from.x + (l.from.y - c.r.y0) : l.from.x - (l.from.y - c.r.y0);
                // offset follows the line along its own slope back to the top edge y0. This value
                // is the same at every point of a line, because dx + dy = 0 when rising and dx −
                // dy = 0 when falling. Consecutive lines must therefore differ by exactly 6.
                if (last != -INFINITY) {
                    EXPECT_NEAR(offset - last, 6, 1e-3);
                }
                last = offset;
                EXPECT_EQ(l.width, 1);
            }
        }
    }
    RecordingPainter p;
    // A spacing of 0 and a rectangle of infinite width must both add no shapes at all.
    map::pattern({0, 0, 50, 50}, p, theme::Rgba{0, 0, 0, 46}, 0, 1);
    map::pattern({0, 0, INF, 50}, p, theme::Rgba{0, 0, 0, 46}, 6, 1);
    EXPECT_TRUE(p.shapes.empty());
}

// Hatching appears only on closed tiles whose width and height both exceed 10. Shared tiles get
// rising and falling lines, protected tiles only rising lines, and personal or open tiles none.
TEST(MapShow, HatchesSharedAndProtectedClosedTilesOverTenPixels) {
    Frames frames;
    Fixture f;
    RecordingPainter p;
    struct Case {
        const char* name;
        const char* node;
        float w, h;
        bool open;
        bool rising, falling;
    };
    // The threshold is strict on both axes: 10 × 10 and 10.5 × 10 stay plain, while 10.5 × 10.5 is
    // hatched.
    const Case cases[] = {
        {"shared, exactly 10", "shared.bin", 10, 10, false, false, false},
        {"shared, 10.5", "shared.bin", 10.5f, 10.5f, false, true, true},
        {"shared, 10.5 wide and 10 high", "shared.bin", 10.5f, 10, false, false, false},
        {"protected, 10.5", "system.bin", 10.5f, 10.5f, false, true, false},
        {"personal", "holiday-photos.jpg", 200, 200, false, false, false},
        {"shared but open", "shared.bin", 200, 200, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const map::Rect r{200, 200, 200 + c.w, 200 + c.h};
        show(frames, p, *f.a, {{r, f.node(c.node), 0, c.open}});
        size_t rising = 0, falling = 0;
        for (const auto& l : p.of(Kind::Line)) {
            // Only lines in the hatch colour are counted, so the tile's other lines are ignored.
            if (l.colour != theme::Rgba{0, 0, 0, 46}) continue;
            // Screen y grows downward, so a line ending higher than it starts is rising.
            ++(l.to.y < l.from.y ? rising : falling);
        }
        EXPECT_EQ(rising > 0, c.rising);
        EXPECT_EQ(falling > 0, c.falling);
    }
}

TEST(MapShow, LabelsAppearFromTheirSizes) {
    Frames frames;
    Fixture f;
    RecordingPainter p;
    const uint32_t photos = f.node("holiday-photos.jpg");
    const uint32_t projects = f.node("projects");
    // The expected size strings come from the same formatter, so no unit or digits are written
    // into the test.
    const std::string photo_size = model::bytes(f.a->tree.node(photos).alloc);
    const std::string projects_size = model::bytes(f.a->tree.node(projects).alloc);
    struct Case {
        const char* name;
        uint32_t node;
        bool open;
        float w, h;
        std::vector<std::string> texts;
    };
    // The cases pin down these thresholds. A closed tile shows its name once it is wider than 64
    // and taller than 30, and adds its size as a second line once it is taller than 46. An open
    // tile shows name and size on one header line once it is wider than 60.
    const Case cases[] = {
        {"closed, 64 wide", photos, false, 64, 200, {}},
        {"closed, 64.5 x 30", photos, false, 64.5f, 30, {}},
        {"closed, 64.5 x 30.5: the name", photos, false, 64.5f, 30.5f, {"holida…"}},
        {"closed, 64.5 x 46: the name", photos, false, 64.5f, 46, {"holida…"}},
        {"closed, 64.5 x 46.5: name and size", photos, false, 64.5f, 46.5f, {"holida…", photo_size}},
        {"closed, wide enough for the whole name", photos, false, 200, 100, {"holiday-photos.jpg", photo_size}},
        {"open, 60 wide", projects, true, 60, 100, {}},
        {"open, 60.5: name and size cut to 7", projects, true, 60.5f, 100, {"projec…"}},
        {"open, wide", projects, true, 300, 100, {"projects  " + projects_size}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const map::Rect r{200, 200, 200 + c.w, 200 + c.h};
        // The third tile field is 1 here, matching the depth_one scale applied to palette colour 2
        // for the expected closed-tile label.
        show(frames, p, *f.a, {{r, c.node, 1, c.open}});
        const auto texts = p.of(Kind::Text);
        ASSERT_EQ(texts.size(), c.texts.size());
        // That is 1 − 0.14 = 0.86.
        const float depth_one = 1.0f - (0.08f + 0.06f);
        const theme::Rgba label =
            c.open ? theme::colour(theme::col::TEXT) : map::readable(map::scale(theme::colour(2), depth_one)).label;
        for (size_t i = 0; i < texts.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(texts[i].text, c.texts[i]);
            EXPECT_EQ(texts[i].colour, label);
            const bool size_line = i == 1;
            EXPECT_EQ(texts[i].family, size_line ? theme::Family::Monospace : theme::Family::Semibold);
            // Closed names use 12.5 and every other text uses 12. Closed text starts 6 px in, at y
            // offsets 5 for the name and 21 for the size. Open headers start 5 px in and 2 px
            // down.
            EXPECT_EQ(texts[i].em, c.open ? 12 : size_line ? 12 : 12.5f);
            EXPECT_EQ(texts[i].from.x, r.x0 + (c.open ? 5 : 6));
            EXPECT_EQ(texts[i].from.y, r.y0 + (c.open ? 2 : size_line ? 21 : 5));
        }
    }
}

// The shapes of one closed tile and one open tile, in the palette's
// colours, over the map background and within the map's clip.
TEST(MapShow, PaintsTilesInPaletteColours) {
    Frames frames;
    Fixture f;
    RecordingPainter p;
    // The file sits inside the folder, below its header, so one open and one closed tile are
    // painted in the same frame.
    const map::Rect folder{150, 150, 550, 450};
    const map::Rect file{153, 168, 300, 300};
    for (unsigned palette : {0u, 1u, 2u}) {
        SCOPED_TRACE(palette);
        theme::apply(frames.context(), palette);
        const theme::Palette& P = theme::PALETTES[palette];
        show(frames, p, *f.a, {{folder, f.node("projects"), 0, true}, {file, f.node("holiday-photos.jpg"), 1, false}});
        ASSERT_GE(p.shapes.size(), 5u);
        EXPECT_EQ(p.shapes.front().kind, Kind::PushClip);
        EXPECT_EQ(p.shapes.back().kind, Kind::PopClip);
        const auto fills = p.of(Kind::Fill);
        ASSERT_EQ(fills.size(), 2u);
        EXPECT_EQ(fills[0].colour, P.colours[10]);  // the background
        EXPECT_EQ(fills[0].radius, 0);
        EXPECT_EQ(fills[1].colour, map::blend(P.colours[2], P.colours[10], 0.78f));  // the container
        EXPECT_EQ(fills[1].radius, 3);
        const auto header = p.of(Kind::Line);
        ASSERT_EQ(header.size(), 1u);
        // The header line is palette colour 21 at alpha 16 on dark palettes and 20 otherwise. It
        // lies 2 px inside the folder's sides (152 to 548) and half a pixel below its top edge, at
        // 150.5.
        EXPECT_EQ(header[0].colour, theme::at_alpha(P.colours[21], P.dark ? 16 : 20));
        EXPECT_EQ(header[0].from.y, 150.5f);
        EXPECT_EQ(header[0].from.x, 152);
        EXPECT_EQ(header[0].to.x, 548);

        // The closed file's base is palette colour 2 scaled by 0.86 and then made readable. Its
        // cushion runs from that fill lightened by 0.1 at the top to the fill scaled by 0.9 at the
        // bottom. Its rim is colour 2 scaled by 0.45.
        const map::Readable look = map::readable(map::scale(P.colours[2], 1.0f - (0.08f + 0.06f)));
        const auto cushions = p.of(Kind::Cushion);
        ASSERT_EQ(cushions.size(), 1u);
        EXPECT_EQ(cushions[0].colour, map::lighten(look.fill, 0.1f));
        EXPECT_EQ(cushions[0].bottom, map::scale(look.fill, 0.9f));
        const auto strokes = p.of(Kind::Stroke);
        ASSERT_EQ(strokes.size(), 1u);
        EXPECT_EQ(strokes[0].colour, map::scale(P.colours[2], 0.45f));
        EXPECT_EQ(strokes[0].width, 1);
        EXPECT_EQ(strokes[0].radius, 2);
    }
    // Palette 0 is put back, so the empty-map check and later tests use it.
    theme::apply(frames.context(), 0);

    // With no tiles, only the clip, the background and the end of the clip are painted. The
    // response reports no click, open, secondary click or hover.
    const map::MapResponse empty = show(frames, p, *f.a, {});
    ASSERT_EQ(p.shapes.size(), 3u);  // clip, background, end of clip
    EXPECT_EQ(p.shapes[1].kind, Kind::Fill);
    EXPECT_FALSE(empty.clicked || empty.opened || empty.secondary || empty.hovered);
}

// Each case sets a pointer position and a selection. The response must name the hovered node and
// carry the pointer position unchanged. After the closed tiles' rims, the map adds a 2 px
// selection stroke in the text colour and then a 1.5 px hover stroke, so hover lies over
// selection.
TEST(MapShow, StrokesHoverOverSelection) {
    Frames frames;
    Fixture f;
    RecordingPainter p;
    const uint32_t projects = f.node("projects"), app = f.node("app.c"), photos = f.node("holiday-photos.jpg");
    const std::vector<map::Tile> tiles = {
        {{110, 110, 500, 500}, projects, 0, true},
        {{113, 128, 497, 497}, app, 1, false},
        {{510, 110, 890, 690}, photos, 0, false},
    };
    // Premultiplied white at alpha 190, the hover stroke colour on palette 0.
    const theme::Rgba white190{190, 190, 190, 190};
    struct Stroke {
        float width;
        theme::Rgba colour;
        map::Rect on;
    };
    struct Case {
        const char* name;
        std::optional<uint32_t> selected;
        ImVec2 pointer;
        std::optional<uint32_t> hovered;
        std::vector<Stroke> marks;  // after the tiles' own rims
    };
    const theme::Rgba text = theme::colour(theme::col::TEXT);
    // (113, 128) is app's top-left corner. (300, 115) lies in projects above app's top at 128. x =
    // 505 falls in the gap between 500 and 510.
    const Case cases[] = {
        {"hover over selection on one tile", photos, {600, 300}, photos,
         {{2, text, tiles[2].rect}, {1.5f, white190, tiles[2].rect}}},
        {"the innermost tile wins", std::nullopt, {300, 300}, app, {{1.5f, white190, tiles[1].rect}}},
        {"an edge counts as inside", std::nullopt, {113, 128}, app, {{1.5f, white190, tiles[1].rect}}},
        {"the open tile's header", std::nullopt, {300, 115}, projects, {{1.5f, white190, tiles[0].rect}}},
        {"between tiles", app, {505, 300}, std::nullopt, {{2, text, tiles[1].rect}}},
        {"a selected node without a tile", f.node("a.txt"), {505, 300}, std::nullopt, {}},
        {"outside the map", std::nullopt, {950, 300}, std::nullopt, {}},
    };
    frames.frame([] {});  // the window exists from the next frame on, and takes the pointer
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frames.move_mouse(c.pointer);
        const map::MapResponse r = show(frames, p, *f.a, tiles, c.selected);
        ASSERT_EQ(r.hovered.has_value(), c.hovered.has_value());
        if (c.hovered) {
            EXPECT_EQ(r.hovered->node, *c.hovered);
            EXPECT_EQ(r.hovered->pointer.x, c.pointer.x);
            EXPECT_EQ(r.hovered->pointer.y, c.pointer.y);
        }
        const auto strokes = p.of(Kind::Stroke);
        // Tiles 1 and 2 are closed; the open folder adds no stroke of its own.
        const size_t rims = 2;  // the closed tiles' own
        ASSERT_EQ(strokes.size(), rims + c.marks.size());
        for (size_t i = 0; i < c.marks.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& s = strokes[rims + i];
            EXPECT_EQ(s.width, c.marks[i].width);
            EXPECT_EQ(s.colour, c.marks[i].colour);
            EXPECT_EQ(s.radius, 2);
            // Comparing only the left and bottom edges is enough to tell the three tiles apart.
            EXPECT_EQ(s.rect.Min.x, c.marks[i].on.x0);
            EXPECT_EQ(s.rect.Max.y, c.marks[i].on.y1);
        }
    }
    theme::apply(frames.context(), 1);  // light: black at 150
    frames.move_mouse(ImVec2(600, 300));
    show(frames, p, *f.a, tiles);
    // The last stroke is the hover stroke on photos, now premultiplied black at 150 instead of
    // white190.
    EXPECT_EQ(p.of(Kind::Stroke).back().colour, (theme::Rgba{0, 0, 0, 150}));
}

// Clicks are reported at their release; a double click on a folder opens it
// together with the click that ends it, so that click never lands on what
// the opened folder shows.
TEST(MapShow, PointerClicksAtRelease) {
    Frames frames;
    Fixture f;
    RecordingPainter p;
    const uint32_t projects = f.node("projects"), photos = f.node("holiday-photos.jpg");
    // An index three past the end of the tree. The cases expect its tile never to be hovered,
    // clicked or painted.
    const uint32_t stale = f.a->tree.size() + 3;  // from a larger, earlier tree
    const std::vector<map::Tile> tiles = {
        {{110, 110, 400, 690}, projects, 0, false},
        {{410, 110, 890, 400}, photos, 0, false},
        {{410, 410, 890, 690}, stale, 0, false},
    };
    enum Op { Press, Release };
    struct Step {
        Op op;
        int button;
    };
    const std::vector<Step> click = {{Press, 0}, {Release, 0}};
    const std::vector<Step> double_click = {{Press, 0}, {Release, 0}, {Press, 0}, {Release, 0}};
    const std::vector<Step> right_click = {{Press, 1}, {Release, 1}};
    struct Case {
        const char* name;
        ImVec2 at;
        std::vector<Step> steps;
        std::optional<uint32_t> node;
        // Per step: c for clicked, o for opened, s for secondary.
        std::vector<std::string> want;
    };
    // Presses report nothing, and each release reports a click on the tile under the pointer. A
    // right-button release adds secondary. Only the second left release of a double click on the
    // closed folder also reports opened; on a file it is a plain click.
    const Case cases[] = {
        {"click on a file", {600, 200}, click, photos, {"", "c"}},
        {"right click", {600, 200}, right_click, photos, {"", "cs"}},
        {"double click on a file", {600, 200}, double_click, photos, {"", "c", "", "c"}},
        {"double click on a folder", {200, 200}, double_click, projects, {"", "c", "", "co"}},
        {"right double click opens nothing", {200, 200}, {{Press, 1}, {Release, 1}, {Press, 1}, {Release, 1}},
         projects, {"", "cs", "", "cs"}},
        {"click between tiles", {405, 300}, click, std::nullopt, {"", ""}},
        {"click on a tile of another tree", {600, 500}, double_click, std::nullopt, {"", "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Settling first keeps the previous case's clicks from pairing with this case's.
        settle(frames);
        frames.move_mouse(c.at);
        // One frame at the new pointer position before any button changes.
        show(frames, p, *f.a, tiles);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const Step& s = c.steps[i];
            if (s.op == Press) frames.press(s.button);
            if (s.op == Release) frames.release(s.button);
            const map::MapResponse r = show(frames, p, *f.a, tiles);
            std::string got;
            if (r.clicked) got += 'c';
            if (r.opened) got += 'o';
            if (r.secondary) got += 's';
            EXPECT_EQ(got, c.want[i]);
            // Whatever a response reports must be the node of the tile under the pointer.
            for (auto n : {r.clicked, r.opened, r.secondary}) {
                if (n) {
                    EXPECT_EQ(*n, c.node);
                }
            }
            EXPECT_EQ(r.hovered.has_value(), c.node.has_value());
            // The area itself saw the click even where no tile is.
            if (s.op == Release) {
                EXPECT_TRUE(r.response.clicked || r.response.secondary_clicked);
            }
        }
    }
    // The tile of another tree is never painted.
    show(frames, p, *f.a, tiles);
    // Only the two tiles of this tree get cushions. Nothing is painted with its top at 410, the
    // top edge of the other tree's tile.
    EXPECT_EQ(p.of(Kind::Cushion).size(), 2u);
    for (const auto& s : p.shapes) EXPECT_NE(s.rect.Min.y, 410.0f);
}
