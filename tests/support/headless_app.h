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

#include <imgui.h>

#include <memory>
#include <utility>

#include "app/shell/app.h"
#include "tests/support/fake_desktop.h"
#include "tests/support/fake_textures.h"
#include "tests/support/headless.h"

namespace testing_support {

class HeadlessApp {
public:
    // What the App starts from, as App::create takes it.
    struct Start {
        sys::Folders folders;
        app::App::Startup startup = {};
        app::App::ScanStarter starter = {};  // none: real scans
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
                                std::move(s.starter), std::move(s.read_history));
        context_.bake_fonts();
    }

    // Before the App, which holds on to them.
    FakeDesktop desktop;
    FakeTextures textures;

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
