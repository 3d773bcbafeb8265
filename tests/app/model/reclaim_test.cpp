#include "app/model/reclaim.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "app/model/analysis.h"
#include "app/model/trash_count.h"
#include "engine/lookup.h"
#include "engine/portable.h"
#include "engine/rules.h"
#include "engine/scan.h"
#include "engine/tree.h"
#include "system/processes.h"
#include "system/trash.h"
#include "tests/support/counted.h"
#include "tests/support/fixtures.h"
#include "tests/support/home.h"
#include "tests/support/plan_items.h"
#include "tests/support/run.h"
#include "tests/system/trash_support.h"

extern char** environ;

using model::PlanItem;
using model::Receipt;
using model::ReceiptItem;
using testing_support::read_text;
using testing_support::Home;
using testing_support::TempDir;

namespace {

// Moves a plan into the home's Trash, against the busy paths of now.
Receipt move(const Home& home, std::span<const PlanItem> plan, std::string_view title) {
    return model::move_plan(plan, title, sys::TrashEnv::of(home.folders()), sys::busy_paths());
}

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

struct stat lstat_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

void set_mtime(const std::string& path, int64_t secs) {
    struct timespec times[2];
    times[0].tv_sec = secs;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

using testing_support::planned;

size_t rule_where(const std::function<bool(const Rule&)>& pred) {
    for (size_t i = 0; i < rules::RULE_COUNT; ++i)
        if (pred(rules::RULES[i])) return i;
    ADD_FAILURE() << "no such rule";
    return 0;
}

size_t build_output_rule() {
    return rule_where([](const Rule& r) { return r.rule_class == RuleClass::Rebuilds && r.place.name == "node_modules"; });
}
size_t cache_rule() {
    return rule_where([](const Rule& r) { return r.rule_class == RuleClass::Refills; });
}

void expect_moved(const ReceiptItem& r, const std::string& original, const Home& home) {
    SCOPED_TRACE(original);
    EXPECT_EQ(r.outcome, model::MOVED);
    EXPECT_EQ(r.original, original);
    EXPECT_FALSE(exists(original));
    ASSERT_TRUE(r.trashed);
    EXPECT_EQ(r.trashed->rfind(home.files() + "/", 0), 0u) << *r.trashed;
    struct stat st = lstat_of(*r.trashed);
    ASSERT_TRUE(r.ident);
    EXPECT_EQ(r.ident->first, static_cast<uint64_t>(st.st_dev));
    EXPECT_EQ(r.ident->second, static_cast<uint64_t>(st.st_ino));
}

void expect_stayed(const ReceiptItem& r, std::string_view outcome) {
    EXPECT_EQ(r.outcome, outcome);
    EXPECT_FALSE(r.trashed);
    EXPECT_FALSE(r.ident);
    EXPECT_FALSE(r.untold);
}

std::string paths_last(const std::string& p) { return p.substr(p.rfind('/') + 1); }

// Empties the Trash of the receipt item's entry, trashes `other` under the
// same name (dated by `now` when given) and lets the receipt's ident match
// the new entry, as a reused inode number would.
void reuse(ReceiptItem& r, const Home& home, const std::string& other, std::string (*now)()) {
    std::string entry = paths_last(*r.trashed);
    std::string trash = r.trashed->substr(0, r.trashed->size() - entry.size() - std::string("/files/").size());
    ASSERT_EQ(::unlink(r.trashed->c_str()), 0);
    ASSERT_EQ(::unlink((trash + "/info/" + entry + ".trashinfo").c_str()), 0);
    sys::TrashEnv env = sys::TrashEnv::of(home.folders());
    if (now) env.now = now;
    auto again = sys::move_to_trash(other, env);
    ASSERT_TRUE(again.has_value()) << again.error();
    ASSERT_EQ(*again, *r.trashed);
    r.ident = model::identity_of(*again);
}

struct statx statx_of(const std::string& path) {
    struct statx sx {};
    EXPECT_EQ(::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx), 0) << path;
    return sx;
}

bool later(const struct statx_timestamp& t, const sys::FileTime& than) {
    return t.tv_sec > than.sec || (t.tv_sec == than.sec && t.tv_nsec > than.nsec);
}

// Returns once a file made in `dir` gets a change time past every one of
// `stamps`, so a file made next cannot share them by coming within the same
// tick of the file system's clock.
void wait_past(const std::string& dir, std::initializer_list<std::optional<sys::FileTime>> stamps) {
    const std::string probe = dir + "/.tick";
    for (int i = 0; i < 100000; ++i) {
        int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
        struct statx sx = statx_of(probe);
        ::unlink(probe.c_str());
        if (std::ranges::all_of(stamps, [&](const auto& t) { return !t || later(sx.stx_ctime, *t); })) return;
        ::usleep(200);
    }
    FAIL() << "the file system's clock never moved on";
}

// Trades the names of one pair of entries at a time (rename with
// RENAME_EXCHANGE) as fast as it can, on one thread for its whole life, so a
// race can be run many times without starting a thread for each.
class PairSwapper {
public:
    PairSwapper() : thread_([this] { run(); }) {}
    ~PairSwapper() {
        pause();
        quit_ = true;
        thread_.join();
    }
    PairSwapper(const PairSwapper&) = delete;
    PairSwapper& operator=(const PairSwapper&) = delete;

    // Swaps a and b from now on; returns once they were swapped at least once.
    void start(std::string a, std::string b) {
        a_ = std::move(a);
        b_ = std::move(b);
        swaps_ = 0;
        want_.store(++pair_, std::memory_order_release);
        while (swaps_.load() == 0) std::this_thread::yield();
    }
    // Returns once no swap can come any more; how many were made.
    long pause() {
        want_.store(-1, std::memory_order_release);
        while (at_.load(std::memory_order_acquire) != -1) std::this_thread::yield();
        return swaps_.load();
    }

private:
    void run() {
        while (!quit_.load()) {
            const int pair = want_.load(std::memory_order_acquire);
            at_.store(pair, std::memory_order_release);
            if (pair < 0) {
                std::this_thread::yield();
                continue;
            }
            if (::renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE) == 0) ++swaps_;
        }
    }

    std::string a_, b_;  // written only while paused
    int pair_ = 0;
    std::atomic<int> want_{-1}, at_{-1};
    std::atomic<long> swaps_{0};
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

bool busy_contains(const std::string& path) {
    for (int i = 0; i < 500; ++i) {
        auto busy = sys::busy_paths();
        if (std::find(busy.begin(), busy.end(), path) != busy.end()) return true;
        ::usleep(10000);
    }
    return false;
}

}  // namespace

TEST(Reclaim, PlanMovesWhatIsUnchangedAndKeepsWhatWasTouched) {
    Home home;
    std::vector<PlanItem> plan = {planned(home.write("work/a.log")), planned(home.write("work/b.log")),
                                  planned(home.write("work/c.log"))};
    set_mtime(home / "work/b.log", plan[1].mtime + 7);
    const int64_t before = std::time(nullptr);

    Receipt r = move(home, plan, "Three logs");

    EXPECT_EQ(r.title, "Three logs");
    EXPECT_GE(r.at, before);
    ASSERT_EQ(r.items.size(), 3u);
    expect_moved(r.items[0], home / "work/a.log", home);
    expect_stayed(r.items[1], model::CHANGED);
    EXPECT_TRUE(exists(home / "work/b.log"));
    expect_moved(r.items[2], home / "work/c.log", home);
    EXPECT_EQ(r.items[0].alloc, 4096u);
    EXPECT_EQ(r.items[0].reclaim, 4000u);
    EXPECT_TRUE(exists(home.files() + "/../info/a.log.trashinfo"));
}

TEST(Reclaim, ItemThatIsNoLongerWhatWasPlannedStays) {
    struct Case {
        const char* name;
        std::function<PlanItem(const Home&)> make;  // plans an item, then changes it
        std::string_view outcome;
    };
    const Case cases[] = {
        {"vanished",
         [](const Home& h) {
             PlanItem p = planned(h.write("work/item"));
             ::unlink(p.path.c_str());
             return p;
         },
         model::GONE},
        {"file touched by one second",
         [](const Home& h) {
             PlanItem p = planned(h.write("work/item"));
             set_mtime(p.path, p.mtime + 1);
             return p;
         },
         model::CHANGED},
        {"file replaced by a folder of the same time",
         [](const Home& h) {
             PlanItem p = planned(h.write("work/item"));
             ::unlink(p.path.c_str());
             h.mkdir("work/item");
             set_mtime(p.path, p.mtime);
             return p;
         },
         model::CHANGED},
        {"folder replaced by a file of the same time",
         [](const Home& h) {
             PlanItem p = planned(h.mkdir("work/item"));
             ::rmdir(p.path.c_str());
             h.write("work/item");
             set_mtime(p.path, p.mtime);
             return p;
         },
         model::CHANGED},
        {"symbolic link with a new time of its own",
         [](const Home& h) {
             h.write("work/target");
             PlanItem p = planned(h.dir().symlink("home/work/item", "target"));
             set_mtime(p.path, p.mtime + 5);
             return p;
         },
         model::CHANGED},
        {"file replaced by another of the same time",
         [](const Home& h) {
             PlanItem p = planned(h.write("work/item", "planned"));
             std::string other = h.write("work/other", "another");
             set_mtime(other, p.mtime);
             EXPECT_EQ(::rename(other.c_str(), p.path.c_str()), 0);
             return p;
         },
         model::CHANGED},
        {"folder replaced by another folder of the same time",
         [](const Home& h) {
             PlanItem p = planned(h.mkdir("work/item"));
             std::string other = h.mkdir("work/other");
             set_mtime(other, p.mtime);
             EXPECT_EQ(::rename(p.path.c_str(), (h / "work/planned").c_str()), 0);
             EXPECT_EQ(::rename(other.c_str(), p.path.c_str()), 0);
             return p;
         },
         model::CHANGED},
        {"folder whose contents changed",
         [](const Home& h) {
             h.write("work/item/old");
             PlanItem p = planned(h / "work/item");
             set_mtime(p.path, p.mtime - 100);
             h.write("work/item/new");
             return p;
         },
         model::MOVED},
        {"symbolic link whose target changed",
         [](const Home& h) {
             std::string target = h.write("work/target");
             PlanItem p = planned(h.dir().symlink("home/work/item", "target"));
             set_mtime(target, 1000);
             return p;
         },
         model::MOVED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home home;
        PlanItem item = c.make(home);
        PlanItem next = planned(home.write("work/next"));
        const bool was_there = exists(item.path);

        Receipt r = move(home, std::vector<PlanItem>{item, next}, "t");

        ASSERT_EQ(r.items.size(), 2u);
        if (c.outcome == model::MOVED) {
            expect_moved(r.items[0], item.path, home);
        } else {
            expect_stayed(r.items[0], c.outcome);
            EXPECT_EQ(exists(item.path), was_there);
        }
        expect_moved(r.items[1], next.path, home);
    }
}

TEST(Reclaim, ParentSwappedForASymbolicLinkSinceTheCheckStays) {
    Home home;
    PlanItem item = planned(home.write("work/real/item"));
    // The same file, reached through a link that now stands where its folder was.
    ASSERT_EQ(::rename((home / "work/real").c_str(), (home / "work/moved").c_str()), 0);
    home.dir().symlink("home/work/real", "moved");
    ASSERT_FALSE(model::revalidate(item, {}, {}));

    Receipt r = move(home, std::vector<PlanItem>{item}, "t");

    ASSERT_EQ(r.items.size(), 1u);
    expect_stayed(r.items[0], model::CHANGED);
    EXPECT_TRUE(exists(home / "work/moved/item"));
}

TEST(Reclaim, AFolderSwappedForALinkWhileItemsMoveNeverMovesWhatTheLinkLeadsTo) {
    // The planned folder and a link to a decoy folder with the same names
    // trade places as fast as they can while the plan moves.
    Home home;
    constexpr int ITEMS = 1500;
    std::vector<PlanItem> plan;
    for (int i = 0; i < ITEMS; ++i) {
        plan.push_back(planned(home.write("race/parent/i" + std::to_string(i), "planned")));
        home.write("race/decoy/i" + std::to_string(i), "decoy");
    }
    home.dir().symlink("home/race/link", "decoy");
    testing_support::Swapper swapper(home / "race/parent", home / "race/link");
    Receipt r = move(home, plan, "race");
    ASSERT_GT(swapper.stop(), 0);
    EXPECT_EQ(testing_support::names_in(home / "race/decoy").size(), static_cast<size_t>(ITEMS));
    int moved = 0;
    for (const ReceiptItem& item : r.items) {
        if (item.outcome != model::MOVED) {
            EXPECT_EQ(item.outcome, model::CHANGED);
            continue;
        }
        ++moved;
        ASSERT_TRUE(item.trashed);
        EXPECT_EQ(read_text(*item.trashed), "planned") << item.original;
    }
    for (const std::string& n : testing_support::names_in(home.files()))
        EXPECT_EQ(read_text(home.files() + "/" + n), "planned") << n;
    EXPECT_EQ(testing_support::names_in(home.files()).size(), static_cast<size_t>(moved));
}

// A neighbour of the same modification time trades names with the planned
// item as fast as it can while the item moves, try after try: only the
// planned item ever reaches the Trash. A try that catches the neighbour under
// the name keeps both, each under one of their two names.
TEST(Reclaim, ANeighbourSwappedInWhileTheItemMovesIsNeverMoved) {
    struct Case {
        const char* name;
        bool folder;
    };
    const Case cases[] = {{"files", false}, {"folders, checked by identity alone", true}};
    constexpr int TRIES = 2000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home home;
        auto content = [&](const std::string& path) { return read_text(c.folder ? path + "/mark" : path); };
        long swaps = 0;
        int moved = 0;
        PairSwapper swapper;
        for (int i = 0; i < TRIES; ++i) {
            const std::string n = std::to_string(i);
            // A file holding the text, or a folder holding a file that does.
            auto make = [&](const std::string& rel, const char* text) {
                home.write(c.folder ? rel + "/mark" : rel, text);
                return home / rel;
            };
            const std::string path = make("race/t" + n + "/item" + n, "planned");
            const std::string other = make("race/t" + n + "/other" + n, "neighbour");
            PlanItem item = planned(path);
            set_mtime(other, item.mtime);
            swapper.start(path, other);
            Receipt r = model::move_plan(std::vector<PlanItem>{item}, "race", sys::TrashEnv::of(home.folders()), {});
            swaps += swapper.pause();
            // The name the neighbour left is free until it is back: nothing
            // stays in the Trash in the item's place.
            ASSERT_EQ(r.items.size(), 1u);
            const ReceiptItem& line = r.items[0];
            if (line.outcome == model::MOVED) {
                ++moved;
                ASSERT_TRUE(line.trashed);
                EXPECT_EQ(content(*line.trashed), "planned") << path;
                EXPECT_EQ(content(exists(path) ? path : other), "neighbour") << path;
            } else {
                EXPECT_EQ(line.outcome, model::CHANGED) << path;
                std::vector<std::string> both = {content(path), content(other)};
                std::sort(both.begin(), both.end());
                EXPECT_EQ(both, (std::vector<std::string>{"neighbour", "planned"})) << path;
            }
        }
        EXPECT_GT(swaps, 0);
        const std::vector<std::string> trashed = testing_support::names_in(home.files());
        EXPECT_EQ(trashed.size(), static_cast<size_t>(moved));
        for (const std::string& n : trashed) EXPECT_EQ(content(home.files() + "/" + n), "planned") << n;
    }
}

// The neighbour swapped in at the last moment went to the Trash, and a new
// file took the name before it could go back: it stays in the Trash with its
// record, under a line of its own right after the planned item's, which
// counts no bytes and names no rule, so History can put it back.
TEST(Reclaim, ANeighbourThatCannotGoBackGetsALineOfItsOwn) {
    Home home;
    trash_test::FailingFs fs;
    sys::TrashEnv env = sys::TrashEnv::of(home.folders());
    env.fs = &fs;
    const PlanItem item = planned(home.write("work/item", "planned"), cache_rule());
    const std::string other = home.write("work/other", "neighbour");
    set_mtime(other, item.mtime);
    const PlanItem next = planned(home.write("work/next"));
    fs.swap_in(item.path, other, "newcomer");

    Receipt r = model::move_plan(std::vector<PlanItem>{item, next}, "t", env, {});

    ASSERT_EQ(r.items.size(), 3u);
    expect_stayed(r.items[0], model::CHANGED);
    EXPECT_EQ(r.items[0].rule, std::string(rules::RULES[cache_rule()].id));
    const ReceiptItem& instead = r.items[1];
    EXPECT_EQ(instead.original, item.path);
    EXPECT_EQ(instead.outcome, model::MOVED);
    ASSERT_EQ(instead.trashed, home.files() + "/item");
    EXPECT_EQ(instead.reclaim, 0u);
    EXPECT_EQ(instead.alloc, 0u);
    EXPECT_FALSE(instead.rule);
    EXPECT_FALSE(instead.put_back);
    const struct statx sx = statx_of(*instead.trashed);
    EXPECT_EQ(instead.ident, (std::pair<uint64_t, uint64_t>{::makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino}));
    if (sx.stx_mask & STATX_BTIME) {
        EXPECT_EQ(instead.birth, (sys::FileTime{sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec}));
    }
    expect_moved(r.items[2], next.path, home);
    // Nothing was lost: the planned file under the neighbour's name, the
    // newcomer under the item's, the neighbour in the Trash with its record.
    EXPECT_EQ(read_text(other), "planned");
    EXPECT_EQ(read_text(item.path), "newcomer");
    EXPECT_EQ(read_text(*instead.trashed), "neighbour");
    auto record = sys::read_record(*instead.trashed);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->original, item.path);

    // History puts it back once its name is free again.
    ASSERT_TRUE(instead.in_trash(r.at));
    EXPECT_EQ(sys::put_back(*instead.trashed, instead.original).error().text, item.path + " already exists");
    ASSERT_EQ(::rename(item.path.c_str(), (home / "work/newcomer").c_str()), 0);
    ASSERT_TRUE(instead.in_trash(r.at));
    auto back = sys::put_back(*instead.trashed, instead.original);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(read_text(item.path), "neighbour");
    EXPECT_FALSE(instead.in_trash(r.at));
    EXPECT_EQ(testing_support::names_in(home.info()), std::vector<std::string>{"next.trashinfo"});
}

// Replaced since it was planned by a file that kept, or was given, the old
// modification time: the size, the change time and the birth time tell.
TEST(Reclaim, AReplacementWithTheOldModificationTimeStays) {
    struct Case {
        const char* name;
        const char* content;  // "planned" is seven bytes
        bool made_again;      // deleted and made anew, else rewritten in place
    };
    const Case cases[] = {
        {"rewritten in place, the same size", "PLANNED", false},
        {"rewritten in place, another size", "planned, and more", false},
        {"made again, the same size", "PLANNED", true},
        {"made again, another size", "other", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home home;
        PlanItem item = planned(home.write("work/item", "planned"));
        PlanItem next = planned(home.write("work/next"));
        wait_past(home / "work", {item.ctime, item.birth});
        if (c.made_again) {
            ASSERT_EQ(::unlink(item.path.c_str()), 0);
        }
        int fd = ::open(item.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, c.content, std::strlen(c.content)), static_cast<ssize_t>(std::strlen(c.content)));
        ::close(fd);
        set_mtime(item.path, item.mtime);

        Receipt r = move(home, std::vector<PlanItem>{item, next}, "t");

        ASSERT_EQ(r.items.size(), 2u);
        expect_stayed(r.items[0], model::CHANGED);
        EXPECT_EQ(read_text(item.path), c.content);
        expect_moved(r.items[1], next.path, home);
    }
}

// The planned item deleted and a new one made that the file system handed
// the same inode number, given the old modification time: it stays. Only the
// birth time tells a folder made again, since a folder's own times and size
// follow its contents. Tried a bounded number of times, since whether a
// number is handed back is the file system's choice.
TEST(Reclaim, ANewItemHandedTheOldInodeNumberStays) {
    struct Case {
        const char* name;
        bool folder;
        const char* content;  // of a file; "planned" is seven bytes
    };
    const Case cases[] = {
        {"a file of another size", false, "a new file"},
        {"a file of the same size", false, "PLANNED"},
        {"a folder", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home home;
        std::optional<PlanItem> reused;
        for (int i = 0; i < 100 && !reused; ++i) {
            const std::string rel = "work/t" + std::to_string(i) + "/item";
            PlanItem item = planned(c.folder ? home.mkdir(rel) : home.write(rel, "planned"));
            wait_past(home / ("work/t" + std::to_string(i)), {item.ctime, item.birth});
            ASSERT_EQ(::remove(item.path.c_str()), 0);
            if (c.folder) {
                home.mkdir(rel);
            } else {
                home.write(rel, c.content);
            }
            set_mtime(item.path, item.mtime);
            if (model::identity_of(item.path) == item.ident) reused = item;
        }
        if (!reused) GTEST_SKIP() << "this file system hands out no freed inode number again";
        if (c.folder && !reused->birth) GTEST_SKIP() << "this file system keeps no birth times";

        Receipt r = move(home, std::vector<PlanItem>{*reused}, "t");

        ASSERT_EQ(r.items.size(), 1u);
        expect_stayed(r.items[0], model::CHANGED);
        EXPECT_TRUE(exists(reused->path));
        EXPECT_EQ(testing_support::names_in(home.files()), std::vector<std::string>{});
    }
}

// Where a volume's numbers do not last, nothing but its time tells a
// folder made in the planned one's place (`mv build build.old; mkdir
// build`): there a folder stays once its time differs, in whole seconds
// from the scan's or to the nanosecond from what was read as it was
// planned. Elsewhere a folder whose entries changed still moves.
TEST(Reclaim, WhereNumbersDoNotLastAFolderIsToldByItsTime) {
    enum class Since { Nothing, Replaced, EntryAdded, ScanOlder };
    struct Case {
        const char* name;
        bool numbers_last;
        Since since;
        bool moves;
    };
    const Case cases[] = {
        {"untouched", false, Since::Nothing, true},
        {"replaced by a new folder", false, Since::Replaced, false},
        {"an entry added since it was planned", false, Since::EntryAdded, false},
        {"changed between the scan and the plan", false, Since::ScanOlder, false},
        {"untouched, numbers last", true, Since::Nothing, true},
        {"replaced by a new folder, numbers last", true, Since::Replaced, false},
        {"an entry added since it was planned, numbers last", true, Since::EntryAdded, true},
        {"changed between the scan and the plan, numbers last", true, Since::ScanOlder, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home home;
        home.write("plan/build/out.o", "object");
        PlanItem item = planned(home / "plan/build");
        wait_past(home / "plan", {item.folder_mtime});
        item.birth.reset();  // as such volumes report none
        switch (c.since) {
            case Since::Nothing: break;
            case Since::Replaced:
                ASSERT_EQ(::rename(item.path.c_str(), (home / "plan/build.old").c_str()), 0);
                home.mkdir("plan/build");
                break;
            case Since::EntryAdded: home.write("plan/build/more.o", "object"); break;
            case Since::ScanOlder: --item.mtime; break;
        }
        trash_test::FailingFs fs;
        fs.numbers_by_name = !c.numbers_last;
        sys::TrashEnv env = sys::TrashEnv::of(home.folders());
        env.fs = &fs;

        Receipt r = model::move_plan(std::vector<PlanItem>{item}, "t", env, {});

        ASSERT_EQ(r.items.size(), 1u);
        if (c.moves) {
            expect_moved(r.items[0], item.path, home);
        } else {
            expect_stayed(r.items[0], model::CHANGED);
            EXPECT_TRUE(exists(item.path));
            EXPECT_EQ(testing_support::names_in(home.files()), std::vector<std::string>{});
        }
    }
}

// A move whose rename was done but answered with a lost connection: the
// item lies in the Trash with its record (any Trash tool can put it back),
// and its line stays, saying where it may be; the next item still moves.
TEST(Reclaim, AMoveWhoseAnswerWasLostStaysAndKeepsItsRecord) {
    Home home;
    const PlanItem item = planned(home.write("work/item", "planned"));
    const PlanItem next = planned(home.write("work/next"));
    trash_test::FailingFs fs;
    fs.no_noreplace = true;
    fs.fail_op = trash_test::Op::Rename;
    fs.fail_errno = ECONNRESET;
    fs.answer_lost = true;
    sys::TrashEnv env = sys::TrashEnv::of(home.folders());
    env.fs = &fs;

    Receipt r = model::move_plan(std::vector<PlanItem>{item, next}, "t", env, {});

    ASSERT_EQ(r.items.size(), 2u);
    const ReceiptItem& line = r.items[0];
    EXPECT_EQ(line.outcome, "Stayed: could not tell whether it moved (Connection reset by peer (os error 104)): "
                            "it is at " + item.path + " or at " + home.files() + "/item; its record " +
                            home.info() + "/item.trashinfo stays; put it back: kestrane put-back '" + home.files() +
                            "/item' '" + item.path + "'");
    EXPECT_FALSE(line.trashed);
    EXPECT_FALSE(line.ident);
    EXPECT_EQ(read_text(home.files() + "/item"), "planned");
    EXPECT_EQ(testing_support::names_in(home.info()), (std::vector<std::string>{"item.trashinfo", "next.trashinfo"}));
    // The line keeps where the item may be and its record's date, by which
    // its own record is told: here the rename was done.
    const auto record = sys::read_record(home.files() + "/item");
    ASSERT_TRUE(record);
    EXPECT_EQ(line.untold, (model::Untold{home.files() + "/item", record->date}));
    EXPECT_EQ(line.trash_state(r.at), model::TrashState::InTrash);
    expect_moved(r.items[1], next.path, home);
    EXPECT_FALSE(r.items[1].untold);
}

// An app whose own move could not be told keeps its leftovers with it:
// only an app known to have moved takes them along.
TEST(Reclaim, AnAppWhoseMoveCouldNotBeToldKeepsItsLeftovers) {
    Home home;
    PlanItem app = planned(home.write("apps/tool.desktop"));
    std::vector<PlanItem> leftovers = {planned(home.write(".config/tool/rc"))};
    trash_test::FailingFs fs;
    trash_test::RENAME_ANSWERS[0].given_by(fs);  // done, then answered EIO
    sys::TrashEnv env = sys::TrashEnv::of(home.folders());
    env.fs = &fs;

    Receipt r = model::uninstall(app, leftovers, "Uninstall Tool", env, {});

    ASSERT_EQ(r.items.size(), 2u);
    EXPECT_TRUE(r.items[0].untold);
    expect_stayed(r.items[1], model::WITH_APP);
    EXPECT_TRUE(exists(leftovers[0].path));
}

// On such a volume a file written to as it moves, whose name another file
// took before it could go back, lies in the Trash: its own line says
// where, counting its bytes, and no line calls it another item.
TEST(Reclaim, AFileWrittenToAsItMovesThatCannotGoBackKeepsItsOwnLine) {
    Home home;
    PlanItem item = planned(home.write("work/item", "planned"));
    item.birth.reset();  // as such volumes report none
    trash_test::FailingFs fs;
    fs.numbers_by_name = true;
    fs.before_rename = [&](const std::string&) { home.write("work/item", "planned, and more"); };
    fs.after_rename = [&](const std::string&) { home.write("work/item", "newcomer"); };
    sys::TrashEnv env = sys::TrashEnv::of(home.folders());
    env.fs = &fs;

    Receipt r = model::move_plan(std::vector<PlanItem>{item}, "t", env, {});

    ASSERT_EQ(r.items.size(), 1u);
    const ReceiptItem& line = r.items[0];
    EXPECT_EQ(line.outcome, model::MOVED);
    ASSERT_EQ(line.trashed, home.files() + "/item");
    EXPECT_EQ(line.reclaim, item.reclaim);
    EXPECT_EQ(read_text(*line.trashed), "planned, and more");
    EXPECT_EQ(read_text(item.path), "newcomer");
    EXPECT_TRUE(line.deletion_date);
}

// A Trash record's date carries no zone. An item without a birth time (every
// item on FUSE and NFS) is told by the record's date as this move wrote it,
// so a machine whose zone changed since (a laptop that travelled) still
// finds it in the Trash and puts it back; another program's record for the
// same path, dated later, is not this move's. A receipt written before the
// date was kept is judged by the date read in today's zone, as it was.
TEST(Reclaim, AMoveIsToldByItsRecordWhateverZoneTheMachineIsInSince) {
    // A file system that keeps no birth times.
    class NoBirth : public sys::Fs {
        Result<struct statx> statx_at(int dir, const std::string& name, bool follow) override {
            auto sx = Fs::statx_at(dir, name, follow);
            if (sx) sx->stx_mask &= ~STATX_BTIME;
            return sx;
        }
    };
    struct Case {
        const char* zone;
        bool by_date_alone;  // a receipt without the kept date is found too
    };
    const Case cases[] = {
        {"Europe/Berlin", true}, {"Europe/London", false}, {"America/New_York", false},
        {"Asia/Tokyo", true},    {"UTC", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        Home home;
        NoBirth fs;
        sys::TrashEnv env = sys::TrashEnv::of(home.folders());
        env.fs = &fs;
        model::History history;
        {
            testing_support::ScopedEnv moved_in("TZ", "Europe/Berlin");
            ::tzset();
            PlanItem planned_item = planned(home.write("work/item", "moved"));
            planned_item.birth.reset();
            history.receipts.push_back(model::move_plan(std::vector<PlanItem>{planned_item}, "t", env, {}));
        }
        testing_support::ScopedEnv judged_in("TZ", c.zone);
        ::tzset();
        const int64_t at = history.receipts[0].at;
        ReceiptItem& item = history.receipts[0].items.at(0);
        ASSERT_TRUE(item.trashed);
        EXPECT_FALSE(item.birth);
        ASSERT_TRUE(item.deletion_date);
        const model::Judged judged = item.judge(at);
        EXPECT_EQ(judged.state, model::TrashState::InTrash);
        EXPECT_EQ(testing_support::Counted().counted(history), item.reclaim);

        // The same receipt as written before the date was kept.
        ReceiptItem before = item;
        before.deletion_date.reset();
        EXPECT_EQ(before.trash_state(at),
                  c.by_date_alone ? model::TrashState::InTrash : model::TrashState::Other);

        // Another program's record for the path, a day later.
        const std::string info = home.info() + "/item.trashinfo";
        const std::string record = read_text(info);
        const std::string later = sys::info_text(item.original, sys::local_date(at + 86400));
        testing_support::write_deep(info, later);
        EXPECT_EQ(item.trash_state(at), model::TrashState::Other);
        EXPECT_EQ(testing_support::Counted().counted(history), 0u);
        testing_support::write_deep(info, record);

        auto back = sys::put_back(*item.trashed, item.original, sys::TrashEnv::of(home.folders()), judged.seen);
        ASSERT_TRUE(back.has_value()) << back.error();
        EXPECT_EQ(read_text(item.original), "moved");
    }
    ::tzset();
}

TEST(Reclaim, ProgramRunningInAProjectKeepsItsBuildOutput) {
    Home home;
    const std::string project = home / "work/proj";
    home.mkdir("work/proj/src");
    home.write("work/proj/node_modules/left-pad/index.js");
    home.write("work/proj/.next/cache/page");
    home.write("work/proj/notes/todo.txt");
    testing_support::Child sleeper({"/bin/sleep", "60"}, project + "/src");
    ASSERT_TRUE(sleeper.started());
    ASSERT_TRUE(busy_contains(project + "/src"));

    const size_t build = build_output_rule();
    std::vector<PlanItem> plan = {planned(project + "/node_modules", build), planned(project + "/.next/cache", build),
                                  planned(project + "/node_modules/left-pad"), planned(project + "/notes")};
    Receipt r = move(home, plan, "t");

    ASSERT_EQ(r.items.size(), 4u);
    const std::string busy_text = "Stayed: in use by a program running in or from " + project + "/src";
    expect_stayed(r.items[0], busy_text);
    EXPECT_EQ(r.items[0].rule, std::string(rules::RULES[build].id));
    expect_stayed(r.items[1], busy_text);
    expect_moved(r.items[2], project + "/node_modules/left-pad", home);
    expect_moved(r.items[3], project + "/notes", home);
}

TEST(Reclaim, InUseAsksOnlyAboutPrograms) {
    const size_t build = build_output_rule();
    const size_t cache = cache_rule();
    struct Case {
        const char* name;
        std::string path;
        std::optional<size_t> rule;
        std::vector<std::string> busy;
        bool in_use;
    };
    const Case cases[] = {
        {"build output, program in the project", "/p/node_modules", build, {"/p/src"}, true},
        {"build output below dot folders", "/p/.next/.x/cache", build, {"/p/src"}, true},
        {"plain item, program beside it", "/p/node_modules", std::nullopt, {"/p/src"}, false},
        {"plain item, program inside it", "/p/node_modules", std::nullopt, {"/p/node_modules/.bin"}, true},
        {"plain item, program at it", "/p/node_modules", std::nullopt, {"/p/node_modules/"}, true},
        {"cache rule, program beside it", "/p/node_modules", cache, {"/p/src"}, false},
        {"by components, not bytes", "/p/a", std::nullopt, {"/p/a-b", "/p/a.b"}, false},
        {"build output, walk runs out of parents", ".p/node_modules", build, {".p/src"}, false},
        {"no busy paths", "/p/node_modules", build, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(model::in_use(c.path, c.rule, c.busy, {}), c.in_use);
    }

    // A real file with a real time: neither its time nor its existence
    // speaks for or against use.
    Home home;
    std::string file = home.write("work/f.txt");
    ASSERT_NE(lstat_of(file).st_mtime, 0);
    EXPECT_TRUE(model::in_use(file, std::nullopt, std::vector<std::string>{file}, {}));
    EXPECT_FALSE(model::in_use(file, std::nullopt, std::vector<std::string>{home / "other"}, {}));
}

TEST(Reclaim, OpenOwnerKeepsItsSupportFolder) {
    struct Case {
        const char* name;
        std::string rel;  // below the home folder
        std::vector<std::string> running;
        std::optional<std::string> reason;
    };
    const Case cases[] = {
        {"owner open under a replaced key", "Library/Application Support/Google/Chrome/x", {"com.google.chrome"},
         "Stayed: Google is open. Quit it, then move this."},
        {"spaces in the running name", "Library/Application Support/Slack/Cache", {"com.tiny speck.slack"},
         "Stayed: Slack is open. Quit it, then move this."},
        {"owner closed", "Library/Application Support/Slack/Cache", {"firefox"}, std::nullopt},
        {"short key skips the test", "Library/Application Support/QQ/Cache", {"qq"}, std::nullopt},
        {"nothing running", "Library/Application Support/Slack/Cache", {}, std::nullopt},
    };
    const size_t cache = cache_rule();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home home;
        PlanItem item = planned(home.write(c.rel), cache);
        EXPECT_EQ(model::revalidate(item, {}, c.running), c.reason);
        // An open owner is a use, whatever the words of its reason.
        EXPECT_EQ(model::in_use(item.path, cache, {}, c.running), c.reason.has_value());
        // A plain item has no owner to ask about.
        item.rule.reset();
        EXPECT_EQ(model::revalidate(item, {}, c.running), std::nullopt);
    }
}

TEST(Reclaim, UninstallMovesLeftoversOnlyAfterTheApp) {
    struct Case {
        const char* name;
        bool app_there;
    };
    const Case cases[] = {{"app moves", true}, {"app gone", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home home;
        PlanItem app = planned(home.write("apps/tool.desktop"));
        if (!c.app_there) ::unlink(app.path.c_str());
        std::vector<PlanItem> leftovers = {planned(home.write(".config/tool/rc")), planned(home.mkdir(".cache/tool"))};

        Receipt r = model::uninstall(app, leftovers, "Uninstall Tool", sys::TrashEnv::of(home.folders()),
                                     sys::busy_paths());

        EXPECT_EQ(r.title, "Uninstall Tool");
        ASSERT_EQ(r.items.size(), 3u);
        if (c.app_there) {
            expect_moved(r.items[0], app.path, home);
            expect_moved(r.items[1], leftovers[0].path, home);
            expect_moved(r.items[2], leftovers[1].path, home);
        } else {
            expect_stayed(r.items[0], model::GONE);
            for (size_t i = 1; i < 3; ++i) {
                expect_stayed(r.items[i], model::WITH_APP);
                EXPECT_EQ(r.items[i].original, leftovers[i - 1].path);
                EXPECT_TRUE(exists(leftovers[i - 1].path));
            }
        }
    }
}

TEST(Reclaim, ANameThatIsNotUtf8Stays) {
    // The history keeps text: a name it cannot hold could not be found in
    // the Trash nor put back, so it does not move. Odd but valid names do.
    struct Case {
        std::string name;
        bool moves;
    };
    const std::vector<Case> cases = {
        {"bad\xff\xfe.bin", false},
        {"cut\xc3", false},
        {"line\nbreak", true},
        {"caf\xc3\xa9\t\x1b.log", true},
    };
    Home home;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlanItem item = planned(home.write("work/" + c.name));
        Receipt r = move(home, std::vector<PlanItem>{item}, "t");
        ASSERT_EQ(r.items.size(), 1u);
        if (c.moves) {
            expect_moved(r.items[0], item.path, home);
        } else {
            expect_stayed(r.items[0], model::NOT_UTF8);
            EXPECT_TRUE(exists(item.path));
        }
    }
    EXPECT_FALSE(exists(home.files() + "/bad\xff\xfe.bin"));
}

TEST(Reclaim, FailedMoveStaysWithTheTrashText) {
    Home home;
    // A file where the Trash folder should be: no move can succeed.
    home.write(".local/share/Trash", "not a folder");
    PlanItem item = planned(home.write("work/item"));
    std::string probe = home.write("work/probe");
    auto expected = sys::move_to_trash(probe, sys::TrashEnv::of(home.folders()));
    ASSERT_FALSE(expected);

    Receipt r = move(home, std::vector<PlanItem>{item}, "t");

    ASSERT_EQ(r.items.size(), 1u);
    expect_stayed(r.items[0], "Stayed: " + expected.error());
    EXPECT_TRUE(exists(item.path));
}

TEST(Reclaim, InTrashFollowsTheTrashedEntry) {
    Home home;
    struct Case {
        const char* name;
        std::function<void(ReceiptItem&, const Home&)> after;  // what happened since the move
        bool keep_ident;
        int64_t at_offset;
        bool in_trash;
    };
    const Case cases[] = {
        {"still there", [](ReceiptItem&, const Home&) {}, true, 0, true},
        {"flagged as put back", [](ReceiptItem& r, const Home&) { r.put_back = true; }, true, 0, false},
        {"put back", [](ReceiptItem& r, const Home&) { ASSERT_TRUE(sys::put_back(*r.trashed, r.original)); }, true, 0,
         false},
        {"Trash emptied", [](ReceiptItem& r, const Home&) { ::unlink(r.trashed->c_str()); }, true, 0, false},
        {"same name, another file",
         [](ReceiptItem& r, const Home& h) {
             std::string other = h.write("work/other");
             ASSERT_EQ(::rename(other.c_str(), r.trashed->c_str()), 0);
         },
         true, 0, false},
        // An emptied Trash frees the inode number, and the next file trashed
        // under the name may get it back: the record tells them apart.
        {"emptied, then another file under the name with the freed inode number",
         [](ReceiptItem& r, const Home& h) { reuse(r, h, h.write("elsewhere/" + paths_last(r.original), "other"), nullptr); },
         true, 0, false},
        {"emptied, then the same path trashed again much later",
         [](ReceiptItem& r, const Home& h) {
             reuse(r, h, h.dir().write(r.original.substr(h.dir().path().size() + 1), "again"),
                   [] { return sys::local_date(std::time(nullptr) + 3600); });
         },
         true, 0, false},
        {"no ident, changed at the receipt's time", [](ReceiptItem&, const Home&) {}, false, 0, true},
        {"no ident, 120 s before", [](ReceiptItem&, const Home&) {}, false, -100, true},
        {"no ident, long before", [](ReceiptItem&, const Home&) {}, false, -1000, false},
        {"no ident, long after", [](ReceiptItem&, const Home&) {}, false, 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = home.write(std::string("work/") + c.name);
        Receipt r = move(home, std::vector<PlanItem>{planned(path)}, "t");
        ASSERT_EQ(r.items.size(), 1u);
        ReceiptItem item = r.items[0];
        ASSERT_TRUE(item.trashed);
        ASSERT_TRUE(item.in_trash(r.at));
        c.after(item, home);
        if (!c.keep_ident) item.ident.reset();
        const int64_t ctime = item.trashed && exists(*item.trashed) ? lstat_of(*item.trashed).st_ctime : r.at;
        EXPECT_EQ(item.in_trash(ctime - c.at_offset), c.in_trash);
    }
}

// The Trash emptied and the same path trashed again at once, the new file
// handed the freed inode number: its record matches, its device and inode
// do, and only the birth time tells it is not the item moved. A receipt
// written before birth times were kept is checked as it always was.
TEST(Reclaim, InTrashTellsAFileHandedTheFreedInodeNumberByItsBirthTime) {
    Home home;
    std::string path = home.write("work/item", "moved");
    Receipt r = move(home, std::vector<PlanItem>{planned(path)}, "t");
    ASSERT_EQ(r.items.size(), 1u);
    ReceiptItem item = r.items[0];
    ASSERT_TRUE(item.in_trash(r.at));
    if (!item.birth) GTEST_SKIP() << "this file system keeps no birth times";
    wait_past(home.home(), {item.birth});
    reuse(item, home, home.write("work/item", "again"), nullptr);
    EXPECT_FALSE(item.in_trash(r.at));
    item.birth.reset();
    EXPECT_TRUE(item.in_trash(r.at));
}

// An item deeper than the longest path the kernel takes in one call is
// checked, moved and found in the Trash like any other, and comes back.
TEST(DeepTree, AnItemPastTheLongestPathMovesAndComesBack) {
    Home home;
    const testing_support::Nest nest(home.mkdir("deep"), "dd", 3000);
    const std::string path = nest.deepest() + "/leaf.bin";
    testing_support::write_deep(path, "deep");
    ASSERT_GT(path.size(), 2u * PATH_MAX);
    const std::optional<struct stat> st = testing_support::lstat_deep(path);
    ASSERT_TRUE(st);
    PlanItem item;
    item.path = path;
    item.name = "leaf.bin";
    item.mtime = st->st_mtime;
    item.kind = kind::of_mode(st->st_mode);
    item.note_identity();
    ASSERT_TRUE(item.ident);
    EXPECT_EQ(model::identity_of(path), item.ident);

    Receipt r = move(home, std::vector<PlanItem>{item}, "t");
    ASSERT_EQ(r.items.size(), 1u);
    const ReceiptItem& moved = r.items[0];
    ASSERT_EQ(moved.outcome, model::MOVED);
    ASSERT_TRUE(moved.trashed);
    EXPECT_FALSE(testing_support::lstat_deep(path));
    EXPECT_TRUE(moved.in_trash(r.at));
    ASSERT_TRUE(sys::put_back(*moved.trashed, moved.original));
    EXPECT_EQ(testing_support::read_deep(path), "deep");
}

// A plan item made from a node of an analysis carries everything the move
// checks: the covering finding's rule, the scan's sizes and time, the kind
// and the identity of what is there.
TEST(Reclaim, PlanItemOfANode) {
    Home home;
    home.write("proj/package-lock.json", "{}");
    home.write("proj/node_modules/pad/index.js", std::string(5000, 'x'));
    home.write("docs/notes.txt", "notes");
    home.dir().symlink("home/docs/latest", "notes.txt");
    auto tree = scan::scan(home.home(), std::make_shared<const PortableReader>(), ScanOptions{});
    ASSERT_TRUE(tree.has_value()) << tree.error().text();
    auto analysis = model::analyse(home.home(), std::move(*tree), home.folders());
    const size_t build = build_output_rule();
    struct Case {
        const char* rel;
        std::optional<size_t> rule;
        uint8_t kind;
    };
    const Case cases[] = {
        {"proj/node_modules", build, kind::FOLDER},
        {"proj/node_modules/pad/index.js", build, kind::FILE},
        {"docs/notes.txt", std::nullopt, kind::FILE},
        {"docs/latest", std::nullopt, kind::SYMLINK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel);
        const std::string path = home / c.rel;
        const auto n = rules::lookup(analysis->tree, path);
        ASSERT_TRUE(n);
        const Node& node = analysis->tree.node(*n);
        PlanItem want;
        want.rule = c.rule;
        want.path = path;
        want.name = paths_last(path);
        want.alloc = node.alloc;
        want.reclaim = node.reclaim;
        want.mtime = lstat_of(path).st_mtime;
        want.kind = c.kind;
        want.ident = model::identity_of(path);
        ASSERT_TRUE(want.ident);
        // Birth time where the file system keeps one; size and change time
        // for all but folders, whose own follow their contents; a folder's
        // modification time to the nanosecond.
        struct statx sx {};
        ASSERT_EQ(::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx), 0);
        if (sx.stx_mask & STATX_BTIME) want.birth = sys::FileTime{sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec};
        if (c.kind != kind::FOLDER) {
            want.size = sx.stx_size;
            want.ctime = sys::FileTime{sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec};
        } else {
            want.folder_mtime = sys::FileTime{sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
        }
        EXPECT_EQ(PlanItem::of(*analysis, *n), want);
    }
    // Planned from the node, a file that became a folder of the same name
    // stays.
    PlanItem notes = PlanItem::of(*analysis, *rules::lookup(analysis->tree, home / "docs/notes.txt"));
    ASSERT_EQ(::unlink(notes.path.c_str()), 0);
    home.mkdir("docs/notes.txt");
    EXPECT_EQ(model::revalidate(notes, {}, {}), std::string(model::CHANGED));
}

// Many items at once are read relative to a folder they share; each must
// come out as the one read by its full path, whatever lies on the way: the
// shared folder and a parent swapped for links since the scan, a link as
// the item, an item gone, and nodes with no such folder or none to share.
TEST(Reclaim, PlanItemsMadeTogetherMatchEachMadeAlone) {
    Home home;
    home.write("g/p/file.txt", "file");
    home.write("g/p/folder/inner.txt", "inner");
    home.dir().symlink("home/g/p/link", "file.txt");
    home.write("g/p/gone.txt", "gone");
    home.write("g/q/x.txt", "x");
    home.write("lone/one.txt", "one");
    auto tree = scan::scan(home.home(), std::make_shared<const PortableReader>(), ScanOptions{});
    ASSERT_TRUE(tree.has_value()) << tree.error().text();
    auto analysis = model::analyse(home.home(), std::move(*tree), home.folders());
    const Tree& t = analysis->tree;
    auto node = [&](const char* rel) {
        const auto n = rules::lookup(t, home / rel);
        EXPECT_TRUE(n) << rel;
        return n.value_or(0);
    };
    // Since the scan: g/q became a link to a folder of the same content, g a
    // link to where it went, and gone.txt went.
    ASSERT_EQ(::rename((home / "g/q").c_str(), (home / "g/q-real").c_str()), 0);
    home.dir().symlink("home/g/q", "q-real");
    ASSERT_EQ(::rename((home / "g").c_str(), (home / "g-real").c_str()), 0);
    home.dir().symlink("home/g", "g-real");
    ASSERT_EQ(::unlink((home / "g/p/gone.txt").c_str()), 0);

    struct Case {
        const char* name;
        uint32_t node;
        bool read;  // something lies at its path now
    };
    const Case cases[] = {
        {"a folder whose folder two up is now a link", node("g/p/folder"), true},
        {"the tree's root", 0, true},
        {"a file", node("g/p/file.txt"), true},
        {"a link as the item", node("g/p/link"), true},
        {"a file whose parent is now a link", node("g/q/x.txt"), true},
        {"a file gone since the scan", node("g/p/gone.txt"), false},
        {"a file alone below its folder two up", node("lone/one.txt"), true},
        {"a folder below the root", node("g"), true},
        {"a file a level deeper", node("g/p/folder/inner.txt"), true},
    };
    std::vector<uint32_t> nodes;
    for (const Case& c : cases) nodes.push_back(c.node);
    std::vector<PlanItem> made(nodes.size());
    PlanItem::of_each(*analysis, nodes, made);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(made[i], PlanItem::of(*analysis, cases[i].node));
        EXPECT_EQ(made[i].path, t.path(cases[i].node));
        EXPECT_EQ(made[i].ident.has_value(), cases[i].read);
    }
}

TEST(Reclaim, ReceiptItemOfAPlanItem) {
    const size_t build = build_output_rule();
    PlanItem item;
    item.rule = build;
    item.path = "/home/ann/bad\xff/node_modules";
    item.alloc = 10;
    item.reclaim = 9;
    ReceiptItem r = model::receipt_item(item);
    EXPECT_EQ(r, (ReceiptItem{"/home/ann/bad\xEF\xBF\xBD/node_modules", std::nullopt, 9, 10, "",
                              std::string(rules::RULES[build].id), false, std::nullopt, false}));
}
