// The Explore page and its map tip on a fixture analysis: clicks and double
// clicks in the list and on the map, the item menus, the sort headers, the
// rows' contents, the list's height, the caches, the tip's place and
// contents, and a folder too long for float positions.

#include "app/shell/explore_view.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/theme.h"
#include "app/kit/widgets.h"
#include "app/model/format.h"
#include "app/shell/app.h"
#include "engine/rules.h"
#include "tests/support/app_fixture.h"
#include "tests/support/recording_painter.h"

using app::SizeMeasure;
using app::View;
using testing_support::AppFixture;
using testing_support::RecordingPainter;
using testing_support::TreeRow;
using Kind = RecordingPainter::Kind;

namespace {

// An analysis of the rows under root, with some nodes' reclaimable bytes
// set apart from their allocated ones.
std::shared_ptr<const model::Analysis> analysed(const AppFixture& f, const std::string& root,
                                                const std::vector<TreeRow>& rows,
                                                const std::vector<std::pair<std::string, uint64_t>>& reclaim = {}) {
    // The reclaim pairs are applied by full path after the tree is built; a path that names no
    // node is skipped without failing, so that node keeps the reclaim it was built with.
    Tree tree = testing_support::build_tree(root, rows);
    for (const auto& [path, bytes] : reclaim) {
        const std::optional<uint32_t> n = rules::lookup(tree, path);
        if (n) tree.nodes[*n].reclaim = bytes;
    }
    // The tree is moved into the analysis here, so every lookup and change to it has to happen
    // above this line.
    return model::analyse(root, std::move(tree), f.folders());
}

// An App on Explore showing the analysis the stand-in scan answered with.
struct Explore {
    // Every helper below acts through this fixture: its io() for pointer and display input, its
    // context() for ImGui's windows and popups, and frame() to run one frame of the App.
    AppFixture f;

    // The order matters: the scan is answered only after a first frame, and Explore is chosen only
    // once the analysis is in place.
    explicit Explore(const std::function<std::shared_ptr<const model::Analysis>(const AppFixture&)>& make,
                     AppFixture::Options options = {})
        : f(std::move(options)) {
        // As the window's renderer: the map of a large folder holds more
        // than 65,536 vertices.
        f.io().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
        // finish_scan answers the scan still waiting after this first frame with what make builds
        // from the fixture.
        f.frame();
        f.finish_scan(make(f));
        f.frame();
        // The view is set directly, without a click; Explore is drawn from the next frame on.
        app().view = View::Explore;
        f.frame();
        // Two frames on Explore: ImGui gives a new child window its size on the frame after it
        // first appears, and row(), list() and tile() read the list's InnerRect and the tile
        // cache, which need that settled layout.
        f.frame();
    }

    app::App& app() { return f.app(); }
    // Dereferences the App's analysis, which the constructor has always set by the time a test
    // runs.
    const model::Analysis& analysis() { return *app().analysis; }
    uint32_t node(const std::string& path) {
        // A path that names nothing fails the current test but returns node 0, the root, so the
        // test goes on without a crash.
        const std::optional<uint32_t> n = rules::lookup(analysis().tree, path);
        EXPECT_TRUE(n) << path;
        return n.value_or(0);
    }
    // Back at the root with nothing selected and no menu open.
    void home() {
        // Each field is put back to its starting value, so a case starts at the root sorted on
        // disk whatever the case before it opened, filtered or re-sorted.
        app::ExplorePage& e = app().explore_page;
        e.folder = 0;
        e.back_stack.clear();
        e.filter_text.clear();
        e.size_measure = SizeMeasure::OnDisk;
        app().selected.reset();
        // ClosePopupsOverWindow works on the current ImGui context, so the fixture's is made
        // current first; with a null window it closes every open popup.
        ImGui::SetCurrentContext(f.context());
        ImGui::ClosePopupsOverWindow(nullptr, false);
        // The pointer is moved off the window so that no row or tile is hovered and no map tip
        // shows.
        f.io().MousePos = ImVec2(-100, -100);
        // A second passes: the next click does not end a double click.
        f.io().DeltaTime = 1;
        f.frame();
        // Back to a 60 fps step so the clicks that follow fall within the double-click time of
        // each other.
        f.io().DeltaTime = 1.0f / 60;
        f.frame();
    }

    // The list's scroll area.
    ImGuiWindow* list() {
        ImGuiContext& g = *f.context();
        // ImGui keeps windows in g.Windows after they stop being drawn, so the list of a folder
        // left earlier is still there; only the one drawn on the last frame is Active.
        for (ImGuiWindow* w : g.Windows) {
            if (std::string_view(w->Name).starts_with("central/list_") && w->Active) return w;
        }
        // Null when no list is drawn, as for an empty folder or a filter that matches nothing.
        return nullptr;
    }
    // The middle of row i's name area, with the list not scrolled.
    ImVec2 row(size_t i) {
        ImGuiWindow* l = list();
        if (!l) return ImVec2(-1, -1);
        // Rows are 32 high, so row i's middle is 32i + 16 below the top: row 2 is at
        // InnerRect.Min.y + 80; 100 across lands in the name area. With no list the point is off
        // the window, so a click there hits nothing.
        return ImVec2(l->InnerRect.Min.x + 100, l->InnerRect.Min.y + 32 * static_cast<float>(i) + 16);
    }
    // A point on the node's tile that no tile inside it covers.
    ImVec2 tile(uint32_t n) {
        for (const map::Tile& t : *app().explore_page.tile_cache.list) {
            if (t.node != n) continue;
            // An open folder's tile is covered by its children's tiles, so the point is 3 in from
            // its top-left corner, where no child tile reaches; a closed tile is hit at its
            // middle.
            if (t.open) return ImVec2(t.rect.x0 + 3, t.rect.y0 + 3);
            return ImVec2((t.rect.x0 + t.rect.x1) / 2, (t.rect.y0 + t.rect.y1) / 2);
        }
        // ADD_FAILURE marks the test failed but lets it go on, and the off-window point that
        // follows clicks nothing.
        ADD_FAILURE() << "no tile for node " << n;
        return ImVec2(-1, -1);
    }

    void double_click(ImVec2 at) {
        // The second press comes at the same point a frame after the first click, inside ImGui's
        // double-click time at the 1/60 s step home() leaves.
        f.click(at);
        f.io().MouseDown[0] = true;
        f.frame();
        f.io().MouseDown[0] = false;
        f.frame();
    }
    void secondary_click(ImVec2 at) {
        // The pointer is moved on a frame of its own so the node under it is hovered before the
        // right button goes down; press and release are on separate frames because ImGui reads
        // button state once a frame.
        f.io().MousePos = at;
        f.frame();
        f.io().MouseDown[1] = true;
        f.frame();
        f.io().MouseDown[1] = false;
        f.frame();
    }
    // One frame as painted.
    RecordingPainter painted() {
        RecordingPainter p;
        // While into lives, the frame's painting is recorded in p, so the recording holds exactly
        // the one frame run below.
        widgets::PaintInto into(p);
        f.frame();
        return p;
    }
    // The windows the open popups belong to, outermost first.
    std::vector<std::string> menus() {
        std::vector<std::string> out;
        for (const ImGuiPopupData& p : f.context()->OpenPopupStack) {
            // A popup is told by the window it was opened over: the list's menu by its child
            // window, the map's by "central". A popup whose window does not exist yet gives an
            // empty name.
            out.emplace_back(p.Window && p.Window->ParentWindow ? p.Window->ParentWindow->Name : "");
        }
        return out;
    }
};

// The texts painted in the rectangle, top to bottom as painted.
std::vector<std::string> texts_in(const RecordingPainter& p, const ImRect& r) {
    std::vector<std::string> out;
    // Only text shapes inside r count, in the order the frame painted them.
    for (const RecordingPainter::Shape& s : p.within(Kind::Text, r)) out.push_back(s.text);
    return out;
}

// An exact match on the whole string: a text that only contains s does not count.
bool holds(const std::vector<std::string>& v, std::string_view s) { return std::find(v.begin(), v.end(), s) != v.end(); }

// Four children of the root, a folder of two among them.
std::shared_ptr<const model::Analysis> walkable(const AppFixture& f) {
    // Sorted on disk the root's children are big.bin (5 MB), docs (4 MB), src (2 MB) and the empty
    // folder, which the trailing slash makes a folder with no children; row 1 is therefore docs.
    return analysed(f, "/r",
                    {{"big.bin", 5'000'000}, {"docs/a.txt", 3'000'000}, {"docs/b.txt", 1'000'000},
                     {"src/x.c", 2'000'000}, {"empty/"}});
}

}  // namespace

TEST(Explore, ClicksSelectAndDoubleClicksOpenFolders) {
    enum class Where { List, Map };
    struct Case {
        const char* name;
        Where where;
        std::string path;
        bool twice;
        bool opens;
    };
    // Files never open, however they are clicked; folders open only on a double click, and a
    // single click on a folder tile has no case here.
    const Case cases[] = {
        {"a click on a file row selects it", Where::List, "/r/big.bin", false, false},
        {"a double click on a file row only selects it", Where::List, "/r/big.bin", true, false},
        {"a click on a folder row selects it", Where::List, "/r/docs", false, false},
        {"a double click on a folder row opens it", Where::List, "/r/docs", true, true},
        {"a click on a file tile selects it", Where::Map, "/r/big.bin", false, false},
        {"a double click on a file tile only selects it", Where::Map, "/r/big.bin", true, false},
        {"a double click on a folder tile opens it", Where::Map, "/r/docs", true, true},
    };
    Explore x(walkable);
    // The cache's sorted children are the list's rows, so a node's index in them is its row
    // number.
    const std::vector<uint32_t>& order = *x.app().explore_page.children_cache.list;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        x.home();
        const uint32_t n = x.node(c.path);
        // The rows are only valid while the list is unscrolled and unfiltered, which home()
        // ensures before each case.
        const size_t at = static_cast<size_t>(std::find(order.begin(), order.end(), n) - order.begin());
        const ImVec2 p = c.where == Where::List ? x.row(at) : x.tile(n);
        if (c.twice) {
            x.double_click(p);
        } else {
            x.f.click(p);
        }
        app::ExplorePage& e = x.app().explore_page;
        if (c.opens) {
            // Opening a folder pushes the folder it was opened from, here the root 0, onto the
            // back stack and clears the selection.
            EXPECT_EQ(e.folder, n);
            EXPECT_EQ(e.back_stack, std::vector<uint32_t>{0});
            EXPECT_FALSE(x.app().selected);
        } else {
            EXPECT_EQ(e.folder, 0u);
            EXPECT_TRUE(e.back_stack.empty());
            EXPECT_EQ(x.app().selected, n);
        }
        // The release that ends the double click lands on the opened
        // folder's list and map and selects nothing there.
        x.f.frame();
        EXPECT_EQ(x.app().selected.has_value(), !c.opens);
    }
}

TEST(Explore, ASecondaryClickSelectsAndOpensTheMenuForThatNode) {
    Explore x(walkable);
    const uint32_t docs = x.node("/r/docs");
    const uint32_t big = x.node("/r/big.bin");
    const uint32_t src = x.node("/r/src");
    app::ExplorePage& e = x.app().explore_page;

    // A row: selected, and the list's one menu remembers it.
    x.secondary_click(x.row(1));
    EXPECT_EQ(x.app().selected, docs);
    EXPECT_EQ(e.list_menu_node, docs);
    ASSERT_EQ(x.menus().size(), 1u);
    // The list's menu belongs to the list's child window, whose name starts like the one list()
    // looks for.
    EXPECT_TRUE(x.menus()[0].starts_with("central/list_")) << x.menus()[0];

    // A tile: the same, and the map's menu keeps its node while the pointer
    // goes over other tiles.
    x.home();
    x.secondary_click(x.tile(big));
    EXPECT_EQ(x.app().selected, big);
    EXPECT_EQ(e.map_menu_node, big);
    // The map's menu is opened over the central window itself, not over a child of it.
    EXPECT_EQ(x.menus(), std::vector<std::string>{"central"});
    // Two frames over another tile: the menu's node must stay the one right-clicked, not follow
    // the pointer.
    x.f.io().MousePos = x.tile(src);
    x.f.frame();
    x.f.frame();
    EXPECT_EQ(e.map_menu_node, big);
    EXPECT_EQ(x.menus(), std::vector<std::string>{"central"});

    // A new analysis closes either menu: neither names a node of the old tree.
    for (const bool on_list : {false, true}) {
        SCOPED_TRACE(on_list ? "the list's menu" : "the map's menu");
        x.home();
        x.secondary_click(on_list ? x.row(1) : x.tile(big));
        ASSERT_EQ(x.menus().size(), 1u);
        // A rescan of the same root, answered two lines below with a freshly built analysis whose
        // node numbers belong to a new tree.
        ASSERT_TRUE(x.app().start_scan("/r"));
        x.f.frame();
        x.f.finish_scan(walkable(x.f));
        x.f.frame();
        // Both remembered nodes are cleared on the frame the new analysis arrives; the popups
        // themselves are gone a frame later.
        EXPECT_FALSE(e.map_menu_node);
        EXPECT_FALSE(e.list_menu_node);
        x.f.frame();
        EXPECT_TRUE(x.menus().empty());
    }
}

TEST(Explore, SizeHeadersSwitchTheMeasureTheOrderAndTheMap) {
    // On disk: big, docs, src. What comes back: src, docs, big.
    Explore x([](const AppFixture& f) {
        // The reclaim figures run the other way from the sizes (1,000, 2,000, 3,000 against 5, 4
        // and 2 MB), so the two measures give opposite orders.
        return analysed(f, "/r", {{"big.bin", 5'000'000}, {"docs/a.txt", 3'000'000}, {"src/x.c", 2'000'000}},
                        {{"/r/big.bin", 1'000}, {"/r/docs", 2'000}, {"/r/src", 3'000}});
    });
    const std::vector<uint32_t> on_disk{x.node("/r/big.bin"), x.node("/r/docs"), x.node("/r/src")};
    const std::vector<uint32_t> comes_back{on_disk[2], on_disk[1], on_disk[0]};
    struct Case {
        const char* header;
        // The header row is laid out from the right, so each target is found by its distance from
        // the central window's right edge.
        float target;  // the target's middle, from the list's right edge
        SizeMeasure measure;
        std::vector<uint32_t> order;
    };
    const Case cases[] = {
        {"Comes back", 260, SizeMeasure::ComesBack, comes_back},
        {"On disk", 368, SizeMeasure::OnDisk, on_disk},
    };
    ImGuiWindow* list = x.list();
    ASSERT_TRUE(list);
    const float right = x.f.window("central")->Rect().Max.x;
    // 15 above the list window's top is the middle of the 30-high header strip over the rows.
    const float header = list->Pos.y - 15;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        x.f.click(ImVec2(right - c.target, header));
        // The click's frame only records the change; the cache, the map and the painted headers
        // catch up on the frame after.
        x.f.frame();  // what the click changed shows on the next frame
        const app::ExplorePage& e = x.app().explore_page;
        EXPECT_EQ(e.size_measure, c.measure);
        EXPECT_EQ(*e.children_cache.list, c.order);
        // The tile cache remembers the measure it was laid out with, so a new measure means a new
        // map.
        EXPECT_EQ(e.tile_cache.measure, c.measure) << "the map is laid out again";
        const RecordingPainter p = x.painted();
        // The chosen header in "medium" and the text colour, the other faint
        // (the toolbar's size switch has the same captions: only the
        // list's 30-high header row counts here).
        int headers = 0;
        for (const RecordingPainter::Shape& s : p.of(Kind::Text)) {
            if (s.text != "On disk" && s.text != "Comes back") continue;
            // Only texts whose top lies in the 30 points above the list count, which leaves out
            // the toolbar's switch with the same captions.
            if (s.from.y < list->Pos.y - 30 || s.from.y >= list->Pos.y) continue;
            ++headers;
            const bool chosen = s.text == c.header;
            EXPECT_EQ(s.family, chosen ? theme::Family::Medium : theme::Family::Proportional) << s.text;
            EXPECT_EQ(s.colour, theme::colour(chosen ? theme::col::TEXT : theme::col::FAINT)) << s.text;
        }
        EXPECT_EQ(headers, 2);
        // The first row is the largest under the measure.
        const std::vector<std::string> first_row =
            texts_in(p, ImRect(list->InnerRect.Min, ImVec2(list->InnerRect.Max.x, list->InnerRect.Min.y + 32)));
        EXPECT_TRUE(holds(first_row, x.analysis().tree.name(c.order[0]))) << testing::PrintToString(first_row);
    }
}

// The column heads stand over the figures below them, right edge on right
// edge, whether or not the list has a scroll bar (which narrows the rows
// and not the header), and the sort targets move with them.
TEST(Explore, ColumnHeadsStandOverTheirFigures) {
    struct Case {
        const char* name;
        int children;
        bool scroll_bar;
    };
    const Case cases[] = {
        {"a short list", 3, false},
        {"a list with a scroll bar", 80, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Explore x([&](const AppFixture& f) {
            std::vector<TreeRow> rows;
            for (int i = 0; i < c.children; ++i) {
                // Sizes fall by 1,000 from f0.bin on, so the on-disk order is the listing order;
                // 80 rows of 32 points are far taller than the list at most 340 high, while 3 rows
                // are not.
                rows.push_back({'f' + std::to_string(i) + ".bin", 9'000'000 - 1000 * static_cast<uint64_t>(i)});
            }
            return analysed(f, "/r", rows);
        });
        ImGuiWindow* list = x.list();
        ASSERT_TRUE(list);
        EXPECT_EQ(list->ScrollbarY, c.scroll_bar);
        const RecordingPainter p = x.painted();
        // A text's right edge is where it starts plus its measured width in the family and size it
        // was painted with.
        auto right_edge = [](const RecordingPainter::Shape& s) { return s.from.x + widgets::measure(s.family, s.em, s.text).x; };

        // The heads in the 30-high strip above the list, left to right.
        std::vector<float> heads;
        // The heads are taken in this order, which is their order left to right, so heads[i] pairs
        // with the i-th sorted figure.
        for (const char* head : {"On disk", "Comes back", "Items", "Modified"}) {
            for (const RecordingPainter::Shape& s : p.of(Kind::Text)) {
                if (s.text == head && s.from.y >= list->Pos.y - 30 && s.from.y < list->Pos.y) heads.push_back(right_edge(s));
            }
        }
        // The first row's four figures, left to right.
        std::vector<float> figures;
        const ImRect first_row(list->InnerRect.Min, ImVec2(list->InnerRect.Max.x, list->InnerRect.Min.y + 32));
        for (const RecordingPainter::Shape& s : p.within(Kind::Text, first_row)) {
            // Only the row's figures use the monospace family, so these are the four columns'
            // values; they are sorted by right edge so the pairing does not hang on the order they
            // were painted in.
            if (s.family == theme::Family::Monospace) figures.push_back(right_edge(s));
        }
        std::ranges::sort(figures);
        ASSERT_EQ(heads.size(), 4u);
        ASSERT_EQ(figures.size(), 4u);
        for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(heads[i], figures[i], 0.5f) << i;
        // The last column, the date, ends 14 inside the rows' right edge, which the scroll bar
        // moves left when it shows.
        EXPECT_NEAR(figures[3], list->InnerRect.Max.x - 14, 0.5f) << "the dates end 14 inside the rows";

        // Just inside the left end of "Comes back"'s target, from the rows'
        // right edge.
        x.f.click(ImVec2(list->InnerRect.Max.x - 310, list->Pos.y - 15));
        x.f.frame();
        EXPECT_EQ(x.app().explore_page.size_measure, SizeMeasure::ComesBack);
    }
}

TEST(Explore, AnEmptyListSaysWhy) {
    struct Case {
        const char* name;
        std::string folder;
        std::string filter;
        std::optional<std::string> says;  // none: rows
        size_t rows;
    };
    const Case cases[] = {
        {"an empty folder", "/r/empty", "", "This folder is empty.", 0},
        {"an empty folder, blank filter", "/r/empty", "  ", "This folder is empty.", 0},
        {"a filter that matches nothing", "/r", "zzz", "Nothing here matches the filter.", 0},
        {"the filter is trimmed and matched without case", "/r", "  DOC ", std::nullopt, 1},
        {"no filter", "/r", "", std::nullopt, 4},
    };
    Explore x(walkable);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        x.home();
        // The folder and filter are set directly; the frame that follows rebuilds the shown
        // children and the painted frame after it shows the result.
        x.app().explore_page.folder = x.node(c.folder);
        x.app().explore_page.filter_text = c.filter;
        x.f.frame();
        const RecordingPainter p = x.painted();
        // A rectangle far larger than the window, so either message counts wherever it is painted.
        const bool says_empty = holds(texts_in(p, ImRect(0, 0, 4000, 4000)), "This folder is empty.");
        const bool says_none = holds(texts_in(p, ImRect(0, 0, 4000, 4000)), "Nothing here matches the filter.");
        EXPECT_EQ(says_empty, c.says == "This folder is empty.");
        EXPECT_EQ(says_none, c.says == "Nothing here matches the filter.");
        EXPECT_EQ(x.app().explore_page.children_cache.shown.size(), c.rows);
        // With no rows there is no list window at all, only the message.
        EXPECT_EQ(x.list() != nullptr, c.rows > 0);
    }
}

// What the rows show: the bars of a folder whose children weigh nothing,
// "—" where nothing comes back by the user's hand, and the badges.
TEST(Explore, RowsShowBarsDashesAndBadges) {
    Explore x([](const AppFixture& f) {
        return analysed(f, f.home(),
                        {{"Library/Mail/inbox.mbox", 4'000'000},
                         {".local/share/containers/storage/layer.tar", 3'000'000},
                         {".local/share/notes.txt", 1'000},
                         {"zero/a", 0},
                         {"zero/b", 0},
                         {"zero/c", 0},
                         {"Videos/trip.mov", 2'000'000},
                         {"Videos2/clip.mov", 1'000'000},
                         {"trip-link", 0, 0, kind::SYMLINK}});
    });
    const std::string home = x.f.home();
    app::App& a = x.app();
    ImGuiWindow* list = x.list();
    ASSERT_TRUE(list);
    // The texts of row i of the folder shown.
    auto row_texts = [&](const RecordingPainter& p, size_t i) {
        const float y = list->InnerRect.Min.y + 32 * static_cast<float>(i);
        return texts_in(p, ImRect(list->InnerRect.Min.x, y, list->InnerRect.Max.x, y + 32));
    };
    auto row_of = [&](const std::string& path) {
        const std::vector<uint32_t>& shown = a.explore_page.children_cache.shown;
        // A row's index among the shown children, or their count if the node is not shown, which
        // gives a band with no texts.
        return static_cast<size_t>(std::find(shown.begin(), shown.end(), x.node(path)) - shown.begin());
    };

    {
        SCOPED_TRACE("children of size 0");
        a.explore_page.folder = x.node(home + "/zero");
        x.f.frame();
        const RecordingPainter p = x.painted();
        int bars = 0;
        for (const RecordingPainter::Shape& s : p.of(Kind::Fill)) {
            // Each bar is 3 high and sits on a track of the same height painted in overlay(15);
            // the track colour is what tells the two apart.
            if (s.rect.GetHeight() != 3 || s.colour == theme::overlay(15)) continue;  // the tracks
            // Three children weighing nothing each still get a sliver 1.5 wide rather than no bar.
            EXPECT_FLOAT_EQ(s.rect.GetWidth(), 1.5f);
            ++bars;
        }
        // Exactly the three children's bars, so no other 3-high fill in the frame is mistaken for
        // one.
        EXPECT_EQ(bars, 3);
    }
    struct Dash {
        const char* name;
        std::string folder, row;
        bool dash;
    };
    // A dash takes the place of the "Comes back" figure: on a protected folder, on the folder a
    // rule claims and on items inside it, but not on its neighbours in the same parent.
    const Dash dashes[] = {
        {"a protected folder", "/Library", "/Library/Mail", true},
        {"the folder a class-3 rule claims", "/.local/share", "/.local/share/containers", true},
        {"beside it", "/.local/share", "/.local/share/notes.txt", false},
        {"inside it", "/.local/share/containers", "/.local/share/containers/storage", true},
    };
    for (const Dash& d : dashes) {
        SCOPED_TRACE(d.name);
        a.explore_page.folder = x.node(home + d.folder);
        x.f.frame();
        const RecordingPainter p = x.painted();
        const std::vector<std::string> t = row_texts(p, row_of(home + d.row));
        EXPECT_EQ(holds(t, "\u2014"), d.dash) << testing::PrintToString(t);
        // The on-disk figure is shown in every case, dash or not.
        EXPECT_TRUE(holds(t, model::bytes(x.analysis().tree.node(x.node(home + d.row)).alloc)));
    }

    struct Badge {
        const char* name;
        // With no receipt, nothing in this case was moved.
        std::optional<int64_t> moved;  // a receipt this many seconds after the scan moved Videos
        bool put_back;
        std::optional<std::string> planned;
        std::string row;
        std::optional<std::string> says;
    };
    const Badge badges[] = {
        {"in the Trash beats in plan", 0, false, "/Videos", "/Videos", "in the Trash"},
        {"inside a folder in the Trash", 5, false, std::nullopt, "/Videos", "in the Trash"},
        {"a receipt older than the scan gives none", -1, false, std::nullopt, "/Videos", std::nullopt},
        {"... and leaves the plan's", -1, false, "/Videos", "/Videos", "in plan"},
        {"put back", 0, true, std::nullopt, "/Videos", std::nullopt},
        {"inside a planned folder", std::nullopt, false, "/Videos", "/Videos/trip.mov", "in plan"},
        {"a name that only starts like a planned one", std::nullopt, false, "/Videos", "/Videos2", std::nullopt},
        {"a symbolic link", std::nullopt, false, std::nullopt, "/trip-link", "link"},
    };
    // Receipts are compared with this scan time: one made before the scan says nothing about the
    // tree it read.
    const int64_t scanned = static_cast<int64_t>(x.analysis().scanned_at);
    for (const Badge& b : badges) {
        SCOPED_TRACE(b.name);
        // Receipts and plan are cleared on each case so only this case's badge can show.
        a.history.receipts.clear();
        a.plan.clear();
        if (b.moved) {
            model::ReceiptItem item;
            item.original = home + "/Videos";
            item.trashed = home + "/.local/share/Trash/files/Videos";
            item.put_back = b.put_back;
            // The receipt is dated the given number of seconds after the scan: -1 makes it older
            // than the scan, so it gives no badge.
            a.history.receipts.push_back(model::Receipt{scanned + *b.moved, "Moved", {item}});
        }
        // Planning Videos marks its row and, as a case below shows, every item under it, but not
        // Videos2, whose path only begins the same way.
        if (b.planned) a.plan.add(model::PlanItem{.path = home + *b.planned, .name = "planned"});
        // The row's parent is opened so the row is among those listed.
        a.explore_page.folder = x.analysis().tree.node(x.node(home + b.row)).parent;
        x.f.frame();
        const RecordingPainter p = x.painted();
        const std::vector<std::string> t = row_texts(p, row_of(home + b.row));
        // Each of the three badges must show exactly when expected, so a second badge on the row
        // also fails.
        for (const char* text : {"in the Trash", "in plan", "link"}) {
            EXPECT_EQ(holds(t, text), b.says == text) << text << " in " << testing::PrintToString(t);
        }
    }
}

TEST(Explore, TheListIsHeldBetween220And340High) {
    struct Case {
        float page;
        float list;
    };
    // The figures fit 0.38 of the page held between 220 and 340: 700 × 0.38 = 266, 894 × 0.38 =
    // 339.72, 580 × 0.38 = 220.4, while 578 × 0.38 = 219.64 is raised to 220 and 895 × 0.38 =
    // 340.1 lowered to 340.
    const Case cases[] = {
        {400, 220}, {578, 220}, {580, 220.4f}, {700, 266}, {894, 339.72f}, {895, 340}, {1200, 340},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_FLOAT_EQ(app::list_height(c.page), c.list);
        // An 800-wide page from y 20 down: the map fills the top and the list the bottom, both the
        // page's full width.
        const app::ExploreSplit s = app::split_page(app::Rect{10, 20, 810, 20 + c.page});
        EXPECT_FLOAT_EQ(s.list.height(), c.list);
        EXPECT_FLOAT_EQ(s.map.y0, 20);
        EXPECT_FLOAT_EQ(s.map.y1, s.list.y0);
        EXPECT_FLOAT_EQ(s.list.y1, 20 + c.page);
        EXPECT_FLOAT_EQ(s.map.x1 - s.map.x0, 800);
        EXPECT_FLOAT_EQ(s.list.x1 - s.list.x0, 800);
    }
    // In the window: the list's rows start under its 30-point header.
    Explore x(walkable);
    for (const float display : {600.0f, 1100.0f}) {
        SCOPED_TRACE(display);
        x.f.io().DisplaySize = ImVec2(1360, display);
        x.f.frame();
        x.f.frame();
        // The page is what lies between the toolbar and the status bar.
        const float bottom = display - app::STATUS_HEIGHT;
        const float page = bottom - app::TOOLBAR_HEIGHT;
        ASSERT_TRUE(x.list());
        // The list window starts 30 below the list's share of the page, under its header, within a
        // point of rounding.
        EXPECT_NEAR(x.list()->Pos.y, bottom - app::list_height(page) + 30, 1.0f);
        // A 600-high display leaves a page small enough for the 220 floor, a 1100-high one a page
        // large enough for the 340 ceiling.
        EXPECT_FLOAT_EQ(app::list_height(page), display < 900 ? 220 : 340);
    }
}

TEST(Explore, TheMapIsLaidOutAgainOnlyForANewFolderRectOrMeasure) {
    Explore x(walkable);
    app::ExplorePage& e = x.app().explore_page;
    // The address of the tiles' storage shows whether the map was laid out again: a new layout
    // gives a new list.
    auto tiles = [&] { return e.tile_cache.list->data(); };
    struct Step {
        const char* name;
        std::function<void()> change;
        bool again;
    };
    // Selection and filter leave the map alone; a new folder, measure or map rectangle lays it out
    // again, and going back to the folder it already shows does not.
    const Step steps[] = {
        {"another frame", [] {}, false},
        {"a selection", [&] { x.app().selected = x.node("/r/src"); }, false},
        {"a filter", [&] { e.filter_text = "doc"; }, false},
        {"another folder", [&] { e.folder = x.node("/r/docs"); }, true},
        {"the same folder again", [] {}, false},
        {"another measure", [&] { e.size_measure = SizeMeasure::ComesBack; }, true},
        {"a taller window", [&] { x.f.io().DisplaySize = ImVec2(1360, 900); }, true},
        {"a wider window", [&] { x.f.io().DisplaySize = ImVec2(1500, 900); }, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const map::Tile* before = tiles();
        s.change();
        x.f.frame();
        EXPECT_EQ(tiles() != before, s.again);
        // After every step the cache is keyed to what the page shows, so it never holds a stale
        // folder or measure.
        EXPECT_EQ(e.tile_cache.node, e.folder);
        EXPECT_EQ(e.tile_cache.measure, e.size_measure);
    }
}

// A rescan started from Explore leaves the old map and list on screen, with
// the pill that counts the items read so far over the map's corner.
TEST(Explore, ARescanShowsThePillOverTheOldMap) {
    using namespace std::chrono_literals;
    Explore x(walkable);
    app::ExplorePage& e = x.app().explore_page;
    // The old analysis, map and rectangle are kept to show that the rescan changes none of them
    // until its answer arrives.
    const model::Analysis* before = x.app().analysis.get();
    const map::Tile* tiles = e.tile_cache.list->data();
    const app::Rect m = e.tile_cache.rect;
    ASSERT_TRUE(x.app().start_scan("/r"));
    x.f.frame();
    // The progress the running scan reports, which the pill counts in its text.
    x.f.scan_progress()->publish(Progress{.items = 12'345});
    const RecordingPainter p = x.painted();
    EXPECT_EQ(x.app().analysis.get(), before);
    EXPECT_EQ(e.tile_cache.list->data(), tiles) << "the old map, not laid out again";
    ASSERT_TRUE(x.list()) << "the old list";
    // The pill: its fill at the map's corner, its text 32 in from its left.
    bool pill = false;
    for (const RecordingPainter::Shape& s : p.of(Kind::Fill)) {
        // The pill is the raised fill with radius 15; every one found is checked for place and
        // height.
        if (s.radius != 15 || s.colour != theme::colour(theme::col::RAISED)) continue;
        pill = true;
        // 14 in from the map's left and 12 down from its top.
        EXPECT_FLOAT_EQ(s.rect.Min.x, m.x0 + 14);
        EXPECT_FLOAT_EQ(s.rect.Min.y, m.y0 + 12);
        EXPECT_FLOAT_EQ(s.rect.GetHeight(), 30);
    }
    EXPECT_TRUE(pill);
    // The pill's text, the one painted on its centre line.
    auto pill_texts = [&](const RecordingPainter& r) {
        std::vector<RecordingPainter::Shape> out;
        for (const RecordingPainter::Shape& s : r.of(Kind::Text)) {
            if (std::string_view(s.text).starts_with("Reading")) out.push_back(s);
        }
        return out;
    };
    const std::vector<RecordingPainter::Shape> said = pill_texts(p);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].text, "Reading folders \u00b7 12,345 items");
    // The text starts 32 into the pill, which itself starts 14 into the map: 46 from the map's
    // left.
    EXPECT_FLOAT_EQ(said[0].from.x, m.x0 + 14 + 32);
    // While the scan runs the App asks for a frame within 30 ms so the arc keeps turning, rather
    // than waiting for input.
    const std::optional<std::chrono::milliseconds> next = x.f.frame_in();
    ASSERT_TRUE(next);
    EXPECT_LE(*next, 30ms) << "the arc turns";

    // The scan's answer takes the pill away.
    x.f.finish_scan(walkable(x.f));
    x.f.frame();
    const RecordingPainter after = x.painted();
    EXPECT_TRUE(pill_texts(after).empty());
}

TEST(Explore, SortedChildrenAreKeptAndFilteredOnlyWhenTheirKeyChanges) {
    AppFixture f;
    // On disk: alpha.bin and beta tie at 5, then ÉCOLE at 4, Zeta.bin at 3, the name with an
    // invalid byte at 1 and nul at 0. Zeta.bin's reclaim of 9 puts it first when sorted by what
    // comes back.
    const auto a = analysed(f, "/r",
                            {{"Zeta.bin", 3}, {"alpha.bin", 5}, {"ÉCOLE/x", 4}, {"beta", 5}, {"nul", 0}, {"\xff.bin", 1}},
                            {{"/r/Zeta.bin", 9}});
    const Tree& t = a->tree;
    auto n = [&](std::string_view name) { return *rules::lookup(t, "/r/" + std::string(name)); };
    app::ChildrenCache cache;
    struct Step {
        const char* name;
        SizeMeasure measure;
        std::string filter;
        std::vector<std::string_view> shown;
        bool sorted_again;
    };
    // The sizes tie between alpha.bin and beta, which stay in listing order; a filter uses the
    // sorted list as it is and sorts nothing again.
    const Step steps[] = {
        {"on disk, ties in listing order", SizeMeasure::OnDisk, "", {"alpha.bin", "beta", "ÉCOLE", "Zeta.bin", "\xff.bin", "nul"}, true},
        {"a filter: the same sorted list", SizeMeasure::OnDisk, "B", {"alpha.bin", "beta", "Zeta.bin", "\xff.bin"}, false},
        {"a filter in capitals of another script", SizeMeasure::OnDisk, " école ", {"ÉCOLE"}, false},
        {"an invalid name matches as U+FFFD", SizeMeasure::OnDisk, "\uFFFD", {"\xff.bin"}, false},
        {"the measure sorts again, the filter holds", SizeMeasure::ComesBack, "b", {"Zeta.bin", "alpha.bin", "beta", "\xff.bin"}, true},
        {"no filter", SizeMeasure::ComesBack, "", {"Zeta.bin", "alpha.bin", "beta", "ÉCOLE", "\xff.bin", "nul"}, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // Null before the first call, so the first step always counts as a new sort.
        const uint32_t* before = cache.list ? cache.list->data() : nullptr;
        // Folder 0, the root: only the list of sorted children is kept across calls; shown is
        // filtered from it each time.
        const std::vector<uint32_t>& shown = app::shown_children(cache, t, 0, s.measure, s.filter);
        std::vector<uint32_t> want;
        for (std::string_view name : s.shown) want.push_back(n(name));
        EXPECT_EQ(shown, want);
        EXPECT_EQ(cache.list->data() != before, s.sorted_again);
        // The sorted list keeps all six children, nul with size 0 among them; only the filter
        // takes rows out of shown.
        EXPECT_EQ(cache.list->size(), 6u) << "children of size 0 stay";
    }
    // Dropping the list (as the toolbar does) sorts again.
    cache.list.reset();
    EXPECT_EQ(app::shown_children(cache, t, 0, SizeMeasure::OnDisk, "zeta"), std::vector<uint32_t>{n("Zeta.bin")});
    // The bar scale is the largest shown child's size under the measure: only Zeta.bin is shown, 3
    // bytes on disk.
    EXPECT_EQ(app::bar_scale(t, cache.shown, SizeMeasure::OnDisk), 3u);
    // With nothing shown the scale is 1, not 0.
    EXPECT_EQ(app::bar_scale(t, {}, SizeMeasure::OnDisk), 1u);
}

TEST(MapTip, PlacementKeepsTheCardOnTheMap) {
    const app::Rect m{100, 50, 900, 550};
    struct Case {
        const char* name;
        ImVec2 pointer;
        app::Rect map;
        ImVec2 at;
    };
    // The card is 264 wide and set 16 right of the pointer; if it would run past the map's right
    // edge less 6, it goes left: 700 + 16 + 264 = 980 > 894, so x = 700 − 16 − 264 = 420, while
    // 614 + 16 + 264 = 894 just fits. A map too short for the card puts it at the map's top plus
    // 6.
    const Case cases[] = {
        {"room on both sides: below and right", {200, 100}, m, {216, 116}},
        {"near the right edge: left of the pointer", {700, 100}, m, {420, 116}},
        {"touching the right edge less 6 still fits", {614, 100}, m, {630, 116}},
        {"near the bottom: above the pointer", {200, 450}, m, {216, 300}},
        {"touching the bottom still fits", {200, 384}, m, {216, 400}},
        {"a short map: never above its top plus 6", {200, 120}, app::Rect{100, 50, 900, 200}, {216, 56}},
        {"the bottom-right corner: both", {890, 540}, m, {610, 390}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImVec2 at = app::tip_position(c.pointer, c.map);
        EXPECT_FLOAT_EQ(at.x, c.at.x);
        EXPECT_FLOAT_EQ(at.y, c.at.y);
    }
}

TEST(MapTip, ContentsOfAFileAFolderAndAProtectedItem) {
    AppFixture f;
    const std::string home = f.home();
    // Library/Mail is given a reclaim of 3.5 MB under its 4 MB on disk, so its two figures differ.
    const auto a = analysed(f, home,
                            {{"Finder notes.txt", 2'000, 86'400 * 365},
                             {"docs/a/b.txt", 1'000},
                             {"docs/c.txt", 1'000},
                             {"Library/Mail/inbox.mbox", 4'000'000},
                             {".cache/thumbnails/x.png", 3'000}},
                            {{home + "/Library/Mail", 3'500'000}});
    auto n = [&](const std::string& rel) { return *rules::lookup(a->tree, home + rel); };
    struct Case {
        const char* name;
        std::string rel;
        std::string path;
        std::string on_disk, comes_back;
        std::optional<std::string> items;
        std::optional<std::string> rule;
    };
    const Case cases[] = {
        // The name as stored: not "your file manager notes.txt".
        {"a file: no items line", "/Finder notes.txt", "~/Finder notes.txt", "2 KB", "2 KB", std::nullopt, std::nullopt},
        {"a folder counts everything below it", "/docs", "~/docs", "2 KB", "2 KB", "3", std::nullopt},
        {"a protected folder still says what comes back", "/Library/Mail", "~/Library/Mail", "4.0 MB", "3.5 MB", "1",
         std::nullopt},
        {"inside a finding: its rule", "/.cache/thumbnails/x.png", "~/.cache/thumbnails/x.png", "3 KB", "3 KB",
         std::nullopt, "Thumbnails"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // tip_content takes the analysis and a node and returns the card's texts, some of them
        // optional.
        const app::TipContent t = app::tip_content(*a, n(c.rel));
        EXPECT_EQ(t.name, std::string(a->tree.name(n(c.rel))));
        EXPECT_EQ(t.path, c.path);
        EXPECT_EQ(t.on_disk, c.on_disk);
        EXPECT_EQ(t.comes_back, c.comes_back);
        EXPECT_EQ(t.items, c.items);
        EXPECT_EQ(t.modified, model::date(a->tree.node(n(c.rel)).mtime, false));
        EXPECT_EQ(t.rule, c.rule);
    }
    // Library/Mail is protected, yet its tip still gives the comes-back figure.
    EXPECT_EQ(a->meanings[n("/Library/Mail")], Meaning::Protected);
}

TEST(MapTip, ShowsWhileThePointerRestsOnATile) {
    Explore x([](const AppFixture& f) { return analysed(f, "/r", {{"Finder notes.txt", 5'000'000}, {"b.bin", 1'000'000}}); });
    const uint32_t notes = x.node("/r/Finder notes.txt");
    const ImVec2 at = x.tile(notes);
    x.f.io().MousePos = at;
    x.f.frame();
    const RecordingPainter p = x.painted();
    // The tip is drawn as its own ImGui window named "maptip", active only while the pointer rests
    // on a tile.
    ImGuiWindow* tip = x.f.window("maptip");
    ASSERT_TRUE(tip);
    EXPECT_TRUE(tip->Active);
    // The card: the raised fill with radius 11 at the placed corner.
    const ImVec2 corner = app::tip_position(at, x.app().explore_page.tile_cache.rect);
    bool card = false;
    for (const RecordingPainter::Shape& s : p.of(Kind::Fill)) {
        // The card is the raised fill with radius 11, at the position tip_position gives for this
        // pointer and map.
        if (s.radius == 11 && s.colour == theme::colour(theme::col::RAISED)) {
            card = true;
            // Windows sit on whole points.
            EXPECT_NEAR(s.rect.Min.x, corner.x, 1);
            EXPECT_NEAR(s.rect.Min.y, corner.y, 1);
            EXPECT_FLOAT_EQ(s.rect.GetWidth(), app::TIP_WIDTH);
        }
    }
    EXPECT_TRUE(card);
    // The card's area, 264 wide and taller than any card, so all its lines fall inside it.
    const std::vector<std::string> t = texts_in(p, ImRect(corner, ImVec2(corner.x + 264, corner.y + 400)));
    for (const char* line : {"Finder notes.txt", "/r/Finder notes.txt", "On disk", "5.0 MB", "Modified"}) {
        EXPECT_TRUE(holds(t, line)) << line << " in " << testing::PrintToString(t);
    }
    // A file's card has no items line.
    EXPECT_FALSE(holds(t, "Items")) << "a file";

    // Off the map: gone.
    x.f.io().MousePos = ImVec2(5, 5);
    x.f.frame();
    // With the pointer off the map the tip window is not drawn, so it stops being Active.
    EXPECT_FALSE(x.f.window("maptip")->Active);
}

// 600,000 rows of 32 points run to 19,200,000 points, past 2^24, where a
// float holds only every second point.
TEST(Explore, AFolderOf600000ChildrenScrollsToItsLastRow) {
    constexpr uint32_t COUNT = 600'000;
    Explore x([](const AppFixture& f) {
        std::vector<TreeRow> rows;
        rows.reserve(COUNT);
        char name[32];
        for (uint32_t k = 0; k < COUNT; ++k) {
            // Zero-padded names let each child be looked up by the exact name the test expects,
            // f599999 being the last.
            std::snprintf(name, sizeof name, "big/f%06u", k);
            // Sizes fall from 600,000 to 1, so the last child listed is also last in the on-disk
            // order.
            rows.push_back({name, COUNT - k});  // largest first: listing order is size order
        }
        return analysed(f, "/r", rows);
    });
    // The big folder is opened; two frames let its list window appear and take its size.
    x.app().explore_page.folder = x.node("/r/big");
    x.f.frame();
    x.f.frame();
    ImGuiWindow* list = x.list();
    ASSERT_TRUE(list);

    // The wheel turned far down over the list runs it to its end.
    ASSERT_TRUE(list->ScrollbarY);
    // The pointer rests over the list for a frame so the wheel scrolls the list and not the map.
    x.f.io().MousePos = ImVec2(list->InnerRect.Min.x + 100, list->InnerRect.Min.y + 40);
    x.f.frame();
    // A turn of a million notches, far more than the list's length, so the scroll can only stop at
    // its end.
    x.f.io().MouseWheel = -1e6f;
    x.f.frame();
    x.f.io().MouseWheel = 0;
    x.f.io().MousePos = ImVec2(-100, -100);
    x.f.frame();
    // The scroll must reach ScrollMax exactly, with no point lost at a height where a float only
    // holds every second whole point.
    EXPECT_EQ(list->Scroll.y, list->ScrollMax.y);

    // The last row ends on the list's bottom edge and shows the last child.
    const float bottom = list->InnerRect.Max.y;
    const RecordingPainter p = x.painted();
    const uint32_t last = x.node("/r/big/f599999");
    const uint32_t before = x.node("/r/big/f599998");
    auto painted_at = [&](std::string_view text) -> std::optional<float> {
        for (const RecordingPainter::Shape& s : p.of(Kind::Text)) {
            if (s.text == text) return s.from.y;
        }
        return std::nullopt;
    };
    // A row's text is painted 6 below its top, so the last row's name sits at bottom − 32 + 6 and
    // the one before 32 higher.
    EXPECT_EQ(painted_at("f599999"), bottom - 32 + 6);
    EXPECT_EQ(painted_at("f599998"), bottom - 64 + 6);

    struct Case {
        float above_bottom;
        uint32_t node;
    };
    // Half a point above the bottom and 31.5 above are both in the last 32-high row; 32.5 above is
    // in the one before, so a click must resolve half points at the list's end.
    const Case cases[] = {{0.5f, last}, {31.5f, last}, {32.5f, before}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.above_bottom);
        x.app().selected.reset();
        x.f.click(ImVec2(list->InnerRect.Min.x + 100, bottom - c.above_bottom));
        EXPECT_EQ(x.app().selected, c.node);
    }
}

// At the smallest window a row's name keeps room for some of its characters
// and the ellipsis; the badge after it gives way first: shown whole where it
// fits before the "On disk" figure, else not at all, the name then taking
// the whole area. Never over the name or the figure.
TEST(Explore, AtTheSmallestWindowTheNameComesBeforeItsBadge) {
    const std::string long_name = "holiday-photos-2023-summer";
    Explore x(
        [&](const AppFixture& f) {
            return analysed(f, f.home(),
                            {{long_name + "/a.jpg", 4'000'000},
                             {"Videos/trip.mov", 3'000'000},
                             {"ab", 2'000'000},
                             {"trip-link", 0, 0, kind::SYMLINK}});
        },
        AppFixture::Options{.display = ImVec2(1080, 750)});
    app::App& a = x.app();
    const std::string home = x.f.home();
    ImGuiWindow* list = x.list();
    ASSERT_TRUE(list);
    // The Trash badge's fill is the success colour at alpha 30, which tells it from the other
    // fills in the row.
    const theme::Rgba trash = theme::colour(theme::col::SUCCESS);

    struct Case {
        const char* name;
        std::string moved;  // put in the Trash since the scan: the row's badge
        size_t row;
        std::string shows;  // the name as drawn, less the ellipsis
        bool whole_name;
        bool badge_shown;
    };
    const Case cases[] = {
        {"a long name", long_name, 0, "holiday-p", false, false},
        {"a short one", "Videos", 1, "Videos", true, false},
        {"the shortest", "ab", 2, "ab", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a.history.receipts.clear();
        model::ReceiptItem item;
        item.original = home + "/" + c.moved;
        item.trashed = home + "/.local/share/Trash/files/" + c.moved;
        // The receipt is dated exactly at the scan, so it is not older than the scan and does give
        // the badge.
        a.history.receipts.push_back(model::Receipt{static_cast<int64_t>(x.analysis().scanned_at), "Moved", {item}});
        x.f.frame();
        const RecordingPainter p = x.painted();
        const float top = list->InnerRect.Min.y + 32 * static_cast<float>(c.row);
        const ImRect row(list->InnerRect.Min.x, top, list->InnerRect.Max.x, top + 32);
        std::optional<RecordingPainter::Shape> name, figure, badge_text;
        std::optional<ImRect> badge;
        for (const RecordingPainter::Shape& s : p.within(Kind::Text, row)) {
            // The name is the 13-point proportional text, the badge's the 12-point medium one, and
            // the first monospace text the "On disk" figure.
            if (s.family == theme::Family::Proportional && s.em == 13) name = s;
            if (s.family == theme::Family::Monospace && !figure) figure = s;  // "On disk" comes first
            if (s.family == theme::Family::Medium && s.em == 12) badge_text = s;
        }
        for (const RecordingPainter::Shape& s : p.within(Kind::Fill, row)) {
            if (s.colour == theme::at_alpha(trash, 30)) badge = s.rect;
        }
        ASSERT_TRUE(name && figure);
        // Where the name as drawn, ellipsis included, ends.
        const float name_right = name->from.x + widgets::measure(theme::Family::Proportional, 13, name->text).x;
        EXPECT_GT(name_right - name->from.x, 0);
        // The long name is cut to "holiday-p" and the ellipsis; it still keeps some of its
        // characters.
        EXPECT_TRUE(name->text.starts_with(c.shows)) << name->text;
        // Only names that fit are drawn whole: the long one never is.
        EXPECT_EQ(name->text == c.moved, c.whole_name) << name->text;
        if (!c.badge_shown) {
            // Where the badge does not fit whole, neither its fill nor its text is painted.
            EXPECT_FALSE(badge || badge_text);
            continue;
        }
        ASSERT_TRUE(badge && badge_text);
        EXPECT_EQ(badge_text->text, "in the Trash");
        // A badge that shows lies wholly between the end of the name and the start of the "On
        // disk" figure.
        EXPECT_GE(badge->Min.x, name_right);
        EXPECT_LE(badge->Max.x, figure->from.x);
    }
}
