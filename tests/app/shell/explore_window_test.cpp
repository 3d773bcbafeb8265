// The Explore page of the real program under Xvfb, in each palette: started
// on a folder with --view explore, it draws the map and the list, and with
// the pointer resting on a tile the tip's card appears beside the pointer.

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include <stb_image.h>

#include "app/kit/map_paint.h"
#include "app/kit/theme.h"
#include "app/model/history.h"
#include "tests/support/fixtures.h"
#include "tests/support/run.h"
#include "tests/support/xvfb.h"

using testing_support::TempDir;
using testing_support::Xvfb;

namespace {

testing_support::RunResult shell(const std::string& command) {
    return testing_support::run_program({"/bin/sh", "-c", command}, {}, std::chrono::seconds(30));
}

std::string program() {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    std::string dir(self, static_cast<size_t>(n));
    dir.resize(dir.rfind('/'));
    return dir + "/../app/kestrane_gui";
}

// A window's pixels as 8-bit RGB.
struct Shot {
    int width = 0, height = 0;
    std::string rgb;
    uint32_t at(int x, int y) const {
        const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
        return (uint32_t{static_cast<uint8_t>(rgb[i])} << 16) | (uint32_t{static_cast<uint8_t>(rgb[i + 1])} << 8) |
               static_cast<uint8_t>(rgb[i + 2]);
    }
};

Shot shoot(const std::string& on, const std::string& id, const std::string& png) {
    Shot s;
    if (shell(on + "import -window " + id + " " + png).status != 0) return s;
    int n = 0;
    unsigned char* pixels = stbi_load(png.c_str(), &s.width, &s.height, &n, 3);
    if (!pixels) return s;
    s.rgb.assign(reinterpret_cast<const char*>(pixels), static_cast<size_t>(s.width) * s.height * 3);
    stbi_image_free(pixels);
    return s;
}

uint32_t rgb(theme::Rgba c) { return (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b; }

}  // namespace

TEST(Window, ExploreShowsTheMapTheListAndTheTipInEachPalette) {
    Xvfb x;
    if (x.display().empty()) GTEST_SKIP() << "needs Xvfb";
    for (const char* tool : {"xdotool", "import"}) {
        if (shell(std::string("command -v ") + tool).status != 0) GTEST_SKIP() << "needs " << tool;
    }
    const std::string gui = program();
    if (::access(gui.c_str(), X_OK) != 0) GTEST_SKIP() << "kestrane_gui is not built";
    TempDir fixture;
    fixture.write("videos/trip.mov", std::string(400'000, 'x'));
    fixture.write("docs/report.pdf", std::string(200'000, 'x'));
    fixture.write("notes.txt", std::string(100'000, 'x'));

    const char* names[] = {"graphite", "light", "black"};
    for (size_t p = 0; p < 3; ++p) {
        SCOPED_TRACE(names[p]);
        const theme::Palette& P = theme::PALETTES[p];
        TempDir dir;
        const std::string home = dir.mkdir("home");
        const std::string xdg = dir.mkdir("xdg");
        dir.write("xdg/Kestrane/settings.json", std::string("{\"theme\": \"") + names[p] + "\"}");
        const std::string history = xdg + "/Kestrane/history.json";
        const pid_t child = ::fork();
        if (child == 0) {
            ::setenv("DISPLAY", x.display().c_str(), 1);
            ::setenv("HOME", home.c_str(), 1);
            ::setenv("XDG_DATA_HOME", xdg.c_str(), 1);
            ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            ::unsetenv("WAYLAND_DISPLAY");
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
            ::execl(gui.c_str(), gui.c_str(), "--scan", fixture.path().c_str(), "--view", "explore", "--size",
                    "1600x1000", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const std::string on = "DISPLAY=" + x.display() + " ";
        const testing_support::RunResult found =
            shell(on + "xdotool search --sync --onlyvisible --name '^Kestrane$' | head -n 1");
        const std::string id = found.out.substr(0, found.out.find('\n'));
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (model::History::load_from(history).scans.empty() && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // The pointer rests on the map, well inside it; the tip's card
        // starts 16 right of and below it.
        constexpr int PX = 600, PY = 250;
        EXPECT_EQ(shell(on + "xdotool mousemove --window " + id + " " + std::to_string(PX) + " " +
                        std::to_string(PY))
                      .status,
                  0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const Shot s = shoot(on, id, dir.path() + "/explore.png");
        ::kill(child, SIGTERM);
        EXPECT_EQ(testing_support::wait_exit(child, std::chrono::seconds(30)), 0);

        ASSERT_FALSE(id.empty()) << "no window named Kestrane";
        ASSERT_EQ(s.width, 1600);
        ASSERT_EQ(s.height, 1000);
        // The card: its fill in the left margin, beside its texts, at the
        // placed corner (the window rounds it to whole pixels).
        EXPECT_EQ(s.at(PX + 16 + 5, PY + 16 + 60), rgb(P.colours[theme::col::RAISED]));
        // Left of the card's corner and above it: the map, not the card.
        EXPECT_NE(s.at(PX + 8, PY + 8), rgb(P.colours[theme::col::RAISED]));
        // Below the map, the list on the page's background, in the header
        // row left of "Name".
        int background = 0;
        for (int y = 600; y < s.height; ++y) background += s.at(400, y) == rgb(P.colours[theme::col::BACKGROUND]);
        EXPECT_GT(background, 100) << "the list's rows lie on the background";
    }
}
