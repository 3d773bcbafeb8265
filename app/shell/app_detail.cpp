// The app detail panel beside the Apps page: the picked application's icon,
// name and version, where its desktop entry lies, what it takes and left
// behind, and a button that shows the entry's folder in the file manager.
// It lists what was left behind and offers no way to remove any of it. What
// it shows comes from app_detail_view; this file paints it.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "app/kit/icons.h"
#include "app/kit/widgets.h"
#include "app/kit/wording.h"
#include "app/shell/app.h"
#include "app/shell/app_detail_view.h"

namespace app {

namespace {

using theme::Family;
namespace col = theme::col;

constexpr float INSET = 16;
constexpr float ICON = 40;
constexpr float ICON_INSET = 4;
constexpr float TILE_RADIUS = 10;
constexpr uint8_t TILE_ALPHA = 40;
constexpr float SIZE_ROOM = 76;  // kept at a leftover row's end for its size
constexpr float PATH_EM = 12;
constexpr float BYTES_EM = 12.5f;
constexpr float TEXT_EM = 13;

// The icon, or the tile with the app-window glyph while there is none.
void icon_square(const std::optional<std::string>& icon, const appicons::Icons& icons) {
    const widgets::Response r = widgets::allocate(ImVec2(ICON, ICON), widgets::Sense::Hover);
    widgets::Canvas canvas;
    const ImRect inner(r.rect.Min.x + ICON_INSET, r.rect.Min.y + ICON_INSET, r.rect.Max.x - ICON_INSET,
                       r.rect.Max.y - ICON_INSET);
    if (icon && icons.paint(*canvas, inner, *icon)) return;
    const theme::Rgba accent = theme::colour(col::ACCENT);
    canvas->fill(r.rect, theme::at_alpha(accent, TILE_ALPHA), TILE_RADIUS);
    widgets::glyph(*canvas, r.rect.GetCenter(), std::round(ICON * 0.56f), Icon::AppWindow, accent);
}

// The icon with the name and the version beside it.
void header(const AppDetail& d, const appicons::Icons& icons) {
    icon_square(d.icon, icons);
    ImGui::SameLine();
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 1));
    widgets::wrapped(d.name, Family::Semibold, 17, theme::colour(col::TEXT));
    widgets::wrapped(d.version, Family::Proportional, TEXT_EM, theme::colour(col::MUTED));
    ImGui::PopStyleVar();
    ImGui::EndGroup();
}

// One leftover: its path cut at the start to leave room for its size, the
// whole path on hover, and the size at the right end.
void leftover_row(const LeftoverLine& line, std::string_view home) {
    const float width = ImGui::GetContentRegionAvail().x;
    const float height = std::max(widgets::measure(Family::Monospace, PATH_EM, "/").y,
                                  widgets::measure(Family::Monospace, BYTES_EM, "0").y);
    const widgets::Response r = widgets::allocate(ImVec2(width, height), widgets::Sense::Hover);
    const std::string shown = widgets::path_tail(line.path, home, Family::Monospace, PATH_EM, width - SIZE_ROOM);
    const float cy = r.rect.GetCenter().y;
    const ImVec2 path_size = widgets::measure(Family::Monospace, PATH_EM, shown);
    widgets::sense(ImRect(r.rect.Min.x, r.rect.Min.y, r.rect.Min.x + path_size.x, r.rect.Max.y),
                   widgets::Sense::Hover)
        .hover_data(line.path);
    if (!ImGui::IsItemVisible()) return;
    widgets::Canvas canvas;
    widgets::text_at(*canvas, r.rect.Min.x, cy, Family::Monospace, PATH_EM, theme::colour(col::BODY), shown);
    const float w = widgets::measure(Family::Monospace, BYTES_EM, line.bytes).x;
    widgets::text_at(*canvas, r.rect.Max.x - w, cy, Family::Monospace, BYTES_EM, theme::colour(col::ACCENT),
                     line.bytes);
}

// A sentence of the system in this system's wording, wrapped.
void said_wrapped(std::string_view text, Family family, float em, size_t colour) {
    const platform::Said said = platform::say(text);
    widgets::wrapped(said, family, em, theme::colour(colour));
}

// The panel's content below the header; whether "Show in Finder" was clicked.
bool described(const AppDetail& d, const appicons::Icons& icons, std::string_view home) {
    const ImVec2 spacing = ImGui::GetStyle().ItemSpacing;
    header(d, icons);
    widgets::space(6);
    widgets::wrapped(d.entry, Family::Monospace, 12.5f, theme::colour(col::FAINT));
    widgets::space(12);
    widgets::figs({"App", d.size, theme::colour(col::TEXT)}, {"Left behind", d.left, theme::colour(col::BODY)});
    widgets::space(10);
    widgets::kv("Last opened", d.last_opened);
    widgets::space(12);
    widgets::rule();
    widgets::space(10);
    said_wrapped("Files it left behind", Family::Semibold, TEXT_EM, col::TEXT);
    widgets::space(4);
    if (d.leftovers.empty()) {
        said_wrapped("Nothing in your Library that Kestrane can find.", Family::Proportional, TEXT_EM, col::FAINT);
    }
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(spacing.x, 4));
    for (size_t i = 0; i < d.leftovers.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        leftover_row(d.leftovers[i], home);
        ImGui::PopID();
    }
    ImGui::PopStyleVar();
    widgets::space(14);
    widgets::note(d.note, theme::colour(col::MUTED));
    widgets::space(8);
    return widgets::button("Show in Finder", Icon::ExternalLink, widgets::ButtonKind::Outlined);
}

}  // namespace

void App::app_detail(const Rect& area, Asks& asks) {
    {
        widgets::Canvas canvas;
        canvas->line(ImVec2(area.x0 + 0.5f, area.y0), ImVec2(area.x0 + 0.5f, area.y1), theme::line());
    }
    if (!apps_page.apps) return;
    // A copy of the row taken now: nothing the panel does while drawing can
    // pull it from under it.
    const std::optional<AppDetail> detail = app_detail_of(*apps_page.apps, apps_page.selected_app);

    ImGui::SetCursorScreenPos(ImVec2(area.x0, area.y0));
    ImGui::BeginChild("appdetail", ImVec2(std::max(area.width(), 1.0f), std::max(area.height(), 1.0f)), false,
                      ImGuiWindowFlags_NoBackground);
    bool reveal = false;
    widgets::Frame frame;
    frame.margin = widgets::Margin::all(INSET);
    frame.show([&] {
        if (!detail) {
            widgets::note("Pick an app to see its size, when you last opened it, and every file it left in your "
                          "Library.",
                          theme::colour(col::MUTED));
        } else {
            reveal = described(*detail, icons, folders.home);
        }
    });
    ImGui::EndChild();
    if (reveal) asks.push_back(ask::Reveal{detail->reveal});
}

}  // namespace app
