// The status bar's line: the four states, tried in order, and what each
// says.

#include "app/shell/status_view.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/model/format.h"
#include "app/kit/widgets.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fixtures.h"
#include "tests/support/recording_painter.h"

using namespace std::chrono_literals;
using app::StatusItem;
namespace col = theme::col;

namespace {

// START is a fixed instant 500 hours after the clock's epoch; every job starts at it and each
// case's "now" is START plus its elapsed time, so the shown seconds never depend on the wall
// clock.
const model::Instant START = model::Instant(std::chrono::hours(500));

// The progress cell is published once, before the job exists, so status_line reads exactly `p`
// without any scan running; the sender half goes out of scope on return.
model::ScanJob job_with(Progress p) {
    auto [tx, rx] = model::OneShot<model::ScanMessage>::make();
    auto cell = std::make_shared<model::ProgressCell>();
    cell->publish(p);
    return model::ScanJob{std::move(rx), "/", START, cell, 0, START};
}

// A finished scan of three items, 5 MB, 2.26 s, with `unreadable` folders
// it could not read.
std::shared_ptr<model::Analysis> finished(uint64_t unreadable) {
    auto a = std::make_shared<model::Analysis>();
    a->root = "/r";
    // The root, the folder a and the file x.bin make the three items, and the one 5,000,000-byte
    // file gives "5.0 MB on disk".
    a->tree = testing_support::build_tree("/r", {{"a/x.bin", 5'000'000}});
    a->tree.unreadable = unreadable;
    a->tree.seconds = 2.26;
    // The same epoch seconds are formatted with model::date in the test, so the expected date item
    // matches whatever that format yields.
    a->scanned_at = 1'700'000'000;
    return a;
}

// Joins the items with " | " so a failed comparison prints the whole line in one readable string.
std::string texts(const std::vector<StatusItem>& line) {
    std::string out;
    for (const StatusItem& i : line) out += (out.empty() ? "" : " | ") + i.text;
    return out;
}

}  // namespace

TEST(Status, EachStateSaysWhatItShould) {
    const std::string date = model::date(1'700'000'000, true);
    const StatusItem scanned{"Scanned 3 items in 2.3 s", col::BODY, col::ACCENT};
    const StatusItem on_disk{"5.0 MB on disk", col::MUTED};
    const StatusItem dated{date, col::MUTED};
    const StatusItem map_sentence{"The map fills in when every folder is read", col::MUTED};
    struct Case {
        const char* name;
        std::optional<Progress> scanning;  // a running scan with this progress
        std::chrono::milliseconds elapsed;
        std::optional<std::string> error;
        std::optional<uint64_t> analysis;  // a finished scan with this many unreadable folders
        float width;
        std::vector<StatusItem> want;
    };
    // The cases show the order of precedence: a running scan wins over an error and an older
    // analysis, an error wins over an analysis, then the analysis, then "Nothing scanned yet"; 960
    // and 961 pin the width at which the date appears.
    const Case cases[] = {
        {"a scan that has read nothing yet",
         Progress{},
         0ms,
         {},
         {},
         1000,
         {{"Scanning 0 items", col::BODY, col::CAUTION}, {"0.0 s", col::MUTED}, {"0 bytes so far", col::MUTED},
          map_sentence}},
        {"a large scan, over an older analysis and error",
         Progress{1'234'567, 18'000'000'000, 4, 9.9},
         2260ms,
         "Permission denied (os error 13)",
         0,
         1000,
         {{"Scanning 1,234,567 items", col::BODY, col::CAUTION},
          {"2.3 s", col::MUTED},
          {"18.00 GB so far", col::MUTED},
          map_sentence}},
        {"a failure alone, though an older analysis exists",
         {},
         0ms,
         "No such file or directory (os error 2)",
         0,
         1400,
         {{"Could not scan: No such file or directory (os error 2)", col::DANGER}}},
        {"an error text is data: never reworded, one line",
         {},
         0ms,
         "this Mac\nsaid {}",
         {},
         1000,
         {{"Could not scan: this Mac\uFFFDsaid {}", col::DANGER}}},
        {"no unreadable folder: no lock line; 960 wide: no date", {}, 0ms, {}, 0, 960, {scanned, on_disk}},
        {"961 wide shows the date", {}, 0ms, {}, 0, 961, {scanned, on_disk, dated}},
        {"unreadable folders, with the lock",
         {},
         0ms,
         {},
         1234,
         961,
         {scanned, on_disk, {"1,234 folders unreadable", col::MUTED, std::nullopt, true}, dated}},
        {"nothing scanned yet", {}, 0ms, {}, {}, 1400, {{"Nothing scanned yet", col::MUTED}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<model::ScanJob> job;
        // No progress means no job, and status_line then gets a null job pointer.
        if (c.scanning) job.emplace(job_with(*c.scanning));
        const std::shared_ptr<model::Analysis> analysis = c.analysis ? finished(*c.analysis) : nullptr;
        const std::vector<StatusItem> line =
            app::status_line(job ? &*job : nullptr, c.error, analysis.get(), START + c.elapsed, c.width);
        EXPECT_EQ(line, c.want) << texts(line);
    }
}

// A scan of a folder that is not there fails with the system's words, and
// the bar shows them in the red status colour.
TEST(Status, AMissingFolderIsNamed) {
    // A folder that does not exist, with the real scanner, so the error text comes from the system
    // rather than from the fixture.
    testing_support::AppFixture::Options o;
    o.startup.scan = "/nonexistent";
    o.real_scans = true;
    testing_support::AppFixture f(o);
    // The real scan ends on its own thread; frames run every 5 ms until the error lands or 30
    // seconds pass.
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    while (!f.app().scan.scan_error && std::chrono::steady_clock::now() < give_up) {
        f.frame();
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(f.app().scan.scan_error);
    testing_support::RecordingPainter painter;
    {
        // Only this one frame is recorded; the painter is read after the PaintInto scope closes.
        widgets::PaintInto into(painter);
        f.frame();
    }
    const ImGuiWindow* status = f.window("status");
    ASSERT_NE(status, nullptr);
    // Only text inside the status window counts, and a single shape means the failure is shown
    // alone, with no other item beside it.
    const auto drawn = painter.within(testing_support::RecordingPainter::Kind::Text, status->Rect());
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].text, "Could not scan: No such file or directory (os error 2)");
    EXPECT_EQ(drawn[0].colour, theme::colour(col::DANGER));
}
