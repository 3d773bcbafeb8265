// A history's records: this run's joined to the file's, the scans kept,
// and the record of a scan.

#include "app/model/history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/model/analysis.h"
#include "tests/app/model/history_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/home.h"

using testing_support::read_text;
using testing_support::Home;
using testing_support::TempDir;
using namespace history_test;

// This run's scans join the file's as add_scan adds them: one dropped for
// each added while sixty or more are kept, however many the file held.
TEST(History, ThisRunsScansJoinTheFilesAsAddedOneByOne) {
    // Each case puts in_file scans straight into the earlier history, without add_scan, and adds
    // this_run through add_scan; e.g. "full after the first" holds 59 + 3 = 62, of which 60 stay
    // and the oldest kept is 3, so scans 1 and 2 went.
    struct Case {
        const char* name;
        int in_file;
        int this_run;
        size_t kept;
        int64_t oldest;  // "at" of the first scan kept
    };
    const Case cases[] = {
        {"room for all", 10, 3, 13, 1},
        {"full after the first", 59, 3, 60, 3},
        {"more than sixty written by hand", 65, 2, 65, 3},
        {"nothing in the file", 0, 4, 4, 1001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        History earlier;
        // Pushed directly, so the earlier history can hold more than sixty, as a file written by
        // hand would.
        for (int i = 1; i <= c.in_file; ++i) earlier.scans.push_back(scan_at(i));
        earlier.receipts.push_back(sample().receipts[0]);
        History h;
        for (int i = 1; i <= c.this_run; ++i) h.add_scan(scan_at(1000 + i));
        h.receipts.push_back(Receipt{2000, "mine", {}});
        // earlier is consumed: its receipt must end up first and this run's after it, and the
        // newest scan kept is always this run's last.
        h.put_after(std::move(earlier));
        ASSERT_EQ(h.scans.size(), c.kept);
        EXPECT_EQ(h.scans.front().at, c.oldest);
        EXPECT_EQ(h.scans.back().at, 1000 + c.this_run);
        ASSERT_EQ(h.receipts.size(), 2u);
        EXPECT_EQ(h.receipts[0], sample().receipts[0]);
        EXPECT_EQ(h.receipts[1].title, "mine");
    }
}

// Sixty-one adds drop only the oldest, so the scans kept run from 2 to 61.
TEST(History, KeepsAtMostSixtyScans) {
    History h;
    for (int i = 1; i <= 61; ++i) h.add_scan(scan_at(i));
    ASSERT_EQ(h.scans.size(), 60u);
    EXPECT_EQ(h.scans.front().at, 2);
    EXPECT_EQ(h.scans.back().at, 61);

    // A file holding more (written by hand) loses one per new scan.
    History big;
    for (int i = 1; i <= 65; ++i) big.scans.push_back(scan_at(i));
    // The round trip through to_json and from_json keeps all 65; only the later add_scan trims,
    // and by one: 65 remain, running from 2 to 66.
    auto read = model::from_json(model::to_json(big));
    ASSERT_TRUE(read);
    read->add_scan(scan_at(66));
    ASSERT_EQ(read->scans.size(), 65u);
    EXPECT_EQ(read->scans.front().at, 2);
    EXPECT_EQ(read->scans.back().at, 66);
}

// Case one records the root and its large folders to four levels below it: /data/big/sub/1/2/3
// holds 21,000,000 but lies five down, and small holds 100. items counts every node, 11 here. In
// case two the root holds 19,999,999, below the minimum, so no folder is recorded, and the 0xFF
// byte of its name becomes U+FFFD.
TEST(History, ScanRecordOfAnAnalysis) {
    Home home;
    struct Case {
        const char* name;
        std::string root;
        std::vector<testing_support::TreeRow> rows;
        ScanRecord expected;
    };
    const Case cases[] = {
        {"big folders to depth four",
         "/data",
         {{"big/a", 30'000'000}, {"big/sub/b", 25'000'000}, {"big/sub/1/2/3/deep", 21'000'000}, {"small/c", 100}},
         {0, "/data", 76'000'100, 76'000'100, 11, 2.5,
          {FolderRecord{"/data", 76'000'100, 76'000'100}, FolderRecord{"/data/big", 76'000'000, 76'000'000},
           FolderRecord{"/data/big/sub", 46'000'000, 46'000'000},
           FolderRecord{"/data/big/sub/1", 21'000'000, 21'000'000},
           FolderRecord{"/data/big/sub/1/2", 21'000'000, 21'000'000}}}},
        {"root below the minimum, name not UTF-8",
         "/d\xff",
         {{"a", 19'999'999}},
         {0, "/d\xEF\xBF\xBD", 19'999'999, 19'999'999, 2, 2.5, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree = testing_support::build_tree(c.root, c.rows);
        tree.seconds = 2.5;
        // analyse stamps scanned_at, which the expected record copies because it is known only
        // afterwards; the tree's 2.5 seconds pass into the record.
        auto analysis = model::analyse(c.root, std::move(tree), home.folders());
        ScanRecord expected = c.expected;
        expected.at = static_cast<int64_t>(analysis->scanned_at);
        EXPECT_NE(expected.at, 0);
        EXPECT_EQ(ScanRecord::of(*analysis), expected);
    }
}
