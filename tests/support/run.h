#pragma once
// Running a real program from a test: its streams and exit status.

#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_support {

struct RunResult {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or -1 when killed by a signal
};

// Runs argv[0] with the given arguments (no shell), with standard input
// empty. Extra "NAME=value" entries are added to the environment.
RunResult run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

// Runs argv under a pseudo-terminal (stdin, stdout and stderr all on it) and
// returns everything written to it, with the exit status.
RunResult run_in_pty(const std::vector<std::string>& argv);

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
