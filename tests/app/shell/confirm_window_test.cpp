// The confirm dialog in the real program under Xvfb: pictures of it in the
// three palettes, keys that change nothing while it is open, after a real
// move the share picture on the clipboard equal to the saved file, and a
// press too soon after the opening click while frames are slow.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/kit/png_codec.h"
#include "app/kit/share.h"
#include "app/kit/wording.h"
#include "app/model/history.h"
#include "app/shell/app.h"
#include "app/shell/plan_view.h"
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

testing_support::RunResult sh(const std::string& command) {
    return testing_support::run_program({"/bin/sh", "-c", command}, {}, std::chrono::seconds(30));
}

std::optional<png_codec::Image> decoded(const std::string& bytes) {
    return png_codec::decode(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// The files of each home: the guide's and the program's hold the same.
const std::vector<std::pair<std::string, size_t>> FILES = {
    {"old video.mov", 400'000},
    {"notes.txt", 100'000},
    {"keep.bin", 50'000},
};

}  // namespace

// In each palette the program starts on Explore over a home of three files;
// two go into the plan ("Add to plan" in the inspector), "Review" shows the
// plan card and its move button opens the dialog, whose picture is kept.
// Return, keypad Enter, Space and Escape then leave every file in place, no
// receipt written and the dialog as it was. In the last palette "Move to
// the Trash" moves the two, and the receipt card's "Share the result" puts
// on the clipboard the very picture it saved in Downloads.
TEST(WindowConfirm, DialogKeysChangeNothingAndTheSharedPictureIsTheSaved) {
    testing_support::Xvfb x;
    if (x.display().empty()) GTEST_SKIP() << "needs Xvfb";
    for (const char* tool : {"xdotool", "import", "xclip"}) {
        if (sh(std::string("command -v ") + tool + " >/dev/null").status != 0) GTEST_SKIP() << "needs " << tool;
    }
    if (::access(testing_support::gui_program().c_str(), X_OK) != 0) GTEST_SKIP() << "kestrane_gui is not built";
    const std::string on = "DISPLAY=" + x.display() + " ";
    const std::string move = platform::say(app::move_label(2)).str();

    const char* palettes[] = {"graphite", "light", "black"};
    for (const char* palette : palettes) {
        SCOPED_TRACE(palette);
        const bool last = std::string_view(palette) == palettes[2];
        AppFixture f(testing_support::explore_guide(FILES, {"Downloads"}));
        f.app().scan.pending_scan = f.home();
        Guide guide(f);
        ASSERT_TRUE(guide.scanned());

        TempDir dir;
        const testing_support::GuiFolders folders = testing_support::gui_folders(dir, palette);
        for (const auto& [name, size] : FILES) dir.write_size("home/" + name, size);
        dir.mkdir("home/Downloads");
        const std::string video = folders.home + "/old video.mov";
        const std::string notes = folders.home + "/notes.txt";
        GuiRun run({x.display(), folders.home, folders.xdg, {"--scan", folders.home, "--view", "explore"}});
        const std::string id = run.window();
        ASSERT_FALSE(id.empty()) << "no window named Kestrane";
        ASSERT_TRUE(testing_support::first_scan_drawn(folders.history()));

        auto step = [&](std::string_view text) { return click_text(guide, x.display(), id, text); };
        // The window's picture, kept in that file; its pixels right of the
        // sidebar (whose free space moves with whatever else the machine
        // writes).
        auto shot = [&](const std::string& png) {
            EXPECT_EQ(sh(on + "import -window " + id + " '" + png + "'").status, 0);
            const std::optional<png_codec::Image> image = decoded(testing_support::read_text(png));
            EXPECT_TRUE(image) << png;
            std::vector<uint8_t> out;
            const auto side = static_cast<uint32_t>(app::SIDE_WIDTH);
            for (uint32_t y = 0; image && side < image->width && y < image->height; ++y) {
                const auto row = image->rgba.begin() + static_cast<ptrdiff_t>(size_t{y} * image->width * 4);
                out.insert(out.end(), row + side * 4, row + image->width * 4);
            }
            return out;
        };
        for (const char* name : {"old video.mov", "notes.txt"}) {
            ASSERT_TRUE(step(name));
            ASSERT_TRUE(step("Add to plan"));
        }
        ASSERT_EQ(f.app().plan.size(), 2u) << "the guide planned both";
        ASSERT_TRUE(step("Review"));
        ASSERT_TRUE(step(move));
        ASSERT_EQ(f.app().confirm_dialog.pending_confirm, app::PendingAction::MovePlan) << "the guide's dialog is open";
        // The pointer rests on the dimmed page, away from the dialog's card.
        EXPECT_EQ(sh(on + "xdotool mousemove --window " + id + " 20 840").status, 0);
        std::this_thread::sleep_for(1s);
        const std::string png = std::string("kestrane-confirm-") + palette + ".png";
        const std::vector<uint8_t> before = shot(png);
        ASSERT_FALSE(before.empty());

        // Keys go to the window that has the focus.
        EXPECT_EQ(sh(on + "xdotool windowfocus --sync " + id).status, 0);
        EXPECT_EQ(sh(on + "xdotool getwindowfocus").out, id + "\n");
        for (const char* key : {"Return", "KP_Enter", "space", "Escape"}) {
            SCOPED_TRACE(key);
            EXPECT_EQ(sh(on + "xdotool key " + key).status, 0);
            std::this_thread::sleep_for(700ms);
            EXPECT_EQ(::access(video.c_str(), F_OK), 0);
            EXPECT_EQ(::access(notes.c_str(), F_OK), 0);
            EXPECT_TRUE(model::History::load_from(folders.history()).receipts.empty());
            EXPECT_TRUE(shot(dir / "after-key.png") == before) << "the window changed";
        }
        if (!last) continue;

        // The real move, once the dialog has settled.
        f.desktop.advance(600ms);
        const std::optional<ImVec2> confirm = guide.click("Move to the Trash");
        ASSERT_TRUE(confirm);
        EXPECT_TRUE(testing_support::click_until(x.display(), id, *confirm, [&] {
            return !model::History::load_from(folders.history()).receipts.empty();
        }));
        EXPECT_NE(::access(video.c_str(), F_OK), 0) << "moved";
        EXPECT_NE(::access(notes.c_str(), F_OK), 0) << "moved";
        EXPECT_EQ(::access((folders.home + "/keep.bin").c_str(), F_OK), 0);
        const model::History h = model::History::load_from(folders.history());
        ASSERT_EQ(h.receipts.size(), 1u);
        EXPECT_EQ(h.receipts[0].items.size(), 2u);

        const std::optional<ImVec2> share = guide.click("Share the result");
        ASSERT_TRUE(share);
        const std::string downloads = folders.home + "/Downloads";
        EXPECT_TRUE(testing_support::click_until(x.display(), id, *share,
                                                 [&] { return !testing_support::names_in(downloads).empty(); }));
        std::this_thread::sleep_for(500ms);  // the file is whole
        shot("kestrane-confirm-shared.png");
        const std::vector<std::string> saved = testing_support::names_in(downloads);
        ASSERT_EQ(saved.size(), 1u) << "one picture saved";
        const testing_support::RunResult clip =
            sh(on + "xclip -selection clipboard -t image/png -o");
        ASSERT_EQ(clip.status, 0) << clip.err;
        const std::optional<png_codec::Image> copied = decoded(clip.out);
        const std::optional<png_codec::Image> file =
            decoded(testing_support::read_text(folders.home + "/Downloads/" + saved[0]));
        ASSERT_TRUE(copied && file);
        EXPECT_EQ(copied->width, share::WIDTH);
        EXPECT_EQ(copied->height, share::HEIGHT);
        EXPECT_EQ(file->width, share::WIDTH);
        EXPECT_EQ(file->height, share::HEIGHT);
        EXPECT_TRUE(copied->rgba == file->rgba) << "the clipboard holds the saved picture";
        EXPECT_EQ(run.stop(), 0);
    }
}

// Slow drawing: every frame of the program takes 300 ms to reach the screen
// (a library preloaded into it holds each swap of its buffers). The plan
// card's move button is pressed, held and let go; 450 ms after the release
// the dialog's confirm button is clicked. By then the dialog was laid out,
// but its first frame on screen came only two slow frames after the
// release, and a press that waits for a slow frame to end counts from
// before that frame: nothing moves. A click once the dialog has been on
// screen a while still moves the plan.
TEST(WindowConfirm, APressSoonAfterTheOpeningClickMovesNothingWhileFramesAreSlow) {
    testing_support::Xvfb x;
    if (x.display().empty()) GTEST_SKIP() << "needs Xvfb";
    if (sh("command -v xdotool >/dev/null").status != 0) GTEST_SKIP() << "needs xdotool";
    if (::access(testing_support::gui_program().c_str(), X_OK) != 0) GTEST_SKIP() << "kestrane_gui is not built";
    const std::string on = "DISPLAY=" + x.display() + " ";

    AppFixture f(testing_support::explore_guide(FILES));
    f.app().scan.pending_scan = f.home();
    Guide guide(f);
    ASSERT_TRUE(guide.scanned());

    TempDir dir;
    const testing_support::GuiFolders folders = testing_support::gui_folders(dir);
    for (const auto& [name, size] : FILES) dir.write_size("home/" + name, size);
    const std::string video = folders.home + "/old video.mov";
    const std::string notes = folders.home + "/notes.txt";
    const std::string slow = dir / "swap-ms";
    // The sanitizers' runtime would refuse to start after the preloaded
    // library, which uses none of it.
    GuiRun run({x.display(), folders.home, folders.xdg, {"--scan", folders.home, "--view", "explore"},
                {{"LD_PRELOAD", KESTRANE_SLOW_SWAP},
                 {"SLOW_SWAP_FILE", slow},
                 {"ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0"}}});
    const std::string id = run.window();
    ASSERT_FALSE(id.empty()) << "no window named Kestrane";
    ASSERT_TRUE(testing_support::first_scan_drawn(folders.history()));
    for (const char* name : {"old video.mov", "notes.txt"}) {
        ASSERT_TRUE(click_text(guide, x.display(), id, name));
        ASSERT_TRUE(click_text(guide, x.display(), id, "Add to plan"));
    }
    ASSERT_TRUE(click_text(guide, x.display(), id, "Review"));
    // Where the move button and the dialog's confirm button are drawn; the
    // guide's own press on the latter comes as soon as it shows, and moves
    // nothing either.
    const std::optional<ImVec2> move = guide.click(platform::say(app::move_label(2)).str());
    ASSERT_TRUE(move);
    const std::optional<ImVec2> confirm = guide.click("Move to the Trash");
    ASSERT_TRUE(confirm);
    EXPECT_EQ(f.app().confirm_dialog.pending_confirm, app::PendingAction::MovePlan);

    dir.write("swap-ms", "300");
    std::this_thread::sleep_for(2s);  // frames already asked for are drawn
    auto at = [](ImVec2 p) { return std::to_string(std::lround(p.x)) + " " + std::to_string(std::lround(p.y)); };
    ASSERT_EQ(sh(on + "xdotool mousemove --window " + id + " " + at(*move) + " mousedown 1").status, 0);
    std::this_thread::sleep_for(2s);  // the press's frames are drawn, and the loop waits
    // The release and, 450 ms later, the press in one run of xdotool. The
    // dialog is on screen two frames of at least 300 ms after the release,
    // so a press made less than 1,100 ms after it is too soon whatever the
    // machine's speed; the run's own length bounds how far apart they were.
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(sh(on + "xdotool mouseup 1 sleep 0.45 mousemove --window " + id + " " + at(*confirm) + " click 1").status,
              0);
    const auto apart = std::chrono::steady_clock::now() - sent;
    ASSERT_LT(apart, 1100ms) << "xdotool was too slow for the press to be too soon";
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(::access(video.c_str(), F_OK), 0) << "moved by a press made too soon";
    EXPECT_EQ(::access(notes.c_str(), F_OK), 0) << "moved by a press made too soon";
    EXPECT_TRUE(model::History::load_from(folders.history()).receipts.empty());

    EXPECT_TRUE(testing_support::click_until(x.display(), id, *confirm, [&] {
        return !model::History::load_from(folders.history()).receipts.empty();
    }));
    EXPECT_NE(::access(video.c_str(), F_OK), 0) << "moved";
    EXPECT_NE(::access(notes.c_str(), F_OK), 0) << "moved";
    EXPECT_EQ(run.stop(), 0);
}
