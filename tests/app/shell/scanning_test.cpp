// The scanning page: the estimate from the history, the bar, the figures
// line and the stall hint; where the page sits; and the page as the App
// draws it during a first scan.

#include "app/shell/scanning_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/widgets.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fixtures.h"
#include "tests/support/recording_painter.h"

using namespace std::chrono_literals;
using testing_support::AppFixture;
using testing_support::RecordingPainter;

namespace {

// A fixed start instant: every case's now is START plus its elapsed time, so the expected timings
// come out exact.
const model::Instant START = model::Instant(std::chrono::hours(500));
// The same value goes into the HOME variable and into scanning_view, so the root HOME + "/" is
// titled "your Home folder".
const std::string HOME = "/home/ann";

model::ScanJob job_of(const std::string& root) {
    auto [tx, rx] = model::OneShot<model::ScanMessage>::make();
    return model::ScanJob{std::move(rx), root, START, std::make_shared<model::ProgressCell>(), 0, START};
}

// Only root and alloc are set, since the estimate draws on nothing else.
model::ScanRecord scan_of(const std::string& root, uint64_t alloc) {
    model::ScanRecord r;
    r.root = root;
    r.alloc = alloc;
    return r;
}

}  // namespace

TEST(ScanningPage, WhatItShows) {
    testing_support::ScopedEnv home("HOME", HOME);
    const char* slow =
        "Nothing new for a few seconds. A slow disk or a network folder may be holding the scan up: it carries on "
        "when that folder answers.";
    const char* sorting = "Every folder is read. Sorting what it found.";
    struct Case {
        const char* name;
        std::vector<model::ScanRecord> history;  // oldest first
        std::string root;
        Progress progress;
        std::chrono::milliseconds elapsed;
        std::optional<std::chrono::milliseconds> still;  // the count stood still this long; none: it moved
        const char* title;
        std::optional<float> fraction;
        const char* figures;
        std::optional<std::string> hint;
    };
    // The estimate comes from the latest scan of exactly the same root. For "/", the 180 GB scan
    // is later than the 100 GB one, and 18 GB of 180 GB gives 0.10. The bar is held between 0.02
    // and 0.99: 0 bytes shows 0.02, 200 of 180 GB shows 0.99. The hint needs the count still for
    // more than 3 s, so 3.0 s shows none. With the third Progress field at 0, the stall text turns
    // to the sorting one.
    const Case cases[] = {
        {"first scan of a place slides", {scan_of("/other", 5'000)}, "/data", {120, 18'000'000'000, 3, 0}, 4600ms,
         {}, "Reading /data", {}, "18.00 GB · 120 items · 5 s", {}},
        {"a tenth of the last scan of the same place",
         {scan_of("/", 100'000'000'000), scan_of("/data", 1), scan_of("/", 180'000'000'000)}, "/",
         {1234, 18'000'000'000, 3, 0}, 2000ms, {}, "Reading This computer", 0.10f,
         "18.00 GB of about 180.00 GB · 1,234 items · 2 s", {}},
        {"the start shows 2 %", {scan_of("/", 180'000'000'000)}, "/", {0, 0, 0, 0}, 0ms, {},
         "Reading This computer", 0.02f, "0 bytes of about 180.00 GB · 0 items · 0 s", {}},
        {"beyond the estimate 99 %", {scan_of("/", 180'000'000'000)}, "/", {9, 200'000'000'000, 3, 0}, 0ms, {},
         "Reading This computer", 0.99f, "200.00 GB of about 180.00 GB · 9 items · 0 s", {}},
        {"an earlier scan of 0 bytes: the estimate shows, the bar slides", {scan_of("/data", 0)}, "/data",
         {5, 5'000, 3, 0}, 0ms, {}, "Reading /data", {}, "5 KB of about 0 bytes · 5 items · 0 s", {}},
        {"a trailing / makes another place", {scan_of("/data/", 50'000)}, "/data", {5, 5'000, 3, 0}, 0ms, {},
         "Reading /data", {}, "5 KB · 5 items · 0 s", {}},
        {"the home folder", {}, HOME + "/", {5, 5'000, 3, 0}, 0ms, {}, "Reading your Home folder", {},
         "5 KB · 5 items · 0 s", {}},
        {"a place name is data, never reworded", {}, "/Volumes/this Mac", {5, 5'000, 3, 0}, 0ms, {},
         "Reading /Volumes/this Mac", {}, "5 KB · 5 items · 0 s", {}},
        {"the count still for 3.0 s: no hint", {}, "/data", {5, 5'000, 3, 0}, 9000ms, 3000ms, "Reading /data", {},
         "5 KB · 5 items · 9 s", {}},
        {"still for 3.1 s: the hint", {}, "/data", {5, 5'000, 3, 0}, 9000ms, 3100ms, "Reading /data", {},
         "5 KB · 5 items · 9 s", slow},
        {"still, no folder pending: sorting", {}, "/data", {5, 5'000, 0, 0}, 9000ms, 3100ms, "Reading /data", {},
         "5 KB · 5 items · 9 s", sorting},
        {"nothing read at all", {}, "/data", {0, 0, 0, 0}, 9000ms, 3100ms, "Reading /data", {},
         "0 bytes · 0 items · 9 s", slow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model::History history;
        history.scans = c.history;
        model::ScanJob job = job_of(c.root);
        const model::Instant now = START + c.elapsed;
        // The job is primed as if it had already seen this count at now - still, so the view finds
        // no movement.
        if (c.still) {
            job.last_count = c.progress.items;
            job.last_change = now - *c.still;
        }
        // scanning_view takes the job and updates its stored count and last-change time, as the
        // two checks below show.
        const app::ScanningView v = app::scanning_view(job, c.progress, history, HOME, now);
        EXPECT_EQ(v.title, c.title);
        // An ASSERT rather than an EXPECT, so that *v.fraction is only read when it holds a value.
        ASSERT_EQ(v.fraction.has_value(), c.fraction.has_value());
        if (c.fraction) {
            EXPECT_FLOAT_EQ(*v.fraction, *c.fraction);
        }
        EXPECT_EQ(v.figures, c.figures);
        EXPECT_EQ(v.hint, c.hint);
        // The page keeps the count it saw, and when it last moved.
        EXPECT_EQ(job.last_count, c.progress.items);
        // When still is set, nothing moved and the time stays. Otherwise a nonzero count has moved
        // from the stored 0, so the time becomes now; a count of 0 leaves START.
        EXPECT_EQ(job.last_change, c.still ? now - *c.still : c.progress.items != 0 ? now : START);
    }
}

// The hint goes as soon as the count moves again, and comes back only after
// it has stood still for more than 3 s once more.
TEST(ScanningPage, HintFollowsTheCount) {
    // One job is used for every step, so each call sees the count and time left by the one before.
    // At 0 ms the count goes from 0 to 10, so the last change is START. At 3200 ms it moves to 11,
    // and 6300 − 3200 = 3100 ms of stillness brings the hint back.
    model::History history;
    model::ScanJob job = job_of("/data");
    struct Step {
        std::chrono::milliseconds at;
        uint64_t items;
        bool hint;
    };
    const Step steps[] = {{0ms, 10, false}, {3000ms, 10, false}, {3100ms, 10, true}, {3200ms, 11, false},
                          {6200ms, 11, false}, {6300ms, 11, true}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.at.count());
        const app::ScanningView v = app::scanning_view(job, Progress{s.items, 1, 1, 0}, history, HOME, START + s.at);
        EXPECT_EQ(v.hint.has_value(), s.hint);
    }
}

// In both cases the page is 220 high with its middle 40 above the panel's. The wide panel's middle
// is (52+830)/2 = 441 and the page's is (291+511)/2 = 401. The wide page is 460 across, centred at
// 792. Under 508 = 460 + 48, the page keeps 24 on each side: 500 − 48 = 452.
TEST(ScanningPage, PlaceAndBar) {
    struct Case {
        const char* name;
        app::Rect panel;
        app::Rect want;
    };
    const Case cases[] = {
        {"a wide panel", {224, 52, 1360, 830}, {562, 291, 1022, 511}},
        {"a panel under 508 wide", {0, 0, 500, 400}, {24, 50, 476, 270}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const app::Rect r = app::scanning_rect(c.panel);
        EXPECT_FLOAT_EQ(r.x0, c.want.x0);
        EXPECT_FLOAT_EQ(r.y0, c.want.y0);
        EXPECT_FLOAT_EQ(r.x1, c.want.x1);
        EXPECT_FLOAT_EQ(r.y1, c.want.y1);
    }

    struct Span {
        const char* name;
        std::optional<float> fraction;
        double time;
        float from, to;
    };
    // A track from 100 to 460: 360 wide; the segment crosses 450 in 1/0.6 s.
    const Span spans[] = {
        {"a tenth", 0.1f, 0, 100, 136},
        {"the segment enters", {}, 0.0, 100, 100},
        {"half way across", {}, 0.5 / 0.6, 100 + 225 - 90, 100 + 225},
        {"leaving at the right", {}, 0.95 / 0.6, 100 + 0.95f * 450 - 90, 460},
        {"a second crossing is the first again", {}, 1 / 0.6 + 0.5 / 0.6, 100 + 225 - 90, 100 + 225},
    };
    // With a fraction, the fill runs from the track's start over fraction × 360, so 0.1 gives 136.
    // Without one, a 90-wide segment whose head moves over 450 is clipped to the track. At
    // 0.95/0.6 s the head is at 527.5, clipped to 460, and the tail at 437.5.
    for (const Span& s : spans) {
        SCOPED_TRACE(s.name);
        const auto [from, to] = app::bar_span(s.fraction, 100, 460, s.time);
        EXPECT_NEAR(from, s.from, 0.01);
        EXPECT_NEAR(to, s.to, 0.01);
    }
}

// The first scan of "/" after an earlier one of 180 GB, as the App draws
// it: the central panel shows the page with its title, the bar a tenth
// full and the figures.
TEST(ScanningPage, DrawnDuringTheFirstScan) {
    AppFixture::Options o;
    // The history is saved into the data folder before the App starts, so its first frame finds
    // the earlier 180 GB scan of "/".
    o.before = [](AppFixture& f) {
        model::History h;
        h.scans.push_back(scan_of("/", 180'000'000'000));
        h.save(f.data());
    };
    AppFixture f(o);
    f.frame();
    // The first frame has started the scan; without a job, publish below would have nowhere to go.
    ASSERT_TRUE(f.app().scan.scan_job);
    f.scan_progress()->publish(Progress{1234, 18'000'000'000, 3, 1.0});
    RecordingPainter painter;
    {
        widgets::PaintInto into(painter);
        f.frame();
    }
    const ImGuiWindow* central = f.window("central");
    ASSERT_NE(central, nullptr);
    const ImRect page = central->Rect();
    std::vector<std::string> texts;
    // Only shapes within the central window count, so the same texts elsewhere do not pass the
    // check.
    for (const RecordingPainter::Shape& s : painter.within(RecordingPainter::Kind::Text, page)) texts.push_back(s.text);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Reading This computer"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "18.00 GB of about 180.00 GB · 1,234 items · 0 s"), texts.end());
    // The bar's fill: a tenth of the 360-point track, in the accent colour.
    bool filled = false;
    for (const RecordingPainter::Shape& s : painter.within(RecordingPainter::Kind::Fill, page)) {
        // The fill is picked out by its accent colour and its height of 6. Its width is 0.1 × 360
        // = 36.
        if (s.colour == theme::colour(theme::col::ACCENT) && s.rect.GetHeight() == 6) {
            EXPECT_NEAR(s.rect.GetWidth(), 36, 0.01);
            filled = true;
        }
    }
    // This fails if no such fill was painted at all, which the loop alone would not catch.
    EXPECT_TRUE(filled);
}
