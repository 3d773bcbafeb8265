#pragma once
// Running a real program from a test: its streams and exit status.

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

}  // namespace testing_support
