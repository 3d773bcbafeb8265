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
using testing_support::reading_under;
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
// filled by the share of the earlier total.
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

    for (const char* png : {"kestrane-scanning-first.png", "kestrane-scanning-again.png"}) {
        SCOPED_TRACE(png);
        std::remove(png);
        const size_t before = model::History::load_from(history).scans.size();
        GuiRun run({x.display(), folders.home, folders.xdg, {"--scan", tree}, {}, "/dev/null"});
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!reading_under(run.pid(), tree) && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const std::string id = run.window();
        EXPECT_FALSE(id.empty()) << "no window named Kestrane";
        // Pictures until the scan ends; the last one taken while the scan
        // still ran is kept (a scan of a tree read once before is quick).
        const std::string taking = dir / "taking.png";
        bool taken = false;
        while (model::History::load_from(history).scans.size() == before &&
               std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const bool ok = shell("DISPLAY=" + x.display() + " import -window " + id + " " + taking).status == 0;
            if (ok && model::History::load_from(history).scans.size() == before) {
                taken = std::rename(taking.c_str(), png) == 0 || taken;
            }
        }
        EXPECT_TRUE(taken) << "no picture during the scan";
        EXPECT_EQ(run.stop(), 0);
        EXPECT_EQ(model::History::load_from(history).scans.size(), before + 1) << "the scan finished";
    }
    // After the earlier scan, the bar is filled from its left end.
    EXPECT_TRUE(has_colour("kestrane-scanning-again.png", theme::PALETTES[0].colours[theme::col::ACCENT], CENTRAL));
}
