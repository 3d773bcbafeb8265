// Items on a real FUSE volume (unionfs-fuse), whose device and inode
// numbers do not outlast the kernel's memory of an item nor the mount:
// a planned item and a moved one are still told right after the kernel
// dropped its caches and after the volume was mounted again, and the item
// comes back from the Trash. Skipped where FUSE cannot be mounted.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>

#include "app/model/reclaim.h"
#include "app/model/trash_count.h"
#include "engine/tree.h"
#include "system/trash.h"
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
    ASSERT_EQ(::mkdir((volume / "plan/folder").c_str(), 0755), 0);
    const PlanItem file = planned(volume / "plan/file"), folder = planned(volume / "plan/folder");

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
        model::TrashCount count;
        EXPECT_EQ(count.count(history, model::wall_clock_ns()), 4'096u);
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

    // Put back takes out the entry judged there.
    const model::Judged judged = item.judge(at);
    ASSERT_EQ(judged.state, model::TrashState::InTrash);
    auto back = sys::put_back(*item.trashed, item.original, env, judged.seen);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(testing_support::read_text(item.original), "moved");
    EXPECT_TRUE(testing_support::names_in(volume / ".Trash-0/files").empty());
    EXPECT_TRUE(testing_support::names_in(volume / ".Trash-0/info").empty());
    EXPECT_EQ(testing_support::names_in(volume / "work"), std::vector<std::string>{"moved"});
}
