// The plan over a scan of a small real folder: adding (the refusals, the
// items already held, a folder taking in what lies inside it), removing,
// and the item menu's entries and what each does.

#include "app/shell/plan_view.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <functional>
#include <initializer_list>
#include <random>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/widgets.h"
#include "app/kit/wording.h"
#include "app/shell/words.h"
#include "app/shell/app.h"
#include "app/shell/finding_view.h"
#include "app/shell/search_view.h"
#include "base/paths.h"
#include "engine/lookup.h"
#include "engine/portable.h"
#include "engine/scan.h"
#include "tests/support/app_fixture.h"
#include "tests/support/recording_painter.h"
#include "tests/support/widget_seen.h"

using app::MenuEntry;
using app::View;
using testing_support::AppFixture;

namespace {

// The scanned folder, under the fixture's home: folders whose names begin
// alike (b and bc), a rule's finding (the pip cache), two files of one name
// in different folders, and names that must stay as they are ("Finder", and
// one with a line break and format characters).
constexpr const char* LINE_BREAK_NAME = "x\n%s##y";
const std::vector<std::string> FILES = {
    "a/b/one.bin",      "a/bc/two.bin",      "a/c/three.bin", ".cache/pip/http/wheel.bin",
    "d/notes.txt",      "e/notes.txt",       "Finder/f.txt",  std::string(LINE_BREAK_NAME) + "/g.txt",
};

// An App whose first scan, of the fixture's home folder, has finished.
struct Planning {
    AppFixture f;
    std::string root;

    Planning() {
        for (size_t i = 0; i < FILES.size(); ++i) f.dir().write_size("home/" + FILES[i], 1000 * (i + 1));
        auto tree = scan::scan(f.home(), std::make_shared<const PortableReader>(), ScanOptions{});
        EXPECT_TRUE(tree.has_value());
        root = tree->path(0);
        f.frame();
        f.finish_scan(model::analyse(root, std::move(*tree), f.folders()));
        f.frame();
    }

    app::App& app() { return f.app(); }
    const Tree& tree() { return app().analysis->tree; }
    // The path of something in the scanned folder; "" is the folder itself.
    std::string path(const std::string& rel) const { return rel.empty() ? root : root + "/" + rel; }
    uint32_t node(const std::string& rel) {
        const std::optional<uint32_t> n = rules::lookup(tree(), path(rel));
        EXPECT_TRUE(n) << rel;
        return n.value_or(0);
    }
    // The plan's paths relative to the scanned folder, in order.
    std::vector<std::string> planned() {
        std::vector<std::string> out;
        for (const model::PlanItem& item : f.app().plan) out.push_back(item.path.substr(root.size() + 1));
        return out;
    }
    // Empties the plan and the toast, then plans each item in order.
    void start_with(const std::vector<std::string>& rels) {
        app().plan.clear();
        for (const std::string& rel : rels) app().plan_add(node(rel));
        EXPECT_EQ(planned(), rels);
        app().toast.reset();
    }
};

std::optional<std::string> toast_text(app::App& a) {
    if (!a.toast) return std::nullopt;
    return a.toast->text;
}

size_t rule_index(std::string_view id) {
    for (size_t i = 0; i < rules::RULES.size(); ++i) {
        if (rules::RULES[i].id == id) return i;
    }
    return rules::RULES.size();
}

}  // namespace

TEST(Plan, AddKeepsNoItemInsideAnother) {
    Planning p;
    app::App& a = p.app();
    const uint32_t past_end = p.tree().size();
    struct Case {
        const char* name;
        std::vector<std::string> before;
        std::function<uint32_t()> node;
        std::vector<std::string> after;
        std::optional<std::string> toast;  // none: no toast
        bool receipt_closed;
    };
    auto at = [&](std::string rel) { return [&p, rel] { return p.node(rel); }; };
    const Case cases[] = {
        {"a new item", {}, at("a/b"), {"a/b"}, std::nullopt, true},
        {"a planned item names itself", {"a/b"}, at("a/b"), {"a/b"}, "Already in the plan, inside b", false},
        {"a name that begins alike is beside it", {"a/b"}, at("a/bc"), {"a/b", "a/bc"}, std::nullopt, true},
        {"inside a planned folder", {"a/b"}, at("a/b/one.bin"), {"a/b"}, "Already in the plan, inside b", false},
        {"a folder takes in what lies inside it and goes last",
         {"a/b", "d/notes.txt", "a/c"}, at("a"), {"d/notes.txt", "a"}, std::nullopt, true},
        {"the scanned folder is refused with its reason",
         {"a/b"}, at(""), {"a/b"}, "This is the folder you scanned. Pick something inside it.", false},
        {"a folder's name is not reworded", {"Finder"}, at("Finder/f.txt"), {"Finder"},
         "Already in the plan, inside Finder", false},
        {"a name stays on one line", {LINE_BREAK_NAME}, at(std::string(LINE_BREAK_NAME) + "/g.txt"),
         {LINE_BREAK_NAME}, "Already in the plan, inside x\uFFFD%s##y", false},
        {"an index past the tree's end", {"a/b"}, [&] { return past_end; }, {"a/b"}, std::nullopt, false},
        {"the largest index", {"a/b"}, [] { return UINT32_MAX; }, {"a/b"}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p.start_with(c.before);
        a.shown_receipt.open_receipt = 0;
        a.plan_add(c.node());
        EXPECT_EQ(p.planned(), c.after);
        EXPECT_EQ(toast_text(a), c.toast);
        EXPECT_EQ(!a.shown_receipt.open_receipt.has_value(), c.receipt_closed);
    }
    EXPECT_TRUE(p.f.desktop.calls.empty());

    // Without an analysis nothing happens and nothing is said.
    p.start_with({"a/b"});
    a.shown_receipt.open_receipt = 0;
    const uint32_t c = p.node("a/c");
    a.analysis.reset();
    a.plan_add(c);
    EXPECT_EQ(p.planned(), std::vector<std::string>{"a/b"});
    EXPECT_FALSE(a.toast);
    EXPECT_TRUE(a.shown_receipt.open_receipt);
}

// An added item keeps what the scan saw of it, the rule of the finding it
// lies in, and the identity of what lies at its path.
TEST(Plan, AddRecordsTheItemAsTheScanSawIt) {
    Planning p;
    app::App& a = p.app();
    struct Case {
        const char* rel;
        std::optional<size_t> rule;
    };
    const Case cases[] = {
        {".cache/pip/http", rule_index("RX-024")},
        {".cache/pip/http/wheel.bin", rule_index("RX-024")},
        {"a/c/three.bin", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel);
        a.plan.clear();
        const uint32_t n = p.node(c.rel);
        a.plan_add(n);
        ASSERT_EQ(a.plan.size(), 1u);
        const model::PlanItem& item = a.plan[0];
        const Node& node = p.tree().node(n);
        EXPECT_EQ(item.rule, c.rule);
        EXPECT_EQ(item.path, p.path(c.rel));
        EXPECT_EQ(item.name, p.tree().name(n));
        EXPECT_EQ(item.alloc, node.alloc);
        EXPECT_EQ(item.reclaim, node.reclaim);
        EXPECT_EQ(item.mtime, node.mtime);
        struct stat st {};
        ASSERT_EQ(::lstat(item.path.c_str(), &st), 0);
        EXPECT_EQ(item.ident, std::make_pair(uint64_t(st.st_dev), uint64_t(st.st_ino)));
    }
}

TEST(Plan, RemoveTakesOutTheItemOfThatPath) {
    Planning p;
    app::App& a = p.app();
    struct Case {
        const char* name;
        std::vector<std::string> before;
        std::string path;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {"the item's path", {"a/b", "a/bc"}, p.path("a/b"), {"a/bc"}},
        {"the same path written otherwise", {"a/b", "a/bc"}, p.root + "//a/./b/", {"a/bc"}},
        {"a folder holding an item", {"a/b", "a/bc"}, p.path("a"), {"a/b", "a/bc"}},
        {"a path inside an item", {"a/b", "a/bc"}, p.path("a/b/one.bin"), {"a/b", "a/bc"}},
        {"a path that only begins alike", {"a/bc"}, p.path("a/b"), {"a/bc"}},
        {"an empty plan", {}, p.path("a/b"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p.start_with(c.before);
        a.shown_receipt.open_receipt = 0;
        a.plan_remove(c.path);
        EXPECT_EQ(p.planned(), c.after);
        EXPECT_FALSE(a.shown_receipt.open_receipt) << "the plan card comes back";
        EXPECT_FALSE(a.toast);
    }
}

TEST(Plan, MenuEntriesFollowThePlan) {
    Planning p;
    app::App& a = p.app();
    p.start_with({"a/b", "d/notes.txt"});
    const std::vector<std::string> openers = {"Show in Files", "Open in default app"};
    auto with_openers = [&](std::vector<std::string> first) {
        first.insert(first.end(), openers.begin(), openers.end());
        return first;
    };
    struct Case {
        const char* name;
        uint32_t node;
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {"a planned folder", p.node("a/b"), with_openers({"Remove from plan", "Open in the map"})},
        {"a planned file", p.node("d/notes.txt"), with_openers({"Remove from plan"})},
        {"inside a planned folder", p.node("a/b/one.bin"), openers},
        {"a folder whose name begins like a planned one", p.node("a/bc"),
         with_openers({"Add to plan", "Open in the map"})},
        {"a file", p.node("a/c/three.bin"), with_openers({"Add to plan"})},
        {"a folder named like a program", p.node("Finder"), with_openers({"Add to plan", "Open in the map"})},
        {"a node the tree does not have", p.tree().size(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> shown;
        for (MenuEntry e : app::menu_entries(a.plan, *a.analysis, c.node)) {
            shown.push_back(platform::say(app::menu_text(e)).str());
        }
        EXPECT_EQ(shown, c.entries);
    }
}

namespace {

// One frame of the fixture's context that draws only `draw`, in a window
// filling the display, as a panel would host it.
void host_frame(AppFixture& f, const std::function<void()>& draw) {
    ImGui::SetCurrentContext(f.context());
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("##host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    draw();
    ImGui::End();
    ImGui::Render();
}

// Frames that show node n's item menu in a popup, as the Explore page opens
// it, and click its entries.
class MenuFrames {
public:
    MenuFrames(AppFixture& f, uint32_t node) : f_(f), node_(node) {}

    // One frame; whether the menu was open in it.
    bool frame() {
        bool open = false;
        host_frame(f_, [&] {
            if (!opened_) {
                ImGui::OpenPopup("item");
                opened_ = true;
            }
            if (ImGui::BeginPopup("item")) {
                open = true;
                popup_ = ImGui::GetCurrentWindow();
                app::Asks asks;
                f_.app().item_menu(*f_.app().analysis, node_, asks);
                ImGui::EndPopup();
                f_.app().apply(std::move(asks));
            }
        });
        return open;
    }

    // Opens the menu at (100, 100) and clicks its entry `index`; whether the
    // menu is closed afterwards.
    bool click(size_t index) {
        ImGuiIO& io = f_.io();
        io.MousePos = ImVec2(100, 100);
        frame();
        frame();  // laid out at its size
        const float line = ImGui::GetTextLineHeight();
        const float gap = ImGui::GetStyle().ItemSpacing.y;
        const ImVec2 start = popup_->DC.CursorStartPos;
        io.MousePos = ImVec2(start.x + 8, start.y + static_cast<float>(index) * (line + gap) + line / 2);
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
        return !frame();
    }

private:
    AppFixture& f_;
    uint32_t node_;
    bool opened_ = false;
    ImGuiWindow* popup_ = nullptr;
};

}  // namespace

// Each entry, clicked, does what it says and closes the menu; the openers
// reach the desktop with the item's path.
TEST(Plan, EachMenuEntryDoesItsActionAndClosesTheMenu) {
    Planning p;
    app::App& a = p.app();
    using Call = testing_support::FakeDesktop::Call;
    struct Case {
        const char* name;
        std::string rel;
        std::string entry;                 // as shown
        std::optional<std::string> shown;  // the folder Explore shows before, relative
        std::vector<std::string> plan;
        std::vector<Call> calls;
        std::optional<std::string> folder;  // what Explore shows after; none: the root, not switched
        std::vector<std::string> back;
    };
    const Case cases[] = {
        {"adding", "a/c", "Add to plan", {}, {"a/b", "a/c"}, {}, {}, {}},
        {"removing", "a/b", "Remove from plan", {}, {}, {}, {}, {}},
        {"opening a folder", "a", "Open in the map", {}, {"a/b"}, {}, "a", {""}},
        {"opening the folder shown", "a", "Open in the map", "a", {"a/b"}, {}, "a", {}},
        {"showing a file's folder", "a/c/three.bin", "Show in Files", {}, {"a/b"},
         {{"reveal", p.path("a/c/three.bin")}}, {}, {}},
        {"opening a file", "a/b/one.bin", "Open in default app", {}, {"a/b"}, {{"preview", p.path("a/b/one.bin")}},
         {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p.start_with({"a/b"});
        p.f.desktop.calls.clear();
        a.view = View::Overview;
        a.explore_page.back_stack.clear();
        a.explore_page.folder = c.shown ? p.node(*c.shown) : 0;
        a.selected = p.node("d");
        const uint32_t n = p.node(c.rel);
        std::optional<size_t> entry;
        const std::vector<MenuEntry> entries = app::menu_entries(a.plan, *a.analysis, n);
        for (size_t i = 0; i < entries.size(); ++i) {
            if (platform::say(app::menu_text(entries[i])).str() == c.entry) entry = i;
        }
        ASSERT_TRUE(entry);

        EXPECT_TRUE(MenuFrames(p.f, n).click(*entry)) << "the menu closes";
        EXPECT_EQ(p.planned(), c.plan);
        EXPECT_EQ(p.f.desktop.calls, c.calls);
        EXPECT_EQ(a.view, c.folder ? View::Explore : View::Overview);
        EXPECT_EQ(a.explore_page.folder, c.folder ? p.node(*c.folder) : 0);
        std::vector<uint32_t> back;
        for (const std::string& rel : c.back) back.push_back(p.node(rel));
        EXPECT_EQ(a.explore_page.back_stack, back);
        EXPECT_EQ(a.selected, p.node("d")) << "the selection stays";
        EXPECT_FALSE(a.toast);
    }
}

namespace {

// Frames that draw the plan box or the plan card alone, as the inspector and
// the Reclaim page place them, and record what they paint.
class PlanFrames {
public:
    enum class Surface { Box, Card };

    PlanFrames(AppFixture& f, Surface surface) : f_(f), surface_(surface) {}

    // One frame; what it painted.
    const testing_support::RecordingPainter& frame() {
        painted_.clear();
        host_frame(f_, [&] {
            widgets::PaintInto into(painted_);
            app::Asks asks;
            if (surface_ == Surface::Box) {
                f_.app().plan_box(app::Rect{1060, 560, 1344, 846}, asks);
            } else {
                ImGui::SetCursorScreenPos(ImVec2(1006, 74));
                f_.app().plan_card(330, 768, asks);
            }
            f_.app().apply(std::move(asks));
        });
        return painted_;
    }

    // The texts painted in the last frame, in order.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& s : testing_support::texts(painted_, false)) out.push_back(s.text);
        return out;
    }
    // All of them joined by blanks, so that wrapped lines read as one text.
    std::string all_text() const {
        std::string out;
        for (const std::string& t : texts()) out += t + " ";
        return out;
    }

    // Clicks the `nth` text that reads `text` (0 the first); whether it was
    // there to click.
    bool click(std::string_view text, size_t nth = 0) {
        frame();
        std::optional<ImVec2> at;
        for (const auto& s : testing_support::texts(painted_, false)) {
            if (s.text == text && nth-- == 0) {
                at = ImVec2(s.from.x + 3, s.from.y + 6);
                break;
            }
        }
        if (!at) return false;
        ImGuiIO& io = f_.io();
        io.MousePos = *at;
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
        return true;
    }

private:
    AppFixture& f_;
    Surface surface_;
    testing_support::RecordingPainter painted_;
};

using Surface = PlanFrames::Surface;

}  // namespace

// An empty plan: "empty" and the hint in the box, the card's hint, no "Clear
// plan", and the buttons that need items do nothing.
TEST(Plan, EmptyPlanShowsHintsAndNothingToDo) {
    Planning p;
    app::App& a = p.app();
    p.start_with({});
    a.view = View::Explore;
    struct Case {
        Surface surface;
        std::vector<std::string> shown;  // texts painted, in order
        std::string hint;
        std::string button;  // drawn, and clicking it changes nothing
    };
    const Case cases[] = {
        {Surface::Box, {"Plan", "empty"}, "Nothing is picked for you. Select something reviewable and add it.",
         "Review"},
        {Surface::Card, {"Your plan"},
         "Nothing is picked for you. Add suggestions on the left, results from Search, or anything you select in "
         "Explore.",
         "Add items to start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        PlanFrames frames(p.f, c.surface);
        frames.frame();
        const std::vector<std::string> texts = frames.texts();
        ASSERT_GE(texts.size(), c.shown.size());
        EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + static_cast<ptrdiff_t>(c.shown.size())),
                  c.shown);
        EXPECT_NE(frames.all_text().find(c.hint), std::string::npos) << frames.all_text();
        EXPECT_NE(frames.all_text().find("You'd get back 0 bytes"), std::string::npos) << frames.all_text();
        EXPECT_EQ(std::ranges::count(texts, std::string("Clear plan")), 0);
        a.in_use_rx.reset();
        ASSERT_TRUE(frames.click(c.button));
        EXPECT_EQ(a.view, View::Explore);
        EXPECT_FALSE(a.confirm_dialog.pending_confirm);
        EXPECT_FALSE(a.in_use_rx);
    }
}

// Each control of the box and the card, clicked, does only its own change.
TEST(Plan, BoxAndCardControlsChangeThePlan) {
    Planning p;
    app::App& a = p.app();
    struct Case {
        const char* name;
        Surface surface;
        std::string text;  // clicked
        size_t nth;
        std::vector<std::string> after;
        bool receipt_closed;
        View view;
        bool pending;
    };
    const std::vector<std::string> before = {"d/notes.txt", "e/notes.txt", "a/b"};
    const Case cases[] = {
        {"box: one of two rows of one title", Surface::Box, "Remove", 0, {"e/notes.txt", "a/b"}, false,
         View::Explore, false},
        {"box: the second of them", Surface::Box, "Remove", 1, {"d/notes.txt", "a/b"}, false, View::Explore, false},
        {"box: clearing", Surface::Box, "Clear plan", 0, {}, true, View::Explore, false},
        {"box: review", Surface::Box, "Review", 0, before, false, View::Reclaim, false},
        {"card: one of two rows of one title", Surface::Card, "Remove", 0, {"e/notes.txt", "a/b"}, false,
         View::Explore, false},
        {"card: clearing", Surface::Card, "Clear plan", 0, {}, true, View::Explore, false},
        {"card: the move only asks", Surface::Card, "Move 3 items to the Trash", 0, before, false, View::Explore,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p.start_with(before);
        a.shown_receipt.open_receipt = 0;
        a.view = View::Explore;
        a.confirm_dialog.pending_confirm.reset();
        a.in_use_rx.reset();
        PlanFrames frames(p.f, c.surface);
        ASSERT_TRUE(frames.click(c.text, c.nth)) << frames.all_text();
        EXPECT_EQ(p.planned(), c.after);
        EXPECT_EQ(!a.shown_receipt.open_receipt.has_value(), c.receipt_closed);
        EXPECT_EQ(a.view, c.view);
        EXPECT_EQ(a.in_use_rx.has_value(), c.view == View::Reclaim) << "review asks which items are in use";
        EXPECT_EQ(a.confirm_dialog.pending_confirm == app::PendingAction::MovePlan, c.pending);
    }
    // Nothing left its place on disk, and nothing was opened.
    for (const std::string& rel : before) EXPECT_EQ(::access(p.path(rel).c_str(), F_OK), 0) << rel;
    EXPECT_TRUE(p.f.desktop.calls.empty());
}

// The rows show each item's title as data and what it gives back; the sums
// add what comes back, never what the items take on disk.
TEST(Plan, RowsShowTitlesAsDataAndSumWhatComesBack) {
    Planning p;
    app::App& a = p.app();
    p.start_with({"Finder", LINE_BREAK_NAME, ".cache/pip/http"});
    std::vector<model::PlanItem> items = a.plan.items();
    items[0].reclaim = 0;
    items[0].alloc = 9'000'000'000;
    items[1].reclaim = 1'500'000;
    items[2].reclaim = 300'000;
    a.plan.clear();
    for (const model::PlanItem& item : items) a.plan.add(item);
    const std::string pip_title = app::title_for(a.plan[2].path, &rules::RULES[*a.plan[2].rule]);
    for (Surface surface : {Surface::Box, Surface::Card}) {
        SCOPED_TRACE(surface == Surface::Box ? "box" : "card");
        PlanFrames frames(p.f, surface);
        frames.frame();
        const std::vector<std::string> texts = frames.texts();
        for (const std::string& shown : {std::string("Finder"), std::string("x\uFFFD%s##y"), pip_title,
                                         std::string("0 bytes"), std::string("1.5 MB"), std::string("300 KB"),
                                         std::string("1.8 MB")}) {
            EXPECT_EQ(std::ranges::count(texts, shown), 1) << shown;
        }
        EXPECT_EQ(std::ranges::count(texts, std::string("Remove")), 3);
        if (surface == Surface::Box) {
            EXPECT_EQ(std::ranges::count(texts, std::string("3 items")), 1);
        }
    }
}

// A plan of thousands of items: the card draws only the items in view,
// measures their places once while the plan stays the same, and scrolled to
// its end shows the last item, whose "Remove" takes out that one.
TEST(Plan, CardDrawsALongPlanByTheItemsInView) {
    Planning p;
    app::App& a = p.app();
    constexpr size_t MANY = 3000;
    a.plan.clear();
    for (size_t i = 0; i < MANY; ++i) {
        model::PlanItem item;
        item.name = "item-" + std::to_string(i);
        item.path = p.path("many/" + item.name);
        item.reclaim = 1000;
        a.plan.add(std::move(item));
    }
    const auto items_drawn = [](const std::vector<std::string>& texts) {
        std::vector<std::string> out;
        for (const std::string& t : texts) {
            if (t.starts_with("item-")) out.push_back(t);
        }
        return out;
    };
    PlanFrames frames(p.f, Surface::Card);
    frames.frame();
    std::vector<std::string> drawn = items_drawn(frames.texts());
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.front(), "item-0");
    EXPECT_LT(drawn.size(), 40u) << "only the items in view are drawn";
    const uint64_t built = a.plan_card_rows.built();
    frames.frame();
    EXPECT_EQ(a.plan_card_rows.built(), built) << "an unchanged plan is not measured again";

    // Scrolled as far as it goes, the list ends with the last item.
    ImGuiIO& io = p.f.io();
    io.MousePos = ImVec2(1040, 200);
    io.MouseWheel = -1e6f;
    frames.frame();
    frames.frame();
    drawn = items_drawn(frames.texts());
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.back(), "item-" + std::to_string(MANY - 1));
    EXPECT_LT(drawn.size(), 40u);
    const auto removes = std::ranges::count(frames.texts(), std::string("Remove"));
    ASSERT_GT(removes, 0);
    ASSERT_TRUE(frames.click("Remove", static_cast<size_t>(removes - 1)));
    ASSERT_EQ(a.plan.size(), MANY - 1);
    EXPECT_EQ(a.plan.back().name, "item-" + std::to_string(MANY - 2));
    frames.frame();
    EXPECT_GT(a.plan_card_rows.built(), built) << "a changed plan is measured again";
}

namespace {

// The plan operations as they were while the plan was a plain list, kept
// here word for word (but for where toasts go): every question walked every
// item. The App must change the plan, say and order exactly as these did.
namespace listed {

struct State {
    std::vector<model::PlanItem> plan;
    std::optional<std::string> toast;
    bool receipt_open = true;

    void say(std::string_view text) { toast = platform::say(text).str(); }
    void say(std::string_view templ, std::initializer_list<std::string_view> values) {
        toast = app::worded(templ, values);
    }
};

std::optional<size_t> plan_holder(std::span<const model::PlanItem> plan, std::string_view path) {
    for (size_t i = 0; i < plan.size(); ++i) {
        if (paths::within(path, plan[i].path)) return i;
    }
    return std::nullopt;
}

void plan_add(State& s, const model::Analysis& a, uint32_t node) {
    if (node >= a.tree.size()) return;
    if (const std::optional<std::string_view> reason = a.refuse(node)) {
        s.say(*reason);
        return;
    }
    const std::string path = a.tree.path(node);
    if (const std::optional<size_t> holder = plan_holder(s.plan, path)) {
        s.say("Already in the plan, inside {}", {s.plan[*holder].name});
        return;
    }
    model::PlanItem item = model::PlanItem::of(a, node);
    std::erase_if(s.plan, [&](const model::PlanItem& p) { return paths::within(p.path, path); });
    s.plan.push_back(std::move(item));
    s.receipt_open = false;
}

void plan_add_all(State& s, const model::Analysis& a, std::span<const uint32_t> nodes) {
    std::vector<model::PlanItem>& plan = s.plan;
    std::unordered_map<std::string, size_t> items;
    std::unordered_set<std::string> above;
    auto enter = [&](size_t i) {
        std::string key = app::path_key(plan[i].path);
        items.emplace(key, i);
        while (app::up_key(key)) above.insert(key);
    };
    auto index = [&] {
        items.clear();
        above.clear();
        for (size_t i = 0; i < plan.size(); ++i) enter(i);
    };
    index();
    for (const uint32_t node : nodes) {
        if (node >= a.tree.size()) continue;
        if (const std::optional<std::string_view> reason = a.refuse(node)) {
            s.say(*reason);
            continue;
        }
        const std::string path = a.tree.path(node);
        std::string key = app::path_key(path);
        std::optional<size_t> holder;
        for (std::string k = key; !holder; ) {
            if (const auto it = items.find(k); it != items.end()) holder = it->second;
            if (!app::up_key(k)) break;
        }
        if (holder) {
            s.say("Already in the plan, inside {}", {plan[*holder].name});
            continue;
        }
        model::PlanItem item = model::PlanItem::of(a, node);
        if (above.contains(key)) {
            std::erase_if(plan, [&](const model::PlanItem& p) { return paths::within(p.path, path); });
            plan.push_back(std::move(item));
            index();
        } else {
            plan.push_back(std::move(item));
            enter(plan.size() - 1);
        }
        s.receipt_open = false;
    }
}

void plan_remove(State& s, std::string_view path) {
    std::erase_if(s.plan, [&](const model::PlanItem& p) { return paths::same(p.path, path); });
    s.receipt_open = false;
}

// What the menu, a finding row and a search result showed of the plan.
bool planned_exactly(std::span<const model::PlanItem> plan, std::string_view path) {
    return std::ranges::any_of(plan, [&](const model::PlanItem& p) { return paths::same(p.path, path); });
}

std::vector<MenuEntry> menu_plan_entry(std::span<const model::PlanItem> plan, std::string_view path) {
    if (planned_exactly(plan, path)) return {MenuEntry::RemoveFromPlan};
    if (!plan_holder(plan, path)) return {MenuEntry::AddToPlan};
    return {};
}

std::optional<std::string> row_planned(std::span<const model::PlanItem> plan, std::string_view path) {
    const auto exact = std::ranges::find_if(plan, [&](const model::PlanItem& p) { return paths::same(p.path, path); });
    if (exact != plan.end()) return exact->path;
    if (const std::optional<size_t> holder = plan_holder(plan, path)) return plan[*holder].path;
    return std::nullopt;
}

}  // namespace listed

// The plan entry of a menu: the first entry when it is one of the two.
std::vector<MenuEntry> menu_plan_entry(const std::vector<MenuEntry>& entries) {
    if (!entries.empty() && (entries[0] == MenuEntry::RemoveFromPlan || entries[0] == MenuEntry::AddToPlan)) {
        return {entries[0]};
    }
    return {};
}

}  // namespace

// Runs of plan operations, drawn at random over the scanned folder, through
// the App and through the plain list's operations above: after every step
// the same items in the same order, the same toast, the same receipt card,
// and the same answers of the menu, the finding rows and the search marks.
TEST(Plan, GeneratedRunsMatchThePlainList) {
    Planning p;
    app::App& a = p.app();
    const model::Analysis& an = *a.analysis;
    const uint32_t nodes = p.tree().size();
    struct Case {
        const char* name;
        unsigned seed;
        std::vector<double> weights;  // add, add all, remove, remove a row, clear
    };
    const Case cases[] = {
        {"single adds, folders over items", 11, {6, 0, 1, 1, 0}},
        {"lists added at once", 12, {1, 5, 1, 1, 0}},
        {"removals by path, spelled otherwise too", 13, {3, 2, 4, 0, 0}},
        {"rows taken out and the plan cleared", 14, {4, 2, 1, 3, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(c.seed);
        std::discrete_distribution<int> op(c.weights.begin(), c.weights.end());
        std::uniform_int_distribution<uint32_t> any_node(0, nodes);  // `nodes` is past the tree's end
        a.clear_plan();
        listed::State before;
        for (int step = 0; step < 150; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            a.toast.reset();
            a.shown_receipt.open_receipt = 0;
            before.toast.reset();
            before.receipt_open = true;
            switch (op(rng)) {
                case 0: {
                    const uint32_t n = any_node(rng);
                    a.plan_add(n);
                    listed::plan_add(before, an, n);
                    break;
                }
                case 1: {
                    std::vector<uint32_t> list(rng() % 7);
                    for (uint32_t& n : list) n = any_node(rng);
                    a.plan_add_all(list);
                    listed::plan_add_all(before, an, list);
                    break;
                }
                case 2: {
                    const uint32_t n = any_node(rng) % nodes;
                    std::string path = p.tree().path(n);
                    switch (rng() % 4) {
                        case 0: path += "/"; break;
                        case 1: path.insert(p.root.size(), "/."); break;
                        case 2: path += "/elsewhere"; break;
                        default: break;
                    }
                    a.plan_remove(path);
                    listed::plan_remove(before, path);
                    break;
                }
                case 3: {
                    if (before.plan.empty()) break;
                    const size_t row = rng() % before.plan.size();
                    a.plan.erase(row);
                    before.plan.erase(before.plan.begin() + static_cast<ptrdiff_t>(row));
                    break;
                }
                case 4:
                    a.clear_plan();
                    before.plan.clear();
                    before.receipt_open = false;
                    break;
            }
            ASSERT_EQ(a.plan.items(), before.plan);
            ASSERT_EQ(toast_text(a), before.toast);
            ASSERT_EQ(a.shown_receipt.open_receipt.has_value(), before.receipt_open);
            const model::History no_history;
            for (uint32_t n = 0; n < nodes; ++n) {
                const std::string path = p.tree().path(n);
                SCOPED_TRACE(path);
                ASSERT_EQ(menu_plan_entry(app::menu_entries(a.plan, an, n)), listed::menu_plan_entry(before.plan, path));
                const bool marked = !app::search_view::mark(an, no_history, nullptr, a.plan, path).empty();
                ASSERT_EQ(marked, listed::plan_holder(before.plan, path).has_value());
                const app::RowState row = app::row_state(an, Finding{0, n}, false, a.plan, std::nullopt);
                ASSERT_EQ(row.planned, listed::row_planned(before.plan, path));
                ASSERT_EQ(row.exact, listed::planned_exactly(before.plan, path));
            }
        }
    }
}
