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

#include "app/kit/widgets.h"
#include "app/model/history.h"
#include "app/shell/app.h"
#include "engine/portable.h"
#include "engine/scan.h"
#include "tests/support/app_fixture.h"
#include "tests/support/recording_painter.h"
#include "tests/support/run.h"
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
