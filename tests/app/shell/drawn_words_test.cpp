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
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/shell/app.h"
#include "tests/support/app_fixture.h"
#include "tests/support/run.h"

namespace {

using testing_support::AppFixture;

struct Glyph {
    const ImFontGlyph* glyph;
    float scale;
};

// Every glyph of every font in the atlas, by its texture rectangle.
std::map<std::tuple<float, float, float, float>, Glyph> atlas_glyphs(const ImFontAtlas& atlas) {
    std::map<std::tuple<float, float, float, float>, Glyph> out;
    for (const ImFont* font : atlas.Fonts) {
        for (const ImFontGlyph& g : font->Glyphs) {
            if (g.Visible) out.emplace(std::make_tuple(g.U0, g.V0, g.U1, g.V1), Glyph{&g, 0});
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
// worth.
std::string drawn_text(ImDrawData* data, const ImFontAtlas& atlas) {
    const auto glyphs = atlas_glyphs(atlas);
    std::string out;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        const ImDrawVert* v = list->VtxBuffer.Data;
        const int n = list->VtxBuffer.Size;
        bool have_pen = false;
        float next_pen = 0, baseline = 0;
        for (int i = 0; i + 3 < n; ++i) {
            // A glyph is one quad: corners top-left, top-right, bottom-right,
            // bottom-left with the glyph's texture corners.
            const auto it = glyphs.find(std::make_tuple(v[i].uv.x, v[i].uv.y, v[i + 2].uv.x, v[i + 2].uv.y));
            if (it == glyphs.end() || v[i + 1].uv.x != v[i + 2].uv.x || v[i + 3].uv.y != v[i + 2].uv.y) continue;
            const ImFontGlyph& g = *it->second.glyph;
            const float scale = (v[i + 2].pos.x - v[i].pos.x) / (g.X1 - g.X0);
            const float pen = v[i].pos.x - g.X0 * scale;
            const float base = v[i].pos.y - g.Y0 * scale;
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
        if (a.analysis && !a.scan_job && f.settle_jobs()) break;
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
    f.app().pending_scan = f.home();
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
