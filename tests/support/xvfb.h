#pragma once
// A private virtual X display for the tests that need one, stopped with the
// test.

#include <sys/types.h>

#include <string>

namespace testing_support {

class Xvfb {
public:
    Xvfb();
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // ":N", or empty when Xvfb could not start.
    const std::string& display() const { return display_; }
    // Ends the server now, as a crash would.
    void kill();

private:
    pid_t pid_ = -1;
    std::string display_;
};

// The desktop application built beside the running test program.
std::string gui_program();

// The id of the window named Kestrane on the display once it is shown, as
// xdotool names it (waiting up to 30 seconds); empty when none is.
std::string kestrane_window(const std::string& display);

}  // namespace testing_support
