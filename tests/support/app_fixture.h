#pragma once
// An App for page tests: the real App over the recording FakeDesktop, in a
// headless Dear ImGui context (tests/support/headless_app.h), with its home and data folders in a fresh
// temporary folder (HOME and XDG_DATA_HOME point there too, for code that
// still reads them), and scans that the test answers by hand.
//
//   testing_support::AppFixture f;              // like a start without options
//   f.frame();                                  // first frame: starts the scan of "/"
//   f.finish_scan(f.analysis("/r", {{"a/big.bin", 5'000'000}}));
//   f.frame();                                  // the App takes the analysis in
//   f.app().view = app::View::Explore;
//   const window::Deadline next = f.frame();    // draws every panel once
//   f.desktop.advance(std::chrono::seconds(6)); // time moves only by hand
//
// A page test sets the App's fields (its page's group, `analysis`, `plan`,
// ...), runs frames, and looks at the fields, at what the FakeDesktop
// recorded (opened paths, frame requests), at the textures made
// (`textures`), at the deadline a frame returns, or at what was drawn (`draw_data()`, Dear ImGui's windows by name). Input
// goes through `io()` (mouse position and buttons, typed text) and takes
// effect in the next frame, as in the real window; `click` spreads a click
// over three frames. Ctrl+F and other key codes go in as window::Input.
//
// The scan jobs are stand-ins unless Options::real_scans is set: each scan
// the App starts is recorded in `scans_started` and stays running until the
// test answers it with `finish_scan`, `fail_scan` or `drop_scan`; its
// progress cell is `scan_progress()`.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/app.h"
#include "base/paths.h"
#include "tests/support/fake_desktop.h"
#include "tests/support/fake_textures.h"
#include "tests/support/fixtures.h"
#include "tests/support/headless_app.h"

namespace testing_support {

class AppFixture {
public:
    struct Options {
        app::App::Startup startup;             // as the command line gives it
        ImVec2 display = ImVec2(1360, 860);    // the window's inner size
        bool real_scans = false;               // model::ScanJob::start instead of stand-ins
        // As a start without HOME: HOME is unset and the App's home folder
        // is "/", as sys::Folders::current gives it then.
        bool home_unset = false;
        // Runs after the folders exist and before the App is made: write a
        // history.json or settings.json into data(), say.
        std::function<void(AppFixture&)> before = {};
        // Reads history.json in place of the file system, at start and
        // before each save: a reader that fails on demand.
        model::ReadFile read_history = {};
    };

    AppFixture() : AppFixture(Options{}) {}
    explicit AppFixture(Options options)
        : home_unset_(options.home_unset),
          home_env_("HOME", home_unset_ ? std::nullopt : std::optional<std::string>(dir_.mkdir("home"))),
          data_env_("XDG_DATA_HOME", dir_.mkdir("xdg")),
          harness_(options.display) {
        make_dirs(data());
        if (options.before) options.before(*this);
        harness_.start({folders(), std::move(options.startup), !options.real_scans, std::move(options.read_history)});
    }
    AppFixture(const AppFixture&) = delete;
    AppFixture& operator=(const AppFixture&) = delete;

    app::App& app() { return harness_.app(); }
    ImGuiIO& io() { return harness_.io(); }
    ImGuiContext* context() const { return harness_.context(); }

    // The temporary folder and the App's folders in it: home, the XDG data
    // home and the application's data folder.
    const TempDir& dir() const { return dir_; }
    std::string home() const { return home_unset_ ? std::string("/") : dir_ / "home"; }
    std::string xdg() const { return dir_ / "xdg"; }
    std::string data() const { return paths::join(xdg(), "Kestrane"); }
    sys::Folders folders() const { return sys::Folders{home(), xdg(), data()}; }

    // One frame of the App, on screen as it ends (or `desktop.drawing`
    // later); returns the deadline it asked for.
    window::Deadline frame(const window::Input& input = {}) { return harness_.frame(input); }
    // The deadline less the fake clock's now, or none.
    std::optional<std::chrono::milliseconds> frame_in(const window::Input& input = {}) {
        const window::Deadline next = frame(input);
        if (!next) return std::nullopt;
        return std::chrono::duration_cast<std::chrono::milliseconds>(*next - desktop.now());
    }
    // Moves the mouse there, presses and releases over three frames.
    void click(ImVec2 at) {
        io().MousePos = at;
        frame();
        io().MouseDown[0] = true;
        frame();
        io().MouseDown[0] = false;
        frame();
    }
    ImDrawData* draw_data() {
        ImGui::SetCurrentContext(context());
        return ImGui::GetDrawData();
    }
    // The Dear ImGui window with that name, as last drawn; null when none.
    ImGuiWindow* window(const char* name) {
        ImGui::SetCurrentContext(context());
        return ImGui::FindWindowByName(name);
    }

    // An Analysis of a hand-made tree under `root` (rows as TreeRow gives
    // them), analysed against this fixture's folders.
    std::shared_ptr<const model::Analysis> analysis(const std::string& root, const std::vector<TreeRow>& rows) const {
        return model::analyse(root, build_tree(root, rows), folders());
    }

    // ---- The stand-in scans ----

    // Answers the last scan started.
    void finish_scan(std::shared_ptr<const model::Analysis> analysis) { harness_.scans.finish(std::move(analysis)); }
    void fail_scan(std::string error) { harness_.scans.fail(std::move(error)); }
    // Its thread ends without a message.
    void drop_scan() { harness_.scans.drop(); }
    std::shared_ptr<model::ProgressCell> scan_progress() const { return harness_.scans.progress(); }
    // Runs frames (the clock standing still) until no background job is
    // open and nothing read off the frame (the Trash count, the volume's
    // figures, the plan's pruning, the application icons' index) is still
    // on its way, so a test that counts frames or deadlines is not raced by
    // an answer; false when one never answers.
    bool settle_jobs() {
        const app::App& a = harness_.app();
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (a.in_use_rx || a.search_page.search_rx || a.search_page.whole_disk_rx || a.apps_page.apps_rx ||
               a.reclaim_page.dupes_rx || a.glyph_growth.busy() || a.figures.facts_rx || a.prune_rx ||
               a.icons.index_pending() ||
               !a.figures.trash_count.wait_idle(std::chrono::milliseconds(0))) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            frame();
        }
        // What the count's last answer changed shows from the next frame.
        frame();
        return true;
    }
    // Counts every Trash again, as after a move, and waits for the answer:
    // for tests that set the history's receipts by hand.
    bool count_trash() {
        harness_.app().refresh_figures(app::Figures::Refresh::AfterChange);
        return settle_jobs();
    }

private:
    TempDir dir_;
    bool home_unset_;
    ScopedEnv home_env_;
    ScopedEnv data_env_;
    HeadlessApp harness_;  // after the folders, so the App goes first

public:
    // The recording desktop (its clock, the frames asked for, what was
    // opened) and the textures the App makes (application icons, logos).
    FakeDesktop& desktop = harness_.desktop;
    FakeTextures& textures = harness_.textures;
    // The roots of the stand-in scans started, in order.
    const std::vector<std::string>& scans_started = harness_.scans.started;
};

}  // namespace testing_support
