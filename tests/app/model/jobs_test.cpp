#include "app/model/jobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app/model/analysis.h"

namespace {

using namespace std::chrono_literals;

// Polls like the frame function does until the job ends: its message, or
// nullopt when the channel closed without one. The bound only keeps a broken
// run from hanging.
template <class T>
std::optional<T> wait(typename model::OneShot<T>::Receiver& rx) {
    const auto give_up = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < give_up) {
        if (auto m = rx.try_recv()) return m;
        if (rx.closed()) return std::nullopt;
        std::this_thread::sleep_for(1ms);
    }
    ADD_FAILURE() << "the job did not end";
    return std::nullopt;
}

}  // namespace

TEST(Jobs, AnAnswerKnowsWhichAnalysisItWasComputedOn) {
    auto first = std::make_shared<const model::Analysis>();
    auto second = std::make_shared<const model::Analysis>();
    const auto answer = model::Answer<int>::on(first, 7);
    EXPECT_EQ(answer.value, 7);
    struct Case {
        const char* name;
        std::shared_ptr<const model::Analysis> current;
        bool same;
    };
    const Case cases[] = {
        {"the one it ran on", first, true},
        {"another analysis", second, false},
        {"no analysis", nullptr, false},
        {"a copy of the same pointer", std::shared_ptr<const model::Analysis>(first), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(answer.computed_on(c.current), c.same);
    }

    // Once its analysis is gone, no later analysis is mistaken for it, even
    // one that reuses the freed memory.
    first.reset();
    for (int i = 0; i < 8; ++i) {
        auto later = std::make_shared<const model::Analysis>();
        EXPECT_FALSE(answer.computed_on(later)) << i;
    }
}

TEST(Jobs, AJobAnswersOnceAndAsksForAFrameAfterwards) {
    auto frames = std::make_shared<std::atomic<int>>(0);
    std::atomic<bool> answered{false};
    auto rx = model::start_job<std::string>(
        [&answered] {
            answered = true;
            return std::string("done");
        },
        [frames](uint32_t after_ms) {
            EXPECT_EQ(after_ms, 0u);
            frames->fetch_add(1);
        });
    const auto m = wait<std::string>(rx);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(*m, "done");
    EXPECT_TRUE(answered);
    // The channel closes once the thread let go of its end; the frame is
    // asked for after that.
    const auto give_up = std::chrono::steady_clock::now() + 120s;
    while ((!rx.closed() || frames->load() == 0) && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(rx.closed());
    EXPECT_FALSE(rx.try_recv().has_value());
    EXPECT_EQ(frames->load(), 1);
}

TEST(Jobs, AnswerOfADroppedJobGoesNowhere) {
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> watch = alive;
    {
        auto rx = model::start_job<std::shared_ptr<int>>([alive] { return alive; }, model::RequestFrame());
        alive.reset();
    }
    // The thread frees the unsent answer and everything it held.
    const auto give_up = std::chrono::steady_clock::now() + 120s;
    while (!watch.expired() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(watch.expired());
}

TEST(Jobs, AChannelKeepsOrderAndDropsWhatNoOneTakes) {
    auto [tx, rx] = model::Channel<std::shared_ptr<int>>::make();
    const auto copy = tx;
    EXPECT_TRUE(tx.send(std::make_shared<int>(1)));
    EXPECT_TRUE(copy.send(std::make_shared<int>(2)));
    EXPECT_EQ(**rx.try_recv(), 1);
    EXPECT_EQ(**rx.try_recv(), 2);
    EXPECT_FALSE(rx.try_recv().has_value());

    // Waiting messages go with the receiver, and later ones are refused and
    // freed on the sender's side.
    auto waiting = std::make_shared<int>(3);
    auto late = std::make_shared<int>(4);
    std::weak_ptr<int> watch_waiting = waiting, watch_late = late;
    EXPECT_TRUE(tx.send(std::move(waiting)));
    {
        auto gone = std::move(rx);
    }
    EXPECT_TRUE(watch_waiting.expired());
    EXPECT_FALSE(copy.send(std::move(late)));
    EXPECT_TRUE(watch_late.expired());
}
