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

}  // namespace testing_support
