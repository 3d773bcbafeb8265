// The sidebar: the pages, the home volume, scan places, the theme switch and
// the mail drafts.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <string>

#include "app/kit/widgets.h"
#include "app/kit/wording.h"
#include "app/model/format.h"
#include "app/shell/app.h"
#include "app/shell/sidebar_view.h"
#include "base/paths.h"

namespace app {

namespace {

namespace col = theme::col;
using widgets::overlay;

// The hairline along the panel's right edge lies this far right of the
// content and runs this far below it.
constexpr float HAIRLINE_RIGHT = 9.5f;
constexpr float HAIRLINE_BELOW = 12;
// sidebar places an invisible button this tall at the top and adds its rectangle to drag_regions.
constexpr float BAND_HEIGHT = 46;  // the window drags by it

constexpr float BUTTON_HEIGHT = 30;
constexpr float BUTTON_GAP = 4;
constexpr float TRACK_HEIGHT = 30;
// 30 for the buttons, 8 of space, 30 for the theme track and 18 spare: 86 in all.
constexpr float ACCESS_HEIGHT = BUTTON_HEIGHT + 8 + TRACK_HEIGHT + 18;

constexpr float NAV_HEIGHT = 32;
constexpr float PLACE_HEIGHT = 30;
constexpr float ROW_TEXT_X = 36;  // from the row's left edge
constexpr float ROW_ICON_X = 18;  // the icon's centre, likewise
constexpr float PILL_HEIGHT = 18;
constexpr float PILL_RIGHT = 10;  // the pill ends this far left of the row's end

constexpr float CARD_HEIGHT = 66;
// This is 18 more than CARD_HEIGHT, which leaves room for the Trash line drawn at y + 70.
constexpr float CARD_HEIGHT_TRASH = 84;

struct Page {
    View view;
    Icon icon;
};
// nav looks up the icon as PAGES[page.value], so the entries must stay in the order of View's
// values; the order here is also the order of the rows.
constexpr std::array<Page, 6> PAGES = {{
    {View::Overview, Icon::Gauge},
    {View::Explore, Icon::LayoutGrid},
    {View::Search, Icon::Search},
    {View::Reclaim, Icon::Trash2},
    {View::Apps, Icon::AppWindow},
    {View::History, Icon::History},
}};

struct Segment {
    std::string_view caption;
    theme::Choice::Value choice;
    std::string_view tooltip;
};
// theme_switch splits the track into quarters (the 0.25), so that code must change with the number
// of segments.
constexpr std::array<Segment, 4> SEGMENTS = {{
    {"Auto", theme::Choice::System, "Follows macOS: light by day, dark when macOS is dark"},
    {"Light", theme::Choice::Light, "Always light"},
    {"Dark", theme::Choice::Graphite, "Always dark (graphite)"},
    {"Black", theme::Choice::Black, "Pure black, the highest contrast"},
}};

ImVec2 centre_left(const ImRect& r, float dx) { return ImVec2(r.Min.x + dx, (r.Min.y + r.Max.y) * 0.5f); }

// Text centred in r.
void text_centred(paint::Painter& p, const ImRect& r, theme::Family family, float em, theme::Rgba ink,
                  std::string_view text) {
    const ImVec2 size = widgets::measure(family, em, text);
    p.text(ImVec2(r.GetCenter().x - size.x * 0.5f, r.GetCenter().y - size.y * 0.5f), family, em, ink, text);
}

// The rectangle for the next `height` of the layout, as wide as what is left.
ImVec2 row_size(float height) { return ImVec2(std::max(ImGui::GetContentRegionAvail().x, 1.0f), height); }

// The home volume's card: what is used and free, and what waits in the
// Trash. A click scans the whole computer.
void volume_card(const App& a, Asks& asks, float& bar_width) {
    // The height is chosen before the allocation, so the card grows only while the Trash holds
    // bytes.
    const float height = a.figures.trash_bytes > 0 ? CARD_HEIGHT_TRASH : CARD_HEIGHT;
    const widgets::Response r = widgets::allocate(row_size(height), widgets::Sense::Click, widgets::id_for("volume"));
    r.hover_text("Scan the whole startup disk");
    const float x = r.rect.Min.x, y = r.rect.Min.y, w = r.rect.GetWidth();
    widgets::Canvas canvas;
    canvas->fill(r.rect, r.hovered ? overlay(28, 22) : overlay(23, 16), 10);
    canvas->stroke(r.rect, overlay(16, 20), 1, 10);
    widgets::glyph(*canvas, ImVec2(x + 17, y + 17), 15, Icon::HardDrive, theme::colour(col::BODY));
    const platform::Said title = platform::say("This computer");
    widgets::text_at(*canvas, x + 33, y + 17, theme::Family::Medium, 13, theme::colour(col::TEXT), title);

    uint64_t system = 0;
    // The system share is the sum of the second member of every system item.
    for (const auto& item : a.figures.facts.system_items) system += item.second;
    const std::array<widgets::Part, 3> parts = {{
        {a.figures.facts.volume.used, theme::colour(col::PERSONAL)},
        {system, theme::colour(col::PROTECTED)},
        {a.figures.facts.extra, theme::colour(col::UNKNOWN)},
    }};
    // The bar spans x + 10 to x + w - 10; its width goes back to the caller through the reference.
    bar_width = w - 20;
    // The total is clamped to 1, so an empty volume never hands the bar a zero total.
    widgets::parts_bar(*canvas, ImRect(x + 10, y + 33, x + w - 10, y + 38), parts,
                       std::max<uint64_t>(a.figures.facts.volume.total, 1), 3, 1.5f);

    const platform::Said free_said = platform::say("{} free");
    const std::string free = fill(free_said, {model::bytes(a.figures.facts.volume.free)});
    widgets::text_at(*canvas, x + 10, y + 52, theme::Family::Monospace, 13, theme::colour(col::MUTED), free);
    if (a.figures.trash_bytes > 0) {
        const platform::Said trash_said = platform::say("+{} in the Trash");
        const std::string trash = fill(trash_said, {model::bytes(a.figures.trash_bytes)});
        widgets::text_at(*canvas, x + 10, y + 70, theme::Family::Monospace, 12.5f, theme::colour(col::ACCENT), trash);
    }

    // The click is acted on after painting, so the card draws whole. The scan of "/" is asked
    // before the move to Overview.
    if (!r.clicked) return;
    asks.push_back(ask::Scan{"/"});
    asks.push_back(ask::Go{View::Overview});
}

// The theme switch: four segments on a track, the current one raised.
void theme_switch(const App& a, Asks& asks) {
    ImGui::Dummy(row_size(TRACK_HEIGHT));
    const ImRect track(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    widgets::Canvas canvas;
    canvas->fill(track, overlay(23, 16), 8);
    canvas->stroke(track, overlay(16, 20), 1, 8);
    // The track loses 2 on each side and the rest is quartered: a track 204 wide gives segments 50
    // wide.
    const float w = (track.GetWidth() - 4) * 0.25f;
    std::optional<theme::Choice> clicked;
    ImGui::PushID("theme");
    for (size_t i = 0; i < SEGMENTS.size(); ++i) {
        const Segment& s = SEGMENTS[i];
        const float left = track.Min.x + 2 + static_cast<float>(i) * w;
        // Each segment runs 2 to 28 below the track's top, inside the 30-high track.
        const ImRect seg(left, track.Min.y + 2, left + w, track.Min.y + 28);
        const widgets::Response r =
            widgets::sense(seg, widgets::Sense::Click, ImGui::GetCurrentWindow()->GetID(static_cast<int>(i)));
        r.hover_text(s.tooltip);
        const bool current = a.theme_choice.value == s.choice;
        if (current) {
            canvas->fill(seg, theme::colour(col::RAISED), 6);
            canvas->stroke(seg, overlay(16, 20), 1, 6);
        } else if (r.hovered) {
            canvas->fill(seg, overlay(13, 10), 6);
        }
        const platform::Said caption = platform::say(s.caption);
        text_centred(*canvas, seg, theme::Family::Medium, 12, theme::colour(current ? col::TEXT : col::MUTED), caption);
        // Clicking the current segment asks for nothing; if more than one segment reported a
        // click, the last one wins.
        if (r.clicked && !current) clicked = theme::Choice{s.choice};
    }
    ImGui::PopID();
    if (clicked) asks.push_back(ask::PickTheme{static_cast<uint8_t>(clicked->value)});
}

}  // namespace

// The frame runs in a fixed order: the hairline, the drag band, the access panel pinned to the
// bottom, then the scrolling child with whatever height is left. Place rows only report presses,
// and the scan or chooser is asked for after that child ends.
void App::sidebar(const Rect& area, Asks& asks) {
    {
        // The panel's edge lies outside the content's clip.
        ImDrawList* list = ImGui::GetWindowDrawList();
        // The full-screen clip lets the hairline show outside the content's clip, and it is popped
        // straight after.
        list->PushClipRectFullScreen();
        widgets::Canvas canvas;
        const float x = area.x1 + HAIRLINE_RIGHT;
        canvas->line(ImVec2(x, area.y0), ImVec2(x, area.y1 + HAIRLINE_BELOW), theme::line());
        list->PopClipRect();
    }

    const float width = std::max(area.width(), 1.0f);
    ImGui::SetCursorScreenPos(ImVec2(area.x0, area.y0));
    ImGui::InvisibleButton("drag-band", ImVec2(width, BAND_HEIGHT));
    drag_regions.emplace_back(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());

    // The bottom part first, so that the scroll area gets what is left.
    const float access_top = std::max(area.y0 + BAND_HEIGHT, area.y1 - ACCESS_HEIGHT);
    ImGui::SetCursorScreenPos(ImVec2(area.x0, access_top));
    ImGui::BeginChild(
        "access", ImVec2(width, ACCESS_HEIGHT), false,
        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(BUTTON_GAP, 0));
    // The two buttons share the width less one gap: 220 available gives 108 each.
    const float half = std::max((ImGui::GetContentRegionAvail().x - BUTTON_GAP) * 0.5f, 1.0f);
    if (widgets::button_sized("Feedback", Icon::MessageSquare, widgets::ButtonKind::Plain, half, BUTTON_HEIGHT, true)
            .hover_text("Write to us: opens a draft in your mail app")
            .clicked)
        asks.push_back(ask::Feedback{false});
    ImGui::SameLine();
    if (widgets::button_sized("Report a bug", Icon::Bug, widgets::ButtonKind::Plain, half, BUTTON_HEIGHT, true)
            .hover_text("Opens a bug report draft in your mail app")
            .clicked)
        asks.push_back(ask::Feedback{true});
    widgets::space(8);
    theme_switch(*this, asks);
    ImGui::PopStyleVar();
    ImGui::EndChild();

    ImGui::SetCursorScreenPos(ImVec2(area.x0, area.y0 + BAND_HEIGHT));
    ImGui::BeginChild("sidebar", ImVec2(width, std::max(access_top - area.y0 - BAND_HEIGHT, 1.0f)), false,
                      ImGuiWindowFlags_NoBackground);
    // A vertical spacing of 1 packs the rows; it is popped before the child ends.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 1));
    for (const Page& p : PAGES) {
        // Only the Reclaim row gets a count, the number of planned items; nav draws no pill for
        // zero.
        nav(p.view, p.view == View::Reclaim ? std::optional<size_t>(plan.size()) : std::nullopt, asks);
    }
    widgets::section("Volumes");
    volume_card(*this, asks, figures.bar_widths[0]);
    widgets::section("Scan a folder");
    // Pressed rows act after the list is drawn, so the list draws whole.
    const bool home = place(Icon::House, "Home");
    const bool downloads = place(Icon::FolderDown, "Downloads");
    const bool choose = place(Icon::FolderOpen, "Choose a folder");
    ImGui::PopStyleVar();
    ImGui::EndChild();

    if (home || downloads) {
        // If both were pressed, Home wins; Downloads is joined to the home folder.
        asks.push_back(ask::Scan{home ? folders.home : paths::join(folders.home, "Downloads")});
        asks.push_back(ask::Go{View::Explore});
    } else if (choose) {
        asks.push_back(ask::ChooseFolder{});
    }
}

void App::nav(View page, std::optional<size_t> count, Asks& asks) {
    const std::string_view name = page.name();
    // The row's identity is the page name.
    const widgets::Response r = widgets::allocate(row_size(NAV_HEIGHT), widgets::Sense::Click, widgets::id_for(name));
    const bool current = view == page;
    widgets::Canvas canvas;
    if (current) {
        canvas->fill(r.rect, overlay(23, 16), 7);
    } else if (r.hovered) {
        canvas->fill(r.rect, overlay(13, 10), 7);
    }
    widgets::glyph(*canvas, centre_left(r.rect, ROW_ICON_X), 16, PAGES[page.value].icon, theme::colour(col::ACCENT));
    const float cy = centre_left(r.rect, 0).y;
    if (current) {
        widgets::text_at(*canvas, r.rect.Min.x + ROW_TEXT_X, cy, theme::Family::Medium, 13, theme::colour(col::TEXT),
                         name);
    } else {
        widgets::text_at(*canvas, r.rect.Min.x + ROW_TEXT_X, cy, theme::Family::Proportional, 13,
                         theme::colour(col::BODY), name);
    }
    if (count && *count > 0) {
        // A count of 3 has one digit: 7 + 12 = 19, raised to 22. A count of 120 gives 33.
        const float w = pill_width(*count);
        const ImRect pill(r.rect.Max.x - PILL_RIGHT - w, cy - PILL_HEIGHT * 0.5f, r.rect.Max.x - PILL_RIGHT,
                          cy + PILL_HEIGHT * 0.5f);
        canvas->fill(pill, theme::colour(col::ACCENT), PILL_HEIGHT * 0.5f);
        text_centred(*canvas, pill, theme::Family::Semibold, 12, theme::colour(col::ON_ACCENT), std::to_string(*count));
    }
    if (!r.clicked) return;
    asks.push_back(ask::Go{page});
    // Reclaim also asks for its in-use check to be refreshed, after the Go.
    if (page == View::Reclaim) asks.push_back(ask::RefreshInUse{});
    // An empty list is also what a job that ended without an answer leaves:
    // asked for again.
    if (page == View::Apps && apps_page.wants_list()) asks.push_back(ask::LoadApps{});
}

// The click is returned rather than acted on, so the caller can act once the whole list is drawn.
bool App::place(Icon icon, std::string_view label) {
    const widgets::Response r =
        widgets::allocate(row_size(PLACE_HEIGHT), widgets::Sense::Click, widgets::id_for(label));
    widgets::Canvas canvas;
    if (r.hovered) canvas->fill(r.rect, overlay(13, 10), 7);
    const theme::Rgba ink = theme::colour(r.hovered ? col::BODY : col::MUTED);
    widgets::glyph(*canvas, centre_left(r.rect, ROW_ICON_X), 15, icon, ink);
    const platform::Said said = platform::say(label);
    widgets::text_at(*canvas, r.rect.Min.x + ROW_TEXT_X, centre_left(r.rect, 0).y, theme::Family::Proportional, 13, ink,
                     said);
    return r.clicked;
}

void App::choose_folder() {
    const platform::FolderChoice choice = desktop.pick_folder(folders.home);
    // An empty outer result means the picker failed and is reported with its error. An empty inner
    // value means the user cancelled, and nothing happens.
    if (!choice) {
        say("The folder picker could not open: {}. Start Kestrane with --scan and "
            "a folder instead.",
            {choice.error()});
        return;
    }
    if (!*choice) return;  // cancelled
    // The view switches to Explore only after the scan has started.
    start_scan(**choice);
    view = View::Explore;
}

void App::pick_theme(theme::Choice choice) {
    theme_choice = choice;
    // The choice is saved before the palette is rebuilt and applied.
    theme_choice.save(folders.data);
    // Only "system" asks the desktop, which may mean a question on the bus.
    palette = theme_choice.palette(theme_choice.value == theme::Choice::System ? desktop.scheme()
                                                                               : theme::Scheme::Unknown);
    theme::apply(ctx, palette);
}

void App::feedback(bool bug_report) {
    // The link carries the OS version and the current page's name. The message shows whether or
    // not a mail app opened.
    desktop.open_link(feedback_link(bug_report, platform::os_version(), view.name()));
    say("A draft to {} opens in your mail app. Nothing is sent until you send "
        "it. If no mail app opens, write to {}.",
        {SUPPORT_MAILBOX, SUPPORT_MAILBOX});
}

}  // namespace app
