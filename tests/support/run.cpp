/*
 * Starts programs for tests and collects what they write, each run bounded by a deadline.
 * run_program forks and execs with standard input on /dev/null and the two output streams on
 * close-on-exec pipes drained together by poll. run_in_pty does the same through forkpty's master
 * side, and Child spawns with posix_spawn and kills the program in its destructor. Each of these
 * reaps its child through wait_exit, which polls waitpid and sends SIGKILL at the limit. Deadlines
 * are steady_clock points that left_ms turns into poll timeouts.
 */
#include "tests/support/run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace testing_support {

namespace {

// The pointers borrow the strings' buffers, so the result must not outlive v or see it changed;
// the trailing nullptr ends the list as execve and posix_spawn expect.
std::vector<char*> c_args(const std::vector<std::string>& v) {
    std::vector<char*> out;
    for (const std::string& s : v) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline, for poll(); 0 once it has passed.
int left_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Clamped to 2^30 milliseconds so a far deadline still fits poll's int timeout.
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

}  // namespace

int wait_status_within(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    int status = 0;
    while (true) {
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid) return status;
        // A waitpid failure other than an interrupt, such as a child already reaped, ends the wait
        // with whatever status holds.
        if (got < 0 && errno != EINTR) return status;
        if (Clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            // The blocking wait after the kill reaps the child, retried on interrupts.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return status;
        }
        ::usleep(2000);
    }
}

std::string read_line_within(int fd, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    std::string line;
    while (true) {
        struct pollfd pfd = {fd, POLLIN, 0};
        // Reading one byte at a time consumes nothing past the newline, so a later call starts at
        // the next line.
        const int ready = ::poll(&pfd, 1, left_ms(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return line;
        char c;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') return line;
        line += c;
    }
}

int wait_exit(pid_t pid, std::chrono::milliseconds limit) {
    const int status = wait_status_within(pid, limit);
    // A child killed at the limit ends by a signal, so it reads as -1 like any other signalled
    // end.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

RunResult run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    int out_pipe[2], err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) std::abort();
    // Given variables replace inherited ones: with a name twice, getenv
    // would see the inherited value first.
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
        std::string_view var(*e);
        bool replaced = false;
        // Names are compared with their '=' included, so "HOME=x" replaces HOME but not HOMEDIR.
        for (const std::string& given : env)
            if (var.substr(0, var.find('=') + 1) == std::string_view(given).substr(0, given.find('=') + 1))
                replaced = true;
        if (!replaced) envs.emplace_back(var);
    }
    for (const std::string& e : env) envs.push_back(e);
    auto args = c_args(argv);
    auto envp = c_args(envs);
    // Arguments and environment are built before fork, so the child only opens, duplicates, execs
    // and exits.
    pid_t pid = ::fork();
    // execve takes argv[0] as a path, with no search of PATH; if it fails the child exits with
    // 127.
    if (pid == 0) {
        int devnull = ::open("/dev/null", O_RDONLY);
        ::dup2(devnull, 0);
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    RunResult r;
    struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    // Both pipes are drained until end of file before reaping, so a child blocked on a full pipe
    // can still finish.
    int open_count = 2;
    char buf[65536];
    bool killed = false;
    while (open_count > 0) {
        // After the kill poll waits without a timeout, as the dying child's pipe ends close.
        const int ready = ::poll(fds, 2, killed ? -1 : left_ms(deadline));
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ready == 0) {  // past the limit: its pipes close as it dies
            ::kill(pid, SIGKILL);
            killed = true;
            continue;
        }
        for (int k = 0; k < 2; ++k) {
            // POLLHUP and POLLERR also lead to a read, whose 0 or error drops that pipe.
            if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = ::read(fds[k].fd, buf, sizeof buf);
            if (n > 0) {
                (k == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[k].fd);
                fds[k].fd = -1;
                --open_count;
            }
        }
    }
    r.status = wait_exit(pid, limit);
    return r;
}

RunResult run_in_pty(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    auto args = c_args(argv);
    int master = -1;
    // The child gets a new session with the terminal as its standard input, output and error.
    pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    RunResult r;
    char buf[65536];
    bool killed = false;
    while (true) {
        struct pollfd pfd = {master, POLLIN, 0};
        // Once killed, no more polling: read blocks until output arrives or the child's side
        // closes.
        if (!killed && ::poll(&pfd, 1, left_ms(deadline)) == 0) {
            ::kill(pid, SIGKILL);
            killed = true;
        }
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0) r.out.append(buf, static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;  // EIO once the child has closed the terminal
    }
    ::close(master);
    r.status = wait_exit(pid, limit);
    return r;
}

Child::Child(std::vector<std::string> argv, const std::string& cwd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With an empty cwd the child stays in the test's working folder.
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    auto args = c_args(argv);
    // A failed spawn leaves pid_ at -1, so started() is false and the destructor does nothing.
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

Child::~Child() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    wait_exit(pid_);
}

}  // namespace testing_support
