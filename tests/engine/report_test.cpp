/*
 * Checks report::folders, which walks a tree in pre-order from the root, visiting a folder's
 * children last-listed first. It yields a FolderSize for each folder within a maximum depth whose
 * allocated size is at least a minimum. A folder below the minimum stops the walk there, so
 * nothing beneath it is listed. The figures are the node's own, and a scanned folder that was not
 * entered is listed by its own size with no descendants.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/report.h"
#include "engine/scan.h"
#include "engine/tree.h"
#include "tests/support/fake_reader.h"
#include "tests/support/fixtures.h"
#include "tests/support/invariants.h"

using testing_support::build_tree;
using testing_support::tree_invariants;
using testing_support::TreeRow;

namespace {

std::vector<std::string> paths_of(const std::vector<FolderSize>& list) {
    std::vector<std::string> out;
    for (const FolderSize& f : list) out.push_back(f.path);
    return out;
}

// root /r: folders a, b, c in listing order; b holds x and y; y holds deep.
const std::vector<TreeRow> ROWS = {
    {"a/f", 100},       {"b/x/f", 300}, {"b/y/f", 50}, {"b/y/deep/f", 40},
    {"c/f", 1000},      {"big.iso", 5000},
};

}  // namespace

// Sizes from ROWS: a 100, b 390 (x 300, y 90 including deep 40), c 1000, root 6490. A minimum of
// 200 keeps c, b and x; 7000 exceeds the root; 1001 leaves only the root, since the 5000-byte file
// is not a folder.
TEST(Report, OrderDepthAndMinimum) {
    struct Case {
        const char* name;
        size_t max_depth;
        uint64_t min_alloc;
        std::vector<std::string> want;
    } cases[] = {
        {"depth 1: the last-listed child first", 1, 0, {"/r", "/r/c", "/r/b", "/r/a"}},
        {"minimum 0 lists every folder to the depth", 2, 0, {"/r", "/r/c", "/r/b", "/r/b/y", "/r/b/x", "/r/a"}},
        {"pre-order all the way down", 9, 0,
         {"/r", "/r/c", "/r/b", "/r/b/y", "/r/b/y/deep", "/r/b/x", "/r/a"}},
        {"depth 0: the root alone", 0, 0, {"/r"}},
        {"small folders drop out", 9, 200, {"/r", "/r/c", "/r/b", "/r/b/x"}},
        {"a root below the minimum lists nothing", 9, 7000, {}},
        {"the big file is not a folder", 9, 1001, {"/r"}},
    };
    Tree t = build_tree("/r", ROWS);
    ASSERT_TRUE(tree_invariants(t));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(paths_of(report::folders(t, c.max_depth, c.min_alloc)), c.want);
    }
}

TEST(Report, AFolderBelowTheMinimumHidesItsSubtree) {
    // Sizes cannot normally grow downwards; forcing them to shows that the
    // walk does not descend rather than filtering every folder.
    Tree t = build_tree("/r", ROWS);
    for (Node& n : t.nodes)
        if (t.path(static_cast<uint32_t>(&n - t.nodes.data())) == "/r/b") n.alloc = 10;
    // /r/b/x keeps its 300 yet is not listed. /r/a at exactly 100 shows that the minimum is
    // inclusive.
    EXPECT_EQ(paths_of(report::folders(t, 9, 100)), (std::vector<std::string>{"/r", "/r/c", "/r/a"}));
}

TEST(Report, CarriesTheNodesFigures) {
    Tree t = build_tree("/", {{"usr/lib/x", 70}, {"usr/y", 30}});
    t.nodes[0].reclaim = 55;  // as if a group were credited to the root
    std::vector<FolderSize> got = report::folders(t, 4, 1);
    // The last figure counts every node below: / has usr, lib, x and y, making 4. The reclaim
    // figure is carried as set, 55 at the root.
    std::vector<FolderSize> want = {{"/", 100, 55, 4}, {"/usr", 100, 100, 3}, {"/usr/lib", 70, 70, 1}};
    EXPECT_EQ(got, want);
}

TEST(Report, FoldersNotEnteredAreListedByTheirOwnSize) {
    testing_support::TempDir dir;
    auto reader = std::make_shared<testing_support::FakeReader>(
        dir.path(), std::vector<testing_support::FakeEntry>{
                        {"mnt", kind::FOLDER, 5000, 200},
                        {"mnt/inside", kind::FOLDER, 4000, 200},
                        {"tiny", kind::FOLDER, 10, 200},
                        {"home/f", kind::FILE, 2000},
                    });
    ScanOptions o;
    o.threads = 2;
    Result<Tree> t = scan::scan(dir.path(), reader, o);
    ASSERT_TRUE(t.has_value());
    ASSERT_TRUE(tree_invariants(*t));
    // mnt appears with its 5000 and no descendants even though the reader lists mnt/inside. tiny,
    // at 10, is under the 1000 minimum.
    std::vector<FolderSize> got = report::folders(*t, 4, 1000);
    EXPECT_EQ(paths_of(got), (std::vector<std::string>{dir.path(), dir / "home", dir / "mnt"}));
    EXPECT_EQ(got.back().alloc, 5000u);
    EXPECT_EQ(got.back().descendants, 0u);
}
