#include "tests/support/xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "tests/support/fixtures.h"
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

GuiFolders gui_folders(const TempDir& dir, std::string_view palette) {
    GuiFolders f{dir.mkdir("home"), dir.mkdir("xdg")};
    if (!palette.empty()) dir.write("xdg/Kestrane/settings.json", "{\"theme\": \"" + std::string(palette) + "\"}");
    return f;
}

GuiRun::GuiRun(const Options& o) : display_(o.display) {
    const std::string gui = gui_program();
    pid_ = ::fork();
    if (pid_ != 0) return;
    if (o.err) {
        const int fd = ::open(o.err->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) ::dup2(fd, 2);
    }
    ::setenv("DISPLAY", o.display.c_str(), 1);
    ::setenv("HOME", o.home.c_str(), 1);
    if (o.xdg) {
        ::setenv("XDG_DATA_HOME", o.xdg->c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    for (const auto& [name, value] : o.env) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    std::vector<char*> argv{const_cast<char*>(gui.c_str())};
    for (const std::string& a : o.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(gui.c_str(), argv.data());
    ::_exit(127);
}

GuiRun::~GuiRun() { stop(); }

const std::string& GuiRun::window() {
    if (!window_) window_ = kestrane_window(display_);
    return *window_;
}

bool GuiRun::running() {
    if (status_ || pid_ <= 0) return false;
    int raw = 0;
    if (::waitpid(pid_, &raw, WNOHANG) == 0) return true;
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return false;
}

int GuiRun::wait(std::chrono::milliseconds limit) {
    if (!status_ && pid_ > 0) status_ = wait_exit(pid_, limit);
    return status_.value_or(-1);
}

int GuiRun::stop() {
    if (!status_) {
        if (pid_ <= 0) return -1;
        ::kill(pid_, SIGTERM);
        status_ = wait_exit(pid_, std::chrono::seconds(30));
    }
    return *status_;
}

}  // namespace testing_support
