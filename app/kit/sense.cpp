/*
 * Turns a rectangle into one Dear ImGui button item that senses the left and right buttons,
 * reports every click at its release, and tells right from left by the button that began the
 * press, read before ButtonBehavior clears it.
 */
#include "app/kit/sense.h"

#include <cmath>

namespace sense {

Response area(const char* id, const ImRect& r) {
    Response out;
    out.rect = r;
    // A NaN, infinite or empty rectangle returns before any id or item is made, so hovered and
    // every click stay false.
    const bool usable = std::isfinite(r.Min.x) && std::isfinite(r.Min.y) && std::isfinite(r.Max.x) &&
                        std::isfinite(r.Max.y) && r.GetWidth() > 0 && r.GetHeight() > 0;
    if (!usable) return out;

    ImGuiContext& g = *GImGui;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    out.id = window->GetID(id);
    ImGui::SetCursorScreenPos(r.Min);
    ImGui::ItemSize(r.GetSize());
    if (!ImGui::ItemAdd(r, out.id)) return out;

    // Which button the press that may end in this frame's release began
    // with; Dear ImGui forgets it while reporting the release.
    const bool held_by_mouse = g.ActiveId == out.id && g.ActiveIdSource == ImGuiInputSource_Mouse;
    const int button = g.ActiveIdMouseButton;

    bool held = false;
    const bool released = ImGui::ButtonBehavior(r, out.id, &out.hovered, &held,
                                                ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    if (out.hovered) out.pointer = g.IO.MousePos;
    if (!released) return out;
    // A keyboard activation leaves held_by_mouse false, so it counts as a primary click and never
    // as a secondary or double one.
    if (held_by_mouse && button == ImGuiMouseButton_Right) {
        out.secondary_clicked = true;
    } else {
        out.clicked = true;
        out.double_clicked = held_by_mouse && button == ImGuiMouseButton_Left &&
                             g.IO.MouseClickedLastCount[ImGuiMouseButton_Left] == 2;
    }
    return out;
}

}  // namespace sense
