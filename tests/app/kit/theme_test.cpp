/*
 * Tests the theme. It covers the three palettes' stored colours and the line, note and overlay
 * colours derived from them, and integer alpha scaling with its conversion to Dear ImGui's
 * straight-alpha packing. It checks the style and fonts that install and apply set, and the font
 * atlas compared glyph by glyph with one Dear ImGui's FreeType builder makes from the same recipe.
 * It also covers optional system faces, and how the Choice setting is parsed, maps to a palette
 * and is saved to settings.json. theme::CURRENT is process-wide, so tests that change it restore
 * it through KeepCurrent; constructing Frames installs the theme and applies palette 0.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <imgui_freetype.h>

#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "app/kit/fonts.h"
#include "app/kit/theme.h"
#include "tests/support/frame_harness.h"
#include "tests/support/fixtures.h"

using testing_support::Frames;
using testing_support::TempDir;
using theme::Choice;
using theme::Rgba;

namespace {

// Six lower-case hex digits for red, green and blue, a slash and the decimal alpha, so a failed
// comparison prints a readable colour; the longest form, "ffffff/255", needs 11 of the 16 bytes.
std::string hex(Rgba c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02x%02x%02x/%u", c.r, c.g, c.b, c.a);
    return buf;
}

// Restores the palette index a test changed.
struct KeepCurrent {
    // Read when the guard is constructed, so a guard declared first in a test restores the index
    // even when an ASSERT returns early.
    unsigned saved = theme::CURRENT.load();
    ~KeepCurrent() { theme::CURRENT.store(saved); }
};

}  // namespace

TEST(Palette, RolesAcrossThePalettes) {
    struct Case {
        const char* name;
        size_t palette;
        size_t index;
        const char* colour;
    };
    const Case cases[] = {
        {"graphite category 0", 0, 0, "6fb0ec/255"},  {"light category 0", 1, 0, "4a8fd0/255"},
        {"black category 5", 2, 5, "6e7882/255"},     {"light unknown", 1, 5, "aab1b8/255"},
        {"graphite background", 0, 6, "17181a/255"},  {"light background", 1, 6, "f7f6f3/255"},
        {"black background", 2, 6, "0a0a0b/255"},     {"black recessed", 2, 7, "000000/255"},
        {"light surface", 1, 8, "ffffff/255"},        {"graphite raised", 0, 9, "2a2d31/255"},
        {"light map", 1, 10, "e6e3dc/255"},           {"black text", 2, 11, "f5f5f5/255"},
        {"graphite body", 0, 12, "d2d0ca/255"},       {"light muted", 1, 13, "52575b/255"},
        {"black faint", 2, 14, "8e8e93/255"},         {"light accent", 1, 15, "1c4e77/255"},
        {"graphite strong accent", 0, 16, "a9cdec/255"}, {"black on accent", 2, 17, "0a0e12/255"},
        {"light caution", 1, 18, "75560c/255"},       {"light danger", 1, 19, "9a3a25/255"},
        {"graphite success", 0, 20, "8fcba5/255"},    {"graphite overlay", 0, 21, "edeae3/70"},
        {"light overlay", 1, 21, "15181a/26"},        {"black overlay", 2, 21, "ffffff/120"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hex(theme::PALETTES[c.palette].colours[c.index]), c.colour);
    }
    // Roles 0 to 20 are opaque in every palette; only 21, the overlay, carries a lower alpha, as
    // the table above shows.
    for (size_t p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        for (size_t i = 0; i <= 20; ++i) EXPECT_EQ(theme::PALETTES[p].colours[i].a, 255) << i;
    }
    EXPECT_TRUE(theme::PALETTES[0].dark);
    EXPECT_FALSE(theme::PALETTES[1].dark);
    EXPECT_TRUE(theme::PALETTES[2].dark);
}

TEST(Palette, AtAlphaRoundsExactly) {
    // The integer form must equal round(c × a / 255) for every byte pair.
    for (unsigned c = 0; c < 256; ++c) {
        for (unsigned a = 0; a < 256; ++a) {
            const Rgba got = theme::at_alpha(Rgba{static_cast<uint8_t>(c), 0, 255, 7}, static_cast<uint8_t>(a));
            const auto want = static_cast<uint8_t>(std::lround(c * a / 255.0));
            ASSERT_EQ(got.r, want) << c << " at " << a;
            ASSERT_EQ(got.b, a);
            ASSERT_EQ(got.a, a);
        }
    }
}

TEST(Palette, TheOverlayDrawsInItsOwnColour) {
    // Stored straight, the overlay must not come out white in Dear ImGui's
    // colours (its bytes are not premultiplied by its alpha).
    for (size_t p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        const Rgba stored = theme::PALETTES[p].colours[21];
        // The tolerance of 6 allows for rounding: once a channel is scaled to a low alpha such as
        // 26, one stored level spans almost ten straight levels when scaled back.
        const ImU32 drawn = theme::im(theme::colour_of(theme::PALETTES[p], 21));
        EXPECT_NEAR(double((drawn >> IM_COL32_R_SHIFT) & 0xFF), stored.r, 6.0);
        EXPECT_NEAR(double((drawn >> IM_COL32_G_SHIFT) & 0xFF), stored.g, 6.0);
        EXPECT_NEAR(double((drawn >> IM_COL32_B_SHIFT) & 0xFF), stored.b, 6.0);
        // The alpha itself must survive exactly; only the colour channels may round.
        EXPECT_EQ((drawn >> IM_COL32_A_SHIFT) & 0xFF, stored.a);
        // The other colours are opaque and come out as stored.
        EXPECT_EQ(theme::im(theme::colour_of(theme::PALETTES[p], 15)),
                  IM_COL32(theme::PALETTES[p].colours[15].r, theme::PALETTES[p].colours[15].g,
                           theme::PALETTES[p].colours[15].b, 255));
    }
}

TEST(Palette, LineAndNoteFollowThePalette) {
    KeepCurrent keep;
    struct Case {
        const char* name;
        unsigned current;
        Rgba line;
        Rgba note;
    };
    // Each expected line and note colour is premultiplied: its channels never exceed its alpha.
    const Case cases[] = {
        {"graphite", 0, {19, 18, 18, 20}, {9, 9, 9, 10}},
        {"light", 1, {2, 2, 2, 22}, {1, 1, 1, 9}},
        {"black", 2, {20, 20, 20, 20}, {10, 10, 10, 10}},
        {"past the end reads black", 9, {20, 20, 20, 20}, {10, 10, 10, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An index past the last palette reads as palette 2, as the "past the end" case shows.
        theme::CURRENT.store(c.current);
        EXPECT_EQ(hex(theme::line()), hex(c.line));
        EXPECT_EQ(hex(theme::note()), hex(c.note));
    }
}

TEST(Palette, ImGuiColourBlendsLikeThePremultipliedOne) {
    // Dear ImGui blends straight alpha: drawing im(c) over any background
    // must give what the premultiplied colour gives, to within a level.
    for (Rgba c : {theme::at_alpha(theme::PALETTES[0].colours[21], 20), theme::at_alpha(theme::PALETTES[1].colours[21], 9),
                   theme::at_alpha(theme::PALETTES[0].colours[15], 80), Rgba{0, 0, 0, 150}, Rgba{0, 0, 0, 0}}) {
        SCOPED_TRACE(hex(c));
        const ImU32 packed = theme::im(c);
        const double a = ((packed >> IM_COL32_A_SHIFT) & 0xFF) / 255.0;
        EXPECT_EQ((packed >> IM_COL32_A_SHIFT) & 0xFF, c.a);
        for (double bg : {0.0, 128.0, 255.0}) {
            const double straight = (packed >> IM_COL32_R_SHIFT) & 0xFF;
            const double via_imgui = straight * a + bg * (1 - a);
            // c is premultiplied, so its red is added as it stands and only the background is
            // scaled by what c's alpha leaves.
            const double premultiplied = c.r + bg * (1 - c.a / 255.0);
            EXPECT_NEAR(via_imgui, premultiplied, 1.0) << bg;
        }
    }
}

TEST(Theme, ApplyClampsAndSetsTheStyle) {
    KeepCurrent keep;
    Frames frames;
    struct Case {
        const char* name;
        unsigned index;
        unsigned current;
    };
    // Index 7 is past the last palette and is clamped to 2, so CURRENT reads 2.
    for (const Case& c : {Case{"graphite", 0, 0}, Case{"light", 1, 1}, Case{"black", 2, 2}, Case{"seven is black", 7, 2}}) {
        SCOPED_TRACE(c.name);
        theme::apply(frames.context(), c.index);
        EXPECT_EQ(theme::CURRENT.load(), c.current);
        const theme::Palette& p = theme::PALETTES[c.current];
        const ImGuiStyle& s = ImGui::GetStyle();
        EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(s.Colors[ImGuiCol_Text]), theme::im(p.colours[12]));
        EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(s.Colors[ImGuiCol_WindowBg]), theme::im(p.colours[6]));
        EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(s.Colors[ImGuiCol_PopupBg]), theme::im(p.colours[9]));
        // Stock text fields, menus and tooltips: the resting outline.
        EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(s.Colors[ImGuiCol_Border]), theme::im(theme::overlay(46)));
        EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(s.Colors[ImGuiCol_Separator]), theme::im(theme::line()));
        EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(s.Colors[ImGuiCol_ScrollbarGrab]), theme::im(theme::overlay(46)));
        EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(s.Colors[ImGuiCol_ScrollbarGrabHovered]),
                  theme::im(theme::overlay(80)));
        EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(s.Colors[ImGuiCol_CheckMark]), theme::im(p.colours[11]));
        // Only the alpha is checked: with alpha 0 the fill's colour channels cannot show.
        EXPECT_EQ(s.Colors[ImGuiCol_FrameBg].w, 0.0f);  // text fields have no fill
        EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(s.Colors[ImGuiCol_Button]),
                  theme::im(theme::overlay(p.dark ? 18 : 14)));
        EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(s.Colors[ImGuiCol_TextSelectedBg]),
                  theme::im(theme::at_alpha(p.colours[15], 80)));
        EXPECT_EQ(s.FrameRounding, 8);
        EXPECT_EQ(s.WindowRounding, 14);
        // Applying colours leaves the spacing alone.
        EXPECT_EQ(s.ItemSpacing.x, 8);
        EXPECT_EQ(s.WindowPadding.y, 22);
    }
    // The loop ended with index 7, which is palette 2, a dark one; its window shadow has alpha
    // 150.
    EXPECT_EQ(theme::window_shadow().colour.a, 150);  // black is dark
    theme::apply(frames.context(), 1);
    EXPECT_EQ(theme::popup_shadow().colour.a, 40);
}

TEST(Theme, InstallSetsFamiliesStylesAndSpacing) {
    KeepCurrent keep;
    theme::CURRENT.store(2);
    Frames frames;
    // CURRENT was 2 before Frames was built, so reading 0 shows that constructing Frames installed
    // the theme and applied palette 0.
    EXPECT_EQ(theme::CURRENT.load(), 0u);  // install applies graphite
    using F = theme::Family;
    struct Case {
        const char* name;
        F family;
        std::vector<std::string> keys;
    };
    // With no system faces, each family has one bundled key; Title shares the semibold face and
    // MonoMedium the mono one.
    for (const Case& c : {Case{"proportional", F::Proportional, {"plex"}}, Case{"medium", F::Medium, {"plex-medium"}},
                          Case{"semibold", F::Semibold, {"plex-semibold"}}, Case{"title", F::Title, {"plex-semibold"}},
                          Case{"icons", F::Icons, {"lucide"}}, Case{"monospace", F::Monospace, {"plex-mono"}},
                          Case{"mono medium", F::MonoMedium, {"plex-mono"}}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(theme::family_keys(c.family), c.keys);
    }

    const ImGuiStyle& s = ImGui::GetStyle();
    EXPECT_EQ(s.ItemSpacing.x, 8);
    EXPECT_EQ(s.ItemSpacing.y, 6);
    EXPECT_EQ(s.FramePadding.x, 12);
    EXPECT_EQ(s.FramePadding.y, 6);  // the stock widgets' button padding
    EXPECT_EQ(s.WindowPadding.x, 22);
    EXPECT_EQ(s.WindowPadding.y, 22);
    EXPECT_EQ(s.ScrollbarSize, 6);
    // The body text style's face is the one Dear ImGui falls back to for text drawn with no font
    // pushed.
    EXPECT_EQ(ImGui::GetIO().FontDefault, theme::font(theme::TextStyle::Body).face);
}

TEST(Theme, EveryPairIsBakedAtItsEmSize) {
    // Dear ImGui's size counts ascender minus descender; a face baked at the
    // em size instead draws about a quarter too small. Plex Mono's digits
    // advance 0.6 em, so their width shows the em actually drawn.
    Frames frames;
    // Ten digits are measured and divided by ten, so rounding in one advance matters less; the
    // tolerance is 10% of the expected 0.6 em.
    for (float em : {11.5f, 12.0f, 12.5f, 13.0f}) {
        SCOPED_TRACE(em);
        const theme::Font f = theme::font(theme::Family::Monospace, em);
        ASSERT_NE(f.face, nullptr);
        const ImVec2 ten = f.face->CalcTextSizeA(f.size, FLT_MAX, 0, "0000000000");
        EXPECT_NEAR(ten.x / 10, 0.6 * em, 0.06 * em);
    }
    // Every pair of the table, the sizes once drawn scaled from a smaller
    // bake among them (semibold 17, proportional 16, mono-medium 22), is a
    // face of its own drawn at its own size.
    for (const theme::Bake& b : theme::BAKES) {
        const std::string key = theme::family_keys(b.family).front();
        SCOPED_TRACE(key + " " + std::to_string(b.em));
        const theme::Font f = theme::font(b.family, b.em);
        ASSERT_NE(f.face, nullptr);
        // The face is drawn at the size it was baked at, never scaled from another bake.
        EXPECT_EQ(f.size, f.face->FontSize);
        const auto m = fonts::metrics(fonts::bytes_of(key));
        ASSERT_TRUE(m);
        // The baked size is em × (ascender − descender) / units_per_em, and this undoes it.
        // Example: 1000 units, ascender 900 and descender −300, baked for em 12, gives size 14.4,
        // and 14.4 × 1000 / 1200 is 12 again.
        EXPECT_NEAR(f.size * m->units_per_em / (m->ascender - m->descender), b.em, 0.5);
    }
    // A duplicate pair would put two faces in the atlas, and font() could answer with either.
    for (size_t i = 0; i < theme::BAKES.size(); ++i) {
        for (size_t j = i + 1; j < theme::BAKES.size(); ++j) {
            EXPECT_FALSE(theme::BAKES[i].family == theme::BAKES[j].family && theme::BAKES[i].em == theme::BAKES[j].em)
                << "baked twice: " << i << " and " << j;
        }
    }
    // Every text style must resolve to a face that was baked.
    for (theme::TextStyle style : {theme::TextStyle::Small, theme::TextStyle::Body, theme::TextStyle::Button,
                                   theme::TextStyle::Heading, theme::TextStyle::Monospace}) {
        EXPECT_NE(theme::font(style).face, nullptr);
    }
}

// The atlas is made by our own rendering and packing, off Dear ImGui; what
// it holds must be what Dear ImGui's FreeType builder makes of the same
// faces, sizes and characters, or every text would measure and draw
// differently from before: the same glyphs, offsets, advances and lines,
// pixel for pixel.
TEST(Theme, TheAtlasHoldsWhatDearImGuisFreeTypeBuilderMakes) {
    Frames frames;
    const theme::Made& made = theme::made();
    // The recipe holds one font per entry of BAKES, in the same order, so fonts[i] below pairs
    // with BAKES[i].
    ASSERT_EQ(made.recipe.fonts.size(), theme::BAKES.size());

    ImFontAtlas reference;
    reference.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    // A deque keeps each ranges vector at a fixed address as more are added; cfg.GlyphRanges
    // points into it and must stay valid until the atlas is built.
    std::deque<std::vector<ImWchar>> kept;
    std::vector<ImFont*> fonts;
    for (const raster::Font& font : made.recipe.fonts) {
        ImFont* first = nullptr;
        for (const raster::Source& src : font.sources) {
            std::vector<ImWchar>& ranges = kept.emplace_back();
            for (auto [lo, hi] : src.ranges) {
                ranges.push_back(static_cast<ImWchar>(lo));
                ranges.push_back(static_cast<ImWchar>(hi));
            }
            // Dear ImGui reads glyph ranges as lo/hi pairs up to a terminating 0.
            ranges.push_back(0);
            ImFontConfig cfg;
            cfg.FontData = const_cast<uint8_t*>(src.bytes.data());
            cfg.FontDataSize = static_cast<int>(src.bytes.size());
            // The bytes stay owned by the recipe; leaving this true would let the reference atlas
            // free memory it does not own.
            cfg.FontDataOwnedByAtlas = false;
            cfg.FontNo = src.face_index;
            cfg.SizePixels = src.pixels;
            cfg.GlyphRanges = ranges.data();
            // The first source starts a font, and later sources merge into it, as the recipe's
            // sources make up one face.
            cfg.MergeMode = first != nullptr;
            cfg.FontBuilderFlags = src.hinted ? ImGuiFreeTypeBuilderFlags_LightHinting : ImGuiFreeTypeBuilderFlags_NoHinting;
            ImFont* f = reference.AddFont(&cfg);
            if (!first) first = f;
        }
        fonts.push_back(first);
    }
    unsigned char* want_pixels = nullptr;
    int want_w = 0, want_h = 0;
    // Asking for the texture data builds the reference atlas.
    reference.GetTexDataAsAlpha8(&want_pixels, &want_w, &want_h);
    ASSERT_NE(want_pixels, nullptr);
    const ImFontAtlas& ours = *ImGui::GetIO().Fonts;

    // Cuts a glyph's rectangle out of a one-byte-per-pixel atlas. UVs are texel positions divided
    // by the atlas size, so rounding U × width recovers the integer texel; for example, U0 = 0.25
    // in a 512-wide atlas is column 128. Rows are copied from y0 up to, not including, y1.
    auto pixels_of = [](const unsigned char* tex, int w, int h, const ImFontGlyph& g) {
        std::vector<unsigned char> out;
        const int x0 = static_cast<int>(std::lround(g.U0 * w)), y0 = static_cast<int>(std::lround(g.V0 * h));
        const int x1 = static_cast<int>(std::lround(g.U1 * w)), y1 = static_cast<int>(std::lround(g.V1 * h));
        for (int y = y0; y < y1; ++y) out.insert(out.end(), tex + y * w + x0, tex + y * w + x1);
        return out;
    };
    for (size_t i = 0; i < theme::BAKES.size(); ++i) {
        const theme::Bake& b = theme::BAKES[i];
        SCOPED_TRACE(std::to_string(static_cast<int>(b.family)) + " at " + std::to_string(b.em));
        const ImFont* got = theme::font(b.family, b.em).face;
        const ImFont* want = fonts[i];
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->FontSize, want->FontSize);
        EXPECT_EQ(got->Ascent, want->Ascent);
        EXPECT_EQ(got->Descent, want->Descent);
        EXPECT_EQ(got->FallbackChar, want->FallbackChar);
        EXPECT_EQ(got->EllipsisChar, want->EllipsisChar);
        ASSERT_EQ(got->Glyphs.Size, want->Glyphs.Size);
        int differing = 0;
        for (int k = 0; k < want->Glyphs.Size; ++k) {
            const ImFontGlyph& w = want->Glyphs[k];
            // Glyphs are looked up by codepoint, because the two atlases need not store them in
            // the same order; without fallback, a missing glyph reads null instead of the fallback
            // glyph.
            const ImFontGlyph* g = got->FindGlyphNoFallback(static_cast<ImWchar>(w.Codepoint));
            ASSERT_NE(g, nullptr) << w.Codepoint;
            const bool same = g->X0 == w.X0 && g->Y0 == w.Y0 && g->X1 == w.X1 && g->Y1 == w.Y1 &&
                              g->AdvanceX == w.AdvanceX && g->Visible == w.Visible &&
                              (!w.Visible || pixels_of(ours.TexPixelsAlpha8, ours.TexWidth, ours.TexHeight, *g) ==
                                                 pixels_of(want_pixels, want_w, want_h, w));
            // Every differing glyph is counted, but only the first three are reported, so one
            // wrong face does not flood the output.
            if (!same && ++differing <= 3) ADD_FAILURE() << "glyph " << w.Codepoint << " differs";
        }
        EXPECT_EQ(differing, 0);
    }
}

#ifndef NDEBUG
TEST(ThemeDeathTest, AskingForAnUnbakedPairStopsADebugBuild) {
    // In the threadsafe style, the child process re-runs the test program up to this death test
    // instead of forking from the current state.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    Frames frames;
    // No monospace face is baked at 20 em, and no icon face at 27, so font() must stop a debug
    // build and name the pair it was asked for.
    EXPECT_DEATH(theme::font(theme::Family::Monospace, 20), "no font is baked for the family \"monospace\" at 20");
    EXPECT_DEATH(theme::font(theme::Family::Icons, 27), "\"icons\" at 27");
}
#endif

TEST(Theme, OptionalSystemFacesLoadOnlyWhenUsable) {
    TempDir dir;
    const std::span<const uint8_t> mono = fonts::bytes_of("plex-mono");
    const std::string font = dir.write("font.ttf", std::string_view(reinterpret_cast<const char*>(mono.data()), mono.size()));
    const std::string junk = dir.write("junk.ttf", "this is not a font");
    const std::string empty = dir.write("empty.ttf", "");
    const std::string absent = dir / "absent.ttf";

    using F = theme::Family;
    // sf and sf-mono-medium point at a real font file. The other three point at junk bytes, an
    // empty file and a path that does not exist. In each entry, the last field matches how many of
    // the two axis slots are filled.
    const theme::SystemFace faces[] = {
        {"sf", font.c_str(), {{{"wght", 400}, {"opsz", 17}}}, 2},
        {"sf-medium", junk.c_str(), {{{"wght", 550}, {"", 0}}}, 1},
        {"sf-title", empty.c_str(), {{{"wght", 640}, {"", 0}}}, 1},
        {"sf-mono", absent.c_str(), {{{"wght", 400}, {"", 0}}}, 1},
        {"sf-mono-medium", font.c_str(), {{{"wght", 520}, {"", 0}}}, 1},
    };
    // A fresh context rather than Frames, so install runs with these system faces instead of none.
    ImGuiContext* ctx = ImGui::CreateContext();
    theme::install(ctx, faces);
    struct Case {
        const char* name;
        F family;
        std::vector<std::string> keys;
    };
    // A usable system face leads its family and the bundled key follows it as a fallback; an
    // unusable one is left out.
    for (const Case& c : {Case{"a readable font leads", F::Proportional, {"sf", "plex"}},
                          Case{"junk is skipped", F::Medium, {"plex-medium"}},
                          Case{"an empty file is skipped", F::Title, {"plex-semibold"}},
                          Case{"an absent file is skipped", F::Monospace, {"plex-mono"}},
                          Case{"mono medium", F::MonoMedium, {"sf-mono-medium", "plex-mono"}}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(theme::family_keys(c.family), c.keys);
    }
    ImGui::SetCurrentContext(ctx);
    // The atlas must build with the real file loaded under its axis settings.
    EXPECT_TRUE(ImGui::GetIO().Fonts->Build());
    ImGui::DestroyContext(ctx);
}

TEST(Choice, ReadFromSettingsText) {
    struct Case {
        const char* name;
        std::string text;
        Choice::Value want;
    };
    // Parsing is strict. The whole text must be one JSON object, with nothing before it but white
    // space and nothing after it, and the theme key must hold exactly one of the four names in
    // lower case. Anything else reads as System. The deeply nested arrays under another key must
    // still parse, so depth alone must not reject a file or exhaust the stack.
    const Case cases[] = {
        {"graphite", R"({"theme":"graphite"})", Choice::Graphite},
        {"light", R"({"theme":"light"})", Choice::Light},
        {"black", R"({"theme":"black"})", Choice::Black},
        {"system", R"({"theme":"system"})", Choice::System},
        {"white space around", " \n {\"theme\" : \"black\"}\n\t", Choice::Black},
        {"other keys ignored", R"({"theme":"light","x":1})", Choice::Light},
        {"case matters", R"({"theme":"Graphite"})", Choice::System},
        {"a number", R"({"theme":3})", Choice::System},
        {"null", R"({"theme":null})", Choice::System},
        {"unknown name", R"({"theme":"dark"})", Choice::System},
        {"no key", R"({"colour":"black"})", Choice::System},
        {"not an object", R"(["black"])", Choice::System},
        {"a bare string", R"("black")", Choice::System},
        {"empty", "", Choice::System},
        {"more text after the object", R"({"theme":"black"} x)", Choice::System},
        {"two objects", R"({"theme":"black"}{"theme":"light"})", Choice::System},
        {"cut short", R"({"theme":"black")", Choice::System},
        {"invalid UTF-8", "{\"theme\":\"bl\xff\"}", Choice::System},
        {"a NUL inside the name", std::string("{\"theme\":\"black\\u0000\"}"), Choice::System},
        {"byte order mark first", "\xEF\xBB\xBF{\"theme\":\"black\"}", Choice::System},
        {"a NUL byte, then more text", std::string(R"({"theme":"black"})") + '\0' + "x", Choice::System},
        {"a NUL byte at the end", std::string(R"({"theme":"black"})") + '\0', Choice::System},
        {"deeply nested", "{\"theme\":\"black\",\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}",
         Choice::Black},
        {"deeply nested and cut short", std::string(100000, '['), Choice::System},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared as ints, so a failure prints numbers.
        EXPECT_EQ(int{Choice::parse(c.text).value}, int{c.want});
    }
}

TEST(Choice, PaletteFollowsTheDesktopOnlyForSystem) {
    using S = theme::Scheme;
    struct Case {
        const char* name;
        Choice::Value choice;
        S desktop;
        unsigned palette;
    };
    // Only System follows the desktop, and a desktop that gives no answer reads as dark, palette
    // 0; an explicit choice ignores the desktop.
    const Case cases[] = {
        {"system, light desktop", Choice::System, S::Light, 1},
        {"system, dark desktop", Choice::System, S::Dark, 0},
        {"system, no answer", Choice::System, S::Unknown, 0},
        {"graphite on a light desktop", Choice::Graphite, S::Light, 0},
        {"light on a dark desktop", Choice::Light, S::Dark, 1},
        {"black on a light desktop", Choice::Black, S::Light, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Choice{c.choice}.palette(c.desktop), c.palette);
    }
}

TEST(Choice, SaveWritesExactBytesAndLoadReadsThemBack) {
    TempDir dir;
    struct Case {
        Choice::Value choice;
        const char* bytes;
    };
    // save writes the object with no white space and no trailing newline; each case is then loaded
    // back to the same choice.
    for (const Case& c : {Case{Choice::System, R"({"theme":"system"})"}, Case{Choice::Graphite, R"({"theme":"graphite"})"},
                          Case{Choice::Light, R"({"theme":"light"})"}, Case{Choice::Black, R"({"theme":"black"})"}}) {
        SCOPED_TRACE(c.bytes);
        Choice{c.choice}.save(dir.path());
        EXPECT_EQ(testing_support::read_text(dir / "settings.json"), c.bytes);
        EXPECT_EQ(Choice::load(dir.path()).value, c.choice);
    }

    // A longer file with other keys is replaced whole.
    dir.write("settings.json", R"({"theme":"graphite","window":{"width":1600,"height":1000}})");
    Choice{Choice::Black}.save(dir.path());
    const std::string saved = testing_support::read_text(dir / "settings.json");
    EXPECT_EQ(saved, R"({"theme":"black"})");
    // {"theme":"black"} is 17 bytes, so the longer file was replaced, not overwritten in place
    // with its tail left behind.
    EXPECT_EQ(saved.size(), 17u);
}

TEST(Choice, LoadGivesSystemWhenUnreadable) {
    TempDir dir;
    EXPECT_EQ(Choice::load(dir / "missing").value, Choice::System);
    dir.mkdir("folder/settings.json");  // a folder where the file should be
    EXPECT_EQ(Choice::load(dir / "folder").value, Choice::System);
    // 2u << 20 is 2,097,152 bytes of spaces. The text would parse as Black, so System here shows
    // load refuses a file of that size.
    dir.write("big/settings.json", std::string(2u << 20, ' ') + R"({"theme":"black"})");
    EXPECT_EQ(Choice::load(dir / "big").value, Choice::System);
}

// settings.json is saved like history.json: the data folder and the file
// private to the user, the folders above it the user's own with the usual
// mode, and the file replaced whole, never written through.
TEST(Choice, SaveCreatesAPrivateDataFolderAndIgnoresFailures) {
    TempDir dir;
    const std::string data = dir / "home/.local/share/Kestrane";
    // With umask 022 set, the modes checked below show what save asks for. Folders it creates
    // above the data folder come out 0755, while the data folder gets 0700 and the file 0600.
    const mode_t old = ::umask(022);
    Choice{Choice::Light}.save(data);
    ::umask(old);
    EXPECT_EQ(Choice::load(data).value, Choice::Light);
    struct Folder {
        std::string path;
        mode_t mode;
    };
    for (const Folder& f : {Folder{dir / "home", 0755}, Folder{dir / "home/.local", 0755},
                            Folder{dir / "home/.local/share", 0755}, Folder{data, 0700},
                            Folder{data + "/settings.json", 0600}}) {
        SCOPED_TRACE(f.path);
        struct stat st {};
        ASSERT_EQ(::stat(f.path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, f.mode);
    }

    // A second name of the old file, and a file a link at the name leads
    // to, keep what they held.
    dir.write("other-name", R"({"theme":"graphite"})");
    ASSERT_EQ(::unlink((data + "/settings.json").c_str()), 0);
    // other-name and settings.json are now two names of one file. A save that wrote through that
    // file would change other-name too.
    ASSERT_EQ(::link((dir / "other-name").c_str(), (data + "/settings.json").c_str()), 0);
    Choice{Choice::Black}.save(data);
    EXPECT_EQ(testing_support::read_text(dir / "other-name"), R"({"theme":"graphite"})");
    dir.write("target", R"({"theme":"graphite"})");
    ASSERT_EQ(::unlink((data + "/settings.json").c_str()), 0);
    // Here settings.json is a symbolic link to target; save must replace the link, not follow it.
    ASSERT_EQ(::symlink((dir / "target").c_str(), (data + "/settings.json").c_str()), 0);
    Choice{Choice::Light}.save(data);
    EXPECT_EQ(testing_support::read_text(dir / "target"), R"({"theme":"graphite"})");
    EXPECT_EQ(Choice::load(data).value, Choice::Light);
    // Saving leaves no temporary files in the data folder.
    EXPECT_EQ(testing_support::names_in(data), std::vector<std::string>{"settings.json"});

    // A file where the folder should be: nothing is written, nothing fails.
    dir.write("blocked", "x");
    // The data folder would have to be created beneath a regular file. save returns without
    // writing or reporting, and load then finds nothing and gives System.
    Choice{Choice::Black}.save(dir / "blocked/Kestrane");
    EXPECT_EQ(testing_support::read_text(dir / "blocked"), "x");
    EXPECT_EQ(Choice::load(dir / "blocked/Kestrane").value, Choice::System);
}
