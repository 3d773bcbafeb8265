// The sidebar: the mail links, and the panel in a headless App: its rows,
// what a click on each does, the volume card and the theme switch.

#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/widgets.h"
#include "app/kit/wording.h"
#include "app/shell/app.h"
#include "app/shell/sidebar_view.h"
#include "base/paths.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fixtures.h"
#include "tests/support/recording_painter.h"

using app::View;
using testing_support::AppFixture;
using testing_support::RecordingPainter;
using Kind = RecordingPainter::Kind;

namespace {

// What the sidebar painted in one frame: its shapes left of the panel's
// right edge.
RecordingPainter painted(AppFixture& f) {
    RecordingPainter all;
    {
        widgets::PaintInto into(all);
        f.frame();
    }
    RecordingPainter side;
    for (const auto& s : all.shapes) {
        const float x = s.kind == Kind::Text || s.kind == Kind::Line ? s.from.x : s.rect.Min.x;
        if (x < app::SIDE_WIDTH) side.shapes.push_back(s);
    }
    return side;
}

// The text shape of the sidebar showing exactly `text`, if any.
std::optional<RecordingPainter::Shape> text_shape(const RecordingPainter& p, std::string_view text) {
    for (const auto& s : p.of(Kind::Text)) {
        if (s.text == text) return s;
    }
    return std::nullopt;
}

// A point inside the sidebar's text `text`, to click.
ImVec2 point_on(AppFixture& f, std::string_view text) {
    const auto s = text_shape(painted(f), text);
    EXPECT_TRUE(s) << "no \"" << text << "\" in the sidebar";
    return s ? ImVec2(s->from.x + 3, s->from.y + 6) : ImVec2(-100, -100);
}

void click_on(AppFixture& f, std::string_view text) { f.click(point_on(f, text)); }

// The fills of a rounded rectangle of that size.
std::vector<RecordingPainter::Shape> fills_sized(const RecordingPainter& p, float w, float h) {
    std::vector<RecordingPainter::Shape> out;
    for (const auto& s : p.of(Kind::Fill)) {
        if (s.rect.GetWidth() == w && s.rect.GetHeight() == h) out.push_back(s);
    }
    return out;
}

// The width of the tooltip shown in the last frame; none without one.
std::optional<float> tooltip_width(AppFixture& f) {
    ImGuiWindow* tip = f.window("##Tooltip_00");
    if (!tip || tip->LastFrameActive != f.context()->FrameCount) return std::nullopt;
    return tip->ContentSize.x;
}

float text_width(std::string_view text) { return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x; }

}  // namespace

TEST(MailLink, EscapesEveryByteButLettersDigitsAndFourMarks) {
    struct Case {
        const char* text;
        const char* escaped;
    };
    const Case cases[] = {
        {"Kestrane bug report", "Kestrane%20bug%20report"},
        {"a\nb", "a%0Ab"},
        {"\xC3\xA9", "%C3%A9"},
        {"1+1", "1%2B1"},
        {"a&b", "a%26b"},
        {"why?", "why%3F"},
        {"100%", "100%25"},
        {"Az09-._~", "Az09-._~"},
        {"", ""},
        {"/:=#", "%2F%3A%3D%23"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(app::mailto_escape(c.text), c.escaped);
    }
}

TEST(MailLink, FeedbackAndBugReportDraftsWhole) {
    struct Case {
        bool bug;
        const char* link;
    };
    const std::string tail =
        "A%20screenshot%20helps%3A%20press%20Print%20Screen%2C%20then%20select%20the%20Kestrane%20window."
        "%0A%0A--%0AKestrane%201.0.7%20on%20Linux%20Debian%20GNU%2FLinux%2012%20%28bookworm%29%2C%20x64."
        "%20Screen%3A%20Explore.";
    const Case cases[] = {
        {false, "mailto:support@kestrane.invalid?subject=Kestrane%20feedback&body=Your%20feedback%3A%0A%0A%0A"},
        {true,
         "mailto:support@kestrane.invalid?subject=Kestrane%20bug%20report&body=What%20happened%3A%0A%0A%0A"
         "What%20you%20expected%20instead%3A%0A%0A%0AHow%20to%20see%20it%20again%3A%0A%0A%0A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bug);
        EXPECT_EQ(app::feedback_link(c.bug, "Debian GNU/Linux 12 (bookworm)", "Explore"), c.link + tail);
    }
}

// The navigation rows: the pill on Reclaim, and what a click on a row does
// besides showing its page.
TEST(Sidebar, NavRowsPillAndWhatEachClickStarts) {
    AppFixture f;
    app::App& a = f.app();
    f.frame();  // the first scan starts and stays running

    // The band along the top drags the window, as each frame records it.
    const ImRect band(10, 0, app::SIDE_WIDTH - 10, 46);
    EXPECT_TRUE(std::ranges::any_of(a.drag_regions, [&](const ImRect& r) {
        return r.Min.x == band.Min.x && r.Min.y == band.Min.y && r.Max.x == band.Max.x && r.Max.y == band.Max.y;
    }));

    // An empty plan shows no pill; twelve entries one "12" pill 26 wide.
    EXPECT_TRUE(fills_sized(painted(f), 22, 18).empty());
    for (int i = 0; i < 12; ++i) a.plan.add({.path = "/r/" + std::to_string(i)});
    RecordingPainter p = painted(f);
    const auto pills = fills_sized(p, 26, 18);
    ASSERT_EQ(pills.size(), 1u);
    EXPECT_EQ(pills[0].colour, theme::colour(theme::col::ACCENT));
    const auto twelve = text_shape(p, "12");
    ASSERT_TRUE(twelve);
    EXPECT_TRUE(pills[0].rect.Contains(twelve->from));
    EXPECT_EQ(twelve->family, theme::Family::Semibold);

    struct Case {
        const char* row;
        View view;
        std::optional<size_t> apps_loaded;  // rows of the list before the click; none: no list
        bool in_use_started, apps_started;
    };
    const Case cases[] = {
        {"Reclaim", View::Reclaim, std::nullopt, true, false},
        // Again on the page shown: the in-use paths are read again.
        {"Reclaim", View::Reclaim, std::nullopt, true, false},
        {"Apps", View::Apps, 1, false, false},
        // An empty list may be a job's that ended without an answer.
        {"Apps", View::Apps, 0, false, true},
        {"Apps", View::Apps, std::nullopt, false, true},
        {"History", View::History, std::nullopt, false, false},
        {"Overview", View::Overview, std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.row) + (c.apps_loaded ? " with " + std::to_string(*c.apps_loaded) + " apps" : ""));
        const ImVec2 at = point_on(f, c.row);
        a.in_use_rx.reset();
        a.apps_page.apps_rx.reset();
        a.apps_page.apps = c.apps_loaded
                               ? std::optional<std::vector<app::AppRow>>(std::vector<app::AppRow>(*c.apps_loaded))
                               : std::nullopt;
        f.click(at);
        EXPECT_EQ(a.view, c.view);
        EXPECT_EQ(a.in_use_rx.has_value(), c.in_use_started);
        EXPECT_EQ(a.apps_page.apps_rx.has_value(), c.apps_started);
    }
    // The current page's name in "medium", another in the body face.
    p = painted(f);
    EXPECT_EQ(text_shape(p, "Overview")->family, theme::Family::Medium);
    EXPECT_EQ(text_shape(p, "Explore")->family, theme::Family::Proportional);
    EXPECT_EQ(f.scans_started.size(), 1u);
}

// The card and the places: which folder each scans and which page shows,
// with and without a scan running.
TEST(Sidebar, PlacesAndVolumeCardStartScansOnlyWhenNoneRuns) {
    struct Case {
        const char* row;
        bool scanning;
        std::optional<std::string> scanned;  // under home when relative; none: nothing starts
        View view;
    };
    const Case cases[] = {
        {"Home", true, std::nullopt, View::Explore},
        {"Home", false, "", View::Explore},
        {"Downloads", false, "Downloads", View::Explore},
        {"This computer", true, std::nullopt, View::Overview},
        {"This computer", false, "/", View::Overview},
    };
    AppFixture f;
    app::App& a = f.app();
    f.frame();  // the first scan of "/" runs
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.row) + (c.scanning ? " while scanning" : ""));
        if (!c.scanning && a.scan.scan_job) {
            f.fail_scan("stopped");
            f.frame();
        }
        ASSERT_EQ(a.scan.scan_job.has_value(), c.scanning);
        a.view = View::History;
        a.scan.scan_error = "the last one failed";
        const size_t before = f.scans_started.size();
        click_on(f, c.row);
        EXPECT_EQ(a.view, c.view);
        if (!c.scanned) {
            EXPECT_EQ(f.scans_started.size(), before);
            continue;
        }
        ASSERT_EQ(f.scans_started.size(), before + 1);
        const std::string want = c.scanned->starts_with("/") ? *c.scanned
                                 : c.scanned->empty()       ? f.home()
                                                            : paths::join(f.home(), *c.scanned);
        EXPECT_EQ(f.scans_started.back(), want);
        EXPECT_FALSE(a.scan.scan_error);
    }
}

TEST(Sidebar, VolumeCardShowsTheTrashLineOnlyWithSomethingInTheTrash) {
    AppFixture f;
    app::App& a = f.app();
    f.frame();
    ASSERT_TRUE(f.settle_jobs());
    a.figures.facts.volume = {.total = 500'000'000'000, .free = 120'000'000'000, .available = 120'000'000'000,
                      .used = 380'000'000'000};
    for (const uint64_t trash : {uint64_t{0}, uint64_t{2'500'000}}) {
        SCOPED_TRACE(trash);
        a.figures.trash_bytes = trash;
        const RecordingPainter p = painted(f);
        const float w = app::SIDE_WIDTH - 20;
        const auto card = fills_sized(p, w, trash > 0 ? 84 : 66);
        ASSERT_EQ(card.size(), 1u);
        EXPECT_EQ(card[0].radius, 10);
        EXPECT_TRUE(text_shape(p, "120.00 GB free"));
        const auto line = text_shape(p, "+2.5 MB in the Trash");
        EXPECT_EQ(line.has_value(), trash > 0);
        if (line) {
            EXPECT_EQ(line->colour, theme::colour(theme::col::ACCENT));
        }
    }
}

// The theme switch: the current segment changes nothing; another one
// saves the choice and applies its palette. Its tooltips are in this
// system's wording.
TEST(Sidebar, ThemeSwitchSavesOnlyANewChoice) {
    AppFixture f;
    app::App& a = f.app();
    const std::string settings = paths::join(f.data(), "settings.json");
    f.desktop.desktop_scheme = theme::Scheme::Light;
    f.frame();
    ASSERT_EQ(a.theme_choice, theme::Choice{theme::Choice::System});
    ASSERT_EQ(a.palette, 1u);

    struct Case {
        const char* segment;
        std::optional<const char*> saved;  // none: settings.json stays absent
        unsigned palette;
    };
    const Case cases[] = {
        {"Auto", std::nullopt, 1},
        {"Black", "{\"theme\":\"black\"}", 2},
        {"Dark", "{\"theme\":\"graphite\"}", 0},
        {"Light", "{\"theme\":\"light\"}", 1},
        {"Auto", "{\"theme\":\"system\"}", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.segment);
        click_on(f, c.segment);
        if (c.saved) {
            EXPECT_EQ(testing_support::read_text(settings), *c.saved);
        } else {
            EXPECT_FALSE(std::filesystem::exists(settings));
        }
        EXPECT_EQ(a.palette, c.palette);
        EXPECT_EQ(theme::CURRENT.load(), c.palette);
    }

    f.io().MousePos = point_on(f, "Auto");
    f.frame();
    // The tooltip holds the text in this system's words, which is narrower
    // than the stored one.
    const std::optional<float> tip = tooltip_width(f);
    ASSERT_TRUE(tip);
    EXPECT_EQ(*tip, text_width("Follows Linux: light by day, dark when Linux is dark"));
    EXPECT_NE(*tip, text_width("Follows macOS: light by day, dark when macOS is dark"));
}

// "Choose a folder" and the mail buttons, through the Desktop.
TEST(Sidebar, ChosenFolderScansAndMailDraftsOpen) {
    AppFixture f;
    app::App& a = f.app();
    f.frame();
    f.fail_scan("stopped");
    f.frame();

    struct Case {
        const char* name;
        platform::FolderChoice answer;
        std::optional<std::string> scanned;
        std::string toast;
    };
    const Case cases[] = {
        {"cancelled", std::optional<std::string>(), std::nullopt, ""},
        {"no portal", std::unexpected(std::string("no desktop portal is running")), std::nullopt,
         "The folder picker could not open: no desktop portal is running. Start Kestrane with --scan and a folder "
         "instead."},
        {"a folder", std::optional<std::string>("/data/My Folder \xC3\xA9"), "/data/My Folder \xC3\xA9", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a.view = View::History;
        a.toast.reset();
        f.desktop.calls.clear();
        f.desktop.folder = c.answer;
        const size_t before = f.scans_started.size();
        click_on(f, "Choose a folder");
        ASSERT_EQ(f.desktop.calls.size(), 1u);
        EXPECT_EQ(f.desktop.calls[0], (testing_support::FakeDesktop::Call{"pick_folder", f.home()}));
        EXPECT_EQ(a.toast ? a.toast->text : "", c.toast);
        EXPECT_EQ(f.scans_started.size(), before + (c.scanned ? 1 : 0));
        if (c.scanned) {
            EXPECT_EQ(f.scans_started.back(), *c.scanned);
        }
        EXPECT_EQ(a.view, c.scanned ? View::Explore : View::History);
    }

    a.view = View::Explore;
    for (const bool bug : {false, true}) {
        SCOPED_TRACE(bug);
        f.desktop.calls.clear();
        click_on(f, bug ? "Report a bug" : "Feedback");
        const std::string link = app::feedback_link(bug, platform::os_version(), "Explore");
        EXPECT_EQ(f.desktop.calls, (std::vector<testing_support::FakeDesktop::Call>{{"open_link", link}}));
        ASSERT_TRUE(a.toast);
        EXPECT_EQ(a.toast->text,
                  "A draft to support@kestrane.invalid opens in your mail app. Nothing is sent until you send it. If no "
                  "mail app opens, write to support@kestrane.invalid.");
    }
}
