/*
 * Lowers a background thread's priority and, for tests, holds lowered threads until a Parking
 * ends. One process-wide Park behind a mutex holds all state. Parking's constructor turns parking
 * on and sets a deadline, stop_if_parked counts and holds arriving threads, and the destructor or
 * the deadline lets them go. Park is never freed, so threads passing during exit still find it.
 */
#include "base/threads.h"

#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

namespace threads {

namespace {

// The parking's state; trivially destructible, since a lowered thread may
// still pass by while the process exits.
struct Park {
    std::mutex lock;
    std::condition_variable changed;
    bool on = false;
    bool expired = false;
    std::chrono::steady_clock::time_point until;
    size_t parked = 0;
    size_t ever = 0;
};
Park& park() {
    static Park& p = *new Park;
    return p;
}

void stop_if_parked() {
    Park& p = park();
    std::unique_lock lock(p.lock);
    if (!p.on) return;
    ++p.parked;
    ++p.ever;
    p.changed.notify_all();
    while (p.on) {
        // Expiry is declared only while parking is still on and the current deadline has passed;
        // otherwise the loop waits again.
        if (p.changed.wait_until(lock, p.until) == std::cv_status::timeout && p.on &&
            std::chrono::steady_clock::now() >= p.until) {
            p.expired = true;
            p.on = false;
            p.changed.notify_all();
        }
    }
    --p.parked;
    p.changed.notify_all();
}

}  // namespace

void lower() {
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), LOWERED_NICE);
    stop_if_parked();
}

Parking::Parking(std::chrono::milliseconds limit) {
    Park& p = park();
    std::lock_guard lock(p.lock);
    p.on = true;
    p.expired = false;
    p.until = std::chrono::steady_clock::now() + limit;
    // ever restarts with each Parking, so wait_for counts only this one's threads.
    p.ever = 0;
}

Parking::~Parking() {
    Park& p = park();
    std::lock_guard lock(p.lock);
    p.on = false;
    p.changed.notify_all();
}

size_t Parking::parked() const {
    Park& p = park();
    std::lock_guard lock(p.lock);
    return p.parked;
}

size_t Parking::ever() const {
    Park& p = park();
    std::lock_guard lock(p.lock);
    return p.ever;
}

bool Parking::wait_for(size_t n, std::chrono::milliseconds limit) const {
    Park& p = park();
    std::unique_lock lock(p.lock);
    return p.changed.wait_for(lock, limit, [&] { return p.ever >= n; });
}

bool Parking::expired() const {
    Park& p = park();
    std::lock_guard lock(p.lock);
    return p.expired;
}

}  // namespace threads
