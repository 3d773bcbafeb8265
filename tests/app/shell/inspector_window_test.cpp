// The inspector in the real program under Xvfb: its "Show in Files" and its
// preview button hand whole paths to the xdg-open that comes first on PATH,
// and pictures of it for a covered folder, a refused node and a file, in
// two palettes, are kept for people to look at.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/model/history.h"
#include "tests/support/app_fixture.h"
#include "tests/support/app_guide.h"
#include "tests/support/fixtures.h"
#include "tests/support/run.h"
#include "tests/support/xvfb.h"

namespace {

using namespace std::chrono_literals;
using testing_support::AppFixture;
using testing_support::click_text;
using testing_support::Guide;
using testing_support::GuiRun;
using testing_support::TempDir;

int sh(const std::string& command) {
    return testing_support::run_program({"/bin/sh", "-c", command}, {}, std::chrono::seconds(30)).status;
}

// What the stub xdg-open wrote after `before`, once it has written.
std::string written_after(const std::string& file, size_t before) {
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    std::string all;
    while ((all = testing_support::read_text(file)).size() <= before && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(50ms);
    }
    std::this_thread::sleep_for(200ms);  // a call with several arguments writes them all
    all = testing_support::read_text(file);
    return all.size() > before ? all.substr(before) : std::string();
}

}  // namespace

// Files in a home: one named with blanks, one beginning with "-", a project
// whose node_modules a rule covers and the home's .Trash, which the plan
// refuses. In each of two palettes the program starts on Explore; each step
// is first taken in the same App drawn headless, which tells where to click.
// In the first palette "Show in Files" and "Open in default app" of each
// file give xdg-open one argument each: the file's folder, then the file.
TEST(WindowInspector, OpenersGetWholePathsAndPicturesInTwoPalettes) {
    testing_support::Xvfb x;
    if (x.display().empty()) GTEST_SKIP() << "needs Xvfb";
    for (const char* tool : {"xdotool", "import"}) {
        if (sh(std::string("command -v ") + tool + " >/dev/null") != 0) GTEST_SKIP() << "needs " << tool;
    }
    if (::access(testing_support::gui_program().c_str(), X_OK) != 0) GTEST_SKIP() << "kestrane_gui is not built";

    const std::vector<std::pair<std::string, size_t>> files = {
        {"name with blanks.txt", 300'000},
        {"-dash.txt", 200'000},
        {"proj/package.json", 100},
        {"proj/package-lock.json", 100},
        {"proj/node_modules/left-pad/index.js", 900'000},
        {".Trash/old.bin", 500'000},
    };
    // The xdg-open the program finds first: each argument on a line of its
    // own.
    TempDir dir;
    const std::string opened = dir / "opened.txt";
    const std::string stub = dir.write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened + "'\n");
    ASSERT_EQ(::chmod(stub.c_str(), 0755), 0);
    const char* path = std::getenv("PATH");
    const std::string on_path = dir / "bin" + ":" + (path ? path : "/usr/bin:/bin");

    for (const char* palette : {"graphite", "light"}) {
        SCOPED_TRACE(palette);
        AppFixture f(testing_support::explore_guide(files));
        // The home as the scan names it: by its canonical path.
        char* real = ::realpath(f.home().c_str(), nullptr);
        ASSERT_NE(real, nullptr);
        const std::string home = real;
        std::free(real);
        f.app().scan.pending_scan = home;
        Guide guide(f);
        ASSERT_TRUE(guide.scanned());

        TempDir run_dir;
        const testing_support::GuiFolders folders = testing_support::gui_folders(run_dir, palette);
        GuiRun run({x.display(), home, folders.xdg, {"--scan", home, "--view", "explore"}, {{"PATH", on_path}}});
        const std::string id = run.window();
        ASSERT_FALSE(id.empty()) << "no window named Kestrane";
        ASSERT_TRUE(testing_support::first_scan_drawn(folders.history()));

        auto step = [&](std::string_view text) { return click_text(guide, x.display(), id, text); };
        auto shot = [&](std::string_view subject) {
            EXPECT_EQ(sh("DISPLAY=" + x.display() + " xdotool mousemove --window " + id + " 700 845"), 0);
            std::this_thread::sleep_for(700ms);
            const std::string png = "kestrane-inspector-" + std::string(palette) + "-" + std::string(subject) + ".png";
            EXPECT_EQ(sh("DISPLAY=" + x.display() + " import -window " + id + " '" + png + "'"), 0);
        };

        for (const char* name : {"-dash.txt", "name with blanks.txt"}) {
            SCOPED_TRACE(name);
            const std::string file = home + "/" + name;
            ASSERT_TRUE(step(name));
            ASSERT_TRUE(f.app().selected);
            EXPECT_EQ(f.app().analysis->tree.path(*f.app().selected), file) << "the guide selected the file";
            if (std::string_view(name) == "-dash.txt") shot("file");
            if (palette != std::string_view("graphite")) continue;
            size_t before = testing_support::read_text(opened).size();
            ASSERT_TRUE(step("Show in Files"));
            EXPECT_EQ(written_after(opened, before), home + "\n") << "one argument: the file's folder";
            before = testing_support::read_text(opened).size();
            ASSERT_TRUE(step("Open in default app"));
            EXPECT_EQ(written_after(opened, before), file + "\n") << "one argument: the file";
        }

        ASSERT_TRUE(step(".Trash"));
        ASSERT_TRUE(f.app().selected);
        EXPECT_TRUE(f.app().analysis->refuse(*f.app().selected)) << "the guide selected a refused node";
        shot("refused");

        ASSERT_TRUE(step("proj"));
        ASSERT_TRUE(step("Open"));
        EXPECT_EQ(f.app().analysis->tree.path(f.app().explore_page.folder), home + "/proj") << "the guide opened it";
        ASSERT_TRUE(step("node_modules"));
        ASSERT_TRUE(f.app().selected);
        EXPECT_TRUE(f.app().analysis->covering(*f.app().selected)) << "the guide selected a covered folder";
        shot("covered");
        EXPECT_EQ(run.stop(), 0);
    }
}
