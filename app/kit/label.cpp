/*
 * Turns text into Rich labels through say, and draws one with its own family, size and colour,
 * falling back to the body style.
 */
#include "app/kit/label.h"

#include <imgui_internal.h>

#include "app/kit/wording.h"

namespace platform {

Rich rich(std::string&& s) {
    Said said = say(s);
    // When say replaced nothing, the caller's string is moved in as it is rather than copied out
    // of said.
    if (said.replaced()) return Rich{std::move(said).str()};
    return Rich{std::move(s)};
}

Rich rich(const std::string& s) { return Rich{say(s).str()}; }

Rich rich(std::string_view s) { return Rich{say(s).str()}; }

void label(const Rich& r) {
    const theme::StyleSpec body = theme::TEXT_STYLES[static_cast<size_t>(theme::TextStyle::Body)];
    const theme::Font f = theme::font(r.family.value_or(body.family), r.size > 0 ? r.size : body.size);
    if (!f.face) return;
    const char* b = r.text.data();
    const char* e = b + r.text.size();
    const ImVec2 extent = f.face->CalcTextSizeA(f.size, FLT_MAX, 0.0f, b, e);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::ItemSize(extent);
    // ItemSize reserves the space first. When ItemAdd reports the item clipped, the text is not
    // drawn.
    if (!ImGui::ItemAdd(ImRect(at, ImVec2(at.x + extent.x, at.y + extent.y)), 0)) return;
    const ImU32 colour = r.colour ? theme::im(*r.colour) : ImGui::GetColorU32(ImGuiCol_Text);
    ImGui::GetWindowDrawList()->AddText(f.face, f.size, at, colour, b, e);
}

}  // namespace platform
