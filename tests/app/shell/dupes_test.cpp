// The duplicates section of the Reclaim page, drawn alone across the
// window: its states and button, what "Add" and "Added" ask for, one open
// group at a time with its members, given lists of groups (more than the
// rows listed, copies that share their space, a kept file or copies in the
// plan), Stop, and what a new scan or a finder that never answers leave.

#include "app/shell/dupes_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/kit/widgets.h"
#include "app/kit/wording.h"
#include "app/model/format.h"
#include "app/shell/app.h"
#include "engine/lookup.h"
#include "engine/portable.h"
#include "engine/scan.h"
#include "system/trash.h"
#include "tests/support/app_fixture.h"
#include "tests/support/page_frames.h"
#include "tests/support/painted_texts.h"

using testing_support::AppFixture;
using testing_support::PageFrames;
using testing_support::plan_adds;
using testing_support::plan_ask;
using testing_support::plan_removals;
using testing_support::PaintedTexts;
using testing_support::RecordingPainter;
using testing_support::TreeRow;

namespace {

constexpr float WIDTH = 900;

std::string said(std::string_view text) { return platform::say(text).str(); }

// The copy the finder keeps: outside Downloads and the oldest. Its name is
// data: shown as it is, never as a format.
const std::string KEPT = "Documents/100% {} %s.mov";
const std::string IN_DOWNLOADS = "Downloads/100% {} %s.mov";
const std::string IN_MUSIC = "Music/film.mov";
const std::string PAIR_A = "Pictures/a.raw";
const std::string PAIR_B = "Pictures/old/a.raw";

// An App over a scanned home folder holding three identical 2 MB files
// (one in Downloads) and a pair of identical 1.5 MB files, with frames that
// draw the section alone.
struct Home {
    AppFixture f;
    // The plan's asks, kept for the test; the section's others are carried out.
    app::Asks kept;
    PageFrames p{f, [this](app::Asks& asks) {
                     app::Asks drawn;
                     f.app().dupes_section(WIDTH, drawn);
                     for (app::Ask& a : drawn) (plan_ask(a) ? kept : asks).push_back(std::move(a));
                 }};

    Home() {
        const std::string film(2'000'000, 'f');
        const std::string raw(1'500'000, 'r');
        const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 30);
        for (const std::string& rel : {KEPT, IN_DOWNLOADS, IN_MUSIC}) f.dir().write("home/" + rel, film);
        std::filesystem::last_write_time(f.dir() / ("home/" + KEPT), old);
        for (const std::string& rel : {PAIR_A, PAIR_B}) f.dir().write("home/" + rel, raw);
        f.dir().write_size("home/Documents/single.bin", 3'000'000);
        f.frame();  // starts the first scan, which this one answers
        take(scanned());
    }

    app::App& app() { return f.app(); }
    app::ReclaimPage& page() { return f.app().reclaim_page; }
    std::shared_ptr<const model::Analysis> scanned() const {
        auto tree = scan::scan(f.home(), std::make_shared<const PortableReader>(), ScanOptions{});
        EXPECT_TRUE(tree.has_value());
        const std::string root = tree->path(0);
        return model::analyse(root, std::move(*tree), f.folders());
    }
    // A finished scan, taken in as the frame function takes it.
    void take(std::shared_ptr<const model::Analysis> a) {
        if (app().scan.scan_job) {
            f.finish_scan(std::move(a));
        } else {
            app().start_scan(f.home());
            f.frame();
            f.finish_scan(std::move(a));
        }
        f.frame();
        ASSERT_TRUE(f.settle_jobs());
    }
    std::string path(std::string_view rel) const { return f.home() + "/" + std::string(rel); }
    uint32_t node(std::string_view rel) {
        const std::optional<uint32_t> n = rules::lookup(f.app().analysis->tree, path(rel));
        EXPECT_TRUE(n) << rel;
        return n.value_or(0);
    }

    // What a frame paints with the pointer away from it all.
    PaintedTexts painted() {
        f.io().MousePos = ImVec2(-100, -100);
        p.frame();
        return PaintedTexts::of(p.painter);
    }
    // The finder run for real, its answer taken in.
    void find() {
        p.click("Find duplicates");
        ASSERT_TRUE(page().dupes_rx);
        ASSERT_TRUE(f.settle_jobs());
        ASSERT_TRUE(page().dupe_groups);
    }
    std::vector<uint32_t> adds() const { return plan_adds(kept); }
    std::vector<std::string> removals() const { return plan_removals(kept); }
    // The page's work after drawing: what it asked of the plan, in order.
    void apply() { app().apply(std::exchange(kept, {})); }
    std::vector<std::string> plan_paths() {
        std::vector<std::string> out;
        for (const model::PlanItem& item : app().plan) out.push_back(item.path);
        return out;
    }
    // Stands in for a running finder: its sending end.
    model::OneShot<std::vector<dupes::DupGroup>>::Sender stand_in(uint64_t done, uint64_t total) {
        auto [tx, rx] = model::OneShot<std::vector<dupes::DupGroup>>::make();
        page().dupes_rx.emplace(std::move(rx));
        page().dupe_groups.reset();
        page().dupes_progress->done = done;
        page().dupes_progress->total = total;
        return std::move(tx);
    }
};

TEST(DupesSection, StatesAndTheButton) {
    Home h;
    const std::string none_found = said("No duplicates of 1 MB or more in your own folders.");
    struct Case {
        const char* name;
        std::function<std::optional<model::OneShot<std::vector<dupes::DupGroup>>::Sender>()> set;
        std::string button;
        std::vector<std::string> body;  // the texts below the header
    };
    const Case cases[] = {
        {"never run", [&] { return std::nullopt; }, "Find duplicates", {}},
        {"running, grouping by size", [&] { return h.stand_in(0, 0); }, "Stop", {said("Grouping files by size…")}},
        {"running, reading",
         [&] { return h.stand_in(1234, 5678); },
         "Stop",
         {said("Reading 1,234 of 5,678 files that share a size…")}},
        {"finished, nothing found",
         [&] {
             h.page().dupe_groups = std::vector<dupes::DupGroup>{};
             return std::nullopt;
         },
         "Check again",
         {none_found}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.page().dupes_rx.reset();
        h.page().dupe_groups.reset();
        auto sender = c.set();
        const PaintedTexts t = h.painted();
        for (std::string_view button : {"Find duplicates", "Stop", "Check again"})
            EXPECT_EQ(t.has(said(button)), button == c.button) << button;
        const std::string duplicates = said("Duplicates");
        ASSERT_TRUE(t.has(duplicates));
        // The header's title, its note's lines and the button's label come
        // first; what follows is the body.
        std::vector<std::string> body;
        bool past_button = false;
        for (const auto& s : t.texts) {
            if (past_button) body.push_back(s.text);
            past_button = past_button || s.text == said(c.button);
        }
        EXPECT_EQ(body, c.body);
    }

    // Finished with groups: the summary, then the rows.
    h.page().dupes_rx.reset();
    h.page().dupe_groups.reset();
    h.find();
    const auto& groups = *h.page().dupe_groups;
    ASSERT_EQ(groups.size(), 2u);
    const PaintedTexts t = h.painted();
    EXPECT_TRUE(t.has(said("Check again")));
    EXPECT_TRUE(t.has(said("2 groups · 3 extra copies · " + model::bytes(groups[0].reclaim + groups[1].reclaim) +
                           " comes back")));
    EXPECT_FALSE(t.has(none_found));
}

TEST(DupesSection, AddPlansEveryCopyButTheKeptOneAndAddedTakesThemOut) {
    Home h;
    h.find();
    const dupes::DupGroup& films = h.page().dupe_groups->front();
    ASSERT_EQ(films.members.size(), 3u);
    EXPECT_EQ(films.keep, h.node(KEPT)) << "kept outside Downloads";
    const std::vector<uint32_t> copies = {h.node(IN_DOWNLOADS), h.node(IN_MUSIC)};

    PaintedTexts t = h.painted();
    EXPECT_TRUE(t.has("100% {} %s.mov")) << "the kept file's name, as it is";
    EXPECT_TRUE(t.has(said("3 copies of " + model::bytes(2'000'000))));
    EXPECT_EQ(t.count(said("Add")), 2u);

    h.p.click(said("Add"));  // the first group's
    EXPECT_EQ(h.adds(), copies) << "every copy, in member order, never the kept one";
    EXPECT_TRUE(h.app().plan.empty()) << "the section never changes the plan itself";
    EXPECT_FALSE(h.page().open_dupe_group) << "a click on the button does not open the group";
    h.apply();
    EXPECT_EQ(h.plan_paths(), (std::vector<std::string>{h.path(IN_DOWNLOADS), h.path(IN_MUSIC)}));

    t = h.painted();
    EXPECT_EQ(t.count(said("Added")), 1u);
    EXPECT_EQ(t.count(said("Add")), 1u) << "the pair's";
    h.p.click(said("Added"));
    EXPECT_EQ(h.removals(), (std::vector<std::string>{h.path(IN_DOWNLOADS), h.path(IN_MUSIC)}));
    EXPECT_FALSE(h.page().open_dupe_group);
    h.apply();
    EXPECT_TRUE(h.app().plan.empty());
}

TEST(DupesSection, OneGroupOpenAtATimeAndItsMembersShowTheirFiles) {
    Home h;
    h.find();
    const std::string kept = said("kept"), copy = said("copy");
    auto words = [&] {
        const PaintedTexts t = h.painted();
        return std::pair(t.count(kept), t.count(copy));
    };
    EXPECT_EQ(words(), std::pair(size_t{0}, size_t{0}));

    h.p.click("100% {} %s.mov");
    EXPECT_EQ(h.page().open_dupe_group, 0u);
    EXPECT_EQ(words(), std::pair(size_t{1}, size_t{2}));
    const PaintedTexts t = h.painted();
    EXPECT_TRUE(t.has("~/" + KEPT)) << "paths as they are, home as ~";
    EXPECT_TRUE(t.has("~/" + IN_DOWNLOADS));

    // The pair's row, named by its kept file.
    const std::string pair_title = std::string(h.app().analysis->tree.name(h.page().dupe_groups->at(1).keep));
    h.p.click(pair_title);
    EXPECT_EQ(h.page().open_dupe_group, 1u) << "the other one closes";
    EXPECT_EQ(words(), std::pair(size_t{1}, size_t{1}));
    h.p.click(pair_title);
    EXPECT_FALSE(h.page().open_dupe_group);

    h.p.click("100% {} %s.mov");
    h.f.desktop.calls.clear();
    h.p.click("~/" + IN_DOWNLOADS);
    ASSERT_EQ(h.f.desktop.calls.size(), 1u);
    EXPECT_EQ(h.f.desktop.calls[0].what, "reveal");
    EXPECT_EQ(h.f.desktop.calls[0].arg, h.path(IN_DOWNLOADS));
    EXPECT_EQ(h.page().open_dupe_group, 0u) << "a member's click leaves its group open";
}

// On the Reclaim page itself: the page applies what the section asks for
// once it is drawn.
TEST(DupesSection, OnThePageAddPlansTheCopies) {
    Home h;
    h.app().view = app::View::Reclaim;
    // Where the whole window's next frame paints the text.
    auto where = [&](std::string_view text) -> std::optional<ImVec2> {
        RecordingPainter painter;
        {
            widgets::PaintInto into(painter);
            h.f.frame();
        }
        const std::optional<ImVec2> at = PaintedTexts::of(painter).at(text);
        return at;
    };
    const std::optional<ImVec2> find = where(said("Find duplicates"));
    ASSERT_TRUE(find);
    h.f.click(*find);
    ASSERT_TRUE(h.page().dupes_rx);
    ASSERT_TRUE(h.f.settle_jobs());
    const std::optional<ImVec2> add = where(said("Add"));
    ASSERT_TRUE(add);
    h.f.click(*add);
    EXPECT_EQ(h.plan_paths(), (std::vector<std::string>{h.path(IN_DOWNLOADS), h.path(IN_MUSIC)}));
    h.f.io().MousePos = ImVec2(-100, -100);
    const std::optional<ImVec2> added = where(said("Added"));
    ASSERT_TRUE(added);
    h.f.click(*added);
    EXPECT_TRUE(h.app().plan.empty());
}

// Copies moved to the Trash since the scan leave their groups, as moved
// findings leave the Reclaim groups, and come back with a put back: each
// case moves files of the scanned home for real, through a receipt, and
// puts them back in the end.
TEST(DupesSection, MovedMembersLeaveTheirGroups) {
    Home h;
    h.find();
    const std::vector<dupes::DupGroup> found = *h.page().dupe_groups;
    ASSERT_EQ(found.size(), 2u);
    ASSERT_EQ(found[0].keep, h.node(KEPT));
    const std::string film_name = "100% {} %s.mov";
    const std::string two_mb = model::bytes(2'000'000);
    const uint64_t pair_back = found[1].reclaim;
    const uint64_t copy_back = h.app().analysis->tree.node(h.node(IN_DOWNLOADS)).reclaim;

    struct Case {
        const char* name;
        std::vector<std::string> moved;
        std::string summary;                // the summary line, before this system's wording
        std::vector<std::string> films;     // the films group's members left, none when it is gone
        std::string film_kept;              // of them, the one kept
        bool pair = true;                   // the pair's group still shown
        std::vector<std::string> film_add;  // what the films group's "Add" plans
    };
    const Case cases[] = {
        {"one copy of the pair",
         {PAIR_B},
         "1 groups · 2 extra copies · " + model::bytes(found[0].reclaim) + " comes back",
         {KEPT, IN_DOWNLOADS, IN_MUSIC},
         KEPT,
         false,
         {IN_DOWNLOADS, IN_MUSIC}},
        {"a copy of three",
         {IN_MUSIC},
         "2 groups · 2 extra copies · " + model::bytes(copy_back + pair_back) + " comes back",
         {KEPT, IN_DOWNLOADS},
         KEPT,
         true,
         {IN_DOWNLOADS}},
        {"the kept one of three",
         {KEPT},
         "2 groups · 2 extra copies · " + model::bytes(copy_back + pair_back) + " comes back",
         {IN_DOWNLOADS, IN_MUSIC},
         IN_MUSIC,  // outside Downloads
         true,
         {IN_DOWNLOADS}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<model::PlanItem> items;
        for (const std::string& rel : c.moved) items.push_back(model::PlanItem::of(*h.app().analysis, h.node(rel)));
        h.app().finish_receipt(model::move_plan(items, "Moved", sys::TrashEnv::of(h.f.folders()), {}));
        const size_t receipt = h.app().history.receipts.size() - 1;
        for (const std::string& rel : c.moved) ASSERT_FALSE(std::filesystem::exists(h.path(rel))) << rel;

        PaintedTexts t = h.painted();
        EXPECT_TRUE(t.has(said(c.summary)));
        EXPECT_EQ(t.has("a.raw"), c.pair);
        EXPECT_EQ(t.count(said("Add")), 1u + (c.pair ? 1 : 0));
        const std::string films_detail = said(std::to_string(c.films.size()) + " copies of " + two_mb);
        EXPECT_TRUE(t.has(films_detail));
        // The row is named by the file kept; its members are those left.
        const std::string kept_name = std::filesystem::path(c.film_kept).filename().string();
        EXPECT_TRUE(t.has(kept_name));
        h.p.click(kept_name);
        ASSERT_EQ(h.page().open_dupe_group, 0u);
        t = h.painted();
        for (const std::string& rel : {KEPT, IN_DOWNLOADS, IN_MUSIC}) {
            EXPECT_EQ(t.has("~/" + rel), std::ranges::count(c.films, rel) == 1) << rel;
        }
        EXPECT_EQ(t.count(said("kept")), 1u);
        EXPECT_EQ(t.count(said("copy")), c.films.size() - 1);
        h.p.click(kept_name);

        h.p.click(said("Add"));  // the films group's, the first row
        h.apply();
        std::vector<std::string> planned;
        for (const std::string& rel : c.film_add) planned.push_back(h.path(rel));
        EXPECT_EQ(h.plan_paths(), planned) << "never a moved file, never the one kept";
        h.app().clear_plan();

        for (size_t i = 0; i < c.moved.size(); ++i) h.app().put_back(receipt, i);
        for (const std::string& rel : c.moved) ASSERT_TRUE(std::filesystem::exists(h.path(rel))) << rel;
        t = h.painted();
        EXPECT_TRUE(t.has(said("2 groups · 3 extra copies · " + model::bytes(found[0].reclaim + pair_back) +
                               " comes back")))
            << "put back, every group is whole again";
        EXPECT_TRUE(t.has("a.raw"));
        EXPECT_TRUE(t.has(said("3 copies of " + two_mb)));
        EXPECT_TRUE(t.has(film_name));
    }
}

// Given lists of groups over a tree of files that are not on disk.
TEST(DupesSection, GivenGroups) {
    AppFixture f(AppFixture::Options{.display = ImVec2(1360, 2600)});  // room for 40 rows
    std::vector<TreeRow> rows;
    for (int j = 0; j < 41; ++j) {
        rows.push_back({'g' + std::to_string(j) + "/keep/f" + std::to_string(j) + ".bin", 2'000'000});
        rows.push_back({'g' + std::to_string(j) + "/copies/f" + std::to_string(j) + ".bin", 2'000'000});
        rows.push_back({'g' + std::to_string(j) + "/copies/again/f" + std::to_string(j) + ".bin", 2'000'000});
    }
    f.frame();
    f.finish_scan(f.analysis("/r", rows));
    f.frame();
    app::App& a = f.app();
    const Tree& tree = a.analysis->tree;
    auto at = [&](std::string_view rel) { return rules::lookup(tree, "/r/" + std::string(rel)).value(); };
    // Group j: its kept file and two copies, 2 MB of each coming back.
    auto group = [&](int j, uint64_t reclaim) {
        const std::string g = 'g' + std::to_string(j);
        const std::string name = "/f" + std::to_string(j) + ".bin";
        const uint32_t keep = at(g + "/keep" + name);
        return dupes::DupGroup{{keep, at(g + "/copies" + name), at(g + "/copies/again" + name)}, 2'000'000, reclaim, keep};
    };
    std::vector<dupes::DupGroup> many;
    uint64_t back = 0;
    for (int j = 0; j < 41; ++j) {
        many.push_back(group(j, 4'000'000 - static_cast<uint64_t>(j)));
        back += many.back().reclaim;
    }

    app::Asks kept;  // the plan's asks
    PageFrames p{f, [&](app::Asks& asks) {
                     app::Asks drawn;
                     a.dupes_section(WIDTH, drawn);
                     for (app::Ask& ask : drawn) (plan_ask(ask) ? kept : asks).push_back(std::move(ask));
                 }};
    auto painted = [&] {
        f.io().MousePos = ImVec2(-100, -100);
        p.frame();
        return PaintedTexts::of(p.painter);
    };

    {
        SCOPED_TRACE("41 groups");
        a.reclaim_page.dupe_groups = many;
        const PaintedTexts t = painted();
        EXPECT_TRUE(t.has(said("41 groups · 82 extra copies · " + model::bytes(back) + " comes back")));
        EXPECT_EQ(t.count(said("Add")), 40u);
        EXPECT_TRUE(t.has("f39.bin"));
        EXPECT_FALSE(t.has("f40.bin"));
    }
    {
        // The summary and the cap count the groups left: with the first
        // group's copies moved (their folder, by a receipt since the scan),
        // the forty others are all listed.
        SCOPED_TRACE("a group's copies moved");
        model::ReceiptItem moved{.original = "/r/g0/copies", .trashed = "/trash/files/copies"};
        a.history.receipts.push_back(
            model::Receipt{.at = static_cast<int64_t>(a.analysis->scanned_at), .title = "Moved", .items = {moved}});
        const PaintedTexts t = painted();
        EXPECT_TRUE(t.has(said("40 groups · 80 extra copies · " + model::bytes(back - many[0].reclaim) +
                               " comes back")));
        EXPECT_EQ(t.count(said("Add")), 40u);
        EXPECT_FALSE(t.has("f0.bin"));
        EXPECT_TRUE(t.has("f40.bin"));
        a.history.receipts.clear();
    }

    const std::string shared_detail = said("3 copies of " + model::bytes(2'000'000) + " · they already share their space");
    const std::string kept_in_plan = said("The copy that is kept is inside an item already in the plan.");
    const std::string take_out = "Take it out of the plan";
    const std::string in_folder = said("Its folder is in the plan");
    struct Case {
        const char* name;
        uint64_t reclaim;
        std::vector<std::string> plan;  // planned before the frame
        std::string control;            // the control's text
        bool adds;                      // a click on it adds the copies
        bool removes;                   // ... takes them out of the plan
        std::optional<std::string> tip;  // what the pointer over it shows
    };
    const Case cases[] = {
        {"nothing in the plan", 4'000'000, {}, "Add", true, false, std::nullopt},
        {"nothing comes back", 0, {}, "Add", false, false, std::nullopt},
        {"the kept file planned", 4'000'000, {"g0/keep/f0.bin"}, "Add", false, false, kept_in_plan},
        {"the kept file's folder planned", 4'000'000, {"g0/keep"}, "Add", false, false, kept_in_plan},
        {"the kept file planned, nothing comes back", 0, {"g0/keep/f0.bin"}, "Add", false, false, kept_in_plan},
        {"one copy planned", 4'000'000, {"g0/copies/f0.bin"}, "Add", true, false, std::nullopt},
        {"both copies planned", 4'000'000, {"g0/copies/f0.bin", "g0/copies/again/f0.bin"}, "Added", false, true,
         take_out},
        {"the copies through their folder", 4'000'000, {"g0/copies"}, "Added", false, false, in_folder},
        {"one copy through its folder", 4'000'000, {"g0/copies/f0.bin", "g0/copies/again"}, "Added", false, false,
         in_folder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a.reclaim_page.dupe_groups = std::vector<dupes::DupGroup>{group(0, c.reclaim)};
        a.reclaim_page.open_dupe_group.reset();
        a.plan.clear();
        for (const std::string& rel : c.plan) a.plan.add(model::PlanItem{.path = "/r/" + rel});
        kept.clear();

        const PaintedTexts t = painted();
        for (std::string_view control : {"Add", "Added"}) EXPECT_EQ(t.has(said(control)), control == c.control);
        EXPECT_EQ(t.has(shared_detail), c.reclaim == 0);
        const auto figure = std::ranges::find(t.texts, said(model::bytes(c.reclaim)), &RecordingPainter::Shape::text);
        ASSERT_NE(figure, t.texts.end());
        EXPECT_EQ(figure->colour, theme::colour(c.reclaim == 0 ? theme::col::FAINT : theme::col::ACCENT));

        // The tip while the pointer rests on the control.
        const std::optional<ImVec2> control = p.text_at(said(c.control));
        ASSERT_TRUE(control);
        f.io().MousePos = ImVec2(control->x + 2, control->y + 4);
        p.frame();
        p.frame();
        ImGuiWindow* tip = f.window("##Tooltip_00");
        const bool shown = tip && tip->LastFrameActive == f.context()->FrameCount;
        EXPECT_EQ(shown, c.tip.has_value());
        if (shown && c.tip) {
            EXPECT_EQ(tip->ContentSize.x, ImGui::CalcTextSize(c.tip->c_str()).x);
        }
        f.io().MousePos = ImVec2(-100, -100);  // "Added" reads "Remove" under the pointer

        p.click(said(c.control));
        const std::vector<uint32_t> copies = {at("g0/copies/f0.bin"), at("g0/copies/again/f0.bin")};
        const std::vector<std::string> copy_paths = {"/r/g0/copies/f0.bin", "/r/g0/copies/again/f0.bin"};
        EXPECT_EQ(plan_adds(kept), c.adds ? copies : std::vector<uint32_t>{});
        EXPECT_EQ(plan_removals(kept), c.removes ? copy_paths : std::vector<std::string>{});
        EXPECT_FALSE(a.reclaim_page.open_dupe_group) << "a click on the control, enabled or not, opens nothing";
    }
}

TEST(DupesSection, StopListsWhatWasConfirmedBeforeIt) {
    Home h;
    auto sender = h.stand_in(2, 5);
    const auto stop = h.page().dupes_stop;
    h.p.click(said("Stop"));
    EXPECT_TRUE(stop->load());
    EXPECT_TRUE(h.painted().has(said("Stop"))) << "running until the shortened answer comes";
    const dupes::DupGroup pair{{h.node(PAIR_A), h.node(PAIR_B)}, 1'500'000, 1'503'232, h.node(PAIR_A)};
    ASSERT_TRUE(sender.send({pair}));
    h.f.frame();
    const PaintedTexts t = h.painted();
    EXPECT_TRUE(t.has(said("Check again")));
    EXPECT_TRUE(t.has("a.raw"));
    EXPECT_EQ(t.count(said("Add")), 1u);

    // The real finder stopped at once answers with what it confirmed,
    // every group whole and true.
    h.p.click(said("Check again"));
    h.p.click(said("Stop"));
    ASSERT_TRUE(h.f.settle_jobs());
    ASSERT_TRUE(h.page().dupe_groups);
    for (const dupes::DupGroup& g : *h.page().dupe_groups) {
        EXPECT_GE(g.members.size(), 2u);
        EXPECT_NE(std::ranges::find(g.members, g.keep), g.members.end());
    }
    EXPECT_TRUE(h.painted().has(said("Check again")));
}

// A new scan, or a finder that ends without answering, leaves the section
// as before any search: no group of the old tree is ever looked up in the
// new one (the sanitizers would see a stale index read).
TEST(DupesSection, NewScansAndSilentFindersLeaveItNeverRun) {
    Home h;
    auto never_run = [&] {
        const PaintedTexts t = h.painted();
        EXPECT_TRUE(t.has(said("Find duplicates")));
        EXPECT_FALSE(t.has(said("Stop")));
        EXPECT_FALSE(t.has(said("Check again")));
        EXPECT_FALSE(t.has("100% {} %s.mov"));
        EXPECT_EQ(h.page().open_dupe_group, std::nullopt);
    };
    // A smaller tree: the old groups' indices would point past its end.
    auto smaller = [&] { return h.f.analysis(h.f.home(), {{"x.bin", 5}}); };
    {
        SCOPED_TRACE("a scan finishing while a search runs");
        h.p.click(said("Find duplicates"));
        ASSERT_TRUE(h.page().dupes_rx);
        const auto stop = h.page().dupes_stop;
        h.take(smaller());
        EXPECT_TRUE(stop->load()) << "the old search is told to stop";
        never_run();
    }
    {
        SCOPED_TRACE("a scan finishing after a search, a group open");
        h.take(h.scanned());
        h.find();
        h.p.click("100% {} %s.mov");
        ASSERT_EQ(h.page().open_dupe_group, 0u);
        h.take(smaller());
        never_run();
    }
    {
        SCOPED_TRACE("a finder that ends without an answer");
        { auto sender = h.stand_in(3, 4); }
        h.f.frame();
        never_run();
    }
}

}  // namespace
