// The Search page: its texts and marks from plain values, the glyphs they
// need, and the page in a headless App on a fake clock: typing and the
// debounce, Tab, chips, examples, Enter, and the results list's clicks.

#include "app/shell/search_view.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/theme.h"
#include "app/kit/widgets.h"
#include "app/kit/wording.h"
#include "app/model/format.h"
#include "app/shell/app.h"
#include "app/shell/tasks.h"
#include "base/text.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fixtures.h"
#include "tests/support/recording_painter.h"

using namespace std::chrono_literals;
using app::search_view::StatusFacts;
using testing_support::AppFixture;
using testing_support::RecordingPainter;
using testing_support::TreeRow;
using Kind = RecordingPainter::Kind;

namespace {

// ---- Texts and marks --------------------------------------------------------

app::SearchReply reply(std::string text, size_t listed, uint64_t total, double seconds,
                       std::vector<std::string> problems = {}) {
    app::SearchReply r;
    r.text = std::move(text);
    r.matches.assign(listed, 1);
    r.total = total;
    r.seconds = seconds;
    r.problems = std::move(problems);
    return r;
}

}  // namespace

TEST(SearchStatus, FirstThatApplies) {
    const app::SearchReply one = reply("three", 1, 1, 0.042);
    const app::SearchReply many = reply("photos", 2000, 12345, 1.5);
    const app::SearchReply mac = reply("this Mac Finder", 3, 3, 0.005);
    const app::SearchReply bad = reply("size>zz ext:pdf", 4, 4, 0.01, {"\"size>zz\": write a size like 500m or 2g", "x"});
    struct Case {
        const char* name;
        StatusFacts facts;
        std::string want;
    };
    const Case cases[] = {
        {"one result, seconds with two decimals", {.reply = &one, .place = "~/r"}, "1 result for “three” in ~/r · 0.04 s"},
        {"the total, not the rows listed", {.reply = &many, .place = "Home"}, "12,345 results for “photos” in Home · 1.50 s"},
        // The user's text and the place are data: only the template is reworded.
        {"the query and place as typed", {.reply = &mac, .place = "My Mac"}, "3 results for “this Mac Finder” in My Mac · 0.01 s"},
        {"the first problem instead of the count", {.reply = &bad, .place = "~/r"}, "\"size>zz\": write a size like 500m or 2g"},
        {"searching", {.searching = true, .reply = &one, .node_count = 12345}, "Searching 12,345 items…"},
        {"asking the whole disk", {.searching = true, .asking = true, .reply = &one}, "Asking search…"},
        {"the whole disk's answer", {.whole_disk_found = 3, .reply = &one}, "search found 3 items anywhere on this computer"},
        {"nothing yet", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app::search_view::status(c.facts), c.want);
    }
}

TEST(SearchStatus, ProblemsKeepTheKeyAsTyped) {
    struct Case {
        std::string problem;
        std::string want;
    };
    const Case cases[] = {
        {"\"size>zz\": write a size like 500m or 2g", "\"size>zz\": write a size like 500m or 2g"},
        // "Mac" in the key would read "computer" if the key were reworded.
        {"\"is:Mac\": is: takes reviewable, developer, personal, protected, shared or unknown",
         "\"is:Mac\": is: takes reviewable, developer, personal, protected, shared or unknown"},
        {"\"kind:a\": b\": kind is file, folder or link", "\"kind:a\": b\": kind is file, folder or link"},
        {"\"size>\tx\": write a size like 500m or 2g", "\"size>\uFFFDx\": write a size like 500m or 2g"},
        {"no key here, this Mac", "no key here, this computer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        EXPECT_EQ(app::search_view::problem_text(c.problem), c.want);
    }
}

TEST(SearchHead, ChipsProblemsAndTheCompletionsCaption) {
    struct Case {
        std::string text;
        bool blank;
        size_t chips, problems;
        std::string_view caption;
    };
    const Case cases[] = {
        {"", true, 0, 0, ""},
        {" \t ", true, 0, 0, ""},
        {"videos over 1gb", false, 2, 0, "Finish with"},
        {"videos over 1gb ", false, 2, 0, "Add"},
        {"café ", false, 1, 0, "Add"},
        {"size>zz", false, 0, 1, "Finish with"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const app::search_view::Head h = app::search_view::head(c.text, "/home/u");
        EXPECT_EQ(h.blank, c.blank);
        EXPECT_EQ(h.chips.size(), c.chips);
        EXPECT_EQ(h.problems.size(), c.problems);
        if (!c.blank && !h.suggestions.empty()) {
            EXPECT_EQ(h.caption, c.caption);
        }
    }
}

TEST(SearchMarks, TrashBeatsPlanAndOnlyWholeFolders) {
    AppFixture f;
    auto a = f.analysis("/r", {{"a/x.bin", 1000}, {"ab/y.bin", 1000}, {"c/z.bin", 1000}});
    const int64_t scanned = static_cast<int64_t>(a->scanned_at);
    auto receipt = [](int64_t at, std::string original, bool trashed, bool put_back) {
        model::Receipt r;
        r.at = at;
        model::ReceiptItem item;
        item.original = std::move(original);
        if (trashed) item.trashed = "/home/u/.local/share/Trash/files/x";
        item.put_back = put_back;
        r.items.push_back(item);
        return r;
    };
    auto planned = [](std::string path) {
        model::PlanItem p;
        p.path = std::move(path);
        return p;
    };
    struct Case {
        const char* name;
        std::vector<model::Receipt> receipts;
        std::vector<model::PlanItem> plan;
        std::string path;
        std::string want;
    };
    const std::string trash = "  · in the Trash", in_plan = "  · in plan";
    const Case cases[] = {
        {"nothing", {}, {}, "/r/a/x.bin", ""},
        {"its folder planned", {}, {planned("/r/a")}, "/r/a/x.bin", in_plan},
        {"a folder that only starts like its own", {}, {planned("/r/a")}, "/r/ab/y.bin", ""},
        {"its folder moved since the scan", {receipt(scanned + 5, "/r/a", true, false)}, {}, "/r/a/x.bin", trash},
        {"the Trash mark wins", {receipt(scanned, "/r/a/x.bin", true, false)}, {planned("/r/a")}, "/r/a/x.bin", trash},
        {"moved before the scan", {receipt(scanned - 5, "/r/a", true, false)}, {planned("/r/a")}, "/r/a/x.bin", in_plan},
        {"put back", {receipt(scanned + 5, "/r/a", true, true)}, {}, "/r/a/x.bin", ""},
        {"not moved", {receipt(scanned + 5, "/r/a", false, false)}, {}, "/r/a/x.bin", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model::History h;
        h.receipts = c.receipts;
        model::Plan plan;
        for (const model::PlanItem& item : c.plan) plan.add(item);
        EXPECT_EQ(app::search_view::mark(*a, h, nullptr, plan, c.path), c.want);
    }
}

TEST(SearchRows, FiguresOfAFolderAndAFile) {
    Node folder;
    folder.kind = kind::FOLDER;
    folder.alloc = 2'500'000;
    folder.reclaim = 1'000'000;
    folder.descendants = 12345;
    Node file;
    file.kind = kind::FILE;
    file.alloc = 4096;
    const app::search_view::Figures d = app::search_view::figures(folder);
    EXPECT_EQ(d.items, "12,345");
    EXPECT_EQ(d.on_disk, model::bytes(2'500'000));
    EXPECT_EQ(d.comes_back, model::bytes(1'000'000));
    EXPECT_EQ(app::search_view::figures(file).items, "1");
}

// Every character the page prints beyond ASCII is baked in each font that
// prints it; Dear ImGui would draw "?" for a missing one.
TEST(SearchFonts, EveryCharacterThePagePrintsHasAGlyph) {
    AppFixture f;  // installs the theme's fonts
    struct Case {
        theme::Family family;
        float em;
    };
    const Case cases[] = {
        {theme::Family::Proportional, 13},  // pills, names and marks, labels
        {theme::Family::Proportional, 16},  // the hint in the box
        {theme::Family::Medium, 13},        // the status
        {theme::Family::Monospace, 12.5f},  // the help box
        {theme::Family::Monospace, 11.5f},  // parent lines
    };
    const char32_t printed[] = {U'“', U'”', U'›', U'·', U'…', U'—', U'−'};
    for (const Case& c : cases) {
        const theme::Font font = theme::font(c.family, c.em);
        ASSERT_NE(font.face, nullptr);
        for (char32_t ch : printed) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(c.family) << " " << c.em << " U+" << std::hex
                                            << static_cast<uint32_t>(ch));
            EXPECT_NE(font.face->FindGlyphNoFallback(static_cast<ImWchar>(ch)), nullptr);
        }
    }
}

// ---- The page in a headless App ------------------------------------------------

namespace {

const std::vector<TreeRow> ROWS = {
    {"Pictures/beach.jpg", 3'000'000},
    {"Pictures/café.png", 2'000'000},
    {"Movies/trip.mp4", 50'000'000},
    {"Movies/old/clip.mov", 9'000'000},
    {"Documents/report.pdf", 100'000},
};

// An App that has scanned ROWS under /r and shows the Search page, with
// Dear ImGui's named keys standing for themselves.
struct Page {
    AppFixture f;
    app::App& a;
    app::SearchPage& s;

    Page() : a(f.app()), s(a.search_page) {
        ImGuiIO& io = f.io();
        for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
        io.MousePos = ImVec2(5, 5);
        f.frame();
        f.finish_scan(f.analysis("/r", ROWS));
        f.frame();
        a.view = app::View::Search;
        f.frame();
        f.frame();
    }

    // One frame, as painted.
    RecordingPainter seen() {
        RecordingPainter p;
        widgets::PaintInto into(p);
        f.frame();
        return p;
    }
    // A text put in the box from outside, searched at once. The box keeps
    // what it shows while it is being edited, unless asked to read it again.
    void search_for(std::string text) {
        s.search_text = std::move(text);
        s.focus_box = true;
        s.search_due = f.desktop.now();
        f.frame();
        wait_for_reply();
    }
    void type(const char* utf8) {
        f.io().AddInputCharactersUTF8(utf8);
        f.frame();
    }
    void tap(ImGuiKey key) {
        f.io().KeysDown[key] = true;
        f.frame();
        f.io().KeysDown[key] = false;
        f.frame();
    }
    // The top-left corner of the first text painted exactly so; a point far
    // off when none is.
    static ImVec2 where(const RecordingPainter& p, std::string_view text) {
        for (const auto& t : p.of(Kind::Text)) {
            if (t.text == text) return ImVec2(t.from.x + 2, t.from.y + 5);
        }
        ADD_FAILURE() << "not painted: " << text;
        return ImVec2(-100, -100);
    }
    static bool painted(const RecordingPainter& p, std::string_view text) {
        for (const auto& t : p.of(Kind::Text)) {
            if (t.text == text) return true;
        }
        return false;
    }
    void click_text(std::string_view text) { f.click(where(seen(), text)); }
    bool box_has_focus() {
        ImGuiContext& g = *f.context();
        return g.ActiveId != 0 && g.ActiveId == g.InputTextState.ID;
    }
    void wait_for_reply() { EXPECT_TRUE(f.settle_jobs()); }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        if (s.search_result) {
            for (uint32_t m : s.search_result->matches) out.emplace_back(a.analysis->tree.name(m));
        }
        return out;
    }
};

}  // namespace

TEST(SearchPage, TypingWaitsForAPauseAndClearingCancelsAtOnce) {
    Page p;
    ASSERT_TRUE(p.box_has_focus()) << "typing works without a click";
    for (const char* key : {"p", "h", "o", "t", "o", "s"}) {
        SCOPED_TRACE(key);
        p.f.desktop.advance(100ms);
        p.type(key);
        EXPECT_EQ(p.s.search_due, p.f.desktop.now() + 180ms) << "each key moves the search";
        EXPECT_FALSE(p.s.search_rx);
    }
    EXPECT_EQ(p.s.search_text, "photos");
    p.f.desktop.advance(179ms);
    p.f.frame();
    EXPECT_FALSE(p.s.search_rx) << "not before 180 ms";
    p.f.desktop.advance(1ms);
    p.f.frame();
    EXPECT_TRUE(p.s.search_rx) << "180 ms after the last key";
    EXPECT_FALSE(p.s.search_due) << "one search";
    p.wait_for_reply();
    EXPECT_EQ(p.names(), (std::vector<std::string>{"beach.jpg", "café.png"}));

    // A new word, then every character deleted before its search is due.
    p.type(" x");
    ASSERT_TRUE(p.s.search_due);
    for (size_t i = 0; i < std::string("photos x").size(); ++i) p.tap(ImGuiKey_Backspace);
    EXPECT_EQ(p.s.search_text, "");
    EXPECT_FALSE(p.s.search_due) << "the pending search is dropped";
    EXPECT_FALSE(p.s.search_result) << "the results go at once";
    // The examples are back.
    const RecordingPainter seen = p.seen();
    EXPECT_GT(Page::where(seen, "Large files").x, 0);
}

// Tab takes the first completion: the text is replaced, the box keeps the
// focus and what is typed next goes after the last character (counted in
// characters, not bytes); without completions Tab changes nothing.
TEST(SearchPage, TabTakesTheFirstCompletion) {
    Page p;
    struct Case {
        const char* typed;
        bool completes;
    };
    const Case cases[] = {
        {"vid", true},
        {"café ", true},
        {"zzqx", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        p.s.search_text.clear();
        p.s.focus_box = true;
        p.f.frame();
        p.type(c.typed);
        const std::vector<Suggestion> offered = Query::suggest(c.typed);
        ASSERT_EQ(!offered.empty(), c.completes);
        p.tap(ImGuiKey_Tab);
        const std::string want = c.completes ? offered.front().text : std::string(c.typed);
        EXPECT_EQ(p.s.search_text, want);
        EXPECT_TRUE(p.box_has_focus());
        if (c.completes) {
            EXPECT_FALSE(p.s.search_due) << "searched on the next frame";
            EXPECT_TRUE(p.s.search_rx);
        }
        p.type("Q");
        EXPECT_EQ(p.s.search_text, want + "Q") << "the cursor is after the last character";
        p.wait_for_reply();
    }
}

// A removed condition, a picked example, a completion and Enter each search
// on the next frame, without the wait.
TEST(SearchPage, ChipsExamplesAndEnterSearchAtOnce) {
    Page p;
    // An example.
    p.click_text("Large files");
    EXPECT_EQ(p.s.search_text, "files over 1gb");
    EXPECT_TRUE(p.s.search_due || p.s.search_rx);
    p.f.frame();
    EXPECT_TRUE(p.s.search_rx);
    EXPECT_TRUE(p.box_has_focus());
    p.wait_for_reply();

    // Taking out the only condition leaves an empty box: the examples show.
    p.s.search_text = "videos";
    p.s.focus_box = true;
    p.f.frame();
    p.f.desktop.advance(200ms);
    RecordingPainter seen = p.seen();
    const app::search_view::Head head = app::search_view::head("videos", p.a.analysis->home);
    ASSERT_EQ(head.chips.size(), 1u);
    p.f.click(Page::where(seen, head.chips[0]));
    EXPECT_EQ(p.s.search_text, "");
    EXPECT_FALSE(p.s.search_result);
    seen = p.seen();
    EXPECT_GT(Page::where(seen, "Large files").x, 0);

    // Enter searches without waiting.
    p.type("trip");
    ASSERT_EQ(p.s.search_due, p.f.desktop.now() + 180ms);
    p.tap(ImGuiKey_Enter);
    EXPECT_TRUE(p.s.search_rx) << "started by the frame after Enter";
    p.wait_for_reply();
    EXPECT_EQ(p.names(), std::vector<std::string>{"trip.mp4"});
    EXPECT_TRUE(p.box_has_focus()) << "typing goes on";
}

// The header under the box is read once per text: frames that keep the
// text read nothing again, a new text is read in the frame that shows it.
TEST(SearchPage, TheHeaderIsReadOncePerText) {
    Page p;
    p.s.search_text = "videos";
    p.s.focus_box = true;  // the box reads the text again
    p.f.frame();
    const uint64_t built = p.s.head.built();
    for (int i = 0; i < 3; ++i) p.f.frame();
    EXPECT_EQ(p.s.head.built(), built);

    p.s.search_text = "videos over 1gb";
    p.s.focus_box = true;
    const RecordingPainter seen = p.seen();
    ASSERT_EQ(p.s.search_text, "videos over 1gb");
    EXPECT_EQ(p.s.head.built(), built + 1);
    for (const std::string& chip : app::search_view::head(p.s.search_text, p.a.analysis->home).chips) {
        EXPECT_TRUE(Page::painted(seen, chip)) << chip;
    }
}

// A click selects a result and keeps the page; a double click shows its
// folder in Explore with it selected, the folder shown before kept for Back.
TEST(SearchPage, ClickSelectsAndDoubleClickOpensTheFolder) {
    Page p;
    p.a.explore_page.folder = 0;
    p.search_for("clip");
    const uint32_t clip = p.s.search_result->matches.at(0);
    const ImVec2 row = Page::where(p.seen(), "clip.mov");

    p.f.click(row);
    EXPECT_EQ(p.a.selected, clip);
    EXPECT_EQ(p.a.view, app::View::Search);

    p.f.click(row);
    p.f.click(row);
    EXPECT_EQ(p.a.view, app::View::Explore);
    EXPECT_EQ(p.a.selected, clip);
    EXPECT_EQ(p.a.explore_page.folder, p.a.analysis->tree.node(clip).parent);
    EXPECT_EQ(p.a.explore_page.back_stack, std::vector<uint32_t>{0});
}

// The results list's buttons: the whole-disk search of a text made only of
// keys says why it starts nothing; Clear empties the box and the list.
TEST(SearchPage, WholeDiskSearchOfKeysOnlyAndClear) {
    Page p;
    p.search_for("size>1g ext:pdf");
    const std::string spotlight = platform::say("Search the whole Mac with Spotlight").str();
    p.click_text(spotlight);
    ASSERT_TRUE(p.a.toast);
    EXPECT_EQ(p.a.toast->text, "Type a name for search to look for.");
    EXPECT_FALSE(p.s.whole_disk_rx);

    p.click_text("Clear");
    EXPECT_EQ(p.s.search_text, "");
    EXPECT_FALSE(p.s.search_result);
}

// The whole-disk search's answers replace the matches: a path in the scan
// selects its item, one outside it is shown in the file manager.
TEST(SearchPage, WholeDiskAnswersSelectOrReveal) {
    Page p;
    p.search_for("trip");
    p.s.whole_disk_results = {{"/r/Movies/trip.mp4", 50'000'000}, {"/elsewhere/notes.txt", 4096}};
    const RecordingPainter seen = p.seen();
    EXPECT_TRUE(Page::painted(seen, "search found 2 items anywhere on this computer"));
    EXPECT_FALSE(Page::painted(seen, platform::say("Search the whole Mac with Spotlight").str()));
    EXPECT_FALSE(Page::painted(seen, "Name")) << "no column header";

    p.f.click(Page::where(seen, "/elsewhere/notes.txt"));
    ASSERT_FALSE(p.f.desktop.calls.empty());
    EXPECT_EQ(p.f.desktop.calls.back().what, "reveal");
    EXPECT_EQ(p.f.desktop.calls.back().arg, "/elsewhere/notes.txt");
    EXPECT_FALSE(p.a.selected);

    p.f.click(Page::where(seen, "/r/Movies/trip.mp4"));
    ASSERT_TRUE(p.a.selected);
    EXPECT_EQ(p.a.analysis->tree.path(*p.a.selected), "/r/Movies/trip.mp4");
}

// A long list: the status counts every match, the list holds the 2000
// largest as 40-high rows, and only the rows in view are painted, also once
// it is scrolled to its end.
TEST(SearchPage, OnlyTheRowsInViewArePainted) {
    Page p;
    std::vector<TreeRow> rows;
    for (int i = 0; i < 2500; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "big/f_%04d.bin", i);
        rows.push_back({name, 10'000 + static_cast<uint64_t>(i) * 10});
    }
    p.a.start_scan("/long");
    p.f.frame();
    p.f.finish_scan(p.f.analysis("/long", rows));
    p.f.frame();
    p.search_for("f_");
    ASSERT_TRUE(p.s.search_result);
    ASSERT_EQ(p.s.search_result->matches.size(), app::SEARCH_LIMIT);

    auto painted_rows = [](const RecordingPainter& seen) {
        std::vector<std::string> names;
        for (const auto& t : seen.of(Kind::Text)) {
            if (t.text.starts_with("f_")) names.push_back(t.text);
        }
        return names;
    };
    ImGuiWindow* hits = nullptr;
    for (ImGuiWindow* w : p.f.context()->Windows) {
        if (std::string_view(w->Name).find("/hits_") != std::string_view::npos) hits = w;
    }
    ASSERT_NE(hits, nullptr);
    const float visible = hits->InnerRect.GetHeight();

    struct Case {
        const char* name;
        bool to_end;
        const char* first;
    };
    const Case cases[] = {{"the top", false, "f_2499.bin"}, {"the end", true, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.to_end) {
            ImGui::SetCurrentContext(p.f.context());
            ImGui::SetScrollY(hits, hits->ScrollMax.y);
            p.f.frame();
        }
        const RecordingPainter seen = p.seen();
        const std::vector<std::string> names = painted_rows(seen);
        EXPECT_FLOAT_EQ(hits->ContentSize.y, 2000 * 40.0f) << "every row counts as scroll height";
        ASSERT_FALSE(names.empty());
        EXPECT_LE(names.size(), static_cast<size_t>(visible / 40) + 2) << "the rows in view only";
        if (c.first) {
            EXPECT_EQ(names.front(), c.first);
        }
        if (c.to_end) {
            EXPECT_EQ(names.back(), "f_0500.bin") << "the 2000th largest";
        }
        bool status = false;
        for (const auto& t : seen.of(Kind::Text)) status = status || t.text.starts_with("2,500 results for “f_” in ");
        EXPECT_TRUE(status);
    }
}

// The subtitle wraps within the header's column, so the whole sentence
// shows however narrow the window the program allows.
TEST(SearchPage, TheSubtitleShowsWholeWithinTheColumn) {
    const std::string sentence =
        "Everything in this scan of /r. Type plain words, like “videos over 1gb in downloads”, or keys like size>1g.";
    const ImVec2 windows[] = {{1360, 860}, {1080, 750}};
    Page p;
    for (const ImVec2 window : windows) {
        SCOPED_TRACE(window.x);
        p.f.io().DisplaySize = window;
        p.f.frame();
        const RecordingPainter painted = p.seen();
        const ImGuiWindow* central = p.f.window("central");
        ASSERT_TRUE(central);
        const float column_right = central->Rect().Max.x - 24;
        std::optional<float> title_y;
        std::string joined;
        for (const auto& t : painted.of(Kind::Text)) {
            if (t.text == "Search" && t.family == theme::Family::Title) title_y = t.from.y;
            const bool subtitle_line = title_y && t.from.y > *title_y && t.from.y < *title_y + 90 &&
                                       t.family == theme::Family::Proportional && t.em == 13 &&
                                       t.colour == theme::colour(theme::col::MUTED);
            if (!subtitle_line) continue;
            EXPECT_LE(t.from.x + widgets::measure(t.family, t.em, t.text).x, column_right + 0.5f) << t.text;
            joined += (joined.empty() ? "" : " ") + std::string(text::trim(t.text));
        }
        EXPECT_EQ(joined, sentence);
    }
}


// The empty box's hint ends inside the box, cut after a whole character
// with an ellipsis where the box is too narrow for all of it.
TEST(SearchPage, TheHintEndsInsideTheBox) {
    const std::string hint = "Try “old installers”, “photos over 20mb” or “not opened in a year”";
    struct Case {
        ImVec2 window;
        bool whole;
    };
    const Case cases[] = {{{1360, 860}, true}, {{1080, 750}, false}};
    Page p;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window.x);
        p.f.io().DisplaySize = c.window;
        p.f.frame();
        const RecordingPainter painted = p.seen();
        std::optional<ImRect> box;
        for (const auto& s : painted.of(Kind::Fill)) {
            if (s.colour == theme::colour(theme::col::RAISED) && s.rect.GetHeight() == 46) box = s.rect;
        }
        ASSERT_TRUE(box);
        const float inner_right = box->Max.x - 13;  // inside its margin and outline
        std::optional<RecordingPainter::Shape> shown;
        for (const auto& t : painted.of(Kind::Text)) {
            if (t.family == theme::Family::Proportional && t.em == 16 && t.colour == theme::colour(theme::col::FAINT)) {
                shown = t;
            }
        }
        ASSERT_TRUE(shown);
        EXPECT_LE(shown->from.x + widgets::measure(shown->family, shown->em, shown->text).x, inner_right);
        if (c.whole) {
            EXPECT_EQ(shown->text, hint);
        } else {
            ASSERT_TRUE(shown->text.ends_with("…")) << shown->text;
            const std::string kept = shown->text.substr(0, shown->text.size() - std::string_view("…").size());
            EXPECT_TRUE(hint.starts_with(kept)) << shown->text;
            // One more character would not fit.
            size_t next = kept.size() + 1;
            while (next < hint.size() && (static_cast<unsigned char>(hint[next]) & 0xC0) == 0x80) ++next;
            const std::string one_more = hint.substr(0, next) + "…";
            EXPECT_GT(shown->from.x + widgets::measure(shown->family, shown->em, one_more).x, inner_right);
        }
    }
}
