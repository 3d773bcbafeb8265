// Writing history.json: the records in the file format, compact and in key
// order, read back as they were.

#include "app/model/history.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/app/model/history_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/home.h"

using testing_support::read_text;
using testing_support::Home;
using testing_support::TempDir;
using namespace history_test;

TEST(History, WritesCompactInKeyOrderAndReadsItBack) {
    History h = sample();
    h.scans[0].seconds = 12;
    const std::string expected =
        R"({"scans":[{"at":100,"root":"/home/ann","alloc":5000,"reclaim":4000,"items":12,"seconds":12.0,)"
        R"("folders":[{"path":"/home/ann/big","alloc":30000000,"reclaim":20000000}]}],)"
        R"("receipts":[{"at":200,"title":"Clean caches","items":[)"
        R"({"original":"/home/ann/.cache/pip","trashed":"/home/ann/.local/share/Trash/files/pip","reclaim":7,)"
        R"("alloc":8,"outcome":"Moved to the Trash","rule":"RX-170","put_back":false,"ident":[2049,131],"evicted":false},)"
        R"({"original":"/home/ann/\"quoted\"\n","trashed":null,"reclaim":0,"alloc":0,)"
        R"("outcome":"Stayed: it is no longer there","rule":null,"put_back":false,"ident":null,"evicted":false}]}]})";
    EXPECT_EQ(model::to_json(h), expected);
    auto back = model::from_json(expected);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, h);
}

TEST(History, SecondsRoundTripAndNonFiniteIsWrittenAsZero) {
    struct Case {
        const char* name;
        double seconds;
        double read_back;
    };
    const Case cases[] = {
        {"shortest form", 0.1 + 0.2, 0.1 + 0.2},
        {"tiny", 5e-324, 5e-324},
        {"infinite", std::numeric_limits<double>::infinity(), 0},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        History h;
        h.add_scan(scan_at(1));
        h.scans[0].seconds = c.seconds;
        std::string text = model::to_json(h);
        EXPECT_EQ(text.find("null"), std::string::npos);
        auto back = model::from_json(text);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->scans[0].seconds, c.read_back);
    }
}

// A moved item's birth time comes after the keys every reader knows, and
// only when it is known, so an item without one is written as before.
TEST(History, BirthTimeFollowsTheOtherKeysWhenKnown) {
    History h = sample();
    h.receipts[0].items[0].birth = sys::FileTime{1700000000, 123456789};
    const std::string text = model::to_json(h);
    EXPECT_NE(text.find(R"("ident":[2049,131],"evicted":false,"birth":[1700000000,123456789]},)"), std::string::npos)
        << text;
    EXPECT_NE(text.find(R"("ident":null,"evicted":false}]}]})"), std::string::npos) << text;
    auto back = model::from_json(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, h);
}

// The deletion date of an item without a birth time comes last, only when
// kept, and reads back as written.
TEST(History, DeletionDateFollowsTheOtherKeysWhenKept) {
    History h = sample();
    h.receipts[0].items[0].deletion_date = "2026-12-15T23:30:00";
    h.receipts[0].items[1].deletion_date = "2026-12-15T23:30:00";
    h.receipts[0].items[1].birth = sys::FileTime{1700000000, 5};
    const std::string text = model::to_json(h);
    EXPECT_NE(text.find(R"("ident":[2049,131],"evicted":false,"deletion_date":"2026-12-15T23:30:00"},)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"("evicted":false,"birth":[1700000000,5],"deletion_date":"2026-12-15T23:30:00"})"),
              std::string::npos)
        << text;
    auto back = model::from_json(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, h);
}

// Where a move that could not be told may have left its item comes after
// the deletion date, only on such a line, and reads back as written; a
// line without it is written as before.
TEST(History, AnUntoldMoveFollowsTheOtherKeysOnlyWhereKept) {
    History h = sample();
    h.receipts[0].items[0].deletion_date = "2026-12-15T23:30:00";
    h.receipts[0].items[1].untold = model::Untold{"/home/ann/.local/share/Trash/files/\"quoted\"\n", "2026-12-15T23:30:01"};
    const std::string text = model::to_json(h);
    EXPECT_NE(text.find(R"("ident":[2049,131],"evicted":false,"deletion_date":"2026-12-15T23:30:00"},)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"("ident":null,"evicted":false,)"
                        R"("untold":["/home/ann/.local/share/Trash/files/\"quoted\"\n","2026-12-15T23:30:01"]})"),
              std::string::npos)
        << text;
    auto back = model::from_json(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, h);
}
