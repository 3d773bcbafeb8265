#pragma once
// A private session bus (dbus-daemon --session) for one test, and the
// stand-in XDG desktop portal with a file chooser that tests put on it.

#include <sys/types.h>

#include <string>

namespace testing_support {

class SessionBus {
public:
    SessionBus();
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    // The bus's address; empty when dbus-daemon could not start.
    const std::string& address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::string address_;
};

// tests/support/fake_portal.py on a bus, answering the file chooser's
// calls as `mode` says (its text lists the modes), and writing each call
// to a JSON file. It ends with this object, or by itself after ten minutes.
class FakeFileChooser {
public:
    FakeFileChooser(const std::string& bus_address, const std::string& mode, const std::string& record_file,
                    const std::string& uri = "file:///");
    ~FakeFileChooser();
    FakeFileChooser(const FakeFileChooser&) = delete;
    FakeFileChooser& operator=(const FakeFileChooser&) = delete;

    // Whether it owns the portal's name, ready for calls.
    bool ready() const { return ready_; }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

// Whether the stand-in portal can run here (python3 with its D-Bus and
// GLib bindings).
bool fake_portal_runs();

}  // namespace testing_support
