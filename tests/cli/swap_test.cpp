/*
 * Tests two system readers. The first is `sys::parse_swap`, which turns meminfo text into a pair
 * of used and total swap bytes, or nullopt when the text cannot be read. The second is
 * `sys::deleted_but_open`, which lists files that are unlinked but still held open, as records of
 * path, size and holding process. The meminfo tests are a table of texts. The open-file tests
 * create real unlinked files, held open by this process and sometimes by a child that inherits the
 * descriptors, then look for those paths among all records for the current user.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/file.h"
#include "cli/swap.h"
#include "tests/support/fixtures.h"
#include "tests/support/run.h"

extern char** environ;

using testing_support::TempDir;

TEST(Swap, MeminfoTexts) {
    using Pair = std::pair<uint64_t, uint64_t>;
    struct Case {
        const char* name;
        std::string text;
        std::optional<Pair> expected;
    };
    // Each expected pair is used then total, in bytes, with used = total - free. For "used and
    // total", SwapTotal 2 kB and SwapFree 1 kB give {1024, 2048}. Free above total clamps used to
    // 0, and a total line with no unit is still read, so 4 - 1 gives 3072. The largest u64 in kB
    // cannot be multiplied by 1024, so both values saturate at UINT64_MAX. Any malformed, missing
    // or overflowing field fails the whole parse.
    const Case cases[] = {
        {"used and total", "MemTotal: 100 kB\nSwapTotal:       2 kB\nSwapFree:        1 kB\n", Pair{1024, 2048}},
        {"nothing used", "SwapTotal: 8 kB\nSwapFree: 8 kB\n", Pair{0, 8192}},
        {"no swap", "SwapTotal: 0 kB\nSwapFree: 0 kB\n", Pair{0, 0}},
        {"free above total", "SwapTotal: 1 kB\nSwapFree: 3 kB\n", Pair{0, 1024}},
        {"free before total, crlf", "SwapFree:\t1 kB\r\nSwapTotal:\t4\r\n", Pair{3072, 4096}},
        {"plus sign", "SwapTotal: +4 kB\nSwapFree: +0 kB\n", Pair{4096, 4096}},
        {"no free line", "SwapTotal: 2 kB\nSwapCached: 0 kB\n", std::nullopt},
        {"no total line", "SwapFree: 2 kB\n", std::nullopt},
        {"key not at line start", " SwapTotal: 2 kB\nSwapFree: 1 kB\n", std::nullopt},
        {"no value", "SwapTotal:\nSwapFree: 1 kB\n", std::nullopt},
        {"value glued to key", "SwapTotal:2 kB\nSwapFree: 1 kB\n", std::nullopt},
        {"first line decides", "SwapTotal: x kB\nSwapTotal: 2 kB\nSwapFree: 1 kB\n", std::nullopt},
        {"negative", "SwapTotal: -2 kB\nSwapFree: 1 kB\n", std::nullopt},
        {"sign alone", "SwapTotal: + kB\nSwapFree: 1 kB\n", std::nullopt},
        {"trailing junk", "SwapTotal: 2kB\nSwapFree: 1 kB\n", std::nullopt},
        {"overflowing number", "SwapTotal: 18446744073709551616 kB\nSwapFree: 1 kB\n", std::nullopt},
        {"largest number saturates", "SwapTotal: 18446744073709551615 kB\nSwapFree: 0 kB\n",
         Pair{UINT64_MAX, UINT64_MAX}},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        // Labels a failure with the case name, since all cases share one EXPECT.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sys::parse_swap(c.text), c.expected);
    }
}

// Reads the real meminfo of the test host: it must parse, and used can never exceed total.
TEST(Swap, ReadsThisMachine) {
    auto swap = sys::swap_usage();
    ASSERT_TRUE(swap.has_value());
    EXPECT_LE(swap->first, swap->second);
}

namespace {

// The kernel ends comm with a newline, which is stripped so the result compares equal to a
// record's process name.
std::string own_comm() {
    std::string comm = testing_support::read_text("/proc/self/comm");
    while (!comm.empty() && comm.back() == '\n') comm.pop_back();
    return comm;
}

// Matches paths exactly, so records must carry the file's former path without any marker the
// kernel appends.
std::vector<sys::DeletedOpen> records_for(const std::vector<sys::DeletedOpen>& all, const std::string& path) {
    std::vector<sys::DeletedOpen> out;
    for (const auto& r : all)
        if (r.path == path) out.push_back(r);
    return out;
}

}  // namespace

TEST(DeletedButOpen, OneRecordPerProcessAndFile) {
    TempDir dir;
    std::string log = dir.write_size("app.log", 5000000);
    file::Fd a(::open(log.c_str(), O_RDONLY)), b(::open(log.c_str(), O_RDONLY));
    ASSERT_TRUE(a.valid() && b.valid());
    ASSERT_EQ(::unlink(log.c_str()), 0);

    // Two descriptors on one file in one process must collapse into a single record.
    auto mine = records_for(sys::deleted_but_open(::getuid()), log);
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].size, 5000000u);
    EXPECT_EQ(mine[0].process, own_comm());

    testing_support::Child holder({"/bin/sleep", "60"});  // inherits both descriptors
    ASSERT_GT(holder.pid(), 0);
    auto all = sys::deleted_but_open(::getuid());
    // Records come largest size first.
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](const auto& x, const auto& y) { return x.size > y.size; }));
    auto both = records_for(all, log);
    ASSERT_EQ(both.size(), 2u);
    // Both records have the same size, so their order is not fixed; both name lists are sorted
    // before comparing.
    std::vector<std::string> holders = {both[0].process, both[1].process};
    std::sort(holders.begin(), holders.end());
    std::vector<std::string> want = {own_comm(), "sleep"};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(holders, want);
    EXPECT_EQ(both[1].size, 5000000u);
}

// Only unlinked files with a nonzero size count: an empty unlinked file, a live file, a pipe and a
// memfd are each checked.
TEST(DeletedButOpen, OnlyDeletedFilesWithContent) {
    TempDir dir;
    std::string empty = dir.write("empty.log");
    file::Fd empty_fd(::open(empty.c_str(), O_RDONLY));
    ASSERT_TRUE(empty_fd.valid());
    ASSERT_EQ(::unlink(empty.c_str()), 0);
    // A live file whose own name ends in the kernel's marker.
    std::string live = dir.write("live (deleted)", "still here");
    file::Fd live_fd(::open(live.c_str(), O_RDONLY));
    ASSERT_TRUE(live_fd.valid());
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    file::Fd pipe_r(pipe_fds[0]), pipe_w(pipe_fds[1]);
    ASSERT_EQ(::write(pipe_w.get(), "x", 1), 1);
    // A memory-only file reads as "/memfd:<name> (deleted)".
    file::Fd mem(::memfd_create("kestrel-probe", MFD_CLOEXEC));
    ASSERT_TRUE(mem.valid());
    ASSERT_EQ(::ftruncate(mem.get(), 4096), 0);

    auto all = sys::deleted_but_open(::getuid());
    EXPECT_TRUE(records_for(all, empty).empty());
    EXPECT_TRUE(records_for(all, live).empty());
    // The live file's name must not be taken for the marker and reported with it cut off.
    EXPECT_TRUE(records_for(all, dir.path() + "/live").empty());
    for (const auto& r : all) {
        SCOPED_TRACE(r.path);
        // A pipe's descriptor has no path, so every reported record must be an absolute path with
        // content.
        EXPECT_TRUE(r.path.starts_with("/"));
        EXPECT_GT(r.size, 0u);
    }
    // The memfd is reported under its link text with the marker removed, and with the size set by
    // ftruncate.
    auto memfd = records_for(all, "/memfd:kestrel-probe");
    ASSERT_EQ(memfd.size(), 1u);
    EXPECT_EQ(memfd[0].size, 4096u);
}
