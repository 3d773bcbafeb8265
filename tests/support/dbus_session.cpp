#include "tests/support/dbus_session.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "tests/support/run.h"

namespace testing_support {

namespace {

// Debian's interpreter, which has the bindings; another python3 first on
// PATH may lack them.
constexpr const char* PYTHON = "/usr/bin/python3";

// Finds the script beside this source file by cutting __FILE__ after its last slash; with no
// slash, rfind gives npos, npos + 1 wraps to 0, and only the bare name is left.
std::string script() {
    std::string here = __FILE__;
    here.resize(here.rfind('/') + 1);
    return here + "fake_portal.py";
}

// A pid of -1 means the pipe or the fork failed, so there is no child to signal.
void stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    wait_exit(pid, std::chrono::seconds(30));
}

}  // namespace

SessionBus::SessionBus() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    // --print-address=1 makes the daemon write its address to descriptor 1, which the child has
    // pointed at the pipe's write end; stderr goes to /dev/null.
    if (pid_ == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, 2);
        ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // The parent has closed its own write end first, so the pipe reaches end of file once the
    // child's copies close.
    address_ = read_line_within(fds[0], std::chrono::seconds(30));
    ::close(fds[0]);
}

SessionBus::~SessionBus() { stop(pid_); }

FakeFileChooser::FakeFileChooser(const std::string& bus_address, const std::string& mode,
                                 const std::string& record_file, const std::string& uri) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(fds[0]);
        // The script gets the write end's number on its command line; the descriptor survives exec
        // because the pipe was made without close-on-exec.
        const std::string fd = std::to_string(fds[1]);
        ::execl(PYTHON, PYTHON, script().c_str(), bus_address.c_str(), mode.c_str(), record_file.c_str(), fd.c_str(),
                uri.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    ready_ = read_line_within(fds[0], std::chrono::seconds(30)) == "ready";
    ::close(fds[0]);
}

FakeFileChooser::~FakeFileChooser() { stop(pid_); }

bool fake_portal_runs() {
    // Exit status 0 means the interpreter could import the D-Bus and GLib modules.
    return run_program({PYTHON, "-c", "import dbus, dbus.mainloop.glib, gi.repository.GLib"}, {},
                       std::chrono::seconds(30))
               .status == 0;
}

}  // namespace testing_support
