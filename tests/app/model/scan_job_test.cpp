#include "app/model/scan_job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/home.h"

namespace {

using model::ScanJob;
using model::ScanMessage;
using testing_support::Home;

using namespace std::chrono_literals;

// A guard against a hang, not a measure of speed.
constexpr auto PATIENCE = 120s;

// The frame requests of one job. The scan thread holds the only other share
// of `alive`, and lets go of it last, so its expiry means the thread has
// released everything it had.
struct Window {
    std::shared_ptr<std::atomic<int>> frames = std::make_shared<std::atomic<int>>(0);
    std::weak_ptr<std::atomic<int>> alive = frames;

    model::RequestFrame request_frame() const {
        return [r = frames](uint32_t) { r->fetch_add(1); };
    }
    // Drops the test's own share, so only the thread keeps `alive` going.
    void release() { frames.reset(); }
    bool thread_gone() const { return alive.expired(); }
};

// Polls like the frame function does until the job ends: its message, or
// nullopt when the channel closed without one.
std::optional<ScanMessage> wait(ScanJob& job) {
    const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto m = job.rx.try_recv()) return m;
        if (job.rx.closed()) return std::nullopt;
        std::this_thread::sleep_for(2ms);
    }
    ADD_FAILURE() << "the scan did not end";
    return std::nullopt;
}

void wait_until_gone(const Window& w) {
    const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    while (!w.thread_gone() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(w.thread_gone()) << "the scan thread kept running";
}

TEST(ScanJob, FailuresArriveAsTheirTexts) {
    Home home;
    const std::string file = home.write("plain.txt");
    struct Case {
        const char* name;
        std::string root;
        const char* text;
    };
    const Case cases[] = {
        {"a file", file, "not a folder"},
        {"a missing folder", home / "missing", "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        const model::Instant at = std::chrono::steady_clock::time_point(123s);
        ScanJob job = ScanJob::start(c.root, home.folders(), w.request_frame(), at);
        EXPECT_EQ(job.root, c.root);
        EXPECT_EQ(job.started, at);
        EXPECT_EQ(job.last_count, 0u);
        EXPECT_EQ(job.last_change, job.started);
        auto m = wait(job);
        ASSERT_TRUE(m.has_value());
        ASSERT_FALSE(m->has_value());
        EXPECT_EQ(m->error(), c.text);
        w.release();
        wait_until_gone(w);
        EXPECT_TRUE(job.rx.closed());
        EXPECT_FALSE(job.rx.try_recv().has_value());
    }
}

TEST(ScanJob, OneAnalysisAndAFinalProgressWithNothingPending) {
    Home home;
    for (int i = 0; i < 20; ++i) home.write('d' + std::to_string(i % 4) + "/f" + std::to_string(i), std::string(5000, 'x'));
    Window w;
    ScanJob job = ScanJob::start(home.home(), home.folders(), w.request_frame(), std::chrono::steady_clock::now());
    auto m = wait(job);
    ASSERT_TRUE(m.has_value());
    ASSERT_TRUE(m->has_value()) << m->error();
    const auto& a = **m;
    EXPECT_EQ(a->root, home.home());
    EXPECT_EQ(a->home, home.home());  // the folders it was given
    EXPECT_EQ(a->tree.size(), 1u + 4 + 20);

    const Progress p = job.progress->read();
    EXPECT_EQ(p.pending, 0u);
    EXPECT_EQ(p.items, 24u);
    EXPECT_EQ(p.secs, a->tree.seconds);

    w.release();
    wait_until_gone(w);
    EXPECT_TRUE(job.rx.closed());
    EXPECT_FALSE(job.rx.try_recv().has_value());
}

// Folders hold what lies below them once the tree is rolled up, so a total
// added up over every node would count each file once per folder above it.
TEST(ScanJob, TheFinishedTotalIsTheRootsAllocation) {
    Home home;
    home.write("top.bin", std::string(7000, 'x'));
    home.write("a/one.bin", std::string(9000, 'x'));
    home.write("a/b/two.bin", std::string(20000, 'x'));
    home.write("a/b/c/three.bin", std::string(33000, 'x'));
    home.write("a/b/c/d/four.bin", std::string(41000, 'x'));
    home.write("e/f/five.bin", std::string(12000, 'x'));
    Window w;
    ScanJob job = ScanJob::start(home.home(), home.folders(), w.request_frame(), std::chrono::steady_clock::now());
    auto m = wait(job);
    ASSERT_TRUE(m.has_value());
    ASSERT_TRUE(m->has_value()) << m->error();
    const Tree& tree = (**m)->tree;
    uint64_t files = 0;
    for (uint32_t i = 1; i < tree.size(); ++i) {
        if (!tree.node(i).is_dir()) files += tree.node(i).alloc;
    }
    ASSERT_GT(files, 0u) << "the files take room on disk";

    const Progress p = job.progress->read();
    EXPECT_EQ(p.bytes, tree.node(0).alloc);
    EXPECT_GE(p.bytes, files);
    EXPECT_LT(p.bytes, 2 * files) << "no file counted again for the folders above it";

    w.release();
    wait_until_gone(w);
}

// Many jobs at once, each polled to its end: exactly one message each.
TEST(ScanJob, ExactlyOneMessagePerJob) {
    Home home;
    constexpr int JOBS = 3;
    for (int i = 0; i < JOBS; ++i) home.write('r' + std::to_string(i) + "/sub/f", std::string(100, 'x'));
    std::vector<Window> windows(JOBS);
    std::vector<ScanJob> jobs;
    for (int i = 0; i < JOBS; ++i) jobs.push_back(ScanJob::start(home / ('r' + std::to_string(i)), home.folders(), windows[i].request_frame(),
                                      std::chrono::steady_clock::now()));
    for (int i = 0; i < JOBS; ++i) {
        SCOPED_TRACE(i);
        auto m = wait(jobs[i]);
        ASSERT_TRUE(m.has_value() && m->has_value());
        windows[i].release();
        wait_until_gone(windows[i]);
        EXPECT_FALSE(jobs[i].rx.try_recv().has_value());
        EXPECT_TRUE(jobs[i].rx.closed());
    }
}

// No cancel: a dropped job's thread scans and analyses to the end and its
// message goes nowhere. The sanitizers check that nothing it touches was
// freed under it, and that the unsent Analysis is freed.
TEST(ScanJob, DroppedWhileScanning) {
    Home home;
    for (int i = 0; i < 400; ++i) home.write("t/d" + std::to_string(i % 40) + "/f" + std::to_string(i));
    Window w;
    {
        ScanJob job = ScanJob::start(home.home(), home.folders(), w.request_frame(), std::chrono::steady_clock::now());
    }
    w.release();
    wait_until_gone(w);
}

}  // namespace
