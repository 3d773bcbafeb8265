#pragma once
// A private virtual X display for the tests that need one, stopped with the
// test.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testing_support {

class TempDir;

class Xvfb {
public:
    // A server on the lowest free display number. Once it has ended, the
    // next server started anywhere on the machine takes that number.
    Xvfb();
    // A server whose display number no other test's server takes while this
    // object lives, also after kill(): for a test that ends the server and
    // then needs its display to refuse connections.
    struct KeepNumber {};
    explicit Xvfb(KeepNumber);
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // ":N", or empty when Xvfb could not start.
    const std::string& display() const { return display_; }
    // Ends the server now, as a crash would, and waits for it to exit.
    void kill();

private:
    // Starts Xvfb, on the given number or the lowest free one; false when
    // it announced no display.
    bool start(std::optional<int> number);

    pid_t pid_ = -1;
    std::string display_;
    int number_lock_ = -1;  // holds the kept number
};

// The desktop application built beside the running test program.
std::string gui_program();

// The id of the window named Kestrane on the display once it is shown, as
// xdotool names it (waiting up to 30 seconds); empty when none is.
std::string kestrane_window(const std::string& display);

// A home and an XDG data folder for one run of the program, made in a
// test's folder as "home" and "xdg"; a named palette ("light", "black",
// "graphite") is chosen in the settings there.
struct GuiFolders {
    std::string home;
    std::string xdg;
    // Where the program keeps its history.
    std::string history() const { return xdg + "/Kestrane/history.json"; }
};
GuiFolders gui_folders(const TempDir& dir, std::string_view palette = {});

// The desktop program run on a display for a test that works it from
// outside. It starts when made, with DISPLAY, HOME and XDG_DATA_HOME (or
// without it) set, WAYLAND_DISPLAY and DBUS_SESSION_BUS_ADDRESS unset, and
// the sanitizers' leak check off (the OpenGL driver's own allocations are
// not the program's); `env` then sets (or, without a value, unsets) more.
// It is ended like the window's close button (SIGTERM) when the run goes,
// unless stopped before.
class GuiRun {
public:
    struct Options {
        std::string display;
        std::string home;
        std::optional<std::string> xdg;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::optional<std::string>>> env = {};
        // A file for its standard error ("/dev/null", say); the test's own
        // when none.
        std::optional<std::string> err = {};
    };
    explicit GuiRun(const Options& options);
    ~GuiRun();
    GuiRun(const GuiRun&) = delete;
    GuiRun& operator=(const GuiRun&) = delete;

    pid_t pid() const { return pid_; }
    // The program's window as xdotool names it, waited for (up to 30
    // seconds) at the first call; empty when none showed.
    const std::string& window();
    // Whether it still runs (an ended program is reaped here).
    bool running();
    // Waits up to `limit` for it to end by itself and gives its exit status,
    // as stop does.
    int wait(std::chrono::milliseconds limit);
    // Ends the program with SIGTERM and gives its exit status (-1 when it
    // did not exit by itself within 30 seconds, or was killed); once it has
    // ended, the same status again.
    int stop();

private:
    std::string display_;
    pid_t pid_ = -1;
    std::optional<std::string> window_;
    std::optional<int> status_;
};

}  // namespace testing_support
