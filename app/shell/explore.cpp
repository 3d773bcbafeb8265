// The Explore page: the disk map of one folder above the list of its
// children, the rescan pill over the map while a new scan runs, and the
// tip over the map's hovered tile.
//
// The list builds only the rows in view. Its scroll range is the whole
// child count at 32 points a row, which for a few hundred thousand children
// passes 2^24 points, where a float no longer holds every whole point: the
// range is given to Dear ImGui exactly (count × 32) instead of being summed
// from the cursor, so the last row ends on the list's bottom edge.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

#include "app/kit/icons.h"
#include "app/kit/label.h"
#include "app/kit/map_paint.h"
#include "app/kit/paint.h"
#include "app/kit/theme.h"
#include "app/kit/widgets.h"
#include "app/kit/wording.h"
#include "app/model/format.h"
#include "app/shell/app.h"
#include "app/shell/explore_view.h"
#include "base/text.h"
#include "engine/rules.h"

namespace app {

namespace {

using theme::Family;
namespace col = theme::col;

constexpr float ROW = 32;
constexpr float HEADER = 30;
constexpr float EM = 13;
constexpr float NAME_X = 50;          // the name, the bar and the header's "Name", from the left edge
constexpr float NAME_AREA_LESS = 472; // the name area is the row's width less this
constexpr float BADGE_ROOM = 90;      // taken from the name's width when a badge follows
constexpr float BADGE_GAP = 8;        // between the name and its badge
// Where the name area is too narrow for both: the least the name keeps
// (some characters and the ellipsis), and the space a badge leaves before
// the "On disk" figure.
constexpr float NAME_MIN = 56;
constexpr float BADGE_BEFORE_FIGURE = 12;
constexpr float BADGE_PAD = 14;       // a badge's width beyond its text
// Right edges of the four columns, from the row's (or header's) right edge.
constexpr float ON_DISK_AT = 322;
constexpr float COMES_BACK_AT = 208;
constexpr float ITEMS_AT = 124;
constexpr float MODIFIED_AT = 14;
// The header's click targets, from the right edge: [from, to].
constexpr float ON_DISK_TARGET[2] = {414, 322};
constexpr float COMES_BACK_TARGET[2] = {312, 208};

constexpr auto PILL_FRAMES = std::chrono::milliseconds(30);
constexpr float TIP_MARGIN_X = 13;
constexpr float TIP_MARGIN_Y = 12;
constexpr float KV_LINE = 30;  // the height of widgets::kv's lines
// Room around the tip's card inside its window, for the shadow.
constexpr float TIP_ROOM = 60;

constexpr std::string_view DASH = "\u2014";

theme::Rgba ink(size_t index) { return theme::colour(index); }

// Text whose right edge is at x, centred on cy.
void text_right(paint::Painter& p, float x, float cy, Family family, theme::Rgba colour, std::string_view text) {
    widgets::text_at(p, x - widgets::measure(family, EM, text).x, cy, family, EM, colour, text);
}

// A row's name fitted to its room, and the text of its badge: the name gets
// the name area less BADGE_ROOM, as long as that leaves it NAME_MIN. Where
// it would not, the name keeps NAME_MIN and the badge gives way: it is shown
// whole in what is left before the row's "On disk" figure (`figure_at`,
// from the row's left edge), or not at all, and the name then has the whole
// area. A badge cut short would say nothing.
struct NameAndBadge {
    std::string name;
    std::string badge;  // empty: none shown
};
NameAndBadge name_and_badge(const std::string& name, RowBadge badge, float area_w, float figure_at) {
    const std::string_view whole = badge == RowBadge::None ? std::string_view() : badge_text(badge);
    if (whole.empty()) return {widgets::fit_right(name, Family::Proportional, EM, area_w), {}};
    const platform::Said said = platform::say(whole);
    if (area_w - BADGE_ROOM >= NAME_MIN) {
        return {widgets::fit_right(name, Family::Proportional, EM, area_w - BADGE_ROOM), said.str()};
    }
    NameAndBadge out{widgets::fit_right(name, Family::Proportional, EM, std::min(area_w, NAME_MIN)), {}};
    const float name_end = NAME_X + widgets::measure(Family::Proportional, EM, out.name).x;
    const float room = figure_at - BADGE_BEFORE_FIGURE - (name_end + BADGE_GAP) - BADGE_PAD;
    if (widgets::measure(Family::Medium, 12, said).x <= room) {
        out.badge = said.str();
    } else {
        out.name = widgets::fit_right(name, Family::Proportional, EM, area_w);
    }
    return out;
}

// The rescan pill over the map's top-left corner: the item count so far and
// a turning arc.
void rescan_pill(paint::Painter& p, const Rect& map, uint64_t items, double seconds) {
    const platform::Said templ = platform::say("Reading folders · {} items");
    const std::string text = fill(templ.view(), {model::count(items)});
    const float w = widgets::measure(Family::Proportional, EM, text).x;
    const ImRect pill(map.x0 + 14, map.y0 + 12, map.x0 + 14 + w + 44, map.y0 + 12 + 30);
    p.fill(pill, ink(col::RAISED), 15);
    p.stroke(pill, theme::line(), 1, 15);
    const float cy = pill.GetCenter().y;
    widgets::text_at(p, pill.Min.x + 32, cy, Family::Proportional, EM, ink(col::BODY), text);
    // A ring of radius 5 stroked 2 wide: a circle 12 across holding the
    // stroke inside it.
    const ImVec2 c(pill.Min.x + 17, cy);
    constexpr float R = 5;
    p.stroke(ImRect(c.x - R - 1, c.y - R - 1, c.x + R + 1, c.y + R + 1), theme::at_alpha(ink(col::CAUTION), 60), 2,
             R + 1);
    const double start = std::fmod(6.0 * seconds, 2 * std::numbers::pi);
    ImVec2 prev;
    for (int i = 0; i <= 10; ++i) {
        const double a = start + 0.16 * i;
        const ImVec2 at(c.x + R * static_cast<float>(std::cos(a)), c.y + R * static_cast<float>(std::sin(a)));
        if (i > 0) p.line(prev, at, ink(col::CAUTION), 2);
        prev = at;
    }
}

// Where the list's rows lie. Dear ImGui keeps the scroll position as a
// float, which past 2^24 points (some 524,000 rows) holds only every second
// point, so neither the rows' positions worked out from it nor the end of
// its range need be where the rows are. The rows are placed here instead
// from an offset in double precision: the scroll position's share of its
// range times the rows' exact range. At either end of the range the offset
// is exact, so scrolled to its end the list shows its last row ending on the
// bottom edge; in between it differs from the scroll position by less than
// a point.
struct RowPlacement {
    double top = 0;     // where the first row starts while the list is not scrolled
    double offset = 0;  // how far the list is scrolled
    int first = 0;      // the rows in view, [first, end)
    int end = 0;

    float y(int row) const { return static_cast<float>(top + static_cast<double>(row) * ROW - offset); }
};

RowPlacement place_rows(const ImGuiWindow& list, int count) {
    RowPlacement r;
    const double view = list.InnerRect.GetHeight();
    const double range = std::max(0.0, static_cast<double>(count) * ROW - view);
    const double scroll_max = list.ScrollMax.y;
    r.top = list.InnerRect.Min.y;
    r.offset = scroll_max > 0 ? std::clamp(static_cast<double>(list.Scroll.y) / scroll_max, 0.0, 1.0) * range : 0;
    r.first = std::clamp(static_cast<int>(std::floor(r.offset / ROW)), 0, count);
    r.end = std::clamp(static_cast<int>(std::ceil((r.offset + view) / ROW)), r.first, count);
    return r;
}

// The list's header over `strip`: "Name" from the strip's left edge, the
// four column heads and the two sort targets from `right`, the right edge
// of the rows below. A scroll bar narrows the rows and not the strip, so
// the heads are placed from the rows' edge to stand over their figures.
void list_header(const ExplorePage& e, const Rect& strip, float right, Asks& asks) {
    {
        widgets::Canvas canvas;
        paint::Painter& p = *canvas;
        p.fill(ImRect(strip.x0, strip.y1 - 1, strip.x1, strip.y1), theme::line());
        const float cy = (strip.y0 + strip.y1) / 2;
        const platform::Said name = platform::say("Name");
        widgets::text_at(p, strip.x0 + NAME_X, cy, Family::Proportional, EM, ink(col::FAINT), name);
        const bool on_disk = e.size_measure == SizeMeasure::OnDisk;
        const platform::Said disk = platform::say("On disk");
        const platform::Said back = platform::say("Comes back");
        const platform::Said items = platform::say("Items");
        const platform::Said modified = platform::say("Modified");
        auto sort_head = [&](const platform::Said& text, float at, bool chosen) {
            text_right(p, right - at, cy, chosen ? Family::Medium : Family::Proportional,
                       ink(chosen ? col::TEXT : col::FAINT), text);
        };
        sort_head(disk, ON_DISK_AT, on_disk);
        sort_head(back, COMES_BACK_AT, !on_disk);
        text_right(p, right - ITEMS_AT, cy, Family::Proportional, ink(col::FAINT), items);
        text_right(p, right - MODIFIED_AT, cy, Family::Proportional, ink(col::FAINT), modified);
    }
    const float (*targets[2])[2] = {&ON_DISK_TARGET, &COMES_BACK_TARGET};
    for (int i = 0; i < 2; ++i) {
        ImGui::PushID("sortcol");
        const ImGuiID id = ImGui::GetCurrentWindow()->GetID(i);
        ImGui::PopID();
        const ImRect target(right - (*targets[i])[0], strip.y0, right - (*targets[i])[1], strip.y1);
        if (widgets::sense(target, widgets::Sense::Click, id).clicked) {
            asks.push_back(ask::MeasureBy{i == 0 ? SizeMeasure::OnDisk : SizeMeasure::ComesBack});
        }
    }
}

// The list column: the header with its sort targets, then the rows in view.
// What the rows ask for is applied once the list is drawn; the header comes
// last, once the rows' width is known.
void list_column(App& app, const model::Analysis& a, const Rect& l, Asks& asks) {
    ExplorePage& e = app.explore_page;
    const Tree& tree = a.tree;
    // The folder may have changed on the map this frame.
    if (e.folder >= tree.size()) e.folder = 0;
    const std::vector<uint32_t>& children =
        shown_children(e.children_cache, tree, e.folder, e.size_measure, e.filter_text);
    const uint64_t scale = bar_scale(tree, children, e.size_measure);

    const Rect strip{l.x0, l.y0, l.x1, std::min(l.y1, l.y0 + HEADER)};
    const Rect body{l.x0, strip.y1, l.x1, l.y1};
    if (children.empty()) {
        list_header(e, strip, strip.x1, asks);
        const platform::Said said = platform::say(text::trim(e.filter_text).empty() ? "This folder is empty."
                                                                                    : "Nothing here matches the filter.");
        const float w = widgets::measure(Family::Proportional, EM, said).x;
        widgets::Canvas canvas;
        canvas->text(ImVec2((l.x0 + l.x1 - w) / 2, body.y0 + 14 + 50), Family::Proportional, EM, ink(col::FAINT), said);
        return;
    }
    if (body.height() <= 0 || body.width() <= 0) {
        list_header(e, strip, strip.x1, asks);
        return;
    }

    // What the rows asked for, applied once the list is drawn.
    std::optional<uint32_t> clicked, opened, menu;

    const int count = static_cast<int>(std::min<size_t>(children.size(), INT_MAX / 64));
    ImGui::SetCursorScreenPos(ImVec2(body.x0, body.y0));
    // The scroll range is the rows' exact height, not a sum of floats.
    ImGui::SetNextWindowContentSize(ImVec2(0, static_cast<float>(count) * ROW));
    ImGui::BeginChild("list", ImVec2(body.width(), body.height()), false, ImGuiWindowFlags_NoBackground);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    const float w = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    const float rows_right = ImGui::GetCursorScreenPos().x + w;
    const float area_w = w - NAME_AREA_LESS;
    const bool dark = theme::palette().dark;
    ImDrawList* list_painter = ImGui::GetWindowDrawList();
    widgets::Canvas canvas;
    paint::Painter& p = *canvas;
    const RowPlacement rows = place_rows(*ImGui::GetCurrentWindow(), count);

    ImGuiListClipper clipper;
    clipper.Begin(count, ROW);
    // The clipper works out the rows in view from float positions; the ones
    // worked out here are never missed.
    clipper.ForceDisplayRangeByIndices(rows.first, rows.end);
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const uint32_t n = children[static_cast<size_t>(i)];
            const Node& node = tree.node(n);
            const float x0 = ImGui::GetCursorScreenPos().x, y0 = rows.y(i), x1 = x0 + w, cy = y0 + ROW / 2;
            ImGui::SetCursorScreenPos(ImVec2(x0, y0));

            ImGui::PushID(static_cast<int>(n));
            if (ImGui::InvisibleButton("row", ImVec2(w, ROW))) clicked = n;
            const bool hovered = ImGui::IsItemHovered();
            if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
                clicked = n;
                if (node.is_dir()) opened = n;
            }
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup) &&
                ImGui::IsMouseReleased(ImGuiMouseButton_Right)) {
                clicked = n;
                menu = n;
            }
            ImGui::PopID();

            row_bg(list_painter, Rect{x0, y0, x1, y0 + ROW}, hovered, app.selected == n);
            const theme::Rgba tint = ink(std::min<uint8_t>(a.tint(n), 5));

            // The icon: a tool's logo, else a folder or a file in the tint.
            const ImRect square(x0 + 12, cy - 11, x0 + 34, cy + 11);
            const std::optional<size_t> covering = a.covering(n);
            const std::string_view brand = covering ? rules::RULES.at(a.findings.at(*covering).rule).brand : "";
            if (!app.brands.tile(app.textures, p, square, brand, 6)) {
                const ImVec2 c = square.GetCenter();
                if (node.is_dir()) {
                    widgets::folder(p, ImRect(c.x - 10.5f, c.y - 8.5f, c.x + 10.5f, c.y + 8.5f), tint);
                } else {
                    p.fill(square, theme::at_alpha(tint, 40), 6);
                    widgets::glyph(p, c, std::round(22 * 0.56f), Icon::File, tint);
                }
            }

            // The name as stored, and at most one badge after it.
            const std::string path = tree.path(n);
            const RowBadge badge = row_badge(a, app.history, &app.figures.trash_count, app.plan, n, path);
            const std::string on_disk = model::bytes(node.alloc);
            const NameAndBadge shown = name_and_badge(one_line(tree.name(n)), badge, area_w,
                                                      w - ON_DISK_AT - widgets::measure(Family::Monospace, EM, on_disk).x);
            p.text(ImVec2(x0 + NAME_X, y0 + 6), Family::Proportional, EM, ink(col::TEXT), shown.name);
            if (!shown.badge.empty()) {
                const float name_w = widgets::measure(Family::Proportional, EM, shown.name).x;
                const size_t badge_ink =
                    badge == RowBadge::InTrash ? col::SUCCESS : badge == RowBadge::InPlan ? col::ACCENT : col::FAINT;
                widgets::paint_badge(p, shown.badge, ink(badge_ink), x0 + NAME_X + name_w + BADGE_GAP, y0 + 13);
            }

            // The size bar over the name area.
            if (area_w > 0) {
                const ImRect track(x0 + NAME_X, y0 + 23, x0 + NAME_X + area_w, y0 + 26);
                p.fill(track, theme::overlay(dark ? 15 : 12), 2);
                const float filled = bar_fill(area_w, size_under(node, e.size_measure), scale);
                p.fill(ImRect(track.Min.x, track.Min.y, track.Min.x + filled, track.Max.y), tint, 2);
            }

            text_right(p, x1 - ON_DISK_AT, cy, Family::Monospace, ink(col::BODY), on_disk);
            if (hides_comes_back(a, n)) {
                text_right(p, x1 - COMES_BACK_AT, cy, Family::Monospace, ink(col::FAINT), DASH);
            } else {
                text_right(p, x1 - COMES_BACK_AT, cy, Family::Monospace, ink(col::ACCENT), model::bytes(node.reclaim));
            }
            text_right(p, x1 - ITEMS_AT, cy, Family::Monospace, ink(col::BODY), items_text(node));
            text_right(p, x1 - MODIFIED_AT, cy, Family::Monospace, ink(col::MUTED), model::date(node.mtime, false));
        }
    }
    clipper.End();
    ImGui::PopStyleVar();

    // One menu for the whole list: a menu inside a row would close as soon
    // as the row scrolls out of view.
    if (menu) {
        e.list_menu_node = menu;
        ImGui::OpenPopup("row menu");
    }
    if (ImGui::BeginPopup("row menu")) {
        if (e.list_menu_node && *e.list_menu_node < tree.size()) {
            app.item_menu(a, *e.list_menu_node, asks);
        } else {
            ImGui::CloseCurrentPopup();  // a new analysis came in while it was open
        }
        ImGui::EndPopup();
    }
    ImGui::EndChild();
    list_header(e, strip, rows_right, asks);

    if (clicked) asks.push_back(ask::Select{clicked});
    if (opened) {
        asks.push_back(ask::OpenFolder{*opened});
        asks.push_back(ask::Select{});
    }
}

}  // namespace

void App::explore(const Rect& area, Asks& asks) {
    if (!analysis) return;
    // Kept for the whole frame, whatever the page's clicks do.
    const std::shared_ptr<const model::Analysis> shown = analysis;
    const model::Analysis& a = *shown;
    const Tree& tree = a.tree;
    ExplorePage& e = explore_page;
    if (e.folder >= tree.size()) e.folder = 0;

    const ExploreSplit split = split_page(area);
    const Rect& m = split.map;

    // The map, laid out again only when its key changes.
    TileCache& t = e.tile_cache;
    const bool same_rect = t.rect.x0 == m.x0 && t.rect.y0 == m.y0 && t.rect.x1 == m.x1 && t.rect.y1 == m.y1;
    if (!t.list || t.node != e.folder || !same_rect || t.measure != e.size_measure) {
        const uint8_t metric = e.size_measure == SizeMeasure::ComesBack ? map::RECLAIMABLE : map::ALLOCATED;
        t = TileCache{e.folder, m, e.size_measure, map::layout(tree, e.folder, m, metric, 3)};
    }
    const map::MapResponse r = map::show(a, *t.list, selected, m);
    if (r.clicked) asks.push_back(ask::Select{r.clicked});
    if (r.opened) {
        asks.push_back(ask::OpenFolder{*r.opened});
        asks.push_back(ask::Select{});
    }
    // The menu opens over a tile only: over the gaps between tiles it would
    // name whatever tile was secondary-clicked before.
    if (r.secondary) {
        e.map_menu_node = r.secondary;
        ImGui::OpenPopup("map menu");
    }
    if (ImGui::BeginPopup("map menu")) {
        if (e.map_menu_node && *e.map_menu_node < tree.size()) {
            item_menu(a, *e.map_menu_node, asks);
        } else {
            ImGui::CloseCurrentPopup();  // a new analysis came in while it was open
        }
        ImGui::EndPopup();
    }

    {
        widgets::Canvas canvas;
        canvas->fill(ImRect(area.x0, m.y1, area.x1, m.y1 + 1), theme::line());
        if (scan.scan_job) {
            const uint64_t items = scan.scan_job->progress ? scan.scan_job->progress->read().items : 0;
            const double seconds = std::chrono::duration<double>(now().time_since_epoch()).count();
            rescan_pill(*canvas, m, items, seconds);
            frame_after(PILL_FRAMES);
        }
    }
    if (r.hovered) map_tip(a, r.hovered->node, r.hovered->pointer, m);

    list_column(*this, a, split.list, asks);
}

void App::map_tip(const model::Analysis& analysis, uint32_t node, ImVec2 pointer, const Rect& map) {
    const TipContent c = tip_content(analysis, node);
    const ImVec2 at = tip_position(pointer, map);
    // A window wider and taller than the card, so that the card's shadow is
    // not cut; it takes no input, so the pointer reaches the map through it.
    ImGui::SetNextWindowPos(ImVec2(at.x - TIP_ROOM, at.y - TIP_ROOM));
    ImGui::SetNextWindowSize(ImVec2(TIP_WIDTH + 2 * TIP_ROOM, ImGui::GetIO().DisplaySize.y));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(TIP_ROOM, TIP_ROOM));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::Begin("maptip", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleVar(2);
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 3));

    widgets::Frame card;
    card.margin = widgets::Margin::symmetric(TIP_MARGIN_X, TIP_MARGIN_Y);
    card.radius = 11;
    card.fill = ink(col::RAISED);
    card.stroke = widgets::Stroke{1, widgets::overlay(16, 20)};
    card.shadow = theme::Shadow{ImVec2(0, 18), 40, 0, theme::Rgba{0, 0, 0, 140}};
    card.show([&] {
        widgets::wrapped(c.name, Family::Semibold, 13, ink(col::TEXT));
        widgets::wrapped(c.path, Family::Monospace, 12, ink(col::FAINT));
        widgets::space(5);
        widgets::kv("On disk", c.on_disk);
        {
            // A line as tall as the key-value lines around it, so that the
            // column keeps one rhythm.
            const float avail = ImGui::GetContentRegionAvail().x;
            const widgets::Response r = widgets::allocate(ImVec2(avail, KV_LINE), widgets::Sense::Hover);
            const theme::StyleSpec body = theme::TEXT_STYLES[static_cast<size_t>(theme::TextStyle::Body)];
            const float cy = r.rect.GetCenter().y;
            widgets::Canvas canvas;
            const platform::Said label = platform::say("You'd get back");
            widgets::text_at(*canvas, r.rect.Min.x, cy, body.family, body.size, ink(col::MUTED), label);
            const platform::Said bytes = platform::say(c.comes_back);
            text_right(*canvas, r.rect.Max.x, cy, Family::Monospace, ink(col::ACCENT), bytes);
        }
        if (c.items) widgets::kv("Items", *c.items);
        widgets::kv("Modified", c.modified);
        if (c.rule) platform::label(platform::rich(*c.rule).in(Family::Medium).sized(12.5f).coloured(ink(col::ACCENT)));
    });
    ImGui::PopStyleVar();
    ImGui::End();
}

}  // namespace app
