/*
 * Checks model::compare against a table of cases, each holding an older and a newer list of folder
 * records and the exact list of changes expected back. The cases pin down the threshold a change
 * must reach, when a parent's change is dropped because a descendant accounts for it, the order of
 * the result, how duplicates are resolved and changes as wide as 64 bits. Each case builds two
 * ScanRecords with the same root and compares the whole result vector.
 */
#include "app/model/compare.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

using model::Change;
using model::FolderRecord;
using model::ScanRecord;

// One decimal megabyte; every size below is a multiple of it, so 10 * M is the threshold the cases
// probe.
constexpr uint64_t M = 1'000'000;
constexpr uint64_t BASE = 1'000 * M;  // a starting size, so shrinking is possible

// Wraps a list of folders in a ScanRecord rooted at "/", so that cases differ only in their
// folders.
ScanRecord record(std::vector<FolderRecord> folders) {
    ScanRecord r;
    r.root = "/";
    r.folders = std::move(folders);
    return r;
}

TEST(Compare, ThresholdPruningAndOrder) {
    constexpr uint64_t MAX = std::numeric_limits<uint64_t>::max();
    struct Case {
        const char* name;
        std::vector<FolderRecord> older;
        std::vector<FolderRecord> newer;
        std::vector<Change> want;
    };
    // In these cases a change of 10 * M is reported and one byte less is not. A parent is dropped
    // when a descendant's change differs from it by less than a tenth: 30M against 28M drops it
    // (2M < 3M), while 200M against 180M keeps it (20M is not below 20M). Results list the largest
    // change first and break ties by path byte order.
    const Case cases[] = {
        {"identical records", {{"/a", BASE, 1}, {"/a/b", 20 * M, 2}}, {{"/a", BASE, 1}, {"/a/b", 20 * M, 2}}, {}},
        {"only in the newer, exactly the threshold", {}, {{"/n", 10 * M, 0}}, {{"/n", 0, 10 * M}}},
        {"only in the older", {{"/o", 10 * M, 0}}, {}, {{"/o", 10 * M, 0}}},
        {"one byte short", {{"/s", BASE, 0}}, {{"/s", BASE + 10 * M - 1, 0}}, {}},
        {"reclaim plays no part", {{"/r", BASE, 0}}, {{"/r", BASE, 90 * M}}, {}},
        {"child explains the parent (30M, 28M)",
         {{"/a", BASE, 0}, {"/a/b", BASE, 0}},
         {{"/a", BASE + 30 * M, 0}, {"/a/b", BASE + 28 * M, 0}},
         {{"/a/b", BASE, BASE + 28 * M}}},
        {"child too far off (30M, 20M)",
         {{"/a", BASE, 0}, {"/a/b", BASE, 0}},
         {{"/a", BASE + 30 * M, 0}, {"/a/b", BASE + 20 * M, 0}},
         {{"/a", BASE, BASE + 30 * M}, {"/a/b", BASE, BASE + 20 * M}}},
        {"a tenth of a large change (200M, 181M)",
         {{"/a", BASE, 0}, {"/a/b", BASE, 0}},
         {{"/a", BASE + 200 * M, 0}, {"/a/b", BASE + 181 * M, 0}},
         {{"/a/b", BASE, BASE + 181 * M}}},
        {"just outside a tenth (200M, 180M)",
         {{"/a", BASE, 0}, {"/a/b", BASE, 0}},
         {{"/a", BASE + 200 * M, 0}, {"/a/b", BASE + 180 * M, 0}},
         {{"/a", BASE, BASE + 200 * M}, {"/a/b", BASE, BASE + 180 * M}}},
        {"a sibling sharing the prefix explains nothing",
         {{"/a", BASE, 0}, {"/ab", BASE, 0}},
         {{"/a", BASE + 30 * M, 0}, {"/ab", BASE + 30 * M, 0}},
         {{"/a", BASE, BASE + 30 * M}, {"/ab", BASE, BASE + 30 * M}}},
        {"the root folder is never pruned",
         {{"/", BASE, 0}, {"/x", BASE, 0}},
         {{"/", BASE + 50 * M, 0}, {"/x", BASE + 50 * M, 0}},
         {{"/", BASE, BASE + 50 * M}, {"/x", BASE, BASE + 50 * M}}},
        {"opposite signs",
         {{"/a", BASE, 0}, {"/a/b", BASE, 0}},
         {{"/a", BASE - 12 * M, 0}, {"/a/b", BASE + 12 * M, 0}},
         {{"/a", BASE, BASE - 12 * M}, {"/a/b", BASE, BASE + 12 * M}}},
        {"a pruned entry still explains its ancestors",
         {{"/a", BASE, 0}, {"/a/b", BASE, 0}, {"/a/b/c", BASE, 0}},
         {{"/a", BASE + 30 * M, 0}, {"/a/b", BASE + 34 * M, 0}, {"/a/b/c", BASE + 38 * M, 0}},
         {{"/a/b/c", BASE, BASE + 38 * M}}},
        {"equal changes keep byte order, largest first",
         {{"/a/y", BASE, 0}, {"/a/x", BASE, 0}, {"/z", BASE, 0}},
         {{"/a/y", BASE + 20 * M, 0}, {"/a/x", BASE + 20 * M, 0}, {"/z", BASE - 70 * M, 0}},
         {{"/z", BASE, BASE - 70 * M}, {"/a/x", BASE, BASE + 20 * M}, {"/a/y", BASE, BASE + 20 * M}}},
        {"a later duplicate entry wins", {{"/d", BASE, 0}, {"/d", 0, 0}}, {{"/d", BASE, 0}}, {{"/d", 0, BASE}}},
        {"changes as wide as 64 bits",
         {{"/g", 0, 0}, {"/h", MAX, 0}},
         {{"/g", MAX, 0}, {"/h", 0, 0}},
         {{"/g", 0, MAX}, {"/h", MAX, 0}}},
    };
    // Each case is traced on its own, so a failure names the case that broke.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(model::compare(record(c.older), record(c.newer)), c.want);
    }
}

}  // namespace
