#include "app/kit/theme.h"

#include <imgui_freetype.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>

#include "app/kit/icons.h"
#include "base/file.h"

namespace theme {

namespace {

constexpr Rgba hex(uint32_t rgb, uint8_t a = 255) {
    return Rgba{static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb), a};
}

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
const std::array<Palette, 3> PALETTES = {{
    {{hex(0x6fb0ec), hex(0xb48ee0), hex(0xe3976f), hex(0x6fc398), hex(0xe6bf55), hex(0x6e7882),
      hex(0x17181a), hex(0x121315), hex(0x212327), hex(0x2a2d31), hex(0x0f1012),
      hex(0xf2f0ea), hex(0xd2d0ca), hex(0xaaaeb2), hex(0x8c9195),
      hex(0x8fbee6), hex(0xa9cdec), hex(0x14181b),
      hex(0xd9be7a), hex(0xe0a38a), hex(0x8fcba5), hex(0xedeae3, 70)}, true},
    {{hex(0x4a8fd0), hex(0x9370c8), hex(0xd5845c), hex(0x55a47c), hex(0xd2a33a), hex(0xaab1b8),
      hex(0xf7f6f3), hex(0xeeece7), hex(0xffffff), hex(0xf1efea), hex(0xe6e3dc),
      hex(0x15181a), hex(0x33383c), hex(0x52575b), hex(0x62676b),
      hex(0x1c4e77), hex(0x163f61), hex(0xffffff),
      hex(0x75560c), hex(0x9a3a25), hex(0x2a6443), hex(0x15181a, 26)}, false},
    {{hex(0x6fb0ec), hex(0xb48ee0), hex(0xe3976f), hex(0x6fc398), hex(0xe6bf55), hex(0x6e7882),
      hex(0x0a0a0b), hex(0x000000), hex(0x161618), hex(0x1f1f22), hex(0x000000),
      hex(0xf5f5f5), hex(0xd7d7d9), hex(0xa9a9ae), hex(0x8e8e93),
      hex(0x8fbee6), hex(0xa9cdec), hex(0x0a0e12),
      hex(0xd9be7a), hex(0xe0a38a), hex(0x8fcba5), hex(0xffffff, 120)}, true},
}};

const std::array<SystemFace, 6> SYSTEM_FACES = {{
    {"sf", "/System/Library/Fonts/SFNS.ttf", {{{"wght", 400}, {"opsz", 17}}}, 2},
    {"sf-medium", "/System/Library/Fonts/SFNS.ttf", {{{"wght", 550}, {"opsz", 17}}}, 2},
    {"sf-semibold", "/System/Library/Fonts/SFNS.ttf", {{{"wght", 620}, {"opsz", 17}}}, 2},
    {"sf-title", "/System/Library/Fonts/SFNS.ttf", {{{"wght", 640}, {"opsz", 28}}}, 2},
    {"sf-mono", "/System/Library/Fonts/SFNSMono.ttf", {{{"wght", 400}, {"", 0}}}, 1},
    {"sf-mono-medium", "/System/Library/Fonts/SFNSMono.ttf", {{{"wght", 520}, {"", 0}}}, 1},
}};
// clang-format on

ImU32 im(Rgba c) {
    if (c.a == 0) return IM_COL32(0, 0, 0, 0);
    auto straight = [&](uint8_t v) {
        return static_cast<ImU32>(std::min(255u, (v * 255u + c.a / 2u) / c.a));
    };
    return IM_COL32(straight(c.r), straight(c.g), straight(c.b), c.a);
}

ImVec4 im4(Rgba c) { return ImGui::ColorConvertU32ToFloat4(im(c)); }

Rgba at_alpha(Rgba c, uint8_t a) {
    auto mul = [a](uint8_t v) {
        const unsigned t = static_cast<unsigned>(v) * a + 128;
        return static_cast<uint8_t>((t + (t >> 8)) >> 8);
    };
    return Rgba{mul(c.r), mul(c.g), mul(c.b), a};
}

const Palette& palette() { return PALETTES[std::min(CURRENT.load(std::memory_order_relaxed), 2u)]; }

Rgba colour_of(const Palette& p, size_t index) {
    const Rgba c = p.colours.at(index);
    return index == col::OVERLAY ? at_alpha(c, c.a) : c;
}

Rgba colour(size_t index) { return colour_of(palette(), index); }

Rgba overlay(uint8_t a) { return at_alpha(palette().colours[col::OVERLAY], a); }

Rgba line() { return overlay(palette().dark ? 20 : 22); }

Rgba note() { return overlay(palette().dark ? 10 : 9); }

Shadow window_shadow() { return {ImVec2(0, 24), 60, 0, Rgba{0, 0, 0, static_cast<uint8_t>(palette().dark ? 150 : 50)}}; }

Shadow popup_shadow() { return {ImVec2(0, 18), 40, 0, Rgba{0, 0, 0, static_cast<uint8_t>(palette().dark ? 140 : 40)}}; }

// ---- Fonts ---------------------------------------------------------------

// clang-format off
const std::array<Bake, 37> BAKES = {{
    {Family::Proportional, 11.5f}, {Family::Proportional, 12},  {Family::Proportional, 12.5f},
    {Family::Proportional, 13, Names::AllScripts},              {Family::Proportional, 16, Names::Scripts},
    {Family::Medium, 12},          {Family::Medium, 12.5f},     {Family::Medium, 13, Names::Scripts},
    {Family::Semibold, 12, Names::Scripts},  {Family::Semibold, 12.5f, Names::Scripts}, {Family::Semibold, 13},
    {Family::Semibold, 13.5f, Names::Scripts}, {Family::Semibold, 14}, {Family::Semibold, 15},
    {Family::Semibold, 17, Names::Scripts},
    {Family::Title, 20, Names::Scripts},     {Family::Title, 22},
    {Family::Monospace, 11.5f, Names::Scripts}, {Family::Monospace, 12, Names::Scripts},
    {Family::Monospace, 12.5f, Names::Scripts}, {Family::Monospace, 13, Names::Scripts},
    {Family::MonoMedium, 14.5f},   {Family::MonoMedium, 15},    {Family::MonoMedium, 16}, {Family::MonoMedium, 17},
    {Family::MonoMedium, 18},      {Family::MonoMedium, 22},
    {Family::Icons, 12}, {Family::Icons, 13}, {Family::Icons, 14}, {Family::Icons, 15}, {Family::Icons, 16},
    {Family::Icons, 17}, {Family::Icons, 18}, {Family::Icons, 20}, {Family::Icons, 22}, {Family::Icons, 25},
}};

#define NOTO "/usr/share/fonts/truetype/noto/"
#define NOTO_CJK "/usr/share/fonts/opentype/noto/"
const std::array<FallbackFace, 18> FALLBACK_FACES = {{
    {"noto-hebrew", NOTO "NotoSansHebrew-Regular.ttf", 0, false, {{{0x0590, 0x05FF}, {0xFB1D, 0xFB4F}}}},
    {"noto-hebrew-bold", NOTO "NotoSansHebrew-Bold.ttf", 0, true, {{{0x0590, 0x05FF}, {0xFB1D, 0xFB4F}}}},
    {"noto-arabic", NOTO "NotoSansArabic-Regular.ttf", 0, false, {{{0x0600, 0x06FF}, {0x0750, 0x077F}}}},
    {"noto-arabic-bold", NOTO "NotoSansArabic-Bold.ttf", 0, true, {{{0x0600, 0x06FF}, {0x0750, 0x077F}}}},
    {"noto-armenian", NOTO "NotoSansArmenian-Regular.ttf", 0, false, {{{0x0530, 0x058F}}}},
    {"noto-armenian-bold", NOTO "NotoSansArmenian-Bold.ttf", 0, true, {{{0x0530, 0x058F}}}},
    {"noto-georgian", NOTO "NotoSansGeorgian-Regular.ttf", 0, false, {{{0x10A0, 0x10FF}}}},
    {"noto-georgian-bold", NOTO "NotoSansGeorgian-Bold.ttf", 0, true, {{{0x10A0, 0x10FF}}}},
    {"noto-thai", NOTO "NotoSansThai-Regular.ttf", 0, false, {{{0x0E00, 0x0E7F}}}},
    {"noto-thai-bold", NOTO "NotoSansThai-Bold.ttf", 0, true, {{{0x0E00, 0x0E7F}}}},
    {"noto-devanagari", NOTO "NotoSansDevanagari-Regular.ttf", 0, false, {{{0x0900, 0x097F}}}},
    {"noto-devanagari-bold", NOTO "NotoSansDevanagari-Bold.ttf", 0, true, {{{0x0900, 0x097F}}}},
    {"noto-bengali", NOTO "NotoSansBengali-Regular.ttf", 0, false, {{{0x0980, 0x09FF}}}},
    {"noto-bengali-bold", NOTO "NotoSansBengali-Bold.ttf", 0, true, {{{0x0980, 0x09FF}}}},
    {"noto-tamil", NOTO "NotoSansTamil-Regular.ttf", 0, false, {{{0x0B80, 0x0BFF}}}},
    {"noto-tamil-bold", NOTO "NotoSansTamil-Bold.ttf", 0, true, {{{0x0B80, 0x0BFF}}}},
    // Face 2 of the collection is the simplified Chinese one; every face
    // of it has the kana and the common ideographs.
    {"noto-cjk", NOTO_CJK "NotoSansCJK-Regular.ttc", 2, false, {}, true},
    {"noto-cjk-bold", NOTO_CJK "NotoSansCJK-Bold.ttc", 2, true, {}, true},
}};
#undef NOTO
#undef NOTO_CJK
// clang-format on

namespace {

const char* FAMILY_NAMES[FAMILY_COUNT] = {"proportional", "medium", "semibold", "title", "icons", "monospace", "mono-medium"};

struct Registered {
    std::string key;
    std::span<const uint8_t> bytes;
    int face_index = 0;
    fonts::Metrics metrics;
    const ImWchar* ranges = nullptr;     // every character it has
    const ImWchar* ui_ranges = nullptr;  // only those the application's own texts use
    bool fallback = false;               // one of the system's faces for other scripts
};

struct Baked {
    Family family;
    float em;
    ImFont* font;
    float size;  // Dear ImGui's size of the bake (known before the atlas is built)
};

struct FontState {
    std::array<std::vector<std::string>, FAMILY_COUNT> families;
    std::array<std::vector<std::string>, FAMILY_COUNT> defaults;
    std::vector<Baked> baked;
};

// Kept for the whole run and never destroyed, like the atlas that points
// into them.
FontState& state() {
    static FontState& s = *new FontState;
    return s;
}

// Glyph ranges and the bytes of system faces must outlive the atlas build;
// an atlas keeps pointers to both. They are kept for the whole run.
std::deque<std::vector<ImWchar>>& kept_ranges() {
    static auto& r = *new std::deque<std::vector<ImWchar>>;
    return r;
}
std::deque<std::string>& kept_bytes() {
    static auto& b = *new std::deque<std::string>;
    return b;
}

using Cover = std::vector<std::pair<uint32_t, uint32_t>>;

const ImWchar* ranges_for(const Cover& cover) {
    std::vector<ImWchar> r;
    for (auto [lo, hi] : cover) {
        if (lo > 0xFFFF) break;  // Dear ImGui's characters are 16 bits wide here
        r.push_back(static_cast<ImWchar>(lo));
        r.push_back(static_cast<ImWchar>(std::min<uint32_t>(hi, 0xFFFF)));
    }
    r.push_back(0);
    return kept_ranges().emplace_back(std::move(r)).data();
}

const ImWchar* icon_ranges() {
    Cover cover;
    for (const icons::Glyph& g : icons::GLYPHS) cover.emplace_back(g.code_point, g.code_point);
    std::sort(cover.begin(), cover.end());
    return ranges_for(cover);
}

// Kana, CJK punctuation and the ideographs of Dear ImGui's common Chinese
// and Japanese lists, together.
const ImWchar* common_cjk_ranges() {
    static const ImWchar* kept = [] {
        ImFontAtlas lists;
        std::vector<bool> in(0x10000, false);
        for (const ImWchar* r : {lists.GetGlyphRangesChineseSimplifiedCommon(), lists.GetGlyphRangesJapanese()}) {
            for (; r[0]; r += 2) {
                for (uint32_t c = r[0]; c <= r[1]; ++c) {
                    if (c >= 0x2E80) in[c] = true;  // what Plex or the script faces do not cover
                }
            }
        }
        Cover cover;
        for (uint32_t c = 0; c < in.size(); ++c) {
            if (!in[c]) continue;
            if (!cover.empty() && cover.back().second + 1 == c) {
                cover.back().second = c;
            } else {
                cover.emplace_back(c, c);
            }
        }
        return ranges_for(cover);
    }();
    return kept;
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

Registered registered(std::string key, std::span<const uint8_t> bytes, int face_index, const fonts::Metrics& m,
                      const Cover& cover) {
    return Registered{std::move(key), bytes, face_index, m, ranges_for(cover), ranges_for(within(cover, UI_TEXT))};
}

const Registered* find(const std::vector<Registered>& faces, std::string_view key) {
    for (const Registered& f : faces) {
        if (f.key == key) return &f;
    }
    return nullptr;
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

void install(ImGuiContext* ctx, std::span<const SystemFace> system_faces, std::span<const FallbackFace> fallback_faces) {
    ContextScope scope(ctx);
    ImGuiIO& io = ImGui::GetIO();
    ImFontAtlas& atlas = *io.Fonts;
    atlas.Clear();
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas.FontBuilderFlags = 0;  // each face says its own

    std::vector<Registered> faces;
    const ImWchar* icons = icon_ranges();
    for (const fonts::Face& f : fonts::embedded()) {
        const fonts::Metrics m = fonts::metrics(f.bytes).value_or(fonts::Metrics{});
        if (f.key == "lucide") {
            faces.push_back(Registered{std::string(f.key), f.bytes, 0, m, icons, icons});
        } else {
            faces.push_back(registered(std::string(f.key), f.bytes, 0, m, fonts::coverage(f.bytes)));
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
    // The fallback faces for other scripts: mapped, not read, since only the
    // glyphs baked are ever touched; a missing or unusable file is skipped.
    std::vector<const FallbackFace*> fallbacks;
    for (const FallbackFace& ff : fallback_faces) {
        const std::span<const uint8_t> bytes = fonts::map_file(ff.path);
        if (bytes.empty()) continue;
        const auto m = fonts::metrics(bytes, ff.face_index);
        if (!m) continue;
        Cover cover;
        for (auto [lo, hi] : ff.ranges) {
            if (lo != 0) cover.emplace_back(lo, hi);
        }
        const ImWchar* ranges = ff.common_cjk ? common_cjk_ranges() : ranges_for(cover);
        faces.push_back(Registered{ff.key, bytes, ff.face_index, *m, ranges, ranges, true});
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
            if (ff->bold == bold_family(fam)) defaults.emplace_back(ff->key);
        }
    };
    family(Family::Proportional, {"sf", "plex"});
    family(Family::Medium, {"sf-medium", "plex-medium"});
    family(Family::Semibold, {"sf-semibold", "plex-semibold"});
    family(Family::Title, {"sf-title", "plex-semibold"});
    family(Family::Icons, {"lucide"});
    family(Family::Monospace, {"sf-mono", "plex-mono"});
    family(Family::MonoMedium, {"sf-mono-medium", "plex-mono"});

    static const ImWchar REPLACEMENT_ONLY[] = {0xFFFD, 0xFFFD, 0};
    st.baked.clear();
    for (const Bake& bake : BAKES) {
        ImFont* first = nullptr;
        float size = 0;
        auto add = [&](const Registered& face, const ImWchar* ranges) {
            ImFontConfig cfg;
            cfg.FontData = const_cast<uint8_t*>(face.bytes.data());
            cfg.FontDataSize = static_cast<int>(face.bytes.size());
            cfg.FontDataOwnedByAtlas = false;
            cfg.FontNo = face.face_index;
            cfg.SizePixels = fonts::bake_height(face.metrics, bake.em);
            cfg.GlyphRanges = ranges;
            cfg.MergeMode = first != nullptr;
            // The application's faces are hinted lightly, which keeps their
            // advances whole pixels as designed. The fallback faces are
            // not: FreeType's auto-hinter costs several times more per
            // glyph, and they bring thousands of glyphs.
            cfg.FontBuilderFlags =
                face.fallback ? ImGuiFreeTypeBuilderFlags_NoHinting : ImGuiFreeTypeBuilderFlags_LightHinting;
            std::snprintf(cfg.Name, sizeof cfg.Name, "%s %g", face.key.c_str(), static_cast<double>(bake.em));
            ImFont* f = atlas.AddFont(&cfg);
            if (!first) {
                first = f;
                size = cfg.SizePixels;
            }
        };
        const size_t fi = static_cast<size_t>(bake.family);
        const bool names = bake.names != Names::None;
        for (const std::string& key : st.families[fi]) {
            const Registered* face = find(faces, key);
            add(*face, names ? face->ranges : face->ui_ranges);
        }
        for (const Default& d : embedded_defaults(bake.family)) {
            const Registered* face = find(faces, d.key);
            add(*face, d.only_replacement ? REPLACEMENT_ONLY : names ? face->ranges : face->ui_ranges);
        }
        if (bake.names != Names::None) {
            for (const FallbackFace* ff : fallbacks) {
                if (ff->bold != bold_family(bake.family)) continue;
                if (ff->common_cjk && bake.names != Names::AllScripts) continue;
                const Registered* face = find(faces, ff->key);
                add(*face, face->ranges);
            }
        }
        st.baked.push_back({bake.family, bake.em, first, size});
    }
    io.FontDefault = font(TextStyle::Body).face;
    atlas.Build();

    apply(ctx, 0);

    ImGuiStyle& style = ImGui::GetStyle();
    style.ItemSpacing = ImVec2(8, 6);
    style.FramePadding = ImVec2(12, 6);
    style.WindowPadding = ImVec2(22, 22);
    style.ScrollbarSize = 6;
}

void apply(ImGuiContext* ctx, unsigned index) {
    ContextScope scope(ctx);
    const unsigned p = std::min(index, 2u);
    CURRENT.store(p, std::memory_order_relaxed);
    const Palette& P = PALETTES[p];
    const bool dark = P.dark;

    ImGuiStyle& s = ImGui::GetStyle();
    if (dark) {
        ImGui::StyleColorsDark(&s);
    } else {
        ImGui::StyleColorsLight(&s);
    }
    ImVec4* c = s.Colors;
    const ImVec4 none(0, 0, 0, 0);
    const ImVec4 rest = im4(overlay(dark ? 18 : 14));
    const ImVec4 hovered = im4(overlay(dark ? 28 : 22));
    const ImVec4 pressed = hovered;
    const ImVec4 outline = im4(overlay(46));
    const ImVec4 outline_hovered = im4(overlay(80));
    const ImVec4 hairline = im4(line());
    const ImVec4 selection = im4(at_alpha(P.colours[col::ACCENT], 80));

    c[ImGuiCol_Text] = im4(P.colours[col::BODY]);
    c[ImGuiCol_TextDisabled] = im4(P.colours[col::FAINT]);
    c[ImGuiCol_WindowBg] = im4(P.colours[col::BACKGROUND]);  // the panels
    c[ImGuiCol_ChildBg] = none;
    c[ImGuiCol_PopupBg] = im4(P.colours[col::RAISED]);  // floating windows, menus, tooltips
    c[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 120.0f / 255);  // behind a modal dialog
    // Dear ImGui strokes every frame and floating window with one colour, in
    // every state: the stock widgets the pages still use (text fields,
    // menus, tooltips) take the widgets' resting outline. The kit's own
    // widgets draw their hovered and pressed outlines themselves.
    c[ImGuiCol_Border] = outline;
    c[ImGuiCol_BorderShadow] = none;
    c[ImGuiCol_FrameBg] = none;  // text fields have no fill of their own
    c[ImGuiCol_FrameBgHovered] = hovered;
    c[ImGuiCol_FrameBgActive] = pressed;
    c[ImGuiCol_TitleBg] = im4(P.colours[col::RAISED]);
    c[ImGuiCol_TitleBgActive] = im4(P.colours[col::RAISED]);
    c[ImGuiCol_TitleBgCollapsed] = im4(P.colours[col::RAISED]);
    c[ImGuiCol_MenuBarBg] = im4(P.colours[col::BACKGROUND]);
    c[ImGuiCol_ScrollbarBg] = im4(overlay(dark ? 15 : 12));
    c[ImGuiCol_ScrollbarGrab] = outline;
    c[ImGuiCol_ScrollbarGrabHovered] = outline_hovered;
    c[ImGuiCol_ScrollbarGrabActive] = outline_hovered;
    c[ImGuiCol_CheckMark] = im4(P.colours[col::TEXT]);
    c[ImGuiCol_SliderGrab] = im4(P.colours[col::TEXT]);
    c[ImGuiCol_SliderGrabActive] = im4(P.colours[col::TEXT]);
    c[ImGuiCol_Button] = rest;
    c[ImGuiCol_ButtonHovered] = hovered;
    c[ImGuiCol_ButtonActive] = pressed;
    c[ImGuiCol_Header] = selection;
    c[ImGuiCol_HeaderHovered] = hovered;
    c[ImGuiCol_HeaderActive] = pressed;
    c[ImGuiCol_Separator] = hairline;
    c[ImGuiCol_SeparatorHovered] = outline_hovered;
    c[ImGuiCol_SeparatorActive] = outline_hovered;
    c[ImGuiCol_ResizeGrip] = none;
    c[ImGuiCol_ResizeGripHovered] = hovered;
    c[ImGuiCol_ResizeGripActive] = pressed;
    c[ImGuiCol_Tab] = rest;
    c[ImGuiCol_TabHovered] = hovered;
    c[ImGuiCol_TabActive] = pressed;
    c[ImGuiCol_TabUnfocused] = rest;
    c[ImGuiCol_TabUnfocusedActive] = pressed;
    c[ImGuiCol_TableHeaderBg] = im4(P.colours[col::RAISED]);
    c[ImGuiCol_TableBorderStrong] = hairline;
    c[ImGuiCol_TableBorderLight] = hairline;
    c[ImGuiCol_TableRowBg] = none;
    c[ImGuiCol_TableRowBgAlt] = im4(P.colours[col::RAISED]);
    c[ImGuiCol_TextSelectedBg] = selection;
    c[ImGuiCol_DragDropTarget] = im4(P.colours[col::ACCENT]);
    c[ImGuiCol_NavHighlight] = im4(P.colours[col::ACCENT]);

    s.FrameRounding = 8;
    s.GrabRounding = 8;
    s.TabRounding = 8;
    s.ChildRounding = 0;
    s.WindowRounding = 14;
    s.WindowBorderSize = 1;
    s.PopupBorderSize = 1;
    s.FrameBorderSize = 1;
}

}  // namespace theme
