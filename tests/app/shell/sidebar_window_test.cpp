// The sidebar in the real program under Xvfb: "Feedback" hands the mail
// link to xdg-open, and "Choose a folder" asks the desktop portal (a
// stand-in on a private session bus) and scans the folder it answers.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/kit/widgets.h"
#include "app/kit/wording.h"
#include "app/model/history.h"
#include "app/shell/sidebar_view.h"
#include "tests/support/app_fixture.h"
#include "tests/support/dbus_session.h"
#include "tests/support/fixtures.h"
#include "tests/support/recording_painter.h"
#include "tests/support/run.h"
#include "tests/support/xvfb.h"

namespace {

using testing_support::TempDir;

int sh(const std::string& command) {
    return testing_support::run_program({"/bin/sh", "-c", command}, {}, std::chrono::seconds(30)).status;
}

// Where the sidebar shows each of the texts in a window of the first size,
// from the same App drawn headless after a failed first scan.
std::map<std::string, ImVec2> sidebar_points(std::initializer_list<std::string_view> texts) {
    testing_support::AppFixture f;
    f.frame();
    f.fail_scan("not there");
    f.frame();
    testing_support::RecordingPainter painter;
    {
        widgets::PaintInto into(painter);
        f.frame();
    }
    std::map<std::string, ImVec2> out;
    for (const auto& s : painter.of(testing_support::RecordingPainter::Kind::Text)) {
        for (const std::string_view t : texts) {
            if (s.text == t && s.from.x < app::SIDE_WIDTH) out[s.text] = ImVec2(s.from.x + 8, s.from.y + 6);
        }
    }
    return out;
}

// Clicks at the point of the window until `done` holds or time runs out;
// clicks the window missed while it was being shown are made again.
template <class Done>
bool click_until(const std::string& display, const std::string& id, ImVec2 at, Done&& done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < give_up) {
        sh("DISPLAY=" + display + " xdotool mousemove --window " + id + " " + std::to_string(std::lround(at.x)) + " " +
           std::to_string(std::lround(at.y)) + " click 1");
        const auto next = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < next) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    return false;
}

}  // namespace

TEST(Window, SidebarFeedbackOpensTheDraftAndChosenFolderIsScanned) {
    testing_support::Xvfb x;
    if (x.display().empty()) GTEST_SKIP() << "needs Xvfb";
    if (sh("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "needs xdotool";
    if (!testing_support::fake_portal_runs()) GTEST_SKIP() << "needs python3 with dbus and gi";
    const std::string gui = testing_support::gui_program();
    if (::access(gui.c_str(), X_OK) != 0) GTEST_SKIP() << "kestrane_gui is not built";
    testing_support::SessionBus bus;
    if (bus.address().empty()) GTEST_SKIP() << "needs dbus-daemon";

    TempDir dir;
    const std::string home = dir.mkdir("home");
    const std::string xdg = dir.mkdir("xdg");
    const std::string chosen = dir.mkdir("home/My Folder \xC3\xA9");
    dir.write("home/My Folder \xC3\xA9/notes.txt", std::string(3000, 'x'));
    const std::string uri = "file://" + dir.path() + "/home/My%20Folder%20%C3%A9";
    const std::string record = dir / "call.json";
    // An xdg-open that writes down what it was given.
    const std::string bin = dir.mkdir("bin");
    const std::string opened = dir / "opened.txt";
    dir.write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + opened + "'\n");
    ASSERT_EQ(::chmod((bin + "/xdg-open").c_str(), 0755), 0);

    const auto at = sidebar_points({"Feedback", "Choose a folder"});
    ASSERT_EQ(at.size(), 2u);

    testing_support::GuiRun run({x.display(), home, xdg, {"--scan", "/nonexistent"},
                                 {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}, {"PATH", bin + ":" + ::getenv("PATH")}}});
    const std::string id = run.window();
    EXPECT_FALSE(id.empty()) << "no window named Kestrane";

    const bool drafted = !id.empty() && click_until(x.display(), id, at.at("Feedback"), [&] {
        return !testing_support::read_text(opened).empty();
    });
    const std::string history = xdg + "/Kestrane/history.json";
    testing_support::FakeFileChooser portal(bus.address(), "answer", record, uri);
    EXPECT_TRUE(portal.ready());
    const bool scanned = !id.empty() && click_until(x.display(), id, at.at("Choose a folder"), [&] {
        return !model::History::load_from(history).scans.empty();
    });
    EXPECT_EQ(run.stop(), 0);

    ASSERT_TRUE(drafted) << "xdg-open was not run";
    const std::string link = app::feedback_link(false, platform::os_version(), "Overview");
    const std::string lines = testing_support::read_text(opened);
    EXPECT_EQ(lines.substr(0, lines.find('\n')), link);

    ASSERT_TRUE(scanned) << "no scan recorded";
    const model::History h = model::History::load_from(history);
    ASSERT_EQ(h.scans.size(), 1u);
    EXPECT_EQ(h.scans[0].root, chosen);
    // The dialog was asked for on behalf of the window, at the home folder.
    const nlohmann::json call = nlohmann::json::parse(testing_support::read_text(record));
    EXPECT_TRUE(call["parent"].get<std::string>().starts_with("x11:")) << call.dump();
    std::vector<int> start(home.begin(), home.end());
    start.push_back(0);
    EXPECT_EQ(call["options"]["current_folder"], start);
}
