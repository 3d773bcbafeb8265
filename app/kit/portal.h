#pragma once
// The desktop's light or dark preference, read from the XDG desktop portal
// (org.freedesktop.appearance color-scheme) on a thread of its own, so that
// no frame waits for the bus. Without a session bus or a portal it stays
// unknown.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "app/kit/theme.h"
#include "app/model/jobs.h"

namespace portal {

// The desktop portal's well-known name on the session bus and its object.
inline constexpr const char* PORTAL_NAME = "org.freedesktop.portal.Desktop";
inline constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";

// The portal's color-scheme value: 1 prefers dark, 2 prefers light, anything
// else states no preference.
theme::Scheme scheme_from_value(uint32_t value);

class SchemeWatcher {
public:
    // Watches the session bus named by DBUS_SESSION_BUS_ADDRESS, else the
    // bus socket in XDG_RUNTIME_DIR. Asks for a frame whenever the answer
    // changes.
    explicit SchemeWatcher(model::RequestFrame request_frame);
    // Watches the bus at this address (tests run their own bus).
    SchemeWatcher(std::string bus_address, model::RequestFrame request_frame);
    ~SchemeWatcher();
    SchemeWatcher(const SchemeWatcher&) = delete;
    SchemeWatcher& operator=(const SchemeWatcher&) = delete;

    theme::Scheme scheme() const { return static_cast<theme::Scheme>(scheme_.load(std::memory_order_acquire)); }
    // How many answers have arrived (the first reply and each change).
    unsigned answers() const { return answers_.load(std::memory_order_acquire); }

    // Waits until the first answer is in, the watcher has given up (no bus,
    // no portal), or the deadline has passed; then the scheme as known. The
    // window's first frame waits here, briefly, so that it is drawn in the
    // desktop's theme.
    theme::Scheme first_answer(model::Instant deadline);

private:
    void watch(const std::string& address);
    void set(uint32_t value);
    void settle();

    model::RequestFrame request_frame_;
    std::atomic<uint8_t> scheme_{static_cast<uint8_t>(theme::Scheme::Unknown)};
    std::atomic<unsigned> answers_{0};
    std::atomic<bool> stop_{false};
    std::mutex settled_lock_;
    std::condition_variable settled_changed_;
    bool settled_ = false;  // the first answer is in, or none will come
    std::thread thread_;
};

// The session bus address as the watcher finds it; empty when there is none.
std::string session_bus_address();

}  // namespace portal
