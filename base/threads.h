#pragma once
// Where a background thread stands against the threads that draw.

#include <chrono>
#include <cstddef>

namespace threads {

// The nice level of a lowered thread: a little below the UI thread, so that
// the software OpenGL renderer's threads, which draw each frame on every
// core, win a core from it when they wake; yet on a machine whose cores are
// all busy with other programs it still gets about a quarter of a core
// beside each of them. (The idle scheduling class, or nice 19, would get
// next to nothing there: work on such a thread could take many seconds.)
constexpr int LOWERED_NICE = 5;

// Moves the calling background thread, as it starts and before its work,
// to LOWERED_NICE. The UI thread never blocks on a thread lowered so: it
// looks between frames whether the work is done, or leaves the thread to
// end on its own, holding only what it owns. A lowered thread can never be
// raised again (an unprivileged process may not), so work the UI thread
// may wait for runs at the program's own priority instead.
void lower();

// For tests: while a Parking lives, every thread that lowers itself stops
// in `lower`, before any of its work, until the Parking ends.
// Whatever the UI thread does meanwhile must return without them. One at a
// time.
class Parking {
public:
    // Past `limit` the parked threads are let go all the same (`expired`),
    // so that a wait on one of them fails the test rather than hangs it.
    explicit Parking(std::chrono::milliseconds limit = std::chrono::seconds(30));
    ~Parking();
    Parking(const Parking&) = delete;
    Parking& operator=(const Parking&) = delete;

    // How many threads are parked now, and how many were ever.
    size_t parked() const;
    size_t ever() const;
    // Waits until `n` threads were parked, at most `limit`; false if fewer.
    bool wait_for(size_t n, std::chrono::milliseconds limit) const;
    // The limit passed before the Parking ended.
    bool expired() const;
};

}  // namespace threads
