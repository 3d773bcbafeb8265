// The Reclaim page's finding rows over a small home folder: which control a
// row shows and what a click on it asks for, the explanation and its lines
// (wrapped whole in the in-tool group, one line elsewhere), the "on disk"
// line, the tile and the separator, and a Steam game's row with its
// launcher button.

#include "app/shell/finding_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/widgets.h"
#include "app/kit/wording.h"
#include "app/model/format.h"
#include "app/shell/app.h"
#include "engine/lookup.h"
#include "engine/portable.h"
#include "engine/scan.h"
#include "tests/support/app_fixture.h"
#include "tests/support/page_frames.h"
#include "tests/support/recording_painter.h"

using app::FindingControl;
using testing_support::AppFixture;
using testing_support::PageFrames;
using testing_support::plan_adds;
using testing_support::plan_ask;
using testing_support::plan_removals;
using testing_support::RecordingPainter;

namespace {

std::string said(std::string_view text) { return platform::say(text).str(); }

size_t rule_index(std::string_view id) {
    for (size_t i = 0; i < rules::RULE_COUNT; ++i)
        if (rules::RULES[i].id == id) return i;
    ADD_FAILURE() << "no rule " << id;
    return 0;
}

// The scan of the fixture's home folder, written to disk: a pip cache, a Go
// build cache, a project named "Finder" with its installed packages, an old
// download and a container store.
struct Home {
    AppFixture f;
    std::shared_ptr<const model::Analysis> analysis;

    explicit Home(const std::vector<std::pair<std::string, std::string>>& extra = {},
                  const std::function<void(Tree&)>& edit = {}) {
        const std::pair<const char*, size_t> files[] = {
            {".cache/pip/http/wheel.bin", 5'000},
            {".cache/go-build/ab/obj.a", 4'000},
            {"Finder/package-lock.json", 100},
            {"Finder/node_modules/left-pad/index.js", 3'000},
            {"Downloads/old.zip", 2'000},
            {".local/share/containers/storage/layer.tar", 6'000},
        };
        for (const auto& [rel, size] : files) f.dir().write_size("home/" + std::string(rel), size);
        for (const auto& [rel, text] : extra) f.dir().write("home/" + rel, text);
        auto tree = scan::scan(f.home(), std::make_shared<const PortableReader>(), ScanOptions{});
        EXPECT_TRUE(tree.has_value());
        if (edit) edit(*tree);
        const std::string root = tree->path(0);
        analysis = model::analyse(root, std::move(*tree), f.folders());
    }

    std::string path(std::string_view rel) const { return analysis->root + "/" + std::string(rel); }

    // The finding of the item at rel.
    Finding finding(std::string_view rel) const {
        for (const Finding& g : analysis->findings)
            if (analysis->tree.path(g.node) == path(rel)) return g;
        ADD_FAILURE() << "no finding at " << rel;
        return {};
    }

    // Frames that draw the rows of these findings, in order, one group,
    // each right below the one before as on the page. What the rows ask of
    // the plan is kept in `kept`; the rest is carried out.
    PageFrames rows(const std::vector<Finding>& shown, bool in_tool, app::Asks& kept) {
        return PageFrames{f, [this, shown, in_tool, &kept](app::Asks& asks) {
                              app::Asks drawn;
                              const widgets::Spacing none(0);
                              for (size_t i = 0; i < shown.size(); ++i)
                                  f.app().finding_row(*analysis, shown[i], i == 0, in_tool, drawn);
                              for (app::Ask& a : drawn) (plan_ask(a) ? kept : asks).push_back(std::move(a));
                          }};
    }
};

bool painted(const RecordingPainter& p, std::string_view text) {
    const auto texts = p.of(RecordingPainter::Kind::Text);
    return std::ranges::any_of(texts, [&](const auto& s) { return s.text == text; });
}

TEST(FindingRow, ControlAndWhatItsClickAsks) {
    Home h;
    app::App& app = h.f.app();
    const std::string modules = "Finder/node_modules";
    const std::string containers = ".local/share/containers";
    const std::string refused(model::REFUSALS[2]);

    struct Case {
        const char* name;
        std::string row;
        std::vector<std::string> plan;              // planned before the frame
        std::optional<std::vector<std::string>> busy;  // none: no snapshot yet
        std::string control;                        // the control's text
        bool in_use;
        std::optional<std::string> refusal;
        bool click_removes;  // a click asks for the row's path to leave the plan
        bool click_adds;     // a click puts the node on the add list
    };
    const Case cases[] = {
        {"its own path planned", modules, {modules}, std::vector<std::string>{}, "Added", false, std::nullopt, true, false},
        {"inside a planned folder", modules, {"Finder"}, std::vector<std::string>{}, "Added", false, std::nullopt, false, false},
        {"busy inside the project", modules, {}, std::vector<std::string>{"Finder/node_modules/left-pad"}, "In use", true,
         std::nullopt, false, false},
        {"busy and refused", containers, {}, std::vector<std::string>{".local/share/containers/storage"}, "In use", true,
         refused, false, false},
        {"busy before any snapshot", containers, {}, std::nullopt, "Kept", false, refused, false, false},
        {"refused", containers, {}, std::vector<std::string>{}, "Kept", false, refused, false, false},
        {"nothing in the way", ".cache/pip", {}, std::vector<std::string>{}, "Add", false, std::nullopt, false, true},
        {"nothing in the way, no snapshot", modules, {}, std::nullopt, "Add", false, std::nullopt, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.plan.clear();
        for (const std::string& rel : c.plan) app.plan.add(model::PlanItem{.path = h.path(rel)});
        app.in_use.reset();
        if (c.busy) {
            app.in_use.emplace();
            for (const std::string& rel : *c.busy) app.in_use->busy.push_back(h.path(rel));
        }
        const Finding row = h.finding(c.row);

        const app::RowState state = app::row_state(*h.analysis, row, false, app.plan, app.in_use);
        EXPECT_EQ(state.in_use, c.in_use);
        EXPECT_EQ(state.refusal ? std::optional<std::string>(*state.refusal) : std::nullopt, c.refusal);

        app::Asks kept;
        const std::vector<model::PlanItem> plan_before = app.plan;
        PageFrames p = h.rows({row}, false, kept);
        h.f.io().MousePos = ImVec2(-100, -100);  // off the control the last case clicked
        p.frame();
        for (std::string_view other : {"Added", "In use", "Kept", "Add"})
            EXPECT_EQ(painted(p.painter, other), other == c.control) << other;
        p.click(c.control);
        EXPECT_EQ(app.plan.size(), plan_before.size());  // the row never changes the plan itself
        EXPECT_EQ(plan_removals(kept),
                  c.click_removes ? std::vector<std::string>{h.path(c.row)} : std::vector<std::string>{});
        EXPECT_EQ(plan_adds(kept), c.click_adds ? std::vector<uint32_t>{row.node} : std::vector<uint32_t>{});
    }
}

TEST(FindingRow, DetailLine) {
    const Rule& steam = rules::RULES[rule_index("RX-350")];
    const Rule& pip = rules::RULES[rule_index("RX-024")];  // with a command
    const Rule* quiet = nullptr;                           // a rule without one
    for (const Rule& r : rules::RULES)
        if (r.command.empty() && !quiet) quiet = &r;
    ASSERT_NE(quiet, nullptr);
    const int64_t played = 1'700'000'000;
    auto game = [](std::string name, std::optional<int64_t> last, uint8_t launcher) {
        return Game{.last_played = last, .appid = "570", .name = std::move(name), .folder = "/g", .launcher = launcher};
    };

    struct Case {
        const char* name;
        const Rule& rule;
        std::optional<Game> game;
        bool in_tool;
        std::string line;
    };
    const Case cases[] = {
        {"Steam game played", steam, game("Dota 2", played, games::STEAM), true,
         "Dota 2, from Steam. Last played " + model::date(played, false) + ". " + said(steam.changes)},
        {"Steam game never played", steam, game("Dota 2", std::nullopt, games::STEAM), true,
         "Dota 2, from Steam. Steam has no record of it being played. " + said(steam.changes)},
        {"Epic game never played", steam, game("Fortnite", std::nullopt, games::EPIC), true,
         "Fortnite, from Epic Games Launcher. " + said(steam.changes)},
        {"a game's name stays as it is", steam, game("%n## in Finder", std::nullopt, games::EPIC), true,
         "%n## in Finder, from Epic Games Launcher. " + said(steam.changes)},
        {"in the tool, with a command", pip, std::nullopt, true,
         said(pip.why) + " " + said(pip.changes) + " Use: " + std::string(pip.command)},
        {"in the tool, no command", *quiet, std::nullopt, true, said(quiet->why) + " " + said(quiet->changes)},
        {"any other row", pip, std::nullopt, false, said(pip.why)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app::finding_detail(c.rule, c.game, c.in_tool), c.line);
    }
    // The date alone, never the clock time.
    EXPECT_EQ(app::finding_detail(steam, game("D", played, games::STEAM), true).find(':'), std::string::npos);
}

// Fonts a test can work out by hand: every character of the explanation 6
// wide, the title's line 17 high and each line of the explanation 15.
app::RowFonts fake_fonts() {
    return app::RowFonts{.detail_width =
                             [](std::string_view t) {
                                 size_t chars = 0;
                                 for (const char c : t) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
                                 return static_cast<float>(chars) * 6;
                             },
                         .title_height = 17,
                         .line_height = 15};
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += (out.empty() ? "" : " ") + l;
    return out;
}

// A row of the in-tool group shows the whole explanation, wrapped within its
// text column, as tall as its lines, the command whole on one line; a row of
// any other group one line at the height every such row has. The widths
// are the rows' in the narrowest window (1080 × 750) and the first one
// (1360 × 860).
TEST(FindingRow, InToolRowsShowTheirWholeExplanationOthersOneLine) {
    const app::RowFonts fonts = fake_fonts();
    constexpr float ONE_LINE = 56;  // the size column's 34 and 11 above and below
    auto height_of = [](size_t lines) { return std::max(56.0f, 17 + 2 + 15 * static_cast<float>(lines) + 22); };
    const Rule& pip = rules::RULES[rule_index("RX-024")];
    for (const float row_width : {440.0f, 720.0f}) {
        SCOPED_TRACE(row_width);
        const float column = row_width - 210;
        size_t in_tool_rules = 0;
        for (const Rule& rule : rules::RULES) {
            if (rule.rule_class != RuleClass::Managed) continue;
            SCOPED_TRACE(rule.id);
            ++in_tool_rules;
            const std::string detail = app::finding_detail(rule, std::nullopt, true);
            const app::RowText t = app::row_text(detail, rule.command, true, row_width, fonts);
            EXPECT_EQ(t.text_width, column);
            EXPECT_EQ(joined(t.detail), detail);
            for (const std::string& line : t.detail) EXPECT_LE(fonts.detail_width(line), column) << line;
            if (!rule.command.empty()) {
                // The command whole on one line, and "Use:" with it where both fit.
                const std::string use = "Use: " + std::string(rule.command);
                const std::string tail = fonts.detail_width(use) <= column ? use : std::string(rule.command);
                EXPECT_TRUE(std::ranges::any_of(t.detail, [&](const std::string& l) { return l.ends_with(tail); }))
                    << tail;
            }
            EXPECT_EQ(t.height, height_of(t.detail.size()));
        }
        EXPECT_GE(in_tool_rules, 10u);

        // Podman's takes several lines, its command at the end of the last.
        const Rule& podman = rules::RULES[rule_index("RX-428")];
        const app::RowText wrapped =
            app::row_text(app::finding_detail(podman, std::nullopt, true), podman.command, true, row_width, fonts);
        EXPECT_GE(wrapped.detail.size(), 3u);
        EXPECT_TRUE(wrapped.detail.back().ends_with("podman system prune")) << wrapped.detail.back();
        EXPECT_GT(wrapped.height, ONE_LINE);

        struct Case {
            const char* name;
            std::string detail;
            bool in_tool;
            std::string line;  // the one line shown
        };
        const std::string long_why = said(pip.why) + " " + said(pip.why);
        const Case cases[] = {
            {"another group's row, cut", long_why, false,
             widgets::fit_right(long_why, column, fonts.detail_width)},
            {"another group's row, short", "Short.", false, "Short."},
            {"an in-tool row that fits one line", "Short. Use: x y", true, "Short. Use: x y"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const app::RowText t = app::row_text(c.detail, "x y", c.in_tool, row_width, fonts);
            EXPECT_EQ(t.detail, std::vector<std::string>{c.line});
            EXPECT_EQ(t.height, ONE_LINE);
        }
        EXPECT_TRUE(app::row_text(long_why, "", false, row_width, fonts).detail[0].ends_with("\u2026"));
    }
}

TEST(FindingRow, OnDiskLineOnlyWellAboveWhatComesBack) {
    struct Case {
        uint64_t alloc, reclaim;
        bool shown;
    };
    const Case cases[] = {
        {11'500'000, 10'000'000, false}, {11'500'001, 10'000'000, true}, {1'000'000, 0, false},
        {1'000'001, 0, true},            {UINT64_MAX, UINT64_MAX, false}, {UINT64_MAX, UINT64_MAX - 1'000'000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.alloc << " / " << c.reclaim);
        EXPECT_EQ(app::shows_on_disk(c.alloc, c.reclaim), c.shown);
    }
}

TEST(FindingRow, TitleKeepsItsNames) {
    Home h;
    const Finding modules = h.finding("Finder/node_modules");
    const std::string title = app::finding_title(*h.analysis, modules.rule, modules.node);
    EXPECT_TRUE(title.ends_with(" in Finder")) << title;
}

// The width of the tooltip shown in the last frame; none without one.
std::optional<float> tooltip_width(AppFixture& f) {
    ImGuiWindow* tip = f.window("##Tooltip_00");
    if (!tip || tip->LastFrameActive != f.context()->FrameCount) return std::nullopt;
    return tip->ContentSize.x;
}

// The width of the text as a tooltip lays it out: wrapped.
float text_width(std::string_view text) {
    return ImGui::CalcTextSize(text.data(), text.data() + text.size(), false, widgets::tip_wrap_width()).x;
}

TEST(FindingRow, HoverTexts) {
    // The pip cache takes 3 MB more on disk than comes back, as when its
    // blocks are shared with copies elsewhere.
    Home h({}, [](Tree& tree) {
        const std::optional<uint32_t> n = rules::lookup(tree, tree.path(0) + "/.cache/pip");
        ASSERT_TRUE(n);
        tree.nodes[*n].alloc += 3'000'000;
    });
    const Finding pip = h.finding(".cache/pip");
    app::Asks kept;
    PageFrames p = h.rows({pip}, false, kept);
    p.frame();
    const auto texts = p.painter.of(RecordingPainter::Kind::Text);
    const auto disk = std::ranges::find_if(texts, [](const auto& s) { return s.text.ends_with(" on disk"); });
    ASSERT_NE(disk, texts.end());

    struct Case {
        const char* name;
        ImVec2 at;
        std::string shown;  // the tooltip's text
        std::string not_shown;
    };
    constexpr std::string_view SHARED =
        "Some of its blocks are shared with copies elsewhere (APFS clones or hard links), so less comes back than it "
        "takes up.";
    const Case cases[] = {
        // Through this system's wording, not as stored.
        {"on disk", ImVec2(disk->from.x + 2, disk->from.y + 4), said(SHARED), std::string(SHARED)},
        // The path with the home folder as "~".
        {"elsewhere on the row", p.text_at(app::finding_title(*h.analysis, pip.rule, pip.node)).value_or(ImVec2()),
         "~/.cache/pip", h.path(".cache/pip")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.shown, c.not_shown);
        h.f.io().MousePos = ImVec2(c.at.x + 2, c.at.y + 4);
        p.frame();
        p.frame();
        const std::optional<float> tip = tooltip_width(h.f);
        ASSERT_TRUE(tip);
        EXPECT_EQ(*tip, text_width(c.shown));
        EXPECT_NE(*tip, text_width(c.not_shown));
    }
}

TEST(FindingRow, TileAndSeparator) {
    Home h;
    app::Asks kept;
    const Finding pip = h.finding(".cache/pip");    // a brand with a logo
    const Finding go = h.finding(".cache/go-build");  // "go": no logo
    PageFrames p = h.rows({pip, go}, false, kept);
    p.frame();

    // The title's top-left corner, less the tile and its gap, is the tile's.
    auto tile_of = [&](const Finding& g) {
        const std::string title = app::finding_title(*h.analysis, g.rule, g.node);
        const std::optional<ImVec2> at = p.text_at(title);
        EXPECT_TRUE(at) << title;
        const ImVec2 a = at.value_or(ImVec2(0, 0));
        return ImRect(a.x - 40, a.y, a.x - 8, a.y + 32);
    };
    const ImRect pip_tile = tile_of(pip);
    const ImRect go_tile = tile_of(go);
    EXPECT_EQ(p.painter.within(RecordingPainter::Kind::Image, pip_tile).size(), 1u);
    EXPECT_TRUE(p.painter.within(RecordingPainter::Kind::Image, go_tile).empty());
    const theme::Rgba ink = theme::colour(theme::col::ACCENT);  // the class of caches refilled as they run
    const auto fills = p.painter.within(RecordingPainter::Kind::Fill, go_tile);
    EXPECT_TRUE(std::ranges::any_of(fills, [&](const auto& s) { return s.colour == theme::at_alpha(ink, 40); }));
    const auto glyphs = p.painter.within(RecordingPainter::Kind::Text, go_tile);
    EXPECT_TRUE(std::ranges::any_of(glyphs, [&](const auto& s) {
        return s.family == theme::Family::Icons && s.colour == ink;
    }));

    // One separator: above the second row, from 62 in (the rows start at
    // the window's content edge, 14 left of the tile).
    const auto lines = p.painter.of(RecordingPainter::Kind::Line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_FLOAT_EQ(lines[0].from.x, go_tile.Min.x - 14 + 62);
    EXPECT_FLOAT_EQ(lines[0].from.y, go_tile.Min.y - 11);
    EXPECT_EQ(lines[0].colour, theme::line());
}

TEST(FindingRow, SteamGameOpensItsUninstallPage) {
    const std::string manifest =
        "\"AppState\"\n{\n\t\"appid\"\t\t\"570\"\n\t\"name\"\t\t\"Dota 2\"\n\t\"installdir\"\t\t\"dota 2 beta\"\n"
        "\t\"LastPlayed\"\t\t\"1700000000\"\n}\n";
    Home h({{".local/share/Steam/steamapps/appmanifest_570.acf", manifest},
            {".local/share/Steam/steamapps/common/dota 2 beta/game.bin", std::string(3'000, 'x')}});
    const Finding dota = h.finding(".local/share/Steam/steamapps/common/dota 2 beta");
    app::Asks kept;
    PageFrames p = h.rows({dota}, true, kept);
    p.frame();

    const auto texts = p.painter.of(RecordingPainter::Kind::Text);
    EXPECT_TRUE(std::ranges::any_of(texts, [](const auto& s) { return s.text.starts_with("Dota 2, from Steam."); }));
    const uint64_t reclaim = h.analysis->tree.node(dota.node).reclaim;
    const auto size = std::ranges::find_if(texts, [&](const auto& s) { return s.text == model::bytes(reclaim); });
    ASSERT_NE(size, texts.end());
    EXPECT_EQ(size->colour, theme::colour(theme::col::BODY));

    p.click("Open");
    const testing_support::FakeDesktop::Call opened{"open_link", "steam://uninstall/570"};
    EXPECT_EQ(h.f.desktop.calls, std::vector<testing_support::FakeDesktop::Call>{opened});
    EXPECT_TRUE(plan_adds(kept).empty());
}

}  // namespace

// Drawn in a window 700 wide, an explanation longer than the text column:
// on a row of the in-tool group all of it, in lines inside the column, one
// under the other, the row as tall as they are and the command whole on
// the last; on any other row one line, cut with "…" rather than clipped
// mid-word at the column's edge.
TEST(FindingRow, LongDetailWrapsInTheToolAndEndsInAnEllipsisElsewhere) {
    Home h;
    constexpr float WIDTH = 700;
    const float column = WIDTH - 210;
    h.f.io().DisplaySize = ImVec2(WIDTH, 600);
    const app::RowFonts fonts = app::row_fonts();
    const Finding store = h.finding(".local/share/containers");
    const Finding archive = h.finding("Downloads/old.zip");
    const Finding pip = h.finding(".cache/pip");

    struct Case {
        const char* name;
        Finding row;
        bool in_tool;
    };
    const Case cases[] = {{"in the tool", store, true}, {"another group", archive, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rule& rule = rules::RULES.at(c.row.rule);
        const std::string full = app::finding_detail(rule, std::nullopt, c.in_tool);
        ASSERT_GT(fonts.detail_width(full), column) << full;
        app::Asks kept;
        PageFrames p = h.rows({c.row, pip}, c.in_tool, kept);
        p.frame();
        const std::string title = app::finding_title(*h.analysis, c.row.rule, c.row.node);
        const std::optional<ImVec2> title_at = p.text_at(title);
        ASSERT_TRUE(title_at);
        // The explanation's lines: the texts in the column below the title
        // and above the next row's title.
        const std::optional<ImVec2> next_at = p.text_at(app::finding_title(*h.analysis, pip.rule, pip.node));
        ASSERT_TRUE(next_at);
        std::vector<RecordingPainter::Shape> lines;
        for (const auto& s : p.painter.of(RecordingPainter::Kind::Text)) {
            if (s.from.x == title_at->x && s.from.y > title_at->y && s.from.y < next_at->y) lines.push_back(s);
        }
        ASSERT_FALSE(lines.empty());
        for (const auto& l : lines) EXPECT_LE(fonts.detail_width(l.text), column) << l.text;
        if (c.in_tool) {
            std::vector<std::string> texts;
            for (size_t i = 0; i < lines.size(); ++i) {
                texts.push_back(lines[i].text);
                if (i > 0) {
                    EXPECT_FLOAT_EQ(lines[i].from.y - lines[i - 1].from.y, fonts.line_height);
                }
            }
            EXPECT_EQ(joined(texts), full);
            EXPECT_TRUE(texts.back().ends_with("Use: " + std::string(rule.command))) << texts.back();
            // The next row's title stands below the last line, the row's
            // bottom padding and its own top padding (to the whole pixel).
            EXPECT_NEAR(next_at->y, lines.back().from.y + fonts.line_height + 2 * 11, 1.0f);
        } else {
            ASSERT_EQ(lines.size(), 1u);
            const std::string& cut = lines[0].text;
            ASSERT_TRUE(cut.ends_with("\u2026")) << cut;
            EXPECT_TRUE(full.starts_with(cut.substr(0, cut.size() - std::string("\u2026").size()))) << cut;
        }
    }
}
