// The empty state in the real program under Xvfb: its "Scan Home" scans the
// home folder.

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "app/model/history.h"
#include "app/shell/app.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fixtures.h"
#include "tests/support/window_tools.h"
#include "tests/support/xvfb.h"

using testing_support::caption_at;
using testing_support::gui_folders;
using testing_support::GuiFolders;
using testing_support::GuiRun;
using testing_support::shell;
using testing_support::TempDir;
using testing_support::Xvfb;

namespace {

// Where to click the empty state's "Scan Home" on Explore in a window of
// the first size, found by drawing the same App headless after a failed
// first scan: inside the button, on its caption.
std::optional<ImVec2> scan_home_on_explore() {
    testing_support::AppFixture::Options o;
    o.startup.view = app::View::Explore;
    testing_support::AppFixture f(std::move(o));
    f.frame();
    f.fail_scan("not there");
    f.frame();
    return caption_at(f, "Scan Home");
}

}  // namespace

// Started on a folder that is not there, Explore shows the empty state; a
// click on its "Scan Home" scans the home folder, whose record then lands
// in history.json.
TEST(Window, EmptyStateScansTheHomeFolder) {
    Xvfb x;
    if (x.display().empty()) GTEST_SKIP() << "needs Xvfb";
    if (shell("command -v xdotool").status != 0) GTEST_SKIP() << "needs xdotool";
    const std::string gui = testing_support::gui_program();
    if (::access(gui.c_str(), X_OK) != 0) GTEST_SKIP() << "kestrane_gui is not built";
    const std::optional<ImVec2> at = scan_home_on_explore();
    ASSERT_TRUE(at) << "no Scan Home button drawn";
    TempDir dir;
    const GuiFolders folders = gui_folders(dir);
    const std::string& home = folders.home;
    dir.write("home/docs/report.pdf", std::string(20000, 'x'));
    const std::string history = folders.history();
    GuiRun run({x.display(), home, folders.xdg, {"--scan", "/nonexistent", "--view", "explore"}});
    const std::string on = "DISPLAY=" + x.display() + " ";
    const std::string id = run.window();
    EXPECT_FALSE(id.empty()) << "no window named Kestrane";
    // Clicks that come before the first scan has failed, or that the window
    // missed while it was being shown, are made again; once the home scan
    // runs or has finished, the empty state is gone and a click scans
    // nothing.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    model::History h;
    while (!id.empty() && h.scans.empty() && std::chrono::steady_clock::now() < give_up) {
        EXPECT_EQ(shell(on + "xdotool mousemove --window " + id + " " + std::to_string(std::lround(at->x)) + " " +
                        std::to_string(std::lround(at->y)) + " click 1")
                      .status,
                  0);
        const auto next = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while ((h = model::History::load_from(history)).scans.empty() && std::chrono::steady_clock::now() < next) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    EXPECT_EQ(run.stop(), 0);
    h = model::History::load_from(history);
    ASSERT_EQ(h.scans.size(), 1u) << "one record, of the home folder";
    EXPECT_EQ(h.scans[0].root, home);
}
