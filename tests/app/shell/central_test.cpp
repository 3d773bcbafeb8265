// The central panel's choice of page, and the empty state that stands in
// for Explore, Search and Reclaim before any scan.

#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/widgets.h"
#include "app/shell/app.h"
#include "tests/support/app_fixture.h"
#include "tests/support/page_frames.h"
#include "tests/support/recording_painter.h"

using app::CentralPage;
using app::View;
using testing_support::AppFixture;
using testing_support::RecordingPainter;
using Kind = RecordingPainter::Kind;

namespace {

constexpr std::array<View, 6> VIEWS = {View::Overview, View::Explore, View::Search,
                                       View::Reclaim,  View::Apps,    View::History};

// Whether a child window of the central panel with that id was drawn in the
// last frame.
bool child_drawn(AppFixture& f, std::string_view id) {
    ImGuiContext& g = *f.context();
    const std::string prefix = "central/" + std::string(id) + "_";
    for (ImGuiWindow* w : g.Windows) {
        if (std::string_view(w->Name).starts_with(prefix) && w->LastFrameActive == g.FrameCount) return true;
    }
    return false;
}

std::vector<std::string> texts(const RecordingPainter& p) {
    std::vector<std::string> out;
    for (const auto& s : p.of(Kind::Text)) out.push_back(s.text);
    return out;
}

// What one frame of the App showed of its central page, as far as the
// pages built so far show themselves: the Overview's and History's scroll
// areas, Explore's map layout, the empty state's block and its texts. The
// scanning page and the other pages show none of these.
struct Shown {
    std::optional<CentralPage> page;
    std::vector<std::string> texts;
};

Shown frame(AppFixture& f) {
    f.app().explore_page.tile_cache = {};
    RecordingPainter painter;
    {
        widgets::PaintInto into(painter);
        f.frame();
    }
    Shown s;
    s.texts = texts(painter);
    int marks = 0;
    if (child_drawn(f, "overview")) s.page = CentralPage::Overview, ++marks;
    if (child_drawn(f, "history")) s.page = CentralPage::History, ++marks;
    if (child_drawn(f, "empty")) s.page = CentralPage::Empty, ++marks;
    if (f.app().explore_page.tile_cache.list) s.page = CentralPage::Explore, ++marks;
    EXPECT_LE(marks, 1) << "one page a frame";
    return s;
}

// The page as a frame shows it: none for those that show nothing yet.
std::optional<CentralPage> visible(CentralPage p) {
    switch (p) {
        case CentralPage::Overview:
        case CentralPage::History:
        case CentralPage::Empty:
        case CentralPage::Explore: return p;
        default: return std::nullopt;
    }
}

std::shared_ptr<const model::Analysis> sample(const AppFixture& f) {
    return f.analysis("/r", {{"a/one.bin", 4'000'000}, {"a/b/two.bin", 3'000'000}, {"c/three.txt", 1000}});
}

}  // namespace

// Every view, with and without an analysis, with and without a scan
// running: the page chosen, and what the frame drew.
TEST(Central, PageOfEachViewAnalysisAndScan) {
    using P = CentralPage;
    struct Case {
        const char* name;
        bool analysis, scanning;
        std::array<P, 6> pages;  // in View order
    };
    const Case cases[] = {
        {"first scan running", false, true, {P::Scanning, P::Scanning, P::Scanning, P::Scanning, P::Scanning, P::Scanning}},
        {"first scan failed", false, false, {P::Overview, P::Empty, P::Empty, P::Empty, P::Apps, P::History}},
        {"scanned", true, false, {P::Overview, P::Explore, P::Search, P::Reclaim, P::Apps, P::History}},
        // A rescan leaves every page but the Overview on screen.
        {"rescan running", true, true, {P::Scanning, P::Explore, P::Search, P::Reclaim, P::Apps, P::History}},
    };
    for (const Case& c : cases) {
        AppFixture f;
        f.frame();  // starts the first scan
        if (c.analysis) {
            f.finish_scan(sample(f));
            f.frame();
            if (c.scanning) {
                ASSERT_TRUE(f.app().start_scan("/r"));
            }
        } else if (!c.scanning) {
            f.fail_scan("could not read /r");
            f.frame();
        }
        ASSERT_EQ(f.app().analysis != nullptr, c.analysis);
        ASSERT_EQ(f.app().scan.scan_job.has_value(), c.scanning);
        for (size_t v = 0; v < VIEWS.size(); ++v) {
            SCOPED_TRACE(testing::Message() << c.name << ", view " << v);
            const View view = VIEWS[v];
            EXPECT_EQ(app::central_page(view, c.analysis, app::show_scanning(c.scanning, c.analysis, view)),
                      c.pages[v]);
            f.app().view = view;
            const Shown shown = frame(f);
            EXPECT_EQ(shown.page, visible(c.pages[v]));
            const auto empty = app::empty_texts(view);
            if (c.pages[v] == P::Empty) {
                ASSERT_TRUE(empty);
                EXPECT_NE(std::ranges::find(shown.texts, std::string(empty->title)), shown.texts.end());
                EXPECT_NE(std::ranges::find(shown.texts, std::string(empty->body)), shown.texts.end());
            }
        }
    }
}

TEST(Central, EmptyStateTextsOfEachPage) {
    struct Case {
        View view;
        const char* title;
        const char* body;
    };
    const Case cases[] = {
        {View::Explore, "Nothing scanned yet", "Pick a place: the whole disk, your Home folder or any folder."},
        {View::Search, "Scan first, then search", "Search looks through everything a scan read, in plain words."},
        {View::Reclaim, "Scan first, then reclaim", "Reclaim lists what the evidence rules cover in your scan."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const auto t = app::empty_texts(c.view);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->title, c.title);
        EXPECT_EQ(t->body, c.body);
    }
    for (View v : {View::Overview, View::Apps, View::History}) EXPECT_FALSE(app::empty_texts(v)) << int(v.value);
}

namespace {

// Frames that draw only the App's empty state, into `area`, recording what
// the kit paints.
struct EmptyFrames : testing_support::PageFrames {
    EmptyFrames(AppFixture& fixture, app::Rect area)
        : PageFrames{fixture, [&fixture, area](app::Asks& asks) {
                         fixture.app().empty_state(area, "Nothing scanned yet", "Pick a place.", asks);
                     }} {}
};

}  // namespace

// The block's place in areas of several widths: centred 30 above the
// middle, at most 520 wide, the tile on top and the row of buttons centred
// on the width it is drawn at (its captions as this system words them), at
// the left edge once the block is narrower than the row.
TEST(EmptyState, LayoutInWideAndNarrowAreas) {
    struct Case {
        float width;
        float block;  // the block's width
    };
    const Case cases[] = {
        {1136, 520},  // the central panel of the window at its first size
        {856, 520},   // ... at the smallest window
        {600, 520},
        {500, 452},
        {424, 376},
        {400, 352},
    };
    AppFixture f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const app::Rect area{224, 52, 224 + c.width, 830};
        EmptyFrames e{f, area};
        e.frame();
        const float cx = 224 + c.width / 2;
        const float top = (52 + 830) / 2.0f - 30 - 100;
        const float left = cx - c.block / 2;

        const auto tiles = e.painter.of(Kind::Fill);
        ASSERT_FALSE(tiles.empty());
        const auto& tile = tiles[0];
        EXPECT_EQ(tile.radius, 11);
        EXPECT_FLOAT_EQ(tile.rect.Min.x, cx - 22);
        EXPECT_FLOAT_EQ(tile.rect.Min.y, top);
        EXPECT_FLOAT_EQ(tile.rect.GetWidth(), 44);
        EXPECT_FLOAT_EQ(tile.rect.GetHeight(), 44);
        EXPECT_EQ(tile.colour, theme::at_alpha(theme::colour(theme::col::ACCENT), 40));

        // The row of buttons, from the first one's left edge (its shadow
        // and fill both start there) to the last one's right edge.
        const auto first = std::ranges::find_if(tiles, [](const auto& s) { return s.radius == 8; });
        ASSERT_NE(first, tiles.end());
        float row_right = first->rect.Max.x;
        for (const auto& s : tiles) {
            if (s.radius == 8) row_right = std::max(row_right, s.rect.Max.x);
        }
        const float row = row_right - first->rect.Min.x;
        if (row <= c.block) {
            EXPECT_NEAR((first->rect.Min.x + row_right) / 2, cx, 1.0f / 32);
        } else {
            EXPECT_FLOAT_EQ(first->rect.Min.x, left);
        }
        EXPECT_GE(first->rect.Min.y, tile.rect.Max.y);
        EXPECT_LE(first->rect.Max.y, top + 200 + 1);
    }
}

// The texts as drawn: the title and the text in their styles, then the
// three captions in this system's wording, each after its icon; no Mac disk
// name reaches the screen.
TEST(EmptyState, TitleTextCaptionsAndIcons) {
    AppFixture f;
    EmptyFrames e{f, app::Rect{224, 52, 1360, 830}};
    e.frame();
    std::vector<RecordingPainter::Shape> lines, glyphs;
    for (const auto& s : e.painter.of(Kind::Text)) (s.family == theme::Family::Icons ? glyphs : lines).push_back(s);
    std::vector<std::string> drawn;
    for (const auto& s : lines) drawn.push_back(s.text);
    ASSERT_EQ(drawn, (std::vector<std::string>{"Nothing scanned yet", "Pick a place.", "Scan the whole disk",
                                               "Scan Home", "Choose a folder"}));
    EXPECT_EQ(lines[0].family, theme::Family::Title);
    EXPECT_EQ(lines[0].em, 20);
    EXPECT_EQ(lines[0].colour, theme::colour(theme::col::TEXT));
    EXPECT_EQ(lines[1].family, theme::Family::Proportional);
    EXPECT_EQ(lines[1].em, 13);
    EXPECT_EQ(lines[1].colour, theme::colour(theme::col::MUTED));
    // Both lines centred on the block.
    for (size_t i = 0; i < 2; ++i) {
        const float w = widgets::measure(lines[i].family, lines[i].em, lines[i].text).x;
        EXPECT_NEAR(lines[i].from.x + w / 2, (224 + 1360) / 2.0f, 0.5f) << lines[i].text;
    }
    // The glyphs' code points lie in the private use area: three bytes each.
    auto utf8 = [](Icon icon) {
        const uint32_t c = icons::code_point(icon);
        return std::string{static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                           static_cast<char>(0x80 | (c & 0x3F))};
    };
    std::vector<std::string> marks;
    for (const auto& s : glyphs) marks.push_back(s.text);
    EXPECT_EQ(marks, (std::vector<std::string>{utf8(Icon::HardDrive), utf8(Icon::HardDrive), utf8(Icon::House),
                                               utf8(Icon::Folder)}));
    ASSERT_FALSE(glyphs.empty());
    EXPECT_EQ(glyphs[0].em, 25) << "the tile's glyph: 44 x 0.56, rounded";
    EXPECT_EQ(glyphs[0].colour, theme::colour(theme::col::ACCENT));
}

// The scan buttons start a scan only when none runs, clear the last scan
// error when they do, and scan "/" for Home when HOME was unset.
TEST(EmptyState, ScanButtons) {
    struct Case {
        const char* name;
        const char* caption;
        bool running;     // a scan runs when the button is clicked
        bool home_unset;
        const char* root;  // of the scan the click starts; "~" for the home folder; null for none
    };
    const Case cases[] = {
        {"whole disk", "Scan the whole disk", false, false, "/"},
        {"home", "Scan Home", false, false, "~"},
        {"home without HOME", "Scan Home", false, true, "/"},
        {"home while a scan runs", "Scan Home", true, false, nullptr},
        {"whole disk while a scan runs", "Scan the whole disk", true, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture::Options o;
        o.startup.scan = "/first";
        o.home_unset = c.home_unset;
        AppFixture f(std::move(o));
        app::App& a = f.app();
        f.frame();  // starts the scan of /first
        if (!c.running) {
            f.fail_scan("could not read /first");
            f.frame();
            ASSERT_FALSE(a.scan.scan_job);
        } else {
            a.scan.scan_error = "an earlier failure";
        }
        const std::optional<std::string> error = a.scan.scan_error;
        EmptyFrames e{f, app::Rect{224, 52, 1360, 830}};
        e.click(c.caption);
        if (!c.root) {
            EXPECT_EQ(f.scans_started, std::vector<std::string>{"/first"});
            ASSERT_TRUE(a.scan.scan_job);
            EXPECT_EQ(a.scan.scan_job->root, "/first");
            EXPECT_EQ(a.scan.scan_error, error);
            // Once that scan has ended, the button starts one.
            f.drop_scan();
            f.frame();
            ASSERT_FALSE(a.scan.scan_job);
            e.click(c.caption);
            EXPECT_EQ(f.scans_started.size(), 2u);
            continue;
        }
        const std::string root = std::string(c.root) == "~" ? f.home() : c.root;
        EXPECT_EQ(f.scans_started, (std::vector<std::string>{"/first", root}));
        ASSERT_TRUE(a.scan.scan_job);
        EXPECT_EQ(a.scan.scan_job->root, root);
        EXPECT_FALSE(a.scan.scan_error) << "the earlier failure is cleared";
        EXPECT_EQ(a.view, View::Overview) << "the view stays";
    }
}
