#pragma once
// The background scan: one thread scans, publishes progress into a shared
// cell, analyses the finished tree and sends exactly one message back. The
// UI thread only reads the cell and polls for the message, never waits.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "app/model/analysis.h"
#include "engine/scan.h"

namespace model {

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
        Receiver(Receiver&& o) noexcept = default;
        Receiver& operator=(Receiver&& o) noexcept {
            if (this != &o) {
                close();
                s_ = std::move(o.s_);
            }
            return *this;
        }
        ~Receiver() { close(); }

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
        void close() {
            if (!s_) return;
            std::optional<T> dropped;
            std::lock_guard guard(s_->lock);
            s_->receiver_gone = true;
            dropped = std::move(s_->value);
            s_->value.reset();
        }

        std::shared_ptr<State> s_;
    };

    static std::pair<Sender, Receiver> make() {
        auto s = std::make_shared<State>();
        return {Sender(s), Receiver(s)};
    }
};

// The scan's progress as the UI sees it, written by the scan thread.
class ProgressCell {
public:
    void publish(const Progress& p) {
        std::lock_guard guard(lock_);
        value_ = p;
    }
    Progress read() const {
        std::lock_guard guard(lock_);
        return value_;
    }

private:
    mutable std::mutex lock_;
    Progress value_;
};

// The one message of a scan: the Analysis, or the error's display text.
using ScanMessage = std::expected<std::shared_ptr<const Analysis>, std::string>;

// Asks the window for a new frame soon; called from the scan thread, so it
// must be safe from any thread and must outlive the job's thread.
using Redraw = std::function<void()>;

struct ScanJob {
    OneShot<ScanMessage>::Receiver rx;
    std::string root;
    std::chrono::steady_clock::time_point started;
    std::shared_ptr<ProgressCell> progress;
    // Kept by the progress display: the item count it saw last, and when
    // that count last changed. Set here once, at creation.
    uint64_t last_count = 0;
    std::chrono::steady_clock::time_point last_change;

    // Starts the scan of root on a thread of its own that nothing waits for.
    // Dropping the job drops only the receiving end: the thread finishes, its
    // message goes nowhere.
    static ScanJob start(std::string root, Redraw redraw);
};

}  // namespace model
