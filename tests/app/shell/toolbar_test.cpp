// The toolbar: which crumbs fit, the root crumb's icon, the empty parts
// that move the window, and the bar as the App draws it: Back, Scan again,
// the crumbs' clicks, the filter's hand-over to Search and the label of the
// first scan.

#include "app/shell/toolbar_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "engine/lookup.h"
#include "app/kit/widgets.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fixtures.h"
#include "tests/support/recording_painter.h"

using app::Crumbs;
using app::View;
using testing_support::AppFixture;
using testing_support::RecordingPainter;

namespace {

// "l1/l2/.../l11/f.bin" under /r, and one loose file.
std::vector<testing_support::TreeRow> deep_rows() {
    std::string path;
    for (int i = 1; i <= 11; ++i) path += 'l' + std::to_string(i) + "/";
    return {{path + "f.bin", 5'000'000}, {"loose.bin", 1000}};
}

uint32_t node_at(const Tree& tree, int level) {
    std::string path = "/r";
    for (int i = 1; i <= level; ++i) path += "/l" + std::to_string(i);
    const std::optional<uint32_t> n = rules::lookup(tree, path);
    EXPECT_TRUE(n) << path;
    return n.value_or(0);
}

}  // namespace

TEST(Toolbar, CrumbsThatFit) {
    const Tree tree = testing_support::build_tree("/r", deep_rows());
    std::vector<uint32_t> chain = {0};
    for (int level = 1; level <= 11; ++level) chain.push_back(node_at(tree, level));
    auto tail = [&](size_t n) { return std::vector<uint32_t>(chain.end() - static_cast<ptrdiff_t>(n), chain.end()); };
    auto head = [&](size_t n) { return std::vector<uint32_t>(chain.begin(), chain.begin() + static_cast<ptrdiff_t>(n)); };
    struct Case {
        const char* name;
        uint32_t folder;
        float room;
        Crumbs want;
    };
    const Case cases[] = {
        {"eleven levels deep in a room of 600: the last 5", chain[11], 600, {true, tail(5)}},
        {"the least room: 2", chain[11], 140, {true, tail(2)}},
        {"no room at all: still 2", chain[11], 0, {true, tail(2)}},
        {"a short chain fits whole", chain[2], 600, {false, head(3)}},
        {"exactly as many as fit", chain[4], 600, {false, head(5)}},
        {"the root alone", 0, 600, {false, {0}}},
        {"a folder outside the tree is the root", tree.size(), 600, {false, {0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app::crumbs(tree, c.folder, c.room), c.want);
    }

    struct Room {
        const char* name;
        float available;
        bool explore;
        float want;
    };
    const Room rooms[] = {
        {"Explore keeps 520 for its controls", 1100, true, 580},
        {"elsewhere 40", 1100, false, 1060},
        {"never below 140", 600, true, 140},
    };
    for (const Room& r : rooms) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(app::crumb_room(r.available, r.explore), r.want);
    }
}

TEST(Toolbar, RootIcon) {
    struct Case {
        const char* root;
        const char* home;
        Icon want;
    };
    const Case cases[] = {
        {"/home/ann", "/home/ann", Icon::House},   {"/home/ann/", "/home/ann", Icon::House},
        {"/", "/home/ann", Icon::HardDrive},       {"/home/ann/Home", "/home/ann", Icon::Folder},
        {"/home/annex", "/home/ann", Icon::Folder}, {"/data", "", Icon::Folder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        EXPECT_EQ(app::root_icon(c.root, c.home), c.want);
    }
}

// The empty parts of a bar with two items: the strips beside and between
// them over the full height, and above and below each; an item reaching out
// of the bar counts only inside it.
TEST(Toolbar, EmptyParts) {
    const ImRect bar(0, 0, 100, 52);
    const std::vector<ImRect> parts =
        app::empty_parts(bar, {ImRect(44, 12, 60, 40), ImRect(10, 11, 40, 41), ImRect(90, -5, 120, 60)});
    const std::vector<ImRect> want = {
        {0, 0, 10, 52},  {10, 0, 40, 11},  {10, 41, 40, 52}, {40, 0, 44, 52},
        {44, 0, 60, 12}, {44, 40, 60, 52}, {60, 0, 90, 52},
    };
    ASSERT_EQ(parts.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(parts[i].Min.x, want[i].Min.x);
        EXPECT_EQ(parts[i].Min.y, want[i].Min.y);
        EXPECT_EQ(parts[i].Max.x, want[i].Max.x);
        EXPECT_EQ(parts[i].Max.y, want[i].Max.y);
    }
}

namespace {

// The toolbar's places on a 1360 × 860 window: its content starts at the
// sidebar's edge plus 10 and ends 12 before the window's right edge, on a
// centre line 26 down.
constexpr float LEFT = 224 + 10;
constexpr float RIGHT = 1360 - 12;
constexpr float CY = 26;
const ImVec2 BACK(LEFT + 15, CY);
const ImVec2 SCAN_AGAIN(LEFT + 30 + 4 + 15, CY);
const ImVec2 ROOT_CRUMB(LEFT + 2 * (30 + 4) + 4 + 10, CY);

// The filter's edit, left of the size switch.
ImVec2 filter_edit() {
    const std::array<std::string_view, 2> captions = {"On disk", "You'd get back"};
    return ImVec2(RIGHT - widgets::seg_width(captions) - 8 - 110, CY);
}

bool in_any(const std::vector<ImRect>& regions, ImVec2 p) {
    return std::any_of(regions.begin(), regions.end(), [&](const ImRect& r) { return r.Contains(p); });
}

std::vector<std::string> texts_in(const RecordingPainter& painter, const ImRect& where) {
    std::vector<std::string> out;
    for (const RecordingPainter::Shape& s : painter.within(RecordingPainter::Kind::Text, where)) out.push_back(s.text);
    return out;
}

}  // namespace

TEST(Toolbar, WhatItShowsAndDoes) {
    AppFixture f;
    ImGuiIO& io = f.io();
    for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
    app::App& a = f.app();
    const ImRect toolbar(224, 0, 1360, 52);

    // While the first scan of "/" runs: the place being read, and no scan
    // to start again.
    RecordingPainter painter;
    {
        widgets::PaintInto into(painter);
        f.frame();
    }
    const std::vector<std::string> first = texts_in(painter, toolbar);
    EXPECT_NE(std::find(first.begin(), first.end(), "Reading This computer"), first.end());
    f.click(SCAN_AGAIN);
    EXPECT_EQ(f.scans_started.size(), 1u);

    f.finish_scan(f.analysis("/r", deep_rows()));
    f.frame();
    ASSERT_TRUE(a.analysis);
    const Tree& tree = a.analysis->tree;
    const uint32_t l2 = node_at(tree, 2), l3 = node_at(tree, 3);

    // Back.
    struct BackCase {
        const char* name;
        View view;
        uint32_t folder;
        std::vector<uint32_t> stack;
        uint32_t want_folder;
        std::vector<uint32_t> want_stack;
    };
    const BackCase backs[] = {
        {"disabled off Explore", View::Overview, l3, {l2}, l3, {l2}},
        {"disabled at the root with an empty stack", View::Explore, 0, {}, 0, {}},
        {"the last folder of the stack", View::Explore, l3, {0, l2}, l2, {0}},
        {"at the root, the stack still counts", View::Explore, 0, {l3}, l3, {}},
        {"without history, the parent", View::Explore, l3, {}, l2, {}},
    };
    for (const BackCase& c : backs) {
        SCOPED_TRACE(c.name);
        a.view = c.view;
        a.explore_page.folder = c.folder;
        a.explore_page.back_stack = c.stack;
        f.click(BACK);
        EXPECT_EQ(a.explore_page.folder, c.want_folder);
        EXPECT_EQ(a.explore_page.back_stack, c.want_stack);
        EXPECT_EQ(a.view, c.view);
    }

    // The crumbs. The root crumb is the first; its click shows the root in
    // Explore and drops the search results, also when it is the folder
    // shown already.
    struct CrumbCase {
        const char* name;
        View view;
        uint32_t folder;
        std::vector<uint32_t> stack;
        std::vector<uint32_t> want_stack;
    };
    const CrumbCase crumbs[] = {
        {"from a subfolder: the folder is kept to go back to", View::Explore, l3, {l2}, {l2, l3}},
        {"the last crumb: nothing changes", View::Explore, 0, {l2}, {l2}},
        {"elsewhere the chain is the root alone", View::Reclaim, l3, {}, {l3}},
    };
    for (const CrumbCase& c : crumbs) {
        SCOPED_TRACE(c.name);
        a.view = c.view;
        a.explore_page.folder = c.folder;
        a.explore_page.back_stack = c.stack;
        a.search_page.search_result = app::SearchReply{"photos", {l2}, 1, {}, 0.1};
        a.search_page.whole_disk_results = {{"/elsewhere/photos", 10}};
        f.click(ROOT_CRUMB);
        EXPECT_EQ(a.view, View::Explore);
        EXPECT_EQ(a.explore_page.folder, 0u);
        EXPECT_EQ(a.explore_page.back_stack, c.want_stack);
        EXPECT_FALSE(a.search_page.search_result);
        EXPECT_TRUE(a.search_page.whole_disk_results.empty());
    }

    // The filter: Enter with blanks only leaves all as it is; Enter with
    // text hands the trimmed text to Search, due at once.
    struct FilterCase {
        const char* name;
        const char* typed;
        View want_view;
        const char* want_filter;
        const char* want_search;
        bool due;
    };
    const FilterCase filters[] = {
        {"blanks", "   ", View::Explore, "   ", "", false},
        {"text", "  photos ", View::Search, "", "photos", true},
    };
    for (const FilterCase& c : filters) {
        SCOPED_TRACE(c.name);
        a.view = View::Explore;
        a.explore_page.folder = l2;
        a.explore_page.filter_text.clear();
        a.search_page.search_text.clear();
        a.search_page.search_due.reset();
        f.click(filter_edit());
        io.AddInputCharactersUTF8(c.typed);
        f.frame();
        EXPECT_EQ(a.explore_page.filter_text, c.typed);
        io.KeysDown[ImGuiKey_Enter] = true;
        f.frame();
        io.KeysDown[ImGuiKey_Enter] = false;
        EXPECT_EQ(a.view, c.want_view);
        EXPECT_EQ(a.explore_page.filter_text, c.want_filter);
        EXPECT_EQ(a.search_page.search_text, c.want_search);
        EXPECT_EQ(a.search_page.search_due, c.due ? std::optional(f.desktop.now()) : std::nullopt);
        EXPECT_EQ(a.explore_page.folder, l2);
        f.frame();
    }

    // The empty parts move the window; the buttons, crumbs and fields take
    // their own clicks.
    a.view = View::Explore;
    a.explore_page.folder = l2;
    f.frame();
    const std::vector<ImRect>& drag = a.drag_regions;
    EXPECT_TRUE(in_any(drag, ImVec2(LEFT - 5, CY)));
    EXPECT_TRUE(in_any(drag, ImVec2(SCAN_AGAIN.x, 3)));
    EXPECT_TRUE(in_any(drag, ImVec2(800, CY)));
    EXPECT_FALSE(in_any(drag, BACK));
    EXPECT_FALSE(in_any(drag, SCAN_AGAIN));
    EXPECT_FALSE(in_any(drag, ROOT_CRUMB));
    EXPECT_FALSE(in_any(drag, filter_edit()));
    EXPECT_FALSE(in_any(drag, ImVec2(RIGHT - 10, CY)));  // the size switch
    EXPECT_FALSE(in_any(drag, ImVec2(800, 100)));        // below the bar

    // Scan again: the same place, on the same page.
    a.view = View::Reclaim;
    f.click(SCAN_AGAIN);
    ASSERT_EQ(f.scans_started.size(), 2u);
    EXPECT_EQ(f.scans_started.back(), "/r");
    EXPECT_EQ(a.view, View::Reclaim);
}
