// The scanning page in the real program under Xvfb, while a large tree is
// read.

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/kit/theme.h"
#include "app/model/history.h"
#include "tests/support/fixtures.h"
#include "tests/support/run.h"
#include "tests/support/window_tools.h"
#include "tests/support/xvfb.h"

using testing_support::gui_folders;
using testing_support::GuiFolders;
using testing_support::GuiRun;
using testing_support::has_colour;
using testing_support::mktree_script;
using testing_support::shell;
using testing_support::TempDir;
using testing_support::Xvfb;

namespace {

// The central panel of a 1360 × 860 window.
const ImRect CENTRAL(224, 52, 1360, 830);

}  // namespace

// The scanning page while a large tree is read, taken as a picture (kept in
// the test folder for people to look at): first with no earlier scan of the
// tree, so the bar slides, then once more after that scan, so the bar is
// filled by the share of the earlier total. The scan is held halfway until
// the picture is taken, however fast the machine reads the tree.
TEST(Window, ScanningPageWhileALargeTreeIsRead) {
    Xvfb x;
    if (x.display().empty()) GTEST_SKIP() << "needs Xvfb";
    if (::access(testing_support::gui_program().c_str(), X_OK) != 0) GTEST_SKIP() << "kestrane_gui is not built";
    const std::string mktree = mktree_script();
    if (mktree.empty()) GTEST_SKIP() << "needs mktree.py";
    if (shell("command -v import").status != 0) GTEST_SKIP() << "needs ImageMagick's import";
    TempDir dir;
    const std::string tree = dir / "tree";
    const testing_support::RunResult made = testing_support::run_program(
        {"/usr/bin/python3", mktree, tree, "--files", "300000", "--max-body", "0"}, {}, std::chrono::minutes(5));
    ASSERT_EQ(made.status, 0) << made.err;
    const GuiFolders folders = gui_folders(dir);
    const std::string history = folders.history();
    const theme::Rgba accent = theme::PALETTES[0].colours[theme::col::ACCENT];

    for (const char* png : {"kestrane-scanning-first.png", "kestrane-scanning-again.png"}) {
        SCOPED_TRACE(png);
        std::remove(png);
        const size_t before = model::History::load_from(history).scans.size();
        // About half of the tree's 12,253 folders are read, then the scan
        // waits until the file is gone.
        const std::string hold = dir.write("hold", "6000");
        const std::string reached = hold + ".reached";
        std::remove(reached.c_str());
        // The sanitizers' runtime would refuse to start after the preloaded
        // library, which uses none of it.
        GuiRun run({x.display(), folders.home, folders.xdg, {"--scan", tree},
                    {{"LD_PRELOAD", KESTRANE_HELD_FOLDERS},
                     {"HELD_UNDER", tree},
                     {"HELD_FILE", hold},
                     {"ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0"}},
                    "/dev/null"});
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (::access(reached.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(::access(reached.c_str(), F_OK), 0) << "the scan never came halfway";
        const std::string id = run.window();
        EXPECT_FALSE(id.empty()) << "no window named Kestrane";
        // Pictures until one shows the bar: the window may not have drawn
        // the page yet.
        bool taken = false;
        while (!taken && std::chrono::steady_clock::now() < give_up) {
            taken = shell("DISPLAY=" + x.display() + " import -window " + id + " " + png).status == 0 &&
                    has_colour(png, accent, CENTRAL);
            if (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_TRUE(taken) << "no picture during the scan";
        EXPECT_EQ(model::History::load_from(history).scans.size(), before) << "the scan ended while held";
        std::remove(hold.c_str());
        while (model::History::load_from(history).scans.size() == before &&
               std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_EQ(run.stop(), 0);
        EXPECT_EQ(model::History::load_from(history).scans.size(), before + 1) << "the scan finished";
    }
    // After the earlier scan, the bar is filled from its left end.
    EXPECT_TRUE(has_colour("kestrane-scanning-again.png", accent, CENTRAL));
}
