#include "tests/support/xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "tests/support/run.h"

namespace testing_support {

Xvfb::Xvfb() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(fds[0]);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        const std::string fd = std::to_string(fds[1]);
        // -noreset: the server would otherwise reset when its last client
        // leaves, and refuse the next one for that moment.
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
                 "-noreset", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    const std::string number = read_line_within(fds[0], std::chrono::seconds(60));
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
}

Xvfb::~Xvfb() { kill(); }

void Xvfb::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    wait_exit(pid_, std::chrono::seconds(30));
    pid_ = -1;
}

std::string gui_program() {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    std::string dir(self, static_cast<size_t>(n));
    dir.resize(dir.rfind('/'));
    return dir + "/../app/kestrane_gui";
}

std::string kestrane_window(const std::string& display) {
    const RunResult found = run_program(
        {"/bin/sh", "-c", "DISPLAY=" + display + " xdotool search --sync --onlyvisible --name '^Kestrane$' | head -n 1"},
        {}, std::chrono::seconds(30));
    return found.out.substr(0, found.out.find('\n'));
}

}  // namespace testing_support
