// The whole path of a user who frees space, in one headless App over a real
// home folder and its real Trash: the home scanned, the plan made on
// Reclaim with "Add all safe ones", the "Add" of one finding and the "Add"
// of a duplicate group, the move confirmed in the dialog, the receipt, and
// every item put back from History. Each step is checked three ways: in
// what the pages hold and draw, on disk, and in history.json.

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/kit/widgets.h"
#include "app/kit/wording.h"
#include "app/model/format.h"
#include "app/model/history.h"
#include "app/shell/app.h"
#include "base/paths.h"
#include "base/siphash.h"
#include "system/trash.h"
#include "tests/support/app_fixture.h"
#include "tests/support/painted_texts.h"
#include "tests/support/recording_painter.h"

using testing_support::AppFixture;
using testing_support::PaintedTexts;
using testing_support::RecordingPainter;

namespace {

using namespace std::chrono_literals;

std::string said(std::string_view text) { return platform::say(text).str(); }

// `size` bytes that differ from file to file, so a file put back in the
// wrong place or cut short shows.
std::string pattern(size_t size, unsigned seed) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + seed * 7 + i / 4093) % 251);
    return out;
}

// What lies under a path, by path below it: each file's size and a digest
// of its bytes, and "folder" for each folder.
using Contents = std::map<std::string, std::string>;

Contents contents(const std::string& root) {
    namespace fs = std::filesystem;
    auto file = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        siphash::Hasher13 digest;
        uint64_t size = 0;
        char chunk[1 << 16];
        while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
            digest.write(chunk, static_cast<size_t>(in.gcount()));
            size += static_cast<uint64_t>(in.gcount());
        }
        return std::to_string(size) + " bytes, digest " + std::to_string(digest.finish());
    };
    Contents out;
    if (fs::is_regular_file(root)) {
        out[""] = file(root);
        return out;
    }
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        out[fs::relative(e.path(), root).string()] = e.is_directory() ? std::string("folder") : file(e.path().string());
    }
    return out;
}

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The fixture home: two caches, too small to get rows of their own; a
// project's build output, large enough for one; and a film kept twice, the
// older copy in Documents. The lone file stays out of everything.
struct HomeFile {
    const char* path;
    size_t size;
};
constexpr HomeFile HOME_FILES[] = {
    {".npm/_cacache/content-v2/sha512/aa.bin", 300'000},
    {".npm/_cacache/index-v5/ix", 3'000},
    {".cache/pip/http/b.bin", 64'000},
    {"code/app/Cargo.toml", 40},
    {"code/app/target/debug/app", 5'200'000},
    {"code/app/src/main.rs", 50},
    {"Documents/film.mov", 1'200'000},
    {"Music/film.mov", 1'200'000},
    {"notes.txt", 900},
};
// What the journey moves, as the plan takes it in: the safe group biggest
// first, the build output, the film's newer copy.
const std::vector<std::string> MOVED = {".npm/_cacache", ".cache/pip", "code/app/target", "Music/film.mov"};

// The App over that home, started as `kestrane_gui <home>` is, its scans
// and jobs real; each frame records what it paints.
struct Journey {
    AppFixture f;
    PaintedTexts texts;

    // As the command line gives the folder: the first frame scans it.
    Journey() : f(options()) { app().scan.pending_scan = f.home(); }

    static AppFixture::Options options() {
        AppFixture::Options o;
        o.real_scans = true;
        o.display = ImVec2(1360, 1500);  // every row of each page in view
        o.before = [](AppFixture& g) {
            for (unsigned k = 0; k < std::size(HOME_FILES); ++k) {
                const HomeFile& file = HOME_FILES[k];
                // The two films are the same bytes.
                const unsigned seed = std::string_view(file.path).ends_with("film.mov") ? 99 : k;
                g.dir().write(std::string("home/") + file.path, pattern(file.size, seed));
            }
            const std::string kept = g.dir() / "home/Documents/film.mov";
            const struct timespec old[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, kept.c_str(), old, 0), 0);
        };
        return o;
    }

    app::App& app() { return f.app(); }
    std::string home(std::string_view rel) const { return f.home() + "/" + std::string(rel); }

    void frame() {
        RecordingPainter painter;
        {
            widgets::PaintInto into(painter);
            f.frame();
        }
        texts = PaintedTexts::of(painter);
    }
    // Frames until the scan is in and no job is open, the clock standing
    // still; whether that came.
    bool settled() {
        const auto give_up = std::chrono::steady_clock::now() + 2min;
        frame();
        while (app().scan.scan_job || app().scan.pending_scan) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            std::this_thread::sleep_for(5ms);
            frame();
        }
        if (!f.settle_jobs()) return false;
        frame();
        return true;
    }
    // Where the last frame first painted the text left of `right` (the
    // sidebar's edge, say).
    std::optional<ImVec2> at(std::string_view text, float right = FLT_MAX) const {
        for (const RecordingPainter::Shape& s : texts.texts) {
            if (s.text == text && s.from.x < right) return ImVec2(s.from.x + 3, s.from.y + 4);
        }
        return std::nullopt;
    }
    // Clicks there over three frames, the pointer then taken away; a fifth
    // frame shows what the click changed.
    void click(std::string_view text, float right = FLT_MAX) {
        frame();
        const std::optional<ImVec2> p = at(text, right);
        ASSERT_TRUE(p) << "no " << text << " drawn in: " << texts.joined();
        ImGuiIO& io = f.io();
        io.MousePos = *p;
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
        io.MousePos = ImVec2(-100, -100);
        frame();
    }
    // A page, picked in the sidebar as a user does.
    void go(std::string_view page) { click(said(page), app::SIDE_WIDTH); }

    std::vector<std::string> plan() {
        std::vector<std::string> out;
        for (const model::PlanItem& item : app().plan) out.push_back(item.path);
        return out;
    }
};

std::vector<std::string> under_home(const Journey& j, const std::vector<std::string>& rels) {
    std::vector<std::string> out;
    for (const std::string& rel : rels) out.push_back(j.home(rel));
    return out;
}

}  // namespace

TEST(Journey, ScanPlanConfirmReceiptAndPutBack) {
    Journey j;
    app::App& a = j.app();
    ASSERT_TRUE(j.settled());
    ASSERT_TRUE(a.analysis);
    EXPECT_EQ(a.analysis->root, j.f.home());
    const Contents home_before = contents(j.f.home());
    std::map<std::string, Contents> moved_before;
    for (const std::string& rel : MOVED) moved_before[j.home(rel)] = contents(j.home(rel));
    const std::string trash = j.f.xdg() + "/Trash";

    // ---- The plan, made on Reclaim ----
    j.go("Reclaim");
    ASSERT_EQ(a.view, app::View::Reclaim);
    ASSERT_TRUE(j.settled());
    EXPECT_TRUE(j.texts.has(said("Safe to clear")));
    EXPECT_TRUE(j.texts.has(said("Your plan")));

    j.click(said("Add all safe ones"));
    EXPECT_EQ(j.plan(), under_home(j, {MOVED[0], MOVED[1]})) << "folded away as they are";
    EXPECT_EQ(j.texts.count(said("Add")), 1u) << "the build output's row is left";

    j.click(said("Add"));
    EXPECT_EQ(j.plan(), under_home(j, {MOVED[0], MOVED[1], MOVED[2]}));
    EXPECT_FALSE(j.texts.has(said("Add")));

    j.click(said("Find duplicates"));
    ASSERT_TRUE(j.settled());
    ASSERT_TRUE(a.reclaim_page.dupe_groups);
    ASSERT_EQ(a.reclaim_page.dupe_groups->size(), 1u);
    j.click(said("Add"));  // the film's group: every copy but the kept one
    EXPECT_EQ(j.plan(), under_home(j, MOVED));
    uint64_t planned_bytes = 0;
    for (const model::PlanItem& item : a.plan) planned_bytes += item.reclaim;
    EXPECT_EQ(contents(j.f.home()), home_before) << "planning touches nothing";

    // ---- The dialog, and the move it confirms ----
    // Each frame takes 20 ms to reach the screen: the dialog counts from
    // when its first frame was there, not from when it was laid out.
    j.f.desktop.drawing = 20ms;
    j.click(said("Move 4 items to the Trash"));
    ASSERT_EQ(a.confirm_dialog.pending_confirm, app::PendingAction::MovePlan);
    EXPECT_TRUE(j.texts.has(said("Move these to the Trash?")));
    const std::optional<app::Instant> shown = j.f.desktop.presented();  // its first frame's
    ASSERT_TRUE(shown);
    EXPECT_EQ(contents(j.f.home()), home_before) << "nothing moves before the click";
    // The press is made 500 ms after the dialog was on screen, the first
    // moment that counts as deliberate; the click lands later still.
    j.f.desktop.advance(600ms);
    j.f.desktop.press_made = *shown + 500ms;
    j.click(said("Move to the Trash"));
    j.f.desktop.press_made.reset();
    j.f.desktop.drawing = 0ms;
    EXPECT_FALSE(a.confirm_dialog.pending_confirm);

    // ---- The receipt ----
    EXPECT_TRUE(a.plan.empty());
    ASSERT_EQ(a.history.receipts.size(), 1u);
    const model::Receipt receipt = a.history.receipts[0];
    EXPECT_EQ(receipt.title, "Reclaim");
    ASSERT_EQ(receipt.items.size(), MOVED.size());
    EXPECT_EQ(a.shown_receipt.open_receipt, std::optional<size_t>(0));
    EXPECT_EQ(a.figures.trash_bytes, planned_bytes);
    ASSERT_TRUE(a.toast);
    EXPECT_EQ(a.toast->text,
              app::worded("Moved 4 items to the Trash. {} comes back when you empty it.", {model::bytes(planned_bytes)}));
    EXPECT_TRUE(j.texts.has(said("Moved to the Trash"))) << "its card, where the plan was";
    EXPECT_FALSE(j.texts.has(said("Add all safe ones"))) << "what moved leaves the page";
    const model::History saved = model::History::load(j.f.data());
    ASSERT_EQ(saved.receipts.size(), 1u);
    EXPECT_EQ(saved.receipts[0], receipt);
    for (size_t i = 0; i < MOVED.size(); ++i) {
        const model::ReceiptItem& item = receipt.items[i];
        SCOPED_TRACE(item.original);
        EXPECT_EQ(item.original, j.home(MOVED[i]));
        ASSERT_TRUE(item.trashed);
        EXPECT_FALSE(item.put_back);
        ASSERT_TRUE(item.trashed->starts_with(trash + "/files/")) << *item.trashed;
        EXPECT_FALSE(exists(item.original));
        EXPECT_EQ(contents(*item.trashed), moved_before[item.original]) << "moved whole";
        const std::string info = trash + "/info/" + std::string(paths::last_component(*item.trashed)) + ".trashinfo";
        const std::optional<sys::TrashRecord> record = sys::parse_info(testing_support::read_text(info));
        ASSERT_TRUE(record) << info;
        EXPECT_EQ(record->original, item.original);
    }
    EXPECT_TRUE(exists(j.home("Documents/film.mov"))) << "the kept copy stays";

    // ---- Put back, from History ----
    j.go("History");
    ASSERT_EQ(a.view, app::View::History);
    EXPECT_EQ(j.texts.count(said("Put back")), MOVED.size());
    for (size_t i = 0; i < MOVED.size(); ++i) {
        SCOPED_TRACE(MOVED[i]);
        j.click(said("Put back"));
        ASSERT_TRUE(a.toast);
        EXPECT_EQ(a.toast->text, app::worded("Put back {}", {"~/" + MOVED[i]}));
        EXPECT_EQ(j.texts.count(said("Put back")), MOVED.size() - 1 - i);
        EXPECT_EQ(j.texts.count(said("put back")), i + 1);
        EXPECT_TRUE(a.history.receipts[0].items[i].put_back);
        EXPECT_EQ(model::History::load(j.f.data()).receipts[0], a.history.receipts[0]) << "saved at once";
    }
    EXPECT_EQ(a.figures.trash_bytes, 0u);
    EXPECT_EQ(contents(j.f.home()), home_before) << "everything back where it was, byte for byte";
    EXPECT_TRUE(testing_support::names_in(trash + "/files").empty());
    EXPECT_TRUE(testing_support::names_in(trash + "/info").empty());
    const model::History after = model::History::load(j.f.data());
    ASSERT_EQ(after.receipts.size(), 1u);
    for (const model::ReceiptItem& item : after.receipts[0].items) EXPECT_TRUE(item.put_back) << item.original;

    // What came back is on Reclaim again.
    j.go("Reclaim");
    EXPECT_TRUE(j.texts.has(said("Add all safe ones")));
}
