#include "app/kit/theme.h"

#include <imgui_freetype.h>

#include <algorithm>
#include <deque>
#include <memory>

#include "app/kit/icons.h"
#include "app/kit/repaint.h"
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

Rgba colour(size_t index) { return palette().colours.at(index); }

Rgba overlay(uint8_t a) { return at_alpha(colour(col::OVERLAY), a); }

Rgba line() { return overlay(palette().dark ? 20 : 22); }

Rgba note() { return overlay(palette().dark ? 10 : 9); }

Shadow window_shadow() { return {ImVec2(0, 24), 60, 0, Rgba{0, 0, 0, static_cast<uint8_t>(palette().dark ? 150 : 50)}}; }

Shadow popup_shadow() { return {ImVec2(0, 18), 40, 0, Rgba{0, 0, 0, static_cast<uint8_t>(palette().dark ? 140 : 40)}}; }

// ---- Fonts ---------------------------------------------------------------

namespace {

// The (family, em) pairs baked into the atlas at start. Text is drawn from
// the nearest bake at or above the size asked for, so the sizes in use
// belong here.
struct Bake {
    Family family;
    float em;
};
constexpr Bake BAKES[] = {
    {Family::Proportional, 12}, {Family::Proportional, 13}, {Family::Medium, 13},    {Family::Semibold, 13},
    {Family::Title, 22},        {Family::Monospace, 13},    {Family::MonoMedium, 13}, {Family::Icons, 12},
    {Family::Icons, 13},        {Family::Icons, 14},        {Family::Icons, 15},      {Family::Icons, 16},
    {Family::Icons, 18},        {Family::Icons, 20},        {Family::Icons, 24},      {Family::Icons, 32},
    {Family::Icons, 48},
};

struct Registered {
    std::string key;
    std::span<const uint8_t> bytes;
    int face_index = 0;
    fonts::Metrics metrics;
    const ImWchar* ranges = nullptr;
};

struct Baked {
    Family family;
    float em;
    ImFont* font;
    float size;  // Dear ImGui's size of the bake (known before the atlas is built)
};

struct FontState {
    std::array<std::vector<std::string>, FAMILY_COUNT> families;
    std::vector<Baked> baked;
};

FontState& state() {
    static FontState s;
    return s;
}

// Glyph ranges and the bytes of system faces must outlive the atlas build;
// an atlas keeps pointers to both. They are kept for the whole run.
std::deque<std::vector<ImWchar>>& kept_ranges() {
    static std::deque<std::vector<ImWchar>> r;
    return r;
}
std::deque<std::string>& kept_bytes() {
    static std::deque<std::string> b;
    return b;
}

const ImWchar* ranges_for(const std::vector<std::pair<uint32_t, uint32_t>>& cover) {
    std::vector<ImWchar> r;
    for (auto [lo, hi] : cover) {
        r.push_back(static_cast<ImWchar>(lo));
        r.push_back(static_cast<ImWchar>(hi));
    }
    r.push_back(0);
    return kept_ranges().emplace_back(std::move(r)).data();
}

const ImWchar* icon_ranges() {
    std::vector<std::pair<uint32_t, uint32_t>> cover;
    for (const icons::Glyph& g : icons::GLYPHS) cover.emplace_back(g.code_point, g.code_point);
    std::sort(cover.begin(), cover.end());
    return ranges_for(cover);
}

const Registered* find(const std::vector<Registered>& faces, std::string_view key) {
    for (const Registered& f : faces) {
        if (f.key == key) return &f;
    }
    return nullptr;
}

}  // namespace

const std::vector<std::string>& family_keys(Family family) { return state().families.at(static_cast<size_t>(family)); }

Font font(Family family, float em) {
    const Baked* best = nullptr;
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
    if (best->em == em) return {best->font, best->size};
    return {best->font, best->size * em / best->em};
}

Font font(TextStyle style) {
    const StyleSpec& s = TEXT_STYLES.at(static_cast<size_t>(style));
    return font(s.family, s.size);
}

void install(ImGuiContext* ctx, std::span<const SystemFace> system_faces) {
    ContextScope scope(ctx);
    ImGuiIO& io = ImGui::GetIO();
    ImFontAtlas& atlas = *io.Fonts;
    atlas.Clear();
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;

    std::vector<Registered> faces;
    const ImWchar* icons = icon_ranges();
    for (const fonts::Face& f : fonts::embedded()) {
        Registered r{std::string(f.key), f.bytes};
        r.metrics = fonts::metrics(f.bytes).value_or(fonts::Metrics{});
        r.ranges = f.key == "lucide" ? icons : ranges_for(fonts::coverage(f.bytes));
        faces.push_back(std::move(r));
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
        Registered r{sf.key, bytes, *index, *m, ranges_for(fonts::coverage(bytes, *index))};
        if (auto it = std::find_if(faces.begin(), faces.end(), [&](const Registered& x) { return x.key == r.key; });
            it != faces.end()) {
            *it = std::move(r);
        } else {
            faces.push_back(std::move(r));
        }
    }

    FontState& st = state();
    auto family = [&](Family fam, std::initializer_list<std::string_view> keys) {
        std::vector<std::string>& list = st.families[static_cast<size_t>(fam)];
        list.clear();
        for (std::string_view k : keys) {
            if (find(faces, k)) list.emplace_back(k);
        }
    };
    family(Family::Proportional, {"sf", "plex"});
    family(Family::Medium, {"sf-medium", "plex-medium"});
    family(Family::Semibold, {"sf-semibold", "plex-semibold"});
    family(Family::Title, {"sf-title", "plex-semibold"});
    family(Family::Icons, {"lucide"});
    family(Family::Monospace, {"sf-mono", "plex-mono"});
    family(Family::MonoMedium, {"sf-mono-medium", "plex-mono"});

    st.baked.clear();
    for (const Bake& bake : BAKES) {
        ImFont* first = nullptr;
        float size = 0;
        for (const std::string& key : st.families[static_cast<size_t>(bake.family)]) {
            const Registered* face = find(faces, key);
            ImFontConfig cfg;
            cfg.FontData = const_cast<uint8_t*>(face->bytes.data());
            cfg.FontDataSize = static_cast<int>(face->bytes.size());
            cfg.FontDataOwnedByAtlas = false;
            cfg.FontNo = face->face_index;
            cfg.SizePixels = fonts::bake_height(face->metrics, bake.em);
            cfg.GlyphRanges = face->ranges;
            cfg.MergeMode = first != nullptr;
            std::snprintf(cfg.Name, sizeof cfg.Name, "%s %g", key.c_str(), static_cast<double>(bake.em));
            ImFont* f = atlas.AddFont(&cfg);
            if (!first) {
                first = f;
                size = cfg.SizePixels;
            }
        }
        st.baked.push_back({bake.family, bake.em, first, size});
    }
    io.FontDefault = font(TextStyle::Body).face;

    apply(ctx, 0);

    ImGuiStyle& style = ImGui::GetStyle();
    style.ItemSpacing = ImVec2(8, 6);
    // Dear ImGui makes a widget as tall as its font plus twice the vertical
    // padding: the padding that makes body-text widgets 30 high.
    const float body = font(TextStyle::Body).size;
    style.FramePadding = ImVec2(12, std::max(0.0f, (WIDGET_HEIGHT - body) / 2));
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
    c[ImGuiCol_Border] = hairline;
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

    repaint::request();
}

}  // namespace theme
