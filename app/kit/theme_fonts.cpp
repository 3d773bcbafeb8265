// The fonts: the faces and families, every baked pair, and Dear ImGui's atlas
// made from a raster sheet, at start and again, between two frames, when
// names bring characters the atlas lacks.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

#include "app/kit/icons.h"
#include "app/kit/theme.h"
#include "base/file.h"
#include "base/memory.h"
#include "base/threads.h"

namespace theme {

namespace {

// Keeps the current context across a call that works on another one.
class ContextScope {
public:
    explicit ContextScope(ImGuiContext* ctx) : previous_(ImGui::GetCurrentContext()) {
        if (ctx) ImGui::SetCurrentContext(ctx);
    }
    ~ContextScope() { ImGui::SetCurrentContext(previous_); }
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

private:
    ImGuiContext* previous_;
};

}  // namespace

// clang-format off
const std::array<Bake, 37> BAKES = {{
    {Family::Proportional, 11.5f}, {Family::Proportional, 12},  {Family::Proportional, 12.5f},
    {Family::Proportional, 13, true},                           {Family::Proportional, 16, true},
    {Family::Medium, 12},          {Family::Medium, 12.5f},     {Family::Medium, 13, true},
    {Family::Semibold, 12, true},  {Family::Semibold, 12.5f, true}, {Family::Semibold, 13, true},
    {Family::Semibold, 13.5f, true}, {Family::Semibold, 14}, {Family::Semibold, 15, true},
    {Family::Semibold, 17, true},
    {Family::Title, 20, true},     {Family::Title, 22},
    {Family::Monospace, 11.5f, true}, {Family::Monospace, 12, true},
    {Family::Monospace, 12.5f, true}, {Family::Monospace, 13, true},
    {Family::MonoMedium, 14.5f},   {Family::MonoMedium, 15},    {Family::MonoMedium, 16}, {Family::MonoMedium, 17},
    {Family::MonoMedium, 18},      {Family::MonoMedium, 22},
    {Family::Icons, 12}, {Family::Icons, 13}, {Family::Icons, 14}, {Family::Icons, 15}, {Family::Icons, 16},
    {Family::Icons, 17}, {Family::Icons, 18}, {Family::Icons, 20}, {Family::Icons, 22}, {Family::Icons, 25},
}};

#define NOTO "/usr/share/fonts/truetype/noto/"
#define NOTO_CJK "/usr/share/fonts/opentype/noto/"
#define REGULAR_AND_BOLD(key, file, at_start, ...)                                          \
    {key, NOTO file "-Regular.ttf", 0, Weight::Regular, {{__VA_ARGS__}}, at_start},        \
    {key "-bold", NOTO file "-Bold.ttf", 0, Weight::Bold, {{__VA_ARGS__}}, at_start}
namespace {
const FallbackFace FALLBACKS[] = {
    // The small scripts, whole, for every name pair from the start.
    REGULAR_AND_BOLD("noto-hebrew", "NotoSansHebrew", true, {0x0590, 0x05FF}, {0xFB1D, 0xFB4F}),
    REGULAR_AND_BOLD("noto-arabic", "NotoSansArabic", true, {0x0600, 0x06FF}, {0x0750, 0x077F}),
    REGULAR_AND_BOLD("noto-armenian", "NotoSansArmenian", true, {0x0530, 0x058F}),
    REGULAR_AND_BOLD("noto-georgian", "NotoSansGeorgian", true, {0x10A0, 0x10FF}),
    REGULAR_AND_BOLD("noto-thai", "NotoSansThai", true, {0x0E00, 0x0E7F}),
    REGULAR_AND_BOLD("noto-devanagari", "NotoSansDevanagari", true, {0x0900, 0x097F}),
    REGULAR_AND_BOLD("noto-bengali", "NotoSansBengali", true, {0x0980, 0x09FF}),
    REGULAR_AND_BOLD("noto-tamil", "NotoSansTamil", true, {0x0B80, 0x0BFF}),
    // What names bring beyond them, in the order the faces are asked: the
    // rest of Latin, Greek and Cyrillic, other scripts, symbols below
    // U+10000 (✂ ☀ ✈ from Symbols 2 rather than in CJK's wide forms),
    // Hangul from the Korean face of the CJK collection, and the rest of
    // CJK from its simplified Chinese face.
    REGULAR_AND_BOLD("noto-sans", "NotoSans", false),
    REGULAR_AND_BOLD("noto-ethiopic", "NotoSansEthiopic", false),
    REGULAR_AND_BOLD("noto-khmer", "NotoSansKhmer", false),
    REGULAR_AND_BOLD("noto-lao", "NotoSansLao", false),
    REGULAR_AND_BOLD("noto-myanmar", "NotoSansMyanmar", false),
    REGULAR_AND_BOLD("noto-sinhala", "NotoSansSinhala", false),
    REGULAR_AND_BOLD("noto-gujarati", "NotoSansGujarati", false),
    REGULAR_AND_BOLD("noto-gurmukhi", "NotoSansGurmukhi", false),
    REGULAR_AND_BOLD("noto-kannada", "NotoSansKannada", false),
    REGULAR_AND_BOLD("noto-malayalam", "NotoSansMalayalam", false),
    REGULAR_AND_BOLD("noto-telugu", "NotoSansTelugu", false),
    REGULAR_AND_BOLD("noto-oriya", "NotoSansOriya", false),
    REGULAR_AND_BOLD("noto-thaana", "NotoSansThaana", false),
    REGULAR_AND_BOLD("noto-cherokee", "NotoSansCherokee", false),
    REGULAR_AND_BOLD("noto-canadian", "NotoSansCanadianAboriginal", false),
    {"noto-syriac", NOTO "NotoSansSyriac-Regular.ttf", 0, Weight::Both, {}, false},
    {"noto-mongolian", NOTO "NotoSansMongolian-Regular.ttf", 0, Weight::Both, {}, false},
    {"noto-tifinagh", NOTO "NotoSansTifinagh-Regular.ttf", 0, Weight::Both, {}, false},
    {"noto-yi", NOTO "NotoSansYi-Regular.ttf", 0, Weight::Both, {}, false},
    {"noto-symbols2", NOTO "NotoSansSymbols2-Regular.ttf", 0, Weight::Both, {}, false},
    REGULAR_AND_BOLD("noto-symbols", "NotoSansSymbols", false),
    {"noto-math", NOTO "NotoSansMath-Regular.ttf", 0, Weight::Both, {}, false},
    // Faces 1 and 2 of the collections are the Korean and the simplified
    // Chinese ones.
    {"noto-cjk-kr", NOTO_CJK "NotoSansCJK-Regular.ttc", 1, Weight::Regular,
     {{{0x1100, 0x11FF}, {0x3130, 0x318F}, {0xA960, 0xA97F}, {0xAC00, 0xD7AF}, {0xD7B0, 0xD7FF}}}, false},
    {"noto-cjk-kr-bold", NOTO_CJK "NotoSansCJK-Bold.ttc", 1, Weight::Bold,
     {{{0x1100, 0x11FF}, {0x3130, 0x318F}, {0xA960, 0xA97F}, {0xAC00, 0xD7AF}, {0xD7B0, 0xD7FF}}}, false},
    {"noto-cjk", NOTO_CJK "NotoSansCJK-Regular.ttc", 2, Weight::Regular, {}, false},
    {"noto-cjk-bold", NOTO_CJK "NotoSansCJK-Bold.ttc", 2, Weight::Bold, {}, false},
};
}  // namespace
const std::span<const FallbackFace> FALLBACK_FACES{FALLBACKS};
#undef REGULAR_AND_BOLD
#undef NOTO
#undef NOTO_CJK
// clang-format on

bool Grown::empty() const {
    for (const auto& weight : by_lender) {
        for (const raster::Ranges& r : weight) {
            if (!r.empty()) return false;
        }
    }
    return true;
}

namespace {

const char* FAMILY_NAMES[FAMILY_COUNT] = {"proportional", "medium", "semibold", "title", "icons", "monospace", "mono-medium"};

using Cover = raster::Ranges;

struct Registered {
    std::string key;
    std::span<const uint8_t> bytes;
    int face_index = 0;
    fonts::Metrics metrics;
    Cover ranges;     // what the name pairs take from it
    Cover ui_ranges;  // only those the application's own texts use
    bool fallback = false;
    Cover cover;  // every character it has
};

struct Baked {
    Family family;
    float em;
    ImFont* font;
    float size;  // Dear ImGui's size of the bake
};

struct FontState {
    std::array<std::vector<std::string>, FAMILY_COUNT> families;
    std::array<std::vector<std::string>, FAMILY_COUNT> defaults;
    std::vector<Baked> baked;
    Made made;
    uint64_t generation = 0;
};

// Kept for the whole run and never destroyed, like the atlas that points
// into it.
FontState& state() {
    static FontState& s = *new FontState;
    return s;
}

// The bytes of system faces must outlive every atlas made from them; they
// are kept for the whole run.
std::deque<std::string>& kept_bytes() {
    static auto& b = *new std::deque<std::string>;
    return b;
}

Cover icon_ranges() {
    Cover cover;
    for (const icons::Glyph& g : icons::GLYPHS) cover.emplace_back(g.code_point, g.code_point);
    std::sort(cover.begin(), cover.end());
    return cover;
}

// What the application's own texts print, beside names: Latin-1, the
// typographic punctuation (“ ” ‘ ’ › · … — − × ↗ ≥ ✓ and the like) and
// U+FFFD. Pairs that draw no names are baked with these only, which keeps
// the atlas and the start small.
constexpr std::pair<uint32_t, uint32_t> UI_TEXT[] = {
    {0x0020, 0x00FF}, {0x2002, 0x200B}, {0x2010, 0x2027}, {0x202F, 0x203A}, {0x2044, 0x2044}, {0x20AC, 0x20AC},
    {0x2122, 0x2122}, {0x2190, 0x2199}, {0x2212, 0x2212}, {0x2248, 0x2248}, {0x2260, 0x2265}, {0x2713, 0x2713},
    {0xFFFD, 0xFFFD},
};
constexpr std::pair<uint32_t, uint32_t> REPLACEMENT_ONLY[] = {{0xFFFD, 0xFFFD}};

Cover within(const Cover& cover, std::span<const std::pair<uint32_t, uint32_t>> keep) {
    Cover out;
    for (auto [lo, hi] : cover) {
        for (auto [klo, khi] : keep) {
            const uint32_t a = std::max(lo, klo), b = std::min(hi, khi);
            if (a <= b) out.emplace_back(a, b);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The code points both sets hold.
Cover both(const Cover& a, const Cover& b) { return within(a, b); }

// The union of sorted ranges, merged.
Cover merged(Cover c) {
    std::sort(c.begin(), c.end());
    Cover out;
    for (auto [lo, hi] : c) {
        if (!out.empty() && lo <= out.back().second + 1) {
            out.back().second = std::max(out.back().second, hi);
        } else {
            out.emplace_back(lo, hi);
        }
    }
    return out;
}

Cover table_ranges(const FallbackFace& ff) {
    Cover cover;
    for (auto [lo, hi] : ff.ranges) {
        if (lo != 0) cover.emplace_back(lo, hi);
    }
    return cover;
}

Registered registered(std::string key, std::span<const uint8_t> bytes, int face_index, const fonts::Metrics& m,
                      const Cover& cover) {
    return Registered{std::move(key), bytes, face_index, m, cover, within(cover, UI_TEXT), false, cover};
}

const Registered* find(const std::vector<Registered>& faces, std::string_view key) {
    for (const Registered& f : faces) {
        if (f.key == key) return &f;
    }
    return nullptr;
}

size_t index_of(const std::vector<Registered>& faces, std::string_view key) {
    for (size_t i = 0; i < faces.size(); ++i) {
        if (faces[i].key == key) return i;
    }
    std::abort();  // every key asked for was registered
}

bool same_em(float a, float b) { return std::fabs(a - b) < 0.001f; }

// The embedded Plex faces that follow a family's own: proportional text
// for what the mono faces lack (Greek, some spaces and punctuation), and at
// least U+FFFD everywhere, so that nothing draws as "?".
struct Default {
    const char* key;
    bool only_replacement;
};
std::vector<Default> embedded_defaults(Family family) {
    switch (family) {
        case Family::Monospace:
        case Family::MonoMedium: return {{"plex", false}};
        case Family::Icons: return {{"plex", true}};
        case Family::Medium: return {{"plex-medium", true}, {"plex", true}};
        case Family::Semibold:
        case Family::Title: return {{"plex-semibold", true}, {"plex", true}};
        case Family::Proportional: return {{"plex", true}};
    }
    return {};
}

bool bold_family(Family f) { return f == Family::Semibold || f == Family::Title; }

bool serves(Weight w, bool bold) { return w == Weight::Both || (w == Weight::Bold) == bold; }

// ---- The atlas from a sheet ---------------------------------------------

// The sheet the atlas being built takes its pixels and glyphs from, and
// the block holding those pixels already. Set only on the UI thread, around
// the one Build call that needs them.
const raster::Sheet* PLACING = nullptr;
ImGuiBlock* PLACING_PIXELS = nullptr;

// Sets an empty atlas up from a sheet: its size, its pixels (from the block
// that holds them already, else copied) and where Dear ImGui's own pictures
// go. The fonts get their glyphs after (`fill_fonts`).
void sheet_begin(ImFontAtlas* atlas, const raster::Sheet& sheet, ImGuiBlock* pixels) {
    ImFontAtlasBuildInit(atlas);
    atlas->ClearTexData();
    atlas->TexWidth = sheet.width;
    atlas->TexHeight = sheet.height;
    atlas->TexUvScale = ImVec2(1.0f / static_cast<float>(sheet.width), 1.0f / static_cast<float>(sheet.height));
    const size_t bytes = sheet.pixels.size();
    if (pixels && pixels->data() && pixels->size() == bytes) {
        atlas->TexPixelsAlpha8 = pixels->release();
        ImGui::GetIO().MetricsActiveAllocations++;  // Dear ImGui frees it and counts that
    } else {
        atlas->TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(bytes));
        std::memcpy(atlas->TexPixelsAlpha8, sheet.pixels.data(), bytes);
    }
    for (int i = 0; i < atlas->CustomRects.Size && static_cast<size_t>(i) < sheet.extras.size(); ++i) {
        atlas->CustomRects[i].X = static_cast<unsigned short>(sheet.extras[static_cast<size_t>(i)].first);
        atlas->CustomRects[i].Y = static_cast<unsigned short>(sheet.extras[static_cast<size_t>(i)].second);
    }
}

// Sets every font of the sheet up before its glyphs come: its size and
// metrics from each of its sources, and room for all its glyphs (and the
// tab glyph its lookup table adds).
void set_up_fonts(ImFontAtlas* atlas, const raster::Sheet& sheet) {
    int config = 0;
    for (const std::vector<raster::SourceGlyphs>& sources : sheet.fonts) {
        size_t glyphs = 0;
        for (const raster::SourceGlyphs& source : sources) {
            ImFontConfig& cfg = atlas->ConfigData[config++];
            ImFontAtlasBuildSetupFont(atlas, cfg.DstFont, &cfg, source.ascent, source.descent);
            glyphs += source.glyphs.size();
        }
        if (!sources.empty()) atlas->ConfigData[config - 1].DstFont->Glyphs.reserve(static_cast<int>(glyphs) + 1);
    }
}

// Gives the sheet's fonts, set up, their glyphs and lookup tables from
// where `at` stands: each font's sources in turn, then its lookup table.
// With `until`, stops after the first piece of work (a few hundred glyphs,
// or one lookup table) that ends past it. True once every font is whole.
bool fill_fonts(ImFontAtlas* atlas, const raster::Sheet& sheet, Coming::Filled& at,
                std::optional<std::chrono::steady_clock::time_point> until) {
    constexpr size_t PIECE = 256;
    while (at.font < sheet.fonts.size()) {
        const std::vector<raster::SourceGlyphs>& sources = sheet.fonts[at.font];
        if (at.source < sources.size()) {
            const raster::SourceGlyphs& source = sources[at.source];
            ImFontConfig& cfg = atlas->ConfigData[at.config];
            for (const size_t end = std::min(source.glyphs.size(), at.glyph + PIECE); at.glyph < end; ++at.glyph) {
                const raster::Glyph& g = source.glyphs[at.glyph];
                cfg.DstFont->AddGlyph(&cfg, static_cast<ImWchar>(g.code_point), g.x0, g.y0, g.x1, g.y1, g.u0, g.v0, g.u1,
                                      g.v1, g.advance);
            }
            if (at.glyph == source.glyphs.size()) {
                ++at.source;
                ++at.config;
                at.glyph = 0;
            }
        } else {
            // Dear ImGui's finish builds the tables still marked dirty: this
            // one no longer is. Every source of a font merges into one.
            if (!sources.empty()) atlas->ConfigData[at.config - 1].DstFont->BuildLookupTable();
            ++at.font;
            at.source = 0;
        }
        if (until && std::chrono::steady_clock::now() >= *until) break;
    }
    return at.font == sheet.fonts.size();
}

// About the memory the sheet's fonts take once filled: their glyphs (and
// the tab glyph each lookup table adds) and their lookup tables, indexed by
// code point.
size_t font_bytes(const raster::Sheet& sheet) {
    size_t bytes = 0;
    for (const std::vector<raster::SourceGlyphs>& sources : sheet.fonts) {
        size_t glyphs = 1;
        uint32_t last = 0;
        for (const raster::SourceGlyphs& source : sources) {
            glyphs += source.glyphs.size();
            for (const raster::Glyph& g : source.glyphs) last = std::max(last, g.code_point);
        }
        bytes += glyphs * sizeof(ImFontGlyph) + (size_t{last} + 1) * (sizeof(float) + sizeof(ImWchar));
    }
    return bytes;
}

}  // namespace

// A block as large as the memory the fonts will take, which a thread of its
// own writes once, so that its pages are mapped before the UI thread fills
// the fonts: freed just before, the heap hands the same pages out again for
// them. On a virtual machine each first touch of a page is dear, and these
// are megabytes. Only the speed depends on this, so nothing ever waits for
// it: whichever side is done with the block last frees it.
struct MappingAhead {
    enum State : int { Writing, Written, LetGo };
    ImGuiBlock block;
    std::atomic<int> state{Writing};
};

namespace {

// Starts the thread that writes the block; none when no thread can be made.
std::shared_ptr<MappingAhead> map_ahead(ImGuiBlock block) {
    auto m = std::make_shared<MappingAhead>();
    m->block = std::move(block);
    try {
        std::thread([m] {
            threads::lower();
            if (m->block.data()) memory::map_in(m->block.data(), m->block.size());
            int writing = MappingAhead::Writing;
            // Let go of already: the block is this thread's to free.
            if (!m->state.compare_exchange_strong(writing, MappingAhead::Written)) m->block = ImGuiBlock{};
        }).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    return m;
}

// Dear ImGui's font builder, fed from a finished sheet: the rendering and
// packing were done before, so this only copies. An atlas built once keeps
// what it has when asked to build again.
bool build_from_sheet(ImFontAtlas* atlas) {
    if (atlas->TexPixelsAlpha8 && !atlas->Fonts.empty() && atlas->Fonts[0]->IsLoaded()) return true;
    const raster::Sheet* sheet = PLACING;
    if (!sheet) return false;
    sheet_begin(atlas, *sheet, PLACING_PIXELS);
    set_up_fonts(atlas, *sheet);
    Coming::Filled from;
    fill_fonts(atlas, *sheet, from, std::nullopt);
    ImFontAtlasBuildFinish(atlas);
    return true;
}

const ImFontBuilderIO SHEET_BUILDER{build_from_sheet};

// Adds the recipe's fonts to an empty atlas, to be built from a sheet. The
// font of each pair, in recipe order.
std::vector<ImFont*> add_fonts(ImFontAtlas& atlas, const raster::Recipe& recipe) {
    // Nothing reads a face's bytes once the sheet is made; Dear ImGui only
    // wants some, and copies what it is given.
    static const unsigned char NO_BYTES[1] = {0};
    atlas.FontBuilderIO = &SHEET_BUILDER;
    atlas.FontBuilderFlags = 0;
    std::vector<ImFont*> fonts;
    for (size_t f = 0; f < recipe.fonts.size(); ++f) {
        ImFont* first = nullptr;
        for (const raster::Source& src : recipe.fonts[f].sources) {
            ImFontConfig cfg;
            cfg.FontData = const_cast<unsigned char*>(NO_BYTES);
            cfg.FontDataSize = 1;
            cfg.FontDataOwnedByAtlas = false;
            cfg.SizePixels = std::max(1.0f, src.pixels * src.scale);
            cfg.MergeMode = first != nullptr;
            if (f < BAKES.size()) {
                std::snprintf(cfg.Name, sizeof cfg.Name, "%s %g", FAMILY_NAMES[static_cast<size_t>(BAKES[f].family)],
                              static_cast<double>(BAKES[f].em));
            }
            ImFont* font = atlas.AddFont(&cfg);
            if (!first) first = font;
        }
        fonts.push_back(first);
    }
    return fonts;
}

// Fills the empty atlas with the recipe's fonts and builds it from the
// sheet. The font of each pair, in recipe order.
std::vector<ImFont*> assemble(ImFontAtlas& atlas, const raster::Recipe& recipe, const raster::Sheet& sheet,
                             ImGuiBlock* pixels) {
    std::vector<ImFont*> fonts = add_fonts(atlas, recipe);
    PLACING = &sheet;
    PLACING_PIXELS = pixels;
    atlas.Build();
    PLACING = nullptr;
    PLACING_PIXELS = nullptr;
    return fonts;
}

// Points the pairs at the fonts of a new atlas.
void take_fonts(FontState& st, const FontPlan& plan, const raster::Recipe& recipe, const std::vector<ImFont*>& fonts) {
    st.baked.clear();
    for (size_t i = 0; i < plan.pairs.size() && i < fonts.size(); ++i) {
        const raster::Source& first = recipe.fonts[i].sources.front();
        st.baked.push_back({plan.pairs[i].family, plan.pairs[i].em, fonts[i], first.pixels * first.scale});
    }
}

// The em the grown characters of a pair are rendered at.
float grown_em(GrownSizes sizes, float em) {
    switch (sizes) {
        case GrownSizes::Each: return em;
        case GrownSizes::Few: {
            float best = 12;
            for (float step : {12.0f, 13.0f, 17.0f, 20.0f}) {
                // Ties go to the larger size: shrinking keeps more detail.
                if (std::fabs(step - em) <= std::fabs(best - em)) best = step;
            }
            return best;
        }
        case GrownSizes::One:
        case GrownSizes::OneRegular: return 13;
    }
    return em;
}

}  // namespace

const std::vector<std::string>& family_keys(Family family) { return state().families.at(static_cast<size_t>(family)); }

const std::vector<std::string>& default_keys(Family family) { return state().defaults.at(static_cast<size_t>(family)); }

Font font(Family family, float em) {
    const Baked* best = nullptr;
    for (const Baked& b : state().baked) {
        if (b.family == family && same_em(b.em, em)) return b.font ? Font{b.font, b.size} : Font{};
    }
    if (state().baked.empty()) return {};
#ifndef NDEBUG
    std::fprintf(stderr, "kestrane: no font is baked for the family \"%s\" at %g; add the pair to theme::BAKES\n",
                 FAMILY_NAMES[static_cast<size_t>(family)], static_cast<double>(em));
    std::abort();
#endif
    // Release builds draw the nearest bake, scaled.
    for (const Baked& b : state().baked) {
        if (b.family != family) continue;
        const bool fits = b.em >= em;
        if (!best) {
            best = &b;
        } else if (fits && (best->em < em || b.em < best->em)) {
            best = &b;  // the smallest bake at or above the size
        } else if (!fits && best->em < em && b.em > best->em) {
            best = &b;  // nothing fits yet: the largest bake
        }
    }
    if (!best || !best->font) return {};
    return {best->font, best->size * em / best->em};
}

Font font(TextStyle style) {
    const StyleSpec& s = TEXT_STYLES.at(static_cast<size_t>(style));
    return font(s.family, s.size);
}

raster::Recipe recipe(const FontPlan& plan, const Grown& grown) {
    raster::Recipe r;
    r.extras = plan.extras;
    r.fonts.reserve(plan.pairs.size());
    for (const FontPlan::Pair& pair : plan.pairs) {
        raster::Font& font = r.fonts.emplace_back();
        for (const FontPlan::Part& part : pair.parts) {
            const FontPlan::Face& face = plan.faces[part.face];
            font.sources.push_back(raster::Source{face.bytes, face.index, fonts::bake_height(face.metrics, pair.em), 1,
                                                  !face.fallback, part.ranges});
        }
        if (!pair.names) continue;
        const size_t weight = bold_family(pair.family) && grown.sizes != GrownSizes::OneRegular ? 1 : 0;
        const std::vector<FontPlan::Lender>& lenders = plan.lenders[weight];
        const std::vector<raster::Ranges>& by_lender = grown.by_lender[weight];
        for (size_t l = 0; l < lenders.size() && l < by_lender.size(); ++l) {
            if (by_lender[l].empty()) continue;
            const std::span<const uint8_t> bytes = fonts::map_file(lenders[l].path.c_str());
            const raster::Facts& facts = raster::facts(bytes, lenders[l].index);
            if (!facts.usable) continue;
            const float own = fonts::bake_height(facts.metrics, pair.em);
            const float rendered = fonts::bake_height(facts.metrics, grown_em(grown.sizes, pair.em));
            font.sources.push_back(raster::Source{bytes, lenders[l].index, rendered, own / rendered, false, by_lender[l]});
        }
    }
    return r;
}

uint64_t grown_area(const FontPlan& plan, const Grown& grown) {
    // Each distinct face and size is rendered once, whichever pairs draw it;
    // a glyph of the scripts names bring is about an em square.
    std::map<std::tuple<std::string, int, float>, uint64_t> sizes;
    for (const FontPlan::Pair& pair : plan.pairs) {
        if (!pair.names) continue;
        const size_t weight = bold_family(pair.family) && grown.sizes != GrownSizes::OneRegular ? 1 : 0;
        const std::vector<FontPlan::Lender>& lenders = plan.lenders[weight];
        const std::vector<raster::Ranges>& by_lender = grown.by_lender[weight];
        for (size_t l = 0; l < lenders.size() && l < by_lender.size(); ++l) {
            uint64_t n = 0;
            for (auto [lo, hi] : by_lender[l]) n += hi - lo + 1;
            if (n == 0) continue;
            const float em = grown_em(grown.sizes, pair.em);
            sizes[{lenders[l].path, lenders[l].index, em}] = n;
        }
    }
    uint64_t area = 0;
    for (const auto& [key, n] : sizes) {
        const auto side = static_cast<uint64_t>(std::ceil(std::get<2>(key))) + 1;
        area += n * side * side;
    }
    return area;
}

Allocator Allocator::current() {
    Allocator a;
    ImGui::GetAllocatorFunctions(&a.alloc, &a.free, &a.user);
    return a;
}

ImGuiBlock::ImGuiBlock(const Allocator& allocator, size_t size) : allocator_(allocator) {
    if (allocator_.alloc && size > 0) {
        data_ = static_cast<unsigned char*>(allocator_.alloc(size, allocator_.user));
        if (data_) size_ = size;
    }
}

ImGuiBlock::~ImGuiBlock() {
    if (data_ && allocator_.free) allocator_.free(data_, allocator_.user);
}

ImGuiBlock::ImGuiBlock(ImGuiBlock&& other) noexcept
    : allocator_(other.allocator_), data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

ImGuiBlock& ImGuiBlock::operator=(ImGuiBlock&& other) noexcept {
    if (this != &other) {
        if (data_ && allocator_.free) allocator_.free(data_, allocator_.user);
        allocator_ = other.allocator_;
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

unsigned char* ImGuiBlock::release() {
    size_ = 0;
    return std::exchange(data_, nullptr);
}

const Made& made() { return state().made; }

uint64_t atlas_generation() { return state().generation; }

void install(ImGuiContext* ctx, std::span<const SystemFace> system_faces, std::span<const FallbackFace> fallback_faces) {
    ContextScope scope(ctx);
    ImGuiIO& io = ImGui::GetIO();
    ImFontAtlas& atlas = *io.Fonts;
    atlas.Clear();

    std::vector<Registered> faces;
    for (const fonts::Face& f : fonts::embedded()) {
        const raster::Facts& facts = raster::facts(f.bytes, 0);
        if (f.key == "lucide") {
            const Cover icons = icon_ranges();
            faces.push_back(Registered{std::string(f.key), f.bytes, 0, facts.metrics, icons, icons, false, facts.cover});
        } else {
            faces.push_back(registered(std::string(f.key), f.bytes, 0, facts.metrics, facts.cover));
        }
    }
    for (const SystemFace& sf : system_faces) {
        Result<std::string> read = file::read_small(sf.path, 64u << 20);
        if (!read) continue;
        std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(read->data()), read->size());
        const auto index = fonts::face_index_for(bytes, std::span(sf.axes.data(), std::min(sf.axis_count, sf.axes.size())));
        if (!index) continue;  // present but not a font FreeType can use
        const auto m = fonts::metrics(bytes, *index);
        if (!m) continue;
        std::string& kept = kept_bytes().emplace_back(std::move(*read));
        bytes = std::span(reinterpret_cast<const uint8_t*>(kept.data()), kept.size());
        Registered r = registered(sf.key, bytes, *index, *m, fonts::coverage(bytes, *index));
        if (auto it = std::find_if(faces.begin(), faces.end(), [&](const Registered& x) { return x.key == r.key; });
            it != faces.end()) {
            *it = std::move(r);
        } else {
            faces.push_back(std::move(r));
        }
    }
    auto plan = std::make_shared<FontPlan>();
    // The small scripts' faces: mapped, not read, since only the glyphs
    // rendered are ever touched; a missing or unusable file is skipped. The
    // others only lend what names bring, and are opened then.
    std::vector<const FallbackFace*> fallbacks;
    for (const FallbackFace& ff : fallback_faces) {
        if (!ff.at_start) {
            for (size_t w = 0; w < 2; ++w) {
                if (serves(ff.weight, w == 1)) plan->lenders[w].push_back({ff.key, ff.path, ff.face_index, table_ranges(ff)});
            }
            continue;
        }
        const std::span<const uint8_t> bytes = fonts::map_file(ff.path);
        if (bytes.empty()) continue;
        const raster::Facts& facts = raster::facts(bytes, ff.face_index);
        if (!facts.usable) continue;
        const Cover ranges = table_ranges(ff);
        faces.push_back(Registered{ff.key, bytes, ff.face_index, facts.metrics, ranges, ranges, true, facts.cover});
        fallbacks.push_back(&ff);
    }

    FontState& st = state();
    auto family = [&](Family fam, std::initializer_list<std::string_view> keys) {
        std::vector<std::string>& list = st.families[static_cast<size_t>(fam)];
        list.clear();
        for (std::string_view k : keys) {
            if (find(faces, k)) list.emplace_back(k);
        }
        std::vector<std::string>& defaults = st.defaults[static_cast<size_t>(fam)];
        defaults.clear();
        for (const Default& d : embedded_defaults(fam)) defaults.emplace_back(d.key);
        if (fam == Family::Icons) return;
        for (const FallbackFace* ff : fallbacks) {
            if (serves(ff->weight, bold_family(fam))) defaults.emplace_back(ff->key);
        }
    };
    family(Family::Proportional, {"sf", "plex"});
    family(Family::Medium, {"sf-medium", "plex-medium"});
    family(Family::Semibold, {"sf-semibold", "plex-semibold"});
    family(Family::Title, {"sf-title", "plex-semibold"});
    family(Family::Icons, {"lucide"});
    family(Family::Monospace, {"sf-mono", "plex-mono"});
    family(Family::MonoMedium, {"sf-mono-medium", "plex-mono"});

    for (const Registered& r : faces) {
        plan->faces.push_back(FontPlan::Face{r.key, r.bytes, r.face_index, r.metrics, r.fallback});
    }
    const Cover replacement(std::begin(REPLACEMENT_ONLY), std::end(REPLACEMENT_ONLY));
    std::optional<Cover> start;
    for (const Bake& bake : BAKES) {
        FontPlan::Pair& pair = plan->pairs.emplace_back(FontPlan::Pair{bake.family, bake.em, bake.names, {}});
        const size_t fi = static_cast<size_t>(bake.family);
        for (const std::string& key : st.families[fi]) {
            const size_t i = index_of(faces, key);
            pair.parts.push_back({i, bake.names ? faces[i].ranges : faces[i].ui_ranges});
        }
        for (const Default& d : embedded_defaults(bake.family)) {
            const size_t i = index_of(faces, d.key);
            pair.parts.push_back({i, d.only_replacement ? replacement : bake.names ? faces[i].ranges : faces[i].ui_ranges});
        }
        if (!bake.names) continue;
        for (const FallbackFace* ff : fallbacks) {
            if (!serves(ff->weight, bold_family(bake.family))) continue;
            const size_t i = index_of(faces, ff->key);
            pair.parts.push_back({i, faces[i].ranges});
        }
        Cover has;
        for (const FontPlan::Part& part : pair.parts) {
            const Cover cover = both(part.ranges, faces[part.face].cover);
            has.insert(has.end(), cover.begin(), cover.end());
        }
        has = merged(std::move(has));
        start = start ? both(*start, has) : has;
    }
    plan->start = merged(start.value_or(Cover{}));
    ImFontAtlasBuildInit(&atlas);
    for (const ImFontAtlasCustomRect& r : atlas.CustomRects) plan->extras.emplace_back(r.Width, r.Height);

    Made m;
    m.recipe = recipe(*plan, {});
    std::optional<raster::Sheet> sheet = raster::build(m.recipe);
    if (!sheet) sheet.emplace();  // cannot happen with the program's own faces; draws nothing rather than stop
    plan->start_area = sheet->area;
    m.plan = std::move(plan);
    m.sheet = std::make_shared<const raster::Sheet>(std::move(*sheet));
    const std::vector<ImFont*> fonts = assemble(atlas, m.recipe, *m.sheet, nullptr);
    take_fonts(st, *m.plan, m.recipe, fonts);
    st.made = std::move(m);
    ++st.generation;
    io.FontDefault = font(TextStyle::Body).face;

    apply(ctx, 0);

    ImGuiStyle& style = ImGui::GetStyle();
    style.ItemSpacing = ImVec2(8, 6);
    style.FramePadding = ImVec2(12, 6);
    style.WindowPadding = ImVec2(22, 22);
    style.ScrollbarSize = 6;
}

Coming::Coming(ImGuiContext* ctx, Made atlas) : ctx_(ctx), made_(std::move(atlas)) {
    if (!made_.sheet) return;
    ContextScope scope(ctx_);
    atlas_ = IM_NEW(ImFontAtlas)();
    atlas_->Flags = ImGui::GetIO().Fonts->Flags;
    fonts_ = add_fonts(*atlas_, made_.recipe);
    sheet_begin(atlas_, *made_.sheet, &made_.pixels);
}

Coming::~Coming() {
    let_go_of_mapping();
    if (!atlas_) return;
    ContextScope scope(ctx_);
    IM_DELETE(atlas_);
}

void Coming::let_go_of_mapping() {
    if (!mapping_) return;
    int writing = MappingAhead::Writing;
    if (!mapping_->state.compare_exchange_strong(writing, MappingAhead::LetGo)) {
        mapping_->block = ImGuiBlock{};  // written: its pages, for the fonts
    }
    mapping_.reset();
}

Coming::Coming(Coming&& other) noexcept
    : ctx_(other.ctx_),
      made_(std::move(other.made_)),
      atlas_(std::exchange(other.atlas_, nullptr)),
      fonts_(std::move(other.fonts_)),
      filled_(other.filled_),
      mapping_(std::move(other.mapping_)),
      mapping_since_(other.mapping_since_),
      set_up_(other.set_up_),
      whole_(other.whole_) {}

void Coming::write_ahead() {
    if (set_up_ || mapping_ || !atlas_ || mapping_since_ != std::chrono::steady_clock::time_point{}) return;
    // Past the size the heap hands out from itself, the block would be
    // mapped apart and given back whole when freed.
    constexpr size_t HEAP_BLOCK = size_t{30} << 20;
    mapping_since_ = std::chrono::steady_clock::now();
    if (const size_t bytes = font_bytes(*made_.sheet); bytes < HEAP_BLOCK) {
        ContextScope scope(ctx_);
        mapping_ = map_ahead(ImGuiBlock(Allocator::current(), bytes));
    }
}

bool Coming::step(std::chrono::microseconds budget) {
    const auto now = std::chrono::steady_clock::now();
    write_ahead();
    return fill(now + budget);
}

bool Coming::fill(std::optional<std::chrono::steady_clock::time_point> until) {
    if (!atlas_ || whole_) return whole_;
    if (mapping_ && mapping_->state.load() == MappingAhead::Writing && until &&
        std::chrono::steady_clock::now() < mapping_since_ + MAP_WAIT) {
        return false;  // nothing is filled while the memory is being written ahead
    }
    let_go_of_mapping();
    ContextScope scope(ctx_);
    if (!set_up_) {
        set_up_fonts(atlas_, *made_.sheet);
        set_up_ = true;
    }
    if (fill_fonts(atlas_, *made_.sheet, filled_, until)) {
        ImFontAtlasBuildFinish(atlas_);
        whole_ = true;
    }
    return whole_;
}

bool adopt(ImGuiContext* ctx, Coming& coming) {
    FontState& st = state();
    if (!coming.atlas_ || !coming.made_.plan || coming.made_.plan != st.made.plan || coming.ctx_ != ctx) return false;
    ContextScope scope(ctx);
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiIO& io = g.IO;
    if (g.WithinFrameScope || io.Fonts->Locked || !g.FontAtlasOwnedByContext) return false;
    coming.fill(std::nullopt);
    // The old atlas and what it was made of go to `coming`, to be freed
    // when it goes.
    std::swap(io.Fonts, coming.atlas_);
    std::swap(st.made, coming.made_);
    take_fonts(st, *st.made.plan, st.made.recipe, coming.fonts_);
    coming.fonts_.clear();
    ++st.generation;
    io.FontDefault = font(TextStyle::Body).face;
    return true;
}

bool adopt(ImGuiContext* ctx, Made atlas) {
    FontState& st = state();
    if (!atlas.plan || atlas.plan != st.made.plan || !atlas.sheet) return false;
    {
        ContextScope scope(ctx);
        const ImGuiContext& g = *ImGui::GetCurrentContext();
        if (g.WithinFrameScope || g.IO.Fonts->Locked || !g.FontAtlasOwnedByContext) return false;
    }
    Coming coming(ctx, std::move(atlas));
    return adopt(ctx, coming);
}

}  // namespace theme
