// The inspector: what the selected item is and the evidence for it, above
// the plan box. What it shows comes from inspector_view; this file paints it
// and applies the action row's clicks once everything is drawn.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/kit/widgets.h"
#include "app/kit/wording.h"
#include "app/model/format.h"
#include "app/shell/app.h"
#include "app/shell/inspector_view.h"

namespace app {

namespace {

using theme::Family;
namespace col = theme::col;

// INSET is the margin at the sides of the plan box and around the inspector's frame; BOX_TOP and
// BOX_BOTTOM are the gaps above and below the plan box's content.
constexpr float INSET = 16;
constexpr float BOX_TOP = 12, BOX_BOTTOM = 14;
constexpr float BOX_GUESS = 130;  // the plan box's content before it was measured once
constexpr float ROW_HEIGHT = 30;  // the action row's line
constexpr float ROW_GAP = 6;
constexpr float BADGE_HEIGHT = 18;
constexpr float PLAN_WIDTH = 120;  // the plan toggle and the state line
constexpr float ID_EM = 13;
constexpr float TEXT_EM = 13;

// Children with these flags neither scroll nor paint a background, so what they hold has to fit
// the height they are given.
constexpr ImGuiWindowFlags FIXED = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                   ImGuiWindowFlags_NoBackground;

// A system text in this system's wording, wrapped to the width.
void said_wrapped(std::string_view text, Family family, float em, size_t colour) {
    // The text is drawn as platform::say returned it, not as `text` was passed.
    const platform::Said said = platform::say(text);
    widgets::wrapped(said, family, em, theme::colour(colour));
}

// The note's tinted box holding a sentence of the system and, below it,
// lines of data drawn as they stand.
void note_with_data(std::string_view sentence, const std::vector<std::string>& lines, size_t colour) {
    widgets::Frame f;
    f.margin = widgets::Margin::symmetric(12, 10);
    f.radius = 9;
    f.fill = theme::note();
    // The sentence goes through platform::say, but the data lines are drawn exactly as given, so
    // paths and names reach the screen unchanged.
    f.show([&] {
        const widgets::Spacing lines_spacing(0);
        said_wrapped(sentence, Family::Proportional, TEXT_EM, colour);
        for (const std::string& line : lines) widgets::wrapped(line, Family::Proportional, TEXT_EM, theme::colour(colour));
    });
}

// The header row: the meaning chip at the left, the rule id at the right end.
void header(const Inspected& it) {
    // With neither a chip nor a rule id the header takes no space at all.
    if (!it.chip && it.rule_id.empty()) return;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float right = at.x + ImGui::GetContentRegionAvail().x;
    // Without a chip the row is a 22-high dummy, so 11 is its middle; the rule id is centred on
    // that line or on the chip's own centre.
    float cy = at.y + 11;
    if (it.chip) {
        const widgets::Response chip = widgets::chip(it.chip->text, theme::colour(it.chip->colour));
        cy = chip.rect.GetCenter().y;
    } else {
        ImGui::Dummy(ImVec2(0, 22));
    }
    // A chip without a rule id is the whole row.
    if (it.rule_id.empty()) return;
    const platform::Said id = platform::say(it.rule_id);
    const float w = widgets::measure(Family::Monospace, ID_EM, id).x;
    widgets::Canvas canvas;
    // The id is measured first so that its right edge meets the content region's right edge: with
    // 300 available from x 20 and an id 80 wide, it starts at 240.
    widgets::text_at(*canvas, right - w, cy, Family::Monospace, ID_EM, theme::colour(col::FAINT), id);
}

// One element of the action row, its width, and how it is drawn.
struct Element {
    // The width is known before anything is drawn so that action_row can decide where to wrap; the
    // height is used to centre the element within ROW_HEIGHT.
    float width = 0;
    std::function<void()> draw;
    float height = ROW_HEIGHT;
};

// The action row: the plan control, "Show in Finder" and the opener, laid
// left to right and onto a new line where the width ends.
void action_row(const Inspected& it, Asks& asks) {
    std::vector<Element> row;
    switch (it.control) {
        // The badge's width is its text measured at Medium 12 plus 14, and it is 18 high, so it
        // sits (30 − 18) / 2 = 6 below its line's top.
        case PlanControl::InTrash: {
            const platform::Said said = platform::say("In the Trash");
            row.push_back({widgets::measure(Family::Medium, 12, said).x + 14,
                           [] { widgets::badge("In the Trash", theme::colour(col::SUCCESS)); }, BADGE_HEIGHT});
            break;
        }
        case PlanControl::Toggle:
            // These lambdas capture `it` and `asks` by reference; they run in the layout loop
            // below, before action_row returns, while both are still live.
            row.push_back({PLAN_WIDTH, [&] {
                               // A click only queues a PlanRemove; the plan changes when the asks
                               // are applied after drawing.
                               if (widgets::added_toggle("In the plan", PLAN_WIDTH).clicked) {
                                   asks.push_back(ask::PlanRemove{it.path});
                               }
                           }});
            break;
        case PlanControl::State:
            // A path inside a planned folder cannot be taken out on its own, so it gets a state
            // line with a hover text, not a control.
            row.push_back({PLAN_WIDTH, [] {
                               widgets::state("In the plan", Icon::Check, PLAN_WIDTH)
                                   .hover_text("Its folder is in the plan. Take the folder out to keep this.");
                           }});
            break;
        case PlanControl::Add:
            row.push_back({widgets::button_width("Add to plan", Icon::Plus, widgets::ButtonKind::Filled), [&] {
                               if (widgets::button("Add to plan", Icon::Plus, widgets::ButtonKind::Filled)) {
                                   asks.push_back(ask::PlanAdd{{it.node}});
                               }
                           }});
            break;
        case PlanControl::None: break;
    }
    row.push_back({widgets::button_width("Show in Finder", Icon::ExternalLink, widgets::ButtonKind::Outlined), [&] {
                       if (widgets::button("Show in Finder", Icon::ExternalLink, widgets::ButtonKind::Outlined)) {
                           asks.push_back(ask::Reveal{it.path});
                       }
                   }});
    if (it.opener == Opener::Open) {
        row.push_back({widgets::button_width("Open", Icon::ChevronRight, widgets::ButtonKind::Outlined), [&] {
                           if (widgets::button("Open", Icon::ChevronRight, widgets::ButtonKind::Outlined)) {
                               // Opening a folder queues the OpenFolder first and then a Select
                               // with no value.
                               asks.push_back(ask::OpenFolder{it.node});
                               asks.push_back(ask::Select{});
                           }
                       }});
    } else if (it.opener == Opener::Preview) {
        row.push_back({widgets::button_width("Quick Look", Icon::Eye, widgets::ButtonKind::Outlined), [&] {
                           if (widgets::button("Quick Look", Icon::Eye, widgets::ButtonKind::Outlined)) {
                               asks.push_back(ask::Preview{it.path});
                           }
                       }});
    }

    // Elements are laid left to right with ROW_GAP between them: with a width of 300 and elements
    // 120, 100 and 90 wide, the first two sit at x 0 and 126, x becomes 232, 232 + 90 exceeds 300,
    // so the third starts a new line at y 36 and the dummy reserves 66.
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    float x = 0, y = 0;
    for (const Element& e : row) {
        // The x > 0 test keeps the first element of each line on that line, even when it alone is
        // wider than the whole width.
        if (x > 0 && x + e.width > width) {
            x = 0;
            y += ROW_HEIGHT + ROW_GAP;
        }
        {
            // Elements lower than the line (the badge) sit on its middle.
            const widgets::Overlay over(ImVec2(start.x + x, start.y + y + (ROW_HEIGHT - e.height) / 2));
            e.draw();
        }
        x += e.width + ROW_GAP;
    }
    // The dummy reserves the height of every line used, so whatever follows starts below the last
    // one.
    ImGui::Dummy(ImVec2(width, y + ROW_HEIGHT));
}

// The inspector proper, top to bottom.
void inspected(const Inspected& it, Asks& asks) {
    header(it);
    widgets::space(10);
    widgets::wrapped(it.title, Family::Semibold, 17, theme::colour(col::TEXT));
    widgets::wrapped(it.shown_path, Family::Monospace, 12.5f, theme::colour(col::FAINT));
    widgets::space(12);
    const std::string on_disk = model::bytes(it.on_disk);
    const std::string back = model::bytes(it.back);
    widgets::figs({"On disk", on_disk, theme::colour(col::TEXT)},
                  {it.back_caption, back, theme::colour(col::ACCENT)});
    widgets::space(10);

    // Item spacing is ROW_GAP only for the action row's widgets and is restored right after.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ROW_GAP, ROW_GAP));
    action_row(it, asks);
    ImGui::PopStyleVar();
    if (it.refusal) {
        widgets::space(8);
        widgets::note(*it.refusal, theme::colour(col::MUTED));
    }
    widgets::space(12);

    const widgets::Spacing facts_spacing(5);
    if (it.items) widgets::kv("Items", model::count(*it.items));
    widgets::kv("Modified", model::date(it.modified, true));
    if (it.size_caption) widgets::kv(*it.size_caption, model::bytes(it.logical));
    if (it.unreadable) {
        widgets::space(6);
        widgets::note("Kestrane could not read this folder. Full Disk Access may let it in.", theme::colour(col::CAUTION));
    }
    widgets::space(8);

    // The badge is set only when a rule covers the item, so the evidence, the command, the class
    // badge and the in-use note all appear only then.
    if (it.badge) {
        widgets::rule();
        widgets::space(8);
        const widgets::Spacing evidence_spacing(1);
        for (const Evidence& e : it.evidence) {
            said_wrapped(e.caption, Family::Proportional, TEXT_EM, col::FAINT);
            said_wrapped(e.text, Family::Proportional, TEXT_EM, col::BODY);
            widgets::space(8);
        }
        if (!it.command.empty()) {
            said_wrapped("The tool's own command", Family::Proportional, TEXT_EM, col::FAINT);
            said_wrapped(it.command, Family::Monospace, 13, col::BODY);
            widgets::space(8);
        }
        widgets::badge(it.badge->text, theme::colour(it.badge->colour));
        widgets::space(10);
        if (it.in_use) {
            widgets::note("In use now: a running program works in or from it. It stays put until that program stops.",
                          theme::colour(col::CAUTION));
            widgets::space(10);
        }
    }
    if (it.no_rule) {
        widgets::note("No rule covers this. If you add it, that is your call: Kestrane will still only move it to the "
                      "Trash.",
                      theme::colour(col::MUTED));
        widgets::space(10);
    }
    if (!it.links.empty()) {
        note_with_data("Other folders link to it, so moving it would break them too:", it.links, col::CAUTION);
        widgets::space(10);
    }
}

}  // namespace

// The line at x0 + 0.5 separates the inspector from what lies to its left, centred on a pixel
// column.
void App::inspector(const Rect& area, Asks& asks) {
    {
        widgets::Canvas canvas;
        canvas->line(ImVec2(area.x0 + 0.5f, area.y0), ImVec2(area.x0 + 0.5f, area.y1), theme::line());
    }

    // The plan box at the bottom, as high as its content was last frame.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // The plan box's height is last frame's measurement, kept in ImGui's state storage under this
    // id, and BOX_GUESS before the first one. With 130 and an area from 0 to 600, box_top is 600 −
    // 156 = 444 and the box spans 456 to 586; in an area that is too short, box_top stops at the
    // area's top and the box's height stops at zero.
    const ImGuiID box_key = ImGui::GetID("planbox-height");
    const float content = storage->GetFloat(box_key, BOX_GUESS);
    const float box_top = std::max(area.y0, area.y1 - content - BOX_TOP - BOX_BOTTOM);
    const Rect box{area.x0 + INSET, box_top + BOX_TOP, area.x1 - INSET, std::max(box_top + BOX_TOP, area.y1 - BOX_BOTTOM)};
    ImGui::SetCursorScreenPos(ImVec2(box.x0, box.y0));
    ImGui::BeginChild("planbox", ImVec2(box.width(), box.height()), false, FIXED);
    plan_box(box, asks);
    // Read before EndChild: the size of the last item plan_box submitted, taken as the box's
    // content height.
    const float measured = ImGui::GetItemRectSize().y;
    ImGui::EndChild();
    // Only a changed height is stored, and another frame is asked for with no delay so that the
    // box is laid out at the measured height; once the height holds steady nothing more is
    // written.
    if (measured != content) {
        storage->SetFloat(box_key, measured);
        frame_after(std::chrono::milliseconds(0));
    }

    // The inspector proper above it.
    const InspectorShown shown = inspect({analysis.get(), view == View::Search, selected, explore_page.folder, &plan,
                                          &history, in_use ? &*in_use : nullptr, &figures.trash_count});
    // The inspector gets only what is left above the plan box, never a negative height.
    const ImVec2 size(area.width(), std::max(0.0f, box_top - area.y0));
    // With neither the hint nor an item (no analysis, or a subject outside the tree) nothing is
    // drawn above the box.
    if (shown.hint) {
        ImGui::SetCursorScreenPos(ImVec2(area.x0, area.y0));
        ImGui::BeginChild("hint", size, false, FIXED);
        widgets::Frame frame;
        frame.margin = widgets::Margin::all(INSET);
        frame.show([] {
            widgets::note("Pick a result to see what it is, how much would come back, and the evidence for it.",
                          theme::colour(col::MUTED));
        });
        ImGui::EndChild();
    } else if (shown.item) {
        ImGui::SetCursorScreenPos(ImVec2(area.x0, area.y0));
        // Unlike the hint, this child keeps scrolling, since an item's evidence and notes can run
        // past the height left above the box.
        ImGui::BeginChild("insp", size, false, ImGuiWindowFlags_NoBackground);
        widgets::Frame frame;
        frame.margin = widgets::Margin{INSET, INSET, INSET, BOX_BOTTOM};
        frame.show([&] { inspected(*shown.item, asks); });
        ImGui::EndChild();
    }
}

}  // namespace app
