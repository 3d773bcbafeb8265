#pragma once
// The Trash count driven as the window drives it, each step waiting until
// its threads have answered: what tests of the figure and the states ask.
//
//   testing_support::Counted c;            // the real clock and kinds
//   EXPECT_EQ(c.counted(history), 321u);   // every Trash counted, as after a move
//   EXPECT_EQ(c.refreshed(history), 321u); // the periodic refresh
//   c.now = ...;                           // the real-time clock its looks read

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "app/model/trash_count.h"

namespace testing_support {

struct Counted {
    // The real-time clock in nanoseconds that looks read: the real one
    // until a test sets it.
    std::shared_ptr<std::atomic<int64_t>> clock = std::make_shared<std::atomic<int64_t>>(0);
    // How many frames the count asked for.
    std::shared_ptr<std::atomic<int>> wakes = std::make_shared<std::atomic<int>>(0);
    model::TrashCount count;

    explicit Counted(model::FsKindOf kind_of = model::fs_kind_of,
                     std::chrono::milliseconds late = model::TrashCount::LATE, model::ItemJudged judged = {},
                     std::shared_ptr<std::atomic<int64_t>> with_clock = nullptr)
        : clock(with_clock ? std::move(with_clock) : std::make_shared<std::atomic<int64_t>>(0)),
          count(options(std::move(kind_of), clock, wakes, late, std::move(judged))) {}

    void set_now(int64_t ns) { clock->store(ns); }
    // Moves the clock on by `ns` (from the real one where none was set).
    void advance(int64_t ns) {
        const int64_t now = clock->load();
        clock->store((now != 0 ? now : model::wall_clock_ns()) + ns);
    }
    // With a period, each refresh comes that long after the last, by the
    // clock, as the window's periodic refresh does.
    int64_t period_ns = 0;

    // Every Trash counted, as after a move: the figure then.
    uint64_t counted(const model::History& h) {
        count.follow(h);
        count.recount();
        settle();
        return count.bytes();
    }
    // The periodic refresh: the figure after it.
    uint64_t refreshed(const model::History& h) {
        if (period_ns != 0) advance(period_ns);
        count.follow(h);
        count.refresh();
        settle();
        return count.bytes();
    }
    // Waits for every look and count out, and takes their answers in.
    void settle() {
        EXPECT_TRUE(count.wait_idle(std::chrono::seconds(60))) << "a look or count never ended";
        count.collect_answers();
    }

    // Takes answers in until `done` holds, for at most `max`; whether it
    // did.
    template <class Done>
    bool until(Done&& done, std::chrono::milliseconds max = std::chrono::seconds(30)) {
        const auto give_up = std::chrono::steady_clock::now() + max;
        while (true) {
            count.collect_answers();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > give_up) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    static model::TrashCount::Options options(model::FsKindOf kind_of, std::shared_ptr<std::atomic<int64_t>> clock,
                                              std::shared_ptr<std::atomic<int>> wakes,
                                              std::chrono::milliseconds late, model::ItemJudged judged = {}) {
        model::TrashCount::Options o;
        o.kind_of = std::move(kind_of);
        o.judged = std::move(judged);
        o.wake = [wakes](uint32_t) { ++*wakes; };
        o.late = late;
        o.wall_clock = [clock] {
            const int64_t set = clock->load();
            return set != 0 ? set : model::wall_clock_ns();
        };
        return o;
    }
};

}  // namespace testing_support
