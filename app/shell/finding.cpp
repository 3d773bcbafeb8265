// One finding of the Reclaim page: its row, its tile and its launcher
// button. A row never changes the plan while it draws: what its control
// asks for goes onto the page's add list or its removals, which the page
// applies after drawing.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/kit/widgets.h"
#include "app/kit/wording.h"
#include "app/model/format.h"
#include "app/shell/app.h"
#include "app/shell/finding_view.h"
#include "app/shell/words.h"
#include "base/text.h"
#include "engine/games.h"

namespace app {

namespace {

namespace col = theme::col;
using theme::Family;
using widgets::Response;

constexpr float PAD_X = 14;
constexpr float PAD_Y = ROW_PAD_Y;
// Sits past the tile, so separators line up with the text, not the row's edge.
constexpr float LINE_FROM = 62;  // the separator's start, from the row's left edge
constexpr float TILE = ROW_TILE;
constexpr float TILE_GAP = 8;
constexpr float LINE_GAP = ROW_LINE_GAP;
// The control's width, used both for the drawn control and for the empty area that stands in when
// there is none.
constexpr float CONTROL = 78;
constexpr float CONTROL_HEIGHT = ROW_CONTROL_HEIGHT;
constexpr float SIDE_GAP = 12;
constexpr float SIZES_HEIGHT = ROW_SIZES_HEIGHT;
constexpr float TITLE_EM = ROW_TITLE_EM;
constexpr float DETAIL_EM = ROW_DETAIL_EM;
constexpr float SIZE_EM = 14.5f;
constexpr float DISK_EM = 11.5f;
// Corner radius of the tile's fill and of the brand tile.
constexpr uint8_t RADIUS = 8;
// Alpha of the class colour behind the glyph, so the fill is a faint tint of the glyph's own
// colour.
constexpr uint8_t GLYPH_TINT = 40;
// Each side of an application's icon grows by 3, so a 32-pixel tile draws a 38-pixel icon.
constexpr float APP_ICON_GROW = 3;

struct ClassLook {
    Icon icon;
    size_t colour;
};
// finding_tile indexes this table by the numeric value of RuleClass, so the entries must stay in
// that enum's order.
constexpr ClassLook CLASS_LOOKS[] = {
    {Icon::RefreshCw, col::ACCENT},
    {Icon::Hammer, col::DEVELOPER},
    {Icon::Eye, col::CAUTION},
    {Icon::Lock, col::SUCCESS},
};

// Hover texts for the controls that cannot be clicked and for the "on disk" line.
constexpr std::string_view IN_USE_WHY = "A running program or open app uses it, so it stays until that stops.";
constexpr std::string_view IN_FOLDER_WHY = "Its folder is in the plan";
constexpr std::string_view SHARED_BLOCKS_WHY =
    "Some of its blocks are shared with copies elsewhere (APFS clones or hard links), so less comes back than it "
    "takes up.";

// Text with its top at `top` and its right edge at `right`.
void text_right(paint::Painter& p, float right, float top, Family family, float em, theme::Rgba ink,
                std::string_view text) {
    // Measuring first and then subtracting the width puts the text's right edge at `right`.
    p.text(ImVec2(right - widgets::measure(family, em, text).x, top), family, em, ink, text);
}

}  // namespace

// Draws one finding row. It gathers the row's state, title and "on disk" decision, and lays out
// its text with row_text, which also sets the row's height. It then reserves the whole row as a
// hover item, paints the tile, texts and sizes, and places the control that finding_control picks.
// Clicks become entries in `asks`; the plan is never changed here. Finally the cursor moves to the
// row's bottom so the next row follows.
void App::finding_row(const model::Analysis& analysis, const Finding& finding, bool first, bool in_tool,
                      Asks& asks) {
    const Rule& rule = rules::RULES.at(finding.rule);
    const Node& node = analysis.tree.node(finding.node);
    const std::string path = analysis.tree.path(finding.node);
    // Uses the App's own plan and in-use snapshot, so the control reflects them as they are in
    // this frame.
    const RowState state = row_state(analysis, finding, in_tool, plan, in_use);
    const std::string title = finding_title(analysis, finding.rule, finding.node);
    const bool on_disk = shows_on_disk(node.alloc, node.reclaim);

    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const RowFonts fonts = row_fonts();
    // The explanation's lines and so the row's height: the page places the
    // in-tool group's rows by the same measure.
    const RowText text =
        row_text(finding_detail(rule, games::about(path), in_tool), rule.command, in_tool, width, fonts);
    const ImRect row(at, ImVec2(at.x + width, at.y + text.height));

    // The node id scopes the widget ids, so the "Added" and "Add" buttons of different rows stay
    // distinct.
    ImGui::PushID(static_cast<int>(finding.node));
    // Reserves the whole row as one hover-only item. Its path hover text is set at the end, and
    // only when no part of the row has its own.
    const Response whole = widgets::allocate(row.GetSize(), widgets::Sense::Hover);
    const float left = row.Min.x + PAD_X;
    const float right = row.Max.x - PAD_X;
    const float top = row.Min.y + PAD_Y;
    const float text_x = left + TILE + TILE_GAP;
    const float text_w = text.text_width;
    const float control_x = right - CONTROL;
    const float sizes_right = control_x - SIDE_GAP;
    {
        widgets::Canvas canvas;
        // The first row of a group has no separator above it.
        if (!first) canvas->line(ImVec2(row.Min.x + LINE_FROM, row.Min.y), ImVec2(row.Max.x, row.Min.y), theme::line());
        finding_tile(*canvas, Rect{left, top, left + TILE, top + TILE}, analysis, finding);
        {
            // Clipping to the text column stops a long title or line from running under the sizes.
            paint::Clip clip(*canvas, ImRect(text_x, row.Min.y, text_x + text_w, row.Max.y));
            canvas->text(ImVec2(text_x, top), Family::Semibold, TITLE_EM, theme::colour(col::TEXT), title);
            float y = top + fonts.title_height + LINE_GAP;
            for (const std::string& line : text.detail) {
                canvas->text(ImVec2(text_x, y), Family::Proportional, DETAIL_EM, theme::colour(col::MUTED), line);
                y += fonts.line_height;
            }
        }
        // The reclaimable size is drawn in the accent colour, or in the body colour for rows
        // cleaned up inside their tool.
        text_right(*canvas, sizes_right, top, Family::MonoMedium, SIZE_EM,
                   theme::colour(in_tool ? col::BODY : col::ACCENT), platform::say(model::bytes(node.reclaim)).str());
    }
    bool over_part = false;
    if (on_disk) {
        const std::string disk = fill(platform::say("{} on disk").str(), {model::bytes(node.alloc)});
        // The size line's height is measured on "0", so the "on disk" line sits just below the
        // size whatever its digits.
        const float size_h = widgets::measure(Family::MonoMedium, SIZE_EM, "0").y;
        const ImVec2 extent = widgets::measure(Family::Proportional, DISK_EM, disk);
        const ImVec2 disk_at(sizes_right - extent.x, top + size_h);
        {
            widgets::Canvas canvas;
            canvas->text(disk_at, Family::Proportional, DISK_EM, theme::colour(col::FAINT), disk);
        }
        // The "on disk" line gets its own hover rectangle so the shared-blocks explanation shows
        // there instead of the path.
        const Response r = widgets::sense(ImRect(disk_at, ImVec2(disk_at.x + extent.x, disk_at.y + extent.y)),
                                          widgets::Sense::Hover);
        r.hover_text(SHARED_BLOCKS_WHY);
        over_part = r.hovered;
    }

    // The control, vertically in the middle of the size column.
    ImGui::SetCursorScreenPos(ImVec2(control_x, top + (SIZES_HEIGHT - CONTROL_HEIGHT) * 0.5f));
    switch (finding_control(state)) {
        case FindingControl::Launcher:
            // For an in-tool row with no game, an empty hover area of the control's size stands
            // in, so IsItemHovered below has an item to test.
            if (!launcher_button(path, asks)) widgets::allocate(ImVec2(CONTROL, CONTROL_HEIGHT), widgets::Sense::Hover);
            over_part = over_part || ImGui::IsItemHovered();
            break;
        case FindingControl::Toggle: {
            const Response r = widgets::added_toggle("Added", CONTROL);
            // finding_control returns Toggle only when `planned` holds a value, so it is set here.
            if (r.clicked) asks.push_back(ask::PlanRemove{*state.planned});
            over_part = over_part || r.hovered;
            break;
        }
        case FindingControl::InFolder: {
            const Response r = widgets::state("Added", Icon::Check, CONTROL);
            r.hover_text(IN_FOLDER_WHY);
            over_part = over_part || r.hovered;
            break;
        }
        case FindingControl::InUse: {
            const Response r = widgets::state("In use", Icon::None, CONTROL);
            r.hover_text(IN_USE_WHY);
            over_part = over_part || r.hovered;
            break;
        }
        case FindingControl::Kept: {
            const Response r = widgets::state("Kept", Icon::None, CONTROL);
            // finding_control returns Kept only when `refusal` holds a value.
            r.hover_text(*state.refusal);
            over_part = over_part || r.hovered;
            break;
        }
        case FindingControl::Add: {
            const Response r =
                widgets::button_sized("Add", Icon::Plus, widgets::ButtonKind::Plain, CONTROL, CONTROL_HEIGHT, true);
            if (r.clicked) asks.push_back(ask::PlanAdd{{finding.node}});
            over_part = over_part || r.hovered;
            break;
        }
    }
    // Over the row's parts their own hover text shows; elsewhere, the path.
    if (!over_part) whole.hover_data(tilde(text::lossy_utf8(path)));
    // The cursor moves back to the row's left edge at its bottom. The zero-size Dummy records that
    // position, so the next row starts below this one.
    ImGui::SetCursorScreenPos(ImVec2(row.Min.x, row.Max.y));
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::PopID();
}

// Tries three looks in order and stops at the first one that paints: the owning application's
// icon, the rule's brand tile, then the rule class's glyph on a tinted fill.
void App::finding_tile(paint::Painter& painter, const Rect& rect, const model::Analysis& analysis,
                       const Finding& finding) {
    const Rule& rule = rules::RULES.at(finding.rule);
    const ImRect r(rect.x0, rect.y0, rect.x1, rect.y1);
    if (const std::optional<std::string_view> app = tile_app_id(rule.id, analysis.tree.path(finding.node))) {
        if (const std::optional<std::string> file = icons.for_bundle(*app)) {
            ImRect grown = r;
            grown.Expand(APP_ICON_GROW);
            // When the icon cannot be painted, drawing falls through to the brand tile and then
            // the glyph.
            if (icons.paint(painter, grown, *file)) return;
        }
    }
    if (!rule.brand.empty() && brands.tile(textures, painter, r, rule.brand, RADIUS)) return;
    const ClassLook look = CLASS_LOOKS[static_cast<size_t>(rule.rule_class)];
    const theme::Rgba ink = theme::colour(look.colour);
    painter.fill(r, theme::at_alpha(ink, GLYPH_TINT), RADIUS);
    // The glyph takes 56% of the tile's width, rounded. Example: 32 × 0.56 = 17.92 gives 18,
    // centred in the tile.
    const float side = std::round(r.GetWidth() * 0.56f);
    const ImVec2 c = r.GetCenter();
    icons::paint(painter, ImVec2(c.x - side * 0.5f, c.y - side * 0.5f), ImVec2(c.x + side * 0.5f, c.y + side * 0.5f),
                 look.icon, ink);
}

// Draws nothing and returns false when the path names no known game. The caller then reserves the
// space itself.
bool App::launcher_button(std::string_view path, Asks& asks) {
    const std::optional<Game> game = games::about(path);
    if (!game) return false;
    const Response r = widgets::button_sized("Open", Icon::None, widgets::ButtonKind::Plain, CONTROL, CONTROL_HEIGHT, true);
    r.hover_text(fill("Opens {} to uninstall it or move it", {launcher_name(*game)}));
    // The link goes to xdg-open as one argument, never through a shell.
    if (r.clicked) asks.push_back(ask::OpenLink{game->uninstall_link()});
    return true;
}

}  // namespace app
