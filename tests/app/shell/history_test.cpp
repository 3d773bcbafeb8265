// The History page: its three cards as drawn from the history, and put back
// end to end through a real Trash in a temporary home: what comes back,
// what never gets replaced, and what the page and history.json say after.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <iostream>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/share.h"
#include "app/kit/widgets.h"
#include "app/model/compare.h"
#include "app/model/format.h"
#include "app/shell/app.h"
#include "app/shell/explore_view.h"
#include "app/shell/history_view.h"
#include "app/shell/inspector_view.h"
#include "app/shell/page_caches.h"
#include "app/shell/search_view.h"
#include "app/shell/words.h"
#include "base/file.h"
#include "base/paths.h"
#include "system/trash.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fuse_mount.h"
#include "tests/support/painted_texts.h"
#include "tests/support/plan_items.h"
#include "tests/support/recording_painter.h"
#include "tests/system/trash_support.h"

using testing_support::AppFixture;
using testing_support::RecordingPainter;

namespace {

constexpr uint64_t MB = 1'000'000;

// One frame in which only the History page draws, in a window of the
// display's size: the texts it painted, and its fills.
struct Page : testing_support::PaintedTexts {
    std::vector<RecordingPainter::Shape> fills;
};

Page page(AppFixture& f) {
    ImGui::SetCurrentContext(f.context());
    ImGui::NewFrame();
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("##history-test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleVar();
    RecordingPainter painter;
    app::Asks asks;
    {
        widgets::PaintInto into(painter);
        f.app().history_view(app::Rect{0, 0, size.x, size.y}, asks);
    }
    f.app().apply(std::move(asks));
    ImGui::End();
    ImGui::Render();
    Page out{testing_support::PaintedTexts::of(painter), painter.of(RecordingPainter::Kind::Fill)};
    return out;
}

// Clicks the first painted text equal to t: the pointer there, pressed,
// released, a frame each. The page as the frame after the release drew it.
Page click(AppFixture& f, std::string_view t) {
    const std::optional<ImVec2> at = page(f).at(t);
    EXPECT_TRUE(at) << "no " << t << " on the page";
    if (!at) return {};
    f.io().MousePos = *at;
    page(f);
    f.io().MouseDown[0] = true;
    page(f);
    f.io().MouseDown[0] = false;
    page(f);
    f.io().MousePos = ImVec2(-1, -1);
    return page(f);
}

// A receipt of two files moved to the Trash as a move of the plan moves
// them: far.bin from the volume mounted at `volume` into its own Trash
// (700 KB), near.bin from the home into the home's (800 KB).
model::Receipt far_and_near(AppFixture& f, const std::string& volume) {
    model::Receipt receipt{::time(nullptr), "Reclaim", {}};
    testing_support::make_dirs(volume + "/work");
    for (const std::string& path : {volume + "/work/far.bin", f.home() + "/near.bin"}) {
        testing_support::write_deep(path, std::string(2000, 'x'));
        const auto trashed = sys::move_checked(path, sys::TrashEnv::of(f.folders()));
        EXPECT_TRUE(trashed) << trashed.error().text;
        if (!trashed) return receipt;
        model::ReceiptItem item;
        item.original = path;
        item.trashed = trashed->path;
        item.reclaim = receipt.items.empty() ? 700'000 : 800'000;
        item.outcome = "Moved to the Trash";
        item.ident = std::pair<uint64_t, uint64_t>(trashed->ident->dev, trashed->ident->ino);
        item.birth = trashed->ident->birth;
        item.deletion_date = trashed->date;
        receipt.items.push_back(item);
    }
    EXPECT_EQ(receipt.items.at(0).trashed, volume + "/.Trash-0/files/far.bin");
    return receipt;
}

// The next periodic refresh, as the window runs it: the clock past the
// period, a frame that starts it, and frames until what it started off the
// frame has answered; the page as it then draws.
Page refreshed(AppFixture& f) {
    f.desktop.advance(std::chrono::milliseconds(5001));
    f.frame();
    EXPECT_TRUE(f.settle_jobs());
    return page(f);
}

AppFixture::Options tall() {
    AppFixture::Options o;
    o.display = ImVec2(1360, 2600);
    return o;
}

model::ScanRecord record(std::string root, int64_t at, uint64_t alloc, std::vector<model::FolderRecord> folders = {}) {
    model::ScanRecord s;
    s.root = std::move(root);
    s.at = at;
    s.alloc = alloc;
    s.folders = std::move(folders);
    return s;
}

model::ReceiptItem stayed(std::string original) {
    model::ReceiptItem item;
    item.original = std::move(original);
    item.reclaim = 3 * MB;
    item.outcome = "It changed after the scan.";
    return item;
}

struct stat status(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Zeros when nothing is there.
struct stat status_or_zero(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) st = {};
    return st;
}

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

void set_mtime(const std::string& path, time_t t) {
    const struct timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The info file of a Trash entry.
std::string info_of(const std::string& trashed) {
    const std::string trash(paths::parent(paths::parent(trashed)));
    return trash + "/info/" + std::string(paths::last_component(trashed)) + ".trashinfo";
}

// Two files of the home's cache/ moved to its Trash, each an item of
// `receipt` that gives back 0.8 MB.
void move_two(AppFixture& f, model::Receipt& receipt) {
    for (const char* name : {"a.bin", "b.bin"}) {
        const std::string path = f.home() + "/cache/" + name;
        f.dir().write(path.substr(f.dir().path().size() + 1), std::string(2000, 'x'));
        const auto trashed = sys::move_checked(path, sys::TrashEnv::of(f.folders()));
        ASSERT_TRUE(trashed) << trashed.error().text;
        model::ReceiptItem item;
        item.original = path;
        item.trashed = trashed->path;
        item.reclaim = 800 * 1000;
        item.outcome = "Moved to the Trash";
        item.ident = std::pair<uint64_t, uint64_t>(trashed->ident->dev, trashed->ident->ino);
        item.birth = trashed->ident->birth;
        receipt.items.push_back(item);
    }
}

}  // namespace

// The cards as the history makes them: empty cases, which scan is compared
// with which, what is left out, and how many rows are shown.
TEST(HistoryPage, CardsFromTheHistory) {
    AppFixture f(tall());
    app::App& a = f.app();
    const int64_t t = 1'700'000'000;
    const std::string day1 = model::date(t, true);
    const std::string day2 = model::date(t + 86'400, true);

    std::vector<model::ScanRecord> many;
    for (int64_t i = 0; i < 12; ++i) many.push_back(record("/srv/s" + std::to_string(i), t + i * 60, MB));
    model::Receipt empty{t, "Reclaim", {}};
    model::Receipt uninstall{t + 5, "Uninstall Foo", {stayed("/srv/foo")}};

    struct Case {
        const char* name;
        std::vector<model::ScanRecord> scans;
        std::optional<size_t> selected;
        std::vector<model::Receipt> receipts;
        std::vector<std::string> shown;
        std::vector<std::string> not_shown;
        size_t scan_rows;
        std::vector<std::string> phrases;  // in the texts joined
        std::vector<std::string> once = {};  // painted exactly once
    };
    const Case cases[] = {
        {"no scans", {}, {}, {},
         {"Every scan is kept here.", "What changed", "Scan a folder twice to see what grew in between.",
          "Nothing has been moved yet. When you move items in Reclaim, the receipt appears here with a way to put "
          "each one back."},
         {}, 0, {}},
        {"one scan", {record("/srv/a", t, 5 * MB)}, {}, {},
         {"What changed in /srv/a", "This is the first scan of this folder. Scan it again later to see what grew.",
          day1, "/srv/a", "5.0 MB"},
         {}, 1, {}},
        {"two of different folders", {record("/srv/a", t, 5 * MB), record("/srv/b", t + 86'400, 7 * MB)}, {}, {},
         {"What changed in /srv/b", "This is the first scan of this folder. Scan it again later to see what grew."},
         {"What changed in /srv/a"}, 2, {}},
        {"two of one folder in the same second", {record("/srv/a", t, 5 * MB), record("/srv/a", t, 9 * MB)}, {}, {},
         {"What changed in /srv/a"}, {"Since " + day1}, 2, {}},
        {"an older scan picked is compared with the latest of its folder before it",
         {record("/srv/a", t - 86'400, 1 * MB), record("/srv/a", t, 30 * MB), record("/srv/b", t + 10, 1 * MB),
          record("/srv/a", t + 86'400, 50 * MB), record("/srv/a", t + 2 * 86'400, 90 * MB)},
         3, {},
         {"Since " + day1, "+ 20.0 MB"}, {"What changed in /srv/a"}, 5, {}},
        {"a shrink, and the change at the root left out",
         {record("/srv/a", t, 100 * MB, {{"/srv/a", 100 * MB, 0}, {"/srv/a/big", 60 * MB, 0}, {"/srv/a/new", 0, 0}}),
          record("/srv/a", t + 86'400, 70 * MB,
               {{"/srv/a", 70 * MB, 0}, {"/srv/a/big", 10 * MB, 0}, {"/srv/a/new", 20 * MB, 0}})},
         {}, {},
         {"Since " + day1, "/srv/a/big", "\u2212 50.0 MB", "/srv/a/new", "+ 20.0 MB"},
         {}, 2, {}, {"\u2212 30.0 MB"}},
        {"nothing moved enough", {record("/srv/a", t, 100 * MB), record("/srv/a", t + 86'400, 101 * MB)}, {}, {},
         {"Since " + day1, "+ 1.0 MB", "No folder moved by more than 10 MB."}, {}, 2, {}},
        {"more than 10 scans and 8 receipts", many, {}, std::vector<model::Receipt>(9, empty),
         {"/srv/s11", "/srv/s2"}, {"/srv/s1", "/srv/s0"}, 10, {}},
        {"a receipt with nothing moved, and an uninstall", {}, {}, {empty, uninstall},
         {}, {}, 0,
         {day1 + ": 0 items moved to the Trash. All of it is back in place.",
          model::date(t + 5, true) + ": Uninstall Foo: 0 items moved to the Trash. All of it is back in place.",
          "foo stayed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a.history.scans = c.scans;
        a.history.receipts = c.receipts;
        a.history_page.selected_scan = c.selected;
        const Page p = page(f);
        for (const std::string& s : c.shown) EXPECT_TRUE(p.has(s)) << s;
        for (const std::string& s : c.not_shown) EXPECT_FALSE(p.has(s)) << s;
        for (const std::string& s : c.once) EXPECT_EQ(p.count(s), 1u) << s;
        for (const std::string& s : c.phrases) EXPECT_NE(p.joined().find(s), std::string::npos) << s;
        // Each scan row starts with its date; a receipt's summary too.
        size_t dated = 0;
        for (const model::ScanRecord& s : c.scans) dated += p.count(model::date(s.at, true)) > 0 ? 1 : 0;
        if (c.scans.size() <= 10) {
            EXPECT_EQ(dated, std::min<size_t>(c.scan_rows, c.scans.size()));
        }
        if (c.receipts.size() > 8) {
            EXPECT_EQ(static_cast<size_t>(std::ranges::count_if(
                          p.texts, [&](const auto& s) { return s.text.starts_with(day1 + ":"); })),
                      8u);
        }
        // The picked scan is the one highlighted: the newest unless one is selected.
        const std::optional<size_t> picked = app::picked_scan(a.history, c.selected);
        const theme::Rgba highlight = theme::at_alpha(theme::colour(theme::col::ACCENT), 41);
        const size_t highlighted = static_cast<size_t>(
            std::ranges::count_if(p.fills, [&](const auto& s) { return s.colour == highlight; }));
        EXPECT_EQ(highlighted, picked ? 1u : 0u);
    }
    EXPECT_EQ(app::earlier_scan(cases[4].scans, 3), std::optional<size_t>(1));
    // The root's own move is among the changes: the page leaves it out.
    const std::vector<model::Change> shrink = model::compare(cases[5].scans[0], cases[5].scans[1]);
    EXPECT_TRUE(std::ranges::any_of(shrink, [](const model::Change& c) { return c.path == "/srv/a"; }));
}

// A click on a scan row picks it; What changed then compares it with the
// scan before it.
TEST(HistoryPage, AClickPicksAScan) {
    AppFixture f(tall());
    app::App& a = f.app();
    const int64_t t = 1'700'000'000;
    a.history.scans = {record("/srv/a", t, 10 * MB), record("/srv/a", t + 86'400, 40 * MB),
                       record("/srv/a", t + 2 * 86'400, 45 * MB)};
    EXPECT_TRUE(page(f).has("+ 5.0 MB"));
    const Page after = click(f, model::date(t + 86'400, true));
    EXPECT_EQ(a.history_page.selected_scan, std::optional<size_t>(1));
    EXPECT_TRUE(after.has("Since " + model::date(t, true)));
    EXPECT_TRUE(after.has("+ 30.0 MB"));
}

// A receipt's summary counts the items still in the Trash, as the last
// count found them, and the evicted ones, by the items and not their bytes
// (an item of no bytes is still there), then those on a volume that is not
// connected: neither emptied nor in reach. With nothing left, all of it is
// back in place only where every item that moved was put back. Each row
// says where its item is; one away offers no Put back.
TEST(HistoryPage, ASummarySaysWhatIsInTheTrashWhatIsAwayAndWhatIsGone) {
    using model::TrashState;
    const int64_t t = 1'700'000'000;
    auto item = [](const char* name, uint64_t mb, bool trashed, bool put_back, bool evicted) {
        model::ReceiptItem i = stayed(std::string("/srv/") + name);
        i.reclaim = mb * MB;
        if (trashed) {
            i.trashed = std::string("/srv/.Trash-0/files/") + name;
            i.outcome = "Moved to the Trash";
        }
        i.put_back = put_back;
        i.evicted = evicted;
        return i;
    };
    struct Case {
        const char* name;
        std::vector<model::ReceiptItem> items;
        std::vector<TrashState> found;  // by item: where the count found it
        std::string rest;
        std::vector<app::ReceiptItemState> rows;
    };
    using S = app::ReceiptItemState;
    const TrashState in = TrashState::InTrash, gone = TrashState::Gone, away = TrashState::Away;
    const model::ReceiptItem in_trash = item("in", 1, true, false, false);
    const model::ReceiptItem emptied = item("emptied", 20, true, false, false);
    const model::ReceiptItem put_back = item("back", 300, true, true, false);
    const model::ReceiptItem evicted = item("evicted", 4, true, false, true);
    const model::ReceiptItem kept = item("kept", 50'000, false, false, false);
    const model::ReceiptItem empty = item("empty", 0, true, false, false);
    const model::ReceiptItem far = item("far", 7, true, false, false);
    // A line whose move could not be told: not moved, as far as its
    // receipt knows.
    model::ReceiptItem untold = item("untold", 9, false, false, false);
    untold.untold = model::Untold{"/srv/.Trash-0/files/untold", "2026-01-02T03:04:05"};
    const TrashState unsure = TrashState::Untold, there = TrashState::AtOriginal;
    const Case cases[] = {
        {"in the Trash, emptied, put back, evicted and stayed", {in_trash, emptied, put_back, evicted, kept},
         {in, gone, gone, gone, gone}, "5.0 MB of it is still there to empty.",
         {S::Live, S::Emptied, S::PutBack, S::Emptied, S::Stayed}},
        {"only what is in the Trash", {in_trash, emptied, put_back}, {in, gone, gone},
         "1.0 MB of it is still there to empty.", {S::Live, S::Emptied, S::PutBack}},
        {"only the evicted", {emptied, evicted}, {gone, gone}, "4.0 MB of it is still there to empty.",
         {S::Emptied, S::Emptied}},
        {"an item of no bytes in the Trash", {empty, emptied}, {in, gone}, "0 bytes of it is still there to empty.",
         {S::Live, S::Emptied}},
        {"in the Trash and away", {in_trash, far, emptied}, {in, away, gone},
         "1.0 MB of it is still there to empty. 7.0 MB of it is on a volume that is not connected.",
         {S::Live, S::Away, S::Emptied}},
        {"only away, and put back", {far, put_back}, {away, gone}, "7.0 MB of it is on a volume that is not connected.",
         {S::Away, S::PutBack}},
        {"the volume back", {far, put_back}, {in, gone}, "7.0 MB of it is still there to empty.",
         {S::Live, S::PutBack}},
        {"emptied and put back", {emptied, put_back, kept}, {gone, gone, gone}, "None of it is left in the Trash.",
         {S::Emptied, S::PutBack, S::Stayed}},
        {"all emptied", {emptied, emptied}, {gone, gone}, "None of it is left in the Trash.", {S::Emptied, S::Emptied}},
        {"all put back", {put_back, put_back, kept}, {gone, gone, gone}, "All of it is back in place.",
         {S::PutBack, S::PutBack, S::Stayed}},
        {"nothing moved", {kept}, {gone}, "All of it is back in place.", {S::Stayed}},
        {"a move that could not be told, found in the Trash", {untold, emptied}, {in, gone},
         "9.0 MB of it is still there to empty.", {S::Live, S::Emptied}},
        {"a move that could not be told, not found there yet", {in_trash, untold}, {in, unsure},
         "1.0 MB of it is still there to empty.", {S::Live, S::Untold}},
        {"nothing told yet", {untold, put_back}, {unsure, gone}, "", {S::Untold, S::PutBack}},
        {"agreed: it stayed where it was", {untold, put_back}, {there, gone}, "All of it is back in place.",
         {S::Stayed, S::PutBack}},
        {"agreed: it is gone", {untold}, {gone}, "None of it is left in the Trash.", {S::Emptied}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const model::Receipt receipt{t, "Reclaim", c.items};
        size_t moved = 0;
        for (const model::ReceiptItem& i : c.items) moved += i.trashed ? 1 : 0;
        std::string want = model::date(t, true) + ": " + std::to_string(moved) + (moved == 1 ? " item" : " items") +
                           " moved to the Trash." + (c.rest.empty() ? "" : " " + c.rest);
        EXPECT_EQ(app::receipt_summary(receipt, [&](size_t j) { return c.found.at(j); }), want);
        for (size_t j = 0; j < c.items.size(); ++j)
            EXPECT_EQ(app::item_state(c.items[j], c.found[j]), c.rows[j]) << j;
    }
}

// A row that could not tell says on hover the words of the put back whose
// answer was lost, else those of its move, as the receipt keeps them.
TEST(HistoryPage, ARowThatCouldNotTellSaysWhyOnHover) {
    model::ReceiptItem line = stayed("/srv/x");
    line.outcome = "Stayed: could not tell whether it moved (Input/output error (os error 5)): it is at /srv/x or at "
                   "/srv/.Trash-0/files/x";
    line.untold = model::Untold{"/srv/.Trash-0/files/x", "2026-01-02T03:04:05"};
    EXPECT_EQ(app::untold_words(line, ""), "could not tell whether it moved (Input/output error (os error 5)): it is "
                                           "at /srv/x or at /srv/.Trash-0/files/x");
    // On one line, as every hover text of data.
    EXPECT_EQ(app::untold_words(line, "could not tell whether it went back\n"),
              "could not tell whether it went back\uFFFD");
}

// Tried as a user would: items moved to the Trash, then the Trash emptied by
// another program. Once the figures are counted again the rows say
// "emptied", no Trash figure is left, and the summary agrees: none of it is
// left in the Trash.
TEST(HistoryPage, AfterTheTrashIsEmptiedElsewhereTheSummarySaysNoneIsLeft) {
    AppFixture f(tall());
    app::App& a = f.app();
    model::Receipt receipt{::time(nullptr), "Reclaim", {}};
    ASSERT_NO_FATAL_FAILURE(move_two(f, receipt));
    a.history.receipts = {receipt};
    ASSERT_TRUE(f.count_trash());
    EXPECT_EQ(a.figures.trash_bytes, 1'600'000u);
    EXPECT_NE(page(f).joined().find("2 items moved to the Trash. 1.6 MB of it is still there to empty."),
              std::string::npos);

    for (const model::ReceiptItem& item : receipt.items) {
        ASSERT_EQ(::unlink(item.trashed->c_str()), 0);
        ASSERT_EQ(::unlink(info_of(*item.trashed).c_str()), 0);
    }
    ASSERT_TRUE(f.count_trash());
    EXPECT_EQ(a.figures.trash_bytes, 0u);
    const Page p = page(f);
    EXPECT_EQ(p.count("emptied"), 2u);
    EXPECT_NE(p.joined().find("2 items moved to the Trash. None of it is left in the Trash."), std::string::npos);
}

// With History open, another program empties the Trash, then puts the
// entries back: the next periodic refresh sees it, and the rows, the
// summary and the sidebar's figure say the same once its count answers.
// No frame looks at the Trash itself.
TEST(HistoryPage, RowsSummaryAndFigureAgreeAfterTheRefreshThatSeesAChangeElsewhere) {
    AppFixture f(tall());
    app::App& a = f.app();
    model::Receipt receipt{::time(nullptr), "Reclaim", {}};
    ASSERT_NO_FATAL_FAILURE(move_two(f, receipt));
    a.history.receipts = {receipt};
    a.view = app::View::History;
    f.frame();
    f.fail_scan("not needed here");  // the page itself, not the scan's
    ASSERT_TRUE(f.settle_jobs());
    ASSERT_EQ(a.figures.trash_bytes, 1'600'000u);
    const std::string aside = f.dir().mkdir("aside");
    auto move_all = [&](bool out) {
        for (const model::ReceiptItem& item : receipt.items) {
            const std::string name = item.trashed->substr(item.trashed->rfind('/') + 1);
            for (const auto& [there, kept] : {std::pair{*item.trashed, aside + "/" + name},
                                              std::pair{info_of(*item.trashed), aside + "/" + name + ".trashinfo"}}) {
                ASSERT_EQ(::rename((out ? there : kept).c_str(), (out ? kept : there).c_str()), 0);
            }
        }
    };
    struct Step {
        const char* name;
        bool out;
        uint64_t figure;
        const char* summary;
        const char* rows;
    };
    const Step steps[] = {
        {"emptied elsewhere", true, 0, "2 items moved to the Trash. None of it is left in the Trash.", "emptied"},
        {"put back in the Trash elsewhere", false, 1'600'000,
         "2 items moved to the Trash. 1.6 MB of it is still there to empty.", "Put back"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        move_all(step.out);
        // A Trash changed within 2 s of its count's look is counted again
        // at every refresh: the second step comes well after the first.
        const Page p = refreshed(f);
        EXPECT_EQ(a.figures.trash_bytes, step.figure);
        EXPECT_NE(p.joined().find(step.summary), std::string::npos) << p.joined();
        EXPECT_EQ(p.count(step.rows), 2u);
    }
}

// Frames as the window runs them with no input for `span` of the fake
// clock: the next one at the deadline the last one asked for, or at once
// where a thread asked for one; what a frame started off the frame is
// waited for, in real time, before the clock moves on. How many there were.
size_t idle_frames(AppFixture& f, std::chrono::milliseconds span) {
    // The home volume as quiet as the window: its figures, which other
    // programs writing to the disk would change, stay as they are shown.
    EXPECT_TRUE(f.settle_jobs());
    f.app().figures.read_volume = [shown = f.app().figures.facts.volume](const std::string&) {
        return Result<sys::VolumeFacts>(shown);
    };
    const app::Instant end = f.desktop.now() + span;
    f.desktop.clear_frames();
    std::optional<std::chrono::milliseconds> next = f.frame_in();
    size_t frames = 1;
    while (true) {
        EXPECT_TRUE(f.app().figures.trash_count.wait_idle(std::chrono::seconds(30)));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the volume's figures
        const bool asked = !f.desktop.frames().empty();
        f.desktop.clear_frames();
        const std::optional<std::chrono::milliseconds> wait = asked ? std::chrono::milliseconds(0) : next;
        if (!wait || f.desktop.now() + *wait > end) break;
        f.desktop.advance(*wait);
        next = f.frame_in();
        ++frames;
    }
    return frames;
}

// A volume that is not mounted, under whose mount point an empty Trash lies
// (.Trash-0 with its files/ and info/, as a tool that ran while it was away
// may leave): its item is not connected, not emptied, in the row, the
// summary and the figure alike. And the window is as quiet as any idle one:
// nothing keeps asking for frames.
TEST(HistoryPage, AnEmptyTrashUnderAnUnmountedVolumesPlaceLeavesItsItemNotConnectedAndTheWindowQuiet) {
    trash_test::VolumeThatGoes volume;
    if (!volume.ok()) GTEST_SKIP() << "cannot mount a tmpfs here";
    // A window on History with nothing moved, for the frames it draws.
    size_t quiet = 0;
    {
        AppFixture idle(tall());
        idle.app().view = app::View::History;
        idle.frame();
        idle.fail_scan("not needed here");
        ASSERT_TRUE(idle.settle_jobs());
        quiet = idle_frames(idle, std::chrono::seconds(10));
    }
    AppFixture f(tall());
    app::App& a = f.app();
    a.view = app::View::History;
    f.frame();
    f.fail_scan("not needed here");
    model::Receipt receipt;
    ASSERT_NO_FATAL_FAILURE(receipt = far_and_near(f, volume.path()));
    a.history.receipts = {receipt};
    volume.unmount();
    testing_support::make_dirs(volume / ".Trash-0/files");
    testing_support::make_dirs(volume / ".Trash-0/info");
    ASSERT_TRUE(f.count_trash());

    const Page p = page(f);
    EXPECT_EQ(p.count("not connected"), 1u);
    EXPECT_EQ(p.count("emptied"), 0u);
    EXPECT_EQ(p.count("Put back"), 1u);
    EXPECT_NE(p.joined().find("2 items moved to the Trash. 800 KB of it is still there to empty. 700 KB of it is on "
                              "a volume that is not connected."),
              std::string::npos)
        << p.joined();
    EXPECT_EQ(a.figures.trash_bytes, 800'000u);
    EXPECT_EQ(a.figures.trash_count.state(a.history, 0, 0), model::TrashState::Away);

    EXPECT_EQ(idle_frames(f, std::chrono::seconds(10)), quiet);
    EXPECT_LE(quiet, 3u);
    EXPECT_EQ(page(f).count("not connected"), 1u);
}

// An item moved from a real unionfs-fuse volume, then the volume unmounted,
// or (another time) the program serving it ended: its row says "not
// connected" and offers no Put back, the summary says where it is, and the
// figure leaves it out. Nothing was emptied: mounted again, it is in the
// Trash within a second, and it comes back.
TEST(FuseVolume, HistoryTellsAnItemOnAVolumeThatIsNotConnectedFromAnEmptiedOne) {
    testing_support::UnionMount volume;
    if (!volume.ok()) GTEST_SKIP() << volume.why();
    AppFixture f(tall());
    app::App& a = f.app();
    a.view = app::View::History;
    f.frame();
    f.fail_scan("not needed here");
    f.frame();
    model::Receipt receipt;
    ASSERT_NO_FATAL_FAILURE(receipt = far_and_near(f, volume.path()));
    a.history.receipts = {receipt};
    ASSERT_TRUE(f.count_trash());  // as after a move
    const std::string away = "2 items moved to the Trash. 800 KB of it is still there to empty. 700 KB of it is on "
                             "a volume that is not connected.";
    const std::string there = "2 items moved to the Trash. 1.5 MB of it is still there to empty.";
    struct Step {
        const char* name;
        std::function<bool()> act;
        const std::string& summary;
        size_t put_back_buttons;
        uint64_t figure;
    };
    const Step steps[] = {
        {"both in the Trash", [] { return true; }, there, 2, 1'500'000},
        {"the volume unmounted", [&] { volume.unmount(); return true; }, away, 1, 800'000},
        {"mounted again", [&] { return volume.mount_again(); }, there, 2, 1'500'000},
        {"its program ended", [&] { return volume.kill_server(); }, away, 1, 800'000},
        {"mounted again after that", [&] { return volume.remount(); }, there, 2, 1'500'000},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(step.act());
        const Page p = refreshed(f);
        EXPECT_NE(p.joined().find(step.summary), std::string::npos) << p.joined();
        EXPECT_EQ(p.count("Put back"), step.put_back_buttons);
        EXPECT_EQ(p.count("not connected"), step.put_back_buttons == 1 ? 1u : 0u);
        EXPECT_EQ(p.count("emptied"), 0u);
        EXPECT_EQ(a.figures.trash_bytes, step.figure);
    }
    a.put_back(0, 0);
    ASSERT_TRUE(a.toast);
    EXPECT_EQ(a.toast->text, "Put back " + volume / "work/far.bin");
    EXPECT_EQ(testing_support::read_text(volume / "work/far.bin"), std::string(2000, 'x'));
}

// The program serving a volume that holds an item's Trash stops (its FUSE
// program stopped, as a dropped network stops a server). No frame waits for
// it, on History or on the Overview: the frames come as the window asks,
// each as quick as ever. The refresh after the stop finds the volume not
// answering within 7 s and its item not connected, while the home's item
// keeps its Put back and can be put back. The window closes at once, and
// one opened then draws its first frame. Resumed, the item is in the Trash
// again by the next refresh, and comes back.
TEST(FuseVolume, AStoppedVolumeHoldsNoFrameAndItsItemIsAwayUntilItAnswers) {
    using Clock = std::chrono::steady_clock;
    testing_support::UnionMount volume;
    if (!volume.ok()) GTEST_SKIP() << volume.why();
    std::optional<AppFixture> window(tall());

    // Frames as the window draws them while nothing is touched, the fake
    // clock keeping time with the real one, until `done` or `max`; whether
    // `done` came. `longest` is the longest frame so far.
    Clock::duration longest{};
    auto frames_until = [&](AppFixture& f, const std::function<bool()>& done, Clock::duration max) {
        const Clock::time_point begun = Clock::now();
        Clock::time_point last = begun;
        while (Clock::now() - begun < max) {
            const Clock::time_point t = Clock::now();
            f.desktop.advance(std::chrono::duration_cast<std::chrono::milliseconds>(t - last));
            last = t;
            f.frame();
            longest = std::max(longest, Clock::now() - t);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    };
    auto far = [](AppFixture& f) { return f.app().figures.trash_count.state(f.app().history, 0, 0); };

    AppFixture& f = *window;
    app::App& a = f.app();
    a.view = app::View::History;
    f.frame();
    f.fail_scan("not needed here");
    model::Receipt receipt;
    ASSERT_NO_FATAL_FAILURE(receipt = far_and_near(f, volume.path()));
    a.history.receipts = {receipt};
    ASSERT_TRUE(f.count_trash());
    ASSERT_EQ(page(f).count("Put back"), 2u);

    ASSERT_TRUE(volume.stop_server());
    EXPECT_TRUE(frames_until(f, [&] { return far(f) == model::TrashState::Away; }, std::chrono::seconds(7)))
        << "not away within 7 s of the stop";
    Page p = page(f);
    EXPECT_EQ(p.count("not connected"), 1u);
    EXPECT_EQ(p.count("Put back"), 1u);
    EXPECT_NE(p.joined().find("800 KB of it is still there to empty. 700 KB of it is on a volume that is not "
                              "connected."),
              std::string::npos)
        << p.joined();
    EXPECT_EQ(a.figures.trash_bytes, 800'000u);
    a.view = app::View::Overview;
    frames_until(f, [] { return false; }, std::chrono::seconds(1));
    a.view = app::View::History;
    EXPECT_LT(longest, std::chrono::seconds(1)) << "a frame waited for the volume";

    // Put back: refused for the far item, at once; the near one comes back.
    const Clock::time_point click = Clock::now();
    a.put_back(0, 0);
    EXPECT_LT(Clock::now() - click, std::chrono::seconds(1));
    ASSERT_TRUE(a.toast);
    EXPECT_EQ(a.toast->text, "It is on a volume that is not connected, so it cannot be put back now.");
    EXPECT_FALSE(a.history.receipts[0].items[0].put_back);
    a.put_back(0, 1);
    ASSERT_TRUE(a.toast);
    EXPECT_EQ(a.toast->text, "Put back ~/near.bin");

    // Closed, and opened again over the same history, while it is stopped.
    const model::History history = a.history;
    Clock::time_point t = Clock::now();
    window.reset();
    EXPECT_LT(Clock::now() - t, std::chrono::seconds(1)) << "closing waited for the volume";
    AppFixture::Options o = tall();
    o.before = [&](AppFixture& fx) { fx.dir().write("xdg/Kestrane/history.json", model::to_json(history)); };
    o.startup.view = app::View::History;
    t = Clock::now();
    AppFixture g(o);
    g.frame();
    EXPECT_LT(Clock::now() - t, std::chrono::seconds(2)) << "the first frame waited for the volume";
    g.fail_scan("not needed here");
    EXPECT_TRUE(frames_until(g, [&] { return far(g) == model::TrashState::Away; }, std::chrono::seconds(3)));

    ASSERT_TRUE(volume.resume_server());
    longest = {};
    EXPECT_TRUE(frames_until(g, [&] { return far(g) == model::TrashState::InTrash; }, std::chrono::seconds(6)))
        << "not back by the next refresh";
    EXPECT_EQ(page(g).count("Put back"), 1u);
    g.app().put_back(0, 0);
    ASSERT_TRUE(g.app().toast);
    EXPECT_EQ(g.app().toast->text, "Put back " + volume / "work/far.bin");
    EXPECT_EQ(testing_support::read_text(volume / "work/far.bin"), std::string(2000, 'x'));
}

// Put back through the page's button, end to end in a temporary home and
// its Trash: what comes back comes back whole, with its times; nothing now
// at the original place is ever replaced; what left the Trash, or was
// replaced there, is not put back.
TEST(HistoryPage, PutBack) {
    AppFixture f(tall());
    app::App& a = f.app();
    const std::string home = f.home();
    const time_t old_time = 1'600'000'000;

    // Moves the item at the path into the Trash, as a move of the plan does,
    // and makes the receipt of it the only one: a receipt of its own time,
    // as each move's is.
    int64_t receipt_at = ::time(nullptr);
    auto move = [&](const std::string& path) {
        const auto trashed = sys::move_to_trash(path, sys::TrashEnv::of(f.folders()));
        EXPECT_TRUE(trashed) << trashed.error();
        model::ReceiptItem item;
        item.original = path;
        item.trashed = trashed.value_or("");
        item.reclaim = 4 * MB;
        item.alloc = 4 * MB;
        item.outcome = "Moved to the Trash";
        const struct stat st = status(*item.trashed);
        item.ident = std::pair<uint64_t, uint64_t>(st.st_dev, st.st_ino);
        a.history.receipts = {model::Receipt{++receipt_at, "Reclaim", {item}}};
        EXPECT_TRUE(f.count_trash());
        return *item.trashed;
    };

    struct Case {
        const char* name;
        std::string path;                                   // the item
        std::function<void(const std::string&)> make;       // makes it at the path
        std::function<void(const std::string&, const std::string&)> meanwhile;  // (original, trashed)
        bool by_button;  // else put back straight away, as a click racing the Trash would
        std::string toast;
        bool back;
        std::string state;  // shown after
    };
    auto file = [&](const std::string& p) {
        f.dir().write(p.substr(f.dir().path().size() + 1), "hello\n");
        set_mtime(p, old_time);
    };
    auto folder = [&](const std::string& p) {
        f.dir().write(p.substr(f.dir().path().size() + 1) + "/sub/data.bin", std::string(5000, 'z'));
        f.dir().write(p.substr(f.dir().path().size() + 1) + "/top.txt", "top");
        set_mtime(p + "/sub/data.bin", old_time);
        set_mtime(p + "/sub", old_time);
        set_mtime(p, old_time);
    };
    auto nothing = [](const std::string&, const std::string&) {};
    const std::string no_longer = "It is no longer in the Trash, so there is nothing to put back.";
    // A folder outside home whose path holds home's text and a word the
    // wording would change: the toast shows it as it stands.
    const std::string outside = f.dir() / "this Mac" + home + "/f.txt";
    const Case cases[] = {
        {"a file", home + "/docs/a.txt", file, nothing, true, "Put back ~/docs/a.txt", true, "put back"},
        {"a folder with its contents", home + "/proj/build", folder, nothing, true, "Put back ~/proj/build", true,
         "put back"},
        {"missing parent folders are made", home + "/deep/er/b.txt", file,
         [&](const std::string&, const std::string&) { testing_support::remove_all(home + "/deep"); }, true,
         "Put back ~/deep/er/b.txt", true, "put back"},
        {"outside home, home's text inside", outside, file, nothing, true, "Put back " + outside, true, "put back"},
        {"a file now at the original", home + "/c.txt", file,
         [&](const std::string& o, const std::string&) { f.dir().write(o.substr(f.dir().path().size() + 1), "new"); },
         true, "Could not put it back: " + home + "/c.txt already exists", false, "Put back"},
        {"a folder now at the original", home + "/d.txt", file,
         [&](const std::string& o, const std::string&) { f.dir().mkdir(o.substr(f.dir().path().size() + 1)); }, true,
         "Could not put it back: " + home + "/d.txt already exists", false, "Put back"},
        {"a dangling symbolic link now at the original", home + "/e.txt", file,
         [&](const std::string& o, const std::string&) {
             f.dir().symlink(o.substr(f.dir().path().size() + 1), "/nowhere/at/all");
         },
         true, "Could not put it back: " + home + "/e.txt already exists", false, "Put back"},
        {"the Trash entry removed", home + "/g.txt", file,
         [&](const std::string&, const std::string& t) { ASSERT_EQ(::unlink(t.c_str()), 0); }, false, no_longer,
         false, "emptied"},
        {"the Trash entry replaced by another file of its name", home + "/h.txt", file,
         [&](const std::string&, const std::string& t) {
             // Made first and renamed over it, so it cannot get the
             // freed inode number back.
             f.dir().write(t.substr(f.dir().path().size() + 1) + ".new", "another");
             ASSERT_EQ(::rename((t + ".new").c_str(), t.c_str()), 0);
         },
         false, "What the Trash holds under its name is not what was moved, so nothing was put back.", false,
         "emptied"},
        {"the Trash entry's record removed", home + "/i.txt", file,
         [&](const std::string&, const std::string& t) { ASSERT_EQ(::unlink(info_of(t).c_str()), 0); }, false,
         "Its record in the Trash is missing, so it cannot be put back from here.", false, "emptied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make(c.path);
        const std::string before = testing_support::read_text(exists(c.path + "/top.txt") ? c.path + "/top.txt" : c.path);
        const struct stat was = status(c.path);
        const std::string trashed = move(c.path);
        ASSERT_FALSE(trashed.empty());
        ASSERT_TRUE(exists(info_of(trashed)));
        c.meanwhile(c.path, trashed);
        const struct stat at_original = status_or_zero(c.path);
        const struct stat in_trash = status_or_zero(trashed);
        ASSERT_TRUE(a.save_history());
        const std::string stored = testing_support::read_text(model::history_path(f.data()));
        a.toast.reset();

        Page after;
        if (c.by_button) {
            after = click(f, "Put back");
        } else {
            // What put back found tells the count: the row follows once it
            // answers.
            a.put_back(0, 0);
            EXPECT_TRUE(f.settle_jobs());
            after = page(f);
        }
        ASSERT_TRUE(a.toast);
        EXPECT_EQ(a.toast->text, c.toast);
        EXPECT_EQ(a.history.receipts[0].items[0].put_back, c.back);
        EXPECT_TRUE(after.has(c.state)) << c.state;
        const std::string saved = testing_support::read_text(model::history_path(f.data()));
        if (c.back) {
            EXPECT_NE(saved.find("\"put_back\":true"), std::string::npos);
        } else {
            EXPECT_EQ(saved, stored);
        }
        if (c.back) {
            const struct stat now = status(c.path);
            EXPECT_EQ(now.st_ino, was.st_ino);
            EXPECT_EQ(now.st_mtim.tv_sec, old_time);
            EXPECT_EQ(testing_support::read_text(exists(c.path + "/top.txt") ? c.path + "/top.txt" : c.path), before);
            if (S_ISDIR(now.st_mode)) {
                EXPECT_EQ(testing_support::read_text(c.path + "/sub/data.bin"), std::string(5000, 'z'));
                EXPECT_EQ(status(c.path + "/sub/data.bin").st_mtim.tv_sec, old_time);
                EXPECT_EQ(status(c.path + "/sub").st_mtim.tv_sec, old_time);
            }
            EXPECT_FALSE(exists(trashed));
            EXPECT_FALSE(exists(info_of(trashed)));
            EXPECT_EQ(a.figures.trash_bytes, 0u);
        } else {
            // Whatever stands at either place stays as it was.
            EXPECT_EQ(exists(c.path), at_original.st_ino != 0);
            if (exists(c.path)) {
                EXPECT_EQ(status(c.path).st_ino, at_original.st_ino);
            }
            EXPECT_EQ(exists(trashed), in_trash.st_ino != 0);
            if (exists(trashed)) {
                EXPECT_EQ(status(trashed).st_ino, in_trash.st_ino);
            }
        }
    }
}

// A put back that cannot write history.json says so; the item still shows
// as put back.
TEST(HistoryPage, PutBackTellsAFailedSave) {
    AppFixture f(tall());
    app::App& a = f.app();
    const std::string path = f.dir().write("home/k.txt", "k");
    const auto trashed = sys::move_to_trash(path, sys::TrashEnv::of(f.folders()));
    ASSERT_TRUE(trashed) << trashed.error();
    model::ReceiptItem item;
    item.original = path;
    item.trashed = *trashed;
    item.outcome = "Moved to the Trash";
    a.history.receipts = {model::Receipt{::time(nullptr), "Reclaim", {item}}};
    // A file where the data folder should be: no save can succeed, not even
    // as root.
    ASSERT_TRUE(f.count_trash());
    testing_support::remove_all(f.data());
    f.dir().write("xdg/Kestrane", "in the way");
    const Page after = click(f, "Put back");
    ASSERT_TRUE(a.toast);
    EXPECT_TRUE(a.toast->text.starts_with("Put back ~/k.txt. The receipt could not be saved: ")) << a.toast->text;
    EXPECT_TRUE(exists(path));
    EXPECT_TRUE(after.has("put back"));
}

// A put back whose placeholder could not be removed is a put back: the row
// says so, and the toast names the second name the item kept and how to
// remove it safely.
TEST(HistoryPage, PutBackNamesASecondNameItCouldNotRemove) {
    AppFixture f(tall());
    app::App& a = f.app();
    const std::string path = f.dir().write("home/k.txt", "k");
    const auto trashed = sys::move_to_trash(path, sys::TrashEnv::of(f.folders()));
    ASSERT_TRUE(trashed) << trashed.error();
    model::ReceiptItem item;
    item.original = path;
    item.trashed = *trashed;
    item.outcome = "Moved to the Trash";
    a.history.receipts = {model::Receipt{::time(nullptr), "Reclaim", {item}}};
    ASSERT_TRUE(f.count_trash());
    trash_test::FailingFs fs;
    fs.keep_placeholder();
    a.trash_fs = &fs;

    const Page after = click(f, "Put back");

    ASSERT_TRUE(a.toast);
    EXPECT_TRUE(a.history.receipts[0].items[0].put_back);
    EXPECT_TRUE(after.has("put back"));
    EXPECT_FALSE(after.has("emptied"));
    EXPECT_EQ(testing_support::read_text(path), "k");
    std::string second;
    for (const std::string& n : testing_support::names_in(f.home()))
        if (n.starts_with("k.txt.")) second = n;
    ASSERT_FALSE(second.empty());
    const std::string also = f.home() + "/" + second;
    EXPECT_EQ(a.toast->text, "Put back ~/k.txt; it is also named " + also + ", which could not be removed; cmp -s '" +
                                 also + "' '" + path + "' && rm '" + also + "'");
    a.trash_fs = &sys::Fs::real();
}

// A move whose rename into the Trash was done but answered with an error,
// as a network volume whose reply was lost: the toast counts it apart,
// never as stayed; the line reads "could not tell" until the count finds
// the item in the Trash under the record that move wrote, and then offers
// Put back and counts its bytes, in the summary and the figure the sidebar
// and the receipt card show. Put back brings it home.
TEST(HistoryPage, AMoveWhoseAnswerWasLostIsInTheTrashOnceTheCountFindsIt) {
    AppFixture f(tall());
    app::App& a = f.app();
    const std::string path = f.dir().write("home/cache/lost.bin", std::string(2000, 'x'));
    const model::PlanItem item = testing_support::planned(path);
    trash_test::FailingFs fs;
    trash_test::RENAME_ANSWERS[0].given_by(fs);  // done, then answered EIO
    sys::TrashEnv env = sys::TrashEnv::of(f.folders());
    env.fs = &fs;

    const std::shared_ptr<const model::Analysis> scanned = f.analysis(f.home(), {{"cache/lost.bin", 2000}});
    // Whether each page beside History takes the item for one in the Trash:
    // what Reclaim and Duplicates leave out, the badges of Explore, Search
    // and the Inspector, and the share card.
    const auto taken_as_moved = [&] {
        const model::TrashCount* count = &a.figures.trash_count;
        const model::Analysis& an = *scanned;
        app::MovedPaths moved;
        return std::vector<bool>{
            moved.of(a.history, count, an.scanned_at).covers(path),
            app::row_badge(an, a.history, count, a.plan, 0, path) == app::RowBadge::InTrash,
            !app::search_view::mark(an, a.history, count, a.plan, path).empty(),
            app::trashed_since(a.history, count, static_cast<int64_t>(an.scanned_at), path),
            share::Card::from_receipt(a.history.receipts.at(0), a.moved_in(0)).has_value(),
        };
    };
    const std::vector<bool> none(5, false);
    const std::vector<bool> all(5, true);

    a.finish_receipt(model::move_plan(std::vector<model::PlanItem>{item}, "Reclaim", env, {}));

    ASSERT_TRUE(a.toast);
    EXPECT_EQ(a.toast->text, app::worded("Moved {} to the Trash; {} could not be told. {} comes back when you empty it.",
                                         {app::items(0), "1", model::bytes(0)}));
    const model::ReceiptItem& line = a.history.receipts.at(0).items.at(0);
    ASSERT_TRUE(line.untold);
    EXPECT_FALSE(line.trashed);
    ASSERT_TRUE(exists(line.untold->trashed));
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(taken_as_moved(), none) << "before the count has found it";
    ASSERT_TRUE(f.settle_jobs());
    EXPECT_EQ(taken_as_moved(), all) << "found in the Trash";
    const Page found = page(f);
    EXPECT_TRUE(found.has("Put back"));
    EXPECT_FALSE(found.has("could not tell"));
    EXPECT_FALSE(found.has("stayed"));
    EXPECT_EQ(a.figures.trash_bytes, item.reclaim);
    EXPECT_NE(found.joined().find("0 items moved to the Trash. " + model::bytes(item.reclaim) +
                                  " of it is still there to empty."),
              std::string::npos)
        << found.joined();

    const Page after = click(f, "Put back");
    ASSERT_TRUE(a.toast);
    EXPECT_EQ(a.toast->text, "Put back ~/cache/lost.bin");
    EXPECT_TRUE(after.has("put back"));
    EXPECT_EQ(testing_support::read_text(path), std::string(2000, 'x'));
    EXPECT_FALSE(exists(line.untold->trashed));
    EXPECT_TRUE(a.history.receipts[0].items[0].put_back);
    EXPECT_EQ(a.figures.trash_bytes, 0u);
    EXPECT_EQ(taken_as_moved(), none) << "put back";
}

// A folder whose move could not be told and did not happen: it is still at
// its original, and the Trash holds only the empty folder made for it with
// its record. It is never counted in the Trash nor offered to be put back,
// refresh after refresh; its row reads "could not tell".
TEST(HistoryPage, AFolderWhoseMoveCouldNotBeToldStillAtItsOriginalIsNotCounted) {
    AppFixture f(tall());
    app::App& a = f.app();
    f.dir().write("home/proj/build/out.o", std::string(5000, 'o'));
    const std::string path = f.home() + "/proj/build";
    const model::PlanItem item = testing_support::planned(path);
    trash_test::FailingFs fs;
    fs.no_noreplace = true;  // the folder goes onto an empty folder made for it
    fs.fail_op = trash_test::Op::Rename;
    fs.fail_errno = EIO;  // and the rename is not done

    a.finish_receipt(model::move_plan(std::vector<model::PlanItem>{item}, "Reclaim",
                                      [&] {
                                          sys::TrashEnv env = sys::TrashEnv::of(f.folders());
                                          env.fs = &fs;
                                          return env;
                                      }(),
                                      {}));

    const model::ReceiptItem& line = a.history.receipts.at(0).items.at(0);
    ASSERT_TRUE(line.untold);
    EXPECT_TRUE(testing_support::names_in(line.untold->trashed).empty()) << "the folder made for it";
    EXPECT_TRUE(exists(info_of(line.untold->trashed)));
    EXPECT_EQ(testing_support::read_text(path + "/out.o"), std::string(5000, 'o'));
    ASSERT_TRUE(f.settle_jobs());
    for (int refresh = 0; refresh < 3; ++refresh) {
        SCOPED_TRACE(refresh);
        const Page p = refresh == 0 ? page(f) : refreshed(f);
        EXPECT_TRUE(p.has("could not tell"));
        EXPECT_FALSE(p.has("Put back"));
        EXPECT_EQ(a.figures.trash_bytes, 0u);
        EXPECT_EQ(p.joined().find("still there"), std::string::npos) << p.joined();
        EXPECT_FALSE(app::moved_within(a.history, &a.figures.trash_count, 0, path)) << "badged or left out elsewhere";
    }
}

// A put back whose rename out of the Trash was done but answered with an
// error leaves the item beside its original under the placeholder's name,
// its record in the Trash: the toast says where it may be, and its row
// never says "emptied" or "put back" while it is there, whatever the looks
// of the refreshes find; it reads "could not tell".
TEST(HistoryPage, APutBackWhoseAnswerWasLostNeverShowsEmptiedWhileTheItemIsOnItsWay) {
    AppFixture f(tall());
    app::App& a = f.app();
    model::Receipt receipt{::time(nullptr), "Reclaim", {}};
    ASSERT_NO_FATAL_FAILURE(move_two(f, receipt));
    a.history.receipts = {receipt};
    ASSERT_TRUE(f.count_trash());
    const model::ReceiptItem item = receipt.items[0];
    trash_test::FailingFs fs;
    fs.no_noreplace = true;  // out through a placeholder beside the original
    fs.fail_op = trash_test::Op::Rename;
    fs.fail_suffix = paths::last_component(*item.trashed);  // the entry's rename onto it
    fs.fail_errno = EIO;
    fs.answer_lost = true;
    a.trash_fs = &fs;

    const Page after = click(f, "Put back");

    a.trash_fs = &sys::Fs::real();
    std::vector<std::string> stages;
    for (const std::string& n : testing_support::names_in(f.home() + "/cache"))
        if (n.starts_with("a.bin.") && n.ends_with(".tmp")) stages.push_back(f.home() + "/cache/" + n);
    ASSERT_EQ(stages.size(), 1u);
    EXPECT_EQ(testing_support::read_text(stages[0]), std::string(2000, 'x'));
    EXPECT_FALSE(exists(*item.trashed));
    EXPECT_FALSE(exists(item.original));
    EXPECT_TRUE(exists(info_of(*item.trashed)));
    ASSERT_TRUE(a.toast);
    EXPECT_TRUE(a.toast->text.starts_with("Could not put it back: could not tell whether it moved (")) << a.toast->text;
    EXPECT_NE(a.toast->text.find(stages[0]), std::string::npos) << a.toast->text;
    EXPECT_FALSE(a.history.receipts[0].items[0].put_back);
    EXPECT_EQ(a.figures.trash_count.untold_words(a.history, 0, 0), a.toast->text.substr(23));
    EXPECT_EQ(after.count("could not tell"), 1u);
    EXPECT_FALSE(after.has("emptied"));
    for (int refresh = 0; refresh < 3; ++refresh) {
        SCOPED_TRACE(refresh);
        const Page p = refreshed(f);
        EXPECT_EQ(p.count("could not tell"), 1u);
        EXPECT_EQ(p.count("Put back"), 1u) << "the other item's only";
        EXPECT_FALSE(p.has("emptied"));
        EXPECT_FALSE(p.has("put back"));
        EXPECT_EQ(a.figures.trash_bytes, 800'000u);
    }
}

// Another program trading two entries of the Trash over and over while the
// item is put back: only the item that moved ever comes out, its receipt
// line is marked only when it did, and every record stays with its entry.
TEST(HistoryPage, PutBackRacingATradeInsideTheTrashNeverTakesAnotherItem) {
    AppFixture f(tall());
    app::App& a = f.app();
    const sys::TrashEnv env = sys::TrashEnv::of(f.folders());
    const std::string files = f.folders().xdg + "/Trash/files", info = f.folders().xdg + "/Trash/info";
    constexpr int TRIES = 2000;
    int put = 0, refused = 0;
    for (int i = 0; i < TRIES; ++i) {
        const std::string name = 'x' + std::to_string(i);
        const std::string mine = f.dir().write("home/a/" + name, "mine"), other = f.dir().write("home/b/" + name, "other");
        const auto trashed = sys::move_to_trash(mine, env);
        const auto beside = sys::move_to_trash(other, env);
        ASSERT_TRUE(trashed && beside);
        struct statx sx {};
        ASSERT_EQ(::statx(AT_FDCWD, trashed->c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx), 0);
        model::ReceiptItem item;
        item.original = mine;
        item.trashed = *trashed;
        item.outcome = "Moved to the Trash";
        item.ident = std::pair<uint64_t, uint64_t>(sys::ident_of(sx).dev, sx.stx_ino);
        item.birth = sys::ident_of(sx).birth;
        a.history.receipts = {model::Receipt{::time(nullptr), "Reclaim", {item}}};

        std::atomic<bool> stop{false};
        std::atomic<int> swaps{0};
        std::thread trader([&] {
            while (!stop.load())
                if (::renameat2(AT_FDCWD, trashed->c_str(), AT_FDCWD, beside->c_str(), RENAME_EXCHANGE) == 0) ++swaps;
        });
        while (swaps.load() == 0) std::this_thread::yield();
        a.toast.reset();
        a.put_back(0, 0);
        stop = true;
        trader.join();

        ASSERT_TRUE(a.toast);
        const bool marked = a.history.receipts[0].items[0].put_back;
        const std::vector<std::string> records = {name + ".1.trashinfo", name + ".trashinfo"};
        auto present = [&](const std::string& r) { return exists(info + "/" + r); };
        if (marked) {
            ++put;
            ASSERT_EQ(testing_support::read_text(mine), "mine") << "another item was put back";
            EXPECT_FALSE(present(records[1]));
            EXPECT_TRUE(present(records[0]));
        } else {
            ++refused;
            ASSERT_FALSE(exists(mine)) << a.toast->text;
            EXPECT_TRUE(present(records[0]) && present(records[1])) << a.toast->text;
        }
    }
    std::cout << "put back " << put << ", refused " << refused << " of " << TRIES << "\n";
    EXPECT_EQ(put + refused, TRIES);
}

// While history.json is at its size limit, no change that would take it
// past the limit is saved: after a finished scan, a stored receipt and a
// put back alike, the file stays byte for byte, a toast says so, and the
// page says why what it shows is not in the file.
TEST(HistoryPage, ChangesPastTheSizeLimitAreNotSavedAndSaySo) {
    AppFixture f(tall());
    app::App& a = f.app();
    const std::string file = model::history_path(f.data());
    const std::string path = f.dir().write("home/k.txt", "k");
    const auto trashed = sys::move_to_trash(path, sys::TrashEnv::of(f.folders()));
    ASSERT_TRUE(trashed) << trashed.error();
    model::ReceiptItem item;
    item.original = path;
    item.trashed = *trashed;
    item.outcome = "Moved to the Trash";
    a.history.receipts = {model::Receipt{::time(nullptr), "Reclaim", {item}}};
    ASSERT_TRUE(a.save_history());
    ASSERT_TRUE(f.count_trash());
    const std::string stored = testing_support::read_text(file);
    a.history_limit = stored.size();

    const std::string toast = "The history file has reached its size limit, so this change was not saved.";
    const std::string why = "The history file has reached its size limit, so recent changes are not saved. They "
                            "are shown here only until you quit.";
    EXPECT_EQ(page(f).joined().find(why), std::string::npos);
    struct Step {
        const char* name;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"a finished scan",
         [&] {
             f.frame();
             f.finish_scan(f.analysis("/srv/b", {{"x.bin", MB}}));
             f.frame();
             EXPECT_EQ(a.history.scans.size(), 1u);
         }},
        {"a stored receipt",
         [&] {
             a.finish_receipt(model::Receipt{::time(nullptr), "Reclaim", {stayed("/srv/b/x.bin")}});
             EXPECT_EQ(a.history.receipts.size(), 2u);
         }},
        // Putting back makes the text a byte shorter, but what went before
        // is not in the file either.
        {"a put back",
         [&] {
             EXPECT_TRUE(click(f, "Put back").has("put back"));
             EXPECT_TRUE(a.history.receipts[0].items[0].put_back);
             EXPECT_TRUE(exists(path));
         }},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        a.toast.reset();
        s.change();
        ASSERT_TRUE(a.toast);
        EXPECT_EQ(a.toast->text, toast);
        EXPECT_EQ(testing_support::read_text(file), stored) << "byte for byte";
        EXPECT_EQ(testing_support::names_in(f.data()), std::vector<std::string>{"history.json"});
        EXPECT_NE(page(f).joined().find(why), std::string::npos);
    }
}

namespace {

// Reads history.json failing with EIO the first `failures` times, then as
// the file stands.
model::ReadFile failing_reads(int& failures) {
    return [&failures](const std::string& path, size_t cap) -> Result<std::string> {
        if (failures > 0) {
            --failures;
            return fail_errno(EIO);
        }
        return file::read_small(path, cap);
    };
}

}  // namespace

// history.json is there but fails to read (an I/O error): the page says why
// it shows no earlier receipts, no save writes over the file while it still
// fails, and the first save that reads it puts its records before this
// run's, the open receipt card still showing this run's receipt.
TEST(HistoryPage, AHistoryThatFailedToReadSaysWhyAndJoinsThisRunsOnceItReads) {
    const int64_t t = 1'700'000'000;
    model::History earlier;
    earlier.scans = {record("/srv/a", t, 5 * MB)};
    earlier.receipts = {model::Receipt{t, "Reclaim", {stayed("/srv/old")}}};
    const std::string old = model::to_json(earlier);
    int failures = 3;  // at start, then the first scan's save and the receipt's
    AppFixture::Options o = tall();
    o.before = [&](AppFixture& fx) { fx.dir().write("xdg/Kestrane/history.json", old); };
    o.read_history = failing_reads(failures);
    AppFixture f(o);
    app::App& a = f.app();
    const std::string file = model::history_path(f.data());
    const std::string why = "Earlier scans and receipts are not shown: the history file could not be read "
                            "(Input/output error (os error 5)). It is left as it is and read again before the next "
                            "save.";
    const std::string nothing_yet = "Nothing has been moved yet.";
    {
        const Page p = page(f);
        EXPECT_NE(p.joined().find(why), std::string::npos) << p.joined();
        EXPECT_EQ(p.joined().find(nothing_yet), std::string::npos);
    }

    f.frame();
    f.finish_scan(f.analysis("/srv/b", {{"x.bin", MB}}));
    f.frame();
    ASSERT_TRUE(a.toast);
    EXPECT_EQ(a.toast->text,
              "This scan is not saved yet: the history file could not be read (Input/output error (os error 5)).");
    EXPECT_EQ(testing_support::read_text(file), old);

    const model::Receipt mine{t + 100, "Reclaim", {stayed("/srv/b/x.bin")}};
    a.finish_receipt(mine);
    EXPECT_EQ(a.shown_receipt.open_receipt, 0u);
    ASSERT_TRUE(a.toast);
    EXPECT_NE(a.toast->text.find("Input/output error (os error 5)"), std::string::npos) << a.toast->text;
    EXPECT_EQ(testing_support::read_text(file), old);
    EXPECT_NE(page(f).joined().find(why), std::string::npos) << "still missing the earlier ones";

    // The file reads now.
    ASSERT_TRUE(a.start_scan("/srv/c"));
    f.finish_scan(f.analysis("/srv/c", {{"y.bin", MB}}));
    f.frame();
    EXPECT_FALSE(a.history.unread);
    ASSERT_EQ(a.history.receipts, (std::vector<model::Receipt>{earlier.receipts[0], mine}));
    EXPECT_EQ(a.shown_receipt.open_receipt, 1u) << "the card shows the same receipt";
    ASSERT_EQ(a.history.scans.size(), 3u);
    EXPECT_EQ(a.history.scans[0], earlier.scans[0]);
    EXPECT_EQ(a.history.scans[1].root, "/srv/b");
    EXPECT_EQ(a.history.scans[2].root, "/srv/c");
    EXPECT_EQ(model::History::load_from(file), a.history);
    EXPECT_EQ(page(f).joined().find(why), std::string::npos);
}

// Setting history.json aside on a volume without rename's no-replace flag,
// where the rename onto its stage was done and the answer lost: the History
// page says where the file may be for as long as that holds, past the
// toasts that follow, and no save writes anything meanwhile. Once the
// volume answers, the next save keeps it as history.json.bad, the page and
// a toast name that, and this run's records are written.
TEST(HistoryPage, ASetAsideWhoseAnswerWasLostShowsUntilItSettlesAndThenNamesWhereItIsKept) {
    AppFixture f(tall());
    app::App& a = f.app();
    const std::string file = model::history_path(f.data());
    f.dir().write("xdg/Kestrane/history.json", "not json");
    a.history.keep_aside = true;  // as a load finds a file that will never read
    trash_test::FailingFs fs;
    fs.no_noreplace = true;
    trash_test::RENAME_ANSWERS[0].given_by(fs);  // EIO after the rename was done
    a.history_fs = &fs;

    f.frame();
    f.finish_scan(f.analysis("/srv/b", {{"x.bin", MB}}));
    f.frame();
    std::vector<std::string> names = testing_support::names_in(f.data());
    ASSERT_EQ(names.size(), 1u);
    const std::string stage = f.data() + "/" + names[0];
    const std::string unsettled = "The history file could not be read, and setting it aside could not tell whether "
                                  "it moved (Input/output error (os error 5)): it is at " +
                                  file + " or at " + stage + ". Nothing is saved until it is set aside.";
    ASSERT_TRUE(a.toast);
    EXPECT_EQ(a.toast->text, unsettled);
    EXPECT_NE(page(f).joined().find(unsettled), std::string::npos);

    // A receipt's toast takes the toast's place; the page still says it,
    // and the save writes nothing, at the file's name or beside it.
    a.finish_receipt(model::Receipt{::time(nullptr), "Reclaim", {stayed("/srv/b/x.bin")}});
    ASSERT_TRUE(a.toast);
    EXPECT_NE(a.toast->text, unsettled);
    const Page still = page(f);
    EXPECT_NE(still.joined().find(unsettled), std::string::npos);
    EXPECT_EQ(testing_support::names_in(f.data()), names);
    EXPECT_EQ(testing_support::read_text(stage), "not json");

    // The volume answers.
    a.history_fs = &sys::Fs::real();
    ASSERT_TRUE(a.start_scan("/srv/c"));
    f.finish_scan(f.analysis("/srv/c", {{"y.bin", MB}}));
    f.frame();
    const std::string kept = "The history file could not be read, so it was kept as " + f.data() +
                             "/history.json.bad and a new history begins.";
    ASSERT_TRUE(a.toast);
    EXPECT_EQ(a.toast->text, kept);
    const Page settled = page(f);
    EXPECT_NE(settled.joined().find(kept), std::string::npos);
    EXPECT_EQ(settled.joined().find("Nothing is saved until"), std::string::npos);
    EXPECT_EQ(testing_support::names_in(f.data()), (std::vector<std::string>{"history.json", "history.json.bad"}));
    EXPECT_EQ(testing_support::read_text(f.data() + "/history.json.bad"), "not json");
    EXPECT_EQ(model::History::load_from(file), a.history);
    EXPECT_EQ(a.history.scans.size(), 2u);
    EXPECT_EQ(a.history.receipts.size(), 1u);
}

// A receipt of 10,000 items lays out only the rows in view. Until the
// Trash count has answered for them its rows show no state and no Put
// back, and its summary says nothing of what is left; once it has, the
// rows in view say "emptied" and so does the summary.
TEST(HistoryPage, RowsInViewShowOnlyWhatTheCountAnswered) {
    AppFixture f;
    app::App& a = f.app();
    model::ReceiptItem gone;
    gone.original = "/srv/x";
    gone.trashed = f.dir() / "nowhere";
    gone.reclaim = MB;
    gone.outcome = "Moved to the Trash";
    a.history.receipts = {model::Receipt{::time(nullptr), "Reclaim", std::vector<model::ReceiptItem>(10'000, gone)}};
    a.figures.trash_count.follow(a.history);
    Page p = page(f);
    EXPECT_EQ(p.count("emptied"), 0u);
    EXPECT_EQ(p.count("Put back"), 0u);
    const std::string summary = model::date(a.history.receipts[0].at, true) + ": 10,000 items moved to the Trash.";
    EXPECT_NE(p.joined().find(summary), std::string::npos) << p.joined();
    EXPECT_EQ(p.joined().find("None of it"), std::string::npos) << p.joined();
    EXPECT_EQ(p.joined().find("still there"), std::string::npos) << p.joined();

    ASSERT_TRUE(f.count_trash());
    p = page(f);
    EXPECT_GT(p.count("emptied"), 5u);
    EXPECT_LT(p.count("emptied"), 40u);
    EXPECT_NE(p.joined().find(summary + " None of it is left in the Trash."), std::string::npos) << p.joined();
}

// What a move just made shows at once, before any count answers: its items
// are in the Trash, with Put back, in the rows, the summary and the
// sidebar's figure. Then the count's answer: here one of them was emptied
// meanwhile. When a save puts earlier receipts read late before this run's,
// what the count answered stays with each item; the earlier items wait for
// a count of their own and show no state until then.
TEST(HistoryPage, AMoveShowsAtOnceAndAnswersStayWithTheirItemsWhenEarlierReceiptsJoin) {
    int failures = 2;  // at start, then the receipt's save
    AppFixture::Options o = tall();
    o.before = [&](AppFixture& fx) {
        model::ReceiptItem old;
        old.original = "/srv/old.bin";
        old.trashed = fx.dir() / "xdg/Trash/files/old.bin";  // emptied long ago
        old.reclaim = 9 * MB;
        old.outcome = "Moved to the Trash";
        model::History earlier;
        earlier.receipts = {model::Receipt{1'700'000'000, "Reclaim", {old}}};
        fx.dir().write("xdg/Kestrane/history.json", model::to_json(earlier));
    };
    o.read_history = failing_reads(failures);
    AppFixture f(o);
    app::App& a = f.app();
    f.frame();
    f.fail_scan("not needed here");
    ASSERT_TRUE(f.settle_jobs());

    model::Receipt receipt{::time(nullptr), "Reclaim", {}};
    ASSERT_NO_FATAL_FAILURE(move_two(f, receipt));
    ASSERT_EQ(::unlink(receipt.items[1].trashed->c_str()), 0);  // emptied by another program at once
    a.finish_receipt(receipt);
    Page p = page(f);
    EXPECT_EQ(p.count("Put back"), 2u);
    EXPECT_NE(p.joined().find("2 items moved to the Trash. 1.6 MB of it is still there to empty."), std::string::npos)
        << p.joined();
    EXPECT_EQ(a.figures.trash_bytes, 1'600'000u);

    ASSERT_TRUE(f.settle_jobs());
    p = page(f);
    EXPECT_EQ(p.count("Put back"), 1u);
    EXPECT_EQ(p.count("emptied"), 1u);
    EXPECT_EQ(a.figures.trash_bytes, 800'000u);

    // The file reads now: the next save puts its receipt first.
    ASSERT_TRUE(a.save_history());
    ASSERT_EQ(a.history.receipts.size(), 2u);
    ASSERT_EQ(a.history.receipts[0].items[0].original, "/srv/old.bin");
    f.frame();
    p = page(f);
    EXPECT_EQ(p.count("Put back"), 1u);
    EXPECT_EQ(p.count("emptied"), 1u);
    EXPECT_EQ(p.count("not connected"), 0u);
    EXPECT_EQ(a.figures.trash_bytes, 800'000u);
    const std::string old_line = model::date(1'700'000'000, true) + ": 1 item moved to the Trash.";
    EXPECT_NE(p.joined().find(old_line), std::string::npos) << p.joined();
    EXPECT_EQ(p.joined().find(old_line + " None"), std::string::npos) << "the earlier receipt, not answered for yet";

    ASSERT_TRUE(f.count_trash());
    p = page(f);
    EXPECT_EQ(p.count("emptied"), 2u);
}
