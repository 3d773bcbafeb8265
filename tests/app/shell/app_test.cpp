// The App and its frame function on a fake clock: the first scan, each
// message a scan can end with, the toast, the periodic refresh, the plan's
// pruning, the deadlines a frame returns, and the panels it lays out.

#include "app/shell/app.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/kit/fonts.h"
#include "app/kit/theme.h"
#include "app/kit/widgets.h"
#include "app/model/reclaim.h"
#include "base/file.h"
#include "engine/lookup.h"
#include "system/trash.h"
#include "tests/support/app_fixture.h"
#include "tests/support/recording_painter.h"

using namespace std::chrono_literals;
using app::View;
using testing_support::AppFixture;
using testing_support::TreeRow;

namespace {

// A tree with a few folders and files under root.
std::shared_ptr<const model::Analysis> sample(const AppFixture& f, const std::string& root) {
    // The three files add up to 7,001,000 bytes under root, with folders a, a/b and c between them
    // and the root; later tests look nodes up by path or rely on indices up to 3 existing in this
    // tree.
    return f.analysis(root, {{"a/one.bin", 4'000'000}, {"a/b/two.bin", 3'000'000}, {"c/three.txt", 1000}});
}

// A fixture whose first scan has finished with `sample(root)`.
struct Scanned {
    AppFixture f;
    // The first frame starts the pending scan, finish_scan answers it with the sample tree, and
    // the second frame takes that answer in, so the App already shows an analysis when the
    // constructor returns.
    explicit Scanned(AppFixture::Options o = {}, const std::string& root = "/r") : f(std::move(o)) {
        f.frame();
        f.finish_scan(sample(f, root));
        f.frame();
        // The in-use refresh a new analysis starts.
        EXPECT_TRUE(f.settle_jobs());
    }
};

// Only the root and the time are set; every other field keeps its default.
model::ScanRecord record_of(const std::string& root, int64_t at) {
    model::ScanRecord r;
    r.root = root;
    r.at = at;
    return r;
}

// The JSON text of a settings file that names one theme, such as {"theme":"light"}.
std::string settings(const char* theme) { return std::string("{\"theme\":\"") + theme + "\"}"; }

}  // namespace

// Each case checks the App twice: right after it is made, when nothing may have started yet, and
// after one frame, when the asked-for scan must be running.
TEST(App, CreationKeepsWhatTheCommandLineAskedFor) {
    struct Case {
        const char* name;
        app::App::Startup startup;
        std::string scan;
        View view;
        std::string search_text;
        bool search_due;
    };
    // A startup is {folder, page, query}: with no folder the scan is of "/", and any query, even
    // an empty one, makes a search due at once.
    const Case cases[] = {
        {"no options", {}, "/", View::Overview, "", false},
        {"a folder", {"/data", {}, {}}, "/data", View::Overview, "", false},
        {"a page", {{}, View::Reclaim, {}}, "/", View::Reclaim, "", false},
        {"a query", {{}, {}, "videos over 1gb"}, "/", View::Overview, "videos over 1gb", true},
        {"an empty query", {{}, {}, ""}, "/", View::Overview, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture f({c.startup});
        app::App& a = f.app();
        EXPECT_EQ(a.scan.pending_scan, c.scan);
        // The folder waits in pending_scan; only a frame turns it into a scan job.
        EXPECT_TRUE(f.scans_started.empty()) << "no scan starts before the first frame";
        EXPECT_EQ(a.view, c.view);
        EXPECT_EQ(a.search_page.search_text, c.search_text);
        EXPECT_EQ(a.search_page.search_due.has_value(), c.search_due);
        if (c.search_due) {
            EXPECT_EQ(*a.search_page.search_due, f.desktop.now());
        }
        // The last refresh is put 60 s in the past, well beyond the five-second period, so the
        // first frame finds a periodic refresh due.
        EXPECT_EQ(a.figures.last_refresh, f.desktop.now() - 60s);
        EXPECT_GT(a.figures.facts.volume.total, 0u) << "the home folder's volume";
        EXPECT_FALSE(a.reclaim_page.dupes_stop->load());

        // The first frame moves the pending scan into scan_job; the second must start nothing
        // more, because pending_scan was cleared.
        f.frame();
        EXPECT_EQ(f.scans_started, std::vector<std::string>{c.scan});
        EXPECT_FALSE(a.scan.pending_scan);
        ASSERT_TRUE(a.scan.scan_job);
        EXPECT_EQ(a.scan.scan_job->root, c.scan);
        f.frame();
        EXPECT_EQ(f.scans_started.size(), 1u) << "one scan only";
    }
}

TEST(App, FactsOfAVolumeThatCannotBeReadAreZeros) {
    // A home that cannot be read gives all-zero volume figures, no system items and no extra bytes
    // rather than an error; "/" is read as a check that real figures do arrive.
    const app::Facts missing = app::Facts::read("/no/such/home");
    EXPECT_EQ(missing.volume, sys::VolumeFacts{});
    EXPECT_TRUE(missing.system_items.empty());
    EXPECT_EQ(missing.extra, 0u);
    EXPECT_GT(app::Facts::read("/").volume.total, 0u);
}

// Each way a scan can end, seen from an App that already shows an analysis
// and has a page state built on it.
TEST(App, EachScanMessageAndWhatItResets) {
    // Nothing leaves the scan running, Closed is a dropped channel with no message, Error is a
    // failure text, Analysis is a new tree.
    enum class Message { Nothing, Closed, Error, Analysis };
    struct Case {
        const char* name;
        Message message;
        std::string search_text;
    };
    // The last case's search text is only blanks, so the new tree gives it nothing to run again.
    const Case cases[] = {
        {"nothing yet", Message::Nothing, "photos"},
        {"the thread ended without a message", Message::Closed, "photos"},
        {"an error", Message::Error, "photos"},
        {"an analysis", Message::Analysis, "photos"},
        {"an analysis, blank search text", Message::Analysis, " \t "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Scanned for each case, so the page state set below never carries over from one
        // case to the next.
        Scanned s;
        AppFixture& f = s.f;
        app::App& a = f.app();
        const auto first = a.analysis;
        ASSERT_TRUE(first);
        ASSERT_EQ(a.history.scans.size(), 1u);

        // Page state that names nodes of the first tree.
        a.selected = 3;
        a.explore_page.folder = 1;
        a.explore_page.back_stack = {0};
        a.explore_page.filter_text = "bin";
        a.explore_page.size_measure = app::SizeMeasure::ComesBack;
        // The cache keys its list on folder 1 and the ComesBack measure.
        a.explore_page.children_cache = {1, app::SizeMeasure::ComesBack, std::vector<uint32_t>{2, 3}};
        a.explore_page.tile_cache.list = std::vector<map::Tile>{};
        a.explore_page.map_menu_node = 2;
        a.search_page.search_text = c.search_text;
        a.search_page.search_result = app::SearchReply{"photos", {3}, 1, {}, 0.1};
        // make gives a sender and a receiver; the page keeps the receiver, and the sender stays in
        // `search` until the loop body ends, so the channel remains open.
        auto search = model::OneShot<app::SearchReply>::make();
        a.search_page.search_rx.emplace(std::move(search.second));
        a.search_page.whole_disk_results = {{"/x", 5}};
        auto dupes = model::OneShot<std::vector<dupes::DupGroup>>::make();
        a.reclaim_page.dupes_rx.emplace(std::move(dupes.second));
        a.reclaim_page.dupe_groups = std::vector<dupes::DupGroup>{};
        a.reclaim_page.open_dupe_group = 0;
        a.reclaim_page.expanded_groups = {1};
        // A copy of the shared flag taken before the scan, so the test can see afterwards whether
        // this old flag was set while the App took a new one.
        const auto stop = a.reclaim_page.dupes_stop;
        a.history_page.selected_scan = 0;
        a.view = View::History;  // a page that rebuilds no Explore cache

        // The scan Scanned started has ended, so this start is accepted.
        ASSERT_TRUE(a.start_scan("/second"));
        // One second stays inside the five-second period, so the frame below runs no periodic
        // refresh.
        f.desktop.advance(1s);
        switch (c.message) {
            case Message::Nothing: break;
            case Message::Closed: f.drop_scan(); break;
            case Message::Error: f.fail_scan("No such file or directory (os error 2)"); break;
            case Message::Analysis: f.finish_scan(sample(f, "/second")); break;
        }
        f.frame();

        // Any message, a dropped channel included, ends the job; it survives only when nothing
        // came.
        EXPECT_EQ(a.scan.scan_job.has_value(), c.message == Message::Nothing);
        EXPECT_EQ(a.scan.scan_error.has_value(), c.message == Message::Error);
        if (c.message == Message::Error) {
            EXPECT_EQ(*a.scan.scan_error, "No such file or directory (os error 2)");
        }
        if (c.message != Message::Analysis) {
            // Nothing else changes: the previous analysis and the pages stay.
            EXPECT_EQ(a.analysis, first);
            EXPECT_EQ(a.history.scans.size(), 1u);
            EXPECT_EQ(a.selected, 3u);
            EXPECT_EQ(a.explore_page.folder, 1u);
            EXPECT_TRUE(a.search_page.search_result);
            EXPECT_TRUE(a.reclaim_page.dupes_rx);
            EXPECT_FALSE(stop->load());
            continue;
        }
        // The new tree replaces the old one, and a record of it is added and written to the
        // history file.
        ASSERT_NE(a.analysis, first);
        EXPECT_EQ(a.analysis->root, "/second");
        ASSERT_EQ(a.history.scans.size(), 2u);
        EXPECT_EQ(a.history.scans.back().root, "/second");
        EXPECT_EQ(model::History::load_from(f.data() + "/history.json").scans.size(), 2u) << "saved";
        // Every index of the old tree is gone.
        EXPECT_FALSE(a.selected);
        EXPECT_EQ(a.explore_page.folder, 0u);
        EXPECT_TRUE(a.explore_page.back_stack.empty());
        EXPECT_FALSE(a.explore_page.children_cache.list);
        EXPECT_FALSE(a.explore_page.tile_cache.list);
        EXPECT_FALSE(a.explore_page.map_menu_node);
        EXPECT_FALSE(a.search_page.search_result);
        EXPECT_FALSE(a.reclaim_page.dupes_rx);
        EXPECT_FALSE(a.reclaim_page.dupe_groups);
        EXPECT_FALSE(a.reclaim_page.open_dupe_group);
        EXPECT_TRUE(stop->load()) << "the old duplicate search is told to stop";
        EXPECT_FALSE(a.reclaim_page.dupes_stop->load()) << "the next one gets a flag of its own";
        EXPECT_FALSE(a.history_page.selected_scan);
        // A search that was shown runs again on the new tree, in the same
        // frame (its old reply is gone; the running one is the new run),
        // and the whole-disk list gives way to it.
        const bool reruns = c.search_text == "photos";
        EXPECT_FALSE(a.search_page.search_due);
        EXPECT_EQ(a.search_page.search_rx.has_value(), reruns);
        EXPECT_EQ(a.search_page.whole_disk_results.size(), reruns ? 0u : 1u);
        // What does not depend on the tree stays.
        EXPECT_EQ(a.explore_page.filter_text, "bin");
        EXPECT_EQ(a.explore_page.size_measure, app::SizeMeasure::ComesBack);
        // Expanded groups are kept because they do not point into the tree.
        EXPECT_EQ(a.reclaim_page.expanded_groups, std::set<uint8_t>{1});
        EXPECT_EQ(a.view, View::History);
    }
}

TEST(App, TheSixtyFirstScanDropsTheOldest) {
    // The before hook runs before the App is made, writing 60 records with roots /old/0 to /old/59
    // and times 1000 to 1059.
    AppFixture f({.before = [](AppFixture& fx) {
        model::History h;
        for (int i = 0; i < 60; ++i) h.scans.push_back(record_of("/old/" + std::to_string(i), 1000 + i));
        h.save_to(fx.data() + "/history.json");
    }});
    ASSERT_EQ(f.app().history.scans.size(), 60u);
    f.frame();
    f.finish_scan(sample(f, "/new"));
    f.frame();
    // In memory and on disk alike, the 61st record pushes out /old/0, so /old/1 comes first and
    // /new last, 60 in all.
    for (const model::History& h : {f.app().history, model::History::load_from(f.data() + "/history.json")}) {
        ASSERT_EQ(h.scans.size(), 60u);
        EXPECT_EQ(h.scans.front().root, "/old/1");
        EXPECT_EQ(h.scans.back().root, "/new");
    }
}

// A history file that will never read is set aside as the program starts,
// under the first free name, and the toast names it; one that failed to
// read for a passing reason is left as it is, without a word.
TEST(App, AHistoryFileThatWillNeverReadIsSetAsideAtStart) {
    // A history with one scan and one receipt, so that an unread file would visibly lose both.
    model::History h;
    h.scans.push_back(record_of("/srv", 1000));
    h.receipts.push_back(model::Receipt{2000, "Reclaim", {model::ReceiptItem{"/srv/a", {}, 1, 1, "Stayed", {}}}});
    const std::string whole = model::to_json(h);
    // Five bytes fewer than the whole JSON, so it can never parse.
    const std::string cut = whole.substr(0, whole.size() - 5);
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> taken;  // aside names already there
        int read_error;                  // of the reader; 0: the real read
        std::string aside;               // the name it gets; empty: it stays
    };
    // The aside name is the first free one of history.json.bad, .bad.2, .bad.3; the last two cases
    // have the reader fail with EIO or EMFILE, and the file stays where it is even when its text
    // is cut.
    const Case cases[] = {
        {"cut short", cut, {}, 0, "history.json.bad"},
        {"cut short, the first name taken", cut, {"history.json.bad"}, 0, "history.json.bad.2"},
        {"two names taken", "\x01", {"history.json.bad", "history.json.bad.2"}, 0, "history.json.bad.3"},
        {"valid, but the read fails", whole, {}, EIO, ""},
        {"cut short, but the read fails", cut, {}, EMFILE, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The hook writes the history and any taken names into the data folder before the App
        // starts; read_history stands in for the reader, failing with the case's errno or else
        // reading the real file up to the cap.
        AppFixture f({.before =
                          [&](AppFixture& fx) {
                              fx.dir().write("xdg/Kestrane/history.json", c.text);
                              for (const std::string& n : c.taken) {
                                  fx.dir().write("xdg/Kestrane/" + n, "earlier");
                              }
                          },
                      .read_history = [&](const std::string& path, size_t cap) -> Result<std::string> {
                          if (c.read_error) return fail_errno(c.read_error);
                          return file::read_small(path, cap);
                      }});
        app::App& a = f.app();
        EXPECT_TRUE(a.history.scans.empty());
        EXPECT_TRUE(a.history.receipts.empty());
        // The file has already been moved, so a later save has nothing left to set aside.
        EXPECT_FALSE(a.history.keep_aside) << "nothing left for a later save to do";
        std::vector<std::string> names = c.taken;
        // The folder must hold exactly the taken names plus either history.json or the new aside
        // name, sorted; for the second case that is history.json.bad and history.json.bad.2.
        names.push_back(c.aside.empty() ? "history.json" : c.aside);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(testing_support::names_in(f.data()), names);
        const std::string now_at = f.data() + "/" + (c.aside.empty() ? "history.json" : c.aside);
        // The file is renamed and not rewritten, so its text stays as it was.
        EXPECT_EQ(testing_support::read_text(now_at), c.text) << "byte for byte";
        for (const std::string& n : c.taken) EXPECT_EQ(testing_support::read_text(f.data() + "/" + n), "earlier");
        if (c.aside.empty()) {
            EXPECT_FALSE(a.toast);
        } else {
            ASSERT_TRUE(a.toast);
            EXPECT_EQ(a.toast->text, "The history file could not be read, so it was kept as " + f.data() + "/" +
                                         c.aside + " and a new history begins.");
        }
    }
}

TEST(App, AFailedScanWritesNoHistory) {
    // The real scan job, of a folder that is not there.
    AppFixture f({.startup = {"/nonexistent/kestrane", {}, {}}, .real_scans = true});
    f.frame();
    // Up to 30,000 frames about a millisecond apart, roughly 30 s, until the job ends.
    for (int i = 0; i < 30'000 && f.app().scan.scan_job; ++i) {
        ::usleep(1000);
        f.frame();
    }
    ASSERT_FALSE(f.app().scan.scan_job) << "the scan never ended";
    ASSERT_TRUE(f.app().scan.scan_error);
    // The scanner's error text carries the OS error number, 2 for a missing path.
    EXPECT_NE(f.app().scan.scan_error->find("(os error 2)"), std::string::npos) << *f.app().scan.scan_error;
    EXPECT_FALSE(f.app().analysis);
    EXPECT_TRUE(f.app().history.scans.empty());
    // No history file is created at all.
    EXPECT_NE(::access((f.data() + "/history.json").c_str(), F_OK), 0);
}

TEST(App, StartScanOnlyWhenNoScanRuns) {
    AppFixture f;
    app::App& a = f.app();
    // Clears the startup's pending scan, so the only scans started are the ones this test asks
    // for.
    a.scan.pending_scan.reset();
    a.scan.scan_error = "earlier failure";
    // An accepted start clears an earlier error.
    ASSERT_TRUE(a.start_scan("/one"));
    EXPECT_FALSE(a.scan.scan_error);
    a.scan.scan_error = "kept";
    EXPECT_FALSE(a.start_scan("/two"));
    EXPECT_EQ(a.scan.scan_error, "kept") << "a refused start changes nothing";
    EXPECT_EQ(f.scans_started, std::vector<std::string>{"/one"});

    // A pending scan taken while one runs is dropped.
    a.scan.pending_scan = "/three";
    // The frame takes the pending scan while /one still runs, and drops it instead of keeping it
    // for later.
    f.frame();
    EXPECT_FALSE(a.scan.pending_scan);
    EXPECT_EQ(f.scans_started, std::vector<std::string>{"/one"});
}

// Each kind of path in the plan: a file, a file deleted before the scan, a folder, a link to a
// file, and a link to nothing.
TEST(App, PlanItemsWhosePathsAreGoneLeaveWithTheNextScan) {
    Scanned s;
    AppFixture& f = s.f;
    const testing_support::TempDir& d = f.dir();
    // The dangling link still exists as an entry, but it leaves the plan below while the working
    // link stays, so the check follows links.
    const std::string kept = d.write("plan/kept.txt", "x");
    const std::string gone = d.write("plan/gone.txt", "x");
    const std::string folder = d.mkdir("plan/folder");
    const std::string link = d.symlink("plan/link", d / "plan/kept.txt");
    const std::string dangling = d.symlink("plan/dangling", d / "plan/nothing");
    for (const std::string& p : {kept, gone, folder, link, dangling}) {
        model::PlanItem item;
        item.path = p;
        item.name = p.substr(p.rfind('/') + 1);
        f.app().plan.add(item);
    }
    ASSERT_EQ(::unlink(gone.c_str()), 0);
    // A second scan finishes and its frame starts the pruning job, which the test then holds back
    // until settle_jobs.
    f.app().start_scan("/again");
    f.finish_scan(sample(f, "/again"));
    f.frame();
    // The paths are looked at off the frame: an item planned meanwhile is
    // not among them, and stays even where its path is gone too.
    model::PlanItem added;
    added.path = d / "plan/added-since";
    added.name = "added-since";
    f.app().plan.add(added);
    // Runs the pruning job to its end, after the item added above.
    ASSERT_TRUE(f.settle_jobs());
    std::vector<std::string> left;
    for (const model::PlanItem& item : f.app().plan) left.push_back(item.path);
    // Survivors keep the order in which they were added.
    EXPECT_EQ(left, (std::vector<std::string>{kept, folder, link, added.path}));
}

// Three files moved to the Trash, one of them put back and one replaced, plus one that was never
// there: only the first still counts.
TEST(App, TrashTotalCountsOnlyWhatStillLiesInTheTrash) {
    AppFixture f;
    const testing_support::TempDir& d = f.dir();
    std::vector<model::PlanItem> items;
    const char* names[] = {"stays.bin", "put-back.bin", "replaced.bin"};
    for (const char* name : names) {
        const std::string path = d.write(std::string("home/") + name, "contents");
        struct stat st;
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        model::PlanItem item;
        item.path = path;
        item.name = name;
        // Time, kind and identity are taken from each file before the move, so the receipt
        // describes the files as they were.
        item.mtime = st.st_mtime;
        item.kind = kind::FILE;
        item.ident = model::identity_of(path);
        items.push_back(item);
    }
    // The sizes differ by whole powers of ten, so the total alone shows which items were counted:
    // 1000 means stays.bin alone.
    items[0].reclaim = 1000;
    items[1].reclaim = 20'000;
    items[2].reclaim = 300'000;
    model::PlanItem never;  // stays where it was: it is not there
    never.path = d / "home/never.bin";
    never.reclaim = 4'000'000;
    items.push_back(never);
    // move_plan moves each item to the fixture's Trash and returns one receipt item per plan item,
    // four here.
    model::Receipt r = model::move_plan(items, "Test", sys::TrashEnv::of(f.folders()), {});
    ASSERT_EQ(r.items.size(), 4u);
    for (size_t i = 0; i < 3; ++i) ASSERT_TRUE(r.items[i].trashed) << r.items[i].outcome;
    ASSERT_FALSE(r.items[3].trashed);
    // One put back, one replaced in the Trash by another file of its name.
    ASSERT_TRUE(sys::put_back(*r.items[1].trashed, r.items[1].original).has_value());
    r.items[1].put_back = true;
    // Made before the old entry goes, so it cannot get its inode number.
    const std::string other = d.write("other.bin", "another");
    // The Trash entry keeps its name but is now another file, so its 300,000 bytes must not count.
    ASSERT_EQ(::rename(other.c_str(), r.items[2].trashed->c_str()), 0);
    f.app().history.receipts.push_back(r);

    f.frame();
    ASSERT_TRUE(f.settle_jobs());
    // 20,000 were put back, 300,000 replaced and 4,000,000 never moved, which leaves 1000.
    EXPECT_EQ(f.app().figures.trash_bytes, 1000u) << "the first frame refreshes";
    // Called directly, the count gives the same total without waiting for a frame.
    EXPECT_EQ(f.app().refresh_trash(), 1000u);
}

TEST(App, PeriodicRefreshComesOnlyAfterMoreThanFiveSeconds) {
    AppFixture f;
    app::App& a = f.app();
    // No pending scan, so these frames start none.
    a.scan.pending_scan.reset();
    f.frame();
    const app::Instant first = f.desktop.now();
    EXPECT_EQ(a.figures.last_refresh, first);

    struct Step {
        std::chrono::milliseconds at;  // since the first refresh
        bool refreshes;
    };
    // A refresh needs strictly more than 5000 ms: 5000 does not refresh and 5001 does; 9000 is
    // only 3999 ms after that, and 10,002 is 5001 after it.
    const Step steps[] = {{1000ms, false}, {5000ms, false}, {5001ms, true}, {9000ms, false}, {10'002ms, true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at.count());
        // Sets the clock to exactly first plus the step's offset, however far earlier steps moved
        // it.
        f.desktop.advance(std::chrono::duration_cast<std::chrono::milliseconds>(first + step.at - f.desktop.now()));
        const app::Instant before = a.figures.last_refresh;
        f.frame();
        EXPECT_EQ(a.figures.last_refresh, step.refreshes ? f.desktop.now() : before);
    }
}

// frame_in gives how long the App can wait before its next frame.
TEST(App, EachStateAsksForItsNextFrame) {
    struct Case {
        const char* name;
        bool scanning;
        bool toast;
        std::chrono::milliseconds want;
    };
    // A running scan asks for 120 ms whatever else is shown; a toast alone for 250 ms; idle for
    // 5000 ms, the next periodic refresh.
    const Case cases[] = {
        {"scanning", true, false, 120ms},
        {"scanning with a toast", true, true, 120ms},
        {"a toast", false, true, 250ms},
        {"idle", false, false, 5000ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scanned s;
        AppFixture& f = s.f;
        f.desktop.advance(6s);  // due for the periodic refresh
        if (c.scanning) f.app().start_scan("/again");
        if (c.toast) f.app().say("Done");
        EXPECT_EQ(f.frame_in(), c.want);
    }
    // Between two refreshes, idle: the first instant past the period.
    Scanned s;
    s.f.desktop.advance(2s);
    EXPECT_EQ(s.f.frame_in(), 3001ms);
}

// What the pages ask for in one frame is carried out in the order it was
// asked: the same two asks of the plan the other way round leave another
// plan and another toast. The frame that carried out an ask asks for the
// next one at once, so that what changed shows.
TEST(App, AsksOfAFrameKeepTheirOrderAndShowAtOnce) {
    Scanned s;
    app::App& a = s.f.app();
    // The folder /r/a and a file inside it, looked up in the sample tree.
    const auto& tree = a.analysis->tree;
    const uint32_t folder = rules::lookup(tree, "/r/a").value();
    const uint32_t inside = rules::lookup(tree, "/r/a/one.bin").value();
    // The toast expected when a path is refused because its folder is already planned.
    const std::string already = app::worded("Already in the plan, inside {}", {"a"});
    struct Case {
        const char* name;
        app::Asks asks;
        std::vector<std::string> plan;
        std::optional<std::string> toast;
    };
    // Order decides: a file after its folder is refused with a toast, a folder after its file is
    // planned alone with no toast, an add then a removal leaves nothing, and a removal of an
    // absent path then the add leaves the file.
    const Case cases[] = {
        {"the folder, then a file in it",
         {app::ask::PlanAdd{{folder}}, app::ask::PlanAdd{{inside}}},
         {"/r/a"},
         already},
        {"a file, then its folder", {app::ask::PlanAdd{{inside}}, app::ask::PlanAdd{{folder}}}, {"/r/a"}, std::nullopt},
        {"an add, then its removal",
         {app::ask::PlanAdd{{inside}}, app::ask::PlanRemove{"/r/a/one.bin"}},
         {},
         std::nullopt},
        {"a removal, then the add",
         {app::ask::PlanRemove{"/r/a/one.bin"}, app::ask::PlanAdd{{inside}}},
         {"/r/a/one.bin"},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty plan and no toast; apply is handed a copy of the case's
        // asks.
        a.plan.clear();
        a.toast.reset();
        a.apply(app::Asks(c.asks));
        std::vector<std::string> plan;
        for (const model::PlanItem& item : a.plan) plan.push_back(item.path);
        EXPECT_EQ(plan, c.plan);
        EXPECT_EQ(a.toast ? std::optional<std::string>(a.toast->text) : std::nullopt, c.toast);
    }

    // A click on the sidebar's "History" while idle: the page changes once
    // the panels are drawn, and the next frame comes at once.
    a.toast.reset();
    // The idle wait before the click, kept to compare with once the click has shown.
    const std::optional<std::chrono::milliseconds> idle = s.f.frame_in();
    ASSERT_TRUE(idle);
    ASSERT_GT(*idle, 0ms);
    // A frame drawn into a recording painter, to find where the sidebar's "History" label lies.
    testing_support::RecordingPainter painter;
    {
        widgets::PaintInto into(painter);
        s.f.frame();
    }
    std::optional<ImVec2> row;
    for (const auto& shape : painter.of(testing_support::RecordingPainter::Kind::Text)) {
        // Only a "History" text left of SIDE_WIDTH is the sidebar's; the point is a few pixels
        // inside where its drawing starts.
        if (shape.text == "History" && shape.from.x < app::SIDE_WIDTH) row = ImVec2(shape.from.x + 3, shape.from.y + 6);
    }
    ASSERT_TRUE(row);
    // Hover, press and release each get a frame of their own, so the widget sees one full click.
    s.f.io().MousePos = *row;
    s.f.frame();
    s.f.io().MouseDown[0] = true;
    s.f.frame();
    s.f.io().MouseDown[0] = false;
    // The frame that carried out the page change asks for the next at once.
    EXPECT_EQ(s.f.frame_in(), 0ms);
    EXPECT_EQ(a.view, View::History);
    // The pointer leaves the window so that hovering asks for nothing more.
    s.f.io().MousePos = ImVec2(-100, -100);
    EXPECT_EQ(s.f.frame_in(), idle) << "and then waits as before";
}

TEST(App, ToastShowsSixSecondsAndASecondOneStartsAgain) {
    Scanned s;
    AppFixture& f = s.f;
    app::App& a = f.app();
    a.say("First");
    const app::Instant first = f.desktop.now();
    f.desktop.advance(4s);
    a.say("Second");
    f.desktop.advance(5900ms);  // 9.9 s after the first, 5.9 s after the second
    f.frame();
    ASSERT_TRUE(a.toast);
    EXPECT_EQ(a.toast->text, "Second");
    // A second toast replaces the first and starts its six seconds again from when it was said.
    EXPECT_EQ(a.toast->shown, first + 4s);
    ImGuiWindow* w = f.window("toast");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->Active);
    EXPECT_TRUE(w->Flags & ImGuiWindowFlags_NoInputs);
    EXPECT_EQ(f.context()->Windows.back(), w) << "drawn in front of everything";
    // Centred over the content, 46 px above the bottom.
    EXPECT_FLOAT_EQ(w->Pos.x + w->Size.x / 2, 1360.0f / 2 + 112);
    EXPECT_FLOAT_EQ(w->Pos.y + w->Size.y, 860.0f - 46);

    // At exactly six seconds the toast is gone, and the frame after that no longer draws its
    // window.
    f.desktop.advance(100ms);  // 6 s after the second
    f.frame();
    EXPECT_FALSE(a.toast);
    f.frame();
    EXPECT_FALSE(f.window("toast")->Active);
}

TEST(App, ToastsAreInThisSystemsWordsAndValuesStayAsTheyAre) {
    struct Case {
        const char* name;
        std::string templ;
        std::vector<std::string> values;
        std::string want;
    };
    // The template is reworded for the system while the values are kept: line breaks, tabs, DEL
    // and invalid UTF-8 in a value become U+FFFD, and a hole with no value is left as written.
    const Case cases[] = {
        {"plain text is reworded", "Show in Finder", {}, "Show in Files"},
        {"a value keeps its words", "Moved {} to the Trash", {"Show in Finder"}, "Moved Show in Finder to the Trash"},
        {"the template is reworded around the values", "{} is on this Mac", {"this Mac"},
         "this Mac is on this computer"},
        {"two values in order", "{} and {}", {"a", "b"}, "a and b"},
        {"a value is not a template", "Kept {}", {"{} {}"}, "Kept {} {}"},
        {"a name on one line", "Kept {}", {"two\nlines\tand\x7f"}, "Kept two\uFFFDlines\uFFFDand\uFFFD"},
        {"invalid bytes shown as U+FFFD", "Kept {}", {"caf\xE9"}, "Kept caf\uFFFD"},
        {"a hole past the values stays", "{} and {}", {"a"}, "a and {}"},
    };
    // One fixture serves every case, since each say replaces the toast before it.
    AppFixture f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // say takes the values as a braced list, so each count of values needs its own call.
        if (c.values.empty()) {
            f.app().say(c.templ);
        } else if (c.values.size() == 1) {
            f.app().say(c.templ, {c.values[0]});
        } else {
            f.app().say(c.templ, {c.values[0], c.values[1]});
        }
        ASSERT_TRUE(f.app().toast);
        EXPECT_EQ(f.app().toast->text, c.want);
    }
}

TEST(App, CtrlFShowsSearchFromAnyPage) {
    struct Case {
        const char* name;
        std::vector<window::KeyPress> keys;
        bool scanning;
        View want;
    };
    // A KeyPress is a key and whether Ctrl is held; only Ctrl+F opens Search, even during a scan
    // or after other keys.
    const Case cases[] = {
        {"Ctrl+F", {{'f', true}}, false, View::Search},
        {"Ctrl+F while a scan runs", {{'f', true}}, true, View::Search},
        {"F alone", {{'f', false}}, false, View::History},
        {"Ctrl with another key", {{'g', true}}, false, View::History},
        {"among other keys", {{'a', false}, {'f', true}}, false, View::Search},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scanned s;
        s.f.app().view = View::History;
        if (c.scanning) s.f.app().start_scan("/again");
        // The keys reach the App through the frame's input.
        s.f.frame(window::Input{c.keys});
        EXPECT_EQ(s.f.app().view, c.want);
    }
}

TEST(App, SystemThemeFollowsTheDesktop) {
    struct Case {
        const char* name;
        const char* choice;
        theme::Scheme at_start, later;
        unsigned want_start, want_later;
    };
    // The palette numbers are 0 graphite, 1 light, 2 black; "system" takes 1 for a light desktop
    // and 0 for dark or unknown, while a named theme ignores the desktop.
    const Case cases[] = {
        {"system, light then dark", "system", theme::Scheme::Light, theme::Scheme::Dark, 1, 0},
        {"system, unknown then light", "system", theme::Scheme::Unknown, theme::Scheme::Light, 0, 1},
        {"graphite ignores the desktop", "graphite", theme::Scheme::Light, theme::Scheme::Light, 0, 0},
        {"light ignores the desktop", "light", theme::Scheme::Dark, theme::Scheme::Dark, 1, 1},
        {"black ignores the desktop", "black", theme::Scheme::Light, theme::Scheme::Dark, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        theme::Scheme scheme = c.at_start;
        // The desktop scheme is set and the settings written before the App is made; substr makes
        // the data path relative to the temporary folder, as write expects.
        AppFixture f({.before = [&](AppFixture& fx) {
            fx.desktop.desktop_scheme = scheme;
            fx.dir().write(fx.data().substr(fx.dir().path().size() + 1) + "/settings.json", settings(c.choice));
        }});
        EXPECT_EQ(f.app().palette, c.want_start);
        // The shared CURRENT palette follows the App's palette.
        EXPECT_EQ(theme::CURRENT.load(), c.want_start);
        f.desktop.desktop_scheme = c.later;
        f.frame();
        EXPECT_EQ(f.app().palette, c.want_later);
        EXPECT_EQ(theme::CURRENT.load(), c.want_later);
    }
    // CURRENT is shared by every test, so it goes back to palette 0.
    theme::CURRENT = 0;
}

TEST(App, OpenFolderAndClearResults) {
    Scanned s;
    app::App& a = s.f.app();
    a.selected = 2;
    // Opening folder 1 pushes 0; opening 1 again pushes nothing; opening 3 from Search pushes 1
    // and changes the page to Explore, which gives the back stack {0, 1}.
    a.open_folder(1);
    a.open_folder(1);
    a.view = View::Search;
    a.open_folder(3);
    EXPECT_EQ(a.explore_page.folder, 3u);
    EXPECT_EQ(a.explore_page.back_stack, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(a.view, View::Explore);
    EXPECT_EQ(a.selected, 2u) << "the selection is the caller's";

    // Both replies in flight and both results set, so clear_results has something of each to drop.
    auto search = model::OneShot<app::SearchReply>::make();
    auto whole = model::OneShot<app::WholeDiskFinds>::make();
    a.search_page.search_rx.emplace(std::move(search.second));
    a.search_page.search_result = app::SearchReply{};
    a.search_page.whole_disk_rx.emplace(std::move(whole.second));
    a.search_page.whole_disk_results = {{"/x", 1}};
    a.search_page.search_text = "kept";
    a.clear_results();
    EXPECT_FALSE(a.search_page.search_rx);
    EXPECT_FALSE(a.search_page.search_result);
    EXPECT_FALSE(a.search_page.whole_disk_rx);
    EXPECT_TRUE(a.search_page.whole_disk_results.empty());
    EXPECT_EQ(a.search_page.search_text, "kept");
    // With the receiver gone, a reply sent now fails and is lost.
    EXPECT_FALSE(search.first.send(app::SearchReply{})) << "an answer on its way is thrown away";
}

// On a 1360 by 860 window the sidebar is 224 wide, the toolbar 52 tall, the status bar the last 30
// rows, and a right panel, where one shows, takes 1044 to 1360.
TEST(App, PanelLayout) {
    struct Case {
        const char* name;
        View view;
        bool analysis, apps;
        app::RightPanel right;
    };
    // The inspector needs an analysis on Explore or Search; the app panel needs loaded apps on
    // Apps; other pages get no right panel.
    const Case cases[] = {
        {"overview", View::Overview, true, true, app::RightPanel::None},
        {"explore", View::Explore, true, false, app::RightPanel::Inspector},
        {"explore before a scan", View::Explore, false, false, app::RightPanel::None},
        {"search", View::Search, true, false, app::RightPanel::Inspector},
        {"reclaim", View::Reclaim, true, true, app::RightPanel::None},
        {"apps", View::Apps, false, true, app::RightPanel::AppDetail},
        {"apps not loaded", View::Apps, true, false, app::RightPanel::None},
        {"history", View::History, true, true, app::RightPanel::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const app::Panels p = app::panel_layout(1360, 860, c.view, c.analysis, c.apps);
        EXPECT_EQ(p.right_panel, c.right);
        const float right = c.right == app::RightPanel::None ? 1360 : 1044;
        // Checks all four edges of a rectangle.
        auto expect = [](const app::Rect& r, float x0, float y0, float x1, float y1) {
            EXPECT_EQ(r.x0, x0);
            EXPECT_EQ(r.y0, y0);
            EXPECT_EQ(r.x1, x1);
            EXPECT_EQ(r.y1, y1);
        };
        expect(p.side, 0, 0, 224, 860);
        expect(p.status, 224, 830, 1360, 860);
        expect(p.toolbar, 224, 0, 1360, 52);
        expect(p.central, 224, 52, right, 830);
        if (c.right != app::RightPanel::None) {
            expect(p.right, 1044, 52, 1360, 830);
        }
    }
}

TEST(App, ScanningPageShowsBeforeTheFirstAnalysisAndOnTheOverview) {
    struct Case {
        bool scanning, analysis;
        View view;
        bool want;
    };
    // The scanning page shows only while a scan runs, and then either before any analysis or on
    // the Overview.
    const Case cases[] = {
        {true, false, View::Explore, true},  {true, true, View::Overview, true}, {true, true, View::Explore, false},
        {false, false, View::Overview, false}, {false, true, View::Overview, false},
    };
    for (const Case& c : cases) {
        // The trace is the three values written one after the other.
        SCOPED_TRACE(testing::Message() << c.scanning << c.analysis << int(c.view.value));
        EXPECT_EQ(app::show_scanning(c.scanning, c.analysis, c.view), c.want);
    }
}

TEST(App, FrameDrawsTheSixPanelsAsFixedWindows) {
    Scanned s;
    AppFixture& f = s.f;
    struct Case {
        View view;
        const char* right;  // the right panel's window, or null
    };
    // Only Explore gets a right panel here; Apps is expected without one in this fixture.
    const Case cases[] = {{View::Overview, nullptr}, {View::Explore, "inspector"}, {View::Apps, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.view.value));
        f.app().view = c.view;
        // Two frames for each page; the checks look at the windows as the second left them.
        f.frame();
        f.frame();
        for (const char* name : {"side", "status", "toolbar", "central"}) {
            ImGuiWindow* w = f.window(name);
            ASSERT_NE(w, nullptr) << name;
            EXPECT_TRUE(w->Active) << name;
            EXPECT_TRUE(w->Flags & ImGuiWindowFlags_NoSavedSettings) << name;
            EXPECT_TRUE(w->Flags & ImGuiWindowFlags_NoBringToFrontOnFocus) << name;
        }
        EXPECT_EQ(f.window("side")->Size.x, 224);
        EXPECT_EQ(f.window("side")->Size.y, 860);
        EXPECT_EQ(f.window("central")->Pos.x, 224);
        EXPECT_EQ(f.window("central")->Pos.y, 52);
        // Each right panel window must be active exactly when it is the one expected, and absent
        // or inactive otherwise.
        for (const char* name : {"inspector", "appdetail"}) {
            ImGuiWindow* w = f.window(name);
            const bool shown = c.right && std::string(c.right) == name;
            EXPECT_EQ(w && w->Active, shown) << name;
        }
    }
}

TEST(App, RowBackground) {
    struct Case {
        const char* name;
        unsigned palette;
        bool hovered, selected;
        std::optional<theme::Rgba> want;
    };
    // Selected comes before hovered: alpha 41 on the dark palette and 30 on light for colour 15,
    // 13 and 10 for hover's colour 21; palette 2 takes the dark values, and neither state draws
    // nothing.
    const Case cases[] = {
        {"selected, dark", 0, true, true, theme::at_alpha(theme::PALETTES[0].colours[15], 41)},
        {"selected, light", 1, false, true, theme::at_alpha(theme::PALETTES[1].colours[15], 30)},
        {"hovered, dark", 2, true, false, theme::at_alpha(theme::PALETTES[2].colours[21], 13)},
        {"hovered, light", 1, true, false, theme::at_alpha(theme::PALETTES[1].colours[21], 10)},
        {"neither", 0, false, false, std::nullopt},
    };
    AppFixture f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        theme::CURRENT = c.palette;
        // A draw list of its own, reset and clipped to the whole screen, so the rectangle is
        // recorded without a frame.
        ImDrawList list(ImGui::GetDrawListSharedData());
        list._ResetForNewFrame();
        list.PushClipRectFullScreen();
        app::row_bg(&list, app::Rect{10, 20, 110, 48}, c.hovered, c.selected);
        if (!c.want) {
            EXPECT_EQ(list.VtxBuffer.Size, 0);
            continue;
        }
        ASSERT_GT(list.VtxBuffer.Size, 0);
        // The first vertex carries the colour and the rectangle's top-left corner.
        EXPECT_EQ(list.VtxBuffer[0].col, theme::im(*c.want));
        EXPECT_EQ(list.VtxBuffer[0].pos.x, 10);
        EXPECT_EQ(list.VtxBuffer[0].pos.y, 20);
    }
    theme::CURRENT = 0;
}

// The characters of the history's paths come into the atlas from the file,
// read on the growth's job: the UI thread reads the history once, to show
// it, and copies none of its texts for the atlas.
TEST(App, TheHistorysCharactersAreReadForTheAtlasOnTheGrowthsJob) {
    // Without these faces there is nothing for the atlas to grow with, so the test cannot run.
    if (fonts::map_file("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc").empty()) {
        GTEST_SKIP() << "without Debian's CJK faces nothing grows";
    }
    // Each read of the history records the thread it ran on; the test thread is the one that makes
    // the App.
    std::mutex lock;
    std::vector<std::thread::id> readers;
    const std::thread::id ui = std::this_thread::get_id();
    AppFixture f({.before =
                      [](AppFixture& fx) {
                          model::History h;
                          // Paths with CJK characters in both a scan record and a receipt, so the
                          // atlas needs new glyphs.
                          h.add_scan(record_of("/home/用户", 1'700'000'000));
                          model::Receipt r;
                          r.at = 1'700'000'100;
                          r.title = "Reclaim";
                          r.items.push_back(model::ReceiptItem{.original = "/home/用户/照片.jpg"});
                          h.receipts.push_back(r);
                          ASSERT_TRUE(h.save(fx.data()));
                      },
                  .read_history = [&](const std::string& path, size_t cap) -> Result<std::string> {
                      {
                          std::lock_guard guard(lock);
                          readers.push_back(std::this_thread::get_id());
                      }
                      return file::read_small(path, cap);
                  }});
    app::App& a = f.app();
    ASSERT_EQ(a.history.receipts.size(), 1u);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // Lets the growth job finish, taking its result in between frames, for at most a minute.
    while (a.glyph_growth.busy() && std::chrono::steady_clock::now() < give_up) {
        a.between_frames();
        std::this_thread::sleep_for(2ms);
    }
    // Every character of the paths must now have a glyph of its own in the body font.
    for (const char16_t c : std::u16string(u"用户照片")) {
        EXPECT_NE(theme::font(theme::TextStyle::Body).face->FindGlyphNoFallback(c), nullptr) << static_cast<int>(c);
    }
    std::lock_guard guard(lock);
    // The first read, to show it, is made while the fonts are made, on a
    // thread of its own.
    ASSERT_EQ(readers.size(), 2u) << "once to show it, once for the atlas";
    // The second read must come from a thread other than the test's.
    EXPECT_NE(readers[1], ui) << "the history's texts were read on the UI thread";
}

// Widths measured with one atlas's glyphs do not hold for the next: once a
// grown atlas comes in, between two frames, Explore's layouts and the plan
// card's places are dropped, and the next frame measures them again.
TEST(App, AGrownAtlasDropsWhatWasMeasuredWithTheOldOne) {
    if (fonts::map_file("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc").empty()) {
        GTEST_SKIP() << "without Debian's CJK faces nothing grows";
    }
    Scanned s;
    app::App& a = s.f.app();
    // A plan item, so the Reclaim page builds plan card rows.
    model::PlanItem item;
    item.name = "one.bin";
    item.path = "/r/a/one.bin";
    item.reclaim = 4'000'000;
    ASSERT_TRUE(a.plan.add(item));
    // One frame on Reclaim and one on Explore, so both kinds of measured layout exist before the
    // atlas grows.
    a.view = View::Reclaim;
    s.f.frame();
    ASSERT_GT(a.plan_card_rows.built(), 0u);
    a.view = View::Explore;
    s.f.frame();
    ASSERT_TRUE(a.explore_page.tile_cache.list);
    ASSERT_TRUE(a.explore_page.children_cache.list);
    // The atlas generation before the growth.
    const uint64_t generation = theme::atlas_generation();

    // Typed into the filter: a job grows the atlas; it comes in between two
    // frames, and only then.
    a.glyph_growth.notice_text("照片");
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    bool swapped = false;
    // between_frames is true only on the call that swaps the grown atlas in.
    while (!(swapped = a.between_frames()) && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(swapped);
    // Exactly one new atlas.
    EXPECT_EQ(theme::atlas_generation(), generation + 1);
    EXPECT_NE(theme::font(theme::TextStyle::Body).face->FindGlyphNoFallback(u'照'), nullptr);
    EXPECT_FALSE(a.explore_page.tile_cache.list);
    EXPECT_FALSE(a.explore_page.children_cache.list);
    EXPECT_EQ(a.plan_card_rows.built(), 0u);

    // The next frames measure again: Explore's caches and, back on Reclaim, the plan card rows.
    s.f.frame();
    EXPECT_TRUE(a.explore_page.tile_cache.list);
    EXPECT_TRUE(a.explore_page.children_cache.list);
    a.view = View::Reclaim;
    s.f.frame();
    EXPECT_GT(a.plan_card_rows.built(), 0u);
    // After the swap there is nothing left to take in.
    EXPECT_FALSE(a.between_frames()) << "nothing more to take in";
}

// What the volume's figures show changes only with a shown step of their
// texts or a whole pixel of a bar's fill: a periodic read of figures that
// moved less (other programs writing and freeing space on the home volume)
// asks for no frame, and one that moved a text or a pixel asks for one.
TEST(Figures, APeriodicReadAsksForAFrameOnlyWhereWhatIsShownChanged) {
    // 500 GB volume; at(free) builds figures with that free space and total minus free as used.
    constexpr uint64_t TOTAL = 500'000'000'000;
    const auto at = [](uint64_t free) { return sys::VolumeFacts{TOTAL, free, free, TOTAL - free}; };
    // Used at half a pixel's edge of an 800-pixel bar, and a few bytes past.
    const uint64_t edge = TOTAL / 800 * 300 + TOTAL / 1600;
    struct Case {
        const char* name;
        sys::VolumeFacts before, after;
        bool frame;
    };
    // 123.451 to 123.450 GB free stays within a shown hundredth; 123.456 to 123.436 crosses two;
    // the last moves used from edge - 2 to edge + 2, across the half pixel.
    const Case cases[] = {
        {"a megabyte written, within a hundredth of a GB", at(123'451'000'000), at(123'450'000'000), false},
        {"a hundredth of a GB written", at(123'456'000'000), at(123'436'000'000), true},
        {"the same figures", at(123'456'000'000), at(123'456'000'000), false},
        {"a byte across half a pixel of the bar", at(TOTAL - edge + 2), at(TOTAL - edge - 2), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares what the two figures show at bars 204 and 800 wide; a difference is exactly
        // when a frame is expected.
        EXPECT_EQ(app::facts_shown(c.before, std::array{204.0f, 800.0f}) !=
                      app::facts_shown(c.after, std::array{204.0f, 800.0f}),
                  c.frame);
        // The fake read gives the before figures until the flag is set, then the after ones.
        auto volume = std::make_shared<std::atomic<bool>>(false);
        app::Figures f;
        f.read_volume = [volume, c](const std::string&) -> Result<sys::VolumeFacts> {
            return volume->load() ? c.after : c.before;
        };
        const model::History history;
        app::Instant now{};
        // reset reads the before figures, and the wait lets that read finish.
        f.reset("/home/ann", now, [](uint32_t) {});
        f.wait_for_facts(std::chrono::seconds(10));
        // The bar widths the refresh compares with, the same as above.
        f.bar_widths = {204, 800};
        volume->store(true);
        // Only the callback keeps `alive` once the test drops its own reference, so `handed`
        // expires once the refresh's thread has let go of it, marking the read done.
        auto asked = std::make_shared<std::atomic<int>>(0);
        auto alive = std::make_shared<int>(0);
        const std::weak_ptr<int> handed = alive;
        f.refresh(app::Figures::Refresh::Periodic, history, "/home/ann", now + std::chrono::seconds(5),
                  [asked, alive](uint32_t) { ++*asked; });
        alive.reset();
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!handed.expired() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(handed.expired()) << "the read never ended";
        // A frame request, of any number, only where what is shown changed.
        EXPECT_EQ(*asked > 0, c.frame);
        // The figures held are the ones read, shown at the next frame.
        f.wait_for_facts(std::chrono::seconds(10));
        EXPECT_EQ(f.facts.volume, c.after);
    }
}

// The home volume's figures are read again at each periodic refresh, off the
// frame: an idle window is asked for a frame as soon as that read finds the
// free space changed, so the new figure shows within one refresh, and for
// none while the figures stay as they were.
TEST(Figures, APeriodicReadAsksForAFrameOnlyWhenTheFiguresChanged) {
    // The fake volume is read on another thread, so its figures stay behind a lock.
    struct Volume {
        std::mutex lock;
        sys::VolumeFacts facts{1'000'000, 600'000, 500'000, 400'000};
    };
    const auto volume = std::make_shared<Volume>();
    app::Figures f;
    f.read_volume = [volume](const std::string&) -> Result<sys::VolumeFacts> {
        std::lock_guard guard(volume->lock);
        return volume->facts;
    };
    struct Requests {
        std::mutex lock;
        std::vector<uint32_t> delays;
    };
    const auto requests = std::make_shared<Requests>();
    const model::History history;
    app::Instant now{};
    f.reset("/home/ann", now, [](uint32_t) {});
    f.wait_for_facts(std::chrono::seconds(10));
    ASSERT_EQ(f.facts.volume.free, 600'000u);
    // A periodic refresh, once its read's thread has let go of what it was
    // handed: the frames it asked for.
    const auto refresh = [&] {
        auto alive = std::make_shared<int>(0);
        const std::weak_ptr<int> handed = alive;
        // Each refresh comes five seconds after the last.
        now += std::chrono::seconds(5);
        f.refresh(app::Figures::Refresh::Periodic, history, "/home/ann", now, [requests, alive](uint32_t ms) {
            std::lock_guard guard(requests->lock);
            requests->delays.push_back(ms);
        });
        alive.reset();
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!handed.expired() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(handed.expired()) << "the read never ended";
        std::lock_guard guard(requests->lock);
        // Returns the delays asked for and leaves the list empty for the next refresh.
        return std::exchange(requests->delays, {});
    };

    EXPECT_EQ(refresh(), std::vector<uint32_t>{}) << "nothing changed";
    (void)f.take(history);
    {
        std::lock_guard guard(volume->lock);
        volume->facts = {1'000'000, 550'000, 450'000, 450'000};  // 50 KB written elsewhere
    }
    // One request, with no delay: the changed figure shows at once.
    EXPECT_EQ(refresh(), std::vector<uint32_t>{0});
    // This time take reports the change, and the figures hold the new free space.
    EXPECT_TRUE(f.take(history));
    EXPECT_EQ(f.facts.volume.free, 550'000u);
    EXPECT_EQ(refresh(), std::vector<uint32_t>{}) << "nothing changed since";
}
