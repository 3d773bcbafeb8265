// The Overview page as the App draws it: what reaches the screen (names as
// they stand, every sentence in this system's wording) and where its clicks
// lead.

#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/widgets.h"
#include "app/model/format.h"
#include "app/shell/app.h"
#include "engine/lookup.h"
#include "tests/support/app_fixture.h"
#include "tests/support/page_frames.h"
#include "tests/support/recording_painter.h"

using app::View;
using testing_support::AppFixture;
using testing_support::RecordingPainter;
using Kind = RecordingPainter::Kind;

namespace {

constexpr uint64_t MB = 1'000'000;

// A window tall enough that the whole page is in view.
AppFixture::Options tall() {
    AppFixture::Options o;
    o.display = ImVec2(1360, 2400);
    return o;
}

// Frames that draw only the Overview, across the whole window.
struct OverviewFrames : testing_support::PageFrames {
    explicit OverviewFrames(AppFixture& fixture)
        : PageFrames{fixture, [&fixture](app::Asks& asks) {
                         const ImVec2 size = ImGui::GetIO().DisplaySize;
                         fixture.app().overview(app::Rect{0, 0, size.x, size.y}, asks);
                     }} {}

    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& s : painter.of(Kind::Text)) {
            if (s.family != theme::Family::Icons) out.push_back(s.text);
        }
        return out;
    }
};

bool drawn(const std::vector<std::string>& texts, std::string_view t) {
    return std::ranges::find(texts, t) != texts.end();
}

}  // namespace

// Before any scan: the two-part bar's label in this system's wording, the
// first-scan card's button, and nothing of the sections.
TEST(OverviewPage, BeforeTheFirstScan) {
    AppFixture f(tall());
    f.app().figures.facts.volume = sys::VolumeFacts{100 * MB, 40 * MB, 40 * MB, 60 * MB};
    f.app().figures.facts.extra = 5 * MB;
    OverviewFrames p(f);
    p.frame();
    const std::vector<std::string> texts = p.texts();
    const std::vector<std::string> want = {"This computer",
                                           "40.0 MB free of 100.0 MB",
                                           "Your files",
                                           "60.0 MB",
                                           "Linux and System Data",
                                           "5.0 MB",
                                           "Kestrane reads every file the way the file system counts it. "
                                           "Nothing moves until you choose.",
                                           "Scan Home"};
    for (const std::string& t : want) EXPECT_TRUE(drawn(texts, t)) << t;
    for (const std::string& t : texts) EXPECT_EQ(t.find("Mac"), std::string::npos) << t;
    EXPECT_FALSE(drawn(texts, "Open History"));
}

// After a scan of a folder whose name and children hold the wording's words:
// names are drawn as they stand, sentences in this system's wording, and
// What changed lists growth and shrinkage against the earlier scan.
TEST(OverviewPage, NamesAsTheyStandAndWhatChanged) {
    AppFixture f(tall());
    app::App& a = f.app();
    f.frame();
    const std::string root = "/srv/this Mac";
    f.finish_scan(f.analysis(root, {{"alpha/x", 300 * MB}, {"Macintosh HD/y", 200 * MB}}));
    f.frame();
    ASSERT_TRUE(a.analysis);
    a.figures.facts.volume = sys::VolumeFacts{10'000 * MB, 4'000 * MB, 4'000 * MB, 6'000 * MB};
    ASSERT_EQ(a.history.scans.size(), 1u);
    const int64_t at = a.history.scans.back().at;
    model::ScanRecord before;
    before.root = root;
    before.at = at - 3600;
    before.alloc = 700 * MB;
    before.folders = {{root, 700 * MB, 0}, {root + "/alpha", 100 * MB, 0}, {root + "/Macintosh HD", 600 * MB, 0}};
    a.history.scans.insert(a.history.scans.begin(), before);

    OverviewFrames p(f);
    p.frame();
    const std::vector<std::string> texts = p.texts();
    const std::vector<std::string> want = {
        "Linux, apps and outside /srv/this Mac",
        "Largest in /srv/this Mac",
        "alpha",
        "Macintosh HD",
        "What the system keeps, in parts",
        "Since " + model::date(at - 3600, true),
        "\u2212200.0 MB overall",
        "/srv/this Mac/Macintosh HD",
        "\u2212400.0 MB",
        "/srv/this Mac/alpha",
        "+200.0 MB",
        "Open History",
    };
    for (const std::string& t : want) EXPECT_TRUE(drawn(texts, t)) << t;
    const std::string subtitle_end = " \u00B7 /srv/this Mac read " + model::date(at, true);
    EXPECT_TRUE(std::ranges::any_of(texts, [&](const std::string& t) { return t.ends_with(subtitle_end); }))
        << "the subtitle names the scanned place as it stands";
}

// Where the page's clicks lead.
TEST(OverviewPage, Clicks) {
    AppFixture f(tall());
    app::App& a = f.app();
    f.frame();
    f.finish_scan(f.analysis("/r", {{"alpha/x", 300 * MB}, {"beta/y", 200 * MB}}));
    f.frame();
    ASSERT_TRUE(a.analysis);
    const uint32_t alpha = *rules::lookup(a.analysis->tree, "/r/alpha");
    const uint32_t beta = *rules::lookup(a.analysis->tree, "/r/beta");
    OverviewFrames p(f);

    struct Case {
        const char* name;
        uint32_t shown;  // the folder Explore shows before the click
        const char* row;
        uint32_t folder;                   // after the click
        std::vector<uint32_t> back_stack;  // after the click
    };
    const Case cases[] = {
        {"another folder", 0, "alpha", alpha, {0}},
        {"the folder already shown", alpha, "alpha", alpha, {}},
        {"from one folder to the next", alpha, "beta", beta, {alpha}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a.view = View::Overview;
        a.explore_page.folder = c.shown;
        a.explore_page.back_stack.clear();
        a.selected = 7;
        p.click(c.row);
        EXPECT_EQ(a.view, View::Explore);
        EXPECT_EQ(a.explore_page.folder, c.folder);
        EXPECT_EQ(a.explore_page.back_stack, c.back_stack);
        EXPECT_EQ(a.selected, 7u) << "the selection stays";
    }

    a.view = View::Overview;
    a.in_use_rx.reset();
    p.click("Review in Reclaim");
    EXPECT_EQ(a.view, View::Reclaim);
    EXPECT_TRUE(a.in_use_rx) << "the in-use job starts";

    // Open History needs an earlier scan of the same root.
    model::ScanRecord before = a.history.scans.back();
    before.at -= 60;
    a.history.scans.insert(a.history.scans.begin(), before);
    a.view = View::Overview;
    p.click("Open History");
    EXPECT_EQ(a.view, View::History);
}

// "Scan Home" starts a scan of the home folder only when none runs.
TEST(OverviewPage, ScanHome) {
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "while a scan runs" : "no scan");
        AppFixture::Options o = tall();
        o.startup.scan = "/first";
        AppFixture f(std::move(o));
        app::App& a = f.app();
        f.frame();  // starts the scan of /first
        if (!running) {
            f.fail_scan("could not read /first");
            f.frame();
            ASSERT_FALSE(a.scan.scan_job);
            ASSERT_TRUE(a.scan.scan_error);
        }
        OverviewFrames p(f);
        p.click("Scan Home");
        EXPECT_EQ(a.view, View::Overview) << "the view stays";
        ASSERT_TRUE(a.scan.scan_job);
        if (running) {
            EXPECT_EQ(f.scans_started, std::vector<std::string>{"/first"});
            EXPECT_EQ(a.scan.scan_job->root, "/first");
        } else {
            EXPECT_EQ(f.scans_started, (std::vector<std::string>{"/first", f.home()}));
            EXPECT_FALSE(a.scan.scan_error) << "the failure is cleared";
        }
    }
}
