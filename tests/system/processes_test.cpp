/*
 * Checks the /proc scans of system/processes.h against processes this test starts itself.
 * own_processes gives a user's "/proc/<pid>" paths, process_cwds their working folders,
 * running_app_paths their executables, and busy_paths both the working folders and the folders
 * holding those executables. Child starts a program in a given folder, and results are compared
 * after real() resolves symlinks, since /proc's cwd and exe links give resolved paths.
 * process_cwds and busy_paths are expected sorted by paths::less, with each folder once. The test
 * that runs a process as another user needs root and skips otherwise.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/paths.h"
#include "system/processes.h"
#include "tests/support/fixtures.h"
#include "tests/support/run.h"

extern char** environ;

using testing_support::NOBODY;
using testing_support::TempDir;

using testing_support::Child;

namespace {

// A temporary folder may lie under a symlinked path; comparing resolved forms keeps the tests from
// depending on that.
std::string real(const std::string& path) { return paths::resolved_or_given(path); }

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Waits until the child has replaced itself with the program whose path ends
// in `exe` (setpriv execs its command after changing user).
bool wait_for_exe(const Child& c, const std::string& exe) {
    // Up to 500 tries 10 ms apart, about five seconds. readlink does not NUL-terminate, so only
    // its n bytes are used.
    for (int i = 0; i < 500; ++i) {
        char buf[PATH_MAX];
        ssize_t n = ::readlink((c.proc() + "/exe").c_str(), buf, sizeof buf);
        if (n > 0 && std::string(buf, static_cast<size_t>(n)).ends_with(exe)) return true;
        ::usleep(10000);
    }
    return false;
}

}  // namespace

TEST(Processes, OwnProcessesAreNumericEntriesOfThisUser) {
    std::vector<std::string> own = sys::own_processes(::getuid());
    EXPECT_TRUE(contains(own, "/proc/" + std::to_string(::getpid())));
    for (const std::string& p : own) {
        SCOPED_TRACE(p);
        ASSERT_TRUE(p.starts_with("/proc/"));
        std::string pid = p.substr(6);
        EXPECT_FALSE(pid.empty());
        EXPECT_TRUE(std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }));
    }
    // These entries are links to this process's own entry, so listing them would give it twice.
    EXPECT_FALSE(contains(own, "/proc/self"));
    EXPECT_FALSE(contains(own, "/proc/thread-self"));
}

TEST(Processes, WorkingFoldersAreBusyInComponentOrder) {
    TempDir dir;
    std::string ab = real(dir.mkdir("a/b"));
    std::string a_b = real(dir.mkdir("a-b"));
    // Two processes in one folder give one entry; a process in "/" adds none.
    Child one({"/bin/sleep", "60"}, ab), two({"/bin/sleep", "60"}, ab), three({"/bin/sleep", "60"}, a_b);
    Child root({"/bin/sleep", "60"}, "/");
    ASSERT_GT(one.pid(), 0);
    ASSERT_GT(three.pid(), 0);
    ASSERT_GT(root.pid(), 0);

    for (const auto& list : {sys::process_cwds(::getuid()), sys::busy_paths(::getuid())}) {
        EXPECT_EQ(std::count(list.begin(), list.end(), ab), 1);
        auto at_ab = std::find(list.begin(), list.end(), ab);
        auto at_a_b = std::find(list.begin(), list.end(), a_b);
        ASSERT_NE(at_a_b, list.end());
        // In plain byte order '-' (0x2D) sorts before '/' (0x2F), so "a-b" would come first;
        // paths::less must put "a/b" before it.
        EXPECT_LT(at_ab, at_a_b);  // "/…/a/b" before "/…/a-b"
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end(),
                                   [](const std::string& x, const std::string& y) { return paths::less(x, y); }));
    }
    // The child in "/" must not make the root a listed working folder.
    EXPECT_FALSE(contains(sys::process_cwds(::getuid()), "/"));
    std::string sleep = real("/bin/sleep");
    EXPECT_TRUE(contains(sys::running_app_paths(::getuid()), sleep));
    // The folder that holds a running program counts as busy.
    EXPECT_TRUE(contains(sys::busy_paths(::getuid()), std::string(paths::parent(sleep))));
}

// A copy of sleep is run and then unlinked, after which /proc reports its executable as the old
// path with " (deleted)" appended.
TEST(Processes, DeletedProgramKeepsItsFolderBusy) {
    TempDir dir;
    std::string bin = real(dir.mkdir("bin"));
    std::string copy = bin + "/napper";
    {
        std::string body = testing_support::read_text(real("/bin/sleep"));
        ASSERT_FALSE(body.empty());
        dir.write("bin/napper", body);
        ASSERT_EQ(::chmod(copy.c_str(), 0755), 0);
    }
    Child c({copy, "60"}, dir.path());
    ASSERT_GT(c.pid(), 0);
    ASSERT_EQ(::unlink(copy.c_str()), 0);

    std::vector<std::string> apps = sys::running_app_paths(::getuid());
    EXPECT_TRUE(contains(apps, copy + " (deleted)"));
    EXPECT_FALSE(contains(apps, copy));
    std::vector<std::string> busy = sys::busy_paths(::getuid());
    EXPECT_TRUE(contains(busy, bin));
    // busy_paths still holds bin as the program's folder, but never the marked path itself.
    EXPECT_FALSE(contains(busy, copy + " (deleted)"));
}

TEST(Processes, OtherUsersAreNotListed) {
    if (::getuid() != 0) GTEST_SKIP() << "starting a process as another user needs root";
    TempDir dir;
    std::string work = real(dir.mkdir("nobody-work"));
    // Lets the other user enter the temporary folder, so the work folder can become its working
    // folder.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    // setpriv takes NOBODY's user and group and clears supplementary groups, then runs sleep.
    Child c({"/usr/bin/setpriv", "--reuid=" + std::to_string(NOBODY), "--regid=" + std::to_string(NOBODY),
             "--clear-groups", "/bin/sleep", "60"},
            work);
    ASSERT_GT(c.pid(), 0);
    // Until setpriv has run sleep the process may still belong to root, so checking earlier would
    // be racy.
    ASSERT_TRUE(wait_for_exe(c, "/sleep"));

    // Root may read the other process's links, but it is not root's process.
    EXPECT_FALSE(contains(sys::own_processes(::getuid()), c.proc()));
    // Processes are filtered by their owner, not by whether the caller can read their links.
    EXPECT_FALSE(contains(sys::process_cwds(::getuid()), work));
    EXPECT_FALSE(contains(sys::busy_paths(::getuid()), work));
    // Asked for as that user, it is.
    EXPECT_TRUE(contains(sys::own_processes(NOBODY), c.proc()));
    EXPECT_TRUE(contains(sys::process_cwds(NOBODY), work));
}
