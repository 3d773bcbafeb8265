// The Reclaim page: the findings in their groups, the figures on top and
// the plan or receipt card. What it shows comes from reclaim_view; this
// file lays it out and paints it. Its buttons only collect nodes to add and
// plan paths to take out; both are applied once the page is drawn.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/kit/widgets.h"
#include "app/kit/wording.h"
#include "app/model/format.h"
#include "app/shell/app.h"
#include "app/shell/finding_view.h"
#include "app/shell/page_caches.h"
#include "app/shell/reclaim_view.h"

namespace app {

namespace {

using reclaim_view::Group;
using theme::Family;
namespace col = theme::col;

constexpr float SIDE = 24;          // the page's margins left and right
constexpr float CARD_WIDTH = 330;   // the right column
constexpr float COLUMN_GAP = 22;
constexpr float SCROLL_BAR = 14;    // kept from the left column for its scroll bar
constexpr float CARD_TOP = 22;
constexpr float CARD_BOTTOM = 18;
constexpr float HEADER_BUTTONS = 190;  // the header's right part
constexpr float BUTTON_HEIGHT = 30;
constexpr float FOOTER_HEIGHT = 40;
constexpr float FOOTER_INSET = 16;
constexpr float GROUP_INSET = 2;   // a group's hairlines, across
constexpr float NAME_EM = 15;
constexpr float BODY_EM = 13;
constexpr float LINE_EM = 12.5f;

using widgets::Column;

// One line of text as a layout item of its own size.
void line(std::string_view text, Family family, float em, size_t colour) {
    const widgets::Response r = widgets::allocate(widgets::measure(family, em, text), widgets::Sense::Hover);
    if (!ImGui::IsItemVisible()) return;
    widgets::Canvas canvas;
    canvas->text(r.rect.Min, family, em, theme::colour(colour), text);
}

// The head of the page: the title, and the subtitle wrapped to the column.
void head() {
    widgets::page_head("Reclaim", "");
    widgets::space(2);
    const platform::Said sub = platform::say(
        "Every suggestion comes from a rule that names its source. Nothing is picked until you add it, and everything "
        "goes to the Trash, so it can be put back.");
    widgets::wrapped(sub, Family::Proportional, BODY_EM, theme::colour(col::MUTED));
}

void reclaim_figures(const ReclaimFigures& f) {
    const platform::Said safe = platform::say("Safe to clear now");
    const platform::Said more = platform::say("More you can choose");
    const std::string safe_bytes = model::bytes(f.safe);
    const std::string more_bytes = model::bytes(f.more);
    widgets::figs({safe, safe_bytes, theme::colour(col::ACCENT)}, {more, more_bytes, theme::colour(col::BODY)});
}

// A group's header: its name, note and count at the left, its add button at
// the right. Whether the button was clicked.
bool group_header(Group g, size_t n, uint64_t bytes, bool can_add) {
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 top = ImGui::GetCursorScreenPos();
    {
        Column left(std::max(width - HEADER_BUTTONS, 0.0f));
        const platform::Said name = platform::say(reclaim_view::group_name(g));
        line(name, Family::Semibold, NAME_EM, col::TEXT);
        const platform::Said note = platform::say(reclaim_view::group_note(g));
        widgets::wrapped(note, Family::Proportional, BODY_EM, theme::colour(col::MUTED));
        const std::string filled = group_line(n, bytes);
        const platform::Said count = platform::say(filled);
        line(count, Family::Proportional, LINE_EM, col::FAINT);
    }
    const float height = ImGui::GetItemRectSize().y;
    const std::optional<std::string_view> caption = add_all_caption(g);
    if (!caption) return false;
    const float w = widgets::button_width(*caption, Icon::Plus, widgets::ButtonKind::Outlined);
    const widgets::Overlay over(ImVec2(top.x + width - w, top.y + std::max(0.0f, (height - BUTTON_HEIGHT) / 2)));
    return widgets::button_sized(*caption, Icon::Plus, widgets::ButtonKind::Outlined, std::nullopt, BUTTON_HEIGHT,
                                 can_add)
        .hover_text(ADD_ALL_HOVER)
        .clicked;
}

// The footer under a group's rows; whether it was clicked.
bool group_footer(const GroupFold& fold, bool expanded) {
    const FooterTexts t = footer_texts(fold, expanded);
    const widgets::Row row = widgets::group_row(FOOTER_HEIGHT, fold.visible.empty(), true);
    if (ImGui::IsItemVisible()) {
        widgets::Canvas canvas;
        const float cy = row.inner.GetCenter().y;
        widgets::text_at(*canvas, row.inner.Min.x + FOOTER_INSET, cy, Family::Proportional, BODY_EM,
                         theme::colour(col::MUTED), t.left);
        const float right_w = widgets::measure(Family::Medium, BODY_EM, t.right).x;
        widgets::text_at(*canvas, row.inner.Max.x - FOOTER_INSET - right_w, cy, Family::Medium, BODY_EM,
                         theme::colour(col::ACCENT), t.right);
    }
    return row.response.clicked;
}

}  // namespace

void App::reclaim(const Rect& area, Asks& asks) {
    if (!analysis) return;
    // Held for the frame: nothing drawn below may outlive it.
    const std::shared_ptr<const model::Analysis> shown = analysis;
    const model::Analysis& a = *shown;
    const float column = std::max(area.width() - 2 * SIDE - CARD_WIDTH - COLUMN_GAP, 1.0f);
    const float content = std::max(column - SCROLL_BAR, 0.0f);

    ReclaimGroups& groups = *reclaim_page.groups;
    MovedPaths& moved = reclaim_page.moved_paths;
    const PathNodes& moved_nodes = moved.nodes(history, &figures.trash_count, a);
    groups.update(shown, moved_nodes, moved.nodes_built(), plan, reclaim_page.expanded_groups, in_use);

    ImGui::SetCursorScreenPos(ImVec2(area.x0 + SIDE, area.y0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::BeginChild("reclaim", ImVec2(column, std::max(area.height(), 1.0f)), false, ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleVar();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    {
        Column page(content);
        widgets::space(22);
        head();
        widgets::space(12);
        reclaim_figures(groups.figures());
        widgets::space(8);
        for (size_t k = 0; k < reclaim_view::GROUP_COUNT; ++k) {
            const ReclaimGroups::Shown& shown_group = groups.groups()[k];
            if (shown_group.list.empty()) continue;
            const auto g = static_cast<Group>(k);
            const bool expanded = reclaim_page.expanded_groups.contains(static_cast<uint8_t>(k));
            const GroupFold& fold = shown_group.fold;
            ImGui::PushID(static_cast<int>(k));
            widgets::space(18);
            if (group_header(g, shown_group.list.size(), shown_group.bytes, shown_group.can_add)) {
                asks.push_back(ask::PlanAdd{groups.addable(k, a, in_use)});
            }
            widgets::space(8);
            widgets::Frame frame = widgets::group();
            frame.margin.left = frame.margin.right = GROUP_INSET / 2;
            bool toggle = false;
            frame.show([&] {
                const bool in_tool = g == Group::InTool;
                // Only the rows in view are laid out, so an expanded group of
                // thousands stays cheap. The in-tool group's rows stand as
                // high as their wrapped text, so where each starts is worked
                // out once for the fold and the width; every other group's
                // rows are all as high as the first.
                if (in_tool && !fold.visible.empty()) {
                    const float row_width = ImGui::GetContentRegionAvail().x;
                    const std::vector<float>& tops =
                        groups.row_tops(k, a, row_width, row_fonts(), theme::atlas_generation());
                    const ImVec2 start = ImGui::GetCursorScreenPos();
                    const ImRect clip = ImGui::GetCurrentWindow()->ClipRect;
                    float from = clip.Min.y, to = clip.Max.y;
                    // As Dear ImGui's clipper does, the rows a keyboard move
                    // may land on are laid out too, out of view or not.
                    if (const ImGuiContext& ctx = *ImGui::GetCurrentContext(); ctx.NavMoveScoringItems) {
                        from = std::min(from, ctx.NavScoringNoClipRect.Min.y);
                        to = std::max(to, ctx.NavScoringNoClipRect.Max.y);
                    }
                    const auto [first, end] = rows_in_view(tops, from - start.y, to - start.y);
                    for (size_t i = first; i < end; ++i) {
                        ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + tops[i]));
                        finding_row(a, a.findings[fold.visible[i]], i == 0, true, asks);
                    }
                    // The rows out of view as empty space of their height.
                    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + tops.back()));
                    ImGui::Dummy(ImVec2(0, 0));
                } else if (!fold.visible.empty()) {
                    const float y0 = ImGui::GetCursorScreenPos().y;
                    finding_row(a, a.findings[fold.visible[0]], true, in_tool, asks);
                    const float row_height = ImGui::GetCursorScreenPos().y - y0;
                    ImGuiListClipper clipper;
                    clipper.Begin(static_cast<int>(fold.visible.size() - 1), row_height);
                    while (clipper.Step()) {
                        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                            finding_row(a, a.findings[fold.visible[static_cast<size_t>(i) + 1]], false, in_tool, asks);
                        }
                    }
                    clipper.End();
                }
                if (fold.footer) toggle = group_footer(fold, expanded);
            });
            if (toggle) {
                if (expanded) {
                    reclaim_page.expanded_groups.erase(static_cast<uint8_t>(k));
                } else {
                    reclaim_page.expanded_groups.insert(static_cast<uint8_t>(k));
                }
            }
            ImGui::PopID();
        }
        widgets::space(18);
        dupes_section(content, asks);
        widgets::space(28);
    }
    ImGui::PopStyleVar();
    ImGui::EndChild();

    // The right column: the card of the receipt just made, else the plan.
    const float card_x = area.x1 - SIDE - CARD_WIDTH;
    ImGui::SetCursorScreenPos(ImVec2(card_x, area.y0 + CARD_TOP));
    if (shown_receipt.open_receipt && *shown_receipt.open_receipt < history.receipts.size()) {
        receipt_card(*shown_receipt.open_receipt, CARD_WIDTH, asks);
    } else {
        plan_card(CARD_WIDTH, std::max(area.height() - CARD_TOP - CARD_BOTTOM, 0.0f), asks);
    }
}

}  // namespace app
