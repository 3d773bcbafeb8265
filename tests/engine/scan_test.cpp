/*
 * Tests scan::scan, which walks a folder tree through a reader, using a configurable number of
 * worker threads, and returns a Tree of nodes with sizes, flags and whole-tree counters. Some
 * tests use PortableReader over real temporary folders: file counts, allocated bytes from lstat,
 * hard-link crediting, symlinked roots, permission and thread-limit failures run as an
 * unprivileged user. Others use FakeReader, which serves a table of rows relative to the root and
 * can inject faults: failed, swapped, thrown, cut-short or delayed listings, and chosen device
 * numbers. The helpers scanned, at and has wrap the scan and look nodes up by path through
 * rules::lookup, and every successful scan is held to tree_invariants.
 */
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/lookup.h"
#include "engine/portable.h"
#include "engine/scan.h"
#include "engine/tree.h"
#include "tests/support/fake_reader.h"
#include "tests/support/fixtures.h"
#include "tests/support/invariants.h"

using testing_support::FAKE_DEV;
using testing_support::FakeEntry;
using testing_support::FakeReader;
using testing_support::TempDir;
using testing_support::tree_invariants;

namespace {

// Builds options with n workers; staying on the root's device is the default, so only tests that
// pass false cross into other devices.
ScanOptions threads(size_t n, bool stay = true) {
    ScanOptions o;
    o.threads = n;
    o.stay_on_device = stay;
    return o;
}

// Scans and holds the result to the tree invariants.
Tree scanned(const std::string& root, SharedReader reader, ScanOptions options = threads(4)) {
    // On failure the test is marked failed but still gets a Tree from Tree::with_root(root, 0), so
    // the caller's own checks run instead of dereferencing an empty Result.
    Result<Tree> t = scan::scan(root, std::move(reader), options);
    if (!t) {
        ADD_FAILURE() << "scan failed: " << t.error().text();
        return Tree::with_root(root, 0);
    }
    EXPECT_TRUE(tree_invariants(*t));
    return std::move(*t);
}

// Scans real files on disk through PortableReader.
Tree scanned_real(const std::string& root, ScanOptions options = threads(4)) {
    return scanned(root, std::make_shared<PortableReader>(), options);
}

// The node at rel below the root ("" is the root); aborts the test when
// missing.
const Node& at(const Tree& t, std::string_view rel) {
    // The root node is index 0; a relative path is joined onto its path, so "" looks up the root
    // itself.
    std::string path = rel.empty() ? t.path(0) : scan::join(t.path(0), rel);
    std::optional<uint32_t> i = rules::lookup(t, path);
    if (!i) {
        ADD_FAILURE() << "no node " << path;
        // Returns a reference to a default-constructed Node that lives for the whole program, so
        // callers can go on reading fields after the failure is recorded.
        static const Node none{};
        return none;
    }
    return t.node(*i);
}

// Like at, but reports absence as false instead of failing the test.
bool has(const Tree& t, std::string_view rel) { return rules::lookup(t, scan::join(t.path(0), rel)).has_value(); }

// Signed difference of reclaim minus alloc, so a node that frees less than it occupies gives a
// negative value instead of wrapping; a folder holding one link of a 4096-byte file with another
// link elsewhere gives -4096.
int64_t surplus(const Node& n) { return static_cast<int64_t>(n.reclaim) - static_cast<int64_t>(n.alloc); }

}  // namespace

// The expected count comes from the affinity mask, so a process limited to two processors gets two
// threads even on a larger machine.
TEST(ScanOptions, DefaultsFollowTheProcessorsThisProcessMayUse) {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
    ScanOptions o = ScanOptions::defaults();
    EXPECT_EQ(o.threads, static_cast<size_t>(CPU_COUNT(&set)));
    EXPECT_TRUE(o.stay_on_device);
}

// Exactly one slash goes between dir and name: a trailing slash is not doubled, and an empty dir
// gives a path starting at "/".
TEST(Scan, JoinBuildsChildPaths) {
    struct Case {
        const char* dir;
        const char* name;
        const char* want;
    } cases[] = {{"/", "etc", "/etc"}, {"/home", "etc", "/home/etc"}, {"", "etc", "/etc"}, {"/a/", "b", "/a/b"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(scan::join(c.dir, c.name), c.want);
    }
}

// ---- a real folder tree ----------------------------------------------------

TEST(ScanReal, EmptyFolderIsOneNode) {
    TempDir dir;
    dir.mkdir("empty");
    int calls = 0;
    Result<Tree> r = scan::scan(dir / "empty", std::make_shared<PortableReader>(), threads(2),
                                [&](const Progress&) { ++calls; });
    ASSERT_TRUE(r.has_value()) << r.error().text();
    const Tree& t = *r;
    EXPECT_TRUE(tree_invariants(t));
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t.path(0), dir / "empty");
    const Node& root = t.node(0);
    EXPECT_EQ(root.logical + root.alloc + root.reclaim, 0u);
    EXPECT_EQ(root.flags, 0);
    EXPECT_EQ(t.dirs, 1u);
    uint64_t others = t.files + t.symlinks + t.others + t.unreadable + t.other_device + t.skipped +
                      t.hardlink_dups + t.shared_files + t.whole_groups + t.purgeable_files + t.dataless_files +
                      t.private_known_files;
    EXPECT_EQ(others, 0u);
    // The no-progress check is only meaningful when the scan finished within the 100 ms progress
    // interval.
    if (t.seconds < 0.1) {
        EXPECT_EQ(calls, 0);  // a loaded machine may take longer
    }
}

// Mixes nested folders, an empty folder, odd names, symlinks, a fifo and 300 small files, then
// compares the tree with what the standard library sees.
TEST(ScanReal, EveryEntryOnceWithItsOwnSizes) {
    TempDir dir;
    dir.write_size("top.bin", 12000);
    dir.write("a/b/c/deep.txt", "deep");
    dir.write("a/b/sibling", "s");
    dir.mkdir("a/empty");
    // A folder name with spaces and a file name with non-ASCII bytes, one of which is not valid
    // UTF-8, to check that names are kept as raw bytes.
    dir.write("name with spaces/\xF0\x9F\x93\x81 \xff.txt", "odd names");
    dir.symlink("a/link", "../top.bin");
    // A symlink pointing at itself; the scan must record it without following it.
    dir.symlink("loop", "loop");
    ASSERT_EQ(::mkfifo((dir / "a/fifo").c_str(), 0600), 0);
    // Files of sizes 0 to 299, so the folder many has 300 children and no subfolders.
    for (int i = 0; i < 300; ++i) dir.write("many/f" + std::to_string(i), std::string(static_cast<size_t>(i), 'x'));

    Tree t = scanned_real(dir.path(), threads(4));
    std::set<std::string> seen;
    // Starts at 1 to leave out the root; each path may appear only once.
    for (uint32_t i = 1; i < t.size(); ++i) EXPECT_TRUE(seen.insert(t.path(i)).second) << t.path(i);
    std::set<std::string> want;
    // The directory iterator does not follow symlinks by default, so this set is every entry below
    // the root, including the two links and the fifo.
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) want.insert(e.path().string());
    EXPECT_EQ(seen, want);

    // 304 = top.bin + deep.txt + sibling + the oddly named file + 300 files in many.
    EXPECT_EQ(t.files, 304u);
    EXPECT_EQ(t.dirs, 7u);  // root, a, a/b, a/b/c, a/empty, name with spaces, many
    // a/link and loop; the fifo is the one entry counted under others.
    EXPECT_EQ(t.symlinks, 2u);
    EXPECT_EQ(t.others, 1u);
    struct stat st;
    uint64_t total = 0;
    for (const std::string& p : want) {
        ASSERT_EQ(::lstat(p.c_str(), &st), 0);
        // Allocated bytes are 512-byte blocks from lstat, summed over every entry below the root,
        // folders and links included.
        total += static_cast<uint64_t>(st.st_blocks) * 512;
    }
    EXPECT_EQ(t.node(0).alloc, total);
    EXPECT_EQ(t.node(0).reclaim, total);  // no hard links: everything comes back
    EXPECT_EQ(at(t, "top.bin").logical, 12000u);
    EXPECT_EQ(at(t, "a/b/c/deep.txt").logical, 4u);
    // Logical size adds file lengths and symlink target lengths, while folders add nothing of
    // their own: 4 (deep.txt) + 1 (sibling) + 10 (the target "../top.bin") = 15.
    EXPECT_EQ(at(t, "a").logical, 4u + 1u + static_cast<uint64_t>(std::string_view("../top.bin").size()));
    EXPECT_EQ(at(t, "a/empty").child_count, 0u);
    EXPECT_EQ(at(t, "a/link").kind, kind::SYMLINK);
    EXPECT_EQ(at(t, "many").child_count, 300u);
    // With no subfolders, descendants equals the direct child count.
    EXPECT_EQ(at(t, "many").descendants, 300u);
}

// Root failures fail the whole scan; system errors are worded as the system message followed by
// "(os error N)", while a file root has its own text.
TEST(ScanReal, RootErrors) {
    TempDir dir;
    dir.write("file", "x");
    struct Case {
        const char* name;
        std::string root;
        std::string text;
    } cases[] = {
        {"a regular file", dir / "file", "not a folder"},
        {"missing", dir / "nothing", "No such file or directory (os error 2)"},
        {"below a file", dir / "file/x", "Not a directory (os error 20)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result<Tree> r = scan::scan(c.root, std::make_shared<PortableReader>(), threads(2));
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().text(), c.text);
    }
}

// The root is resolved first, so a symlink with ".." in the path scans the real folder and reports
// its real path.
TEST(ScanReal, SymlinkedRootScansTheResolvedFolder) {
    TempDir dir;
    dir.write("real/x", "12345");
    dir.symlink("via", "real/.");
    Tree t = scanned_real(dir / "via/../via");
    EXPECT_EQ(t.path(0), dir / "real");
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t.name(1), "x");
}

// A file with several links inside the root is credited once, at the lowest folder holding every
// link; "" means the root, "-" means no folder because a link lies outside.
TEST(ScanReal, HardLinksCountOnceAtTheFolderHoldingAllOfThem) {
    struct Case {
        const char* name;
        std::vector<std::string> links;  // the file's links inside the root
        bool outside;                    // one more link outside the root
        std::string credited;            // folder credited, "-" for none
    } cases[] = {
        {"links in two folders", {"a/x", "b/y"}, false, ""},
        {"both links in one folder", {"a/x", "a/y"}, false, "a"},
        {"three links, deep", {"a/p/x", "a/q/y", "a/q/z"}, false, "a"},
        {"one link outside", {"a/x"}, true, "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // orig is created outside the root; when no link may stay outside it is removed after
        // linking, so every remaining link is inside the root.
        dir.write_size("outside/orig", 9000);
        for (const std::string& l : c.links) dir.hardlink("root/" + l, "outside/orig");
        if (!c.outside) {
            ASSERT_EQ(::unlink((dir / "outside/orig").c_str()), 0);
        }
        // A plain file alongside the links, so folder a also holds bytes that are not shared.
        dir.write_size("root/a/plain", 100);
        struct stat st;
        ASSERT_EQ(::lstat((dir / ("root/" + c.links[0])).c_str(), &st), 0);
        // The file's allocated size, measured from one of its links, used as the expected credit.
        const uint64_t bytes = static_cast<uint64_t>(st.st_blocks) * 512;
        ASSERT_GT(bytes, 0u);

        Tree t = scanned_real(dir / "root");
        // Every link but the first met is a duplicate: three links give 2.
        EXPECT_EQ(t.hardlink_dups, c.links.size() - 1);
        int keepers = 0;
        std::string first;
        for (const std::string& l : c.links) {
            const Node& n = at(t, l);
            // No single link frees anything when removed on its own, so each link's reclaim is 0.
            EXPECT_EQ(n.reclaim, 0u) << l;
            if (n.has(flags::EXTRA_LINK)) {
                // Extra links carry no sizes, so the file's bytes are counted at exactly one link.
                EXPECT_EQ(n.logical + n.alloc, 0u) << l;
            } else {
                ++keepers;
                first = l;
                EXPECT_EQ(n.logical, 9000u);
                EXPECT_EQ(n.alloc, bytes);
            }
        }
        EXPECT_EQ(keepers, 1);
        if (c.credited == "-") {
            EXPECT_EQ(t.whole_groups, 0u);
            EXPECT_EQ(t.whole_group_bytes, 0u);
            // With a link outside, removing the whole root still frees none of the file, so the
            // root's surplus is the file's bytes as a negative number.
            EXPECT_EQ(surplus(at(t, "")), -static_cast<int64_t>(bytes));
            continue;
        }
        EXPECT_EQ(t.whole_groups, 1u);
        EXPECT_EQ(t.whole_group_bytes, bytes);
        // The bytes are missing from every folder between the first link and
        // the credited folder, and back from the credited folder up.
        EXPECT_EQ(surplus(at(t, c.credited)), 0);
        EXPECT_EQ(surplus(at(t, "")), 0);
        // Walks up from the parent of the link that kept the sizes; with "three links, deep" and
        // keeper a/q/y, a/q must show -bytes and the walk stops at a, where the bytes come back.
        for (std::string_view up = first; up.find('/') != std::string_view::npos;) {
            up = up.substr(0, up.rfind('/'));
            if (up == c.credited) break;
            EXPECT_EQ(surplus(at(t, up)), -static_cast<int64_t>(bytes)) << up;
        }
    }
}

TEST(ScanReal, PermissionsAsAPlainUser) {
    // CI runs as root, which reads everything: the scans run as nobody.
    TempDir dir;
    // The temporary folder must be traversable by the unprivileged user.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    dir.write("tree/locked/secret", "s");
    dir.write("tree/open/y", "y");
    dir.write("closed/z", "z");
    // locked has no permissions at all; closed may be entered but not listed, so scanning it as
    // root must fail with EACCES.
    ASSERT_EQ(::chmod((dir / "tree/locked").c_str(), 0000), 0);
    ASSERT_EQ(::chmod((dir / "closed").c_str(), 0311), 0);
    std::string tree_root = dir / "tree";
    std::string closed_root = dir / "closed";

    // The lambda's return code reports which check failed, since the scan runs as another user.
    int status = testing_support::run_as(testing_support::NOBODY, testing_support::NOBODY, [&] {
        Result<Tree> r = scan::scan(tree_root, std::make_shared<PortableReader>(), threads(3));
        if (!r) return 10;
        const Tree& t = *r;
        if (!tree_invariants(t)) return 11;
        std::optional<uint32_t> locked = rules::lookup(t, tree_root + "/locked");
        if (!locked) return 12;
        const Node& n = t.node(*locked);
        if (!n.has(flags::UNREADABLE) || n.child_count != 0) return 13;
        // 4 nodes: the root, locked, open and open/y; secret is never seen.
        if (t.unreadable != 1 || t.size() != 4) return 14;  // root, locked, open, open/y
        Result<Tree> closed = scan::scan(closed_root, std::make_shared<PortableReader>(), threads(3));
        if (closed || closed.error() != IoError::os(EACCES)) return 15;
        return 0;
    });
    EXPECT_EQ(status, 0) << "10 scan failed, 11 invariants, 12 node missing, 13 flags, 14 counts, 15 root";
}

TEST(ScanReal, NoWorkerStartedIsTheSystemError) {
    // A plain user allowed no further process or thread cannot start a
    // worker; the scan says so instead of waiting for answers.
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    dir.write("x", "x");
    std::string root = dir.path();
    int status = testing_support::run_as(testing_support::NOBODY, testing_support::NOBODY, [&] {
        // Soft and hard limits of one process for this user, so starting any worker thread fails.
        struct rlimit one = {1, 1};
        if (::setrlimit(RLIMIT_NPROC, &one) != 0) return 20;
        Result<Tree> r = scan::scan(root, std::make_shared<PortableReader>(), threads(4));
        if (r) return 21;
        // The scan must fail with EAGAIN, the error from starting the worker, rather than succeed
        // or report another error.
        return r.error() == IoError::os(EAGAIN) ? 0 : 22;
    });
    EXPECT_EQ(status, 0) << "20 setrlimit, 21 scanned anyway, 22 another error";
}

// ---- a fake reader ----------------------------------------------------------

class ScanFake : public ::testing::Test {
protected:
    TempDir dir;
    // Declared after dir so that dir is built first and dir.path() is valid here.
    std::string root = dir.path();

    // Each call builds a new reader, so faults and listing records never carry over between cases.
    std::shared_ptr<FakeReader> reader(const std::vector<FakeEntry>& rows) {
        return std::make_shared<FakeReader>(root, rows);
    }
};

TEST_F(ScanFake, OtherDevicesAreLeftClosedUnlessAsked) {
    // The fourth field is the device, as the later rows passing FAKE_DEV show; mnt and its child
    // sit on device 200, unlike the rest.
    std::vector<FakeEntry> rows = {
        {"a/x", kind::FILE, 10},
        {"mnt", kind::FOLDER, 4096, 200},
        {"mnt/y", kind::FILE, 20, 200},
    };
    for (bool stay : {true, false}) {
        SCOPED_TRACE(stay ? "stay on device" : "cross devices");
        auto r = reader(rows);
        Tree t = scanned(root, r, threads(2, stay));
        const Node& mnt = at(t, "mnt");
        EXPECT_EQ(mnt.has(flags::OTHER_DEVICE), stay);
        EXPECT_EQ(t.other_device, stay ? 1u : 0u);
        EXPECT_EQ(mnt.child_count, stay ? 0u : 1u);
        EXPECT_EQ(has(t, "mnt/y"), !stay);
        std::vector<std::string> listed = r->listed();
        // listed records which folders the reader was asked to list; when staying on the device,
        // mnt is never listed.
        EXPECT_EQ(std::count(listed.begin(), listed.end(), root + "/mnt"), stay ? 0 : 1);
        // Always 3 (root, a, mnt): a folder on another device still counts as a folder even when
        // it is not entered.
        EXPECT_EQ(t.dirs, 3u);
    }
}

TEST_F(ScanFake, WholeDiskSkipsTheSystemVolumesAndKeepsTheDataVolume) {
    // Scanning "/" through the fake: only the table exists below it.
    root = "/";
    // Data lies below System/Volumes; data is a separate device.
    std::vector<FakeEntry> rows = {
        {"System/Volumes/Data/x", kind::FILE, 1},
        {"System/Other/y", kind::FILE, 1},
        {"data", kind::FOLDER, 0, 300},
        {"data/z", kind::FILE, 5, 300},
    };
    struct Case {
        const char* name;
        bool data_known;
    } cases[] = {{"data volume found", true}, {"data volume missing", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = reader(rows);
        // When the data volume's device is known as 300, data on device 300 is entered; when that
        // lookup fails, data is left closed as another device.
        r->set_device("/System/Volumes/Data", c.data_known ? Result<uint64_t>(300) : fail_errno(ENOENT));
        Tree t = scanned(root, r);
        EXPECT_EQ(t.path(0), "/");
        // System/Volumes is skipped whole, its Data child included, while its sibling System/Other
        // is scanned.
        EXPECT_TRUE(at(t, "System/Volumes").has(flags::SKIPPED));
        EXPECT_EQ(at(t, "System/Volumes").child_count, 0u);
        EXPECT_EQ(t.skipped, 1u);
        EXPECT_TRUE(has(t, "System/Other/y"));
        EXPECT_EQ(at(t, "data").has(flags::OTHER_DEVICE), !c.data_known);
        EXPECT_EQ(has(t, "data/z"), c.data_known);
    }
}

TEST_F(ScanFake, RootFailuresFailTheScanOthersAreRecorded) {
    std::vector<FakeEntry> rows = {{"a/x", kind::FILE, 10}, {"b/y", kind::FILE, 20}};
    struct Case {
        const char* name;
        void (*fault)(FakeReader&, const std::string& root);
        int err;
    } cases[] = {
        {"root listing", [](FakeReader& r, const std::string&) { r.fail("", EACCES); }, EACCES},
        {"root device", [](FakeReader& r, const std::string& root) { r.set_device(root, fail_errno(EIO)); }, EIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = reader(rows);
        c.fault(*r, root);
        Result<Tree> t = scan::scan(root, r, threads(4));
        ASSERT_FALSE(t.has_value());
        EXPECT_EQ(t.error(), IoError::os(c.err));
    }

    // The same failure on folder a below the root is recorded on a and the scan goes on.
    auto r = reader(rows);
    r->fail("a", EACCES);
    Tree t = scanned(root, r);
    EXPECT_TRUE(at(t, "a").has(flags::UNREADABLE));
    EXPECT_EQ(at(t, "a").child_count, 0u);
    EXPECT_EQ(t.unreadable, 1u);
    EXPECT_TRUE(has(t, "b/y"));
    // Only b/y's 20 bytes count; a/x is never seen because a could not be listed.
    EXPECT_EQ(t.node(0).alloc, 20u);
}

TEST_F(ScanFake, FailedListingsBelowTheRoot) {
    // Each fault hits folder a; its sibling b is always scanned in full.
    std::vector<FakeEntry> rows = {
        {"a/x", kind::FILE, 10}, {"a/sub/w", kind::FILE, 1}, {"b/y", kind::FILE, 20}};
    struct Case {
        const char* name;
        void (*fault)(FakeReader&);
        uint16_t flag;
        bool keeps_entries;
    } cases[] = {
        {"swapped for another folder", [](FakeReader& r) { r.swap("a"); }, flags::UNREADABLE, false},
        {"reader threw", [](FakeReader& r) { r.throw_on("a"); }, flags::UNREADABLE, false},
        {"listing cut short", [](FakeReader& r) { r.cut_short("a"); }, flags::INCOMPLETE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = reader(rows);
        c.fault(*r);
        Tree t = scanned(root, r);
        const Node& a = at(t, "a");
        // Masks the two failure flags so other flags on a do not matter; exactly the expected one
        // must be set.
        EXPECT_EQ(a.flags & (flags::UNREADABLE | flags::INCOMPLETE), c.flag);
        EXPECT_EQ(t.unreadable, c.flag == flags::UNREADABLE ? 1u : 0u);
        // A cut-short listing keeps what it returned (x and sub, and sub's own child); the other
        // faults drop all of a's entries.
        EXPECT_EQ(a.child_count, c.keeps_entries ? 2u : 0u);
        EXPECT_EQ(has(t, "a/x"), c.keeps_entries);
        EXPECT_EQ(has(t, "a/sub/w"), c.keeps_entries);
        EXPECT_TRUE(has(t, "b/y"));
    }
}

TEST_F(ScanFake, EntriesTheReaderCouldNotReadAreCountedAndWeighNothing) {
    // The reader itself flags these two entries as unreadable, as happens when an entry cannot be
    // read after it was listed.
    auto r = reader({{"a/gone", kind::OTHER, 0, FAKE_DEV, 0, 1, flags::UNREADABLE},
                     {"a/dir", kind::FOLDER, 0, FAKE_DEV, 0, 1, flags::UNREADABLE},
                     {"a/ok", kind::FILE, 7}});
    Tree t = scanned(root, r);
    EXPECT_EQ(t.unreadable, 2u);
    EXPECT_EQ(t.others, 1u);
    // root, a and a/dir: the unreadable folder still counts as a folder, and gone counts under
    // others.
    EXPECT_EQ(t.dirs, 3u);
    // Unreadable entries weigh nothing, so a holds only ok's 7 bytes.
    EXPECT_EQ(at(t, "a").alloc, 7u);
    std::vector<std::string> listed = r->listed();
    EXPECT_EQ(std::count(listed.begin(), listed.end(), root + "/a/dir"), 0);  // not entered
}

// Clone and space flags set by the reader decide shared-byte accounting, whole-group crediting and
// which nodes are marked as lower bounds.
TEST_F(ScanFake, ReaderFlagsCloneGroupsAndLowerBounds) {
    const uint16_t known = flags::CLONED | flags::CLONE_KNOWN;
    FakeEntry c1{"c/x1", kind::FILE, 1000, FAKE_DEV, 0, 1, known};
    c1.private_bytes = 200;
    c1.clone_id = 9;
    c1.clone_refs = 2;
    FakeEntry c2 = c1;
    c2.path = "d/x2";  // the same private bytes: which clone is met first does not matter
    FakeEntry lone{"f/z", kind::FILE, 500, FAKE_DEV, 0, 1, known};  // one of three clones
    lone.clone_id = 5;
    lone.clone_refs = 3;
    lone.private_bytes = 100;
    FakeEntry unknown{"e/y", kind::FILE, 400, FAKE_DEV, 0, 1, flags::CLONED};
    unknown.private_bytes = 50;
    FakeEntry single{"e/w", kind::FILE, 10, FAKE_DEV, 0, 1, known};  // known, but no other clone
    single.clone_refs = 1;
    FakeEntry purge{"p", kind::FILE, 60, FAKE_DEV, 0, 1, flags::PURGEABLE};
    FakeEntry dataless{"q", kind::FILE, 70, FAKE_DEV, 0, 1, flags::DATALESS};
    dataless.private_bytes = 0;
    FakeEntry exact{"r", kind::FILE, 80, FAKE_DEV, 0, 1, flags::PRIVATE_KNOWN};
    // A hard-linked clone counts once, at its first link.
    FakeEntry linked{"g/l1", kind::FILE, 30, FAKE_DEV, 777, 2, flags::CLONED};
    FakeEntry linked2 = linked;
    linked2.path = "g/l2";

    Tree t = scanned(root, reader({c1, c2, lone, unknown, single, purge, dataless, exact, linked, linked2}));
    // Six shared files: c1, c2, lone, unknown, single and the linked pair counted once.
    EXPECT_EQ(t.shared_files, 6u);
    EXPECT_EQ(t.shared_alloc, 1000u + 1000 + 500 + 400 + 10 + 30);
    EXPECT_EQ(t.shared_private, 200u + 200 + 100 + 50 + 10 + 30);
    EXPECT_EQ(t.purgeable_files, 1u);
    EXPECT_EQ(t.purgeable_alloc, 60u);
    EXPECT_EQ(t.dataless_files, 1u);
    EXPECT_EQ(t.dataless_logical, 70u);
    EXPECT_EQ(t.private_known_files, 1u);
    // The complete clone group (1000 - 200 shared bytes) is credited to the
    // root, the only folder holding both members; the hard-link pair (30)
    // to g.
    EXPECT_EQ(t.whole_groups, 2u);
    // 830 = the c1 and c2 group's 1000 - 200 = 800 shared bytes, credited at the root, plus the
    // linked pair's 30, credited at g.
    EXPECT_EQ(t.whole_group_bytes, 830u);
    EXPECT_EQ(at(t, "g").reclaim, 30u);
    // c holds only c1, so it frees only c1's 200 private bytes.
    EXPECT_EQ(at(t, "c").reclaim, 200u);
    // 200 + 200 (clone group) + 100 (lone) + 50 (unknown) + 10 (single) + 60 (purgeable) + 0
    // (dataless) + 80 (exact) + 830 (whole groups) = 1530.
    EXPECT_EQ(at(t, "").reclaim, 200u + 200 + 100 + 50 + 10 + 60 + 0 + 80 + 830);

    struct Bound {
        const char* rel;
        bool lower;
    } bounds[] = {{"", true},   {"e", true},    {"e/y", true},  {"e/w", true}, {"c", false},
                  {"c/x1", false}, {"f/z", false}, {"g/l1", true}, {"g", true},  {"p", false}};
    for (const Bound& b : bounds) {
        SCOPED_TRACE(b.rel);
        EXPECT_EQ(at(t, b.rel).has(flags::LOWER_BOUND), b.lower);
    }
}

TEST_F(ScanFake, EveryFolderGetsItsOwnListingWhateverTheWorkers) {
    // Enough folders and entries that listings are reused and workers wait
    // for the builder; every 7th listing is cut short.
    std::vector<FakeEntry> rows;
    // 300 folders of 60 files; file f in folder d has size d * 100 + f.
    for (int d = 0; d < 300; ++d)
        for (int f = 0; f < 60; ++f)
            rows.push_back({'d' + std::to_string(d) + "/f" + std::to_string(f), kind::FILE,
                            static_cast<uint64_t>(d * 100 + f)});
    struct Case {
        const char* name;
        size_t threads;
        size_t used;
    } cases[] = {{"threads 0 is one worker", 0, 1}, {"one", 1, 1}, {"eight", 8, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = reader(rows);
        for (int d = 0; d < 300; d += 7) r->cut_short('d' + std::to_string(d));
        Tree t = scanned(root, r, threads(c.threads));
        // 1 root + 300 folders + 18000 files = 18301 nodes.
        ASSERT_EQ(t.size(), 1u + 300 + 300 * 60);
        if (c.used != 0) {
            EXPECT_EQ(r->threads_used(), c.used);
        }
        for (int d = 0; d < 300; ++d) {
            std::string folder = 'd' + std::to_string(d);
            const Node& n = at(t, folder);
            ASSERT_EQ(n.child_count, 60u) << folder;
            EXPECT_EQ(n.has(flags::INCOMPLETE), d % 7 == 0) << folder;
            for (uint32_t k = 0; k < 60; ++k) {
                // A folder's children are contiguous from first_child and in listing order: in d3,
                // child 5 is f5 with 305 bytes.
                const uint32_t i = n.first_child + k;
                EXPECT_EQ(t.name(i), 'f' + std::to_string(k)) << folder;
                EXPECT_EQ(t.node(i).alloc, static_cast<uint64_t>(d * 100) + k) << folder;
            }
        }
    }
}

// scan_limited caps both the node count and the total name bytes; once a cap is reached, no
// further entries are added and no folder is entered.
TEST_F(ScanFake, ACeilingOnTheTreeStopsEnteringFolders) {
    struct Case {
        const char* name;
        uint64_t max_nodes;
        uint64_t extra_name_bytes;  // beyond the root's name
        uint32_t children;          // of the root that fit
    } cases[] = {
        {"node count", 3, 1000, 2},
        {"name bytes", 1000, 3, 2},  // "x" and "d" fit, "yy" does not
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = reader({{"x", kind::FILE, 1}, {"d/z", kind::FILE, 2}, {"yy", kind::FILE, 3}});
        Result<Tree> res = scan::detail::scan_limited(root, r, threads(2), {}, c.max_nodes,
                                                      root.size() + c.extra_name_bytes);
        ASSERT_TRUE(res.has_value());
        const Tree& t = *res;
        EXPECT_TRUE(tree_invariants(t));
        EXPECT_EQ(t.node(0).child_count, c.children);
        EXPECT_TRUE(t.node(0).has(flags::INCOMPLETE));
        EXPECT_TRUE(at(t, "d").has(flags::INCOMPLETE));
        EXPECT_EQ(at(t, "d").child_count, 0u);
        // Only the root was listed: d was added but, past the cap, never opened.
        EXPECT_EQ(r->listed(), std::vector<std::string>{root});
    }
}

TEST_F(ScanFake, ProgressAtMostEvery100ms) {
    auto r = reader({{"a/x", kind::FILE, 10}, {"b/y", kind::FILE, 20}, {"c/z", kind::FILE, 30}});
    // Delays a's and b's listings so that the scan spans several progress intervals.
    r->delay("a", std::chrono::milliseconds(150));
    r->delay("b", std::chrono::milliseconds(300));
    std::vector<Progress> seen;
    // The callback records every progress report in the order received.
    Result<Tree> t = scan::scan(root, r, threads(3), [&](const Progress& p) { seen.push_back(p); });
    ASSERT_TRUE(t.has_value());
    ASSERT_FALSE(seen.empty());
    for (size_t i = 1; i < seen.size(); ++i) {
        // Reports are at least 100 ms apart and the item count never goes down.
        EXPECT_GE(seen[i].secs - seen[i - 1].secs, 0.1);
        EXPECT_GE(seen[i].items, seen[i - 1].items);
    }
    // b's listing comes last, after 300 ms: by then everything is in.
    const Progress& last = seen.back();
    EXPECT_GE(last.secs, 0.3);
    // Six items are every node below the root (three folders, three files); 60 = 10 + 20 + 30
    // bytes; nothing is left pending.
    EXPECT_EQ(last.items, 6u);
    EXPECT_EQ(last.bytes, 60u);
    EXPECT_EQ(last.pending, 0u);
}
