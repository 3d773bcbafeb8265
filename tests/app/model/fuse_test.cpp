// Items on a real FUSE volume (unionfs-fuse), whose device and inode
// numbers do not outlast the kernel's memory of an item nor the mount:
// a planned item and a moved one are still told right after the kernel
// dropped its caches and after the volume was mounted again, and the item
// comes back from the Trash. Skipped where FUSE cannot be mounted.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <utility>
#include <vector>
#include <optional>
#include <string>

#include "app/model/reclaim.h"
#include "app/model/trash_count.h"
#include "engine/tree.h"
#include "system/trash.h"
#include "tests/support/acting_fs.h"
#include "tests/support/counted.h"
#include "tests/support/fuse_mount.h"
#include "tests/support/home.h"

using model::PlanItem;
using model::ReceiptItem;
using testing_support::Home;
using testing_support::UnionMount;

namespace {

// A plan item for what lies at `path`, as a scan and a plan record it.
PlanItem planned(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    PlanItem item;
    item.path = path;
    item.name = path.substr(path.rfind('/') + 1);
    item.mtime = st.st_mtim.tv_sec;
    item.kind = S_ISDIR(st.st_mode) ? kind::FOLDER : kind::FILE;
    item.note_identity();
    return item;
}

struct Stat {
    dev_t dev;
    ino_t ino;
};

Stat stat_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return {st.st_dev, st.st_ino};
}

}  // namespace

TEST(FuseVolume, ItemsAreToldAfterTheKernelForgetsThemAndAfterTheVolumeIsMountedAgain) {
    UnionMount volume;
    if (!volume.ok()) GTEST_SKIP() << volume.why();
    Home home;  // on another device: the volume's own Trash is used
    const sys::TrashEnv env = sys::TrashEnv::of(home.folders());

    testing_support::make_dirs(volume / "plan");
    testing_support::make_dirs(volume / "work");
    testing_support::write_deep(volume / "plan/file", "planned");
    testing_support::write_deep(volume / "plan/kept", "planned, and left alone");
    ASSERT_EQ(::mkdir((volume / "plan/folder").c_str(), 0755), 0);
    const PlanItem file = planned(volume / "plan/file"), folder = planned(volume / "plan/folder");
    const PlanItem kept = planned(volume / "plan/kept");

    testing_support::write_deep(volume / "work/moved", "moved");
    auto moved = sys::move_checked(volume / "work/moved", env);
    ASSERT_TRUE(moved.has_value()) << moved.error().text;
    EXPECT_EQ(moved->path, volume / ".Trash-0/files/moved");
    ASSERT_TRUE(moved->ident.has_value());
    ReceiptItem item;
    item.original = volume / "work/moved";
    item.trashed = moved->path;
    item.reclaim = 4'096;
    item.outcome = "Moved to the Trash";
    item.ident = std::pair<uint64_t, uint64_t>{moved->ident->dev, moved->ident->ino};
    item.birth = moved->ident->birth;
    model::History history;
    history.receipts.push_back(model::Receipt{::time(nullptr), "Reclaim", {item}});
    const int64_t at = history.receipts[0].at;

    auto judged_right = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(model::revalidate(file, {}, {}), std::nullopt);
        EXPECT_EQ(model::revalidate(folder, {}, {}), std::nullopt);
        EXPECT_EQ(item.trash_state(at), model::TrashState::InTrash);
        EXPECT_EQ(testing_support::Counted().counted(history), 4'096u);
    };
    judged_right("as planned and moved");

    const Stat before = stat_of(volume / "plan/file");
    if (testing_support::drop_caches()) {
        // What the item is called now, for the record: the test is about
        // what holds whether or not the volume handed out a new number.
        const Stat after = stat_of(volume / "plan/file");
        RecordProperty("inode_number_changed", after.ino != before.ino ? "yes" : "no");
        judged_right("after the kernel dropped its caches");
    } else {
        RecordProperty("caches_dropped", "no: not allowed here");
    }

    ASSERT_TRUE(volume.remount());
    // Looked up in another order, the names of the new mount get other
    // numbers (a new mount may or may not get another device number).
    (void)stat_of(volume / "work");
    (void)stat_of(volume / ".Trash-0/files");
    (void)stat_of(volume / "plan/folder");
    const Stat remounted = stat_of(volume / "plan/file");
    EXPECT_TRUE(remounted.dev != before.dev || remounted.ino != before.ino)
        << "the volume kept the item's numbers, so nothing here tells what this test is about";
    judged_right("after the volume was mounted again");

    // What else was recorded still tells a changed item.
    testing_support::write_deep(volume / "plan/file", "changed, and longer");
    EXPECT_EQ(model::revalidate(file, {}, {}), std::string(model::CHANGED));
    // The untouched ones move, as they are.
    const model::Receipt r = model::move_plan(std::vector<PlanItem>{folder, kept}, "t", env, {});
    ASSERT_EQ(r.items.size(), 2u);
    for (const ReceiptItem& line : r.items) {
        EXPECT_EQ(line.outcome, model::MOVED) << line.original;
        ASSERT_TRUE(line.trashed);
        EXPECT_EQ(line.trash_state(r.at), model::TrashState::InTrash) << line.original;
    }
    EXPECT_EQ(testing_support::read_text(*r.items[1].trashed), "planned, and left alone");

    // Put back takes out the entry judged there.
    const model::Judged judged = item.judge(at);
    ASSERT_EQ(judged.state, model::TrashState::InTrash);
    auto back = sys::put_back(*item.trashed, item.original, env, judged.seen);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(testing_support::read_text(item.original), "moved");
    EXPECT_EQ(testing_support::names_in(volume / ".Trash-0/files"), (std::vector<std::string>{"folder", "kept"}));
    EXPECT_EQ(testing_support::names_in(volume / ".Trash-0/info"),
              (std::vector<std::string>{"folder.trashinfo", "kept.trashinfo"}));
    EXPECT_EQ(testing_support::names_in(volume / "work"), std::vector<std::string>{"moved"});
}

// On the volume, a planned item replaced since is told by what the volume
// can report, though it numbers a file by its path: a folder made in the
// planned one's place after the plan stays; so does one replaced in the
// union's branch underneath after the plan's check, before the move's last
// look (which asks the volume, past what the kernel still holds, so the
// other folder never moves) or after it (what arrived goes back), both
// folders whole where the other program put them; a file saved in the
// branch between the move's last look and its rename goes back whole and
// stays, and a file written to as it moves stays, its line not calling it
// another's. Nothing of theirs is left in the Trash.
TEST(FuseVolume, AnItemReplacedOrWrittenToUnderneathStays) {
    UnionMount volume;
    if (!volume.ok()) GTEST_SKIP() << volume.why();
    Home home;
    enum class Act { ReplaceFolder, ReplaceFolderUnderneath, SaveUnderneath, WriteTo };
    struct Case {
        const char* name;
        Act act;
        bool folder;
        bool before_last_look;  // else after it, right before the rename
    };
    const Case cases[] = {
        {"a folder made in the planned one's place", Act::ReplaceFolder, true, false},
        {"a folder replaced underneath before the last look", Act::ReplaceFolderUnderneath, true, true},
        {"a folder replaced underneath before the rename", Act::ReplaceFolderUnderneath, true, false},
        {"a file saved underneath before the rename", Act::SaveUnderneath, false, false},
        {"a file written to as it moves", Act::WriteTo, false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string rel = "plan" + std::to_string(n++) + "/build";
        const std::string under = volume.branch() + "/" + rel;
        testing_support::make_dirs(volume / rel.substr(0, rel.find('/')));
        if (c.folder) {
            testing_support::make_dirs(volume / rel);
            testing_support::write_deep(volume / (rel + "/out.o"), "object");
            // Last changed a while ago, as a planned folder usually was.
            const struct timespec then[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, (volume / rel).c_str(), then, 0), 0);
        } else {
            testing_support::write_deep(volume / rel, "planned");
        }
        const PlanItem item = planned(volume / rel);
        testing_support::ActingFs fs;
        sys::TrashEnv env = sys::TrashEnv::of(home.folders());
        env.fs = &fs;
        std::string want;  // what must lie at the path after
        std::optional<struct statx> theirs;  // their folder as it was made
        std::function<void()> act;
        switch (c.act) {
            case Act::ReplaceFolder:
                // Within the second of the plan, as build tools do.
                ASSERT_EQ(::rename((volume / rel).c_str(), (volume / (rel + ".old")).c_str()), 0);
                ASSERT_EQ(::mkdir((volume / rel).c_str(), 0755), 0);
                break;
            case Act::ReplaceFolderUnderneath:
                act = [&] {
                    ASSERT_TRUE(testing_support::replace_folder(under));
                    struct statx sx {};
                    ASSERT_EQ(::statx(AT_FDCWD, under.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx), 0);
                    theirs = sx;
                };
                break;
            case Act::SaveUnderneath:
                want = "saved underneath by another program";
                act = [&] {
                    testing_support::write_deep(under + ".new", want);
                    ASSERT_EQ(::rename((under + ".new").c_str(), under.c_str()), 0);
                };
                break;
            case Act::WriteTo:
                want = "planned, and more";
                act = [&] { testing_support::write_deep(volume / rel, want); };
                break;
        }
        (c.before_last_look ? fs.before_create : fs.before_rename) = act;

        const model::Receipt r = model::move_plan(std::vector<PlanItem>{item}, "t", env, {});

        ASSERT_EQ(r.items.size(), 1u);
        EXPECT_EQ(r.items[0].outcome, model::CHANGED);
        EXPECT_FALSE(r.items[0].trashed);
        // What lies at the path, read in the branch: the kernel may still
        // hold what the mount showed there before the save underneath.
        if (!want.empty()) {
            EXPECT_EQ(testing_support::read_text(under), want);
        }
        if (c.act == Act::ReplaceFolderUnderneath) {
            EXPECT_EQ(testing_support::names_in(under), std::vector<std::string>{"theirs"});
            EXPECT_EQ(testing_support::read_text(under + ".old/out.o"), "object");
            ASSERT_TRUE(theirs);
            struct statx now {};
            ASSERT_EQ(::statx(AT_FDCWD, under.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &now), 0);
            if (c.before_last_look) {
                // A rename would have changed its change time.
                EXPECT_EQ(std::pair(now.stx_ctime.tv_sec, now.stx_ctime.tv_nsec),
                          std::pair(theirs->stx_ctime.tv_sec, theirs->stx_ctime.tv_nsec))
                    << "their folder moved";
            }
        }
        const std::string trash = volume.branch() + "/.Trash-0";
        if (::access(trash.c_str(), F_OK) == 0) {
            EXPECT_TRUE(testing_support::names_in(trash + "/files").empty());
            EXPECT_TRUE(testing_support::names_in(trash + "/info").empty());
        }
    }
}
