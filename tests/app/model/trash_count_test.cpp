#include "app/model/trash_count.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>

#include "system/trash.h"
#include "tests/support/fixtures.h"
#include "tests/support/home.h"

using model::History;
using model::Receipt;
using model::ReceiptItem;
using model::TrashCount;
using testing_support::Home;

namespace {

constexpr int64_t SECOND = 1'000'000'000;

// A file of the home moved to its Trash, as a receipt item of `reclaim`
// bytes that knows its identity there.
ReceiptItem moved(const Home& home, const std::string& name, uint64_t reclaim) {
    const std::string path = home.write(name);
    const auto trashed = sys::move_to_trash(path, sys::TrashEnv::of(home.folders()));
    EXPECT_TRUE(trashed) << trashed.error();
    ReceiptItem item;
    item.original = path;
    item.trashed = *trashed;
    item.reclaim = reclaim;
    item.outcome = "Moved to the Trash";
    struct stat st {};
    EXPECT_EQ(::lstat(trashed->c_str(), &st), 0);
    item.ident = std::pair<uint64_t, uint64_t>{st.st_dev, st.st_ino};
    return item;
}

std::string info_of(const Home& home, const std::string& trashed) {
    return home.info() + "/" + trashed.substr(trashed.rfind('/') + 1) + ".trashinfo";
}

}  // namespace

// The refresh counts again exactly when something the figure rests on may
// have changed, and its figure is always the one a full count gives.
TEST(TrashCount, RefreshCountsAgainOnlyWhenATrashOrTheReceiptsChanged) {
    struct Case {
        const char* name;
        std::function<void(const Home&, History&)> change;
        bool first_look_soon;  // the first count looked within 1 s of the folders' times
        bool counts_again;
        uint64_t bytes;
    };
    const Case cases[] = {
        {"nothing changed", [](const Home&, History&) {}, false, false, 321},
        {"nothing changed, but the first look came within a second of the folders' times",
         [](const Home&, History&) {}, true, true, 321},
        {"an entry emptied",
         [](const Home& home, History& h) {
             const std::string& t = *h.receipts[0].items[1].trashed;
             ASSERT_EQ(::unlink(t.c_str()), 0);
             ASSERT_EQ(::unlink(info_of(home, t).c_str()), 0);
         },
         false, true, 301},
        {"only an entry's info file removed",
         [](const Home& home, History& h) {
             ASSERT_EQ(::unlink(info_of(home, *h.receipts[0].items[2].trashed).c_str()), 0);
         },
         false, true, 21},
        {"an entry replaced by another file of its name",
         [](const Home& home, History& h) {
             const std::string other = home.write("other", "another");
             ASSERT_EQ(::rename(other.c_str(), h.receipts[0].items[0].trashed->c_str()), 0);
         },
         false, true, 320},
        {"the Trash gone",
         [](const Home& home, History&) {
             ASSERT_EQ(::rename(home.trash().c_str(), (home.trash() + ".old").c_str()), 0);
         },
         false, true, 0},
        {"a receipt added",
         [](const Home& home, History& h) {
             h.receipts.push_back(Receipt{h.receipts[0].at, "Reclaim", {moved(home, "d.txt", 4000)}});
         },
         false, true, 4321},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home home;
        History h;
        h.receipts.push_back(Receipt{::time(nullptr) + 60, "Reclaim",
                                     {moved(home, "a.txt", 1), moved(home, "b.txt", 20), moved(home, "c.txt", 300)}});
        // The test decides the moments: a look well after the folders were
        // last changed, or one right after.
        const int64_t now = model::wall_clock_ns();
        int64_t first_look = now + 5 * SECOND;
        if (c.first_look_soon) {
            int64_t latest = 0;
            for (const std::string& folder : {home.files(), home.info()}) {
                struct stat st {};
                ASSERT_EQ(::stat(folder.c_str(), &st), 0);
                latest = std::max({latest, st.st_mtim.tv_sec * SECOND + st.st_mtim.tv_nsec,
                                   st.st_ctim.tv_sec * SECOND + st.st_ctim.tv_nsec});
            }
            first_look = latest + SECOND / 2;
        }
        TrashCount count;
        ASSERT_EQ(count.count(h, first_look), 321u);
        c.change(home, h);
        const uint64_t refreshed = count.refresh(h, now + 10 * SECOND);
        EXPECT_EQ(count.counts(), c.counts_again ? 2u : 1u);
        EXPECT_EQ(refreshed, c.bytes);
        EXPECT_EQ(TrashCount().count(h, now + 10 * SECOND), c.bytes) << "what a full count finds";
    }
}
