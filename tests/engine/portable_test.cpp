/*
 * Tests PortableReader, which lists one folder into a Batch. Each entry becomes a RawEntry with
 * its kind, sizes, link count, inode, time and flags, and the batch also records the listed
 * folder's own device and inode. Real files in a TempDir are used throughout; a root-only run as
 * another user covers entries whose status cannot be read, and a deep nesting covers paths past
 * PATH_MAX. Failed reads must return an IoError and leave the Batch as it was.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <limits.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "engine/portable.h"
#include "engine/scan.h"
#include "engine/tree.h"
#include "tests/support/fixtures.h"

using testing_support::TempDir;

namespace {

// Finds the entry with this name by scanning the batch, or gives null. Tests look entries up by
// name because their order is not fixed.
const RawEntry* entry(const Batch& b, std::string_view name) {
    for (const RawEntry& e : b.entries)
        if (b.name(e) == name) return &e;
    return nullptr;
}

}  // namespace

TEST(PortableReader, Label) {
    PortableReader r;
    EXPECT_EQ(r.label(), "portable (readdir)");
}

TEST(PortableReader, EmptyFolder) {
    TempDir dir;
    Batch b;
    ASSERT_TRUE(PortableReader().read_dir(dir.path(), b).has_value());
    EXPECT_TRUE(b.entries.empty());
    EXPECT_TRUE(b.names.empty());
    EXPECT_FALSE(b.incomplete);
    struct stat st;
    ASSERT_EQ(::stat(dir.path().c_str(), &st), 0);
    // dir_dev and dir_ino describe the listed folder itself, matching stat of its path.
    EXPECT_EQ(b.dir_dev, st.st_dev);
    EXPECT_EQ(b.dir_ino, st.st_ino);
}

TEST(PortableReader, EntriesOfEveryKind) {
    TempDir dir;
    dir.write_size("file", 5000);
    dir.mkdir("sub/inner");
    dir.write("sub/inner/x", "x");
    dir.symlink("link", "sub");
    // Two more hard links raise the file's link count to 3, and h2 and h3 still come back as
    // entries of their own.
    dir.hardlink("h2", "file");
    dir.hardlink("h3", "file");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    Batch b;
    PortableReader reader;
    ASSERT_TRUE(reader.read_dir(dir.path(), b).has_value());
    EXPECT_FALSE(b.incomplete);

    const RawEntry* file = entry(b, "file");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->kind, kind::FILE);
    EXPECT_EQ(file->logical, 5000u);
    EXPECT_EQ(file->nlink, 3u);
    // For a plain file, private_bytes equals the whole allocation.
    EXPECT_EQ(file->private_bytes, file->alloc);
    EXPECT_GT(file->alloc, 0u);
    EXPECT_EQ(file->flags, 0);

    const RawEntry* sub = entry(b, "sub");
    ASSERT_NE(sub, nullptr);
    struct stat st;
    ASSERT_EQ(::lstat((dir / "sub").c_str(), &st), 0);
    EXPECT_EQ(sub->kind, kind::FOLDER);
    // A folder reports no logical size, and its allocation is st_blocks times 512, as lstat gives
    // it.
    EXPECT_EQ(sub->logical, 0u);
    EXPECT_EQ(sub->alloc, static_cast<uint64_t>(st.st_blocks) * 512);
    EXPECT_EQ(sub->ino, st.st_ino);
    EXPECT_EQ(sub->mtime, st.st_mtim.tv_sec);

    const RawEntry* link = entry(b, "link");
    ASSERT_NE(link, nullptr);
    ASSERT_EQ(::lstat((dir / "link").c_str(), &st), 0);
    EXPECT_EQ(link->kind, kind::SYMLINK);
    EXPECT_EQ(link->logical, 3u);  // the link's own length, not the folder's
    EXPECT_EQ(link->ino, st.st_ino);

    const RawEntry* fifo = entry(b, "fifo");
    ASSERT_NE(fifo, nullptr);
    EXPECT_EQ(fifo->kind, kind::OTHER);

    EXPECT_EQ(b.entries.size(), 6u);  // file sub link h2 h3 fifo
}

TEST(PortableReader, EntryWhoseStatusCannotBeRead) {
    // A folder that can be listed but not searched: names come, status fails.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    TempDir dir;
    dir.write("locked/a", "1");
    dir.write("locked/b", "2");
    // The outer folder must be searchable by others so that nobody can reach locked, which has
    // read but no search permission.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod((dir / "locked").c_str(), 0444), 0);
    // run_as runs the lambda as the nobody user and group and returns its result. Each distinct
    // code tells which check failed.
    int rc = testing_support::run_as(testing_support::NOBODY, testing_support::NOBODY, [&] {
        Batch b;
        if (!PortableReader().read_dir(dir / "locked", b)) return 10;
        if (b.entries.size() != 2 || b.incomplete) return 11;
        for (const RawEntry& e : b.entries) {
            // An entry whose status fails is kept, flagged UNREADABLE, with kind OTHER, link count
            // 1 and every other number 0, and the batch is not marked incomplete.
            if (e.flags != flags::UNREADABLE || e.kind != kind::OTHER || e.nlink != 1) return 12;
            if (e.alloc || e.logical || e.dev || e.ino || e.mtime) return 13;
        }
        return 0;
    });
    EXPECT_EQ(rc, 0);
}

TEST(PortableReader, FailuresLeaveTheBatchUntouched) {
    TempDir dir;
    std::string file = dir.write("plain", "x");
    PortableReader reader;
    struct Case {
        const char* name;
        std::string path;
        int err;
    };
    for (const Case& c : std::vector<Case>{{"missing", dir / "missing", ENOENT}, {"a file", file, ENOTDIR}}) {
        SCOPED_TRACE(c.name);
        Batch b;
        auto r = reader.read_dir(c.path, b);
        ASSERT_FALSE(r.has_value());
        // The error carries the OS errno: ENOENT for a missing path, ENOTDIR for a file.
        EXPECT_EQ(r.error(), IoError::os(c.err));
        EXPECT_TRUE(b.entries.empty());
        EXPECT_EQ(b.dir_ino, 0u);
    }
    EXPECT_EQ(reader.device(dir / "missing").error(), IoError::os(ENOENT));
    struct stat st;
    ASSERT_EQ(::lstat(dir.path().c_str(), &st), 0);
    // device gives the same device number as lstat of the path.
    EXPECT_EQ(reader.device(dir.path()).value(), st.st_dev);
}

// A folder nested deeper than the longest path the kernel takes is listed
// as any other, and so is the device of an entry there.
TEST(PortableReader, FolderPastTheLongestPath) {
    TempDir dir;
    // 45 levels of 100-character names go past PATH_MAX. The deep helpers are needed because plain
    // calls on a path that long fail.
    const testing_support::Nest nest(dir.path(), std::string(100, 'n'), 45);
    const std::string& deepest = nest.deepest();
    // The path of the file, five characters longer, is past PATH_MAX as well.
    ASSERT_GT(deepest.size() + 5, static_cast<size_t>(PATH_MAX));
    testing_support::write_deep(deepest + "/file", std::string(5000, 'x'));
    const testing_support::Nest inner(deepest, "sub", 1);
    PortableReader reader;
    Batch b;
    ASSERT_TRUE(reader.read_dir(deepest, b).has_value());
    EXPECT_EQ(b.entries.size(), 2u);
    const RawEntry* file = entry(b, "file");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->kind, kind::FILE);
    EXPECT_EQ(file->logical, 5000u);
    EXPECT_GT(file->alloc, 0u);
    EXPECT_EQ(file->flags, 0);
    const RawEntry* sub = entry(b, "sub");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->kind, kind::FOLDER);
    std::optional<struct stat> self = testing_support::lstat_deep(deepest);
    ASSERT_TRUE(self.has_value());
    EXPECT_EQ(b.dir_ino, self->st_ino);
    // A file there reports the same device as the deepest folder.
    EXPECT_EQ(reader.device(deepest + "/file").value(), self->st_dev);

    struct Case {
        const char* name;
        std::string path;
        int err;
    };
    // Failures at that depth give the same errors, and the same untouched batch, as near the root.
    for (const Case& c : std::vector<Case>{{"missing", deepest + "/missing", ENOENT},
                                           {"a file", deepest + "/file", ENOTDIR}}) {
        SCOPED_TRACE(c.name);
        Batch none;
        auto r = reader.read_dir(c.path, none);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), IoError::os(c.err));
        EXPECT_TRUE(none.entries.empty());
    }
}
