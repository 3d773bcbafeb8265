#pragma once
// The real App in a headless context (tests/support/headless.h) over the
// recording FakeDesktop and FakeTextures: what the page tests' AppFixture,
// the acceptance twin and the frame benchmarks draw. Nothing here makes the
// folders the App is given; the caller does.
//
//   testing_support::HeadlessApp h({.folders = folders, .startup = {root, app::View::Explore, {}}});
//   h.frame();                           // NewFrame, App::ui, Render
//   h.app().view = app::View::Search;
//   h.desktop.advance(std::chrono::seconds(1));
//
// Or in two steps, to set the desktop up before the App starts (its scheme,
// say): HeadlessApp h(display); h.desktop...; h.start({...}).
//
// With `.stand_in_scans`, a scan the App starts reads nothing: it stays
// running until the caller answers it through `scans`:
//
//   h.frame();                           // starts the scan
//   h.scans.finish(analysis);
//   h.frame();                           // the App takes the analysis in

#include <imgui.h>

#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/model/analysis.h"
#include "app/model/jobs.h"
#include "app/model/scan_job.h"
#include "app/shell/app.h"
#include "tests/support/fake_desktop.h"
#include "tests/support/fake_textures.h"
#include "tests/support/headless.h"

namespace testing_support {

// Scan jobs that read nothing: each one started is recorded and stays
// running until it is answered. Answers go to the last one started.
class StandInScans {
public:
    // The roots of the scans started, in order.
    std::vector<std::string> started;

    // What the App starts its scans with; `this` must outlive the App.
    app::App::ScanStarter starter() {
        return [this](std::string root, model::RequestFrame, app::Instant now) {
            started.push_back(root);
            auto [tx, rx] = model::OneShot<model::ScanMessage>::make();
            senders_.push_back(std::make_unique<model::OneShot<model::ScanMessage>::Sender>(std::move(tx)));
            progress_ = std::make_shared<model::ProgressCell>();
            return model::ScanJob{std::move(rx), std::move(root), now, progress_, 0, now};
        };
    }

    void finish(std::shared_ptr<const model::Analysis> analysis) { send(std::move(analysis)); }
    void fail(std::string error) { send(std::unexpected(std::move(error))); }
    // Its thread ends without a message.
    void drop() {
        if (!senders_.empty()) senders_.back().reset();
    }
    // The progress cell of the last scan started; none before the first.
    std::shared_ptr<model::ProgressCell> progress() const { return progress_; }

private:
    void send(model::ScanMessage message) {
        if (!senders_.empty() && senders_.back()) senders_.back()->send(std::move(message));
    }

    // Earlier scans keep their senders, so they never end on their own.
    std::vector<std::unique_ptr<model::OneShot<model::ScanMessage>::Sender>> senders_;
    std::shared_ptr<model::ProgressCell> progress_;
};

class HeadlessApp {
public:
    // What the App starts from, as App::create takes it.
    struct Start {
        sys::Folders folders;
        app::App::Startup startup = {};
        bool stand_in_scans = false;         // false: real scans
        model::ReadFile read_history = {};   // none: the file system
    };

    // The context and the fakes, no App yet.
    explicit HeadlessApp(ImVec2 display = ImVec2(1360, 860)) : context_(display) {}
    explicit HeadlessApp(Start start, ImVec2 display = ImVec2(1360, 860)) : context_(display) {
        this->start(std::move(start));
    }
    ~HeadlessApp() {
        ImGui::SetCurrentContext(context_.context());
        app_.reset();  // before the context it draws with
    }
    HeadlessApp(const HeadlessApp&) = delete;
    HeadlessApp& operator=(const HeadlessApp&) = delete;

    // Makes the App (which installs the theme) and bakes its fonts.
    void start(Start s) {
        app_ = app::App::create(context_.context(), desktop, textures, std::move(s.folders), std::move(s.startup),
                                s.stand_in_scans ? scans.starter() : app::App::ScanStarter{},
                                std::move(s.read_history));
        // Tests change the history's receipts as they like from here.
        app_->figures.trash_count.adopt_copies_ahead();
        context_.bake_fonts();
    }

    // Before the App, which holds on to them.
    FakeDesktop desktop;
    FakeTextures textures;
    StandInScans scans;

    app::App& app() { return *app_; }
    const app::App& app() const { return *app_; }
    ImGuiContext* context() const { return context_.context(); }
    ImGuiIO& io() const { return context_.io(); }

    // One frame of the App, on screen as it ends (or `desktop.drawing`
    // later); returns the deadline it asked for.
    window::Deadline frame(const window::Input& input = {}) {
        ImGui::SetCurrentContext(context_.context());
        // As the window does: a grown font atlas comes in between frames.
        if (app_->between_frames()) {
            ImGui::GetIO().Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
        }
        ImGui::NewFrame();
        const window::Deadline next = app_->ui(input);
        ImGui::Render();
        desktop.frame_done();
        return next;
    }

private:
    HeadlessContext context_;
    std::unique_ptr<app::App> app_;
};

}  // namespace testing_support
