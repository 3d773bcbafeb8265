// The inspector over a small analysis of the fixture's home: a rule's
// finding with a folder inside it, a plain project, an unreadable folder, a
// folder named like a file manager, files whose sizes differ; what it shows
// for each subject and plan or history state, and what its buttons do.

#include "app/shell/inspector_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/app.h"
#include "app/shell/tasks.h"
#include "engine/lookup.h"
#include "tests/support/app_fixture.h"
#include "tests/support/page_frames.h"

using app::Opener;
using app::PlanControl;
using testing_support::AppFixture;

namespace {

// Scan time stamped on the analysis. The plan-control cases date receipts against it: a receipt at
// SCANNED_AT or later counts as moved after the scan, and SCANNED_AT - 1 counts as before it.
constexpr int64_t SCANNED_AT = 1'000'000;

// Searches rules::RULES by id, one entry at a time. An unknown id records a non-fatal failure and
// returns 0, so the test goes on with the first rule rather than stopping.
size_t rule_index(std::string_view id) {
    for (size_t i = 0; i < rules::RULES.size(); ++i) {
        if (rules::RULES[i].id == id) return i;
    }
    ADD_FAILURE() << id;
    return 0;
}

// The analysis of the fixture's home, with what a real scan would have
// found changed by hand: sizes, flags, a second finding, links.
struct Scanned {
    // Owns the fixture home that every relative path below is resolved under.
    AppFixture f;
    // Held as const and shared, so Drawn can hand this same analysis to the App.
    std::shared_ptr<const model::Analysis> analysis;

    // Builds the tree, edits nodes by hand, analyses it, then adds a second finding and a link.
    // The edits must come before analyse, because it takes the tree by move.
    Scanned() {
        Tree tree = testing_support::build_tree(f.home(), {
                                                              {".cache/pip/http/wheel.bin", 4000},
                                                              {"proj/big.bin", 5000},
                                                              {"proj/sub/a.txt", 100},
                                                              {"locked/x.bin", 300},
                                                              {"Finder/f.txt", 10},
                                                              {"games/game/data.bin", 700},
                                                              {"same/same.bin", 50},
                                                          });
        // Uses value(), so a missing path throws here. node() below records a failure and falls
        // back to the root instead.
        auto node_of = [&](const std::string& rel) { return rules::lookup(tree, f.home() + "/" + rel).value(); };
        Node& big = tree.nodes[node_of("proj/big.bin")];
        // Allocation 8192 against a size of 5000 makes the sizes differ. With LOWER_BOUND set, the
        // file case expects "File size" and "You'd get back, at least".
        big.alloc = 8192;
        big.flags |= flags::LOWER_BOUND;
        // Raising only the folder's allocation makes it differ from what its files report. That is
        // why Explore showing proj expects "Size the files report".
        tree.nodes[node_of("proj")].alloc += 4000;
        // Marked unreadable, so the inspector refuses it with REFUSALS[1] and offers no plan
        // control.
        tree.nodes[node_of("locked")].flags |= flags::UNREADABLE;
        // Copies the analysed result into a mutable Analysis, so findings and links can still be
        // edited before it is frozen as const.
        auto a = std::make_shared<model::Analysis>(*model::analyse(f.home(), std::move(tree), f.folders()));
        a->scanned_at = SCANNED_AT;
        // A rule without an undo text nor a command, on a folder of its own.
        const uint32_t game = node("games/game", *a);
        // finding_of must point the node at its entry, here the last one pushed. Without it the
        // folder is not treated as a finding even though the entry exists.
        a->findings.push_back({rule_index("RX-350"), game});
        a->finding_of[game] = a->findings.size() - 1;
        // Two links on the pip folder. The cases expect two links for that node only, and shown
        // with the home written as "~".
        a->links[node(".cache/pip", *a)] = {f.home() + "/work/pip-link", "/srv/pip"};
        analysis = a;
    }

    // An empty relative path means the root, node 0. A path not in the tree records a failure and
    // also yields 0.
    uint32_t node(const std::string& rel, const model::Analysis& a) const {
        if (rel.empty()) return 0;
        const std::optional<uint32_t> n = rules::lookup(a.tree, f.home() + "/" + rel);
        EXPECT_TRUE(n) << rel;
        return n.value_or(0);
    }
    uint32_t node(const std::string& rel) const { return node(rel, *analysis); }
    // Absolute path of a node, as the desktop calls and plan items record it.
    std::string path(const std::string& rel) const { return analysis->tree.path(node(rel)); }
};

// Maps an absent chip to nullopt, so it compares directly with a case's expected chip text.
std::optional<std::string_view> chip_of(const app::Inspected& it) {
    if (!it.chip) return std::nullopt;
    return it.chip->text;
}

TEST(InspectorView, WhatEachSubjectShows) {
    Scanned s;
    // The snapshot lists a file inside .cache/pip as busy. Only the finding's own node gets
    // in_use, and only when the snapshot is passed. Its subfolder http stays false.
    const app::InUseSnapshot busy{{s.path(".cache/pip/http/wheel.bin")}, {}};
    struct Case {
        const char* name;
        bool search;
        std::optional<std::string> selected;  // relative path
        std::string folder;                   // the folder Explore shows
        bool snapshot;
        // What is expected
        std::optional<std::string_view> chip;
        std::string_view rule_id;
        std::string title;
        std::string shown_path;
        PlanControl control;
        Opener opener;
        std::optional<std::string_view> refusal;
        bool no_rule;
        size_t evidence;
        bool command;
        bool in_use;
        std::optional<std::string_view> size_caption;
        std::string_view back_caption;
        bool unreadable;
        size_t links;
    };
    const std::string root = s.f.home();
    const std::string_view back = "You'd get back";
    // Each row lists values in the order of Case's fields, expected values after snapshot.
    const Case cases[] = {
        {"the scan root", false, std::nullopt, "", false, std::nullopt, "", "Home", root, PlanControl::None, Opener::None,
         std::nullopt, false, 0, false, false, std::nullopt, back, false, 0},
        {"Explore describes another folder it shows", false, std::nullopt, "proj", false, "Other", "", "proj", "~/proj",
         PlanControl::Add, Opener::None, std::nullopt, true, 0, false, false, "Size the files report", back, false, 0},
        {"a selected folder gets Open", false, "proj/sub", "", false, "Other", "", "sub", "~/proj/sub", PlanControl::Add,
         Opener::Open, std::nullopt, true, 0, false, false, std::nullopt, back, false, 0},
        {"a file with differing sizes and unresolved sharing", true, "proj/big.bin", "", false, "Other", "", "big.bin",
         "~/proj/big.bin", PlanControl::Add, Opener::Preview, std::nullopt, true, 0, false, false, "File size",
         "You'd get back, at least", false, 0},
        {"an unreadable folder is refused", false, "locked", "", false, "Other", "", "locked", "~/locked",
         PlanControl::None, Opener::Open, model::REFUSALS[1], false, 0, false, false, std::nullopt, back, true, 0},
        {"a folder named like the file manager keeps its name", false, "Finder", "", false, "Other", "", "Finder",
         "~/Finder", PlanControl::Add, Opener::Open, std::nullopt, true, 0, false, false, std::nullopt, back, false, 0},
        {"the finding's node, busy, before any snapshot", false, ".cache/pip", "", false, "In Reclaim", "RX-024", "pip",
         "~/.cache/pip", PlanControl::Add, Opener::Open, std::nullopt, false, 5, true, false, std::nullopt, back,
         false, 2},
        {"the finding's node, busy, once a snapshot came", false, ".cache/pip", "", true, "In Reclaim", "RX-024", "pip",
         "~/.cache/pip", PlanControl::Add, Opener::Open, std::nullopt, false, 5, true, true, std::nullopt, back,
         false, 2},
        {"a folder inside the finding never gets the in-use note", false, ".cache/pip/http", "", true, "In Reclaim",
         "RX-024", "http", "~/.cache/pip/http", PlanControl::Add, Opener::Open, std::nullopt, false, 5, true, false,
         std::nullopt, back, false, 0},
        {"a rule without undo nor command", false, "games/game", "", false, "Other", "RX-350", "game", "~/games/game",
         PlanControl::Add, Opener::Open, std::nullopt, false, 4, false, false, std::nullopt, back, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<uint32_t> selected;
        if (c.selected) selected = s.node(*c.selected);
        // Arguments in order: analysis, search, selected node, the folder Explore shows, no plan,
        // the history, and the snapshot or null.
        const app::InspectorShown shown = app::inspect(
            {s.analysis.get(), c.search, selected, s.node(c.folder), {}, &s.f.app().history, c.snapshot ? &busy : nullptr});
        // Every case names a subject, so none falls back to a hint.
        EXPECT_FALSE(shown.hint);
        ASSERT_TRUE(shown.item);
        const app::Inspected& it = *shown.item;
        EXPECT_EQ(chip_of(it), c.chip);
        EXPECT_EQ(it.rule_id, c.rule_id);
        EXPECT_EQ(it.title, c.title);
        EXPECT_EQ(it.shown_path, c.shown_path);
        EXPECT_EQ(it.control, c.control);
        EXPECT_EQ(it.opener, c.opener);
        EXPECT_EQ(it.refusal, c.refusal);
        EXPECT_EQ(it.no_rule, c.no_rule);
        EXPECT_EQ(it.evidence.size(), c.evidence);
        EXPECT_EQ(!it.command.empty(), c.command);
        // A badge is expected exactly where a rule id is.
        EXPECT_EQ(it.badge.has_value(), !c.rule_id.empty());
        EXPECT_EQ(it.in_use, c.in_use);
        EXPECT_EQ(it.size_caption, c.size_caption);
        EXPECT_EQ(it.back_caption, c.back_caption);
        EXPECT_EQ(it.unreadable, c.unreadable);
        EXPECT_EQ(it.links.size(), c.links);
    }
}

// RX-350 has neither undo text nor command, so its evidence stops at four captions with no "How to
// undo". pip's rule adds one as the fourth.
TEST(InspectorView, EvidenceLinksAndFactsOfAFinding) {
    Scanned s;
    const app::InspectorShown shown =
        app::inspect({s.analysis.get(), false, s.node("games/game"), 0, {}, &s.f.app().history, nullptr});
    ASSERT_TRUE(shown.item);
    std::vector<std::string_view> captions;
    for (const app::Evidence& e : shown.item->evidence) captions.push_back(e.caption);
    EXPECT_EQ(captions, (std::vector<std::string_view>{"Made by", "Why it can go", "What changes", "Source"}));
    EXPECT_EQ(shown.item->badge->text, "Yours to keep");
    EXPECT_EQ(shown.item->items, 1u);

    const app::InspectorShown pip =
        app::inspect({s.analysis.get(), false, s.node(".cache/pip"), 0, {}, &s.f.app().history, nullptr});
    ASSERT_TRUE(pip.item);
    // A link under the home is shortened to "~"; one outside it keeps its absolute path.
    EXPECT_EQ(pip.item->links, (std::vector<std::string>{"~/work/pip-link", "/srv/pip"}));
    EXPECT_EQ(pip.item->command, "pip cache purge");
    EXPECT_EQ(pip.item->evidence.at(3).caption, "How to undo");
    EXPECT_EQ(pip.item->badge->text, "A tool makes it again");

    // The file of equal sizes shows no size line.
    const app::InspectorShown same =
        app::inspect({s.analysis.get(), false, s.node("same/same.bin"), 0, {}, &s.f.app().history, nullptr});
    ASSERT_TRUE(same.item);
    EXPECT_FALSE(same.item->size_caption);
    // A file whose size and allocation match gets neither a size line nor a count of items.
    EXPECT_FALSE(same.item->items);
}

TEST(InspectorView, SearchWithoutSelectionAndIndicesOutOfTheTree) {
    Scanned s;
    const model::History& history = s.f.app().history;
    // Search mode without a selection gives a hint in place of an item.
    EXPECT_TRUE(app::inspect({s.analysis.get(), true, std::nullopt, 0, {}, &history, nullptr}).hint);
    const app::InspectorShown beyond =
        app::inspect({s.analysis.get(), false, static_cast<uint32_t>(s.analysis->tree.size()), 0, {}, &history, nullptr});
    EXPECT_FALSE(beyond.hint);
    EXPECT_FALSE(beyond.item);
    // Without an analysis there is nothing to inspect, even with a history.
    EXPECT_FALSE(app::inspect({nullptr, false, std::nullopt, 0, {}, &history, nullptr}).item);
}

TEST(InspectorView, PlanAndTrashDecideThePlanControl) {
    Scanned s;
    const std::vector<model::PlanItem> planned = {model::PlanItem::of(*s.analysis, s.node("proj"))};
    // Builds a history of one receipt with one item, under the scan root. trashed is set only when
    // moved is true, so an unmoved item has no Trash path.
    auto receipt = [&](int64_t at, const std::string& rel, bool put_back, bool moved) {
        model::Receipt r{at, "t", {}};
        model::ReceiptItem item;
        item.original = s.analysis->tree.path(0) + "/" + rel;
        if (moved) item.trashed = "/trash/files/x";
        item.put_back = put_back;
        r.items.push_back(item);
        model::History h;
        h.receipts.push_back(r);
        return h;
    };
    struct Case {
        const char* name;
        std::string subject;
        bool plan;
        model::History history;
        PlanControl control;
    };
    // "pro" must not match "proj" by prefix. A move at or after SCANNED_AT gives InTrash even when
    // the path is planned. Put back, moved before the scan, or never moved all give Add.
    const Case cases[] = {
        {"the planned path", "proj", true, {}, PlanControl::Toggle},
        {"inside the planned folder", "proj/sub", true, {}, PlanControl::State},
        {"a sibling whose name begins alike", "proj", false, receipt(SCANNED_AT, "pro", false, true), PlanControl::Add},
        {"moved after the scan", "proj", true, receipt(SCANNED_AT, "proj", false, true), PlanControl::InTrash},
        {"inside what was moved", "proj/sub/a.txt", false, receipt(SCANNED_AT + 5, "proj", false, true),
         PlanControl::InTrash},
        {"put back", "proj", false, receipt(SCANNED_AT, "proj", true, true), PlanControl::Add},
        {"moved before the scan", "proj", false, receipt(SCANNED_AT - 1, "proj", false, true), PlanControl::Add},
        {"an item that stayed", "proj", false, receipt(SCANNED_AT, "proj", false, false), PlanControl::Add},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh plan each case, so one case's plan never leaks into the next.
        model::Plan plan;
        if (c.plan) {
            for (const model::PlanItem& item : planned) plan.add(item);
        }
        const app::InspectorShown shown =
            app::inspect({s.analysis.get(), false, s.node(c.subject), 0, &plan, &c.history, nullptr});
        ASSERT_TRUE(shown.item);
        EXPECT_EQ(shown.item->control, c.control);
    }
}

// The inspector drawn alone where the frame puts it, over an App that has
// taken the analysis in.
struct Drawn {
    Scanned s;
    // Draws only the inspector, in the right-hand column from x 1044 to 1360 and y 52 to 830, on
    // each frame the page frames run.
    testing_support::PageFrames p{s.f, [this](app::Asks& asks) { s.f.app().inspector(app::Rect{1044, 52, 1360, 830}, asks); }};

    // Finishes a scan first only if the App has none, so it has taken an analysis in. It then
    // swaps in this one and resets view, page, plan, selection and recorded desktop calls, so each
    // test starts clean.
    Drawn() {
        app::App& a = s.f.app();
        if (!a.analysis) {
            s.f.frame();
            s.f.finish_scan(s.analysis);
            s.f.frame();
        }
        a.analysis = s.analysis;
        a.view = app::View::Explore;
        a.explore_page.reset();
        a.plan.clear();
        a.selected.reset();
        s.f.desktop.calls.clear();
    }
};

TEST(Inspector, ButtonsOfTheActionRow) {
    Drawn d;
    app::App& a = d.s.f.app();
    const uint32_t proj = d.s.node("proj");

    a.selected = proj;
    d.p.click("Add to plan");
    ASSERT_EQ(a.plan.size(), 1u);
    EXPECT_EQ(a.plan[0].path, d.s.path("proj"));

    // Set so the test can check that removing through the toggle also closes an open receipt.
    a.shown_receipt.open_receipt = 0;
    // Once added, the toggle reads "In the plan" only while the pointer is away. Under the pointer
    // it reads "Remove", and the click would not find its caption.
    d.s.f.io().MousePos = ImVec2(0, 0);  // off the toggle, which reads "Remove" under the pointer
    d.p.click("In the plan");
    EXPECT_TRUE(a.plan.empty());
    EXPECT_FALSE(a.shown_receipt.open_receipt);

    // "Show in Files" only asks the desktop to reveal the folder. "Open" on a folder moves Explore
    // into it and drops the selection.
    d.p.click("Show in Files");
    d.p.click("Open");
    EXPECT_EQ(a.explore_page.folder, proj);
    EXPECT_FALSE(a.selected);
    EXPECT_EQ(a.view, app::View::Explore);

    a.selected = d.s.node("proj/big.bin");
    d.p.click("Open in default app");
    using Call = testing_support::FakeDesktop::Call;
    // Desktop calls are checked in order: reveal of the folder first, then the file's preview.
    EXPECT_EQ(d.s.f.desktop.calls,
              (std::vector<Call>{{"reveal", d.s.path("proj")}, {"preview", d.s.path("proj/big.bin")}}));
}

TEST(Inspector, DrawnTextsKeepDataAndUseThisSystemsWords) {
    Drawn d;
    app::App& a = d.s.f.app();
    struct Case {
        const char* name;
        std::string subject;
        std::vector<std::string> shown;
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {"a folder named like the file manager", "Finder", {"Finder", "Show in Files", "Open"},
         {"your file manager", "Show in Finder"}},
        {"an unreadable folder", "locked", {"Its permissions may keep you out."}, {"Full Disk Access"}},
        {"a file", "proj/big.bin", {"Open in default app", "File size"}, {"Quick Look"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a.selected = d.s.node(c.subject);
        // One frame draws the inspector for the new selection before its texts are read.
        d.p.frame();
        // The texts painted, wrapped lines joined again at their blanks.
        std::string all;
        // Text items are joined with blanks, so a phrase split across wrapped lines is still found
        // whole.
        for (const auto& t : d.p.painter.of(testing_support::RecordingPainter::Kind::Text)) all += t.text + " ";
        for (const std::string& text : c.shown) EXPECT_NE(all.find(text), std::string::npos) << text;
        for (const std::string& text : c.absent) EXPECT_EQ(all.find(text), std::string::npos) << text;
    }
}

}  // namespace
