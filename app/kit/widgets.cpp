// What the widgets share: their response and identity, sensing, the
// painter, text measurement, and the single-line text edit.

#include "app/kit/widgets.h"

#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "app/kit/wording.h"

namespace widgets {

namespace {

// What the kit keeps per Dear ImGui context, between its frames: how many
// widgets of each caption this frame has seen, the item the user last
// moved the keyboard focus to, and the hover text to show as the frame ends.
struct Kit {
    std::unordered_map<ImGuiID, int> seen;
    ImGuiID moved_to = 0;
    bool tabbing = false;  // a Tab press is being resolved
    std::optional<std::string> tip;
};

constexpr ImGuiID KIT_OWNER = 0x4b4b4954;  // marks the kit's hooks among a context's hooks

// After Dear ImGui has started a frame and applied the keyboard's moves:
// captions are counted afresh, and the focus the user moved is remembered
// until the focus is somewhere else (a click, a window that opens and puts
// it on its first item). A Tab press is resolved a frame or two after it,
// and may land on the item that had the focus already, which Dear ImGui
// does not count as a move; it shows the keyboard focus where it lands.
void on_new_frame(ImGuiContext* ctx, ImGuiContextHook* hook) {
    Kit& kit = *static_cast<Kit*>(hook->UserData);
    ImGuiContext& g = *ctx;
    kit.seen.clear();
    kit.tip.reset();
    const bool tabbing = g.NavMoveSubmitted && (g.NavMoveFlags & ImGuiNavMoveFlags_Tabbing);
    if (kit.tabbing && !tabbing) {
        kit.moved_to = g.NavId;
        if (g.IO.ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard) g.NavDisableHighlight = false;
    } else if (g.NavJustMovedToId != 0) {
        kit.moved_to = g.NavJustMovedToId;
    } else if (g.NavId != kit.moved_to) {
        kit.moved_to = 0;
    }
    kit.tabbing = tabbing;
}

void show_tip(std::string_view text);

// Before Dear ImGui ends the frame, with every window of the frame ended and
// every style and font pushed by the pages popped again: the hover text
// opens here rather than where its widget was drawn, whose caller may have
// pushed a padding of 0 for a child window of rows (the tooltip would then
// hug its text, the card's text showing at its rounded ends) or a colour
// of its own.
void on_end_frame(ImGuiContext*, ImGuiContextHook* hook) {
    Kit& kit = *static_cast<Kit*>(hook->UserData);
    if (kit.tip) show_tip(*kit.tip);
    kit.tip.reset();
}

void on_shutdown(ImGuiContext*, ImGuiContextHook* hook) { delete static_cast<Kit*>(hook->UserData); }

Kit& kit() {
    ImGuiContext& g = *GImGui;
    for (const ImGuiContextHook& h : g.Hooks) {
        if (h.Owner == KIT_OWNER && h.Type == ImGuiContextHookType_NewFramePost) return *static_cast<Kit*>(h.UserData);
    }
    Kit* kit = new Kit;  // freed by the context's shutdown
    const std::pair<ImGuiContextHookType, ImGuiContextHookCallback> hooks[] = {
        {ImGuiContextHookType_NewFramePost, on_new_frame},
        {ImGuiContextHookType_EndFramePre, on_end_frame},
        {ImGuiContextHookType_Shutdown, on_shutdown}};
    for (auto [type, callback] : hooks) {
        ImGuiContextHook hook;
        hook.Type = type;
        hook.Owner = KIT_OWNER;
        hook.Callback = callback;
        hook.UserData = kit;
        ImGui::AddContextHook(&g, &hook);
    }
    return *kit;
}

paint::Painter* REDIRECT = nullptr;

// Where a tooltip of `size` goes for the pointer at `pointer`: beside the
// pointer's arrow as Dear ImGui places tooltips (to the right, below, above
// or to the left: the first side with room for it) and inside `area`. Where
// no side has room it covers the pointer (it takes no input) but stays
// whole; one larger than the area starts at the area's top-left corner.
ImVec2 tip_position(ImVec2 pointer, ImVec2 size, const ImRect& area) {
    const ImRect arrow(pointer.x - 16, pointer.y - 8, pointer.x + 24, pointer.y + 24);
    ImGuiDir side = ImGuiDir_None;  // no side preferred from an earlier frame: the place follows the pointer alone
    ImVec2 at = ImGui::FindBestWindowPosForPopupEx(pointer, size, &side, area, arrow, ImGuiPopupPositionPolicy_Tooltip);
    if (side == ImGuiDir_None) at = arrow.Max;  // Dear ImGui's own fallback lets it run off the window
    return ImMax(ImMin(at, ImVec2(area.Max.x - size.x, area.Max.y - size.y)), area.Min);
}

// The tooltip as its own window, sized from the wrapped text before it
// opens: Dear ImGui would size it from the frame before and place it by
// that size, cut or off the window for a frame where the text changed.
void show_tip(std::string_view text) {
    if (text.empty()) return;
    const ImGuiStyle& style = ImGui::GetStyle();
    const float wrap = tip_wrap_width();
    const char* begin = text.data();
    const char* end = begin + text.size();
    const ImVec2 lines = ImGui::CalcTextSize(begin, end, false, wrap);
    // Dear ImGui rounds the widest line up to a whole pixel, which may pass
    // the wrap width: the lines broke within it.
    const ImVec2 size(std::min(lines.x, wrap) + 2 * style.WindowPadding.x,
                      std::ceil(lines.y + 2 * style.WindowPadding.y));
    const ImGuiViewport* view = ImGui::GetMainViewport();
    const ImRect area(view->Pos.x + TIP_MARGIN, view->Pos.y + TIP_MARGIN, view->Pos.x + view->Size.x - TIP_MARGIN,
                      view->Pos.y + view->Size.y - TIP_MARGIN);
    ImGui::SetNextWindowPos(tip_position(ImGui::GetIO().MousePos, size, area));
    ImGui::SetNextWindowSize(size);
    // A text that changed since the frame before would show a scroll bar
    // for a frame, measured against the old one's size.
    ImGui::BeginTooltipEx(ImGuiTooltipFlags_None, ImGuiWindowFlags_NoScrollbar);
    // From the cursor, so that the lines break where they were measured.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
    ImGui::TextUnformatted(begin, end);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

int on_completion(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackCompletion) *static_cast<bool*>(data->UserData) = true;
    return 0;
}

bool key_pressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), false); }

}  // namespace

const Response& Response::hover_text(std::string_view text) const {
    if (hovered) kit().tip = platform::say(text).str();
    return *this;
}

const Response& Response::hover_data(std::string_view text) const {
    if (hovered) kit().tip = std::string(text);
    return *this;
}

float tip_wrap_width() {
    const float room = ImGui::GetMainViewport()->Size.x - 2 * (TIP_MARGIN + ImGui::GetStyle().WindowPadding.x);
    // Whole pixels: the window's position is, so the lines break where the
    // text was measured.
    return std::max(1.0f, std::floor(std::min(TIP_TEXT_WIDTH, room)));
}

ImGuiID hash_id(std::string_view text, ImGuiID seed) {
    return text.empty() ? seed : ImHashStr(text.data(), text.size(), seed);
}

ImGuiID id_for(std::string_view caption) {
    // An empty caption would give the scope's own id, which no item may have.
    const ImGuiID base = hash_id(caption.empty() ? std::string_view("##") : caption,
                                 ImGui::GetCurrentWindow()->IDStack.back());
    const int before = kit().seen[base]++;
    return before == 0 ? base : ImHashData(&before, sizeof before, base);
}

Response sense(const ImRect& r, Sense how, ImGuiID id) {
    Response out;
    out.rect = r;
    if (how == Sense::Hover) {
        if (ImGui::ItemAdd(r, 0)) out.hovered = ImGui::ItemHoverable(r, 0);
        return out;
    }
    ImGuiContext& g = *GImGui;
    out.id = id;
    // A press held over several frames stays this widget's: Dear ImGui
    // drops the active id at the next frame unless the item says it is
    // still there, which its own widgets do when they make their id from the
    // window; ours hash theirs.
    ImGui::KeepAliveID(id);
    // A tab stop: Dear ImGui tabs only to items that take input.
    if (!ImGui::ItemAdd(r, id, nullptr, ImGuiItemFlags_Inputable)) return out;
    const bool moved_here = kit().moved_to == id;
    const bool held_by_mouse = g.ActiveId == id && g.ActiveIdSource == ImGuiInputSource_Mouse;
    bool held = false;
    // The public flag and the internal one are of two enumerations, whose
    // mixing C++20 deprecates: the flags are combined as the int they are.
    const ImGuiButtonFlags flags =
        static_cast<ImGuiButtonFlags>(ImGuiButtonFlags_MouseButtonLeft) | ImGuiButtonFlags_NoHoveredOnFocus;
    // Beneath: the area takes any press over it, and lets the widgets laid
    // over it later in the frame be hovered and take the press from it (the
    // later one's press replaces the active id). Dear ImGui's own overlap
    // mode would instead ignore the area whenever another item was hovered
    // the frame before, and lose a press made as the pointer arrives from
    // one.
    const bool pressed = ImGui::ButtonBehavior(r, id, &out.hovered, &held, flags);
    if (how == Sense::ClickBeneath) {
        ImGui::SetItemAllowOverlap();
        // It lights up only while no widget over it was hovered the frame
        // before: the pointer resting on one is that widget's.
        out.hovered = out.hovered && (g.HoveredIdPreviousFrame == id || g.HoveredIdPreviousFrame == 0);
    }
    // A press that no mouse held is a key's: it counts only where the user
    // put the focus.
    out.clicked = pressed && (held_by_mouse || moved_here);
    out.has_focus = moved_here && g.NavId == id && !g.NavDisableHighlight &&
                    (g.IO.ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard);
    if (out.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (out.has_focus) ImGui::RenderNavHighlight(r, id);
    return out;
}

Response allocate(ImVec2 size, Sense how, ImGuiID id) {
    const ImVec2 at = ImGui::GetCurrentWindow()->DC.CursorPos;
    ImGui::ItemSize(size);
    return sense(ImRect(at, ImVec2(at.x + size.x, at.y + size.y)), how, id);
}

PaintInto::PaintInto(paint::Painter& painter) : previous_(REDIRECT) { REDIRECT = &painter; }

PaintInto::~PaintInto() { REDIRECT = previous_; }

Canvas::Canvas() : list_(ImGui::GetWindowDrawList()), painter_(REDIRECT ? REDIRECT : &list_) {}

ImVec2 measure(theme::Family family, float em, std::string_view text) {
    const theme::Font f = theme::font(family, em);
    if (!f.face) return ImVec2(0, 0);
    return f.face->CalcTextSizeA(f.size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

theme::Rgba overlay(uint8_t dark, uint8_t light) { return theme::overlay(theme::palette().dark ? dark : light); }

// The text's top lies half its height above cy.
void text_at(paint::Painter& p, float x, float cy, theme::Family family, float em, theme::Rgba ink,
             std::string_view text) {
    p.text(ImVec2(x, cy - measure(family, em, text).y * 0.5f), family, em, ink, text);
}

void glyph(paint::Painter& p, ImVec2 centre, float side, Icon icon, theme::Rgba ink) {
    const float h = side * 0.5f;
    icons::paint(p, ImVec2(centre.x - h, centre.y - h), ImVec2(centre.x + h, centre.y + h), icon, ink);
}

Overlay::Overlay(ImVec2 at) : window_(ImGui::GetCurrentWindow()) {
    const ImGuiWindowTempData& dc = window_->DC;
    cursor_ = dc.CursorPos;
    prev_line_pos_ = dc.CursorPosPrevLine;
    curr_line_ = dc.CurrLineSize;
    prev_line_ = dc.PrevLineSize;
    curr_base_ = dc.CurrLineTextBaseOffset;
    prev_base_ = dc.PrevLineTextBaseOffset;
    ImGui::SetCursorScreenPos(at);
}

Overlay::~Overlay() {
    ImGuiWindowTempData& dc = window_->DC;
    dc.CursorPos = cursor_;
    dc.CursorPosPrevLine = prev_line_pos_;
    dc.CurrLineSize = curr_line_;
    dc.PrevLineSize = prev_line_;
    dc.CurrLineTextBaseOffset = curr_base_;
    dc.PrevLineTextBaseOffset = prev_base_;
}

Column::Column(float width) : window_(ImGui::GetCurrentWindow()) {
    ImGui::BeginGroup();
    work_ = window_->WorkRect;
    region_ = window_->ContentRegionRect;
    const float right = window_->DC.CursorPos.x + std::max(width, 0.0f);
    window_->WorkRect.Max.x = right;
    window_->ContentRegionRect.Max.x = right;
}

Column::~Column() {
    window_->WorkRect = work_;
    window_->ContentRegionRect = region_;
    ImGui::EndGroup();
}

Response edit_with_id(ImGuiID scope, std::string& text, theme::Family family, float em, ImVec2 size, bool take_focus) {
    ImGuiContext& g = *GImGui;
    ImGui::PushOverrideID(scope);
    const ImGuiID id = ImGui::GetCurrentWindow()->GetID("##edit");
    if (take_focus) {
        // Taken in this very frame, and read again from `text` when it was
        // being edited already: Dear ImGui reads the text when editing
        // starts and keeps its own copy until it ends.
        if (g.ActiveId == id) ImGui::ClearActiveID();
        g.NavActivateInputId = id;
    }
    const theme::Font f = theme::font(family, em);
    const float line = f.face ? f.size : g.FontSize;
    const ImVec4 none(0, 0, 0, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(EDIT_INSET, std::max(0.0f, (size.y - line) * 0.5f)));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, none);
    ImGui::PushStyleColor(ImGuiCol_NavHighlight, none);  // whoever draws the frame draws the focus
    ImGui::PushStyleColor(ImGuiCol_Text, theme::im4(theme::colour(theme::col::TEXT)));
    // Taking the focus selects the whole text; the cursor goes after it
    // instead once the edit has started, and no selection shows meanwhile.
    if (take_focus) ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, none);
    if (f.face) ImGui::PushFont(f.face);
    ImGui::SetNextItemWidth(size.x);

    const std::string before = text;
    bool tab = false;
    ImGui::InputText("##edit", &text, ImGuiInputTextFlags_CallbackCompletion, on_completion, &tab);
    Response out;
    out.id = id;
    out.rect = g.LastItemData.Rect;
    out.hovered = ImGui::IsItemHovered();
    out.has_focus = ImGui::IsItemActive();
    out.lost_focus = ImGui::IsItemDeactivated();
    out.submitted = out.lost_focus && (key_pressed(ImGuiKey_Enter) || key_pressed(ImGuiKey_KeyPadEnter));
    out.changed = text != before;
    out.tab = tab && out.has_focus;
    if (take_focus) {
        if (ImGuiInputTextState* state = ImGui::GetInputTextState(id)) {
            state->Stb.cursor = state->CurLenW;
            state->ClearSelection();
            state->CursorAnimReset();
        }
    }

    if (f.face) ImGui::PopFont();
    ImGui::PopStyleColor(take_focus ? 4 : 3);
    ImGui::PopStyleVar(2);
    ImGui::PopID();
    return out;
}

Response edit(std::string_view key, std::string& text, theme::Family family, float em, ImVec2 size, bool take_focus) {
    return edit_with_id(hash_id(key, ImGui::GetCurrentWindow()->IDStack.back()), text, family, em, size, take_focus);
}

}  // namespace widgets
