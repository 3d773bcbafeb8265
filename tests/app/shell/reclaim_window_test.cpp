// The Reclaim page in the real program under Xvfb: a click on a group's
// "Show all", where the headless App draws it, unfolds that group's rows in
// the window and leaves the plan card beside it as it was. With
// KESTRANE_SHOTS set to a folder, the window before and after the click is
// kept there as PNG files for a person to look at.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/kit/png_codec.h"
#include "app/kit/widgets.h"
#include "app/kit/wording.h"
#include "app/model/history.h"
#include "engine/portable.h"
#include "engine/scan.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fixtures.h"
#include "tests/support/painted_texts.h"
#include "tests/support/recording_painter.h"
#include "tests/support/run.h"
#include "tests/support/window_tools.h"
#include "tests/support/xvfb.h"

namespace {

using testing_support::TempDir;

int sh(const std::string& command) {
    return testing_support::run_program({"/bin/sh", "-c", command}, {}, std::chrono::seconds(30)).status;
}

// A home folder whose caches fill "Safe to clear" with seven large items and
// one small one, so the group folds to six rows over a footer.
void make_home(const std::string& home) {
    const std::pair<const char*, off_t> files[] = {
        {".npm/_cacache/a.bin", 12'000'000},  {".cache/yarn/b.bin", 11'000'000},   {".cache/pip/c.bin", 10'000'000},
        {".gradle/caches/d.bin", 9'000'000},  {".cargo/registry/e.bin", 8'000'000}, {".cache/uv/f.bin", 7'000'000},
        {".cache/go-build/g.bin", 6'000'000}, {".cache/deno/h.bin", 1'000'000},
    };
    for (const auto& [rel, size] : files) {
        const std::string path = home + "/" + rel;
        testing_support::make_dirs(path.substr(0, path.rfind('/')));
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << path;
        // Blocks on disk without writing them: the page counts what is allocated.
        EXPECT_EQ(::posix_fallocate(fd, 0, size), 0) << path;
        ::close(fd);
    }
}

// What the headless App, over the same folders, paints on the Reclaim page
// of a window of the first size; after a click on `first`, when given.
testing_support::PaintedTexts reclaim_texts(std::optional<std::string_view> first = std::nullopt) {
    testing_support::AppFixture f;
    make_home(f.home());
    f.frame();
    auto tree = scan::scan(f.home(), std::make_shared<const PortableReader>(), ScanOptions{});
    if (!tree) return {};
    const std::string root = tree->path(0);
    f.finish_scan(model::analyse(root, std::move(*tree), f.folders()));
    f.frame();
    f.app().view = app::View::Reclaim;
    if (first) {
        const std::optional<ImVec2> at = testing_support::caption_at(f, *first);
        if (!at) return {};
        f.click(*at);
    }
    f.io().MousePos = ImVec2(-100, -100);
    testing_support::RecordingPainter painter;
    {
        widgets::PaintInto into(painter);
        f.frame();
    }
    return testing_support::PaintedTexts::of(painter);
}

// The program over a home made by make_home, on the Reclaim page, its scan
// in and the page drawn.
struct ReclaimRun {
    TempDir dir;
    std::string home = dir.mkdir("home");
    std::string xdg = dir.mkdir("xdg");
    std::optional<testing_support::GuiRun> run;
    std::string id;

    explicit ReclaimRun(const std::string& display) {
        make_home(home);
        run.emplace(testing_support::GuiRun::Options{display, home, xdg, {"--scan", home, "--view", "reclaim"}});
        id = run->window();
        if (!id.empty()) testing_support::scan_recorded(xdg + "/Kestrane/history.json", std::chrono::seconds(60), std::chrono::seconds(2));
    }
};

// The window as a picture, saved at `png` too.
std::optional<png_codec::Image> shot(const std::string& display, const std::string& id, const std::string& png) {
    if (sh("DISPLAY=" + display + " import -window " + id + " '" + png + "'") != 0) return std::nullopt;
    const std::string bytes = testing_support::read_text(png);
    return png_codec::decode(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// Whether two pictures of one size agree on every pixel of the columns x0..x1.
bool same_columns(const png_codec::Image& a, const png_codec::Image& b, uint32_t x0, uint32_t x1) {
    if (a.width != b.width || a.height != b.height) return false;
    for (uint32_t y = 0; y < a.height; ++y) {
        for (uint32_t x = x0; x < std::min(x1, a.width); ++x) {
            const size_t i = (size_t{y} * a.width + x) * 4;
            for (size_t c = 0; c < 4; ++c)
                if (a.rgba[i + c] != b.rgba[i + c]) return false;
        }
    }
    return true;
}

}  // namespace

TEST(Window, ReclaimShowAllUnfoldsTheGroupInTheRealWindow) {
    testing_support::Xvfb x;
    if (x.display().empty()) GTEST_SKIP() << "needs Xvfb";
    if (sh("command -v xdotool >/dev/null && command -v import >/dev/null") != 0) {
        GTEST_SKIP() << "needs xdotool and ImageMagick's import";
    }
    const std::string gui = testing_support::gui_program();
    if (::access(gui.c_str(), X_OK) != 0) GTEST_SKIP() << "kestrane_gui is not built";

    const std::string show_all = platform::say("Show all").str();
    const std::optional<ImVec2> at = reclaim_texts().at(show_all);
    ASSERT_TRUE(at) << "the headless page shows no \"Show all\"";

    ReclaimRun r(x.display());
    const std::string& id = r.id;
    EXPECT_FALSE(id.empty()) << "no window named Kestrane";
    const char* kept = std::getenv("KESTRANE_SHOTS");
    const std::string shots = kept && *kept ? std::string(kept) : r.dir.path();

    // The pointer rests over the sidebar, away from anything with a hover text.
    sh("DISPLAY=" + x.display() + " xdotool mousemove --window " + id + " 5 600");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::optional<png_codec::Image> before = id.empty() ? std::nullopt : shot(x.display(), id, shots + "/reclaim-folded.png");

    // Clicked again should the window have missed it; each try is looked at
    // with the pointer moved away again.
    std::optional<png_codec::Image> after;
    const uint32_t column_end = static_cast<uint32_t>(std::lround(at->x + 60));
    for (int attempt = 0; before && attempt < 5; ++attempt) {
        sh("DISPLAY=" + x.display() + " xdotool mousemove --window " + id + " " + std::to_string(std::lround(at->x)) +
           " " + std::to_string(std::lround(at->y)) + " click 1");
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        sh("DISPLAY=" + x.display() + " xdotool mousemove --window " + id + " 5 600");
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        after = shot(x.display(), id, shots + "/reclaim-expanded.png");
        if (after && !same_columns(*before, *after, static_cast<uint32_t>(app::SIDE_WIDTH), column_end)) break;
    }
    EXPECT_EQ(r.run->stop(), 0);

    ASSERT_TRUE(before) << "no picture of the window";
    ASSERT_TRUE(after) << "no picture of the window after the click";
    // The rows unfold in the left column; the plan card beside it stays.
    EXPECT_FALSE(same_columns(*before, *after, static_cast<uint32_t>(app::SIDE_WIDTH), column_end));
    EXPECT_TRUE(same_columns(*before, *after, column_end + 40, before->width));
}

// "Show all" unfolds and folds its group with every click, also one made as
// the pointer arrives from the "Add" of the row above it in one move.
TEST(Window, ReclaimShowAllTakesClicksAsThePointerArrives) {
    testing_support::Xvfb x;
    if (x.display().empty()) GTEST_SKIP() << "needs Xvfb";
    if (sh("command -v xdotool >/dev/null && command -v import >/dev/null") != 0) {
        GTEST_SKIP() << "needs xdotool and ImageMagick's import";
    }
    if (::access(testing_support::gui_program().c_str(), X_OK) != 0) GTEST_SKIP() << "kestrane_gui is not built";

    const testing_support::PaintedTexts t = reclaim_texts();
    const std::optional<ImVec2> show_all = t.at(platform::say("Show all").str());
    ASSERT_TRUE(show_all) << "the headless page shows no \"Show all\"";
    // The last row's "Add", just above the footer.
    std::optional<ImVec2> add;
    for (const auto& s : t.texts) {
        if (s.text == platform::say("Add").str() && s.from.y < show_all->y && (!add || s.from.y > add->y)) {
            add = ImVec2(s.from.x + 3, s.from.y + 4);
        }
    }
    ASSERT_TRUE(add) << "no \"Add\" above the footer";
    // Unfolded, the footer stands below the group's last row.
    const std::optional<ImVec2> fewer = reclaim_texts(platform::say("Show all").str()).at(platform::say("Fewer").str());
    ASSERT_TRUE(fewer) << "the headless page shows no \"Fewer\"";

    ReclaimRun r(x.display());
    ASSERT_FALSE(r.id.empty()) << "no window named Kestrane";
    const std::string png = r.dir.path() + "/window.png";
    const ImVec2 away(5, 600);
    {
        const std::string at = std::to_string(std::lround(away.x)) + " " + std::to_string(std::lround(away.y));
        sh("DISPLAY=" + x.display() + " xdotool mousemove --window " + r.id + " " + at);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const testing_support::Shot folded = testing_support::shoot(x.display(), r.id, png);
    ASSERT_FALSE(folded.empty());
    // The page's column, below the footer's top: the rows the group unfolds.
    const ImRect column(app::SIDE_WIDTH, show_all->y - 10, show_all->x + 60, static_cast<float>(folded.height));
    const int taken = testing_support::clicks_taken_on_arrival(
        x.display(), r.id, std::vector<ImVec2>(20, *add), [&](bool unfolded) { return unfolded ? *fewer : *show_all; }, away, png,
        [&](const testing_support::Shot& s) { return !s.same_in(folded, column); });
    EXPECT_EQ(taken, 20);
}
