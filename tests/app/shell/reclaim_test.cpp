// The Reclaim page in the whole App, headless: its groups, how they fold
// and what their footers count, the two figures, which findings a receipt
// hides, what "Add all" adds, what a click on "Added" takes out, and the
// in-tool group's rows of different heights as its column scrolls; and,
// without fonts, the path set the filter and the plan test lean on.

#include "app/shell/reclaim_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/kit/widgets.h"
#include "app/kit/wording.h"
#include "app/model/format.h"
#include "app/shell/app.h"
#include "app/shell/finding_view.h"
#include "engine/lookup.h"
#include "tests/support/app_fixture.h"
#include "tests/support/painted_texts.h"
#include "tests/support/recording_painter.h"

using app::reclaim_view::Group;
using testing_support::AppFixture;
using testing_support::PaintedTexts;
using testing_support::RecordingPainter;
using testing_support::TreeRow;

namespace {

constexpr uint64_t MB = 1'000'000;
constexpr uint64_t SCANNED_AT = 1'700'000'000;
constexpr const char* ROOT = "/r";

std::string said(std::string_view text) { return platform::say(text).str(); }

// The first rule of the catalogue with that class.
size_t rule_of(RuleClass c) {
    for (size_t i = 0; i < rules::RULE_COUNT; ++i) {
        if (rules::RULES[i].rule_class == c) return i;
    }
    ADD_FAILURE() << "no rule of class " << static_cast<int>(c);
    return 0;
}

// One finding of a hand-made analysis: a folder holding one file of `size`.
struct Item {
    std::string path;  // relative to the root
    uint64_t size;
    RuleClass rule_class;
    bool refused = false;  // kept by the analysis (its meaning is protected)
    std::string_view rule_id = {};  // the rule, where not the class's first
};

size_t rule_by_id(std::string_view id) {
    for (size_t i = 0; i < rules::RULE_COUNT; ++i) {
        if (rules::RULES[i].id == id) return i;
    }
    ADD_FAILURE() << "no rule " << id;
    return 0;
}

std::string full(std::string_view rel) { return std::string(ROOT) + "/" + std::string(rel); }

// An analysis with a finding of a rule of the item's class on each item's
// folder, in the items' order.
std::shared_ptr<const model::Analysis> analysis_of(const std::vector<Item>& items, uint64_t scanned_at = SCANNED_AT) {
    std::vector<TreeRow> rows = {{"loose.txt", 1}};
    for (const Item& i : items) rows.push_back({i.path + "/data.bin", i.size});
    auto a = std::make_shared<model::Analysis>();
    a->root = ROOT;
    a->home = ROOT;
    a->tree = testing_support::build_tree(ROOT, rows);
    a->meanings.assign(a->tree.size(), Meaning::Unknown);
    for (const Item& i : items) {
        const std::optional<uint32_t> n = rules::lookup(a->tree, full(i.path));
        EXPECT_TRUE(n) << i.path;
        if (!n) continue;
        a->findings.push_back(Finding{i.rule_id.empty() ? rule_of(i.rule_class) : rule_by_id(i.rule_id), *n});
        if (i.refused) a->meanings[*n] = Meaning::Protected;
    }
    model::detail::index(*a);
    a->scanned_at = scanned_at;
    return a;
}

// `count` items of the class in folder `dir`, of the sizes given in turn.
std::vector<Item> items(std::string_view dir, RuleClass c, std::initializer_list<uint64_t> sizes) {
    std::vector<Item> out;
    size_t k = 0;
    for (const uint64_t s : sizes) out.push_back({std::string(dir) + "/i" + std::to_string(k++), s, c});
    return out;
}

std::vector<Item> operator+(std::vector<Item> a, const std::vector<Item>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The App on its Reclaim page, tall enough that every row of a case is in
// view, each frame recorded.
struct Page {
    AppFixture f;
    RecordingPainter painter;
    PaintedTexts texts;

    explicit Page(ImVec2 display = ImVec2(1360, 3200)) : f(AppFixture::Options{.display = display}) {
        f.frame();  // starts the scan of "/"
        f.app().view = app::View::Reclaim;
    }

    // Takes the analysis in as a finished scan, then draws the page.
    void scan(std::shared_ptr<const model::Analysis> a) {
        if (f.app().analysis) {
            EXPECT_TRUE(f.app().start_scan(ROOT));
            f.frame();
        }
        f.finish_scan(std::move(a));
        f.frame();
        EXPECT_TRUE(f.settle_jobs());
        f.app().in_use.reset();
        frame();
    }

    void frame() {
        painter.clear();
        {
            widgets::PaintInto into(painter);
            f.frame();
        }
        texts = PaintedTexts::of(painter);
    }

    // Moves the pointer onto the text and clicks it over three frames; a
    // fourth shows what the click changed.
    void click(std::string_view text) {
        frame();
        const std::optional<ImVec2> at = texts.at(text);
        ASSERT_TRUE(at) << text;
        f.io().MousePos = *at;
        frame();
        f.io().MouseDown[0] = true;
        frame();
        f.io().MouseDown[0] = false;
        frame();
        f.io().MousePos = ImVec2(-100, -100);
        frame();
    }

    // The finding rows drawn: their sizes, in "mono-medium" 14.5.
    size_t rows() const {
        return static_cast<size_t>(std::ranges::count_if(texts.texts, [](const RecordingPainter::Shape& s) {
            return s.family == theme::Family::MonoMedium && s.em == 14.5f;
        }));
    }
    // The colour the text was first painted in.
    std::optional<theme::Rgba> caption_colour(std::string_view text) const {
        for (const RecordingPainter::Shape& s : texts.texts)
            if (s.text == text) return s.colour;
        return std::nullopt;
    }
    // The figures' values, in "mono-medium" 17.
    std::vector<std::string> figures() const {
        std::vector<std::string> out;
        for (const RecordingPainter::Shape& s : texts.texts)
            if (s.family == theme::Family::MonoMedium && s.em == 17) out.push_back(s.text);
        return out;
    }
};

std::string more_text(size_t n, uint64_t bytes) {
    return app::worded("{} more, {} in all", {model::count(n), model::bytes(bytes)});
}

TEST(ReclaimPage, GroupsFoldAndCountWhatTheyHide) {
    Page p;
    struct Case {
        const char* name;
        std::vector<Item> items;
        std::set<uint8_t> expanded;
        std::vector<Group> groups;        // the groups drawn
        size_t rows;
        std::optional<std::string> footer;  // the footer's left text; none: no footer
        uint64_t safe, more;               // the figures
        size_t add_buttons;
    };
    using RC = RuleClass;
    const Case cases[] = {
        {"no findings", {}, {}, {}, 0, std::nullopt, 0, 0, 0},
        {"nothing on disk", items("a", RC::Refills, {0}), {}, {}, 0, std::nullopt, 0, 0, 0},
        {"six large", items("a", RC::Refills, {10 * MB, 11 * MB, 12 * MB, 13 * MB, 14 * MB, 15 * MB}), {},
         {Group::SafeToClear}, 6, std::nullopt, 75 * MB, 0, 1},
        {"seven large", items("a", RC::Refills, {10 * MB, 11 * MB, 12 * MB, 13 * MB, 14 * MB, 15 * MB, 16 * MB}), {},
         {Group::SafeToClear}, 6, more_text(1, 10 * MB), 91 * MB, 0, 1},
        {"all small", items("b", RC::Rebuilds, {1 * MB, 3 * MB, 2 * MB}), {}, {Group::BuildOutput}, 0,
         more_text(3, 6 * MB), 0, 6 * MB, 1},
        {"5,000,000 is large, 4,999,999 small", items("c", RC::Costly, {4'999'999, 5'000'000}), {},
         {Group::YoursToDecide}, 1, more_text(1, 4'999'999), 0, 9'999'999, 1},
        {"in the tool: small shown, no button, in neither figure", items("d", RC::Managed, {1 * MB, 20 * MB}), {},
         {Group::InTool}, 2, std::nullopt, 0, 0, 0},
        {"expanded: every item and the way back",
         items("b", RC::Rebuilds, {9 * MB, 9 * MB, 9 * MB, 9 * MB, 9 * MB, 9 * MB, 9 * MB, 1 * MB, 2 * MB}), {1},
         {Group::BuildOutput}, 9, said("Show the largest only"), 0, 66 * MB, 1},
        {"every class, each in its group",
         items("a", RC::Refills, {7 * MB}) + items("b", RC::Rebuilds, {8 * MB}) + items("c", RC::Costly, {9 * MB}) +
             items("d", RC::Managed, {10 * MB}),
         {},
         {Group::SafeToClear, Group::BuildOutput, Group::YoursToDecide, Group::InTool}, 4, std::nullopt, 7 * MB,
         17 * MB, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p.f.app().reclaim_page.expanded_groups = c.expanded;
        p.scan(analysis_of(c.items));
        EXPECT_TRUE(p.texts.has(said("Reclaim")));
        EXPECT_TRUE(p.texts.has(said("Duplicates")));  // the section below the groups, always there
        EXPECT_EQ(p.figures(), (std::vector<std::string>{model::bytes(c.safe), model::bytes(c.more)}));
        for (size_t k = 0; k < app::reclaim_view::GROUP_COUNT; ++k) {
            const auto g = static_cast<Group>(k);
            const bool drawn = std::ranges::find(c.groups, g) != c.groups.end();
            EXPECT_EQ(p.texts.has(said(app::reclaim_view::group_name(g))), drawn) << k;
        }
        EXPECT_EQ(p.rows(), c.rows);
        const bool expanded = !c.expanded.empty();
        if (c.footer) {
            EXPECT_TRUE(p.texts.has(*c.footer)) << *c.footer;
            EXPECT_TRUE(p.texts.has(said(expanded ? "Fewer" : "Show all")));
        } else {
            EXPECT_FALSE(p.texts.has(said("Show all")));
            EXPECT_FALSE(p.texts.has(said("Fewer")));
        }
        EXPECT_EQ(p.texts.count(said("Add all")) + p.texts.count(said("Add all safe ones")), c.add_buttons);
    }
}

TEST(ReclaimPage, ShowAllListsTheSmallItemsAndStaysThroughARescan) {
    Page p;
    const std::vector<Item> small = items("b", RuleClass::Rebuilds, {1 * MB, 3 * MB, 2 * MB});
    p.scan(analysis_of(small));
    ASSERT_EQ(p.rows(), 0u);
    EXPECT_TRUE(p.texts.has(app::group_line(3, 6 * MB)));

    p.click(said("Show all"));
    EXPECT_EQ(p.f.app().reclaim_page.expanded_groups, (std::set<uint8_t>{1}));
    EXPECT_EQ(p.rows(), 3u);
    EXPECT_TRUE(p.texts.has(said("Fewer")));

    p.scan(analysis_of(small));
    EXPECT_EQ(p.rows(), 3u);
    EXPECT_TRUE(p.texts.has(said("Show the largest only")));

    p.click(said("Fewer"));
    EXPECT_TRUE(p.f.app().reclaim_page.expanded_groups.empty());
    EXPECT_EQ(p.rows(), 0u);
}

// A receipt of one moved item, taken at `at`.
model::Receipt receipt(int64_t at, std::string original, bool put_back = false) {
    model::ReceiptItem item;
    item.original = std::move(original);
    item.trashed = "/trash/files/x";
    item.put_back = put_back;
    return model::Receipt{at, "Moved", {item}};
}

TEST(ReclaimPage, ReceiptsSinceTheScanHideWhatTheyMoved) {
    Page p;
    const std::vector<Item> list = items("a", RuleClass::Refills, {10 * MB, 20 * MB});
    p.scan(analysis_of(list));
    ASSERT_EQ(p.rows(), 2u);
    const auto at = static_cast<int64_t>(SCANNED_AT);
    struct Case {
        const char* name;
        std::vector<model::Receipt> receipts;
        size_t rows;
    };
    model::Receipt stayed = receipt(at + 5, full("a/i1"));
    stayed.items[0].trashed.reset();
    const Case cases[] = {
        {"moved after the scan", {receipt(at + 5, full("a/i1"))}, 1},
        {"moved at the scan's second", {receipt(at, full("a/i1"))}, 1},
        {"its folder moved", {receipt(at + 5, full("a"))}, 0},
        {"a folder of a similar name moved", {receipt(at + 5, full("a/i"))}, 2},
        {"the path written with a doubled slash", {receipt(at + 5, "/r//a/i0/")}, 1},
        {"put back since", {receipt(at + 5, full("a"), true)}, 2},
        {"it stayed where it was", {stayed}, 2},
        {"moved before the scan", {receipt(at - 1, full("a"))}, 2},
        {"the scanned folder moved", {receipt(at + 5, ROOT)}, 0},
        {"a folder above the scanned one moved", {receipt(at + 5, "/")}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p.f.app().history.receipts = c.receipts;
        p.frame();
        EXPECT_EQ(p.rows(), c.rows);
    }

    // Put back after it was hidden: the row comes back in the next frame.
    p.f.app().history.receipts = {receipt(at + 5, full("a/i1"))};
    p.frame();
    EXPECT_EQ(p.rows(), 1u);
    p.f.app().history.receipts[0].items[0].put_back = true;
    p.frame();
    EXPECT_EQ(p.rows(), 2u);
}

TEST(ReclaimPage, AddAllSkipsWhatIsInUsePlannedOrRefused) {
    Page p;
    std::vector<Item> list = items("a", RuleClass::Refills, {10 * MB, 11 * MB, 12 * MB, 13 * MB, 14 * MB});
    list[4].refused = true;  // i4
    p.scan(analysis_of(list));
    app::App& app = p.f.app();
    const model::Analysis& a = *app.analysis;
    auto node = [&](std::string_view rel) { return *rules::lookup(a.tree, full(rel)); };

    app.in_use.emplace();
    app.in_use->busy = {full("a/i3/data.bin")};
    app.plan_add(node("a/i2"));
    ASSERT_EQ(app.plan.size(), 1u);
    p.click(said("Add all safe ones"));
    std::vector<std::string> planned;
    for (const model::PlanItem& item : app.plan) planned.push_back(item.path);
    // i4 is refused, i3 in use, i2 planned already: i1 and i0 join, biggest first.
    EXPECT_EQ(planned, (std::vector<std::string>{full("a/i2"), full("a/i1"), full("a/i0")}));

    // Nothing left to add: the button stays, disabled, and a click adds nothing.
    p.frame();
    EXPECT_EQ(p.caption_colour(said("Add all safe ones")), theme::colour(theme::col::MUTED));
    app.toast.reset();
    p.click(said("Add all safe ones"));
    EXPECT_EQ(app.plan.size(), 3u);
    EXPECT_FALSE(app.toast) << app.toast->text;

    // A planned folder holds everything in it: nothing is left to add.
    model::Plan folder;
    folder.add(model::PlanItem{.path = full("a")});
    const app::GroupLists groups = app::reclaim_groups(a, app::PathNodes());
    EXPECT_TRUE(app::addable(Group::SafeToClear, groups[0], a, app::planned_nodes(folder, a.tree), std::nullopt).empty());

    // Before any snapshot nothing counts as in use.
    app.in_use.reset();
    p.frame();
    EXPECT_EQ(p.caption_colour(said("Add all safe ones")), theme::colour(theme::col::TEXT));
    p.click(said("Add all safe ones"));
    EXPECT_EQ(app.plan.size(), 4u);
}

TEST(ReclaimPage, AddedTakesThatPathOutAndClosesTheReceipt) {
    Page p;
    p.scan(analysis_of(items("a", RuleClass::Refills, {10 * MB, 20 * MB})));
    app::App& app = p.f.app();
    const model::Analysis& a = *app.analysis;
    app.plan_add(*rules::lookup(a.tree, full("a/i0")));
    app.plan_add(*rules::lookup(a.tree, full("a/i1")));
    // A receipt of something else, its card open.
    app.history.receipts.push_back(receipt(static_cast<int64_t>(SCANNED_AT) - 100, "/elsewhere"));
    app.shown_receipt.open_receipt = app.history.receipts.size() - 1;
    p.frame();
    ASSERT_FALSE(p.texts.has(said("Your plan")));

    // The rows are biggest first: the first "Added" is i1's.
    p.click(said("Added"));
    ASSERT_EQ(app.plan.size(), 1u);
    EXPECT_EQ(app.plan[0].path, full("a/i0"));
    EXPECT_FALSE(app.shown_receipt.open_receipt);
    EXPECT_TRUE(p.texts.has(said("Your plan")));
}

// Adding a list in one go does what adding each node in turn does: the same
// plan, in the same order, and the same last toast.
TEST(ReclaimPage, AddingAllAtOnceEqualsAddingEachInTurn) {
    Page p;
    std::vector<Item> list = items("a", RuleClass::Refills, {10 * MB, 11 * MB, 12 * MB}) +
                             items("b", RuleClass::Costly, {13 * MB}) + items("b/i0/in", RuleClass::Costly, {1 * MB});
    list[2].refused = true;  // a/i2
    p.scan(analysis_of(list));
    app::App& app = p.f.app();
    const model::Analysis& a = *app.analysis;
    auto node = [&](std::string_view rel) { return *rules::lookup(a.tree, full(rel)); };
    struct Case {
        const char* name;
        std::vector<std::string> planned;  // before
        std::vector<std::string> adds;
        size_t times = 1;  // the list given that many times over
    };
    const Case cases[] = {
        {"into an empty plan", {}, {"a/i0", "a/i1", "b/i0"}},
        {"a refused one among them", {}, {"a/i0", "a/i2", "a/i1"}},
        {"one twice", {}, {"a/i0", "a/i0"}},
        {"inside a planned folder", {"a"}, {"a/i1", "b/i0"}},
        {"a folder over planned items", {"b/i0/in/i0", "a/i0"}, {"b", "a/i1"}},
        {"a folder, then what is inside it", {}, {"b", "b/i0/in/i0"}},
        {"the root", {}, {""}},
        {"a list long enough to be read on several threads", {"b/i0/in/i0"}, {"a/i2", "b", "a/i0", "a/i1", "b/i0"},
         2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> adds;
        for (size_t k = 0; k < c.times; ++k) {
            for (const std::string& rel : c.adds) adds.push_back(rel.empty() ? 0 : node(rel));
        }
        adds.push_back(a.tree.size());  // a node of no tree
        auto start = [&] {
            app.plan.clear();
            for (const std::string& rel : c.planned) app.plan_add(node(rel));
            app.toast.reset();
        };
        start();
        for (const uint32_t n : adds) app.plan_add(n);
        const std::vector<model::PlanItem> one_by_one = app.plan;
        const std::optional<std::string> toast = app.toast ? std::optional(app.toast->text) : std::nullopt;
        start();
        app.plan_add_all(adds);
        EXPECT_EQ(app.plan.items(), one_by_one);
        EXPECT_EQ(app.toast ? std::optional(app.toast->text) : std::nullopt, toast);
    }
}

// The groups are worked out again only when what they show changed: frames
// with nothing new build nothing, and each change builds again the parts
// that depend on it, and only those.
TEST(ReclaimPage, GroupsAreBuiltOncePerChange) {
    Page p;
    p.scan(analysis_of(items("a", RuleClass::Refills, {10 * MB, 11 * MB}) + items("b", RuleClass::Costly, {12 * MB})));
    app::App& app = p.f.app();
    const model::Analysis& a = *app.analysis;
    using Builds = app::ReclaimGroups::Builds;
    struct Case {
        const char* name;
        std::function<void()> change;
        Builds more;  // lists, folds, adds
    };
    const Case cases[] = {
        {"nothing changed", [] {}, {0, 0, 0}},
        {"an item planned", [&] { app.plan_add(*rules::lookup(a.tree, full("a/i0"))); }, {0, 0, 1}},
        {"a planned item taken out", [&] { app.plan_remove(full("a/i0")); }, {0, 0, 1}},
        {"an in-use snapshot came", [&] { app.in_use.emplace(); }, {0, 0, 1}},
        {"the same snapshot again", [&] { app.in_use.emplace(); }, {0, 0, 0}},
        {"a group expanded", [&] { app.reclaim_page.expanded_groups.insert(0); }, {0, 1, 0}},
        {"a receipt moved a finding", [&] { app.history.receipts.push_back(receipt(SCANNED_AT + 5, full("a/i1"))); },
         {1, 1, 1}},
        {"it was put back", [&] { app.history.receipts.back().items[0].put_back = true; }, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Builds was = app.reclaim_page.groups->builds();
        c.change();
        for (int i = 0; i < 3; ++i) p.frame();
        const Builds now = app.reclaim_page.groups->builds();
        EXPECT_EQ(now.lists - was.lists, c.more.lists);
        EXPECT_EQ(now.folds - was.folds, c.more.folds);
        EXPECT_EQ(now.adds - was.adds, c.more.adds);
    }
    EXPECT_EQ(p.rows(), 3u) << "what was put back shows again";
}

// The page's column: the child window the groups scroll in.
ImGuiWindow* column_window(AppFixture& f) {
    for (ImGuiWindow* w : f.context()->Windows) {
        if (std::string_view(w->Name).find("/reclaim_") != std::string_view::npos) return w;
    }
    return nullptr;
}

// The in-tool group expanded in a window of the first size: its rows of
// two rules, taking different numbers of lines, stand one right below the
// other, each as tall as its wrapped text; only the rows that meet the
// column's view are drawn, wherever it is scrolled; the column scrolls over
// all of them, the footer below the last; and where the rows start is
// worked out once, not in every frame.
TEST(ReclaimPage, InToolRowsStandAsTallAsTheirTextAndOnlyThoseInViewAreDrawn) {
    constexpr size_t N = 40;
    constexpr std::string_view RULES[2] = {"RX-428", "RX-429"};  // Podman data, crash dumps
    Page p(ImVec2(1360, 860));
    std::vector<Item> list;
    for (size_t k = 0; k < N; ++k) {
        list.push_back({"d/i" + std::to_string(k), (10 + N - k) * MB, RuleClass::Managed, false, RULES[k % 2]});
    }
    app::App& app = p.f.app();
    app.reclaim_page.expanded_groups = {static_cast<uint8_t>(Group::InTool)};
    p.scan(analysis_of(list));

    // The rows are 720 wide: the window less the sidebar (224), the page's
    // margins (2 × 24), the plan card and its gap (352), the scroll bar (14)
    // and the group's hairlines (2).
    float height[2];
    for (size_t r = 0; r < 2; ++r) {
        const Rule& rule = rules::RULES[rule_by_id(RULES[r])];
        height[r] = app::row_text(app::finding_detail(rule, std::nullopt, true), rule.command, true, 720,
                                  app::row_fonts())
                        .height;
        EXPECT_GT(height[r], 56) << "wrapped, taller than a row of one line";
    }
    ASSERT_NE(height[0], height[1]);

    // The rows drawn, by their size texts: which row and where its top is.
    auto drawn = [&] {
        std::vector<std::pair<size_t, float>> rows;
        for (const RecordingPainter::Shape& s : p.texts.texts) {
            if (s.family != theme::Family::MonoMedium || s.em != 14.5f) continue;
            for (size_t k = 0; k < N; ++k) {
                if (s.text == model::bytes((10 + N - k) * MB)) rows.emplace_back(k, s.from.y - 11);
            }
        }
        return rows;
    };
    auto check_view = [&](const char* where) {
        SCOPED_TRACE(where);
        const ImGuiWindow* w = column_window(p.f);
        ASSERT_NE(w, nullptr);
        const ImRect view = w->InnerClipRect;
        const auto rows = drawn();
        ASSERT_FALSE(rows.empty());
        for (size_t i = 1; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].first, rows[i - 1].first + 1);
            EXPECT_FLOAT_EQ(rows[i].second - rows[i - 1].second, height[rows[i - 1].first % 2]) << rows[i].first;
        }
        const auto [first, first_top] = rows.front();
        const auto [last, last_top] = rows.back();
        EXPECT_GT(first_top + height[first % 2], view.Min.y);
        if (first > 0) {
            EXPECT_LE(first_top, view.Min.y) << "the row above is in view too";
        }
        EXPECT_LT(last_top, view.Max.y);
        if (last < N - 1) {
            EXPECT_GE(last_top + height[last % 2], view.Max.y) << "the row below is in view too";
        }
    };
    p.frame();
    check_view("at the top");
    ImGuiWindow* column = column_window(p.f);
    ASSERT_NE(column, nullptr);
    const uint64_t tops_built = app.reclaim_page.groups->builds().tops;
    EXPECT_GE(column->ScrollMax.y + column->InnerRect.GetHeight(), (N / 2) * (height[0] + height[1]));

    ImGui::SetScrollY(column, column->ScrollMax.y / 2);
    p.frame();
    check_view("in the middle");
    const auto middle = drawn();
    ASSERT_FALSE(middle.empty());
    EXPECT_GT(middle.front().first, 0u);
    EXPECT_LT(middle.back().first, N - 1);

    ImGui::SetScrollY(column, column->ScrollMax.y);
    p.frame();
    check_view("at the bottom");
    const auto bottom = drawn();
    ASSERT_FALSE(bottom.empty());
    ASSERT_EQ(bottom.back().first, N - 1);
    // The footer stands right below the last row.
    const float last_bottom = bottom.back().second + height[(N - 1) % 2];
    const std::optional<ImVec2> footer = p.texts.at(said("Show the largest only"));
    ASSERT_TRUE(footer);
    EXPECT_GT(footer->y, last_bottom);
    EXPECT_LT(footer->y, last_bottom + 40);
    EXPECT_EQ(app.reclaim_page.groups->builds().tops, tops_built) << "scrolling works nothing out again";

    // A narrower window lays the rows out again, once.
    p.f.io().DisplaySize = ImVec2(1080, 750);
    for (int i = 0; i < 3; ++i) p.frame();
    EXPECT_EQ(app.reclaim_page.groups->builds().tops, tops_built + 1);
}

TEST(ReclaimContent, PathSetComparesWholeComponents) {
    app::PathSet set;
    set.add("/home/u/a/b");
    set.add("/x//y/");
    struct Case {
        const char* path;
        bool covered;
    };
    const Case cases[] = {
        {"/home/u/a/b", true},     {"/home/u/a/b/c/d", true}, {"/home/u/a/bc", false}, {"/home/u/a", false},
        {"/home/u/a/b/", true},    {"/home//u/./a/b", true},  {"/x/y", true},          {"/x/y/z", true},
        {"/x", false},             {"/", false},              {"home/u/a/b", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(set.covers(c.path), c.covered);
    }
    app::PathSet root;
    root.add("/");
    EXPECT_TRUE(root.covers("/anything/below"));
    EXPECT_FALSE(app::PathSet().covers("/a"));
}

TEST(ReclaimContent, MovedPathsFollowPutBackAndTheScanTime) {
    model::History h;
    h.receipts = {receipt(100, "/a"), receipt(200, "/b"), receipt(300, "/c")};
    app::MovedPaths moved;
    EXPECT_EQ(moved.of(h, nullptr, 200).size(), 2u);  // /b and /c
    EXPECT_TRUE(moved.of(h, nullptr, 200).covers("/b/x"));
    EXPECT_FALSE(moved.of(h, nullptr, 200).covers("/a/x"));
    h.receipts[1].items[0].put_back = true;
    EXPECT_FALSE(moved.of(h, nullptr, 200).covers("/b/x"));
    EXPECT_TRUE(moved.of(h, nullptr, 50).covers("/a"));
    h.receipts.push_back(receipt(400, "/d"));
    EXPECT_TRUE(moved.of(h, nullptr, 50).covers("/d"));
}

}  // namespace
