// The status bar in the real program under Xvfb: a failed scan says why.

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/kit/theme.h"
#include "tests/support/fixtures.h"
#include "tests/support/window_tools.h"
#include "tests/support/xvfb.h"

using testing_support::gui_folders;
using testing_support::GuiFolders;
using testing_support::GuiRun;
using testing_support::has_colour;
using testing_support::shell;
using testing_support::TempDir;
using testing_support::Xvfb;

namespace {

// The status bar of a 1360 × 860 window.
const ImRect STATUS_BAR(224, 830, 1360, 860);

}  // namespace

// A scan of a folder that is not there: the status bar says why, in the red
// status colour (the picture is kept in the test folder).
TEST(Window, ScanOfAMissingFolderSaysWhy) {
    Xvfb x;
    if (x.display().empty()) GTEST_SKIP() << "needs Xvfb";
    if (::access(testing_support::gui_program().c_str(), X_OK) != 0) GTEST_SKIP() << "kestrane_gui is not built";
    if (shell("command -v import").status != 0) GTEST_SKIP() << "needs ImageMagick's import";
    TempDir dir;
    const char* png = "kestrane-scan-failed.png";
    std::remove(png);
    const GuiFolders folders = gui_folders(dir);
    GuiRun run({x.display(), folders.home, folders.xdg, {"--scan", "/nonexistent"}, {}, "/dev/null"});
    const std::string id = run.window();
    EXPECT_FALSE(id.empty()) << "no window named Kestrane";
    // The window shows before its first frame is drawn, which in a
    // sanitizer build under load can take long.
    const theme::Rgba red = theme::PALETTES[0].colours[theme::col::DANGER];
    bool said = false;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!said && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        said = shell("DISPLAY=" + x.display() + " import -window " + id + " " + png).status == 0 &&
               has_colour(png, red, STATUS_BAR);
    }
    EXPECT_TRUE(said);
    EXPECT_EQ(run.stop(), 0);
}
