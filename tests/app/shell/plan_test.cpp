// The plan over a scan of a small real folder: adding (the refusals, the
// items already held, a folder taking in what lies inside it), removing,
// and the item menu's entries and what each does.

#include "app/shell/plan_view.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/wording.h"
#include "app/shell/app.h"
#include "engine/lookup.h"
#include "engine/portable.h"
#include "engine/scan.h"
#include "tests/support/app_fixture.h"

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
        a.open_receipt = 0;
        a.plan_add(c.node());
        EXPECT_EQ(p.planned(), c.after);
        EXPECT_EQ(toast_text(a), c.toast);
        EXPECT_EQ(!a.open_receipt.has_value(), c.receipt_closed);
    }
    EXPECT_TRUE(p.f.desktop.calls.empty());

    // Without an analysis nothing happens and nothing is said.
    p.start_with({"a/b"});
    a.open_receipt = 0;
    const uint32_t c = p.node("a/c");
    a.analysis.reset();
    a.plan_add(c);
    EXPECT_EQ(p.planned(), std::vector<std::string>{"a/b"});
    EXPECT_FALSE(a.toast);
    EXPECT_TRUE(a.open_receipt);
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
        a.open_receipt = 0;
        a.plan_remove(c.path);
        EXPECT_EQ(p.planned(), c.after);
        EXPECT_FALSE(a.open_receipt) << "the plan card comes back";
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

// Frames that show node n's item menu in a popup, as the Explore page opens
// it, and click its entries.
class MenuFrames {
public:
    MenuFrames(AppFixture& f, uint32_t node) : f_(f), node_(node) {}

    // One frame; whether the menu was open in it.
    bool frame() {
        ImGui::SetCurrentContext(f_.context());
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("##menu-host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        if (!opened_) {
            ImGui::OpenPopup("item");
            opened_ = true;
        }
        bool open = false;
        if (ImGui::BeginPopup("item")) {
            open = true;
            popup_ = ImGui::GetCurrentWindow();
            f_.app().item_menu(*f_.app().analysis, node_);
            ImGui::EndPopup();
        }
        ImGui::End();
        ImGui::Render();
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
