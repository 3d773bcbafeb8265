// The Explore page in the real program under Xvfb: the map, the list and
// the map's tip, in each palette.

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include <stb_image.h>

#include "app/kit/theme.h"
#include "app/model/history.h"
#include "tests/support/fixtures.h"
#include "tests/support/window_tools.h"
#include "tests/support/xvfb.h"

using testing_support::gui_folders;
using testing_support::GuiFolders;
using testing_support::GuiRun;
using testing_support::rgb;
using testing_support::shell;
using testing_support::TempDir;
using testing_support::Xvfb;

// The Explore page of the program in each palette: started on a folder with
// --view explore, it draws the map and the list, and with the pointer resting
// on a tile the tip's card appears beside the pointer.
TEST(Window, ExploreShowsTheMapTheListAndTheTipInEachPalette) {
    Xvfb x;
    if (x.display().empty()) GTEST_SKIP() << "needs Xvfb";
    for (const char* tool : {"xdotool", "import"}) {
        if (shell(std::string("command -v ") + tool).status != 0) GTEST_SKIP() << "needs " << tool;
    }
    const std::string gui = testing_support::gui_program();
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
        const GuiFolders folders = gui_folders(dir, names[p]);
        const std::string history = folders.history();
        GuiRun run({x.display(), folders.home, folders.xdg,
                    {"--scan", fixture.path(), "--view", "explore", "--size", "1600x1000"}});
        const std::string on = "DISPLAY=" + x.display() + " ";
        const std::string id = run.window();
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
        const std::string png = dir.path() + "/explore.png";
        EXPECT_EQ(shell(on + "import -window " + id + " " + png).status, 0);
        EXPECT_EQ(run.stop(), 0);

        ASSERT_FALSE(id.empty()) << "no window named Kestrane";
        int w = 0, h = 0, n = 0;
        unsigned char* pixels = stbi_load(png.c_str(), &w, &h, &n, 3);
        ASSERT_NE(pixels, nullptr);
        const std::unique_ptr<unsigned char, void (*)(void*)> owned(pixels, stbi_image_free);
        ASSERT_EQ(w, 1600);
        ASSERT_EQ(h, 1000);
        auto at = [&](int px, int py) {
            const unsigned char* c = pixels + (static_cast<size_t>(py) * static_cast<size_t>(w) + px) * 3;
            return (uint32_t{c[0]} << 16) | (uint32_t{c[1]} << 8) | c[2];
        };
        // The card: its fill in the left margin, beside its texts, at the
        // placed corner (the window rounds it to whole pixels).
        EXPECT_EQ(at(PX + 16 + 5, PY + 16 + 60), rgb(P.colours[theme::col::RAISED]));
        // Left of the card's corner and above it: the map, not the card.
        EXPECT_NE(at(PX + 8, PY + 8), rgb(P.colours[theme::col::RAISED]));
        // Below the map, the list's rows lie on the page's background.
        int background = 0;
        for (int y = 600; y < h; ++y) background += at(400, y) == rgb(P.colours[theme::col::BACKGROUND]);
        EXPECT_GT(background, 100);
    }
}
