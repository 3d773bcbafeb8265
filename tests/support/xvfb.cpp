#include "tests/support/xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/run.h"

namespace testing_support {

namespace {

// Kept numbers come from here on. Servers that choose their own number take
// the lowest free one, so they never come this far; no two tests keep the
// same number at once.
constexpr int KEPT_FIRST = 1200;
constexpr int KEPT_RANGE = 400;
constexpr int KEPT_TRIES = 32;

// A lock on one kept number, shared by every test process on the machine: a
// name in the abstract socket namespace, bound while the descriptor stays
// open and given back however the process ends. -1 when another holds it.
int lock_number(int number) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const std::string name = "kestrane-tests-display-" + std::to_string(number);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());  // sun_path[0] stays 0: abstract
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

Xvfb::Xvfb() { start(std::nullopt); }

Xvfb::Xvfb(KeepNumber) {
    // Spread over the range, so that tests starting together do not all
    // try the same numbers first.
    const int offset = static_cast<int>(::getpid() % KEPT_RANGE);
    for (int i = 0, tried = 0; i < KEPT_RANGE && tried < KEPT_TRIES; ++i) {
        const int number = KEPT_FIRST + (offset + i) % KEPT_RANGE;
        const int lock = lock_number(number);
        if (lock < 0) continue;
        ++tried;
        if (start(number)) {
            number_lock_ = lock;
            return;
        }
        ::close(lock);  // a server outside the tests has it
    }
}

bool Xvfb::start(std::optional<int> number) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(fds[0]);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        const std::string fd = std::to_string(fds[1]);
        // With a number, Xvfb still announces on the descriptor once it
        // takes connections.
        std::string name = ":";
        if (number) name += std::to_string(*number);
        std::vector<const char*> argv = {"Xvfb"};
        if (number) argv.push_back(name.c_str());
        // -noreset: the server would otherwise reset when its last client
        // leaves, and refuse the next one for that moment.
        for (const char* a : {"-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset"})
            argv.push_back(a);
        argv.push_back(nullptr);
        ::execvp("Xvfb", const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    ::close(fds[1]);
    const std::string announced = read_line_within(fds[0], std::chrono::seconds(60));
    ::close(fds[0]);
    if (announced.empty()) {
        kill();
        return false;
    }
    display_.assign(1, ':').append(announced);
    return true;
}

Xvfb::~Xvfb() {
    kill();
    if (number_lock_ >= 0) ::close(number_lock_);
}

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
    // xdotool's search gives up at once, found or not, when a window it
    // walks past goes away under it (as a starting program's do): it is
    // asked again until the time is up.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds(0)) return {};
        const RunResult found = run_program(
            {"/bin/sh", "-c", "DISPLAY=" + display + " xdotool search --sync --onlyvisible --name '^Kestrane$' | head -n 1"},
            {}, left);
        std::string id = found.out.substr(0, found.out.find('\n'));
        if (!id.empty() && id.find_first_not_of("0123456789") == std::string::npos) return id;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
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
