// The duplicates section in the real program under Xvfb: "Find duplicates"
// on the Reclaim page, clicked with xdotool, sets the finder reading the
// files that share a size.

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/kit/widgets.h"
#include "app/kit/wording.h"
#include "app/model/history.h"
#include "app/shell/app.h"
#include "engine/portable.h"
#include "engine/scan.h"
#include "tests/support/app_fixture.h"
#include "tests/support/recording_painter.h"
#include "tests/support/painted_texts.h"
#include "tests/support/run.h"
#include "tests/support/window_tools.h"
#include "tests/support/xvfb.h"

namespace {

using namespace std::chrono_literals;
using testing_support::AppFixture;

int sh(const std::string& command) {
    return testing_support::run_program({"/bin/sh", "-c", command}, {}, 30s).status;
}

// The bytes the process has read so far (its `rchar`); none when it is gone.
std::optional<uint64_t> bytes_read(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
    return std::nullopt;
}

}  // namespace

TEST(Window, FindDuplicatesOnTheReclaimPageReadsTheCopies) {
    testing_support::Xvfb x;
    if (x.display().empty()) GTEST_SKIP() << "needs Xvfb";
    if (sh("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "needs xdotool";
    const std::string gui = testing_support::gui_program();
    if (::access(gui.c_str(), X_OK) != 0) GTEST_SKIP() << "kestrane_gui is not built";

    // Three copies of 2 MB and two of 1.5 MB: the finder reads them whole.
    AppFixture::Options o;
    o.startup.view = app::View::Reclaim;
    AppFixture f(o);
    const std::string film(2'000'000, 'f'), raw(1'500'000, 'r');
    for (const char* rel : {"home/Documents/film.mov", "home/Downloads/film.mov", "home/Music/film.mov"})
        f.dir().write(rel, film);
    for (const char* rel : {"home/Pictures/a.raw", "home/Pictures/old/a.raw"}) f.dir().write(rel, raw);
    constexpr uint64_t CONTENTS = 3 * 2'000'000 + 2 * 1'500'000;

    // Where the same App, headless and the same size, draws the button.
    f.frame();
    auto tree = scan::scan(f.home(), std::make_shared<const PortableReader>(), ScanOptions{});
    ASSERT_TRUE(tree);
    const std::string root = tree->path(0);
    f.finish_scan(model::analyse(root, std::move(*tree), f.folders()));
    f.frame();
    testing_support::RecordingPainter painter;
    {
        widgets::PaintInto into(painter);
        f.frame();
    }
    std::optional<ImVec2> at;
    for (const auto& s : painter.of(testing_support::RecordingPainter::Kind::Text)) {
        if (s.text == "Find duplicates") at = ImVec2(s.from.x + 10, s.from.y + 6);
    }
    ASSERT_TRUE(at) << "no Find duplicates drawn";

    testing_support::TempDir data;
    const std::string xdg = data.mkdir("xdg");
    const testing_support::Child program({"/usr/bin/env", "-u", "WAYLAND_DISPLAY", "-u", "DBUS_SESSION_BUS_ADDRESS",
                                          "DISPLAY=" + x.display(), "HOME=" + f.home(), "XDG_DATA_HOME=" + xdg,
                                          "ASAN_OPTIONS=detect_leaks=0", gui, "--scan", f.home(), "--view", "reclaim",
                                          "--size", "1360x860"});
    ASSERT_TRUE(program.started());
    const std::string id = testing_support::kestrane_window(x.display());
    ASSERT_FALSE(id.empty()) << "no window named Kestrane";
    // The page shows once the scan is in.
    const auto give_up = std::chrono::steady_clock::now() + 90s;
    while (model::History::load_from(xdg + "/Kestrane/history.json").scans.empty() &&
           std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(50ms);
    }
    const std::string on = "DISPLAY=" + x.display() + " xdotool ";
    const std::string point = std::to_string(std::lround(at->x)) + " " + std::to_string(std::lround(at->y));
    ASSERT_EQ(sh(on + "mousemove --window " + id + " " + point), 0);
    std::this_thread::sleep_for(1s);  // the page settles, and the pointer is over the button
    const std::optional<uint64_t> before = bytes_read(program.pid());
    ASSERT_TRUE(before);

    // A click the window missed is made again; once the finder has read
    // the copies, the button reads "Check again", which a click there
    // would only start once more.
    bool read = false;
    while (!read && std::chrono::steady_clock::now() < give_up) {
        EXPECT_EQ(sh(on + "click 1"), 0);
        const auto next = std::chrono::steady_clock::now() + 3s;
        while (!read && std::chrono::steady_clock::now() < next) {
            const std::optional<uint64_t> now = bytes_read(program.pid());
            read = now && *now - *before >= CONTENTS;
            std::this_thread::sleep_for(50ms);
        }
    }
    EXPECT_TRUE(read) << "the copies were not read";
}

// A group row opens with every click on its body, also one made as the
// pointer arrives from a control (the same row's "Add", the header's
// button) in one move: the row must not wait for a frame in which it alone
// was hovered.
TEST(Window, DuplicateGroupRowsTakeClicksAsThePointerArrives) {
    testing_support::Xvfb x;
    if (x.display().empty()) GTEST_SKIP() << "needs Xvfb";
    if (sh("command -v xdotool >/dev/null && command -v import >/dev/null") != 0) {
        GTEST_SKIP() << "needs xdotool and ImageMagick's import";
    }
    const std::string gui = testing_support::gui_program();
    if (::access(gui.c_str(), X_OK) != 0) GTEST_SKIP() << "kestrane_gui is not built";

    // Three copies of 2 MB, the first group, and a pair of 1.5 MB below it.
    AppFixture::Options o;
    o.startup.view = app::View::Reclaim;
    AppFixture f(o);
    const std::string film(2'000'000, 'f'), raw(1'500'000, 'r');
    for (const char* rel : {"home/Documents/film.mov", "home/Downloads/film.mov", "home/Music/film.mov"})
        f.dir().write(rel, film);
    for (const char* rel : {"home/Pictures/a.raw", "home/Pictures/old/a.raw"}) f.dir().write(rel, raw);

    // Where the same App, headless and the same size, draws the groups.
    f.frame();
    auto tree = scan::scan(f.home(), std::make_shared<const PortableReader>(), ScanOptions{});
    ASSERT_TRUE(tree);
    const std::string root = tree->path(0);
    f.finish_scan(model::analyse(root, std::move(*tree), f.folders()));
    f.frame();
    const std::optional<ImVec2> find = testing_support::caption_at(f, "Find duplicates");
    ASSERT_TRUE(find);
    f.click(*find);
    ASSERT_TRUE(f.settle_jobs());
    f.io().MousePos = ImVec2(-100, -100);
    testing_support::RecordingPainter painter;
    {
        widgets::PaintInto into(painter);
        f.frame();
    }
    const testing_support::PaintedTexts t = testing_support::PaintedTexts::of(painter);
    const std::optional<ImVec2> title = t.at("film.mov");
    const std::optional<ImVec2> add = t.at(platform::say("Add").str());
    const std::optional<ImVec2> again = t.at(platform::say("Check again").str());
    ASSERT_TRUE(title && add && again);
    ASSERT_LT(add->y, title->y + 30) << "the first \"Add\" is the first group's";
    // The row's body, right of its title; the rows below it, which show the
    // group's members once it is open.
    const ImVec2 body(title->x + 220, title->y + 8);
    const ImRect below(title->x - 60, title->y + 40, add->x + 80, title->y + 110);

    testing_support::TempDir data;
    const std::string xdg = data.mkdir("xdg");
    testing_support::GuiRun program(
        {x.display(), f.home(), xdg, {"--scan", f.home(), "--view", "reclaim", "--size", "1360x860"}});
    const std::string id = program.window();
    ASSERT_FALSE(id.empty()) << "no window named Kestrane";
    const auto give_up = std::chrono::steady_clock::now() + 90s;
    testing_support::scan_recorded(xdg + "/Kestrane/history.json", 90s, 1s);
    // The groups are found (a click the busy window missed is made again):
    // the rows below the first group change from the empty page's.
    const std::string png = data.path() + "/window.png";
    const ImVec2 away(5, 600);
    const std::string on = "DISPLAY=" + x.display() + " xdotool mousemove --window " + id + " ";
    auto at = [](ImVec2 p) { return std::to_string(std::lround(p.x)) + " " + std::to_string(std::lround(p.y)); };
    sh(on + at(away));
    std::this_thread::sleep_for(500ms);
    const testing_support::Shot empty = testing_support::shoot(x.display(), id, png);
    ASSERT_FALSE(empty.empty());
    testing_support::Shot closed;
    while (std::chrono::steady_clock::now() < give_up) {
        sh(on + at(*find) + " click 1");
        std::this_thread::sleep_for(2s);
        sh(on + at(away));
        std::this_thread::sleep_for(500ms);
        closed = testing_support::shoot(x.display(), id, png);
        if (!closed.same_in(empty, below)) break;
    }
    ASSERT_FALSE(closed.same_in(empty, below)) << "no groups were listed";

    std::vector<ImVec2> from;
    for (int i = 0; i < 20; ++i) from.push_back(i % 2 == 0 ? ImVec2(add->x + 8, add->y + 4) : *again);
    const int taken = testing_support::clicks_taken_on_arrival(
        x.display(), id, from, [&](bool) { return body; }, away, png, [&](const testing_support::Shot& s) { return !s.same_in(closed, below); });
    EXPECT_EQ(taken, 20);
}
