#pragma once
// Running a real program from a test: its streams and exit status.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace testing_support {

struct RunResult {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or -1 when killed by a signal
};

// How long a test waits for a child before it kills it: a guard against a
// hang, not a measure of speed.
inline constexpr std::chrono::seconds CHILD_LIMIT{300};

// Waits for the child to end, at most `limit`; past it the child is killed
// (SIGKILL) and reaped. Returns its exit status, or -1 when it did not exit
// normally (killed by a signal, also by this limit).
int wait_exit(pid_t pid, std::chrono::milliseconds limit = CHILD_LIMIT);
// The raw wait status the same way, for callers that look at signals; a
// child killed at the limit reads as killed by SIGKILL.
int wait_status_within(pid_t pid, std::chrono::milliseconds limit = CHILD_LIMIT);

// One line a child writes to the descriptor (its readiness, an address),
// without the newline; what came before `limit` passed, or the end.
std::string read_line_within(int fd, std::chrono::milliseconds limit = CHILD_LIMIT);

// Runs argv[0] with the given arguments (no shell), with standard input
// empty. Extra "NAME=value" entries are added to the environment. A program
// still running after `limit` is killed (status -1).
RunResult run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                      std::chrono::milliseconds limit = CHILD_LIMIT);

// Runs argv under a pseudo-terminal (stdin, stdout and stderr all on it) and
// returns everything written to it, with the exit status; killed after
// `limit` like run_program.
RunResult run_in_pty(const std::vector<std::string>& argv, std::chrono::milliseconds limit = CHILD_LIMIT);

// A program started for the length of a test, in a chosen working folder
// (the test's own when empty), inheriting every descriptor that lacks
// close-on-exec; killed and reaped at the end.
class Child {
public:
    Child(std::vector<std::string> argv, const std::string& cwd = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    std::string proc() const { return "/proc/" + std::to_string(pid_); }

private:
    pid_t pid_ = -1;
};

}  // namespace testing_support
