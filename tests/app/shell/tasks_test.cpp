// The background jobs: their bodies on real fixtures (sizing one path, the
// installed applications of a home folder, a search, the words of a
// whole-disk search), and the App starting them and taking their answers in
// on a fake clock.

#include "app/shell/tasks.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/kit/wording.h"
#include "app/shell/app.h"
#include "engine/query.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fixtures.h"

using namespace std::chrono_literals;
using testing_support::AppFixture;
using testing_support::TempDir;
using testing_support::TreeRow;

namespace {

// Blocks × 512 of the path itself, its own blocks for a link.
uint64_t blocks_of(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return static_cast<uint64_t>(st.st_blocks) * 512;
}

// Writes n bytes of 'x' to a new file at path; false when it cannot.
bool write_bytes(const std::string& path, size_t n) {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0) return false;
    const std::string chunk(65536, 'x');
    bool ok = true;
    for (size_t done = 0; ok && done < n;) {
        const ssize_t w = ::write(fd, chunk.data(), std::min(chunk.size(), n - done));
        ok = w > 0;
        done += ok ? static_cast<size_t>(w) : 0;
    }
    return ::close(fd) == 0 && ok;
}

int64_t mtime_of(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return -1;
    return st.st_mtime;
}

// Runs frames until `done` holds; false when it never does.
bool eventually(AppFixture& f, const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + 120s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(1ms);
        f.frame();
    }
    return true;
}

// Waits until the weak pointer expires: the threads holding it let go.
template <class T>
bool released(const std::weak_ptr<T>& watch) {
    const auto give_up = std::chrono::steady_clock::now() + 120s;
    while (!watch.expired()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

std::shared_ptr<const model::Analysis> sample(const AppFixture& f, const std::string& root) {
    return f.analysis(root, {{"a/one.bin", 4'000'000}, {"a/b/two.bin", 3'000'000}, {"c/three.txt", 1000}});
}

// A fixture whose first scan has finished with `sample(root)`, and whose
// in-use job (started by every finished scan) has answered.
struct Scanned {
    AppFixture f;
    app::App& a;
    explicit Scanned(AppFixture::Options o = {}) : f(std::move(o)), a(f.app()) {
        f.frame();
        f.finish_scan(sample(f, "/r"));
        f.frame();
        EXPECT_TRUE(eventually(f, [&] { return !a.in_use_rx; }));
    }
};

// The names of the nodes a reply lists, in the analysis it names.
std::vector<std::string> names_of(const app::SearchReply& reply, const model::Analysis& analysis) {
    std::vector<std::string> out;
    for (uint32_t m : reply.matches) out.emplace_back(analysis.tree.path(m));
    return out;
}

}  // namespace

// ---- The job bodies -------------------------------------------------------

TEST(Measure, OnePathOnDisk) {
    TempDir d;
    d.write_size("file.bin", 100'000);
    d.write("empty.txt");
    // A sparse file: 64 MB long, one block written.
    const std::string sparse = d / "sparse.img";
    {
        const int fd = ::open(sparse.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 64 << 20), 0);
        ASSERT_EQ(::pwrite(fd, "x", 1, 32 << 20), 1);
        ::close(fd);
    }
    // A link whose target is large; the link has its own (few) blocks.
    d.write_size("target.bin", 1'000'000);
    d.symlink("link", d / "target.bin");
    // A folder: a file, a subfolder with a file, and a file with a second
    // name outside the folder, which deleting the folder would not free.
    d.write_size("dir/a.bin", 200'000);
    d.write_size("dir/sub/b.bin", 50'000);
    d.write_size("elsewhere.bin", 300'000);
    d.hardlink("dir/linked.bin", "elsewhere.bin");
    const uint64_t dir_alloc = blocks_of(d / "dir/a.bin") + blocks_of(d / "dir/sub") +
                               blocks_of(d / "dir/sub/b.bin") + blocks_of(d / "dir/linked.bin");
    const uint64_t dir_reclaim = dir_alloc - blocks_of(d / "dir/linked.bin");

    struct Case {
        const char* name;
        std::string path;
        app::Measure want;
    };
    const Case cases[] = {
        {"missing", d / "nothing", {0, 0, 0}},
        {"a file: its blocks", d / "file.bin",
         {blocks_of(d / "file.bin"), blocks_of(d / "file.bin"), mtime_of(d / "file.bin")}},
        {"an empty file", d / "empty.txt", {0, 0, mtime_of(d / "empty.txt")}},
        {"a sparse file: its blocks, not its length", sparse,
         {blocks_of(sparse), blocks_of(sparse), mtime_of(sparse)}},
        {"a link: its own blocks", d / "link", {blocks_of(d / "link"), blocks_of(d / "link"), mtime_of(d / "link")}},
        {"a folder: what a scan counts below it", d / "dir", {dir_alloc, dir_reclaim, mtime_of(d / "dir")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app::measure(c.path), c.want);
    }
    EXPECT_LT(blocks_of(sparse), 1u << 20);
    EXPECT_LT(blocks_of(d / "link"), 1'000'000u);
    EXPECT_GT(dir_reclaim, 0u);
    EXPECT_LT(dir_reclaim, dir_alloc);
}

TEST(Measure, AFolderOnAnotherDeviceIsNotEntered) {
    TempDir d;
    d.write_size("outer/own.bin", 100'000);
    d.mkdir("outer/mnt");
    const std::string outer = d / "outer";
    const std::optional<std::string> out = testing_support::in_mount_namespace([&]() -> std::string {
        const std::string mnt = outer + "/mnt";
        if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=16m") != 0) return "no tmpfs";
        if (!write_bytes(mnt + "/inside.bin", 4'000'000)) return "cannot write";
        // The mounted folder counts as an entry of `outer`, with its own
        // blocks; what lies in it does not.
        const uint64_t want = blocks_of(outer + "/own.bin") + blocks_of(mnt);
        const uint64_t got = app::measure(outer).alloc;
        return got == want ? "ok" : "counted " + std::to_string(got) + ", want " + std::to_string(want);
    });
    if (!out || *out == "no tmpfs") GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(*out, "ok");
}

TEST(AppRows, ApplicationsOfAHomeWithWhatTheyLeftBehind) {
    TempDir home;
    const std::string alpha = home.write("home/.local/share/applications/org.example.Alpha.desktop",
                                         "[Desktop Entry]\nType=Application\nName=Alpha Editor\nExec=alpha\n");
    const std::string beta = home.write("home/.local/share/applications/betaview.desktop",
                                        "[Desktop Entry]\nType=Application\nName=Betaview\nExec=betaview\n");
    home.write_size("home/.config/alpha/settings.ini", 5'000);
    home.write_size("home/.local/share/org.example.Alpha/state.db", 40'000);
    home.write_size("home/.cache/alpha/blob", 120'000);
    home.write("home/.cache/Alpha");  // an empty file: it takes no space
    const std::string h = home / "home";

    std::vector<app::AppRow> rows = app::app_rows(h);
    // Only the applications of this home; the system's may come too.
    std::erase_if(rows, [&](const app::AppRow& r) { return !r.info.path.starts_with(h + "/"); });
    ASSERT_EQ(rows.size(), 2u);

    const app::AppRow& a = rows[0];
    EXPECT_EQ(a.info.path, alpha);
    EXPECT_EQ(a.info.name, "Alpha Editor");
    EXPECT_EQ(a.info.id, "org.example.Alpha");
    EXPECT_EQ(a.size, blocks_of(alpha));
    EXPECT_GT(a.size, 0u);
    const std::vector<app::PathBytes> want = {
        {h + "/.config/alpha", app::measure(h + "/.config/alpha").alloc},
        {h + "/.local/share/org.example.Alpha", app::measure(h + "/.local/share/org.example.Alpha").alloc},
        {h + "/.cache/alpha", app::measure(h + "/.cache/alpha").alloc},
    };
    EXPECT_EQ(a.leftovers, want);
    for (const app::PathBytes& p : a.leftovers) EXPECT_GT(p.second, 0u) << p.first;
    EXPECT_FALSE(a.running);
    EXPECT_FALSE(a.last_opened);

    const app::AppRow& b = rows[1];
    EXPECT_EQ(b.info.path, beta);
    EXPECT_EQ(b.size, blocks_of(beta));
    EXPECT_TRUE(b.leftovers.empty());
    EXPECT_FALSE(b.running);
}

TEST(SearchJob, TheLargestTwoThousandTheTrueTotalAndTheProblems) {
    TempDir home;
    const sys::Folders folders{home.path(), home / ".local/share", home / ".local/share/Kestrane"};
    std::vector<TreeRow> rows;
    for (int i = 0; i < 2500; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "d/f%04d.bin", i);
        rows.push_back({name, 10'000 + static_cast<uint64_t>(i) * 10});
    }
    rows.push_back({"d/notes.txt", 99'000'000});
    const std::string root = home / "scan";
    auto analysis = model::analyse(root, testing_support::build_tree(root, rows), folders);
    auto other = model::analyse(root, testing_support::build_tree(root, rows), folders);

    struct Case {
        const char* name;
        std::string text;
        bool problems;
    };
    const Case cases[] = {
        {"names", "bin", false},
        {"a bad key value: the rest still runs", "bin size>lots", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const app::SearchReply r = app::search(c.text, analysis);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.total, 2500u);
        ASSERT_EQ(r.matches.size(), app::SEARCH_LIMIT);
        // The 2000 largest, largest first: f2499 down to f0500.
        EXPECT_EQ(analysis->tree.name(r.matches.front()), "f2499.bin");
        EXPECT_EQ(analysis->tree.name(r.matches.back()), "f0500.bin");
        EXPECT_TRUE(std::is_sorted(r.matches.begin(), r.matches.end(), [&](uint32_t x, uint32_t y) {
            return analysis->tree.node(x).alloc > analysis->tree.node(y).alloc;
        }));
        EXPECT_EQ(r.problems, Query::parse(c.text, analysis->home).problems);
        EXPECT_EQ(!r.problems.empty(), c.problems);
        EXPECT_GT(r.seconds, 0.0);
        EXPECT_LT(r.seconds, 600.0);
        EXPECT_TRUE(r.computed_on(analysis));
        EXPECT_FALSE(r.computed_on(other)) << "an equal tree is another analysis";
        EXPECT_FALSE(r.computed_on(nullptr));
    }
}

TEST(SpotlightWords, KeysAreLeftOut) {
    struct Case {
        std::string text;
        std::string want;
    };
    const Case cases[] = {
        {"videos size>1g ext:mp4", "videos"},
        {"size>1g ext:pdf", ""},
        {"  summer \t photos\n", "summer photos"},
        {"a<b c>d e:f report", "report"},
        {"caf\xC3\xA9\xE2\x80\x83menu", "caf\xC3\xA9 menu"},  // an em space between
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(app::spotlight_words(c.text), c.want);
        EXPECT_TRUE(app::whole_disk_search(c.want).found.empty()) << "no index of names here";
    }
}

// ---- Starting the jobs and taking their answers ----------------------------

TEST(Jobs, RunSpotlightSearchesByNamesOrSaysWhyNot) {
    struct Case {
        std::string text;
        bool starts;
    };
    const Case cases[] = {
        {"videos size>1g ext:mp4", true},
        {"size>1g ext:pdf", false},
        {"   ", false},
    };
    Scanned s;
    const std::string toast = platform::say("Type a name for Spotlight to look for.").str();
    EXPECT_EQ(toast, "Type a name for search to look for.");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        s.a.toast.reset();
        s.a.search_page.whole_disk_results = {{"/earlier", 1}};
        s.a.search_page.search_text = c.text;
        s.a.run_spotlight();
        EXPECT_EQ(s.a.search_page.whole_disk_rx.has_value(), c.starts);
        EXPECT_EQ(s.a.toast.has_value(), !c.starts);
        if (!c.starts) {
            EXPECT_EQ(s.a.toast->text, toast);
            continue;
        }
        // The answer (nothing, on this system) replaces the earlier list.
        ASSERT_TRUE(eventually(s.f, [&] { return !s.a.search_page.whole_disk_rx; }));
        EXPECT_TRUE(s.a.search_page.whole_disk_results.empty());
    }
}

TEST(Jobs, ADueSearchStartsOnceOnAFinishedScan) {
    AppFixture f({.startup = {{}, {}, "three"}});
    app::App& a = f.app();
    app::SearchPage& s = a.search_page;
    ASSERT_EQ(s.search_due, f.desktop.now());

    // Scanning, no analysis yet: it waits, and looks again every 10 ms.
    EXPECT_EQ(f.frame_in(), 10ms);
    EXPECT_FALSE(s.search_rx);
    EXPECT_TRUE(s.search_due);

    f.finish_scan(sample(f, "/r"));
    s.whole_disk_results = {{"/x", 1}};
    f.frame();
    EXPECT_TRUE(s.search_rx) << "started";
    EXPECT_FALSE(s.search_due);
    EXPECT_TRUE(s.whole_disk_results.empty());
    ASSERT_TRUE(eventually(f, [&] { return !s.search_rx; }));
    ASSERT_TRUE(s.search_result);
    EXPECT_EQ(names_of(*s.search_result, *a.analysis), std::vector<std::string>{"/r/c/three.txt"});
    f.frame();
    EXPECT_FALSE(s.search_rx) << "once";

    // Due again while a scan runs: it waits for the scan.
    s.search_due = f.desktop.now();
    a.start_scan("/again");
    f.frame();
    EXPECT_FALSE(s.search_rx);
    EXPECT_TRUE(s.search_due);
}

TEST(Jobs, TheDebounceWaitsAndABlankTextClears) {
    struct Case {
        const char* name;
        std::string text;
        std::chrono::milliseconds due_in;
        bool starts;
        std::optional<std::chrono::milliseconds> next;  // the frame asked for
    };
    const Case cases[] = {
        {"not yet due", "two", 180ms, false, 190ms},
        {"due", "two", 0ms, true, 150ms},
        {"past due", "two", -50ms, true, 150ms},
        {"blank when due: the results go", " \t ", 0ms, false, std::nullopt},
    };
    Scanned s;
    app::SearchPage& p = s.a.search_page;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p.search_rx.reset();
        p.search_text = c.text;
        p.search_result = app::SearchReply{"one", {1}, 1, {}, 0.1};
        p.search_due = s.f.desktop.now() + c.due_in;
        const std::optional<std::chrono::milliseconds> next = s.f.frame_in();
        EXPECT_EQ(p.search_rx.has_value(), c.starts);
        EXPECT_EQ(p.search_due.has_value(), c.due_in > 0ms);
        if (c.next) {
            EXPECT_EQ(next, c.next);
        } else {
            EXPECT_GT(next, 150ms);
        }
        if (c.text.starts_with(" ")) {
            EXPECT_FALSE(p.search_result);
        }
    }
}

TEST(Jobs, AReplyForAnOutdatedTextMakesTheCurrentOneDue) {
    struct Case {
        const char* name;
        std::string now_text;                      // the box when the reply comes
        std::optional<std::chrono::milliseconds> pending;  // a due instant already set
        bool runs_again;
    };
    const Case cases[] = {
        {"the same text", "three", std::nullopt, false},
        {"the same text with blanks", "  three ", std::nullopt, false},
        {"another text", "two", std::nullopt, true},
        {"another text already due later", "two", 1000ms, false},
        {"a blank text", "  ", std::nullopt, false},
    };
    Scanned s;
    app::SearchPage& p = s.a.search_page;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [tx, rx] = model::OneShot<app::SearchReply>::make();
        p.search_rx.emplace(std::move(rx));
        p.search_text = c.now_text;
        p.search_due.reset();
        if (c.pending) p.search_due = s.f.desktop.now() + *c.pending;
        app::SearchReply reply{"three", {3}, 1, {}, 0.01};
        reply.source = s.a.analysis;
        tx.send(std::move(reply));
        s.a.start_scan("/hold");  // so that a due search waits where it can be seen
        s.f.frame();
        ASSERT_TRUE(p.search_result) << "shown whatever the box holds now";
        EXPECT_EQ(p.search_result->text, "three");
        EXPECT_FALSE(p.search_rx);
        if (c.runs_again) {
            EXPECT_EQ(p.search_due, s.f.desktop.now());
        } else if (c.pending) {
            EXPECT_EQ(p.search_due, s.f.desktop.now() + *c.pending);
        } else {
            EXPECT_FALSE(p.search_due);
        }
        s.f.drop_scan();
        s.f.frame();
        ASSERT_FALSE(s.a.scan.scan_job);
    }
}

TEST(Jobs, ANewAnalysisDropsTheReplyOfTheOldOne) {
    Scanned s;
    app::SearchPage& p = s.a.search_page;
    const auto first = s.a.analysis;

    // A search runs on the first tree when the second arrives.
    p.search_text = "three";
    p.search_due = s.f.desktop.now();
    s.f.frame();
    ASSERT_TRUE(p.search_rx);
    s.a.start_scan("/second");
    auto second = s.f.analysis("/second", {{"x/y/three.txt", 2000}, {"z.bin", 9000}, {"three-two.txt", 500}});
    s.f.finish_scan(second);
    s.f.frame();
    ASSERT_EQ(s.a.analysis, second);
    ASSERT_TRUE(eventually(s.f, [&] { return !p.search_rx && !p.search_due; }));
    ASSERT_TRUE(p.search_result);
    EXPECT_TRUE(p.search_result->computed_on(second));
    EXPECT_EQ(names_of(*p.search_result, *second),
              (std::vector<std::string>{"/second/x/y/three.txt", "/second/three-two.txt"}));

    // A reply made on another analysis than the one shown is never shown;
    // the text, unless blank, runs again on this one.
    for (const std::string text : {"three", " "}) {
        SCOPED_TRACE(text);
        auto [tx, rx] = model::OneShot<app::SearchReply>::make();
        p.search_rx.emplace(std::move(rx));
        p.search_result.reset();
        p.search_text = text;
        p.search_due.reset();
        app::SearchReply stale{"three", {3}, 1, {}, 0.01};
        stale.source = first;
        tx.send(std::move(stale));
        s.a.start_scan("/hold");
        s.f.frame();
        EXPECT_FALSE(p.search_result);
        EXPECT_FALSE(p.search_rx);
        EXPECT_EQ(p.search_due.has_value(), text == "three");
        s.f.drop_scan();
        s.f.frame();
    }
}

// Opens a job's channel into the App's slot; returns what sends the
// answer. The channel closes once that and its copies are gone.
template <class Receiver, class T>
std::function<void()> open(std::optional<Receiver>& slot, T answer) {
    auto [tx, rx] = model::OneShot<T>::make();
    slot.emplace(std::move(rx));
    auto sender = std::make_shared<typename model::OneShot<T>::Sender>(std::move(tx));
    return [sender, answer]() mutable { sender->send(std::move(answer)); };
}

// Each job's receiving end: kept while nothing has come, and dropped with
// its answer or when the job ended without one; a frame every 150 ms while
// any is open.
TEST(Jobs, EachAnswerIsTakenOnceAndAClosedChannelFreesItsSlot) {
    enum class End { Nothing, Answer, Closed };
    struct Job {
        const char* name;
        // Opens the job's channel on the App; returns what sends the answer
        // (or, when dropped, closes it).
        std::function<std::function<void()>(app::App&)> open;
        std::function<bool(app::App&)> has_rx;
        std::function<bool(app::App&)> answered;  // the stored answer is the one sent
    };
    const Job jobs[] = {
        {"search",
         [](app::App& a) {
             app::SearchReply reply{"", {2}, 1, {}, 0.01};
             reply.source = a.analysis;
             return open(a.search_page.search_rx, std::move(reply));
         },
         [](app::App& a) { return a.search_page.search_rx.has_value(); },
         [](app::App& a) { return a.search_page.search_result && a.search_page.search_result->matches.size() == 1; }},
        {"in use",
         [](app::App& a) { return open(a.in_use_rx, app::InUseSnapshot{{"/busy"}, {}}); },
         [](app::App& a) { return a.in_use_rx.has_value(); },
         [](app::App& a) { return a.in_use && a.in_use->busy == std::vector<std::string>{"/busy"}; }},
        {"whole disk",
         [](app::App& a) { return open(a.search_page.whole_disk_rx, app::WholeDiskFinds{{{"/w", 7}}, {false}}); },
         [](app::App& a) { return a.search_page.whole_disk_rx.has_value(); },
         [](app::App& a) { return a.search_page.whole_disk_results.size() == 1; }},
        {"installed apps",
         [](app::App& a) { return open(a.apps_page.apps_rx, std::vector<app::AppRow>(3)); },
         [](app::App& a) { return a.apps_page.apps_rx.has_value(); },
         [](app::App& a) { return a.apps_page.apps && a.apps_page.apps->size() == 3; }},
        {"duplicates",
         [](app::App& a) { return open(a.reclaim_page.dupes_rx, std::vector<dupes::DupGroup>(2)); },
         [](app::App& a) { return a.reclaim_page.dupes_rx.has_value(); },
         [](app::App& a) { return a.reclaim_page.dupe_groups && a.reclaim_page.dupe_groups->size() == 2; }},
    };
    Scanned s;
    for (const Job& job : jobs) {
        for (End end : {End::Nothing, End::Answer, End::Closed}) {
            SCOPED_TRACE(testing::Message() << job.name << " " << int(end));
            s.a.in_use.reset();
            s.a.search_page.search_result.reset();
            s.a.search_page.whole_disk_results.clear();
            s.a.apps_page.apps.reset();
            s.a.reclaim_page.dupe_groups.reset();
            {
                std::function<void()> answer = job.open(s.a);
                if (end == End::Answer) answer();
                if (end == End::Nothing) {
                    EXPECT_EQ(s.f.frame_in(), 150ms);
                    EXPECT_TRUE(job.has_rx(s.a)) << "nothing yet";
                }
            }  // the sending end goes
            if (end == End::Nothing) {
                // Its thread ended without a word, much later.
                s.f.frame();
                EXPECT_FALSE(job.has_rx(s.a));
                EXPECT_FALSE(job.answered(s.a));
                continue;
            }
            EXPECT_GT(s.f.frame_in(), 150ms) << "no job open";
            EXPECT_FALSE(job.has_rx(s.a));
            EXPECT_EQ(job.answered(s.a), end == End::Answer);
        }
    }
}

TEST(Jobs, LoadAppsStartsOneJobAtATime) {
    Scanned s;
    app::AppsPage& p = s.a.apps_page;
    s.a.load_apps();
    ASSERT_TRUE(p.apps_rx);
    // Stand in for the job just started, then ask again in the same frame.
    auto [tx, rx] = model::OneShot<std::vector<app::AppRow>>::make();
    p.apps_rx.emplace(std::move(rx));
    s.a.load_apps();
    EXPECT_TRUE(tx.send(std::vector<app::AppRow>(4))) << "the job's end was kept: no second job";
    s.f.frame();
    ASSERT_TRUE(p.apps);
    EXPECT_EQ(p.apps->size(), 4u);
    EXPECT_FALSE(p.apps_rx);

    // With a list loaded it starts again: its callers decide.
    s.a.load_apps();
    EXPECT_TRUE(p.apps_rx);
    ASSERT_TRUE(eventually(s.f, [&] { return !p.apps_rx; }));
    EXPECT_TRUE(p.apps);
}

TEST(Jobs, ASecondInUseRefreshDropsTheFirstAnswer) {
    Scanned s;
    auto [tx, rx] = model::OneShot<app::InUseSnapshot>::make();
    s.a.in_use_rx.emplace(std::move(rx));  // the first job, still running
    s.a.in_use.reset();
    s.a.refresh_in_use();
    EXPECT_FALSE(tx.send(app::InUseSnapshot{{"/first"}, {}})) << "the first answer goes nowhere";
    ASSERT_TRUE(eventually(s.f, [&] { return !s.a.in_use_rx; }));
    ASSERT_TRUE(s.a.in_use);
    EXPECT_NE(s.a.in_use->busy, std::vector<std::string>{"/first"});
    EXPECT_TRUE(s.a.in_use->open_apps.empty());
}

TEST(Jobs, RestartingDuplicatesStopsTheOldRunAndCountsFromZero) {
    Scanned s;
    app::ReclaimPage& r = s.a.reclaim_page;
    s.a.start_dupes(s.a.analysis);
    ASSERT_TRUE(r.dupes_rx);
    const auto old_stop = r.dupes_stop;
    const auto old_progress = r.dupes_progress;
    EXPECT_FALSE(old_stop->load());
    old_progress->done = 5;  // as the running search would count
    old_progress->total = 9;
    r.dupe_groups = std::vector<dupes::DupGroup>(1);
    r.open_dupe_group = 0;

    s.a.start_dupes(s.a.analysis);
    EXPECT_TRUE(old_stop->load()) << "the old run is told to stop";
    EXPECT_NE(r.dupes_stop, old_stop);
    EXPECT_FALSE(r.dupes_stop->load());
    EXPECT_NE(r.dupes_progress, old_progress) << "a pair of its own";
    EXPECT_EQ(r.dupes_progress->done.load(), 0u);
    EXPECT_EQ(r.dupes_progress->total.load(), 0u);
    EXPECT_EQ(old_progress->done.load(), 5u) << "the old run's counters are left to it";
    EXPECT_FALSE(r.dupe_groups);
    EXPECT_FALSE(r.open_dupe_group);
    EXPECT_TRUE(r.dupes_rx);
    ASSERT_TRUE(eventually(s.f, [&] { return !r.dupes_rx; }));
    ASSERT_TRUE(r.dupe_groups) << "the answer of the new run";
    EXPECT_TRUE(r.dupe_groups->empty()) << "the sample tree's files are not on disk";
}

// A thread that cannot start ends its job at once, without an answer: each
// receiving end goes on the next frame, nothing is stored, and the job can
// be asked for again.
TEST(Jobs, AJobWhoseThreadCannotStartEndsWithoutAnAnswer) {
    const int status = testing_support::run_as(testing_support::NOBODY, testing_support::NOBODY, [] {
        AppFixture f;
        app::App& a = f.app();
        f.frame();
        f.finish_scan(sample(f, "/r"));
        f.frame();
        if (!eventually(f, [&] { return !a.in_use_rx; })) return 10;
        a.in_use.reset();
        // One task allowed, and this process is one: no thread may start.
        struct rlimit before;
        if (::getrlimit(RLIMIT_NPROC, &before) != 0) return 11;
        struct rlimit one = {1, before.rlim_max};
        if (::setrlimit(RLIMIT_NPROC, &one) != 0) return 11;
        a.refresh_in_use();
        a.load_apps();
        a.search_page.search_text = "three";
        a.run_spotlight();
        a.start_dupes(a.analysis);
        a.search_page.search_due = f.desktop.now();
        f.frame();  // starts the search, which cannot start either
        f.frame();
        if (a.in_use_rx || a.apps_page.apps_rx || a.search_page.search_rx || a.search_page.whole_disk_rx ||
            a.reclaim_page.dupes_rx)
            return 12;
        if (a.in_use || a.apps_page.apps || a.search_page.search_result || a.reclaim_page.dupe_groups) return 13;
        if (f.frame_in() <= 150ms) return 14;
        if (::setrlimit(RLIMIT_NPROC, &before) != 0) return 11;
        a.refresh_in_use();
        if (!eventually(f, [&] { return !a.in_use_rx; }) || !a.in_use) return 15;
        return 0;
    });
    EXPECT_EQ(status, 0) << "10 first in-use job, 11 setrlimit, 12 an end kept, 13 an answer stored, "
                            "14 frames still asked for, 15 not asked again";
}

// Jobs started and superseded while analyses are swapped in, then the App
// goes while threads still run: their answers go nowhere and every thread
// lets go of what it held. Run under ThreadSanitizer too (scripts/test.sh).
TEST(JobsStress, SupersededJobsAndNewAnalysesThenTheAppGoes) {
    std::vector<std::weak_ptr<const model::Analysis>> analyses;
    std::weak_ptr<const void> requesters;
    {
        AppFixture f;
        app::App& a = f.app();
        // Identical files of 1.1 MB, so the duplicate finder reads them.
        std::vector<TreeRow> rows;
        for (int i = 0; i < 12; ++i) {
            const std::string rel = "d/copy" + std::to_string(i) + ".bin";
            f.dir().write_size("home/" + rel, 1'100'000);
            rows.push_back({rel, 1'100'000});
        }
        // Each analysis brings a character the font atlas lacks, so that
        // its growth runs beside the other jobs too.
        auto next = [&] {
            std::vector<TreeRow> named = rows;
            char name[8] = {};
            ImTextCharToUtf8(name, 0x4E00 + static_cast<unsigned>(analyses.size()));
            named.push_back({std::string("names/") + name + ".txt", 1000});
            auto made = f.analysis(f.home(), named);
            analyses.push_back(made);
            return made;
        };
        f.frame();
        f.finish_scan(next());
        f.frame();
        const char* texts[] = {"copy", "bin", "copy1", "size>1m", "  照片"};
        for (int i = 0; i < 40; ++i) {
            a.search_page.search_text = texts[i % 5];
            a.search_page.search_due = f.desktop.now();
            a.start_dupes(a.analysis);
            a.refresh_in_use();
            a.load_apps();
            a.run_spotlight();
            if (i % 3 == 0) {
                a.start_scan("/again");
                f.finish_scan(next());
            }
            f.frame();
            if (i % 7 == 0) std::this_thread::sleep_for(2ms);
            f.frame();
        }
        a.start_dupes(a.analysis);
        ASSERT_TRUE(eventually(f, [&] { return !a.reclaim_page.dupes_rx && !a.search_page.search_rx; }));
        ASSERT_TRUE(a.reclaim_page.dupe_groups);
        ASSERT_EQ(a.reclaim_page.dupe_groups->size(), 1u) << "the twelve copies";
        EXPECT_EQ(a.reclaim_page.dupe_groups->front().members.size(), 12u);
        // The App goes with jobs still running.
        a.start_dupes(a.analysis);
        a.search_page.search_text = "copy";
        a.search_page.search_due = f.desktop.now();
        f.frame();
        a.refresh_in_use();
        a.apps_page.apps_rx.reset();
        a.load_apps();
        requesters = f.desktop.requesters();
    }
    EXPECT_TRUE(released(requesters)) << "every thread let go of its frame requester";
    for (const auto& watch : analyses) EXPECT_TRUE(released(watch)) << "and of its analysis";
}
