#include "app/model/trash_count.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/paths.h"
#include "system/trash.h"
#include "tests/support/counted.h"
#include "tests/support/fixtures.h"
#include "tests/support/home.h"
#include "tests/support/run.h"
#include "tests/system/trash_support.h"

using model::History;
using model::Receipt;
using model::ReceiptItem;
using model::TrashCount;
using testing_support::Counted;
using testing_support::Home;

namespace {

constexpr int64_t SECOND = 1'000'000'000;

// Records the identity of what lies at the item's entry in the Trash: its
// device and inode and, as a move records it where the file system keeps
// one, with `birth` its birth time too.
void note_ident(ReceiptItem& item, bool birth) {
    struct statx sx {};
    ASSERT_EQ(::statx(AT_FDCWD, item.trashed->c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx), 0);
    const sys::Ident id = sys::ident_of(sx);
    item.ident = std::pair<uint64_t, uint64_t>{id.dev, id.ino};
    item.birth = birth ? id.birth : std::nullopt;
}

// A file of the home moved to its Trash, as a receipt item of `reclaim`
// bytes that knows its identity there (with its birth time when `birth`).
ReceiptItem moved(const Home& home, const std::string& name, uint64_t reclaim, bool birth = false) {
    const std::string path = home.write(name);
    const auto trashed = sys::move_to_trash(path, sys::TrashEnv::of(home.folders()));
    EXPECT_TRUE(trashed) << trashed.error();
    ReceiptItem item;
    item.original = path;
    item.trashed = *trashed;
    item.reclaim = reclaim;
    item.outcome = "Moved to the Trash";
    note_ident(item, birth);
    return item;
}

// A history of one receipt whose three items, of 1, 20 and 300 bytes,
// were moved to the home's Trash.
History three_moved(const Home& home) {
    History h;
    h.receipts.push_back(Receipt{::time(nullptr) + 60, "Reclaim",
                                 {moved(home, "a.txt", 1), moved(home, "b.txt", 20), moved(home, "c.txt", 300)}});
    return h;
}

std::string info_of(const Home& home, const std::string& trashed) {
    return home.info() + "/" + trashed.substr(trashed.rfind('/') + 1) + ".trashinfo";
}

// The latest modification or change time of a home's Trash folders.
int64_t latest_change(const Home& home) {
    int64_t latest = 0;
    for (const std::string& folder : {home.files(), home.info()}) {
        struct stat st {};
        EXPECT_EQ(::stat(folder.c_str(), &st), 0);
        latest = std::max({latest, st.st_mtim.tv_sec * SECOND + st.st_mtim.tv_nsec,
                           st.st_ctim.tv_sec * SECOND + st.st_ctim.tv_nsec});
    }
    return latest;
}

// A file system whose folder times tell every change, whatever the test's
// own folders lie on.
std::string telling_kind(int, const std::string&) { return "ext4"; }

}  // namespace

// The refresh counts again exactly when something the figure rests on may
// have changed, and its figure is always the one a full count gives.
TEST(TrashCount, RefreshCountsAgainOnlyWhenATrashOrTheReceiptsChanged) {
    struct Case {
        const char* name;
        std::function<void(const Home&, History&)> change;
        int64_t first_look;  // how long after the folders' last change the first count looked
        bool counts_again;
        uint64_t bytes;
    };
    const int64_t later = 5 * SECOND;
    const Case cases[] = {
        {"nothing changed", [](const Home&, History&) {}, later, false, 321},
        {"nothing changed, but the first look came half a second after the folders' times",
         [](const Home&, History&) {}, SECOND / 2, true, 321},
        // In the same 2-second tick of a coarse clock, a later change
        // would leave the times as they were.
        {"nothing changed, but the first look came 1.5 s after the folders' times", [](const Home&, History&) {},
         SECOND * 3 / 2, true, 321},
        {"nothing changed, the first look 2 s after the folders' times", [](const Home&, History&) {}, 2 * SECOND,
         false, 321},
        {"an entry emptied",
         [](const Home& home, History& h) {
             const std::string& t = *h.receipts[0].items[1].trashed;
             ASSERT_EQ(::unlink(t.c_str()), 0);
             ASSERT_EQ(::unlink(info_of(home, t).c_str()), 0);
         },
         later, true, 301},
        {"only an entry's info file removed",
         [](const Home& home, History& h) {
             ASSERT_EQ(::unlink(info_of(home, *h.receipts[0].items[2].trashed).c_str()), 0);
         },
         later, true, 21},
        {"an entry replaced by another file of its name",
         [](const Home& home, History& h) {
             const std::string other = home.write("other", "another");
             ASSERT_EQ(::rename(other.c_str(), h.receipts[0].items[0].trashed->c_str()), 0);
         },
         later, true, 320},
        {"the Trash gone",
         [](const Home& home, History&) {
             ASSERT_EQ(::rename(home.trash().c_str(), (home.trash() + ".old").c_str()), 0);
         },
         later, true, 0},
        {"a receipt added",
         [](const Home& home, History& h) {
             h.receipts.push_back(Receipt{h.receipts[0].at, "Reclaim", {moved(home, "d.txt", 4000)}});
         },
         later, true, 4321},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home home;
        History h = three_moved(home);
        // The test decides the moments: a look well after the folders were
        // last changed, or one soon after.
        const int64_t now = model::wall_clock_ns();
        Counted count(telling_kind);
        count.set_now(latest_change(home) + c.first_look);
        ASSERT_EQ(count.counted(h), 321u);
        c.change(home, h);
        count.set_now(now + 10 * SECOND);
        const uint64_t refreshed = count.refreshed(h);
        EXPECT_EQ(count.count.counts(), c.counts_again ? 2u : 1u);
        EXPECT_EQ(refreshed, c.bytes);
        EXPECT_EQ(Counted(telling_kind).counted(h), c.bytes) << "what a full count finds";
    }
}

// Where a file system does not change a folder's times on every entry (FAT
// through FUSE moves them only when an entry is made), unchanged times say
// nothing: such a Trash is counted again at every refresh, and one of them
// among Trashes that tell is enough. The kinds come from the test, for real
// folders.
TEST(TrashCount, ATrashWhoseFolderTimesDoNotTellIsCountedAtEveryRefresh) {
    struct Case {
        const char* name;
        const char* first_kind;   // of the first Trash's file system
        const char* second_kind;  // of the second's
        bool reused;              // a refresh with nothing changed keeps the last count
    };
    const Case cases[] = {
        {"both on file systems that tell", "ext4", "xfs", true},
        {"both on FAT", "vfat", "vfat", false},
        {"both through FUSE", "fuse", "fuse", false},
        {"a kind that cannot be read", "", "", false},
        {"a kind without a name", "0x6969", "0x6969", false},
        {"one on a file system that tells, one through FUSE", "btrfs", "fuse", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home first, second;
        History h;
        h.receipts.push_back(
            Receipt{::time(nullptr) + 60, "Reclaim", {moved(first, "a.txt", 1), moved(second, "b.txt", 20)}});
        Counted count([&](int, const std::string& folder) -> std::string {
            return folder.starts_with(second.trash() + "/") ? c.second_kind : c.first_kind;
        });
        const int64_t settled = std::max(latest_change(first), latest_change(second)) + 5 * SECOND;
        count.set_now(settled);
        ASSERT_EQ(count.counted(h), 21u);
        // Each Trash is counted on its own: one whose times do not tell
        // takes one count more at each refresh.
        const size_t untold =
            !model::times_tell_every_change(c.first_kind) + !model::times_tell_every_change(c.second_kind);
        for (size_t refresh = 1; refresh <= 2; ++refresh) {
            count.set_now(settled + static_cast<int64_t>(refresh) * SECOND);
            EXPECT_EQ(count.refreshed(h), 21u);
            EXPECT_EQ(count.count.counts(), 2u + refresh * untold) << "after refresh " << refresh;
        }
        EXPECT_EQ(untold == 0, c.reused);
        // Emptied: the next refresh shows it.
        const Home* homes[] = {&first, &second};
        for (size_t i = 0; i < 2; ++i) {
            const std::string& trashed = *h.receipts[0].items[i].trashed;
            ASSERT_EQ(::unlink(trashed.c_str()), 0);
            ASSERT_EQ(::unlink(info_of(*homes[i], trashed).c_str()), 0);
        }
        count.set_now(settled + 3 * SECOND);
        EXPECT_EQ(count.refreshed(h), 0u);
    }
}

// The kind as fstatfs tells it, for a file system the test mounts.
TEST(TrashCount, ReadsTheKindOfAFileSystem) {
    testing_support::TempDir t;
    const std::string mount = t.mkdir("mnt");
    std::optional<std::string> got = testing_support::in_mount_namespace([&]() -> std::string {
        if (::mount("kestrane-test", mount.c_str(), "tmpfs", 0, "mode=0755") != 0) ::_exit(77);
        const auto kind = [](const std::string& path) {
            const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            std::string k = model::fs_kind(fd);
            if (fd >= 0) ::close(fd);
            return k;
        };
        return kind(mount) + "|" + kind(mount + "/missing") + "|" + kind("/proc");
    });
    if (!got) GTEST_SKIP() << "cannot mount a tmpfs here";
    EXPECT_EQ(*got, "tmpfs||0x9fa0");
}

// The count lists each folder once and looks only at the items whose entries
// it holds: its figure is the one every item's own look gives, whatever
// became of each item, over Trashes that are there, emptied and gone; for
// items whose receipt knows their birth time (whose record need only be
// there) and items of older receipts (whose record is read).
TEST(TrashCount, ListingEachTrashOnceCountsWhatEveryItemsOwnLookCounts) {
    for (const bool birth : {true, false}) {
        SCOPED_TRACE(birth ? "birth time recorded" : "no birth time");
        Home home;
        // A second Trash elsewhere, as a receipt names one on another volume.
        testing_support::TempDir other;
        const std::string other_files = other.mkdir("vol/.Trash-0/files");
        History h;
        Receipt r{::time(nullptr), "Reclaim", {}};
        uint64_t bytes = 1;
        auto add = [&](const std::string& name, const std::function<void(const ReceiptItem&)>& then) {
            ReceiptItem item = moved(home, name, bytes, birth);
            bytes *= 2;
            then(item);
            r.items.push_back(item);
        };
        auto stays = [](const ReceiptItem&) {};
        add("present", stays);
        add("emptied", [](const ReceiptItem& i) { ASSERT_EQ(::unlink(i.trashed->c_str()), 0); });
        add("record removed",
            [&](const ReceiptItem& i) { ASSERT_EQ(::unlink(info_of(home, *i.trashed).c_str()), 0); });
        add("record a folder", [&](const ReceiptItem& i) {
            const std::string info = info_of(home, *i.trashed);
            ASSERT_EQ(::unlink(info.c_str()), 0);
            ASSERT_EQ(::mkdir(info.c_str(), 0700), 0);
        });
        add("record a link to a record", [&](const ReceiptItem& i) {
            const std::string info = info_of(home, *i.trashed);
            ASSERT_EQ(::rename(info.c_str(), (home.info() + "/kept").c_str()), 0);
            ASSERT_EQ(::symlink("kept", info.c_str()), 0);
        });
        add("another item under its name", [](const ReceiptItem& i) {
            // Made first and renamed over it, so it cannot get the freed inode
            // number back.
            testing_support::write_deep(*i.trashed + ".new", "another");
            ASSERT_EQ(::rename((*i.trashed + ".new").c_str(), i.trashed->c_str()), 0);
        });
        add("put back", [](const ReceiptItem&) {});
        r.items.back().put_back = true;
        add("also present", stays);
        // Items of a Trash whose folder is gone, and of one that was never made.
        ReceiptItem gone = r.items.front();
        gone.trashed = other_files + "/x";
        r.items.push_back(gone);
        gone.trashed = other.path() + "/nowhere/.Trash-0/files/x";
        r.items.push_back(gone);
        ReceiptItem stayed;
        stayed.original = home / "stayed";
        stayed.outcome = "Stayed: it changed since the scan";
        r.items.push_back(stayed);
        h.receipts = {r};

        uint64_t by_item = 0;
        for (const ReceiptItem& item : r.items)
            if (item.in_trash(r.at)) by_item += item.reclaim;
        // "present", "record a link to a record" and "also present"
        EXPECT_EQ(by_item, 1u + 16u + 128u);
        Counted c(telling_kind);
        EXPECT_EQ(c.counted(h), by_item);
        // Each item found as its own look finds it, for the receipts' summaries.
        for (size_t j = 0; j < r.items.size(); ++j) {
            EXPECT_EQ(c.count.state(h, 0, j) == model::TrashState::InTrash, r.items[j].in_trash(r.at)) << j;
        }
        // A receipt the count did not take in as it stands is not told.
        h.receipts.push_back(r);
        EXPECT_EQ(c.count.state(h, 1, 0), std::nullopt);
        h.receipts[0].items.pop_back();
        EXPECT_EQ(c.count.state(h, 0, 0), std::nullopt);
    }
}

// A Trash holding many items is looked at by several threads, each a share,
// its two folders listed at once: the figure is still every item's own,
// whatever became of each.
TEST(TrashCount, AFullTrashCountsWhatEveryItemsOwnLookCounts) {
    Home home;
    const std::string files = home.mkdir(".local/share/Trash/files"), info = home.mkdir(".local/share/Trash/info");
    Receipt r{::time(nullptr), "Reclaim", {}};
    for (int i = 0; i < 9'000; ++i) {
        const std::string name = "nm." + std::to_string(i);
        ReceiptItem item;
        item.original = home / ("w/" + name);
        item.trashed = files + "/" + name;
        item.reclaim = 1'000 + static_cast<uint64_t>(i);
        item.outcome = "Moved to the Trash";
        testing_support::write_deep(*item.trashed, "x");
        testing_support::write_deep(info + "/" + name + ".trashinfo",
                                    sys::info_text(item.original, sys::local_date(r.at)));
        // Half as moves record them, half as older receipts did.
        note_ident(item, i % 2 == 0);
        // Some gone, some without a record, some another item's.
        if (i % 7 == 1) {
            ASSERT_EQ(::unlink(item.trashed->c_str()), 0);
        }
        if (i % 7 == 2) {
            ASSERT_EQ(::unlink((info + "/" + name + ".trashinfo").c_str()), 0);
        }
        if (i % 7 == 3) item.ident->second += 1'000'000;
        r.items.push_back(std::move(item));
    }
    History h;
    h.receipts = {r};
    uint64_t by_item = 0;
    size_t in = 0;
    for (const ReceiptItem& item : r.items) {
        if (!item.in_trash(r.at)) continue;
        by_item += item.reclaim;
        ++in;
    }
    EXPECT_EQ(in, 9'000u - 3 * 9'000u / 7 - 1);
    Counted c(telling_kind);
    EXPECT_EQ(c.counted(h), by_item);
    size_t agree = 0;
    for (size_t j = 0; j < r.items.size(); ++j)
        agree += (c.count.state(h, 0, j) == model::TrashState::InTrash) == r.items[j].in_trash(r.at);
    EXPECT_EQ(agree, r.items.size()) << "each item found on whichever thread looked at it";
}

// A count rests on the look it took before it listed the Trash: whatever
// changed after that look (here, as the count reads the kind of the file
// system its folders lie on) the count may or may not have seen, and the
// next refresh counts again and finds it.
TEST(TrashCount, ACountShowsWhatChangedAfterItsLookAtTheNextRefresh) {
    struct Case {
        const char* name;
        std::function<void(const Home&, History&)> before_look, after_look;
        uint64_t before, after;  // the bytes before the change and after it
    };
    const auto nothing = [](const Home&, History&) {};
    const Case cases[] = {
        {"nothing changed", nothing, nothing, 321, 321},
        {"an entry emptied", nothing,
         [](const Home& home, History& h) {
             const std::string& t = *h.receipts[0].items[1].trashed;
             ASSERT_EQ(::unlink(t.c_str()), 0);
             ASSERT_EQ(::unlink(info_of(home, t).c_str()), 0);
         },
         321, 301},
        {"an entry back in the Trash",
         [](const Home& home, History& h) {
             ASSERT_EQ(::rename(h.receipts[0].items[2].trashed->c_str(), (home / "aside").c_str()), 0);
         },
         [](const Home& home, History& h) {
             ASSERT_EQ(::rename((home / "aside").c_str(), h.receipts[0].items[2].trashed->c_str()), 0);
         },
         21, 321},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home home;
        History h = three_moved(home);
        c.before_look(home, h);
        std::atomic<int> looks{0};
        Counted count([&](int, const std::string&) {
            // The first look's folders are read: the change comes now.
            if (looks++ == 0) c.after_look(home, h);
            return std::string("ext4");
        });
        count.set_now(latest_change(home) + 5 * SECOND);  // the look well after the folders last changed
        const uint64_t first = count.counted(h);
        EXPECT_TRUE(first == c.before || first == c.after) << first;
        count.set_now(model::wall_clock_ns() + 10 * SECOND);
        EXPECT_EQ(count.refreshed(h), c.after);
        EXPECT_EQ(count.count.counts(), c.before == c.after ? 1u : 2u);
        EXPECT_EQ(Counted(telling_kind).counted(h), c.after) << "what a full count finds";
    }
}

// A Trash folder the user can search but not list (files/ or info/ without
// read permission) hides nothing the count should find: every item a look
// at its own entry finds in the Trash is counted, with or without a birth
// time to tell it by. Run as a plain user, as the permission binds no root.
TEST(TrashCount, AFolderThatCanBeSearchedButNotListedCountsWhatEachItemsOwnLookFinds) {
    for (const char* unlisted : {"files", "info"}) {
        for (const bool birth : {true, false}) {
            SCOPED_TRACE(std::string(unlisted) + (birth ? ", birth time recorded" : ", no birth time"));
            Home home;
            History h;
            Receipt r{::time(nullptr) + 60,
                      "Reclaim",
                      {moved(home, "a.txt", 1, birth), moved(home, "b.txt", 20, birth),
                       moved(home, "c.txt", 300, birth)}};
            ASSERT_EQ(::unlink(r.items[1].trashed->c_str()), 0);  // emptied
            h.receipts = {r};
            const std::vector<std::string> chown{"/bin/chown", "-R", "nobody:nogroup", home.dir().path()};
            ASSERT_EQ(testing_support::run_program(chown).status, 0);
            const std::string folder = home.trash() + "/" + unlisted;
            ASSERT_EQ(::chmod(folder.c_str(), 0300), 0);
            const int status = testing_support::run_as(testing_support::NOBODY, testing_support::NOBODY, [&] {
                if (::opendir(folder.c_str()) != nullptr) return 10;  // it can be listed after all
                uint64_t by_item = 0;
                for (const ReceiptItem& item : r.items)
                    if (item.in_trash(r.at)) by_item += item.reclaim;
                if (by_item != 301) return 11;
                Counted c(telling_kind);
                if (c.counted(h) != by_item) return 12;
                return 0;
            });
            EXPECT_EQ(status, 0);
            ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
        }
    }
}

// A receipt item moved in the hour the clocks show twice, on a file system
// that gives no birth time, is judged by its record's date: read as the
// earlier of that hour's two readings whatever was read before it, it
// dates from the move, so History's look and the Trash figure both find
// the item in the Trash.
TEST(TrashCount, AnItemMovedInTheHourThatComesTwiceIsInTheTrash) {
    testing_support::ScopedEnv tz("TZ", "Europe/Berlin");
    ::tzset();
    Home home;
    const std::string files = home.mkdir(".local/share/Trash/files"), info = home.mkdir(".local/share/Trash/info");
    ReceiptItem item;
    item.original = home / "w/x";
    item.trashed = files + "/x";
    item.reclaim = 4'096;
    item.outcome = "Moved to the Trash";
    testing_support::write_deep(*item.trashed, "x");
    // Moved at 00:30:05 UTC, the first of the two 02:30:05 of that night.
    testing_support::write_deep(info + "/x.trashinfo", sys::info_text(item.original, "2025-10-26T02:30:05"));
    note_ident(item, false);
    History h;
    h.receipts = {Receipt{1761438605 + 10, "Reclaim", {item}}};
    for (const char* before : {"2025-07-01T12:00:00", "2025-01-15T12:00:00"}) {
        SCOPED_TRACE(std::string("read after ") + before);
        ASSERT_TRUE(sys::parse_info("[Trash Info]\nPath=/a\nDeletionDate=" + std::string(before) + "\n"));
        EXPECT_EQ(item.trash_state(h.receipts[0].at), model::TrashState::InTrash);
        EXPECT_EQ(Counted(telling_kind).counted(h), 4'096u);
    }
    ::tzset();
}

// An item on a volume that is taken away is away, not emptied: its own look
// and the count say so, and the figure leaves it out (it cannot be emptied
// now). Back where it was, it is in the Trash again at the next count. A
// home Trash whose files/ folder is gone was emptied, never away.
TEST(TrashCount, AnItemOnAVolumeThatIsAwayIsAwayNotEmptied) {
    trash_test::VolumeThatGoes volume;
    if (!volume.ok()) GTEST_SKIP() << "cannot mount a tmpfs here";
    Home home;  // on another device: the volume's own Trash is used
    testing_support::make_dirs(volume / "work");
    testing_support::write_deep(volume / "work/far.bin", "far");
    const auto far = sys::move_checked(volume / "work/far.bin", sys::TrashEnv::of(home.folders()));
    ASSERT_TRUE(far) << far.error().text;
    ASSERT_EQ(far->path, volume / ".Trash-0/files/far.bin");
    ReceiptItem item;
    item.original = volume / "work/far.bin";
    item.trashed = far->path;
    item.reclaim = 7;
    item.outcome = "Moved to the Trash";
    note_ident(item, true);
    History h;
    h.receipts.push_back(Receipt{::time(nullptr) + 60, "Reclaim", {item, moved(home, "near.txt", 20)}});
    const int64_t at = h.receipts[0].at;

    struct Step {
        const char* name;
        std::function<void()> act;
        model::TrashState far, near;
        uint64_t figure;
    };
    const std::string home_files = home.files();
    const Step steps[] = {
        {"both in the Trash", [] {}, model::TrashState::InTrash, model::TrashState::InTrash, 27},
        {"the volume taken away", [&] { volume.unmount(); }, model::TrashState::Away, model::TrashState::InTrash, 20},
        {"the volume back", [&] { ASSERT_TRUE(volume.mount()); }, model::TrashState::InTrash,
         model::TrashState::InTrash, 27},
        {"the home Trash's files/ gone", [&] { testing_support::remove_all(home_files); }, model::TrashState::InTrash,
         model::TrashState::Gone, 7},
    };
    Counted count;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        EXPECT_EQ(h.receipts[0].items[0].trash_state(at), s.far);
        EXPECT_EQ(h.receipts[0].items[1].trash_state(at), s.near);
        EXPECT_EQ(count.refreshed(h), s.figure);
        EXPECT_EQ(count.count.state(h, 0, 0), s.far);
        EXPECT_EQ(count.count.state(h, 0, 1), s.near);
    }
}

namespace {

// A kind of file system that the test can hold, as a volume that stops
// answering holds whatever asks it: each call for a folder under `held`
// waits while the gate is shut. Counts the calls for each. Its state is
// shared with the calls: a look or count the test leaves behind may still
// ask after the test has ended.
class Gate {
public:
    explicit Gate(std::string held) : s_(std::make_shared<State>()) { s_->held = std::move(held); }
    ~Gate() { open(); }

    model::FsKindOf kind_of() {
        return [s = s_](int, const std::string& folder) {
            std::unique_lock guard(s->lock);
            if (folder.starts_with(s->held)) {
                ++s->calls;
                const int mine = s->calls;
                s->opened.wait(guard, [&] {
                    return s->open || (s->shut_calls > 0 && mine > s->shut_calls) || s->passes > 0;
                });
                if (!s->open && !(s->shut_calls > 0 && mine > s->shut_calls)) --s->passes;
            }
            return std::string("ext4");
        };
    }
    // Holds every call from now on, or only the next `calls` of them.
    void shut(int calls = 0) {
        std::lock_guard guard(s_->lock);
        s_->open = false;
        s_->shut_calls = calls == 0 ? 0 : s_->calls + calls;
    }
    void open() {
        {
            std::lock_guard guard(s_->lock);
            s_->open = true;
        }
        s_->opened.notify_all();
    }
    int calls() {
        std::lock_guard guard(s_->lock);
        return s_->calls;
    }
    // Lets the next `n` calls held through, and holds the rest.
    void pass(int n) {
        {
            std::lock_guard guard(s_->lock);
            s_->passes += n;
        }
        s_->opened.notify_all();
    }
    // Waits until `n` calls have come, for at most 30 s; whether they did.
    bool wait_for_calls(int n) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (calls() < n) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

private:
    struct State {
        std::string held;
        std::mutex lock;
        std::condition_variable opened;
        bool open = true;
        int calls = 0;
        int shut_calls = 0;  // past this many calls, they go through
        int passes = 0;      // held calls to let through
    };
    std::shared_ptr<State> s_;
};

// As the window has it: a look this late reads away. Shorter, a look at a
// Trash that answers could pass for late on a loaded machine.
constexpr auto LATE = model::TrashCount::LATE;

}  // namespace

// A Trash whose look does not answer within the time allowed reads away:
// its items are not connected, cannot be put back and are left out of the
// figure, while another Trash's keep their state. No second look at it
// begins while one is out, however many refreshes ask. Once the look
// answers, one begun after it does too, and the Trash is back.
TEST(TrashCount, ATrashWhoseLookDoesNotAnswerIsAwayAndNoOther) {
    Home near, far;
    History h;
    h.receipts.push_back(Receipt{::time(nullptr) + 60, "Reclaim", {moved(near, "a.txt", 20), moved(far, "b.txt", 1)}});
    Gate gate(far.trash());
    Counted c(gate.kind_of(), LATE);
    ASSERT_EQ(c.counted(h), 21u);

    gate.shut();
    const int calls = gate.calls();
    const int wakes = *c.wakes;
    c.count.refresh();
    ASSERT_TRUE(c.until([&] { return c.count.state(h, 0, 1) == model::TrashState::Away; })) << "never away";
    // The window is woken to show it, at the moment its look turned late
    // (the polls here may mark it first).
    EXPECT_TRUE(c.until([&] { return *c.wakes > wakes; }, 10 * LATE)) << "the window is never woken to show it";
    EXPECT_EQ(c.count.state(h, 0, 0), model::TrashState::InTrash);
    EXPECT_EQ(c.count.bytes(), 20u);
    EXPECT_TRUE(c.count.reachable(h, 0, 0));
    EXPECT_FALSE(c.count.reachable(h, 0, 1));
    for (int i = 0; i < 5; ++i) c.count.refresh();
    std::this_thread::sleep_for(LATE);
    EXPECT_EQ(gate.calls(), calls + 1) << "one look out at a time";

    gate.open();
    ASSERT_TRUE(c.until([&] { return c.count.state(h, 0, 1) == model::TrashState::InTrash; })) << "never back";
    EXPECT_EQ(c.count.bytes(), 21u);
    EXPECT_TRUE(c.count.reachable(h, 0, 1));
}

// A count held up (a Trash of many items on a slow volume) while the looks
// at its Trash answer does not make the Trash away: its items are not
// answered for yet, so they show no state, and nothing is summed for them.
TEST(TrashCount, ACountStillRunningWhileItsLooksAnswerIsNotAway) {
    Home home;
    History h = three_moved(home);
    Gate gate(home.trash());
    Counted c(gate.kind_of(), LATE);
    gate.shut(1);  // the count's own look, which comes first
    c.count.follow(h);
    c.count.recount();
    while (gate.calls() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto held = std::chrono::steady_clock::now() + 3 * LATE;
    while (std::chrono::steady_clock::now() < held) {
        c.count.refresh();
        std::this_thread::sleep_for(LATE / 4);
        c.count.collect_answers();
    }
    EXPECT_EQ(c.count.state(h, 0, 0), std::nullopt);
    EXPECT_EQ(c.count.bytes(), 0u);
    EXPECT_TRUE(c.count.reachable(h, 0, 0));
    gate.open();
    c.settle();
    EXPECT_EQ(c.count.state(h, 0, 0), model::TrashState::InTrash);
    EXPECT_EQ(c.count.bytes(), 321u);
}

// What this program just did shows before any count answers: the items it
// moved are in the Trash, one it put back is back, and the Trash it moved
// to answered, even one a late look had made away. The count's own answer
// follows: here, an entry emptied meanwhile.
TEST(TrashCount, WhatThisProgramDidShowsUntilACountAnswers) {
    Home near, far;
    History h;
    h.receipts.push_back(Receipt{::time(nullptr) + 60, "Reclaim", {moved(far, "old.txt", 4000)}});
    Gate gate(far.trash());
    Counted c(gate.kind_of(), LATE);
    ASSERT_EQ(c.counted(h), 4000u);
    gate.shut();
    c.count.refresh();
    ASSERT_TRUE(c.until([&] { return c.count.state(h, 0, 0) == model::TrashState::Away; }));

    h.receipts.push_back(Receipt{::time(nullptr) + 61, "Reclaim", {moved(near, "a.txt", 1), moved(far, "b.txt", 20)}});
    ASSERT_EQ(::unlink(h.receipts[1].items[0].trashed->c_str()), 0);  // emptied before anything counts
    c.count.moved(h, 1);
    EXPECT_EQ(c.count.state(h, 1, 0), model::TrashState::InTrash);
    EXPECT_EQ(c.count.state(h, 1, 1), model::TrashState::InTrash);
    EXPECT_EQ(c.count.state(h, 0, 0), model::TrashState::InTrash) << "its Trash answered the move";
    EXPECT_TRUE(c.count.reachable(h, 0, 0));
    EXPECT_EQ(c.count.bytes(), 4021u);

    h.receipts[0].items[0].put_back = true;
    c.count.put_back(h, 0, 0);
    EXPECT_EQ(c.count.state(h, 0, 0), model::TrashState::Gone);
    EXPECT_EQ(c.count.bytes(), 21u);

    gate.open();
    ASSERT_TRUE(c.until([&] { return c.count.state(h, 1, 0) == model::TrashState::Gone; })) << "the count's answer";
    c.settle();
    EXPECT_EQ(c.count.state(h, 1, 1), model::TrashState::InTrash);
    EXPECT_EQ(c.count.bytes(), 20u);
}

// Earlier receipts joined before this run's (a history file that could not
// be read at first, read at a save) move this run's receipts down: what
// the count answered goes with each item, by its receipt's time and Trash
// path, and the earlier items wait for a count of their own.
TEST(TrashCount, AnswersFollowTheirItemsWhenEarlierReceiptsJoinBefore) {
    Home home;
    History h = three_moved(home);
    ASSERT_EQ(::unlink(h.receipts[0].items[1].trashed->c_str()), 0);
    Gate gate(home.trash());
    Counted c(gate.kind_of(), LATE);
    ASSERT_EQ(c.counted(h), 301u);

    History joined;
    joined.receipts.push_back(Receipt{h.receipts[0].at - 3600, "Reclaim", {moved(home, "d.txt", 4000, true)}});
    joined.receipts.push_back(h.receipts[0]);
    gate.shut();
    c.count.follow(joined);
    EXPECT_EQ(c.count.state(joined, 1, 0), model::TrashState::InTrash);
    EXPECT_EQ(c.count.state(joined, 1, 1), model::TrashState::Gone);
    EXPECT_EQ(c.count.state(joined, 1, 2), model::TrashState::InTrash);
    EXPECT_EQ(c.count.state(joined, 0, 0), std::nullopt);
    EXPECT_EQ(c.count.bytes(), 301u);
    gate.open();
    EXPECT_EQ(c.refreshed(joined), 4301u);
    EXPECT_EQ(c.count.state(joined, 0, 0), model::TrashState::InTrash);
}

// At start the copies of the items are made on a thread of their own, and
// the first refresh may come before they are: it is made as soon as they
// are taken in, and the window is woken for that, so the first count does
// not wait for the next refresh.
TEST(TrashCount, ARefreshAskedWhileTheCopiesAreMadeLooksOnceTheyAre) {
    Home home;
    History h = three_moved(home);
    for (int i = 0; i < 2000; ++i) h.receipts.push_back(Receipt{h.receipts[0].at, "Reclaim", h.receipts[0].items});
    Counted c(telling_kind);
    c.count.copy_receipts_ahead(h);
    c.count.refresh();
    ASSERT_TRUE(c.until([&] {
        c.count.follow(h);
        return c.count.state(h, 0, 0) == model::TrashState::InTrash;
    })) << "never counted";
    EXPECT_GT(*c.wakes, 0);
    EXPECT_EQ(c.count.state(h, 2000, 2), model::TrashState::InTrash);
}

namespace {

// A file system whose folder times do not tell every change, as FUSE's and
// NFS's do not.
std::string untelling_kind(int, const std::string&) { return "fuse"; }

// The Trash paths of the items a count judges, recorded from its threads.
class Judged {
public:
    model::ItemJudged hook() const {
        return [s = s_](std::string_view trashed) {
            std::lock_guard guard(s->lock);
            s->paths.emplace_back(trashed);
        };
    }
    // Those judged since the last call, sorted.
    std::vector<std::string> take() {
        std::lock_guard guard(s_->lock);
        std::vector<std::string> out = std::move(s_->paths);
        s_->paths.clear();
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    struct State {
        std::mutex lock;
        std::vector<std::string> paths;
    };
    std::shared_ptr<State> s_ = std::make_shared<State>();
};

// A receipt of `n` files moved to the home's Trash, a byte each.
History many_moved(const Home& home, size_t n) {
    Receipt r{::time(nullptr) + 60, "Reclaim", {}};
    for (size_t i = 0; i < n; ++i) r.items.push_back(moved(home, 'f' + std::to_string(i), 1));
    History h;
    h.receipts.push_back(std::move(r));
    return h;
}

std::vector<std::string> trashed_of(const History& h, std::initializer_list<size_t> items) {
    std::vector<std::string> out;
    for (const size_t i : items) out.push_back(*h.receipts[0].items[i].trashed);
    std::sort(out.begin(), out.end());
    return out;
}

model::CountedItems copies_of(const History& h) {
    model::CountedItems c;
    for (const Receipt& r : h.receipts)
        for (const ReceiptItem& item : r.items) c.add(item, r.at);
    return c;
}

}  // namespace

// Which items a count judges again where the folder times do not tell, set
// against what the count before it answered and listed: an item answered
// away or without its record, one new to the count, and one whose entry or
// record came or went since; not one answered otherwise, unless the rolling
// share comes to it. Every item where the folders are not the ones listed
// before, or that listing was not whole; and where the times do tell.
TEST(TrashCount, ACountWhereTimesDoNotTellJudgesWhatMayHaveChanged) {
    Home home;
    const History h = many_moved(home, 120);  // a rolling share of 2
    const model::CountedItems items = copies_of(h);
    const std::string folder = home.files();
    const int64_t now = model::wall_clock_ns();
    const model::TrashVerdict first = model::count_trash(folder, now, untelling_kind, items);
    ASSERT_TRUE(first.listing.whole);
    ASSERT_EQ(std::count(first.states.begin(), first.states.end(), model::TrashState::InTrash), 120);
    using L = model::TrashListing;
    constexpr uint8_t UNANSWERED = model::EarlierCount::UNANSWERED;
    struct Case {
        const char* name;
        std::function<void(model::EarlierCount&)> before;
        model::FsKindOf kind;
        std::vector<size_t> judged;  // besides the rolling share, items 60 and 61
    };
    const auto answered = [](uint8_t state) {
        return [state](model::EarlierCount& e) { e.states[7] = state; };
    };
    const std::vector<size_t> all = [] {
        std::vector<size_t> v(120);
        for (size_t i = 0; i < v.size(); ++i) v[i] = i;
        return v;
    }();
    const Case cases[] = {
        {"nothing changed", [](model::EarlierCount&) {}, untelling_kind, {}},
        {"answered away", answered(static_cast<uint8_t>(model::TrashState::Away)), untelling_kind, {7}},
        {"answered without its record", answered(static_cast<uint8_t>(model::TrashState::NoRecord)), untelling_kind,
         {7}},
        {"answered as another's", answered(static_cast<uint8_t>(model::TrashState::Other)), untelling_kind, {}},
        {"new to the count", answered(UNANSWERED), untelling_kind, {7}},
        {"its entry came since", [](model::EarlierCount& e) { e.listing.listed[7] = L::RECORD_LISTED; },
         untelling_kind, {7}},
        {"its record went since",
         [](model::EarlierCount& e) { e.listing.listed[7] = L::ENTRY_LISTED | L::RECORD_LISTED | 4; },
         untelling_kind, {7}},
        {"another files folder", [](model::EarlierCount& e) { ++e.listing.files_ino; }, untelling_kind, all},
        {"another info folder", [](model::EarlierCount& e) { ++e.listing.info_dev; }, untelling_kind, all},
        {"another folder number, where numbers do not last",
         [](model::EarlierCount& e) {
             ++e.listing.files_ino;
             e.listing.numbers_last = false;
         },
         untelling_kind, {}},
        {"a listing not whole", [](model::EarlierCount& e) { e.listing.whole = false; }, untelling_kind, all},
        {"folder times that tell", [](model::EarlierCount&) {}, telling_kind, all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model::EarlierCount earlier;
        for (const model::TrashState s : first.states) earlier.states.push_back(static_cast<uint8_t>(s));
        earlier.listing = first.listing;
        earlier.roll = 60;
        c.before(earlier);
        Judged judged;

        const model::TrashVerdict v = model::count_trash(folder, now, c.kind, items, &earlier, judged.hook());

        std::vector<size_t> want = c.judged;
        if (want.size() != all.size()) {
            want.push_back(60);
            want.push_back(61);
        }
        std::vector<std::string> paths;
        for (const size_t i : want) paths.push_back(*h.receipts[0].items[i].trashed);
        std::sort(paths.begin(), paths.end());
        EXPECT_EQ(judged.take(), paths);
        // What is judged is found as it is; the rest keeps its answer.
        EXPECT_EQ(v.states[7], c.judged.empty() ? static_cast<model::TrashState>(earlier.states[7])
                                                : model::TrashState::InTrash);
        EXPECT_EQ(v.states[60], model::TrashState::InTrash);
        if (want.size() != all.size()) {
            EXPECT_EQ(v.roll, 62u) << "the next share follows this one";
        }
    }
}

// Within the rolling share, an entry found in the Trash before that still
// looks as it did then keeps its answer without its record read; one that
// looks otherwise is judged whole: its record read, and a file trashed
// later under its name not taken for it.
TEST(TrashCount, TheRollingShareReadsTheRecordOnlyOfAnEntryThatLooksOtherThanBefore) {
    Home home;
    const History h = many_moved(home, 4);
    const model::CountedItems items = copies_of(h);
    const std::string folder = home.files();
    const int64_t now = model::wall_clock_ns();
    const model::TrashVerdict first = model::count_trash(folder, now, untelling_kind, items);
    ASSERT_EQ(first.looks.size(), 4u);
    ASSERT_EQ(std::count(first.states.begin(), first.states.end(), model::TrashState::InTrash), 4);
    const auto entry = [&](size_t i) { return *h.receipts[0].items[i].trashed; };

    // 1: its record spoilt, the entry as it was. 2: the same, the entry
    // written again since. 3: another file trashed and put in its place,
    // entry and record, as a Trash emptied and filled again leaves it.
    testing_support::write_deep(info_of(home, entry(1)), "not a record");
    testing_support::write_deep(info_of(home, entry(2)), "not a record");
    const timespec earlier_times[2] = {{1'000'000, 0}, {1'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, entry(2).c_str(), earlier_times, 0), 0);
    const ReceiptItem other = moved(home, "other", 1);
    ASSERT_EQ(::rename(other.trashed->c_str(), entry(3).c_str()), 0);
    ASSERT_EQ(::rename(info_of(home, *other.trashed).c_str(), info_of(home, entry(3)).c_str()), 0);

    model::EarlierCount earlier;
    for (const model::TrashState s : first.states) earlier.states.push_back(static_cast<uint8_t>(s));
    earlier.looks = first.looks;
    earlier.listing = first.listing;
    earlier.began_ns = now - 300 * SECOND;  // the share is every item
    Judged judged;
    const model::TrashVerdict v = model::count_trash(folder, now, untelling_kind, items, &earlier, judged.hook());

    EXPECT_EQ(judged.take().size(), 4u);
    EXPECT_EQ(v.states, (std::vector<model::TrashState>{model::TrashState::InTrash, model::TrashState::InTrash,
                                                        model::TrashState::NoRecord, model::TrashState::Other}));
    // A count judging every item reads every record.
    EXPECT_EQ(model::count_trash(folder, now, untelling_kind, items).states[1], model::TrashState::NoRecord);
}

// Over a Trash whose folder times do not tell, the periodic refresh judges
// only the rolling share while nothing changes, and an item whose entry or
// record went, or came back, at the next refresh; every item comes round
// within 60 refreshes of 5 s. After a move every item is judged.
TEST(TrashCount, WhereTimesDoNotTellARefreshJudgesWhatChangedAndEveryItemWithinSixty) {
    Home home;
    const History h = many_moved(home, 120);
    Judged judged;
    Counted c(untelling_kind, TrashCount::LATE, judged.hook());
    c.set_now(model::wall_clock_ns());
    c.period_ns = 5 * SECOND;
    ASSERT_EQ(c.counted(h), 120u);
    EXPECT_EQ(judged.take().size(), 120u) << "a count after a move judges every item";

    EXPECT_EQ(c.refreshed(h), 120u);
    EXPECT_EQ(judged.take(), trashed_of(h, {0, 1})) << "only the rolling share";

    const std::string& entry = *h.receipts[0].items[50].trashed;
    ASSERT_EQ(::rename(entry.c_str(), (home / "aside").c_str()), 0);
    EXPECT_EQ(c.refreshed(h), 119u);
    EXPECT_EQ(judged.take(), trashed_of(h, {2, 3, 50}));
    EXPECT_EQ(c.count.state(h, 0, 50), model::TrashState::Gone);
    ASSERT_EQ(::rename((home / "aside").c_str(), entry.c_str()), 0);
    EXPECT_EQ(c.refreshed(h), 120u);
    EXPECT_EQ(judged.take(), trashed_of(h, {4, 5, 50}));

    const std::string record = info_of(home, *h.receipts[0].items[80].trashed);
    ASSERT_EQ(::rename(record.c_str(), (home / "aside").c_str()), 0);
    EXPECT_EQ(c.refreshed(h), 119u);
    EXPECT_EQ(judged.take(), trashed_of(h, {6, 7, 80}));
    EXPECT_EQ(c.count.state(h, 0, 80), model::TrashState::NoRecord);

    // Every item within 60 refreshes, counted from the first after the move.
    ASSERT_EQ(::rename((home / "aside").c_str(), record.c_str()), 0);
    std::set<std::string> seen;
    for (const std::string& t : trashed_of(h, {0, 1, 2, 3, 4, 5, 6, 7})) seen.insert(t);
    for (int refresh = 5; refresh <= 60; ++refresh) {
        EXPECT_EQ(c.refreshed(h), 120u);
        for (const std::string& t : judged.take()) seen.insert(t);
    }
    EXPECT_EQ(seen.size(), 120u);
}

// An item a count found without a readable record, its record put right in
// place (its name in the listing unchanged), is judged at the next refresh
// and is in the Trash again: a passing fault heals as before.
TEST(TrashCount, WhereTimesDoNotTellAnItemWithoutItsRecordHealsAtTheNextRefresh) {
    Home home;
    const History h = many_moved(home, 3);
    const std::string record = info_of(home, *h.receipts[0].items[1].trashed);
    const std::string text = testing_support::read_text(record);
    testing_support::write_deep(record, "not a record");
    Counted c(untelling_kind);
    c.period_ns = 5 * SECOND;
    ASSERT_EQ(c.counted(h), 2u);
    ASSERT_EQ(c.count.state(h, 0, 1), model::TrashState::NoRecord);
    testing_support::write_deep(record, text);
    EXPECT_EQ(c.refreshed(h), 3u);
    EXPECT_EQ(c.count.state(h, 0, 1), model::TrashState::InTrash);
}

// The Trash emptied (its folders taken away) and a file of the same name
// trashed again between two refreshes: the folders are not the ones listed
// before, so every item is judged, and the item is not taken for the new
// file.
TEST(TrashCount, WhereTimesDoNotTellATrashEmptiedAndFilledAgainReadsRight) {
    Home home;
    History h = many_moved(home, 3);
    Counted c(untelling_kind);
    c.period_ns = 5 * SECOND;
    ASSERT_EQ(c.counted(h), 3u);
    ASSERT_EQ(c.refreshed(h), 3u);
    // Emptied: the Trash's folders go, kept aside here so that the new ones
    // cannot be handed their numbers.
    ASSERT_EQ(::rename(home.trash().c_str(), (home / "emptied").c_str()), 0);
    (void)moved(home, "f1", 1);
    EXPECT_EQ(c.refreshed(h), 0u);
    EXPECT_EQ(c.count.state(h, 0, 0), model::TrashState::Gone);
    EXPECT_EQ(c.count.state(h, 0, 1), model::TrashState::Other);
}

// A count looks at a Trash's folders and lists them through the same
// descriptors: the Trash renamed away as the count reads its kind, and back
// before the next look, is counted as it is, not as emptied.
TEST(TrashCount, ACountListsTheFoldersItLookedAt) {
    Home home;
    const History h = three_moved(home);
    std::atomic<int> calls{0};
    Counted c([&](int, const std::string&) {
        if (calls++ == 0) {
            EXPECT_EQ(::rename(home.trash().c_str(), (home / "away").c_str()), 0);
        }
        return std::string("ext4");
    });
    c.set_now(latest_change(home) + 5 * SECOND);
    EXPECT_EQ(c.counted(h), 321u);
    ASSERT_EQ(::rename((home / "away").c_str(), home.trash().c_str()), 0);
    c.set_now(model::wall_clock_ns() + 10 * SECOND);
    EXPECT_EQ(c.refreshed(h), 321u);
    EXPECT_EQ(c.count.state(h, 0, 0), model::TrashState::InTrash);
}

// Two receipts of one second whose items have one Trash path (the first
// emptied, a file of the same name trashed again): each keeps an answer of
// its own when an earlier receipt is joined before them, whether carried
// over at once or answered by a count over the copies of before.
TEST(TrashCount, ItemsOfOneSecondAndOnePathKeepTheirOwnAnswersAcrossAJoin) {
    Home home;
    const int64_t at = ::time(nullptr) + 60;
    const ReceiptItem first = moved(home, "a/x", 4000);
    ASSERT_EQ(::unlink(first.trashed->c_str()), 0);
    ASSERT_EQ(::unlink(info_of(home, *first.trashed).c_str()), 0);
    const ReceiptItem second = moved(home, "b/x", 20);
    ASSERT_EQ(first.trashed, second.trashed);
    History h;
    h.receipts = {Receipt{at, "Reclaim", {first}}, Receipt{at, "Reclaim", {second}}};
    History joined;
    joined.receipts = {Receipt{at - 3600, "Reclaim", {moved(home, "d.txt", 1)}}, h.receipts[0], h.receipts[1]};
    for (const bool counted_before : {false, true}) {
        SCOPED_TRACE(counted_before ? "answered by a count over the copies of before" : "carried over at once");
        Gate gate(home.trash());
        Counted c(gate.kind_of(), LATE);
        ASSERT_EQ(c.counted(h), 20u);
        ASSERT_EQ(c.count.state(h, 0, 0), model::TrashState::Other);
        gate.shut();
        if (counted_before) {
            // A count over the copies of before, held as it looks, answers
            // once the receipts are joined.
            c.count.recount();
            ASSERT_TRUE(gate.wait_for_calls(1));
            c.count.follow(joined);
            gate.pass(1);
            ASSERT_TRUE(gate.wait_for_calls(2)) << "the count over the joined copies";
            ASSERT_TRUE(c.until([&] { return c.count.state(joined, 1, 0).has_value(); }));
        } else {
            c.count.follow(joined);
        }
        EXPECT_EQ(c.count.state(joined, 1, 0), model::TrashState::Other);
        EXPECT_EQ(c.count.state(joined, 2, 0), model::TrashState::InTrash);
        EXPECT_EQ(c.count.bytes(), 20u);
        gate.open();
        c.settle();
        EXPECT_EQ(c.count.state(joined, 2, 0), model::TrashState::InTrash);
    }
}

// An answer collected while the receipts are followed (a receipt added, say)
// is reported by the next collect_answers, with the figure it changed.
TEST(TrashCount, AnAnswerCollectedWhileFollowingIsReported) {
    Home home;
    History h = three_moved(home);
    Counted c(telling_kind);
    c.count.follow(h);
    c.count.recount();
    ASSERT_TRUE(c.count.wait_idle(std::chrono::seconds(30)));
    h.receipts.push_back(Receipt{h.receipts[0].at + 1, "Reclaim", {moved(home, "d.txt", 4000)}});
    c.count.follow(h);  // the answer above is collected here
    EXPECT_TRUE(c.count.collect_answers());
    EXPECT_EQ(c.count.bytes(), 321u);
    EXPECT_FALSE(c.count.collect_answers()) << "reported once";
}

// A count assigned over one that has looks out and copies being made ahead
// stops that one's threads and waits for its copies, and counts on its own.
TEST(TrashCount, ACountAssignedOverARunningOneTakesItsPlace) {
    Home home;
    History h = three_moved(home);
    for (int i = 0; i < 2000; ++i)
        h.receipts.push_back(Receipt{h.receipts[0].at + 1 + i, "Reclaim", h.receipts[0].items});
    Counted c(telling_kind);
    ASSERT_GT(c.counted(h), 0u);
    c.count.refresh();
    c.count.copy_receipts_ahead(h);
    c.count = TrashCount(Counted::options(telling_kind, c.clock, c.wakes, TrashCount::LATE));
    h.receipts.resize(1);
    EXPECT_EQ(c.counted(h), 321u);
    EXPECT_EQ(c.count.state(h, 0, 2), model::TrashState::InTrash);
}

namespace {

// The DeletionDate a move whose answer was lost wrote in its record.
constexpr const char* UNTOLD_DATE = "2026-01-02T03:04:05";

// Where a move that could not be told left its item.
enum class Left { FileInTrash, FileAtOriginal, FolderInTrash, FolderAtOriginal, Emptied };

// A file of that text at the path, its folders made.
void put(const std::string& path, std::string_view text) {
    testing_support::make_dirs(std::string(paths::parent(path)));
    testing_support::write_deep(path, text);
}

// A line of `reclaim` bytes whose move to the home's Trash could not be
// told, as such a move leaves it: the record of work/<name> in the Trash,
// dated UNTOLD_DATE, and the item where `left` says (a folder that did not
// move beside the empty folder made for it in the Trash).
ReceiptItem untold_line(const Home& home, const std::string& name, Left left, uint64_t reclaim) {
    ReceiptItem item;
    item.original = home / ("work/" + name);
    item.reclaim = reclaim;
    const std::string entry = home.files() + "/" + name;
    item.untold = model::Untold{entry, UNTOLD_DATE};
    item.outcome = "Stayed: could not tell whether it moved (Input/output error (os error 5)): it is at " +
                   item.original + " or at " + entry;
    put(home.info() + "/" + name + ".trashinfo", sys::info_text(item.original, UNTOLD_DATE));
    switch (left) {
        case Left::FileInTrash: put(entry, "item"); break;
        case Left::FileAtOriginal: put(item.original, "item"); break;
        case Left::FolderInTrash: put(entry + "/inside", "item"); break;
        case Left::FolderAtOriginal:
            put(item.original + "/inside", "item");
            testing_support::make_dirs(entry);
            break;
        case Left::Emptied:
            testing_support::make_dirs(home.files());
            EXPECT_EQ(::unlink((home.info() + "/" + name + ".trashinfo").c_str()), 0);
            break;
    }
    return item;
}

}  // namespace

// A line whose move could not be told is in the Trash where its entry holds
// the record that move wrote (its original and date), and for a folder
// only while nothing is at its original: the move made an empty folder in
// the Trash for it first. There Put back finds it and its bytes count;
// anywhere else one count reads "could not tell", never stayed or emptied,
// and counts nothing.
TEST(TrashCount, AnUntoldLineIsInTheTrashOnlyWhereItsOwnRecordSaysSo) {
    struct Case {
        const char* name;
        Left left;
        std::function<void(const Home&, const ReceiptItem&)> meanwhile;
        model::TrashState judged;   // by its own look
        model::TrashState read;     // by one count
    };
    const auto nothing = [](const Home&, const ReceiptItem&) {};
    const Case cases[] = {
        {"a file in the Trash", Left::FileInTrash, nothing, model::TrashState::InTrash, model::TrashState::InTrash},
        {"a folder in the Trash", Left::FolderInTrash, nothing, model::TrashState::InTrash,
         model::TrashState::InTrash},
        {"a folder still at its original", Left::FolderAtOriginal, nothing, model::TrashState::AtOriginal,
         model::TrashState::Untold},
        {"a file still at its original", Left::FileAtOriginal, nothing, model::TrashState::AtOriginal,
         model::TrashState::Untold},
        {"a folder in the Trash, another made at its original", Left::FolderInTrash,
         [](const Home&, const ReceiptItem& item) { testing_support::make_dirs(item.original); },
         model::TrashState::AtOriginal, model::TrashState::Untold},
        {"a file in the Trash under another move's record", Left::FileInTrash,
         [](const Home& home, const ReceiptItem& item) {
             put(home.info() + "/x.trashinfo", sys::info_text(item.original, "2026-01-02T03:04:06"));
         },
         model::TrashState::Other, model::TrashState::Untold},
        {"a file in the Trash without its record", Left::FileInTrash,
         [](const Home& home, const ReceiptItem&) { ASSERT_EQ(::unlink((home.info() + "/x.trashinfo").c_str()), 0); },
         model::TrashState::NoRecord, model::TrashState::Untold},
        {"emptied", Left::Emptied, nothing, model::TrashState::Gone, model::TrashState::Untold},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const model::FsKindOf& kind : {model::FsKindOf(telling_kind), model::FsKindOf(untelling_kind)}) {
            Home home;
            History h;
            h.receipts.push_back(Receipt{::time(nullptr), "Reclaim",
                                         {moved(home, "kept.txt", 20), untold_line(home, "x", c.left, 4000)}});
            c.meanwhile(home, h.receipts[0].items[1]);
            const ReceiptItem& line = h.receipts[0].items[1];
            EXPECT_EQ(line.trash_state(h.receipts[0].at), c.judged);

            Counted count(kind);
            const bool in_trash = c.read == model::TrashState::InTrash;
            EXPECT_EQ(count.counted(h), in_trash ? 4020u : 20u);
            EXPECT_EQ(count.count.state(h, 0, 1), c.read);
            EXPECT_EQ(count.count.state(h, 0, 0), model::TrashState::InTrash);
        }
    }
}

// One look never settles an untold line: it reads "could not tell" until
// answers more than a minute apart, by the looks' clock, agree, and then
// reads what they agree on. A look that finds it in the Trash shows it
// there at once, and one that no longer does makes it untold again. While
// it reads so, a refresh that finds the Trash as it was looks only at it;
// once settled, at nothing.
TEST(TrashCount, AnUntoldLineSettlesOnlyWhereLooksAMinuteApartAgree) {
    for (const bool telling : {true, false}) {
        SCOPED_TRACE(telling ? "folder times that tell" : "folder times that do not tell");
        Home home;
        History h;
        h.receipts.push_back(
            Receipt{::time(nullptr), "Reclaim",
                    {moved(home, "kept.txt", 20), untold_line(home, "x", Left::FileAtOriginal, 4000)}});
        const ReceiptItem& line = h.receipts[0].items[1];
        const std::vector<std::string> only_it{line.untold->trashed};
        Judged judged;
        Counted c(telling ? telling_kind : untelling_kind, TrashCount::LATE, judged.hook());
        const int64_t start = model::wall_clock_ns() + 10 * SECOND;
        c.set_now(start);
        ASSERT_EQ(c.counted(h), 20u);
        (void)judged.take();
        struct Step {
            const char* name;
            int64_t at;  // after the start
            std::function<void()> act;
            model::TrashState read;
            std::vector<std::string> judged;  // by the refresh where folder times tell; none where the Trash changed
        };
        const std::string entry = line.untold->trashed, record = info_of(home, entry);
        const auto nothing = [] {};
        const Step steps[] = {
            {"half a minute on", 30 * SECOND, nothing, model::TrashState::Untold, only_it},
            {"a minute on, to the nanosecond", 60 * SECOND, nothing, model::TrashState::Untold, only_it},
            {"past a minute", 61 * SECOND, nothing, model::TrashState::AtOriginal, only_it},
            {"settled", 70 * SECOND, nothing, model::TrashState::AtOriginal, {}},
            {"found in the Trash", 75 * SECOND,
             [&] { ASSERT_EQ(::rename(line.original.c_str(), entry.c_str()), 0); }, model::TrashState::InTrash, {}},
            {"emptied", 80 * SECOND,
             [&] {
                 ASSERT_EQ(::unlink(entry.c_str()), 0);
                 ASSERT_EQ(::unlink(record.c_str()), 0);
             },
             model::TrashState::Untold, {}},
            {"emptied, past a minute", 141 * SECOND, nothing, model::TrashState::Gone, only_it},
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(s.name);
            s.act();
            c.set_now(start + s.at);
            EXPECT_EQ(c.refreshed(h), s.read == model::TrashState::InTrash ? 4020u : 20u);
            EXPECT_EQ(c.count.state(h, 0, 1), s.read);
            EXPECT_EQ(c.count.state(h, 0, 0), model::TrashState::InTrash);
            const std::vector<std::string> seen = judged.take();
            if (!telling || (s.judged.empty() && seen.size() > 1)) continue;  // a count of the Trash
            EXPECT_EQ(seen, s.judged);
        }
    }
}

// A put back whose answer was lost leaves its line untold, with its words,
// whatever one look finds: the item may be on its way out. Found in the
// Trash, it can be put back again at once; looks a minute apart that agree
// it is gone settle it. The words stay with the line when earlier receipts
// join before it, and go once a put back is told.
TEST(TrashCount, APutBackWhoseAnswerWasLostLeavesItsLineUntold) {
    Home home;
    History h = three_moved(home);
    const std::string entry = *h.receipts[0].items[1].trashed;
    Counted c(telling_kind);
    const int64_t start = model::wall_clock_ns() + 10 * SECOND;
    c.set_now(start);
    ASSERT_EQ(c.counted(h), 321u);

    // Its entry left for the place beside its original, as the lost
    // rename did.
    ASSERT_EQ(::rename(entry.c_str(), (h.receipts[0].items[1].original + ".stage").c_str()), 0);
    c.count.put_back_untold(h, 0, 1, "could not tell whether it moved");
    EXPECT_EQ(c.count.state(h, 0, 1), model::TrashState::Untold);
    EXPECT_EQ(c.count.untold_words(h, 0, 1), "could not tell whether it moved");
    EXPECT_EQ(c.count.untold_words(h, 0, 0), "");
    c.settle();
    EXPECT_EQ(c.count.state(h, 0, 1), model::TrashState::Untold) << "one look found it gone";
    EXPECT_EQ(c.count.bytes(), 301u);
    c.set_now(start + 61 * SECOND);
    EXPECT_EQ(c.refreshed(h), 301u);
    EXPECT_EQ(c.count.state(h, 0, 1), model::TrashState::Gone);

    // Another whose rename was not done: still in the Trash, so it shows
    // there, and its words go with it when earlier receipts join.
    c.count.put_back_untold(h, 0, 2, "words");
    EXPECT_EQ(c.count.state(h, 0, 2), model::TrashState::Untold);
    c.settle();
    EXPECT_EQ(c.count.state(h, 0, 2), model::TrashState::InTrash);
    History joined;
    joined.receipts = {Receipt{h.receipts[0].at - 3600, "Reclaim", {moved(home, "d.txt", 4000)}}, h.receipts[0]};
    c.count.follow(joined);
    EXPECT_EQ(c.count.untold_words(joined, 1, 2), "words");
    EXPECT_EQ(c.count.state(joined, 1, 2), model::TrashState::InTrash);
    joined.receipts[1].items[2].put_back = true;
    c.count.put_back(joined, 1, 2);
    EXPECT_EQ(c.count.untold_words(joined, 1, 2), "");
    EXPECT_EQ(c.count.state(joined, 1, 2), model::TrashState::Gone);
}

namespace {

// A count whose judgements cost `per_item` each by the clock of `c`, and
// that waits at its first judgement while `hold` is set, until `go` is:
// what a count of a large Trash on a slow volume costs, and a look made
// while it runs.
struct SlowCount {
    struct Gate {
        std::mutex lock;
        std::condition_variable opened;
        bool hold = false, held = false, go = false;
    };
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    std::shared_ptr<std::map<std::string, std::vector<int64_t>>> judged_at =
        std::make_shared<std::map<std::string, std::vector<int64_t>>>();
    std::shared_ptr<std::mutex> judged_lock = std::make_shared<std::mutex>();

    // The clock the count's looks read.
    std::shared_ptr<std::atomic<int64_t>> clock = std::make_shared<std::atomic<int64_t>>(0);

    model::ItemJudged hook(int64_t per_item) const {
        return [gate = gate, at = judged_at, lock = judged_lock, clock = std::weak_ptr(clock),
                per_item](std::string_view trashed) {
            {
                std::unique_lock guard(gate->lock);
                if (gate->hold) {
                    gate->held = true;
                    gate->opened.notify_all();
                    gate->opened.wait(guard, [&] { return gate->go; });
                    gate->hold = false;
                }
            }
            if (const auto now = clock.lock()) {
                std::lock_guard guard(*lock);
                (*at)[std::string(trashed)].push_back(now->load());
                now->fetch_add(per_item);
            }
        };
    }
    void wait_held() const {
        std::unique_lock guard(gate->lock);
        ASSERT_TRUE(gate->opened.wait_for(guard, std::chrono::seconds(30), [&] { return gate->held; }));
    }
    void release() const {
        std::lock_guard guard(gate->lock);
        gate->go = true;
        gate->opened.notify_all();
    }
};

}  // namespace

// Where folder times do not tell, counts of a large Trash on a slow volume
// take longer than the refresh and wait between them; the rolling share of
// each is sized by the time since the one before, so every item is judged
// again within five minutes by the clock, plus the wait for a count.
TEST(TrashCount, WhereTimesDoNotTellEveryItemIsJudgedWithinFiveMinutesHoweverLongCountsTake) {
    Home home;
    const History h = many_moved(home, 120);
    SlowCount slow;
    auto c = std::make_unique<Counted>(untelling_kind, TrashCount::LATE, slow.hook(SECOND), slow.clock);
    const int64_t start = model::wall_clock_ns();
    c->set_now(start);
    c->period_ns = 5 * SECOND;
    ASSERT_EQ(c->counted(h), 120u);
    size_t counts = c->count.counts();
    while (c->clock->load() < start + 1200 * SECOND) {
        EXPECT_EQ(c->refreshed(h), 120u);
    }
    // A count judging a tenth of the items takes 12 s, more than the
    // refresh, and the next waits up to 30 s: far fewer counts than
    // refreshes.
    EXPECT_LT(c->count.counts() - counts, 1200 / 30 + 2);
    std::lock_guard guard(*slow.judged_lock);
    ASSERT_EQ(slow.judged_at->size(), 120u);
    for (const auto& [path, times] : *slow.judged_at) {
        // Five minutes, and at most the wait between two counts and what
        // one takes.
        for (size_t k = 1; k < times.size(); ++k) EXPECT_LE(times[k] - times[k - 1], 360 * SECOND) << path;
        EXPECT_GE(times.back(), start + (1200 - 360) * SECOND) << path;
    }
}

// A look that ends while a count runs leaves a count to follow where it saw
// a change since the last count: at once where the folder times tell, and
// where they do not, at the first refresh the counts' cost allows. An item
// found gone asks for a frame.
TEST(TrashCount, ALookEndingDuringACountLeavesACountToFollow) {
    for (const bool telling : {true, false}) {
        SCOPED_TRACE(telling ? "folder times that tell" : "folder times that do not tell");
        Home home;
        const History h = many_moved(home, 3);
        SlowCount slow;
        Counted c(telling ? telling_kind : untelling_kind, TrashCount::LATE, slow.hook(0), slow.clock);
        c.set_now(latest_change(home) + 5 * SECOND);
        c.period_ns = 5 * SECOND;
        ASSERT_EQ(c.counted(h), 3u);
        const size_t counts = c.count.counts();

        // A count running, held at its first judgement; an entry emptied,
        // and a look made and ended meanwhile.
        slow.gate->hold = true;
        c.count.recount();
        slow.wait_held();
        const std::string& entry = *h.receipts[0].items[2].trashed;
        ASSERT_EQ(::unlink(entry.c_str()), 0);
        ASSERT_EQ(::unlink(info_of(home, entry).c_str()), 0);
        const int wakes = c.wakes->load();
        c.count.refresh();
        // The look needs no count to end: let it, then the count.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        slow.release();
        c.settle();
        if (telling) {
            EXPECT_EQ(c.count.counts(), counts + 2) << "a count follows at once";
            EXPECT_EQ(c.count.bytes(), 2u);
            EXPECT_GT(c.wakes->load(), wakes);
        } else {
            EXPECT_EQ(c.count.counts(), counts + 1) << "the count waits for the refresh";
            EXPECT_EQ(c.refreshed(h), 2u);
            EXPECT_EQ(c.count.counts(), counts + 2);
            EXPECT_GT(c.wakes->load(), wakes);
        }
    }
}

// Where the folder times do not tell, a count that costs more than a tenth
// of the time holds the next back: refreshes within ten times its cost
// (never more than 30 s) count nothing, and the first after counts. Where
// they tell, a change is counted at the next refresh whatever counts cost.
TEST(TrashCount, CountsThatCostMoreThanATenthOfTheTimeWaitWhereFolderTimesDoNotTell) {
    struct Case {
        const char* name;
        bool telling;
        int64_t cost_per_item;
        int64_t wait;  // after the count began
    };
    const Case cases[] = {
        {"cheap counts, times that do not tell", false, 0, 5 * SECOND},
        {"2 s counts, times that do not tell", false, 2 * SECOND / 3, 20 * SECOND},
        {"10 s counts, times that do not tell", false, 10 * SECOND / 3, 30 * SECOND},
        {"10 s counts, times that tell", true, 10 * SECOND / 3, 5 * SECOND},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Home home;
        const History h = many_moved(home, 3);
        SlowCount slow;
        Counted c(k.telling ? telling_kind : untelling_kind, TrashCount::LATE, slow.hook(k.cost_per_item), slow.clock);
        const int64_t began = latest_change(home) + 5 * SECOND;
        c.set_now(began);
        ASSERT_EQ(c.counted(h), 3u);  // every item judged, as after a move
        const size_t counts = c.count.counts();
        // An entry emptied: a look where times tell sees it.
        const std::string& entry = *h.receipts[0].items[0].trashed;
        ASSERT_EQ(::unlink(entry.c_str()), 0);
        ASSERT_EQ(::unlink(info_of(home, entry).c_str()), 0);
        for (int64_t at = 5 * SECOND; at < k.wait; at += 5 * SECOND) {
            c.set_now(began + at);
            EXPECT_EQ(c.refreshed(h), 3u) << at / SECOND << " s after";
            EXPECT_EQ(c.count.counts(), counts);
        }
        c.set_now(began + k.wait);
        EXPECT_EQ(c.refreshed(h), 2u);
        EXPECT_EQ(c.count.counts(), counts + 1);
    }
}
