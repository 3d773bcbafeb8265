#pragma once
// Plumbing of the application's background jobs. A job is a plain thread that
// gets everything it needs when it starts and answers with exactly one
// message; the UI thread polls for it once per frame and never waits. A job
// may also publish what it has done so far into a shared cell.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace model {

struct Analysis;

// A point on the monotonic clock. The model never reads the clock itself:
// the caller passes the instant in, so tests move time by hand.
using Instant = std::chrono::steady_clock::time_point;

// Asks the window for a frame within after_ms milliseconds (0: as soon as it
// can). Safe from any thread, and safe to call for as long as the process
// runs: a job thread may still ask after the window has closed, and then the
// request is dropped.
using RequestFrame = std::function<void(uint32_t after_ms)>;

// A receiving end's share of a channel's state. When the end goes, or is
// assigned over, the state hears of it once (receiver_leaves), so a sender
// that outlives the end drops its messages instead of queueing them.
template <class State>
class ReceiverHold {
public:
    explicit ReceiverHold(std::shared_ptr<State> s) : s_(std::move(s)) {}
    ReceiverHold(ReceiverHold&&) noexcept = default;
    ReceiverHold& operator=(ReceiverHold&& o) noexcept {
        if (this != &o) {
            leave();
            s_ = std::move(o.s_);
        }
        return *this;
    }
    ~ReceiverHold() { leave(); }

    State* operator->() const { return s_.get(); }

private:
    void leave() {
        if (s_) s_->receiver_leaves();
    }

    std::shared_ptr<State> s_;
};

// A one-message channel. The sending end may outlive the receiving end (a
// message with no one to take it is dropped on the sender's thread), and
// the receiver learns when the sender is gone without a message.
template <class T>
class OneShot {
    struct State {
        std::mutex lock;
        std::optional<T> value;
        bool sender_gone = false;
        bool receiver_gone = false;

        // A message no one will take is freed outside the lock.
        void receiver_leaves() {
            std::optional<T> dropped;
            std::lock_guard guard(lock);
            receiver_gone = true;
            dropped = std::move(value);
            value.reset();
        }
    };

public:
    class Sender {
    public:
        explicit Sender(std::shared_ptr<State> s) : s_(std::move(s)) {}
        Sender(Sender&&) noexcept = default;
        Sender& operator=(Sender&&) = delete;
        ~Sender() {
            if (!s_) return;
            std::lock_guard guard(s_->lock);
            s_->sender_gone = true;
        }

        // Hands the message over; false when no one will ever take it, and
        // then the message is freed here, not under the lock.
        bool send(T v) {
            std::optional<T> dropped;
            std::lock_guard guard(s_->lock);
            if (s_->receiver_gone || s_->value) {
                dropped.emplace(std::move(v));
                return false;
            }
            s_->value.emplace(std::move(v));
            return true;
        }

    private:
        std::shared_ptr<State> s_;
    };

    class Receiver {
    public:
        explicit Receiver(std::shared_ptr<State> s) : s_(std::move(s)) {}

        // The message, once it is there (and only once); never waits.
        std::optional<T> try_recv() {
            std::lock_guard guard(s_->lock);
            std::optional<T> out = std::move(s_->value);
            s_->value.reset();
            return out;
        }

        // The sender is gone and no message is left: the job has ended.
        bool closed() const {
            std::lock_guard guard(s_->lock);
            return s_->sender_gone && !s_->value;
        }

    private:
        ReceiverHold<State> s_;
    };

    static std::pair<Sender, Receiver> make() {
        auto s = std::make_shared<State>();
        return {Sender(s), Receiver(s)};
    }
};

// A channel of any number of messages from any number of threads to one
// receiver, without a bound. Senders are copied into each thread. The shared
// state lives as long as any end does, so a sender may outlive the receiver:
// its messages are then dropped on its own thread.
template <class T>
class Channel {
    struct State {
        std::mutex lock;
        std::deque<T> queue;
        bool receiver_gone = false;

        // Messages no one will take are freed outside the lock.
        void receiver_leaves() {
            std::deque<T> dropped;
            std::lock_guard guard(lock);
            receiver_gone = true;
            dropped.swap(queue);
        }
    };

public:
    class Sender {
    public:
        explicit Sender(std::shared_ptr<State> s) : s_(std::move(s)) {}

        // Queues the message; false when no one will ever take it, and then
        // it is freed on return, not under the lock.
        bool send(T v) const {
            std::lock_guard guard(s_->lock);
            if (s_->receiver_gone) return false;
            s_->queue.push_back(std::move(v));
            return true;
        }

    private:
        std::shared_ptr<State> s_;
    };

    class Receiver {
    public:
        explicit Receiver(std::shared_ptr<State> s) : s_(std::move(s)) {}

        // The oldest waiting message; never waits.
        std::optional<T> try_recv() {
            std::lock_guard guard(s_->lock);
            if (s_->queue.empty()) return std::nullopt;
            std::optional<T> out(std::move(s_->queue.front()));
            s_->queue.pop_front();
            return out;
        }

    private:
        ReceiverHold<State> s_;
    };

    static std::pair<Sender, Receiver> make() {
        auto s = std::make_shared<State>();
        return {Sender(s), Receiver(s)};
    }
};

// A value one thread writes and another reads whole, such as a job's
// progress.
template <class T>
class Cell {
public:
    void publish(const T& v) {
        std::lock_guard guard(lock_);
        value_ = v;
    }
    T read() const {
        std::lock_guard guard(lock_);
        return value_;
    }

private:
    mutable std::mutex lock_;
    T value_{};
};

// A job's answer together with the Analysis it was computed on. Node indices
// and paths in an answer only mean something for that Analysis: the receiver
// drops an answer that was not computed on the one it shows now.
template <class T>
struct Answer {
    std::weak_ptr<const Analysis> source;
    T value;

    static Answer on(const std::shared_ptr<const Analysis>& analysis, T value) {
        return Answer{analysis, std::move(value)};
    }
    // Compares identities, not addresses: an Analysis freed since cannot be
    // mistaken for a new one that happens to live at the same address.
    bool computed_on(const std::shared_ptr<const Analysis>& analysis) const {
        if (!analysis) return false;
        return !source.owner_before(analysis) && !analysis.owner_before(source);
    }
};

// Runs `body` on a thread of its own that nothing waits for. Its result is
// the job's one message; a frame is asked for once it is sent, so the UI
// polls promptly. A thread that cannot start ends the job at once without a
// message, like a thread that failed.
template <class T, class Body>
typename OneShot<T>::Receiver start_job(Body body, RequestFrame request_frame) {
    auto [tx, rx] = OneShot<T>::make();
    struct Work {
        RequestFrame request_frame;  // declared first, so released last
        typename OneShot<T>::Sender tx;
        Body body;
    };
    auto work = std::make_shared<Work>(Work{std::move(request_frame), std::move(tx), std::move(body)});
    try {
        std::thread([work]() mutable {
            Work w = std::move(*work);
            work.reset();
            {
                auto sender = std::move(w.tx);
                sender.send(w.body());
            }
            if (w.request_frame) w.request_frame(0);
        }).detach();
    } catch (const std::system_error&) {
        work.reset();  // the sender goes: the receiver sees a closed channel
        return std::move(rx);
    }
    return std::move(rx);
}

}  // namespace model
