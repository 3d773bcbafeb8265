#pragma once
// The desktop's light or dark preference, read from the XDG desktop portal
// (org.freedesktop.appearance color-scheme) on a thread of its own, so that
// no frame waits for the bus. Without a session bus or a portal it stays
// unknown.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "app/kit/theme.h"

namespace portal {

// The portal's color-scheme value: 1 prefers dark, 2 prefers light, anything
// else states no preference.
theme::Scheme scheme_from_value(uint32_t value);

class SchemeWatcher {
public:
    // Watches the session bus named by DBUS_SESSION_BUS_ADDRESS, else the
    // bus socket in XDG_RUNTIME_DIR. Asks for a frame whenever the answer
    // changes.
    SchemeWatcher();
    // Watches the bus at this address (tests run their own bus).
    explicit SchemeWatcher(std::string bus_address);
    ~SchemeWatcher();
    SchemeWatcher(const SchemeWatcher&) = delete;
    SchemeWatcher& operator=(const SchemeWatcher&) = delete;

    theme::Scheme scheme() const { return static_cast<theme::Scheme>(scheme_.load(std::memory_order_relaxed)); }
    // How many answers have arrived (the first reply and each change).
    unsigned answers() const { return answers_.load(std::memory_order_acquire); }

private:
    void watch(const std::string& address);
    void set(uint32_t value);

    std::atomic<uint8_t> scheme_{static_cast<uint8_t>(theme::Scheme::Unknown)};
    std::atomic<unsigned> answers_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The session bus address as the watcher finds it; empty when there is none.
std::string session_bus_address();

}  // namespace portal
