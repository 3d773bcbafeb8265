// The Overview page: how full the disk is and with what, how much would
// come back, the largest folders and the folders the system keeps, and what
// changed since the previous scan. What it shows comes from
// overview_content; this file only lays it out and paints it, and applies
// the clicks once the page is drawn.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>

#include "app/kit/label.h"
#include "app/kit/widgets.h"
#include "app/kit/wording.h"
#include "app/shell/app.h"
#include "app/shell/overview_view.h"
#include "base/numbers.h"

namespace app {

namespace {

using theme::Family;
using widgets::ButtonKind;
using widgets::Sense;
namespace col = theme::col;

// The widest the page's column grows; `overview` takes the space available less 64, capped at
// this.
constexpr float COLUMN_MAX = 1040;
// The em size of body text, shared by the rows, the wrapped texts and the button captions.
constexpr float BODY_EM = 13;
constexpr float CARD_INSET = 38;  // a card's margins and hairlines, across
constexpr float GROUP_INSET = 2;  // a group's hairlines, across
// A button's icon and padding, added to its caption's width by `button_width` so that a card can
// leave room for the button before drawing it.
constexpr float BUTTON_ICON = 21;
constexpr float BUTTON_PAD = 24;

using widgets::Column;
using widgets::Spacing;

theme::Rgba colour(size_t index) { return theme::colour(index); }

// The rest (REST) draws in the overlay at alpha 23 or 16 instead of a palette entry; every other
// index takes its palette colour.
theme::Rgba part_colour(size_t index) { return index == REST ? widgets::overlay(23, 16) : colour(index); }

// The width of a text laid out on one line, as `widgets::measure` gives it.
float text_width(Family family, float em, std::string_view text) { return widgets::measure(family, em, text).x; }

// The height of the text wrapped at `width` in the proportional family at
// 13: as many lines as it takes.
float wrapped_height(std::string_view text, float width) {
    // Without a loaded face nothing can be measured, so the text counts as 0 high.
    const theme::Font f = theme::font(Family::Proportional, BODY_EM);
    if (!f.face) return 0;
    // A max size of FLT_MAX leaves the height unbounded and `width` sets where the lines wrap, so
    // the result grows with the line count.
    return f.face->CalcTextSizeA(f.size, FLT_MAX, width, text.data(), text.data() + text.size()).y;
}

// A title over a wrapped text, `width` wide, 3 apart, from `at`.
void title_over_text(ImVec2 at, const platform::Rich& title, std::string_view body, float width) {
    widgets::Overlay over(at);
    Column column(width);
    // The title and the text stand 3 apart; `first_scan_card` and `reclaim_card` add the same 3
    // when they work out the block's height to centre it.
    const Spacing spacing(3);
    platform::label(title);
    widgets::wrapped(body, Family::Proportional, BODY_EM, colour(col::MUTED));
}

// The height of one line in a family and size, measured on an empty string.
float line_height(Family family, float em) { return widgets::measure(family, em, "").y; }

// The automatic width of a button with an icon.
float button_width(std::string_view caption) {
    // Measures the caption in this system's wording, the text the button shows, so the width fits
    // what is drawn.
    const platform::Said said = platform::say(caption);
    return text_width(Family::Medium, BODY_EM, said) + BUTTON_ICON + BUTTON_PAD;
}

void right_aligned(paint::Painter& p, float x1, float cy, Family family, float em, theme::Rgba ink,
                   std::string_view text) {
    // Starts the text its own width left of x1, so that its end lies on x1.
    widgets::text_at(p, x1 - text_width(family, em, text), cy, family, em, ink, text);
}

// A group frame whose rows lie inside its hairlines, one under the other.
template <class Rows>
void group_of(Rows&& rows) {
    widgets::Frame g = widgets::group();
    // Half the group's hairline inset goes on each side, so the rows lie inside the hairlines.
    g.margin.left = g.margin.right = GROUP_INSET / 2;
    g.show([&] {
        // Rows stand with no spacing between them, so each row's top meets the previous row's
        // bottom.
        const Spacing spacing(0);
        rows();
    });
}

// ---- The sections ------------------------------------------------------------

void disk_bar(const OverviewContent& o, float width) {
    // The bar is 12 high across the whole width; when it is out of sight it still takes its space
    // but nothing is painted.
    const widgets::Response r = widgets::allocate(ImVec2(width, 12), Sense::Hover);
    if (!ImGui::IsItemVisible()) return;
    std::vector<widgets::Part> parts;
    uint64_t total = 0;
    for (const DiskPart& p : o.parts) {
        parts.push_back({p.bytes, part_colour(p.colour)});
        // Saturating additions hold the total at the largest value instead of wrapping past it on
        // huge parts.
        total = numbers::add_sat(total, p.bytes);
    }
    // Free space shows as the bar's empty track.
    parts.push_back({o.free, theme::Rgba{}});
    total = numbers::add_sat(total, o.free);
    widgets::Canvas canvas;
    widgets::parts_bar(*canvas, r.rect, parts, total, 4, 2);
}

void legend(const OverviewContent& o, float width) {
    for (const std::vector<LegendItem>& row : o.legend) {
        // One LEGEND_ROW-high line for each row that `legend_rows` made; a row out of sight keeps
        // its space but skips painting.
        const widgets::Response r = widgets::allocate(ImVec2(width, LEGEND_ROW), Sense::Hover);
        if (!ImGui::IsItemVisible()) continue;
        widgets::Canvas canvas;
        const float cy = r.rect.GetCenter().y;
        float x = r.rect.Min.x;
        for (const LegendItem& item : row) {
            const DiskPart& part = o.parts[item.part];
            // An 8-by-8 fill with corner radius 4, which makes a circle centred on the row.
            canvas->fill(ImRect(x, cy - 4, x + 8, cy + 4), part_colour(part.colour), 4);
            widgets::text_at(*canvas, x + 14, cy, Family::Proportional, 12, colour(col::BODY), part.label);
            widgets::text_at(*canvas, x + 14 + item.label_width + 6, cy, Family::Monospace, 12, colour(col::MUTED),
                             item.size);
            // Moves past the item: its label, 14 for the dot, a 6 gap, the size, and then 20
            // before the next item. A 50-wide label and a 40-wide size move x by 130.
            x += item.label_width + 14 + 6 + item.size_width + 20;
        }
    }
}

// The card before the first scan; whether "Scan Home" was clicked.
bool first_scan_card(const OverviewContent& o, float width) {
    widgets::Frame card = widgets::card();
    card.margin = widgets::Margin{18, 18, 16, 16};
    bool clicked = false;
    card.show([&] {
        // The card's content width: for a 1040 column, 1040 − 38 = 1002.
        const float inner = std::max(width - CARD_INSET, 0.0f);
        const float button = button_width("Scan Home");
        // The text takes what the button and a 16 gap leave, and never less than 0. With a
        // 115-wide button that is 1002 − 115 − 16 = 871.
        const float text = std::max(inner - button - 16, 0.0f);
        const platform::Rich title =
            platform::Rich{o.first_scan_title}.in(Family::Semibold).sized(14).coloured(colour(col::TEXT));
        const std::string_view body = o.first_scan_body;
        // The block's height as `title_over_text` lays it out: the title's line, 3 between, and
        // the body wrapped at the text width.
        const float height = line_height(Family::Semibold, 14) + 3 + wrapped_height(body, text);
        const ImVec2 top = ImGui::GetCursorScreenPos();
        // The row is at least one button high, and the text block and the button are each centred
        // in it.
        const float row = std::max(height, theme::WIDGET_HEIGHT);
        title_over_text(ImVec2(top.x, top.y + (row - height) / 2), title, body, text);
        {
            widgets::Overlay over(ImVec2(top.x + inner - button, top.y + (row - theme::WIDGET_HEIGHT) / 2));
            clicked = widgets::button("Scan Home", Icon::House, ButtonKind::Filled);
        }
        // Takes the row's whole space in the layout once, after the text and the button were
        // placed from `top`, the cursor position read before them.
        widgets::allocate(ImVec2(inner, row), Sense::Hover);
    });
    return clicked;
}

// The card of what would come back; whether "Review in Reclaim" was
// clicked.
bool reclaim_card(const OverviewContent& o, float width) {
    widgets::Frame card = widgets::card();
    card.margin = widgets::Margin{18, 18, 16, 16};
    bool clicked = false;
    card.show([&] {
        constexpr float TILE = 36, FIGURES_H = 44, BUTTON_H = 32, GAP = 18;
        const float inner = std::max(width - CARD_INSET, 0.0f);
        // Leaves 330 beside the tile and its 6 gap for the figures and the button, but keeps the
        // text at least 200 wide however narrow the card is.
        const float text = std::max(inner - TILE - 6 - 330, 200.0f);
        const platform::Rich title =
            platform::Rich{o.comes_back}.in(Family::Semibold).sized(15).coloured(colour(col::TEXT));
        const float height = line_height(Family::Semibold, 15) + 3 + wrapped_height(o.comes_back_body, text);
        // The row is as tall as the tallest of the tile, the text block and the two stacked
        // figures; `centred` centres each of them in it.
        const float row = std::max({TILE, height, FIGURES_H});
        const ImVec2 top = ImGui::GetCursorScreenPos();
        const auto centred = [&](float h) { return top.y + (row - h) / 2; };

        widgets::Canvas canvas;
        const ImRect tile(top.x, centred(TILE), top.x + TILE, centred(TILE) + TILE);
        canvas->fill(tile, theme::at_alpha(colour(col::ACCENT), 40), 10);
        // The icon is 56% of the tile: round(36 × 0.56) = 20.
        widgets::glyph(*canvas, tile.GetCenter(), std::round(TILE * 0.56f), Icon::RefreshCw, colour(col::ACCENT));
        title_over_text(ImVec2(tile.Max.x + 6, centred(height)), title, o.comes_back_body, text);

        // From the right end leftwards: the button, then the safe figure.
        const float right = top.x + inner;
        const float button = button_width("Review in Reclaim");
        {
            widgets::Overlay over(ImVec2(right - button, centred(BUTTON_H)));
            clicked = widgets::button_sized("Review in Reclaim", Icon::ChevronRight, ButtonKind::Filled, std::nullopt,
                                            BUTTON_H, true)
                          .clicked;
        }
        // The safe figure ends GAP left of the button, and its caption ends at the same x one
        // figure line lower.
        const float figures_right = right - button - GAP;
        const float y = centred(FIGURES_H);
        const float figure_h = line_height(Family::MonoMedium, 22);
        canvas->text(ImVec2(figures_right - text_width(Family::MonoMedium, 22, o.safe), y), Family::MonoMedium, 22,
                     colour(col::ACCENT), o.safe);
        const platform::Said caption = platform::say("safe to clear now");
        canvas->text(ImVec2(figures_right - text_width(Family::Proportional, 12, caption), y + figure_h),
                     Family::Proportional, 12, colour(col::FAINT), caption);
        // As in `first_scan_card`, the row's space is taken last, from `top`.
        widgets::allocate(ImVec2(inner, row), Sense::Hover);
    });
    return clicked;
}

void folder_rows(const std::vector<FolderRow>& rows, Asks& asks) {
    group_of([&] {
        for (size_t i = 0; i < rows.size(); ++i) {
            const FolderRow& row = rows[i];
            // Each row's ID is scoped by its node, so rows built from the same widgets stay apart
            // for clicks and hovers.
            ImGui::PushID(static_cast<int>(row.node));
            const widgets::Row r = widgets::group_row(44, i == 0, true);
            r.response.hover_text("Open in Explore");
            if (r.response.clicked) asks.push_back(ask::OpenFolder{row.node});
            // The ID is popped before the visibility check, so a row that is skipped still leaves
            // the ID stack balanced.
            ImGui::PopID();
            if (!ImGui::IsItemVisible()) continue;
            widgets::Canvas canvas;
            const float x0 = r.inner.Min.x, y0 = r.inner.Min.y, x1 = r.inner.Max.x;
            const float cy = r.inner.GetCenter().y;
            const theme::Rgba c = colour(row.tint);
            // A folder draws as a folder shape; anything else draws as a tinted tile with a file
            // icon.
            if (row.folder) {
                widgets::folder(*canvas, ImRect(x0 + 1, cy - 9.5f, x0 + 25, cy + 9.5f), c);
            } else {
                canvas->fill(ImRect(x0 + 1, cy - 12, x0 + 25, cy + 12), theme::at_alpha(c, 40), 6);
                widgets::glyph(*canvas, ImVec2(x0 + 13, cy), std::round(24 * 0.56f), Icon::File, c);
            }
            widgets::text_at(*canvas, x0 + 38, y0 + 15, Family::Proportional, BODY_EM, colour(col::TEXT), row.name);
            // A 3-high track that runs from under the name to 170 short of the right edge, where
            // the two size texts stand.
            const ImRect track(x0 + 38, y0 + 28, x1 - 170, y0 + 31);
            canvas->fill(track, widgets::overlay(15, 12), 2);
            // The fill is the row's share of the largest folder, and at least 2 wide so that even
            // a tiny share shows. A 400-wide track at fill 0.25 fills 100.
            canvas->fill(ImRect(track.Min.x, track.Min.y, track.Min.x + std::max(track.GetWidth() * row.fill, 2.0f),
                                track.Max.y),
                         c, 2);
            // The size sits on the name's line and what comes back sits under it in the accent
            // colour; both end at the right edge.
            right_aligned(*canvas, x1, y0 + 15, Family::Monospace, BODY_EM, colour(col::TEXT), row.size);
            right_aligned(*canvas, x1, y0 + 30, Family::Monospace, 11.5f, colour(col::ACCENT), row.comes_back);
        }
    });
}

void system_rows(const std::vector<SystemPart>& parts) {
    group_of([&] {
        for (size_t i = 0; i < parts.size(); ++i) {
            const SystemPart& part = parts[i];
            // Nothing is done when these rows are clicked, unlike the largest folders' rows.
            const widgets::Row r = widgets::group_row(44, i == 0, false);
            if (!ImGui::IsItemVisible()) continue;
            widgets::Canvas canvas;
            const float x0 = r.inner.Min.x, y0 = r.inner.Min.y, x1 = r.inner.Max.x;
            widgets::text_at(*canvas, x0, y0 + 15, Family::Proportional, BODY_EM, colour(col::TEXT), part.name);
            // A 6-by-6 dot in the part's colour before the note, which is said in this system's
            // wording.
            canvas->fill(ImRect(x0, y0 + 27, x0 + 6, y0 + 33), colour(part.colour), 3);
            const platform::Said note = platform::say(part.note);
            widgets::text_at(*canvas, x0 + 11, y0 + 30, Family::Proportional, 11.5f, colour(col::MUTED), note);
            right_aligned(*canvas, x1, r.inner.GetCenter().y, Family::Monospace, BODY_EM, colour(col::BODY),
                          part.size_text);
        }
    });
}

void what_changed_rows(const WhatChanged& w, Asks& asks) {
    // The heading shows the "Since …" text, with the overall change as its trailing text.
    widgets::heading(platform::Said(std::string_view(w.since)), w.overall);
    group_of([&] {
        // One canvas paints every row of the group, whether or not the row is visible.
        widgets::Canvas canvas;
        // With no rows, a single muted line says so and becomes the group's first row.
        if (w.rows.empty()) {
            const widgets::Row r = widgets::group_row(40, true, false);
            const platform::Said none = platform::say("No folder moved by more than 10 MB.");
            widgets::text_at(*canvas, r.inner.Min.x, r.inner.GetCenter().y, Family::Proportional, BODY_EM,
                             colour(col::MUTED), none);
        }
        for (size_t i = 0; i < w.rows.size(); ++i) {
            const ChangeRow& row = w.rows[i];
            const widgets::Row r = widgets::group_row(38, i == 0, false);
            const float cy = r.inner.GetCenter().y;
            widgets::text_at(*canvas, r.inner.Min.x, cy, Family::Proportional, BODY_EM, colour(col::BODY), row.path);
            right_aligned(*canvas, r.inner.Max.x, cy, Family::Monospace, BODY_EM,
                          colour(row.grew ? col::CAUTION : col::ACCENT), row.moved);
        }
        // The last row is always present and asks for the History view when clicked.
        const widgets::Row open = widgets::group_row(36, false, true);
        const platform::Said caption = platform::say("Open History");
        widgets::text_at(*canvas, open.inner.Min.x, open.inner.GetCenter().y, Family::Medium, BODY_EM,
                         colour(col::ACCENT), caption);
        if (open.response.clicked) asks.push_back(ask::Go{View::History});
    });
}

}  // namespace

void App::overview(const Rect&, Asks& asks) {
    const float avail = ImGui::GetContentRegionAvail().x;
    // The column is 64 narrower than the space, at most COLUMN_MAX and never negative, and it is
    // centred with at least 24 on the left. With 1200 available this gives width 1040 and margin
    // 80; with 600 available, width 536 and margin 32.
    const float width = std::max(std::min(avail - 64, COLUMN_MAX), 0.0f);
    const float margin = std::max((avail - width) / 2, 24.0f);
    // The offset is snapped to a multiple of 1/32.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::round(margin * 32) / 32);
    const Column column(width);
    overview_body(width, asks);
}

void App::overview_body(float width, Asks& asks) {
    // The content is worked out afresh on each call, at this width, from the analysis (null before
    // the first scan), the volume facts, the history and the home folder.
    const OverviewContent o = overview_content(analysis.get(), figures.facts, history, folders.home, width, text_width);

    widgets::space(28);
    // The subtitle and the headings are in this system's wording already,
    // with names in them as they stand.
    widgets::page_head("This computer", platform::Said(std::string_view(o.subtitle)));
    widgets::space(16);
    figures.bar_widths[1] = width;
    disk_bar(o, width);
    widgets::space(10);
    legend(o, width);
    widgets::space(24);

    if (!analysis) {
        // Nothing starts while a scan runs.
        if (first_scan_card(o, width)) asks.push_back(ask::Scan{folders.home});
    } else {
        // A click asks first to go to Reclaim and then to refresh what is in use, in that order.
        if (reclaim_card(o, width)) {
            asks.push_back(ask::Go{View::Reclaim});
            asks.push_back(ask::RefreshInUse{});
        }
        widgets::space(30);

        const platform::Said largest{std::string_view(o.largest_heading)};
        constexpr std::string_view SYSTEM = "macOS and System Data, in parts";
        constexpr std::string_view SYSTEM_REMARK = "Storage settings shows one grey bar";
        // A wide column puts the two sections in two columns of section_width, SECTION_GAP apart;
        // a narrow one stacks them with 24 between.
        if (o.side_by_side) {
            {
                const Column left(o.section_width);
                widgets::heading(largest, "");
                folder_rows(o.folders, asks);
            }
            // Places the right column beside the left one, on the line where the left one started.
            ImGui::SameLine(0, SECTION_GAP);
            {
                const Column right(o.section_width);
                widgets::heading(SYSTEM, SYSTEM_REMARK);
                system_rows(o.system);
                widgets::space(16);
            }
        } else {
            widgets::heading(largest, "");
            folder_rows(o.folders, asks);
            widgets::space(24);
            widgets::heading(SYSTEM, SYSTEM_REMARK);
            system_rows(o.system);
            widgets::space(16);
        }

        // Present only when the scan history holds this scan and an earlier scan of the same
        // place.
        if (o.changes) {
            widgets::space(30);
            what_changed_rows(*o.changes, asks);
        }
        widgets::space(32);
    }
}

// Forwards to the free function with the App's volume facts and home folder.
std::vector<SystemPart> App::system_parts(const model::Analysis& a) const {
    return app::system_parts(a, figures.facts, folders.home);
}

}  // namespace app
