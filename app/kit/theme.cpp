/*
 * Holds the three palettes and the system font list as data, turns premultiplied palette colours
 * into Dear ImGui's straight form, and writes a palette's colours and shapes into a context's
 * style. apply stores the chosen index in CURRENT before it derives any colour, because overlay,
 * line and the other helpers read the palette through CURRENT. Later calls to colour, overlay or
 * palette therefore see the palette last applied. ContextScope lets apply work on a given context
 * and then put back whichever one was current.
 */
#include "app/kit/theme.h"

#include <algorithm>
#include <cmath>


namespace theme {

namespace {

// Splits 0xRRGGBB into bytes, with the shifts truncated by the casts: 0x6fb0ec gives 0x6f, 0xb0
// and 0xec. Colours are opaque unless an alpha is given.
constexpr Rgba hex(uint32_t rgb, uint8_t a = 255) {
    return Rgba{static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb), a};
}

// Keeps the current context across a call that works on another one.
class ContextScope {
public:
    // A null ctx leaves the current context in use; the previous one, even if null, is put back on
    // exit.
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

// axis_count says how many of each face's two axes entries are used.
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
    // Alpha 0 gives transparent black, which also avoids dividing by zero below.
    if (c.a == 0) return IM_COL32(0, 0, 0, 0);
    auto straight = [&](uint8_t v) {
        // Undoes premultiplication: v × 255 / a rounded to nearest and capped at 255. Example: v
        // 64 at a 128 gives (16320 + 64) / 128 = 128.
        return static_cast<ImU32>(std::min(255u, (v * 255u + c.a / 2u) / c.a));
    };
    return IM_COL32(straight(c.r), straight(c.g), straight(c.b), c.a);
}

// Goes through im, so the floats are straight as well.
ImVec4 im4(Rgba c) { return ImGui::ColorConvertU32ToFloat4(im(c)); }

Rgba at_alpha(Rgba c, uint8_t a) {
    auto mul = [a](uint8_t v) {
        const unsigned t = static_cast<unsigned>(v) * a + 128;
        // Divides by 255 with rounding without a division. Example: v 200 at a 80 gives t = 16128,
        // t >> 8 = 63, and 16191 >> 8 = 63, which is 62.7 rounded.
        return static_cast<uint8_t>((t + (t >> 8)) >> 8);
    };
    return Rgba{mul(c.r), mul(c.g), mul(c.b), a};
}

// The cap keeps an out-of-range CURRENT on the last palette; relaxed order suffices because only
// the index itself is shared.
const Palette& palette() { return PALETTES[std::min(CURRENT.load(std::memory_order_relaxed), 2u)]; }

Rgba colour_of(const Palette& p, size_t index) {
    const Rgba c = p.colours.at(index);
    // Only the overlay is stored straight, so it alone is premultiplied on reading, at its stored
    // alpha; at() stops on an index of 22 or more.
    return index == col::OVERLAY ? at_alpha(c, c.a) : c;
}

Rgba colour(size_t index) { return colour_of(palette(), index); }

// Premultiplies the overlay's stored colour at `a`, ignoring the stored alpha.
Rgba overlay(uint8_t a) { return at_alpha(palette().colours[col::OVERLAY], a); }

Rgba line() { return overlay(palette().dark ? 20 : 22); }

Rgba note() { return overlay(palette().dark ? 10 : 9); }

// Black shadows falling 24 px with a 60 px fade, stronger on dark palettes (alpha 150) than on the
// light one (alpha 50).
Shadow window_shadow() { return {ImVec2(0, 24), 60, 0, Rgba{0, 0, 0, static_cast<uint8_t>(palette().dark ? 150 : 50)}}; }

Shadow popup_shadow() { return {ImVec2(0, 18), 40, 0, Rgba{0, 0, 0, static_cast<uint8_t>(palette().dark ? 140 : 40)}}; }

void apply(ImGuiContext* ctx, unsigned index) {
    ContextScope scope(ctx);
    // Clamped before it is stored, so CURRENT stays within 0 to 2.
    const unsigned p = std::min(index, 2u);
    // Stored before any colour is built, since overlay and line below read the palette through
    // CURRENT.
    CURRENT.store(p, std::memory_order_relaxed);
    const Palette& P = PALETTES[p];
    const bool dark = P.dark;

    // Starting from the stock dark or light style gives every slot not set below a value matching
    // the palette's darkness.
    ImGuiStyle& s = ImGui::GetStyle();
    if (dark) {
        ImGui::StyleColorsDark(&s);
    } else {
        ImGui::StyleColorsLight(&s);
    }
    ImVec4* c = s.Colors;
    const ImVec4 none(0, 0, 0, 0);
    // Overlay levels, premultiplied and then turned straight by im4, so each slot gets the overlay
    // colour at that alpha.
    const ImVec4 rest = im4(overlay(dark ? 18 : 14));
    const ImVec4 hovered = im4(overlay(dark ? 28 : 22));
    // Pressing shows no change from hovering for the stock widgets.
    const ImVec4 pressed = hovered;
    const ImVec4 outline = im4(overlay(46));
    const ImVec4 outline_hovered = im4(overlay(80));
    const ImVec4 hairline = im4(line());
    // The accent at alpha 80 marks selected rows and selected text alike.
    const ImVec4 selection = im4(at_alpha(P.colours[col::ACCENT], 80));

    c[ImGuiCol_Text] = im4(P.colours[col::BODY]);
    c[ImGuiCol_TextDisabled] = im4(P.colours[col::FAINT]);
    c[ImGuiCol_WindowBg] = im4(P.colours[col::BACKGROUND]);  // the panels
    c[ImGuiCol_ChildBg] = none;
    c[ImGuiCol_PopupBg] = im4(P.colours[col::RAISED]);  // floating windows, menus, tooltips
    // The dimming behind a modal is the same for every palette.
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

    // Roundings in pixels: 8 for frames, grabs and tabs, 14 for windows.
    s.FrameRounding = 8;
    s.GrabRounding = 8;
    s.TabRounding = 8;
    s.ChildRounding = 0;
    s.WindowRounding = 14;
    // Border sizes of 1 make windows, popups and frames stroke the Border colour set above.
    s.WindowBorderSize = 1;
    s.PopupBorderSize = 1;
    s.FrameBorderSize = 1;
}

}  // namespace theme
