#pragma once
// A Desktop that records every call instead of acting, for page tests: what
// was opened, revealed and copied, which frames were asked for, a clock that
// only moves when the test moves it, moments of input and of frames on
// screen that the test can set, and a desktop scheme the test sets.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/kit/platform.h"

namespace testing_support {

class FakeDesktop final : public platform::Desktop {
public:
    // One call, as the page made it.
    struct Call {
        std::string what;  // "open_path", "open_link", "open_trash", "reveal", "preview", "copy_image", "pick_folder"
        std::string arg;   // the path or link; "WxH" for an image; empty for the Trash
        bool operator==(const Call&) const = default;
    };

    std::vector<Call> calls;
    // What copy_image answers, and the last image it was given.
    bool copy_succeeds = true;
    std::vector<uint8_t> copied;
    // What pick_folder answers.
    platform::FolderChoice folder = std::unexpected(std::string("not available"));

    void open_path(std::string_view path) override { calls.push_back({"open_path", std::string(path)}); }
    void open_link(std::string_view url) override { calls.push_back({"open_link", std::string(url)}); }
    void open_trash() override { calls.push_back({"open_trash", {}}); }
    void reveal(std::string_view path) override { calls.push_back({"reveal", std::string(path)}); }
    void preview(std::string_view path) override { calls.push_back({"preview", std::string(path)}); }
    bool copy_image(std::span<const uint8_t> rgba, uint32_t width, uint32_t height) override {
        calls.push_back({"copy_image", std::to_string(width) + 'x' + std::to_string(height)});
        copied.assign(rgba.begin(), rgba.end());
        return copy_succeeds;
    }
    platform::FolderChoice pick_folder(std::string_view start) override {
        calls.push_back({"pick_folder", std::string(start)});
        return folder;
    }

    // Frame requests from any thread, each as the delay asked for.
    void request_frame(uint32_t after_ms) override { frames_->add(after_ms); }
    model::RequestFrame frame_requester() override {
        return [f = frames_](uint32_t after_ms) { f->add(after_ms); };
    }
    std::vector<uint32_t> frames() const { return frames_->list(); }
    // Expires once this fake and every requester it handed out are gone:
    // then every thread given one (a job, say) has let go of it.
    std::weak_ptr<const void> requesters() const { return frames_; }
    void clear_frames() { frames_->clear(); }
    // The earliest instant a frame was asked for since the last clear, or
    // none.
    std::optional<model::Instant> next_frame() const {
        const std::vector<uint32_t> asked = frames();
        if (asked.empty()) return std::nullopt;
        uint32_t soonest = asked.front();
        for (uint32_t ms : asked) soonest = std::min(soonest, ms);
        return now_ + std::chrono::milliseconds(soonest);
    }

    model::Instant now() const override { return now_; }
    void advance(std::chrono::milliseconds by) { now_ += by; }

    // A press is made when the frame that sees it begins, unless the test
    // sets when it was made.
    std::optional<model::Instant> press_made;
    std::optional<model::Instant> pressed() const override { return press_made ? press_made : now_; }
    // The harness calls this after each frame: the frame takes `drawing`
    // more to reach the screen, and the clock moves on by as much.
    std::chrono::milliseconds drawing{0};
    void frame_done() {
        now_ += drawing;
        presented_ = now_;
    }
    std::optional<model::Instant> presented() const override { return presented_; }

    // What scheme() answers: the desktop's light or dark preference.
    theme::Scheme desktop_scheme = theme::Scheme::Unknown;
    theme::Scheme scheme() override { return desktop_scheme; }

private:
    // Shared with the callables handed to job threads, which may outlive
    // the fake.
    struct Frames {
        mutable std::mutex lock;
        std::vector<uint32_t> asked;
        void add(uint32_t ms) {
            std::lock_guard g(lock);
            asked.push_back(ms);
        }
        std::vector<uint32_t> list() const {
            std::lock_guard g(lock);
            return asked;
        }
        void clear() {
            std::lock_guard g(lock);
            asked.clear();
        }
    };
    std::shared_ptr<Frames> frames_ = std::make_shared<Frames>();
    // An arbitrary start, far from the real clock's epoch.
    model::Instant now_ = model::Instant(std::chrono::hours(1000));
    std::optional<model::Instant> presented_;
};

}  // namespace testing_support
