// The receipt of a move: finishing it (the history file, the toast, the
// figures and caches), its card (rows, figures, the text under them, the
// buttons), and sharing the result through the clipboard and a saved
// picture.

#include <sys/stat.h>

#include <ctime>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/kit/share.h"
#include "app/kit/widgets.h"
#include "app/shell/app.h"
#include "app/shell/receipt_view.h"
#include "system/trash.h"
#include "tests/support/app_fixture.h"
#include "tests/support/painted_texts.h"
#include "tests/support/recording_painter.h"
#include "tests/support/tip_seen.h"

using testing_support::AppFixture;
using testing_support::RecordingPainter;
using Call = testing_support::FakeDesktop::Call;

namespace {

constexpr float CARD_WIDTH = 330;

model::ReceiptItem moved(std::string original, std::string trashed, uint64_t reclaim,
                         std::optional<std::string> rule = std::nullopt) {
    model::ReceiptItem item;
    item.original = std::move(original);
    item.trashed = std::move(trashed);
    item.reclaim = reclaim;
    item.alloc = reclaim;
    item.outcome = "Moved to the Trash";
    item.rule = std::move(rule);
    return item;
}

model::ReceiptItem stayed(std::string original, std::string why) {
    model::ReceiptItem item;
    item.original = std::move(original);
    item.reclaim = 7'000'000;
    item.outcome = std::move(why);
    return item;
}

// An item whose move to the Trash could not be told.
model::ReceiptItem untold(std::string original) {
    model::ReceiptItem item = stayed(original, "Stayed: could not tell whether it moved (Input/output error (os error "
                                               "5)): it is at " + original + " or at /t/x");
    item.untold = model::Untold{"/t/x", "2026-01-02T03:04:05"};
    return item;
}

model::Receipt receipt_of(std::vector<model::ReceiptItem> items, int64_t at = ::time(nullptr)) {
    return model::Receipt{at, "Reclaim", std::move(items)};
}

// What one frame of the card painted: its texts in order.
using Painted = testing_support::PaintedTexts;

// One frame of the fixture's context in which only `draw` paints, in a
// window of its own; what it asks for is carried out after it.
Painted frame_of(AppFixture& f, const std::function<void(app::Asks&)>& draw) {
    ImGui::SetCurrentContext(f.context());
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 860));
    ImGui::Begin("##receipt-test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    RecordingPainter painter;
    app::Asks asks;
    {
        widgets::PaintInto into(painter);
        draw(asks);
    }
    f.app().apply(std::move(asks));
    ImGui::End();
    ImGui::Render();
    return Painted::of(painter);
}

// The card of receipt `index`, CARD_WIDTH wide.
Painted card_frame(AppFixture& f, size_t index) {
    return frame_of(f, [&](app::Asks& asks) { f.app().receipt_card(index, CARD_WIDTH, asks); });
}

// Clicks the card's text `label` (a button's caption): the pointer there,
// pressed, released, a frame each. What the frame after the release
// painted: the one the App asks for to show what the click changed.
Painted click(AppFixture& f, size_t index, std::string_view label) {
    const std::optional<ImVec2> at = card_frame(f, index).at(label);
    EXPECT_TRUE(at) << "no " << label << " on the card";
    if (!at) return {};
    f.io().MousePos = *at;
    card_frame(f, index);
    f.io().MouseDown[0] = true;
    card_frame(f, index);
    f.io().MouseDown[0] = false;
    card_frame(f, index);
    Painted released = card_frame(f, index);
    f.io().MousePos = ImVec2(-1, -1);
    return released;
}

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// Each receipt finished is in history.json at once, its card is open, the
// toast tells the counts (the moved count in words grouped with commas, the
// stayed count in plain digits) and the figures and caches are fresh.
TEST(Receipt, FinishingStoresSavesOpensAndTells) {
    AppFixture f;
    app::App& a = f.app();
    const int64_t at = ::time(nullptr);
    // Two items really moved to the Trash: they make up what waits there.
    auto trash = [&](const std::string& path) {
        f.dir().write("home/" + path, "x");
        const auto moved_to = sys::move_to_trash(f.home() + "/" + path);
        EXPECT_TRUE(moved_to) << moved_to.error();
        return moved_to.value_or("");
    };
    const std::string npm = trash(".npm/_cacache");
    const std::string film = trash("Videos/film.mkv");
    std::vector<model::ReceiptItem> many(1233, moved("/data/shot.raw", "/nowhere/shot.raw", 1'000'000));
    many.insert(many.end(), 1500, stayed("/data/kept.raw", "It changed after the scan."));

    struct Case {
        const char* name;
        std::vector<model::ReceiptItem> items;
        std::string toast;
        std::vector<std::string> shown;      // texts the card paints
        std::vector<std::string> not_shown;
        size_t stayed_rows;
        std::string note;  // how the text under the figures begins
    };
    const Case cases[] = {
        {"all moved",
         {moved(f.home() + "/.npm/_cacache", npm, 3'000'000, "RX-021"), moved(f.home() + "/Videos/film.mkv", film, 2'000'000)},
         "Moved 2 items to the Trash. 5.0 MB comes back when you empty it.",
         {"npm cache", "film.mkv", "3.0 MB", "2.0 MB", "Share the result"},
         {"Show the picture"},
         0,
         "Empty the Trash in your file manager to get the space back. Until then, anything can be put back from "
         "History."},
        {"1,233 moved and 1500 stayed", many,
         "Moved 1,233 items to the Trash, 1500 stayed. 1.23 GB comes back when you empty it.",
         {"shot.raw", "1.0 MB", "Share the result"},
         {},
         0,
         "1,500 items stayed because it changed or was in use after the scan."},
        {"three that all stayed",
         {stayed("/data/a", "It is in use."), stayed("/data/b", "It changed after the scan."),
          stayed("/data/c", "The Trash refused it.")},
         "Moved 0 items to the Trash, 3 stayed. 0 bytes comes back when you empty it.",
         {"a", "b", "c"},
         {"Share the result", "Show the picture"},
         3,
         "3 items stayed because it changed or was in use after the scan. Empty the Trash in your file manager"},
        {"an empty receipt", {}, "Moved 0 items to the Trash. 0 bytes comes back when you empty it.",
         {"Open the Trash", "Done"},
         {"Share the result", "stayed"},
         0,
         "Empty the Trash in your file manager to get the space back."},
        {"one stayed and one whose move could not be told", {stayed("/data/a", "It is in use."), untold("/data/u")},
         "Moved 0 items to the Trash, 1 stayed; 1 could not be told. 0 bytes comes back when you empty it.",
         {"a", "u", "could not tell"},
         {"Share the result"},
         1,
         "1 item stayed because it changed or was in use after the scan."},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        f.desktop.advance(std::chrono::seconds(7));
        a.explore_page.children_cache.list = std::vector<uint32_t>{1, 2};
        a.explore_page.tile_cache.list = std::vector<map::Tile>{};
        a.figures.facts = {};
        const model::Receipt receipt = receipt_of(c.items, at);

        a.finish_receipt(receipt);

        ASSERT_TRUE(a.toast);
        EXPECT_EQ(a.toast->text, c.toast);
        const model::History saved = model::History::load(f.data());
        ASSERT_EQ(saved.receipts.size(), i + 1);
        EXPECT_EQ(saved.receipts.back(), receipt);
        EXPECT_EQ(a.shown_receipt.open_receipt, i);
        EXPECT_EQ(a.figures.last_refresh, f.desktop.now());
        // What moved waits in the Trash as soon as it moved; the count
        // that follows finds what is really there.
        uint64_t moved_bytes = i == 0 ? 0 : 5'000'000;
        for (const model::ReceiptItem& item : receipt.items) moved_bytes += item.trashed ? item.reclaim : 0;
        EXPECT_EQ(a.figures.trash_bytes, moved_bytes);
        EXPECT_FALSE(a.explore_page.children_cache.list);
        EXPECT_FALSE(a.explore_page.tile_cache.list);
        ASSERT_TRUE(f.settle_jobs());
        EXPECT_EQ(a.figures.trash_bytes, 5'000'000u);
        EXPECT_GT(a.figures.facts.volume.total, 0u) << "the volume is read again";

        const Painted card = card_frame(f, *a.shown_receipt.open_receipt);
        EXPECT_TRUE(card.has("Moved to the Trash"));
        EXPECT_TRUE(card.has("5.0 MB")) << "what waits in the Trash";
        for (const std::string& t : c.shown) EXPECT_TRUE(card.has(t)) << t;
        for (const std::string& t : c.not_shown) EXPECT_FALSE(card.has(t)) << t;
        if (c.stayed_rows > 0) {
            EXPECT_EQ(card.count("stayed"), c.stayed_rows);
        }
        EXPECT_NE(card.joined().find(c.note), std::string::npos) << card.joined();
    }
    // The long receipt's box scrolls: only the rows in sight are drawn.
    const Painted long_card = card_frame(f, 1);
    EXPECT_GT(long_card.count("1.0 MB"), 5u);
    EXPECT_LT(long_card.count("1.0 MB"), 20u);
}

// A history that cannot be written keeps the receipt in memory, opens its
// card and says so after the result.
TEST(Receipt, FailedSaveIsTold) {
    AppFixture f;
    testing_support::remove_all(f.data());
    f.dir().write("xdg/Kestrane", "a file where the data folder goes");
    f.app().finish_receipt(receipt_of({moved("/data/a.bin", "/nowhere/a.bin", 1'000'000)}));
    ASSERT_TRUE(f.app().toast);
    EXPECT_EQ(f.app().toast->text,
              "Moved 1 item to the Trash. 1.0 MB comes back when you empty it. The receipt could not be saved: "
              "Not a directory (os error 20).");
    EXPECT_EQ(f.app().history.receipts.size(), 1u);
    EXPECT_EQ(f.app().shown_receipt.open_receipt, 0u);
}

// "Share the result" puts the picture on the clipboard, saves it, and says
// what happened as the clipboard and the save answered, in the frame of the
// click; "Show the picture" follows a save, whatever the clipboard did.
TEST(Receipt, SharingSaysWhatHappened) {
    AppFixture f;
    const std::string home = f.home();
    const std::string away = f.home() + ".away";
    struct Case {
        const char* name;
        bool downloads;  // a Downloads folder in home
        bool home_gone;  // the home folder is not there while sharing
        bool copies;     // what the clipboard answers
        std::string saved;  // the picture's path; empty: not saved
        std::string message;
    };
    const Case cases[] = {
        {"no Downloads: saved in home", false, false, true, home + "/Kestrane result.png",
         "Saved to home and copied. Paste it into a post, or attach the file."},
        {"the clipboard fails", true, false, false, home + "/Downloads/Kestrane result.png",
         "Saved to Downloads. Attach the file to a post."},
        {"the save fails", false, true, true, "",
         "Copied, but it could not be saved: No such file or directory (os error 2)"},
        {"both fail", false, true, false, "", "It could not be saved or copied: No such file or directory (os error 2)"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        if (c.downloads) f.dir().mkdir("home/Downloads");
        f.desktop.copy_succeeds = c.copies;
        f.desktop.calls.clear();
        f.app().finish_receipt(receipt_of({moved("/data/a.bin", "/nowhere/a.bin", 4'000'000)}));
        const size_t index = *f.app().shown_receipt.open_receipt;
        ASSERT_EQ(index, i);

        if (c.home_gone) {
            ASSERT_EQ(std::rename(home.c_str(), away.c_str()), 0);
        }
        const Painted after = click(f, index, "Share the result");
        if (c.home_gone) {
            ASSERT_EQ(std::rename(away.c_str(), home.c_str()), 0);
        }

        EXPECT_EQ(f.desktop.calls, (std::vector<Call>{{"copy_image", "1200x630"}}));
        EXPECT_EQ(f.desktop.copied.size(), share::CANVAS_BYTES);
        EXPECT_NE(after.joined().find(c.message), std::string::npos) << after.joined();
        ASSERT_TRUE(f.app().shown_receipt.share_outcome);
        EXPECT_EQ(f.app().shown_receipt.share_outcome->receipt, index);

        const Painted next = card_frame(f, index);
        EXPECT_NE(next.joined().find(c.message), std::string::npos) << "the message stays";
        if (c.saved.empty()) {
            EXPECT_TRUE(next.has("Share the result")) << "to try again";
            EXPECT_FALSE(next.has("Show the picture"));
            continue;
        }
        EXPECT_TRUE(exists(c.saved));
        EXPECT_FALSE(next.has("Share the result"));
        click(f, index, "Show the picture");
        EXPECT_EQ(f.desktop.calls.back(), (Call{"reveal", c.saved}));
    }
}

// Two receipts alike, made within one second: sharing one leaves the
// other's card with its own button and no message, also where the card is
// drawn from a copy of the receipt that open_receipt names.
TEST(Receipt, ReceiptsOfOneSecondKeepTheirOwnOutcome) {
    AppFixture f;
    app::App& a = f.app();
    const model::Receipt receipt = receipt_of({moved("/data/a.bin", "/nowhere/a.bin", 4'000'000)});
    a.finish_receipt(receipt);
    a.finish_receipt(receipt);
    click(f, 1, "Share the result");

    for (size_t index : {0, 1}) {
        SCOPED_TRACE(index);
        a.shown_receipt.open_receipt = index;
        const bool shared = index == 1;
        for (const Painted& card :
             {card_frame(f, index), frame_of(f, [&](app::Asks& asks) { a.receipt_card(model::Receipt(receipt), CARD_WIDTH, asks); })}) {
            EXPECT_EQ(card.has("Share the result"), !shared);
            EXPECT_EQ(card.has("Show the picture"), shared);
            EXPECT_EQ(card.joined().find("Saved to home and copied.") != std::string::npos, shared) << card.joined();
        }
    }
}

// The card's own sentences are in this system's words, the item's title is
// shown as it is named, "Open the Trash" opens it through the desktop, and
// "Done" closes the card so that the plan card comes back.
TEST(Receipt, WordsAndButtons) {
    AppFixture f;
    f.app().finish_receipt(receipt_of({moved(f.home() + "/Finder", "/nowhere/Finder", 2'000'000),
                                       stayed("/data/Finder notes", "Finder had it open.")}));
    const Painted card = card_frame(f, 0);
    EXPECT_TRUE(card.has("Finder"));
    EXPECT_TRUE(card.has("Finder notes"));
    EXPECT_TRUE(card.has("Free on this computer now"));
    EXPECT_NE(card.joined().find("1 item stayed because it changed or was in use after the scan. Empty the Trash "
                                 "in your file manager to get the space back; until then, anything can be put back "
                                 "from History."),
              std::string::npos)
        << card.joined();

    click(f, 0, "Open the Trash");
    EXPECT_EQ(f.desktop.calls, (std::vector<Call>{{"open_trash", ""}}));
    EXPECT_EQ(f.app().shown_receipt.open_receipt, 0u);
    click(f, 0, "Done");
    EXPECT_FALSE(f.app().shown_receipt.open_receipt);
}

// The hover texts of a receipt's rows in the App's window at 1080 × 750: on
// the card of the receipt just made (inside its box of rows, a child window
// without padding) and on the History page. Each is a tooltip of its own on
// top of the page, filled under its text and padded as the theme pads
// windows, its text wrapped and the whole of it inside the window.
TEST(Receipt, RowHoverTextsAreWholeTooltipsOverThePage) {
    AppFixture f(AppFixture::Options{.display = ImVec2(1080, 750)});
    f.frame();  // starts the scan of "/"
    f.finish_scan(f.analysis("/r", {{"a/big.bin", 5'000'000}}));
    f.frame();
    std::string why;
    while (why.size() < 400) {
        why += "It changed after the scan: " + f.home() + "/Projects/shop/target/release/build/out was written to "
               "by another program, so it stayed where it was. ";
    }
    why.resize(400);
    const std::string folder = "/Projects/archive/2023/exports/quarterly-report-drafts-kept-for-the-auditors/final";
    f.app().finish_receipt(receipt_of({stayed(f.home() + folder + "/report.tar.gz", why),
                                       moved("/data/a.bin", "/nowhere/a.bin", 4'000'000)}));
    const std::string where = "~" + folder + "/report.tar.gz";

    RecordingPainter painter;
    auto frame = [&] {
        painter.clear();
        widgets::PaintInto into(painter);
        f.frame();
    };
    struct Case {
        const char* name;
        app::View view;
        const char* pointed;  // the text the pointer rests on
        std::string shown;    // the hover text
    };
    const Case cases[] = {
        {"the card's item title", app::View::Reclaim, "report.tar.gz", where},
        {"the card's \"stayed\"", app::View::Reclaim, "stayed", why},
        {"a receipt's row on the History page", app::View::History, "report.tar.gz", why},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.app().view = c.view;
        f.io().MousePos = ImVec2(-100, -100);
        frame();
        const std::optional<ImVec2> at = Painted::of(painter).at(c.pointed);
        ASSERT_TRUE(at);
        f.io().MousePos = *at;
        frame();
        frame();
        const std::optional<testing_support::TipSeen> tip = testing_support::tip_seen();
        ASSERT_TRUE(tip);
        // The whole text, every glyph of it, wrapped.
        EXPECT_EQ(tip->glyphs_drawn, testing_support::glyphs_of(c.shown));
        EXPECT_GT(tip->lines, 1);
        EXPECT_TRUE(tip->topmost);
        EXPECT_EQ(tip->padding.x, ImGui::GetStyle().WindowPadding.x);
        EXPECT_EQ(tip->padding.y, ImGui::GetStyle().WindowPadding.y);
        EXPECT_TRUE(tip->fill_under_text);
        EXPECT_TRUE(tip->fill.Contains(tip->glyphs));
        const float m = widgets::TIP_MARGIN;
        EXPECT_TRUE(ImRect(m, m, 1080 - m, 750 - m).Contains(tip->window))
            << tip->window.Min.x << "," << tip->window.Min.y << " " << tip->window.Max.x << "," << tip->window.Max.y;
        EXPECT_FALSE(tip->window.Contains(*at)) << "over the pointer";
        // Nothing of it went to the page's painter.
        for (const auto& s : painter.of(RecordingPainter::Kind::Text)) EXPECT_NE(s.text, c.shown);
    }
}

TEST(ReceiptView, SumsCountWhatMovedAndWhatComesBack) {
    auto evicted = [](uint64_t reclaim, bool put_back) {
        model::ReceiptItem item = stayed("/data/e", "Evicted.");
        item.evicted = true;
        item.reclaim = reclaim;
        item.put_back = put_back;
        return item;
    };
    auto back = [](model::ReceiptItem item) {
        item.put_back = true;
        return item;
    };
    struct Case {
        const char* name;
        std::vector<model::ReceiptItem> items;
        app::ReceiptSums sums;
    };
    const Case cases[] = {
        {"nothing", {}, {0, 0, 0}},
        {"moved and stayed", {moved("/a", "/t/a", 5), stayed("/b", "In use."), moved("/c", "/t/c", 7)}, {2, 1, 12}},
        {"put back gives nothing", {moved("/a", "/t/a", 5), back(moved("/c", "/t/c", 7))}, {2, 0, 5}},
        {"evicted counts, unless put back", {evicted(9, false), evicted(4, true)}, {0, 2, 9}},
        {"the sum saturates", {moved("/a", "/t/a", UINT64_MAX), moved("/b", "/t/b", 3)}, {2, 0, UINT64_MAX}},
        {"a move that could not be told is neither, and gives nothing",
         {moved("/a", "/t/a", 5), untold("/b"), stayed("/c", "In use.")}, {1, 1, 5, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const app::ReceiptSums s = app::sums_of(receipt_of(c.items));
        EXPECT_EQ(s.moved, c.sums.moved);
        EXPECT_EQ(s.stayed, c.sums.stayed);
        EXPECT_EQ(s.sum, c.sums.sum);
        EXPECT_EQ(s.untold, c.sums.untold);
    }
}

// The toast of a finished move counts what could not be told apart from
// what stayed, in as few words as the counts need.
TEST(ReceiptView, TheToastCountsWhatCouldNotBeToldApart) {
    struct Case {
        app::ReceiptSums sums;
        std::optional<std::string> not_saved;
        std::string toast;
    };
    const Case cases[] = {
        {{2, 0, 5'000'000, 0}, std::nullopt, "Moved 2 items to the Trash. 5.0 MB comes back when you empty it."},
        {{2, 1, 5'000'000, 0}, std::nullopt,
         "Moved 2 items to the Trash, 1 stayed. 5.0 MB comes back when you empty it."},
        {{1, 0, 5'000'000, 1}, std::nullopt,
         "Moved 1 item to the Trash; 1 could not be told. 5.0 MB comes back when you empty it."},
        {{0, 3, 0, 2}, std::string("full"),
         "Moved 0 items to the Trash, 3 stayed; 2 could not be told. 0 bytes comes back when you empty it. The "
         "receipt could not be saved: full."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toast);
        const app::ToastText t = app::receipt_toast(c.sums, c.not_saved);
        const std::vector<std::string_view> values(t.values.begin(), t.values.end());
        EXPECT_EQ(app::fill(t.templ, values), c.toast);
    }
}

TEST(ReceiptView, RowsShowTitlesPathsAndOutcomesAsStored) {
    testing_support::TempDir home;
    testing_support::ScopedEnv env("HOME", home.path());
    struct Case {
        const char* name;
        model::ReceiptItem item;
        std::string title, where, size, outcome;
    };
    const Case cases[] = {
        {"a rule found by its id", moved(home / ".npm/_cacache", "/t/x", 1'500'000, "RX-021"), "npm cache",
         "~/.npm/_cacache", "1.5 MB", ""},
        {"an id no rule has", moved(home / ".npm/_cacache", "/t/x", 1'500'000, "RX-02"), "_cacache", "~/.npm/_cacache",
         "1.5 MB", ""},
        {"stayed, its reason as stored", stayed("/data/Finder\nlog", "Finder had it open."), "Finder\uFFFDlog",
         "/data/Finder\uFFFDlog", "", "Finder had it open."},
        {"could not be told, its words as stored", untold("/data/x"), "x", "/data/x", "",
         "Stayed: could not tell whether it moved (Input/output error (os error 5)): it is at /data/x or at /t/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const app::ReceiptRow row = app::receipt_row(c.item);
        EXPECT_EQ(row.title, c.title);
        EXPECT_EQ(row.where, c.where);
        EXPECT_EQ(row.moved, c.item.trashed.has_value());
        EXPECT_EQ(row.untold, c.item.untold.has_value());
        EXPECT_EQ(row.size, c.size);
        EXPECT_EQ(row.outcome, c.outcome);
    }
    EXPECT_EQ(app::saved_folder("/home/u/Downloads/Kestrane result.png"), "Downloads");
    EXPECT_EQ(app::saved_folder("/home/Finder/Kestrane result.png"), "Finder");
    EXPECT_EQ(app::saved_folder("/Kestrane result.png"), "Downloads") << "the root has no name";
    EXPECT_EQ(app::saved_folder("Kestrane result.png"), "Downloads");
}
