// `trash` and `put-back` on a real FUSE volume (unionfs-fuse), which
// refuses the no-replace flag and gives each name of a file an inode
// number of its own: a file and a folder go to the volume's Trash and come
// back, each under one name, and nothing is left in the Trash. Skipped
// where FUSE cannot be mounted.

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/cli/in_process.h"
#include "tests/support/acting_fs.h"
#include "tests/support/fixtures.h"
#include "tests/support/fuse_mount.h"
#include "tests/support/home.h"
#include "tests/support/run.h"

using testing_support::Home;
using testing_support::names_in;
using testing_support::UnionMount;

namespace {

testing_support::RunResult run_kestrane(std::vector<std::string> args, const Home& home) {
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
        auto moved = run_kestrane({"trash", item}, home);
        ASSERT_EQ(moved.status, 0) << moved.err;
        EXPECT_EQ(moved.out, trashed + "\n");
        EXPECT_EQ(names_in(files), std::vector<std::string>{name});
        EXPECT_EQ(names_in(info), std::vector<std::string>{std::string(name) + ".trashinfo"});

        auto back = run_kestrane({"put-back", trashed, item}, home);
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

// `kestrane trash` of a folder that another program replaces in the union's
// branch underneath the volume as it moves (`mv build build.old; mkdir
// build`), before the move's last look or after it: told by its time
// against the move's own first look, it stays, both folders whole where the
// other program put them, and nothing is left in the Trash.
TEST(FuseVolume, TrashOfAFolderReplacedUnderneathAsItMovesStays) {
    UnionMount volume;
    if (!volume.ok()) GTEST_SKIP() << volume.why();
    Home home;
    for (const bool before_last_look : {true, false}) {
        SCOPED_TRACE(before_last_look ? "before the last look" : "before the rename");
        const std::string rel = before_last_look ? "a/build" : "b/build";
        testing_support::make_dirs(volume / rel);
        testing_support::write_deep(volume / (rel + "/out.o"), "object");
        const struct timespec then[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (volume / rel).c_str(), then, 0), 0);
        const std::string under = volume.branch() + "/" + rel;
        testing_support::ActingFs fs;
        kestrane::Env env = cli_test::env_of(home);
        env.trash.fs = &fs;
        (before_last_look ? fs.before_create : fs.before_rename) = [&] {
            ASSERT_TRUE(testing_support::replace_folder(under));
        };

        const cli_test::Ran r = cli_test::run(env, {"trash", volume / rel});

        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "kestrane: it changed since it was checked\n");
        EXPECT_EQ(names_in(under), std::vector<std::string>{"theirs"});
        EXPECT_EQ(testing_support::read_text(under + ".old/out.o"), "object");
        EXPECT_TRUE(names_in(volume.branch() + "/.Trash-0/files").empty());
        EXPECT_TRUE(names_in(volume.branch() + "/.Trash-0/info").empty());
    }
}

// `kestrane put-back` of a Trash entry that another program changes in the
// union's branch after put back first looked at it and before its rename:
// a file saved over by a rename (of the same size) and a folder replaced
// keep the number the volume showed, and are told by their look, asked of
// the volume: each stays in the Trash with its record, and the put back
// says it changed there. Untouched, a file and a folder come back.
TEST(FuseVolume, PutBackOfAnEntryChangedUnderneathStays) {
    UnionMount volume;
    if (!volume.ok()) GTEST_SKIP() << volume.why();
    Home home;
    enum class Act { Nothing, SaveOver, ReplaceFolder };
    struct Case {
        const char* name;
        bool folder;
        Act act;
    };
    const Case cases[] = {
        {"an untouched file", false, Act::Nothing},
        {"an untouched folder", true, Act::Nothing},
        {"a file saved over", false, Act::SaveOver},
        {"a folder replaced", true, Act::ReplaceFolder},
    };
    testing_support::make_dirs(volume / "work");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "item" + std::to_string(n++);
        const std::string item = volume / ("work/" + name);
        if (c.folder) {
            testing_support::make_dirs(item);
            testing_support::write_deep(item + "/out.o", "object");
        } else {
            testing_support::write_deep(item, "mine");
        }
        const struct timespec then[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, item.c_str(), then, 0), 0);
        const cli_test::Ran moved = cli_test::run(cli_test::env_of(home), {"trash", item});
        ASSERT_EQ(moved.status, 0) << moved.err;
        const std::string trashed = volume / (".Trash-0/files/" + name);
        ASSERT_EQ(moved.out, trashed + "\n");
        const std::string under = volume.branch() + "/.Trash-0/files/" + name;

        testing_support::ActingFs fs;
        kestrane::Env env = cli_test::env_of(home);
        env.trash.fs = &fs;
        fs.before_rename = [&] {
            if (c.act == Act::SaveOver) {
                testing_support::write_deep(under + ".new", "your");  // as long as "mine"
                ASSERT_EQ(::rename((under + ".new").c_str(), under.c_str()), 0);
            } else if (c.act == Act::ReplaceFolder) {
                ASSERT_TRUE(testing_support::replace_folder(under));
            }
        };

        const cli_test::Ran r = cli_test::run(env, {"put-back", trashed, item});

        const std::vector<std::string> records = names_in(volume.branch() + "/.Trash-0/info");
        if (c.act == Act::Nothing) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(testing_support::read_text(c.folder ? item + "/out.o" : item), c.folder ? "object" : "mine");
            EXPECT_TRUE(records.empty());
            continue;
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "kestrane: it changed in the Trash\n");
        for (const std::string& there : names_in(volume.branch() + "/work"))
            EXPECT_FALSE(there.starts_with(name)) << "left at or beside the original: " << there;
        if (c.folder) {
            EXPECT_EQ(names_in(under), std::vector<std::string>{"theirs"});
        } else {
            EXPECT_EQ(testing_support::read_text(under), "your");
        }
        EXPECT_EQ(records, std::vector<std::string>{name + ".trashinfo"});
        // Out of the way of the next case.
        ASSERT_EQ(std::system(("rm -rf '" + volume / ".Trash-0" + "'").c_str()), 0);
    }
}
