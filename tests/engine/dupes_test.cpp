/*
 * Tests the duplicate search `dupes::find`. It takes a scanned Tree, a start path, a minimum size,
 * a stop flag and an optional progress callback, and returns groups of node indices with a kept
 * member, a shared size and a reclaim figure. The helpers write real files and build the matching
 * tree, so the search compares actual bytes on disk against the scan's records. `hash_head` hashes
 * the start of a file and `same_contents` compares whole files; both are also tested alone. The
 * cases cover group order, the choice of kept file, eligibility by folder names and scope, flagged
 * nodes, and files replaced since the scan. They also cover several paths to one file through
 * symlinks and bind mounts, stopping with progress reports, and paths deeper than the kernel
 * accepts.
 */
#include "engine/dupes.h"

#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/siphash.h"
#include "engine/lookup.h"
#include "engine/scan.h"
#include "tests/support/fixtures.h"
#include "tests/support/run.h"

using testing_support::build_tree;
using testing_support::TempDir;
using testing_support::TreeRow;

namespace {

// Deterministic bytes that differ from seed to seed at every position.
std::string blob(size_t size, uint32_t seed) {
    std::string s(size, '\0');
    // Multiplying by seed + 1 keeps seed 0 from starting at zero, a state the xorshift steps below
    // would never leave.
    uint64_t x = 0x9e3779b97f4a7c15ULL * (seed + 1);
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // Keeps only the low byte of the evolving state.
        s[i] = static_cast<char>(x);
    }
    return s;
}

std::string flipped(std::string s, size_t at) {
    // XOR with a nonzero mask always changes the byte; `at` throws if the position is past the
    // end.
    s.at(at) = static_cast<char>(s.at(at) ^ 0x5a);
    return s;
}

struct FileRow {
    std::string path;  // relative to the temporary folder
    std::string content;
    int64_t mtime = 0;
};

// Writes the files and returns the tree a scan of them would give (real
// sizes, the temporary folder as root).
Tree write_tree(const TempDir& dir, const std::vector<FileRow>& rows) {
    std::vector<TreeRow> tree_rows;
    for (const FileRow& r : rows) {
        dir.write(r.path, r.content);
        // The recorded size is the content length, so the tree's sizes agree with the files just
        // written.
        tree_rows.push_back({r.path, r.content.size(), r.mtime});
    }
    return build_tree(dir.path(), tree_rows);
}

uint32_t node_of(const Tree& t, std::string_view rel) {
    // Nodes are found by their full path, the root path plus a slash plus the relative path.
    std::optional<uint32_t> n = rules::lookup(t, t.path(0) + "/" + std::string(rel));
    if (!n) ADD_FAILURE() << "no node " << rel;
    // On a miss the failure is recorded and node 0, the root, is returned so the test can go on.
    return n.value_or(0);
}

// Cuts the root path and the following slash, so it is meant for nodes below the root.
std::string rel_of(const Tree& t, uint32_t n) { return t.path(n).substr(t.path(0).size() + 1); }

using Sets = std::set<std::set<std::string>>;

// The groups as sets of relative paths, after checking what every group
// must hold whatever the order of the search.
Sets sets_of(const Tree& t, const std::vector<dupes::DupGroup>& groups) {
    Sets out;
    for (const dupes::DupGroup& g : groups) {
        // Every group must have two or more members, listed in strictly ascending index order. Its
        // kept file must be one of them, and each member's logical size must equal the group size.
        EXPECT_GE(g.members.size(), 2u);
        EXPECT_TRUE(std::ranges::is_sorted(g.members) && std::ranges::adjacent_find(g.members) == g.members.end());
        EXPECT_NE(std::ranges::find(g.members, g.keep), g.members.end());
        std::set<std::string> s;
        for (uint32_t m : g.members) {
            EXPECT_EQ(t.node(m).logical, g.size);
            s.insert(rel_of(t, m));
        }
        // A set of sets, so neither the order of groups nor the order within them affects the
        // comparison.
        out.insert(s);
    }
    return out;
}

std::vector<dupes::DupGroup> find_all(const Tree& t, uint64_t min_size = 1, std::string_view start = {}) {
    std::atomic<bool> stop{false};
    // An empty start means the tree's root path. The stop flag is never raised and no progress
    // callback is passed.
    return dupes::find(t, start.empty() ? t.path(0) : std::string(start), min_size, stop, nullptr);
}

// Counts the files opened in one folder (not below it) since the last call.
class OpenWatch {
public:
    // Non-blocking, so once the queue is drained `read` fails instead of waiting, which ends
    // `opens`.
    explicit OpenWatch(const std::string& dir) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_TRUE(fd_.valid());
        EXPECT_GE(::inotify_add_watch(fd_.get(), dir.c_str(), IN_OPEN), 0);
    }
    int opens() {
        int count = 0;
        // Aligned because events are read in place through a cast to `inotify_event`.
        alignas(inotify_event) char buf[4096];
        while (true) {
            ssize_t n = ::read(fd_.get(), buf, sizeof buf);
            if (n <= 0) return count;
            for (ssize_t at = 0; at < n;) {
                auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                if (e->mask & IN_OPEN) ++count;
                // Each event is a header followed by `len` bytes of name, so this steps to the
                // next one.
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
    }

private:
    file::Fd fd_;
};

constexpr size_t KB = 1024;

TEST(Dupes, FindsSetsOfIdenticalFiles) {
    const std::string x = blob(100 * KB, 1);
    // Differs at byte 0, so the head hash alone separates it from x.
    const std::string y = flipped(x, 0);
    // Spans more than two chunks, so differences in later chunks must be found by reading on.
    const std::string big = blob(2 * dupes::CHUNK_BYTES + 300 * KB, 2);
    // Equal heads, different tails: only whole-file reading tells them apart.
    const std::string head = blob(dupes::HEAD_BYTES, 3);
    auto tailed = [&](uint32_t seed) { return head + blob(10 * KB, seed); };
    struct Case {
        const char* name;
        std::vector<FileRow> files;
        uint64_t min_size;
        Sets want;
    };
    // Flipping byte 80 KiB falls past the 64 KiB head, so only the full read can reject it.
    // Flipping byte 2 * CHUNK_BYTES - 1 changes the last byte of the second chunk. With a minimum
    // of zero the empty files group, while "a" and "b" share size 1 but differ.
    const Case cases[] = {
        {"three identical and a fourth of the same size that differs",
         {{"a", x}, {"b", x}, {"c", x}, {"d", y}},
         1,
         {{"a", "b", "c"}}},
        {"two pairs of one size", {{"a", x}, {"b", y}, {"c", x}, {"d", y}}, 1, {{"a", "c"}, {"b", "d"}}},
        {"equal first 64 KiB, differing later", {{"a", x}, {"b", flipped(x, 80 * KB)}}, 1, {}},
        {"the last byte of a later chunk differs",
         {{"a", big}, {"b", big}, {"c", flipped(big, big.size() - 1)}},
         1,
         {{"a", "b"}}},
        {"a middle slice differs only in its last byte",
         {{"a", big}, {"b", flipped(big, 2 * dupes::CHUNK_BYTES - 1)}},
         1,
         {}},
        {"many different files sharing a head",
         {{"1", tailed(10)},
          {"2", tailed(11)},
          {"3", tailed(10)},
          {"4", tailed(12)},
          {"5", tailed(11)},
          {"6", tailed(10)},
          {"7", tailed(13)}},
         1,
         {{"1", "3", "6"}, {"2", "5"}}},
        {"same contents in different folders", {{"p/q/a", x}, {"r/a", x}}, 1, {{"p/q/a", "r/a"}}},
        {"below the minimum size", {{"a", x}, {"b", x}}, x.size() + 1, {}},
        {"exactly the minimum size", {{"a", x}, {"b", x}}, x.size(), {{"a", "b"}}},
        {"empty files with a minimum of zero",
         {{"e1", ""}, {"e2", ""}, {"sub/e3", ""}, {"a", "1"}, {"b", "2"}},
         0,
         {{"e1", "e2", "sub/e3"}}},
        {"empty files are below a minimum of one", {{"e1", ""}, {"e2", ""}}, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per case, so no files carry over between cases.
        TempDir dir;
        Tree t = write_tree(dir, c.files);
        EXPECT_EQ(sets_of(t, find_all(t, c.min_size)), c.want);
    }
}

TEST(Dupes, GroupsComeLargestReclaimFirstThenLargestSize) {
    TempDir dir;
    const std::string s100 = blob(100 * KB, 1), s150 = blob(150 * KB, 2), s200 = blob(200 * KB, 3);
    Tree t = write_tree(dir, {{"t1", s100}, {"p1", s150}, {"q1", s200}, {"t2", s100}, {"p2", s150},
                              {"t3", s100}, {"q2", s200}});
    // The scan's reclaim figures decide, not the sizes: make one differ.
    t.nodes[node_of(t, "p2")].reclaim = 500 * KB;
    // A group's reclaim sums its members except the kept one. The three t files of 100 KiB give 2
    // × 100 = 200 KiB. The two q files of 200 KiB give one × 200 = 200 KiB. The p group counts
    // only p2's altered 500 KiB, so the order is p, then q and t, with q first by its larger size.
    std::vector<dupes::DupGroup> g = find_all(t);
    ASSERT_EQ(g.size(), 3u);
    // p: the kept p1 does not count, p2 does: 500 KiB.
    EXPECT_EQ(rel_of(t, g[0].members[0]), "p1");
    EXPECT_EQ(g[0].reclaim, 500 * KB);
    // q and t both give back 200 KiB; the larger size comes first.
    EXPECT_EQ(rel_of(t, g[1].members[0]), "q1");
    EXPECT_EQ(g[1].reclaim, 200 * KB);
    EXPECT_EQ(g[1].size, 200 * KB);
    EXPECT_EQ(rel_of(t, g[2].members[0]), "t1");
    EXPECT_EQ(g[2].reclaim, 200 * KB);
    EXPECT_EQ(g[2].size, 100 * KB);
}

TEST(Dupes, PickKeepPrefersFilesOutsideDownloadsThenTheOldest) {
    // No files are written: each row gives a path, a size and a modification time, and only
    // `pick_keep` reads them.
    Tree t = build_tree("/home/ana", {{"Downloads/old", 1, 100},
                                      {"Documents/new", 1, 900},
                                      {"Documents/old", 1, 100},
                                      {"Documents/same1", 1, 500},
                                      {"Documents/same2", 1, 500},
                                      {"Desktop/oldest", 1, 1},
                                      {".Trash/oldest", 1, 1},
                                      {"Downloads2/old", 1, 100},
                                      {"\xff\xfe/Downloads/oldest", 1, 1},
                                      {"Downloads", 1, 0}});
    struct Case {
        const char* name;
        std::vector<const char*> members;
        const char* want;
    };
    // Files under Downloads, Desktop or .Trash lose to those elsewhere, even when the Downloads
    // folder is nested deeper. A folder named Downloads2 or a file named Downloads does not count.
    // Within one class the oldest time wins, and a tie keeps the first in the list.
    const Case cases[] = {
        {"Documents wins over an older copy in Downloads", {"Downloads/old", "Documents/new"}, "Documents/new"},
        {"the order of the list does not matter", {"Documents/new", "Downloads/old"}, "Documents/new"},
        {"of two in Documents the older", {"Documents/new", "Documents/old"}, "Documents/old"},
        {"equal times keep the first", {"Documents/same1", "Documents/same2"}, "Documents/same1"},
        {"equal times keep the first, reversed", {"Documents/same2", "Documents/same1"}, "Documents/same2"},
        {"Desktop and Trash count like Downloads",
         {"Desktop/oldest", ".Trash/oldest", "Documents/new"},
         "Documents/new"},
        {"a folder merely named like Downloads is not it", {"Documents/new", "Downloads2/old"}, "Downloads2/old"},
        {"Downloads below a folder with an invalid name",
         {"\xff\xfe/Downloads/oldest", "Documents/new"},
         "Documents/new"},
        {"a file named Downloads is not in Downloads", {"Documents/old", "Downloads"}, "Downloads"},
        {"all in Downloads-like places: the oldest", {"Downloads/old", "Desktop/oldest"}, "Desktop/oldest"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> members;
        for (const char* m : c.members) members.push_back(node_of(t, m));
        // `pick_keep` returns a node index, turned back into a relative path here.
        EXPECT_EQ(rel_of(t, dupes::pick_keep(t, members)), c.want);
    }
}

// One tree for the eligibility cases; every file holds the same bytes so
// that the search must find exactly the eligible ones as one group.
const std::vector<const char*> PLACES = {
    "Documents/a",
    "Documents/.cache/b",
    "Documents/node_modules/pkg/c",
    "Pictures/Photos.photoslibrary/d",
    "Apps/MyApp.APP/Contents/e",
    "Apps/Tool.bundleX/e2",
    "Library/f",
    "Documents/Library/g",
    ".hidden-file",
    "Documents/.hidden-file",
    "venv/h",
    "work/build.d/i",
    "work/target/j",
};

TEST(Dupes, EligibilityFollowsFolderNamesAndScope) {
    struct Case {
        const char* name;
        const char* file;
        const char* scope;  // relative; "" is the root
        bool want;
    };
    const std::vector<Case> cases = {
        {"plain folder", "Documents/a", "", true},
        {"below a hidden folder", "Documents/.cache/b", "", false},
        {"below node_modules", "Documents/node_modules/pkg/c", "", false},
        {"below a photo library", "Pictures/Photos.photoslibrary/d", "", false},
        {"below an app bundle in upper case", "Apps/MyApp.APP/Contents/e", "", false},
        {"an extension that only starts like a bundle", "Apps/Tool.bundleX/e2", "", true},
        {"below the top-level Library", "Library/f", "", false},
        {"a deeper Library is fine", "Documents/Library/g", "", true},
        {"a hidden file directly in the root scope", ".hidden-file", "", true},
        {"a hidden file deeper", "Documents/.hidden-file", "", true},
        {"venv", "venv/h", "", false},
        {"a name with build as extension", "work/build.d/i", "", true},
        {"target", "work/target/j", "", false},
        {"directly in a folder scope", "Documents/a", "Documents", true},
        {"Library directly below a folder scope", "Documents/Library/g", "Documents", false},
        {"a hidden file directly in a folder scope", "Documents/.hidden-file", "Documents", true},
        {"outside a folder scope, in the root", ".hidden-file", "Documents", false},
        {"outside a folder scope, elsewhere", "Library/f", "Documents", false},
        {"a hidden scope is not examined itself", "Documents/.cache/b", "Documents/.cache", true},
        {"a bundle scope is not examined itself", "Apps/MyApp.APP/Contents/e", "Apps/MyApp.APP", true},
    };
    TempDir dir;
    const std::string same = blob(4 * KB, 7);
    std::vector<FileRow> rows;
    for (const char* p : PLACES) rows.push_back({p, same});
    Tree t = write_tree(dir, rows);
    std::map<std::string, std::set<std::string>> want_by_scope;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty scope means node 0, the root.
        uint32_t scope = *c.scope ? node_of(t, c.scope) : 0;
        EXPECT_EQ(dupes::eligible(t, node_of(t, c.file), scope), c.want);
        // Collects, per scope, the files the table says are eligible, to predict what each search
        // must group.
        if (c.want) want_by_scope[c.scope].insert(c.file);
    }
    // The search must agree, with the start folder found by path; a start
    // folder not in the tree searches the whole tree.
    std::map<std::string, std::set<std::string>> starts = {
        {t.path(0), want_by_scope[""]},
        {t.path(0) + "/", want_by_scope[""]},
        {dir / "Documents", want_by_scope["Documents"]},
        {dir / "Documents/.cache", want_by_scope["Documents/.cache"]},
        {dir / "Apps/MyApp.APP", want_by_scope["Apps/MyApp.APP"]},
        {dir / "not there", want_by_scope[""]},
        {"/elsewhere", want_by_scope[""]},
    };
    // The table names every place for the root scope, so its set is complete.
    for (const char* p : PLACES) EXPECT_EQ(dupes::eligible(t, node_of(t, p), 0), want_by_scope[""].contains(p)) << p;
    // All files hold the same bytes, so exactly one group is expected when two or more are
    // eligible. The Documents scope, for example, yields Documents/a and Documents/.hidden-file,
    // while each of the .cache and MyApp.APP scopes yields a single file and so no group.
    for (const auto& [start, want] : starts) {
        SCOPED_TRACE(start);
        Sets expect;
        if (want.size() >= 2) expect.insert(want);
        EXPECT_EQ(sets_of(t, find_all(t, 1, start)), expect);
    }
}

TEST(Dupes, FlaggedFilesTakeNoPart) {
    struct Case {
        const char* name;
        uint16_t flag;
    };
    const Case cases[] = {
        {"further hard link", flags::EXTRA_LINK},
        {"unreadable", flags::UNREADABLE},
        {"dataless", flags::DATALESS},
    };
    const std::string x = blob(10 * KB, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Tree t = write_tree(dir, {{"a", x}, {"b", x}, {"c", x}});
        // The flag alone must exclude the file, whatever its recorded size.
        t.nodes[node_of(t, "b")].flags |= c.flag;
        EXPECT_EQ(sets_of(t, find_all(t)), (Sets{{"a", "c"}}));
    }
    // A real hard link, as a scan records it: the first link takes part.
    TempDir dir;
    Tree t = write_tree(dir, {{"a", x}, {"b", x}, {"c", blob(10 * KB, 2)}});
    ::unlink((dir / "b").c_str());
    dir.hardlink("b", "a");
    Node& link = t.nodes[node_of(t, "b")];
    link.flags |= flags::EXTRA_LINK;
    // A scan records a further link with the flag and zero sizes.
    link.logical = link.alloc = link.reclaim = 0;
    // A minimum of zero keeps the zero-sized link from being dropped by size, so only its flag
    // excludes it. "c" has a's size but other bytes, so nothing groups.
    EXPECT_EQ(sets_of(t, find_all(t, 0)), Sets{});
    // The tree still records c at the same 10 KiB, so rewriting it with a's bytes makes a and c a
    // group, with the link still excluded.
    dir.write("c", x);
    EXPECT_EQ(sets_of(t, find_all(t, 0)), (Sets{{"a", "c"}}));
}

// What may stand where the scan saw a regular file.
enum class Swap { Fifo, LinkToDevZero, LinkToCopy, Folder, Removed };

void swap_in(const TempDir& dir, const std::string& rel, Swap how) {
    std::string full = dir / rel;
    ::unlink(full.c_str());
    switch (how) {
        case Swap::Fifo: ASSERT_EQ(::mkfifo(full.c_str(), 0644), 0); break;
        // The first argument is the link's name and the second its target.
        case Swap::LinkToDevZero: dir.symlink(rel, "/dev/zero"); break;
        case Swap::LinkToCopy: dir.symlink(rel, dir / "a"); break;
        case Swap::Folder: dir.mkdir(rel); break;
        case Swap::Removed: break;
    }
}

TEST(Dupes, FilesReplacedSinceTheScanAreUnreadableNeverAHang) {
    struct Case {
        const char* name;
        Swap how;
    };
    const Case cases[] = {
        {"a FIFO", Swap::Fifo},
        {"a link to /dev/zero", Swap::LinkToDevZero},
        {"a link to an identical copy", Swap::LinkToCopy},
        {"a folder", Swap::Folder},
        {"removed", Swap::Removed},
    };
    // Zeros longer than the head match what /dev/zero yields, so following that link would look
    // like a copy.
    const std::string zeros(70 * KB, '\0');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Tree t = write_tree(dir, {{"a", zeros}, {"b", zeros}, {"c", zeros}});
        swap_in(dir, "c", c.how);
        // Whatever stands at "c" now, the other two still group and nothing blocks on a FIFO or
        // reads an endless device.
        EXPECT_EQ(sets_of(t, find_all(t)), (Sets{{"a", "b"}}));
        std::atomic<bool> stop{false};
        EXPECT_FALSE(dupes::hash_head(dir / "c"));
        EXPECT_FALSE(dupes::same_contents(dir / "a", dir / "c", stop));
        EXPECT_FALSE(dupes::same_contents(dir / "c", dir / "a", stop));
    }
}

TEST(Dupes, HashHeadCoversTheFirst64KiB) {
    const std::string long_file = blob(dupes::HEAD_BYTES + 5000, 4);
    struct Case {
        const char* name;
        std::string content;
        uint64_t want;
    };
    const Case cases[] = {
        {"empty", "", siphash::hash13("")},
        {"short", "abc", siphash::hash13("abc")},
        {"exactly 64 KiB", long_file.substr(0, dupes::HEAD_BYTES),
         siphash::hash13(std::string_view(long_file).substr(0, dupes::HEAD_BYTES))},
        {"longer", long_file, siphash::hash13(std::string_view(long_file).substr(0, dupes::HEAD_BYTES))},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // `write` returns the path, and "f" is overwritten for each case.
        EXPECT_EQ(dupes::hash_head(dir.write("f", c.content)), c.want);
    }
    // A missing file gives no hash instead of the hash of empty content.
    EXPECT_EQ(dupes::hash_head(dir / "missing"), std::nullopt);
}

TEST(Dupes, SameContentsComparesEveryByte) {
    // Ten bytes past one chunk, so the comparison crosses a chunk boundary.
    const std::string big = blob(dupes::CHUNK_BYTES + 10, 5);
    struct Case {
        const char* name;
        std::string a, b;
        bool want;
    };
    const Case cases[] = {
        {"identical over two chunks", big, big, true},
        {"both empty", "", "", true},
        {"last byte differs", big, flipped(big, big.size() - 1), false},
        {"first is a prefix of the second", big.substr(0, 100), big.substr(0, 101), false},
        {"second is a prefix of the first", big, big.substr(0, dupes::CHUNK_BYTES), false},
    };
    TempDir dir;
    std::atomic<bool> stop{false};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dupes::same_contents(dir.write("a", c.a), dir.write("b", c.b), stop), c.want);
    }
    EXPECT_FALSE(dupes::same_contents(dir / "a", dir / "missing", stop));
    EXPECT_FALSE(dupes::same_contents(dir / "missing", dir / "a", stop));
    dir.write("a", "same");
    dir.write("b", "same");
    EXPECT_TRUE(dupes::same_contents(dir / "a", dir / "b", stop));
    stop = true;
    // Created after the earlier calls, so only opens made once stop is set are counted.
    OpenWatch watch(dir.path());
    EXPECT_FALSE(dupes::same_contents(dir / "a", dir / "b", stop));
    // With stop already set, the comparison answers false without opening either file.
    EXPECT_EQ(watch.opens(), 0);
}

TEST(Dupes, TwoPathsToOneFileAreNeverCopies) {
    const std::string x = blob(20 * KB, 6);
    // The tree sees a folder where the disk has a link to a sibling folder,
    // as a scan of a bind mount would.
    struct Case {
        const char* name;
        std::vector<std::string> files;  // in scan order
    };
    const Case cases[] = {
        {"only the two paths", {"real/f", "alias/f"}},
        {"with a real copy after them", {"real/f", "alias/f", "other/f"}},
        // The copy is compared with both names; they still must not end up
        // in one set, or keeping one would trash the other, the same file.
        {"with a real copy before them", {"other/f", "real/f", "alias/f"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool third_copy = c.files.size() == 3;
        TempDir dir;
        std::vector<FileRow> rows;
        for (const std::string& f : c.files) rows.push_back({f, x});
        Tree t = write_tree(dir, rows);
        testing_support::remove_all(dir / "alias");
        // "alias" is now a link to "real", while the tree still holds alias/f as a file of its
        // own.
        dir.symlink("alias", "real");
        std::atomic<bool> stop{false};
        // Both paths reach one file, and reading them must not call it a copy of itself.
        EXPECT_FALSE(dupes::same_contents(dir / "real/f", dir / "alias/f", stop));
        Sets got = sets_of(t, find_all(t));
        if (!third_copy) {
            EXPECT_EQ(got, Sets{});
            continue;
        }
        // The copy pairs with one of the two names, never with both.
        ASSERT_EQ(got.size(), 1u);
        const std::set<std::string>& g = *got.begin();
        EXPECT_EQ(g.size(), 2u);
        EXPECT_TRUE(g.contains("other/f"));
    }
}

TEST(Dupes, TwoPathsToOneFileThroughABindMountAreNeverCopies) {
    TempDir dir;
    const std::string x = blob(20 * KB, 6);
    Tree t = write_tree(dir, {{"real/f", x}, {"mnt/f", x}});
    ::unlink((dir / "mnt/f").c_str());
    // Mounting needs its own mount namespace, so the check runs in a child.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Making the root mounts private keeps the bind mount from reaching the parent's
        // namespace. Exit code 77 reports that mounting is not possible here.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount((dir / "real").c_str(), (dir / "mnt").c_str(), nullptr, MS_BIND, nullptr) != 0)
            ::_exit(77);
        std::atomic<bool> stop{false};
        // The mounted path must be readable, so its absence from any group is not simply a failed
        // read.
        bool seen = dupes::hash_head(dir / "mnt/f").has_value();
        bool grouped = !dupes::find(t, t.path(0), 1, stop, nullptr).empty();
        ::_exit(!seen ? 2 : grouped ? 1 : 0);
    }
    const int status = testing_support::wait_status_within(pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no bind mounts here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the mounted path was unreadable; 1: grouped with itself";
}

// The portable reader with each listing put in another order, so the
// nodes of one scan land at other indices.
class ReorderingReader final : public DirReader {
public:
    enum Order { AsListed, Reversed, Rotated };
    explicit ReorderingReader(Order order) : order_(order) {}
    Status read_dir(const std::string& path, Batch& batch) const override {
        Status s = inner_.read_dir(path, batch);
        auto& e = batch.entries;
        if (order_ == Reversed) std::ranges::reverse(e);
        // Each folder is rotated by its path length modulo its entry count, so folders are
        // shuffled differently. The empty check avoids a modulo by zero.
        if (order_ == Rotated && !e.empty()) std::ranges::rotate(e, e.begin() + static_cast<long>(path.size() % e.size()));
        return s;
    }
    // Device lookups and the label pass straight through to the wrapped reader.
    Result<uint64_t> device(const std::string& path) const override { return inner_.device(path); }
    std::string_view label() const override { return inner_.label(); }

private:
    PortableReader inner_;
    Order order_;
};

TEST(Dupes, AFileSeenUnderManyNamesJoinsOneSetUnderOneName) {
    // Four copies, each reachable under three names once their folder is
    // bind-mounted twice beside itself.
    TempDir dir;
    const std::string x = blob(100000, 8);
    // Four copies under src, then bind-mounted at b1 and b2, give 12 paths to 4 distinct files.
    for (const char* f : {"src/s1/f", "src/s2/f", "src/s3/f", "src/s4/f"}) dir.write(f, x);
    dir.mkdir("b1");
    dir.mkdir("b2");
    std::string want;
    for (size_t threads : {1, 2, 8})
        for (int order : {0, 1, 2}) {
            // The int loop values 0, 1 and 2 print the same as the three enum values in the
            // namespace run.
            want += "threads " + std::to_string(threads) + ", order " + std::to_string(order) + ":";
            // In every run the single group names the b1 paths. It reclaims three copies: four
            // files minus the kept one.
            want += " {b1/s1/f b1/s2/f b1/s3/f b1/s4/f} reclaim 3 copies\n";
        }
    std::optional<std::string> got = testing_support::in_mount_namespace([&]() -> std::string {
        for (const char* at : {"b1", "b2"})
            if (::mount((dir / "src").c_str(), (dir / at).c_str(), nullptr, MS_BIND, nullptr) != 0) ::_exit(77);
        std::string out;
        for (size_t threads : {1, 2, 8})
            for (auto order : {ReorderingReader::AsListed, ReorderingReader::Reversed, ReorderingReader::Rotated}) {
                out += "threads " + std::to_string(threads) + ", order " + std::to_string(order) + ":";
                ScanOptions options;
                options.threads = threads;
                // A new scan for each thread count and listing order, so node indices differ from
                // run to run.
                auto tree = scan::scan(dir.path(), std::make_shared<ReorderingReader>(order), options);
                if (!tree) return out + " scan failed\n";
                std::vector<dupes::DupGroup> groups = find_all(*tree);
                uint64_t reclaim = 0;
                for (const dupes::DupGroup& g : groups) {
                    std::set<std::string> names;
                    for (uint32_t m : g.members) names.insert(rel_of(*tree, m));
                    out += " {";
                    for (const std::string& n : names) out += (n == *names.begin() ? "" : " ") + n;
                    out += "}";
                    reclaim += g.reclaim;
                }
                // One copy's reclaim is the unit, so the expectation does not depend on block
                // sizes.
                uint64_t copy = tree->node(*rules::lookup(*tree, dir / "src/s1/f")).reclaim;
                // A total that is not a whole number of copies is printed in bytes, making a
                // mismatch visible.
                out += " reclaim " + (reclaim % copy == 0 ? std::to_string(reclaim / copy) + " copies"
                                                          : std::to_string(reclaim) + " bytes");
                out += "\n";
            }
        return out;
    });
    if (!got) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(*got, want);
}

TEST(Dupes, StopAndProgress) {
    const std::string s3 = blob(30 * KB, 1), s2 = blob(20 * KB, 2);
    auto make = [&](const TempDir& dir) {
        // Candidates are the three 30 KiB files and the two 20 KiB files, 5 in all; "one" has no
        // partner of its size.
        return write_tree(dir, {{"a3", s3}, {"b3", s3}, {"gone3", s3}, {"a2", s2}, {"b2", s2}, {"one", "x"}});
    };
    using Calls = std::vector<std::pair<uint64_t, uint64_t>>;

    {
        SCOPED_TRACE("stop set before the call");
        TempDir dir;
        Tree t = make(dir);
        std::atomic<bool> stop{true};
        Calls calls;
        OpenWatch watch(dir.path());
        // Progress is reported as done and total.
        auto g = dupes::find(t, t.path(0), 1, stop, [&](uint64_t d, uint64_t n) { calls.emplace_back(d, n); });
        EXPECT_TRUE(g.empty());
        EXPECT_TRUE(calls.empty());
        EXPECT_EQ(watch.opens(), 0);
    }
    {
        SCOPED_TRACE("counts include unreadable members");
        TempDir dir;
        Tree t = make(dir);
        ::unlink((dir / "gone3").c_str());
        std::atomic<bool> stop{false};
        Calls calls;
        auto g = dupes::find(t, t.path(0), 1, stop, [&](uint64_t d, uint64_t n) { calls.emplace_back(d, n); });
        EXPECT_EQ(sets_of(t, g), (Sets{{"a3", "b3"}, {"a2", "b2"}}));
        ASSERT_EQ(calls.size(), 2u);
        // One call per size group, each adding its full member count.
        std::multiset<uint64_t> steps{calls[0].first, calls[1].first - calls[0].first};
        EXPECT_EQ(steps, (std::multiset<uint64_t>{2, 3}));
        EXPECT_EQ(calls[0].second, 5u);
        EXPECT_EQ(calls[1], (std::pair<uint64_t, uint64_t>{5, 5}));
    }
    {
        SCOPED_TRACE("no two candidates of one size");
        TempDir dir;
        Tree t = write_tree(dir, {{"a", "1"}, {"b", "22"}});
        std::atomic<bool> stop{false};
        int calls = 0;
        // Sizes 1 and 2 have no partner, so no size group is searched and progress is never
        // reported.
        EXPECT_TRUE(dupes::find(t, t.path(0), 0, stop, [&](uint64_t, uint64_t) { ++calls; }).empty());
        EXPECT_EQ(calls, 0);
    }
    {
        SCOPED_TRACE("stop set during the search");
        TempDir dir;
        Tree t = make(dir);
        std::atomic<bool> stop{false};
        OpenWatch watch(dir.path());
        int calls = 0;
        // The first report raises stop. After that no file is opened, no further report comes, and
        // no group is returned.
        auto g = dupes::find(t, t.path(0), 1, stop, [&](uint64_t, uint64_t) {
            ++calls;
            stop = true;
            watch.opens();  // forget the opens so far
        });
        EXPECT_EQ(watch.opens(), 0);
        EXPECT_TRUE(g.empty());
        EXPECT_EQ(calls, 1);
    }
}

// Two equal files at the bottom of folders nested 3,000 deep, far past the
// longest path the kernel takes, are read and found equal; a third of the
// same size differing in its last byte is not.
TEST(DeepTree, TwoEqualFilesAtTheBottomFormADuplicateGroup) {
    TempDir dir;
    const std::string root = dir.mkdir("deep");
    const testing_support::Nest nest(root, "dd", 3000);
    const std::string& deepest = nest.deepest();
    const std::string body = blob(2 * KB * KB, 7);
    testing_support::write_deep(deepest + "/a.bin", body);
    testing_support::write_deep(deepest + "/b.bin", body);
    testing_support::write_deep(deepest + "/c.bin", flipped(body, body.size() - 1));
    // The portable reader walks the nest from its root.
    auto tree = scan::scan(root, std::make_shared<PortableReader>(), ScanOptions{});
    ASSERT_TRUE(tree.has_value()) << tree.error().text();
    // Every folder and file in the nest was readable despite the depth.
    EXPECT_EQ(tree->unreadable, 0u);
    EXPECT_EQ(tree->files, 3u);
    std::vector<dupes::DupGroup> groups = find_all(*tree);
    ASSERT_EQ(groups.size(), 1u);
    std::set<std::string> members;
    // Members are compared as full path strings, longer than the kernel accepts in one path.
    for (uint32_t m : groups[0].members) members.insert(tree->path(m));
    EXPECT_EQ(members, (std::set<std::string>{deepest + "/a.bin", deepest + "/b.bin"}));
    // The group size is the 2 MiB body shared by a.bin and b.bin.
    EXPECT_EQ(groups[0].size, 2 * KB * KB);
}

}  // namespace
