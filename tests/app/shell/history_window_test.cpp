// The History page in the real program under Xvfb: "Put back" brings a moved
// file back, in each palette.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "app/model/history.h"
#include "app/shell/app.h"
#include "system/trash.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fixtures.h"
#include "tests/support/fuse_mount.h"
#include "tests/support/window_tools.h"
#include "tests/support/xvfb.h"

// Last: Xlib's macros clash with names of ours.
#include "tests/support/window_close.h"

using testing_support::caption_at;
using testing_support::gui_folders;
using testing_support::GuiFolders;
using testing_support::GuiRun;
using testing_support::Ran;
using testing_support::shell;
using testing_support::TempDir;
using testing_support::Xvfb;

namespace {

// A file of the home moved to its Trash, and the receipt of that move as
// the only entry of a history.
model::History moved_to_trash(const sys::Folders& folders, const std::string& path) {
    const auto trashed = sys::move_to_trash(path, sys::TrashEnv::of(folders));
    EXPECT_TRUE(trashed) << trashed.error();
    model::ReceiptItem item;
    item.original = path;
    item.trashed = trashed.value_or("");
    item.reclaim = 20'000;
    item.alloc = 20'000;
    item.outcome = "Moved to the Trash";
    struct stat st {};
    if (::lstat(item.trashed->c_str(), &st) == 0) item.ident = std::pair<uint64_t, uint64_t>(st.st_dev, st.st_ino);
    model::History h;
    h.receipts.push_back(model::Receipt{::time(nullptr), "Reclaim", {item}});
    return h;
}

// Where the History page of a window of the first size shows the "Put
// back" of a receipt's one item, after one scan: found by drawing the same
// App headless.
std::optional<ImVec2> put_back_on_history() {
    testing_support::AppFixture::Options o;
    o.startup.view = app::View::History;
    testing_support::AppFixture f(std::move(o));
    f.frame();
    f.finish_scan(f.analysis("/srv/fixture", {{"a.bin", 5000}}));
    f.frame();
    const std::string path = f.dir().write("home/docs/report.pdf", "x");
    f.app().history.receipts = moved_to_trash(f.folders(), path).receipts;
    if (!f.count_trash()) return std::nullopt;
    return caption_at(f, "Put back");
}

}  // namespace

// After a move, the program started on History in each palette: a click on
// the item's "Put back" brings the file back where it was. A screenshot of
// each palette is left behind, before the click and after it
// (kestrane-history-<palette>-before.png, kestrane-history-<palette>.png).
TEST(Window, HistoryPutsAMovedFileBack) {
    Xvfb x;
    if (x.display().empty()) GTEST_SKIP() << "needs Xvfb";
    if (shell("command -v xdotool").status != 0) GTEST_SKIP() << "needs xdotool";
    const std::string gui = testing_support::gui_program();
    if (::access(gui.c_str(), X_OK) != 0) GTEST_SKIP() << "kestrane_gui is not built";
    const std::optional<ImVec2> at = put_back_on_history();
    ASSERT_TRUE(at) << "no Put back drawn";
    const char* names[] = {"graphite", "light", "black"};
    for (const char* palette : names) {
        SCOPED_TRACE(palette);
        TempDir dir;
        const GuiFolders made = gui_folders(dir, palette);
        const std::string fixture = dir.mkdir("home/fixture");
        dir.write("home/fixture/a.bin", std::string(5000, 'a'));
        const std::string report = dir.write("home/docs/report.pdf", std::string(20000, 'x'));
        const sys::Folders folders{made.home, made.xdg, made.xdg + "/Kestrane"};
        ASSERT_TRUE(moved_to_trash(folders, report).save_to(made.history()));
        ASSERT_FALSE(::access(report.c_str(), F_OK) == 0);
        const std::string history = made.history();
        GuiRun run({x.display(), made.home, made.xdg, {"--scan", fixture, "--view", "history"}});
        const std::string on = "DISPLAY=" + x.display() + " ";
        const std::string id = run.window();
        EXPECT_FALSE(id.empty()) << "no window named Kestrane";
        // The page shows once the scan is in: its record lands in the file.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (!id.empty() && model::History::load_from(history).scans.empty() &&
               std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(700));  // the page drawn with the scan in
        shell(on + "import -window root kestrane-history-" + palette + "-before.png");
        // Clicks the window missed while it was busy are made again.
        while (!id.empty() && ::access(report.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < give_up) {
            EXPECT_EQ(shell(on + "xdotool mousemove --window " + id + " " + std::to_string(std::lround(at->x)) + " " +
                            std::to_string(std::lround(at->y)) + " click 1")
                          .status,
                      0);
            const auto next = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            while (::access(report.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < next) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(700));  // the row and the toast drawn
        const std::string png = std::string("kestrane-history-") + palette + ".png";
        EXPECT_EQ(shell(on + "xdotool mousemove --window " + id + " 5 5").status, 0);
        const Ran shot = shell(on + "import -window root " + png + " 2>&1");
        EXPECT_EQ(shot.status, 0) << shot.out;
        EXPECT_EQ(run.stop(), 0);
        EXPECT_EQ(testing_support::read_text(report), std::string(20000, 'x'));
        const model::History h = model::History::load_from(history);
        ASSERT_EQ(h.receipts.size(), 1u);
        EXPECT_TRUE(h.receipts[0].items[0].put_back);
    }
}

// The program started on History while the program serving a volume that
// holds an item's Trash is stopped (SIGSTOP, as a dropped network stops a
// server): its window draws its first frame as any other start does, and
// closed, it leaves the screen within a second. The look it left waiting
// was never taken by the stopped program, so the kernel lets the process
// end at once.
TEST(WindowFuseVolume, AWindowStartedWhileAVolumeIsStoppedDrawsAndCloses) {
    Xvfb x;
    if (x.display().empty()) GTEST_SKIP() << "needs Xvfb";
    if (shell("command -v xdotool").status != 0) GTEST_SKIP() << "needs xdotool";
    const std::string gui = testing_support::gui_program();
    if (::access(gui.c_str(), X_OK) != 0) GTEST_SKIP() << "kestrane_gui is not built";
    testing_support::UnionMount volume;
    if (!volume.ok()) GTEST_SKIP() << volume.why();
    TempDir dir;
    const GuiFolders made = gui_folders(dir);
    const std::string fixture = dir.mkdir("home/fixture");
    const sys::Folders folders{made.home, made.xdg, made.xdg + "/Kestrane"};
    testing_support::make_dirs(volume / "work");
    testing_support::write_deep(volume / "work/far.bin", std::string(2000, 'x'));
    model::History h = moved_to_trash(folders, volume / "work/far.bin");
    ASSERT_EQ(h.receipts.at(0).items.at(0).trashed, volume / ".Trash-0/files/far.bin");
    ASSERT_TRUE(h.save_to(made.history()));

    ASSERT_TRUE(volume.stop_server());
    const std::string err = dir / "stderr";
    GuiRun run({x.display(), made.home, made.xdg, {"--scan", fixture, "--view", "history"}, {}, err});
    const std::string id = run.window();
    ASSERT_FALSE(id.empty()) << "no window named Kestrane";
    const std::string on = "DISPLAY=" + x.display() + " ";
    // Drawn: the toolbar's text is on screen.
    const std::string png = dir / "toolbar.png";
    const ImRect toolbar(224, 0, 1360, 52);
    bool drawn = false;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!drawn && std::chrono::steady_clock::now() < give_up) {
        drawn = shell(on + "import -window " + id + " " + png).status == 0 &&
                testing_support::has_colour(png, theme::PALETTES[0].colours[theme::col::TEXT], toolbar);
        if (!drawn) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(drawn) << "no first frame while the volume is stopped";

    // Closed as the window manager's close button closes it.
    ASSERT_TRUE(testing_support::close_window(x.display()));
    const auto closed = std::chrono::steady_clock::now();
    bool gone = false;
    while (!gone && std::chrono::steady_clock::now() - closed < std::chrono::seconds(1)) {
        const Ran info = shell(on + "xwininfo -id " + id + " 2>/dev/null");
        gone = info.status != 0 || info.out.find("IsViewable") == std::string::npos;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(gone) << "still on screen a second after closing";
    EXPECT_EQ(run.wait(std::chrono::seconds(20)), 0) << "the program did not end while the volume is stopped\n"
                                                     << testing_support::read_text(err);
    EXPECT_TRUE(volume.resume_server());
}
