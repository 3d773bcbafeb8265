// What the six pages put on screen over the acceptance run's fixture home,
// read back from Dear ImGui's draw lists the way a screen reader of pixels
// would: every glyph quad is mapped through the font atlas to its code point
// and the quads are joined into lines by their pen positions. Nothing drawn
// may name the other system's words, wherever the text came from (wording
// table, rule texts, widget labels, file names).

#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/shell/app.h"
#include "app/model/reclaim.h"
#include "system/trash.h"
#include "tests/support/app_fixture.h"
#include "tests/support/run.h"

namespace {

using testing_support::AppFixture;

// Every glyph of every font in the atlas, by its texture rectangle. Fonts
// that render one face at one size share its bitmaps, so a rectangle may
// stand for the same character in several fonts, each placing it on its
// own line.
using Glyphs = std::map<std::tuple<float, float, float, float>, std::vector<const ImFontGlyph*>>;
Glyphs atlas_glyphs(const ImFontAtlas& atlas) {
    Glyphs out;
    for (const ImFont* font : atlas.Fonts) {
        for (const ImFontGlyph& g : font->Glyphs) {
            if (g.Visible) out[std::make_tuple(g.U0, g.V0, g.U1, g.V1)].push_back(&g);
        }
    }
    return out;
}

void append_utf8(std::string& out, unsigned cp) {
    char buf[5] = {};
    ImTextCharToUtf8(buf, cp);
    out += buf;
}

// The text of the frame's draw lists: one line per run of glyphs on one
// baseline, a blank wherever the pen jumped forward by more than a blank's
// worth. Only the glyphs whose quad begins inside `within` count, and only
// those of `only` when it is given.
std::string drawn_text(ImDrawData* data, const ImFontAtlas& atlas, std::optional<ImRect> within = std::nullopt,
                       const ImDrawList* only = nullptr) {
    const auto glyphs = atlas_glyphs(atlas);
    std::string out;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        if (only && list != only) continue;
        const ImDrawVert* v = list->VtxBuffer.Data;
        const int n = list->VtxBuffer.Size;
        bool have_pen = false;
        float next_pen = 0, baseline = 0;
        for (int i = 0; i + 3 < n; ++i) {
            // A glyph is one quad: corners top-left, top-right, bottom-right,
            // bottom-left with the glyph's texture corners.
            const auto it = glyphs.find(std::make_tuple(v[i].uv.x, v[i].uv.y, v[i + 2].uv.x, v[i + 2].uv.y));
            if (it == glyphs.end() || v[i + 1].uv.x != v[i + 2].uv.x || v[i + 3].uv.y != v[i + 2].uv.y) continue;
            if (within && !within->Contains(v[i].pos)) {
                i += 3;
                continue;
            }
            // Of the fonts that share the bitmap, the one that continues
            // the line, if any does.
            const ImFontGlyph* chosen = it->second.front();
            float scale = 0, pen = 0, base = 0;
            for (const ImFontGlyph* candidate : it->second) {
                scale = (v[i + 2].pos.x - v[i].pos.x) / (candidate->X1 - candidate->X0);
                pen = v[i].pos.x - candidate->X0 * scale;
                base = v[i].pos.y - candidate->Y0 * scale;
                chosen = candidate;
                if (have_pen && std::abs(base - baseline) < 0.6f && pen > next_pen - 0.6f) break;
            }
            const ImFontGlyph& g = *chosen;
            if (have_pen && std::abs(base - baseline) < 0.6f && pen > next_pen - 0.6f) {
                if (pen > next_pen + 1.5f) out += ' ';
            } else if (have_pen) {
                out += '\n';
            }
            append_utf8(out, g.Codepoint);
            next_pen = pen + g.AdvanceX * scale;
            baseline = base;
            have_pen = true;
            i += 3;
        }
        out += '\n';
    }
    return out;
}

// Runs frames until the scan and the background jobs are done, the clock
// moving with them.
void settle(AppFixture& f) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    f.frame();
    while (std::chrono::steady_clock::now() < give_up) {
        const app::App& a = f.app();
        if (a.analysis && !a.scan.scan_job && f.settle_jobs()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        f.desktop.advance(std::chrono::milliseconds(50));
        f.frame();
    }
    f.desktop.advance(std::chrono::seconds(1));
    f.frame();
    f.frame();
}

}  // namespace

TEST(DrawnWords, NoPageOverTheFixtureHomeNamesTheOtherSystem) {
    AppFixture::Options options;
    options.real_scans = true;
    options.startup.query = "size>1mb";
    options.before = [](AppFixture& f) {
        const testing_support::RunResult made = testing_support::run_program(
            {"/usr/bin/env", "python3", std::string(KESTRANE_SOURCE_DIR) + "/tests/acceptance/fixture_home.py", f.home()});
        ASSERT_EQ(made.status, 0) << made.err;
    };
    AppFixture f(options);
    f.app().scan.pending_scan = f.home();
    settle(f);
    ASSERT_TRUE(f.app().analysis);

    struct Case {
        app::View view;
        std::string shown;  // a text the page must show, proof the reading works
    };
    const Case cases[] = {
        {app::View::Overview, "This computer"},
        {app::View::Explore, "Filter this folder"},
        {app::View::Search, "size>1mb"},
        {app::View::Reclaim, "Reclaim"},
        {app::View::Apps, "Aardvark Notes"},
        {app::View::History, "Receipts"},
    };
    const std::regex banned(R"(\b(Finder|macOS|Mac|APFS|Quick Look|iCloud|Apple|Spotlight|your Library)\b)");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.view.name()));
        f.app().view = c.view;
        if (c.view == app::View::Apps) {
            f.app().load_apps();
            settle(f);
            ASSERT_TRUE(f.app().apps_page.apps);
            f.app().apps_page.selected_app = 0;
        }
        settle(f);
        const std::string text = drawn_text(f.draw_data(), *f.io().Fonts);
        EXPECT_NE(text.find(c.shown), std::string::npos) << text;
        std::smatch m;
        EXPECT_FALSE(std::regex_search(text, m, banned)) << "draws \"" << m.str() << "\" in:\n" << text;
    }
}

// A home whose folders are named in Korean, Chinese, Japanese and with a
// symbol, and one whose name is not UTF-8: every name must read as itself
// wherever a name is drawn, the font atlas having grown with them; the
// invalid one reads with U+FFFD where its bad bytes are.
TEST(DrawnWords, NamesInEveryScriptReadAsThemselvesWhereverNamesAreDrawn) {
    const std::vector<std::pair<std::string, size_t>> folders = {
        {"한국어문서", 6}, {"照片备份", 5}, {"日本語フォルダ", 4}, {"写真✂", 3}, {"bad\xff\xfename", 2}};
    const std::string bad_shown = "bad\uFFFD\uFFFDname";
    AppFixture::Options options;
    options.real_scans = true;
    options.before = [&](AppFixture& f) {
        for (const auto& [name, mb] : folders) {
            f.dir().write_size("home/" + name + "/" + name + ".dat", mb * 1'000'000);
        }
    };
    AppFixture f(options);
    app::App& a = f.app();
    // The start atlas lacks them: what follows is read through a grown one.
    for (const ImFont* font : f.io().Fonts->Fonts) {
        for (const ImWchar c : {0xD55C, 0x7167, 0x30D5}) ASSERT_EQ(font->FindGlyphNoFallback(c), nullptr) << c;
    }
    a.scan.pending_scan = f.home();
    settle(f);
    ASSERT_TRUE(a.analysis);
    const Tree& tree = a.analysis->tree;
    auto node = [&](const std::string& name) {
        for (uint32_t i = 0; i < tree.size(); ++i) {
            if (tree.name(i) == name) return i;
        }
        ADD_FAILURE() << "no node named " << name;
        return uint32_t{0};
    };
    auto shown = [&](const std::string& name) { return name.starts_with("bad") ? bad_shown : name; };
    auto expect_names = [&](const std::string& where, const std::string& text, const std::string& suffix = "") {
        for (const auto& [name, mb] : folders) {
            EXPECT_NE(text.find(shown(name) + suffix), std::string::npos)
                << where << " does not show " << shown(name) << suffix << " in:\n" << text;
        }
        // U+FFFD only where the invalid name's bad bytes are.
        std::string rest = text;
        for (size_t at; (at = rest.find(bad_shown)) != std::string::npos;) rest.erase(at, bad_shown.size());
        EXPECT_EQ(rest.find("\uFFFD"), std::string::npos) << where << " draws U+FFFD in:\n" << text;
    };

    // Explore: the map's labels above, the list below.
    a.view = app::View::Explore;
    settle(f);
    ASSERT_TRUE(a.explore_page.tile_cache.list);
    const app::Rect map = a.explore_page.tile_cache.rect;
    const ImRect map_area(map.x0, map.y0, map.x1, map.y1);
    const ImRect below(map.x0, map.y1 + 1, map.x1, f.io().DisplaySize.y);
    expect_names("the map", drawn_text(f.draw_data(), *f.io().Fonts, map_area));
    expect_names("the Explore list", drawn_text(f.draw_data(), *f.io().Fonts, below));

    // The map tip over a file's tile, and the inspector of a folder.
    for (const auto& [name, mb] : folders) {
        SCOPED_TRACE(shown(name));
        const uint32_t file = node(name + ".dat");
        const auto& tiles = *a.explore_page.tile_cache.list;
        const auto tile = std::find_if(tiles.begin(), tiles.end(), [&](const map::Tile& t) { return t.node == file; });
        ASSERT_NE(tile, tiles.end());
        f.io().MousePos = ImVec2((tile->rect.x0 + tile->rect.x1) / 2, (tile->rect.y0 + tile->rect.y1) / 2);
        a.selected = node(name);
        f.frame();
        f.frame();
        const ImGuiWindow* tip = f.window("maptip");
        ASSERT_NE(tip, nullptr);
        const std::string tip_text = drawn_text(f.draw_data(), *f.io().Fonts, std::nullopt, tip->DrawList);
        EXPECT_NE(tip_text.find(shown(name) + ".dat"), std::string::npos) << tip_text;
        EXPECT_NE(tip_text.find("~/" + shown(name) + "/"), std::string::npos) << tip_text;
        const ImGuiWindow* inspector = f.window("inspector");
        ASSERT_NE(inspector, nullptr);
        const std::string title = drawn_text(f.draw_data(), *f.io().Fonts, inspector->Rect());
        EXPECT_NE(title.find(shown(name) + "\n"), std::string::npos) << title;
    }
    f.io().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);

    // Search: each file's row, and its folder on the path line below.
    a.view = app::View::Search;
    a.search_page.search_text = "size>1mb";
    a.search_page.search_due = f.desktop.now();
    settle(f);
    const std::string search = drawn_text(f.draw_data(), *f.io().Fonts);
    expect_names("the search rows", search, ".dat");
    expect_names("the path lines", search, "\n");  // the folder ends the line: "~/照片备份"
    for (const auto& [name, mb] : folders) EXPECT_NE(search.find("~/" + shown(name)), std::string::npos) << search;

    // History, after a move of every folder: each item's row. (The invalid
    // name's folder stays where it is, its path not being one the move can
    // check again, but its row is drawn all the same.)
    for (const auto& [name, mb] : folders) a.plan_add(node(name));
    ASSERT_EQ(a.plan.size(), folders.size());
    a.finish_receipt(model::move_plan(a.plan, "Reclaim", sys::TrashEnv::of(f.folders()), {}));
    a.plan.clear();
    ASSERT_EQ(a.history.receipts.back().items.size(), folders.size());
    for (const model::ReceiptItem& item : a.history.receipts.back().items) {
        if (!item.original.contains("bad")) {
            EXPECT_TRUE(item.trashed) << item.original;
        }
    }
    a.view = app::View::History;
    settle(f);
    const std::string history = drawn_text(f.draw_data(), *f.io().Fonts);
    const size_t receipts = history.find("Receipts");
    ASSERT_NE(receipts, std::string::npos) << history;
    expect_names("the receipt", history.substr(receipts));
}
