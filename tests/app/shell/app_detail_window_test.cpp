// The app detail panel in the real program under Xvfb. On a home folder
// whose name holds a space, with one desktop entry and two folders the
// application left behind, a click on its row on the Apps page describes it
// in the panel, and "Show in Files" hands the entry's folder to xdg-open as
// one argument. A screenshot of the panel in each palette is left in the
// working folder (kestrane-appdetail-<palette>.png) for people to look at.

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/kit/widgets.h"
#include "app/model/history.h"
#include "app/shell/app.h"
#include "app/shell/tasks.h"
#include "tests/support/app_fixture.h"
#include "tests/support/app_rows.h"
#include "tests/support/fixtures.h"
#include "tests/support/painted_texts.h"
#include "tests/support/recording_painter.h"
#include "tests/support/run.h"
#include "tests/support/xvfb.h"

namespace {

using testing_support::TempDir;

int sh(const std::string& command) {
    return testing_support::run_program({"/bin/sh", "-c", command}, {}, std::chrono::seconds(30)).status;
}

std::string point(ImVec2 at) { return std::to_string(std::lround(at.x)) + " " + std::to_string(std::lround(at.y)); }

// Where a text is drawn in one frame of the fixture: a point on it.
std::optional<ImVec2> drawn_at(testing_support::AppFixture& f, std::string_view text) {
    testing_support::RecordingPainter painter;
    {
        widgets::PaintInto into(painter);
        f.frame();
    }
    return testing_support::PaintedTexts::of(painter).at(text);
}

// Where the application's row and then "Show in Files" lie in a window of
// the first size, from the same rows drawn headless with the same home.
struct Points {
    std::optional<ImVec2> row, button;
};
Points points(const std::string& home, std::string_view name) {
    testing_support::AppFixture f;
    const testing_support::ScopedEnv same_home("HOME", home);
    testing_support::open_apps(f);
    const std::vector<app::AppRow> rows = app::app_rows(home);
    f.app().apps_page.apps = rows;
    Points p;
    p.row = drawn_at(f, name);
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].info.name == name) f.app().apps_page.selected_app = i;
    }
    p.button = drawn_at(f, "Show in Files");
    return p;
}

pid_t start_program(const std::string& gui, const std::string& display, const std::string& home,
                    const std::string& xdg, const std::string& bin) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("DISPLAY", display.c_str(), 1);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_DATA_HOME", xdg.c_str(), 1);
        ::setenv("PATH", (bin + ":" + ::getenv("PATH")).c_str(), 1);
        ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ::execl(gui.c_str(), gui.c_str(), "--scan", home.c_str(), "--view", "apps", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return child;
}

template <class Done>
bool wait_until(std::chrono::steady_clock::time_point give_up, Done&& done) {
    while (std::chrono::steady_clock::now() < give_up) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

}  // namespace

TEST(Window, AppDetailDescribesTheClickedAppAndShowInFilesOpensItsFolder) {
    testing_support::Xvfb x;
    if (x.display().empty()) GTEST_SKIP() << "needs Xvfb";
    if (sh("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "needs xdotool";
    if (sh("command -v import >/dev/null") != 0) GTEST_SKIP() << "needs ImageMagick's import";
    const std::string gui = testing_support::gui_program();
    if (::access(gui.c_str(), X_OK) != 0) GTEST_SKIP() << "kestrane_gui is not built";

    for (const char* palette : {"graphite", "light", "black"}) {
        SCOPED_TRACE(palette);
        TempDir dir;
        const std::string home = dir.mkdir("my home");
        dir.write("my home/.local/share/applications/org.example.Tidewater.desktop",
                  "[Desktop Entry]\nType=Application\nName=Tidewater\nExec=tidewater\n");
        dir.write("my home/.config/tidewater/settings.ini", std::string(6000, 's'));
        dir.write("my home/.cache/Tidewater/thumbs.db", std::string(90000, 't'));
        const std::string folder = home + "/.local/share/applications";
        const std::string xdg = dir.mkdir("xdg");
        dir.write("xdg/Kestrane/settings.json", std::string("{\"theme\": \"") + palette + "\"}");
        // An xdg-open that writes down how many arguments it was given and
        // the first.
        const std::string bin = dir.mkdir("bin");
        const std::string opened = dir / "opened.txt";
        dir.write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" >> '" + opened + "'\n");
        ASSERT_EQ(::chmod((bin + "/xdg-open").c_str(), 0755), 0);

        const Points at = points(home, "Tidewater");
        ASSERT_TRUE(at.row && at.button) << "the row or the button was not drawn";

        const pid_t child = start_program(gui, x.display(), home, xdg, bin);
        const std::string on = "DISPLAY=" + x.display() + " ";
        const std::string id = testing_support::kestrane_window(x.display());
        EXPECT_FALSE(id.empty()) << "no window named Kestrane";
        // The Apps page shows once the home scan is in: its record lands in
        // the history.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        const std::string history = xdg + "/Kestrane/history.json";
        EXPECT_TRUE(!id.empty() &&
                    wait_until(give_up, [&] { return !model::History::load_from(history).scans.empty(); }));

        // Clicks the window missed while it was busy are made again.
        bool revealed = false;
        while (!id.empty() && !revealed && std::chrono::steady_clock::now() < give_up) {
            EXPECT_EQ(sh(on + "xdotool mousemove --window " + id + " " + point(*at.row) + " click 1"), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            EXPECT_EQ(sh(on + "xdotool mousemove --window " + id + " " + point(*at.button) + " click 1"), 0);
            revealed = wait_until(std::chrono::steady_clock::now() + std::chrono::seconds(3),
                                  [&] { return !testing_support::read_text(opened).empty(); });
        }
        EXPECT_EQ(sh(on + "xdotool mousemove --window " + id + " 5 5"), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        EXPECT_EQ(sh(on + "import -window " + id + " kestrane-appdetail-" + palette + ".png"), 0);
        ::kill(child, SIGTERM);
        EXPECT_EQ(testing_support::wait_exit(child, std::chrono::seconds(30)), 0);

        ASSERT_TRUE(revealed) << "xdg-open was not run";
        // One argument: the folder holding the entry, its blank kept.
        const std::string lines = testing_support::read_text(opened);
        EXPECT_EQ(lines.substr(0, lines.find('\n', lines.find('\n') + 1) + 1), "1\n" + folder + "\n");
    }
}
