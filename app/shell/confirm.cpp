// The confirm dialog, and the move it confirms.
//
// Nothing moves without a deliberate click: the dialog takes every key and
// every click outside it, its confirm button acts only on a press that
// begins and ends on it, and not on one made right after the dialog is on
// screen (the plan's move button may lie under it, and a double click must
// not confirm). Both moments are the window's, not the frame's: when frames
// are slow, a press waits for the next frame, and the dialog's first frame
// reaches the screen only when it is done.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/kit/widgets.h"
#include "app/kit/wording.h"
#include "app/model/format.h"
#include "app/shell/app.h"
#include "app/shell/confirm_view.h"
#include "system/processes.h"
#include "system/trash.h"

namespace app {

namespace {

using theme::Family;
using widgets::ButtonKind;
namespace col = theme::col;

constexpr float CONTENT_WIDTH = 520;
constexpr float MARGIN = 22;
constexpr float ROWS_MAX = 230;
constexpr float ROW_GAP = 4;
constexpr float SIZE_ROOM = 90;  // kept right of a row's path for its size
constexpr float ROW_EM = 12.5f;
constexpr float BUTTON_HEIGHT = 34;
constexpr std::string_view CONFIRM = "Move to the Trash";

theme::Rgba ink(size_t index) { return theme::colour(index); }

// One row: the path's tail at the left, what comes back at the right; the
// whole path on hover. The path is data, shown with its control characters
// escaped.
void row(const model::PlanItem& item, std::string_view home, float height) {
    const widgets::Response r =
        widgets::allocate(ImVec2(ImGui::GetContentRegionAvail().x, height), widgets::Sense::Hover);
    if (!ImGui::IsItemVisible()) return;
    const std::string shown = confirm_view::visible(item.path);
    const std::string tail = widgets::path_tail(shown, home, Family::Monospace, ROW_EM,
                                                std::max(0.0f, r.rect.GetWidth() - SIZE_ROOM));
    const std::string size = model::bytes(item.reclaim);
    const float cy = r.rect.GetCenter().y;
    {
        widgets::Canvas canvas;
        widgets::text_at(*canvas, r.rect.Min.x, cy, Family::Monospace, ROW_EM, ink(col::BODY), tail);
        const float w = widgets::measure(Family::Monospace, ROW_EM, size).x;
        widgets::text_at(*canvas, r.rect.Max.x - w, cy, Family::Monospace, ROW_EM, ink(col::ACCENT), size);
    }
    r.hover_data(shown);
}

// The rows in a tinted box, scrolling past ROWS_MAX.
void rows_box(const std::vector<model::PlanItem>& rows, std::string_view home) {
    widgets::Frame box;
    box.margin = widgets::Margin::symmetric(12, 8);
    box.radius = 10;
    box.fill = widgets::overlay(15, 12);
    box.show([&] {
        const size_t n = rows.size();
        const float row_h = widgets::measure(Family::Monospace, ROW_EM, "Ag").y;
        const float all = n == 0 ? 0 : static_cast<float>(n) * row_h + static_cast<float>(n - 1) * ROW_GAP;
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::BeginChild("confirmrows", ImVec2(ImGui::GetContentRegionAvail().x, std::max(1.0f, std::min(all, ROWS_MAX))),
                          false, ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoNavInputs |
                                     ImGuiWindowFlags_NoNavFocus);
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, ROW_GAP));
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(n), row_h + ROW_GAP);
        while (clipper.Step()) {
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                row(rows[static_cast<size_t>(i)], home, row_h);
            }
        }
        ImGui::PopStyleVar();
        ImGui::EndChild();
        ImGui::PopStyleVar();
    });
}

}  // namespace

void App::confirm_modal() {
    if (confirm_dialog.pending_confirm != PendingAction::MovePlan) {
        confirm_dialog.reset();
        return;
    }
    ConfirmDialog::Guard& guard = confirm_dialog.guard;
    // The last frame drew the dialog for the first time: it was on screen
    // when that frame's swap returned.
    if (guard.drawn && !guard.shown) guard.shown = desktop.presented();
    // Draw again once the confirm button may act, so it looks ready then.
    if (guard.shown) {
        const auto left = *guard.shown + confirm_view::SETTLE - now();
        if (left >= Instant::duration::zero()) {
            frame_after(std::chrono::ceil<std::chrono::milliseconds>(left) + std::chrono::milliseconds(1));
        }
    }

    // The dialog's window covers the whole window, without a background, so
    // that the card's shadow falls beyond the card; its padding centres the
    // card, whose height the last frame measured. The padding is whole
    // pixels: the card's rows land on whole pixels, so from a fractional top
    // its height, and with it the top, would change a little every frame.
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float card_w = CONTENT_WIDTH + 2 * MARGIN;
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID height_key = ImGui::GetID("confirm height");
    const float last_h = storage->GetFloat(height_key, 420);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(display);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding,
                        ImVec2(std::max(0.0f, std::floor((display.x - card_w) * 0.5f)),
                               std::max(0.0f, std::floor((display.y - last_h) * 0.5f))));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    if (!ImGui::IsPopupOpen("confirm")) ImGui::OpenPopup("confirm");
    // No keyboard navigation and no default button: only a click decides.
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                                   ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus;
    const bool open = ImGui::BeginPopupModal("confirm", nullptr, flags);
    ImGui::PopStyleVar(3);
    if (!open) return;
    // Dear ImGui lays a popup out hidden in the frame that opens it.
    if (!ImGui::GetCurrentWindow()->Hidden && !guard.drawn) {
        guard.drawn = true;
        frame_after(confirm_view::SETTLE + std::chrono::milliseconds(1));
    }

    // A copy: the dialog shows the plan of this frame, and confirming
    // empties the plan while the rows still draw.
    const std::vector<model::PlanItem> rows = plan;
    const confirm_view::Summary sums = confirm_view::summary(rows);
    bool cancel = false;
    bool confirm = false;

    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    widgets::Frame card;
    card.margin = widgets::Margin::all(MARGIN);
    card.radius = 14;
    card.fill = ink(col::RAISED);
    card.stroke = widgets::Stroke{1, widgets::overlay(16, 20)};
    card.shadow = theme::Shadow{ImVec2(0, 30), 80, 0, theme::Rgba{0, 0, 0, 170}};
    const widgets::Response drawn = card.show([&] {
        const platform::Said title = platform::say("Move these to the Trash?");
        widgets::wrapped(title, Family::Title, 20, ink(col::TEXT));
        widgets::wrapped(worded("{} · {} comes back once you empty the Trash", {sums.items, sums.bytes}),
                         Family::Proportional, 13, ink(col::MUTED));
        widgets::space(12);
        rows_box(rows, folders.home);
        widgets::space(12);
        const platform::Said note =
            platform::say("Kestrane checks each one again right before it moves. Anything that changed or is in use "
                          "stays where it is. Everything goes to the Trash, so you can put it back.");
        widgets::wrapped(note, Family::Proportional, 13, ink(col::MUTED));
        widgets::space(16);
        const float gap = ImGui::GetStyle().ItemSpacing.x;
        const float confirm_w = widgets::button_width(CONFIRM, Icon::Trash2, ButtonKind::Filled);
        const float cancel_w = widgets::button_width("Cancel", Icon::None, ButtonKind::Outlined);
        const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - confirm_w - gap - cancel_w));
        const widgets::Response no =
            widgets::button_sized("Cancel", Icon::None, ButtonKind::Outlined, cancel_w, BUTTON_HEIGHT, true);
        cancel = no.clicked;
        ImGui::SameLine(0, gap);
        const widgets::Response yes =
            widgets::button_sized(CONFIRM, Icon::Trash2, ButtonKind::Filled, confirm_w, BUTTON_HEIGHT, true);
        // The press must begin on the button, made once the dialog has been
        // on screen for a while. A press the window has no moment for is
        // not taken.
        if (ImGui::IsItemActivated()) {
            const std::optional<Instant> made = desktop.pressed();
            guard.press_early = !guard.shown || !made || !confirm_view::deliberate(*guard.shown, *made);
        }
        confirm = yes.clicked && !guard.press_early;
    });
    ImGui::PopStyleVar();
    storage->SetFloat(height_key, drawn.rect.GetHeight());

    if (cancel || confirm) {
        confirm_dialog.reset();
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
    if (!confirm) return;
    // The plan itself, read now: a scan that finished while the dialog was
    // open may have pruned it.
    model::Receipt receipt =
        model::move_plan(plan, "Reclaim", sys::TrashEnv::of(folders), sys::busy_paths());
    finish_receipt(std::move(receipt));
    // Emptied whatever happened to each item: what stayed is in the receipt.
    plan.clear();
}

}  // namespace app
