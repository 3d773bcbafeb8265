#pragma once
// The App drawn headless as a guide to the real program under Xvfb: it goes
// through the same steps over a home of the same content, in a window of
// the same size, and tells where each text it clicks is drawn, so that the
// test clicks the real window there.
//
//   AppFixture f(options);            // real_scans, the files in its home
//   Guide guide(f);
//   guide.scanned();                  // its first scan is in
//   click_text(guide, display, id, "Add to plan");  // there, then in the program

#include <cfloat>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/kit/widgets.h"
#include "app/model/history.h"
#include "tests/support/app_fixture.h"
#include "tests/support/painted_texts.h"
#include "tests/support/recording_painter.h"
#include "tests/support/run.h"

namespace testing_support {

// A guide's App: real scans, Explore first, and in its home these files
// (path under the home, size) and these folders.
inline AppFixture::Options explore_guide(std::vector<std::pair<std::string, size_t>> files,
                                         std::vector<std::string> folders = {}) {
    AppFixture::Options o;
    o.real_scans = true;
    o.startup.view = app::View::Explore;
    o.before = [files = std::move(files), folders = std::move(folders)](AppFixture& g) {
        for (const auto& [name, size] : files) g.dir().write_size("home/" + name, size);
        for (const std::string& name : folders) g.dir().mkdir("home/" + name);
    };
    return o;
}

class Guide {
public:
    explicit Guide(AppFixture& f) : f_(f) {}

    // Runs frames until the first scan is in; whether one is.
    bool scanned() {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        f_.frame();
        while ((f_.app().scan.scan_job || !f_.app().analysis) && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            f_.frame();
        }
        f_.frame();
        return f_.app().analysis != nullptr;
    }
    // A point on the last place where the next frame draws the text,
    // clicked there in the headless App too (the pointer then leaves the
    // window); none when it is not drawn.
    std::optional<ImVec2> click(std::string_view text) {
        RecordingPainter painter;
        {
            widgets::PaintInto into(painter);
            f_.frame();
        }
        std::optional<ImVec2> at;
        for (const auto& s : PaintedTexts::of(painter).texts) {
            if (s.text == text) at = ImVec2(s.from.x + 3, s.from.y + 5);
        }
        if (at) {
            f_.click(*at);
            f_.io().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
            f_.frame();
        }
        return at;
    }

private:
    AppFixture& f_;
};

// Clicks the point of the program's window on the display (xdotool), then
// gives the program a second to draw what follows; whether xdotool ran.
inline bool click_window(const std::string& display, const std::string& id, ImVec2 at) {
    const RunResult r = run_program({"/bin/sh", "-c",
                                     "DISPLAY=" + display + " xdotool mousemove --window " + id + " " +
                                         std::to_string(std::lround(at.x)) + " " + std::to_string(std::lround(at.y)) +
                                         " click 1"},
                                    {}, std::chrono::seconds(30));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return r.status == 0;
}

// Clicks the point of the program's window until `done` holds, at most ten
// times, waiting up to three seconds after each (a click the program
// missed while it was busy is made again); whether it came to hold.
template <class Done>
bool click_until(const std::string& display, const std::string& id, ImVec2 at, Done&& done) {
    for (int attempt = 0; attempt < 10 && !done(); ++attempt) {
        click_window(display, id, at);
        const auto next = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!done() && std::chrono::steady_clock::now() < next) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    return done();
}

// Clicks the text in the guide and then at the same point of the program's
// window; whether the guide drew it.
inline bool click_text(Guide& guide, const std::string& display, const std::string& id, std::string_view text) {
    const std::optional<ImVec2> at = guide.click(text);
    EXPECT_TRUE(at) << text << " is not drawn";
    if (!at) return false;
    EXPECT_TRUE(click_window(display, id, *at));
    return true;
}

// Waits (up to 90 seconds) for the program's first scan to be recorded in
// that history, then a second for the page to be drawn with it; whether it
// was recorded.
inline bool first_scan_drawn(const std::string& history) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (model::History::load_from(history).scans.empty() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return !model::History::load_from(history).scans.empty();
}

}  // namespace testing_support
