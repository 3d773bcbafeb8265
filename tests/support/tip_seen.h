#pragma once
// The tooltip the last frame showed, as Dear ImGui's windows and the frame's
// draw data hold it: its window, and what its own draw list painted in the
// theme's popup fill and text colour.

#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cmath>
#include <optional>
#include <string_view>

namespace testing_support {

struct TipSeen {
    ImRect window;    // the tooltip window's rectangle
    ImVec2 padding;   // its window padding
    ImRect fill;      // the bounds of what its list painted in the popup fill
    ImRect glyphs;    // ... and in the text colour: its text
    int lines = 0;    // its text's lines, in the default font
    // The glyphs its text drew: Dear ImGui draws none of those outside the
    // window's clip, nor the blanks.
    int glyphs_drawn = 0;
    bool fill_under_text = false;  // the fill was painted before any of the text
    bool topmost = false;          // its list is the last the frame draws
    bool scrollbar = false;
};

// The tooltip window shown (not only measured) in the last frame of the
// current context; none without one.
inline std::optional<TipSeen> tip_seen() {
    ImGuiContext& g = *GImGui;
    ImGuiWindow* tip = nullptr;
    for (ImGuiWindow* w : g.Windows) {
        if ((w->Flags & ImGuiWindowFlags_Tooltip) && w->Active && !w->Hidden) tip = w;
    }
    const ImDrawData* data = ImGui::GetDrawData();
    if (!tip || !data) return std::nullopt;
    TipSeen out;
    out.window = tip->Rect();
    out.padding = tip->WindowPadding;
    out.lines = static_cast<int>(std::lround(tip->ContentSize.y / ImGui::GetIO().FontDefault->FontSize));
    out.scrollbar = tip->ScrollbarX || tip->ScrollbarY;
    out.topmost = data->CmdListsCount > 0 && data->CmdLists[data->CmdListsCount - 1] == tip->DrawList;
    const ImU32 fill = ImGui::GetColorU32(ImGuiCol_PopupBg);
    const ImU32 ink = ImGui::GetColorU32(ImGuiCol_Text);
    out.fill = out.glyphs = ImRect(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
    int last_fill = -1, first_glyph = -1;
    const ImVector<ImDrawVert>& v = tip->DrawList->VtxBuffer;
    for (int i = 0; i < v.Size; ++i) {
        if (v[i].col == fill) {
            out.fill.Add(v[i].pos);
            last_fill = i;
        } else if (v[i].col == ink) {
            out.glyphs.Add(v[i].pos);
            ++out.glyphs_drawn;
            if (first_glyph < 0) first_glyph = i;
        }
    }
    out.glyphs_drawn /= 4;  // four corners a glyph
    out.fill_under_text = last_fill >= 0 && first_glyph > last_fill;
    return out;
}

// The glyphs a text of one-byte characters draws: all but its blanks.
inline int glyphs_of(std::string_view text) {
    int n = 0;
    for (char c : text) n += c != ' ';
    return n;
}

}  // namespace testing_support
