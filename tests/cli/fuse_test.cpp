// `trash` and `put-back` on a real FUSE volume (unionfs-fuse), which
// refuses the no-replace flag and gives each name of a file an inode
// number of its own: a file and a folder go to the volume's Trash and come
// back, each under one name, and nothing is left in the Trash. Skipped
// where FUSE cannot be mounted.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/fuse_mount.h"
#include "tests/support/home.h"
#include "tests/support/run.h"

using testing_support::Home;
using testing_support::names_in;
using testing_support::UnionMount;

namespace {

testing_support::RunResult kestrane(std::vector<std::string> args, const Home& home) {
    args.insert(args.begin(), KESTRANE_BIN);
    return testing_support::run_program(args, home.vars());
}

}  // namespace

TEST(FuseVolume, TrashAndPutBackOfAFileAndAFolder) {
    UnionMount volume;
    if (!volume.ok()) GTEST_SKIP() << volume.why();
    Home home;  // on another device: the volume's own Trash is used
    testing_support::make_dirs(volume / "work/folder/inside");
    testing_support::write_deep(volume / "work/file.txt", "the file");
    testing_support::write_deep(volume / "work/folder/inside/note", "the note");
    const std::string files = volume / ".Trash-0/files", info = volume / ".Trash-0/info";

    for (const char* name : {"file.txt", "folder"}) {
        SCOPED_TRACE(name);
        const std::string item = volume / ("work/" + std::string(name));
        const std::string trashed = files + "/" + name;
        auto moved = kestrane({"trash", item}, home);
        ASSERT_EQ(moved.status, 0) << moved.err;
        EXPECT_EQ(moved.out, trashed + "\n");
        EXPECT_EQ(names_in(files), std::vector<std::string>{name});
        EXPECT_EQ(names_in(info), std::vector<std::string>{std::string(name) + ".trashinfo"});

        auto back = kestrane({"put-back", trashed, item}, home);
        ASSERT_EQ(back.status, 0) << back.err;
        EXPECT_EQ(back.err, "");
        EXPECT_TRUE(names_in(files).empty());
        EXPECT_TRUE(names_in(info).empty());
        // One name, back where it was: nothing beside it, on the volume or
        // in the folder it lies on underneath.
        EXPECT_EQ(names_in(volume / "work"), (std::vector<std::string>{"file.txt", "folder"}));
        EXPECT_EQ(names_in(volume.branch() + "/work"), (std::vector<std::string>{"file.txt", "folder"}));
    }
    EXPECT_EQ(testing_support::read_text(volume / "work/file.txt"), "the file");
    EXPECT_EQ(testing_support::read_text(volume / "work/folder/inside/note"), "the note");
    struct stat st {};
    ASSERT_EQ(::stat((volume.branch() + "/work/file.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u) << "no second name of the file anywhere";
}
