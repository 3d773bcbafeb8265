// `trash` and `put-back` where another program acts meanwhile, or the file
// system cannot move an item safely: the error says why, and nothing of
// anyone's is moved or lost.

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/in_process.h"
#include "tests/support/fixtures.h"
#include "tests/system/trash_support.h"

using cli_test::env_of;
using cli_test::run;
using testing_support::Home;
using testing_support::read_text;
using trash_test::FailingFs;
using trash_test::Op;

// A volume without the no-replace flag and without links: `trash` moves
// the file by a plain rename onto the name its record reserved, and
// `put-back`, which could only come out by replacing whatever took the
// original name meanwhile, moves nothing and says why.
TEST(TrashCommands, AVolumeWithoutLinksMovesInButNotOut) {
    Home home;
    const std::string item = home.write("work/a.txt", "keep me");
    FailingFs fs;
    fs.no_noreplace = true;
    fs.fail_op = Op::Link;
    fs.fail_errno = EOPNOTSUPP;
    kestrane::Env env = env_of(home);
    env.trash.fs = &fs;

    auto moved = run(env, {"trash", item});
    EXPECT_EQ(moved.status, 0) << moved.err;
    const std::string trashed = home.files() + "/a.txt";
    EXPECT_EQ(moved.out, trashed + "\n");
    EXPECT_EQ(read_text(trashed), "keep me");
    EXPECT_FALSE(trash_test::exists(item));

    auto put = run(env, {"put-back", trashed, item});
    EXPECT_EQ(put.status, 1);
    EXPECT_EQ(put.err, "kestrane: " + std::string(sys::CANNOT_LINK) + "\n");
    EXPECT_EQ(read_text(trashed), "keep me");
    EXPECT_EQ(testing_support::names_in(home.files()), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(testing_support::names_in(home.info()), std::vector<std::string>{"a.txt.trashinfo"});
    EXPECT_TRUE(testing_support::names_in(home / "work").empty());
}

// Put back takes out only the entry it first read: another program trading
// it for another entry before the rename is found where it arrives, and
// sent back.
TEST(TrashCommands, PutBackOfAnEntryTradedInsideTheTrash) {
    Home home;
    const std::string mine = home.write("a/x", "mine"), other = home.write("b/x", "other");
    auto trashed = sys::move_to_trash(mine, home.env());
    auto beside = sys::move_to_trash(other, home.env());
    ASSERT_TRUE(trashed && beside);
    FailingFs fs;
    fs.swap_in(*trashed, *beside);
    kestrane::Env env = env_of(home);
    env.trash.fs = &fs;

    auto put = run(env, {"put-back", *trashed, mine});

    EXPECT_EQ(put.status, 1);
    EXPECT_EQ(put.err, "kestrane: " + std::string(sys::CHANGED_IN_TRASH) + "\n");
    EXPECT_FALSE(trash_test::exists(mine));
    EXPECT_EQ(read_text(*trashed), "other");
    EXPECT_EQ(read_text(*beside), "mine");
    EXPECT_EQ(testing_support::names_in(home.info()), (std::vector<std::string>{"x.1.trashinfo", "x.trashinfo"}));
}

// A put back whose placeholder could not be removed put the item back:
// status 0, and the name the user did not give it is named on stderr.
TEST(TrashCommands, PutBackNamesASecondNameItCouldNotRemove) {
    Home home;
    const std::string item = home.write("work/a.txt", "keep me");
    auto trashed = sys::move_to_trash(item, home.env());
    ASSERT_TRUE(trashed.has_value()) << trashed.error();
    FailingFs fs;
    fs.keep_placeholder();
    kestrane::Env env = env_of(home);
    env.trash.fs = &fs;

    auto put = run(env, {"put-back", *trashed, item});

    EXPECT_EQ(put.status, 0) << put.err;
    EXPECT_EQ(put.out, "");
    EXPECT_EQ(read_text(item), "keep me");
    std::vector<std::string> names = testing_support::names_in(home / "work");
    ASSERT_EQ(names.size(), 2u);
    const std::string second = home / ("work/" + (names[0] == "a.txt" ? names[1] : names[0]));
    EXPECT_EQ(put.err, "kestrane: " + item + " is back; it is also named " + second +
                           ", which could not be removed; cmp -s '" + second + "' '" + item + "' && rm '" + second +
                           "'\n");
    EXPECT_TRUE(testing_support::names_in(home.info()).empty());
}
