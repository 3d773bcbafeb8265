// The plan: adding and removing items, the item menu, the plan box and the
// plan card.
//
// No plan item lies inside another, nor equals one: adding a folder takes
// the items inside it out, and an item inside a planned folder is not
// added. A move therefore never reaches one file twice. model::Plan keeps
// that, and answers each question by the path's depth alone.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "app/kit/widgets.h"
#include "app/kit/wording.h"
#include "app/model/format.h"
#include "app/shell/app.h"
#include "app/shell/plan_view.h"
#include "app/shell/words.h"
#include "base/check.h"
#include "base/memory.h"
#include "engine/rules.h"

namespace app {

namespace {

using theme::Family;
namespace col = theme::col;

constexpr float BOX_INSET = 16;         // the plan box panel's side margins
constexpr float BOX_RULE_ABOVE = 11.5f; // the hairline above the content
constexpr float BOX_BUTTON = 24;        // "Clear plan" and "Remove" in the box; a list row
constexpr float BOX_LIST = 96;          // the box's list at most
constexpr float BOX_ROW_GAP = 3;
constexpr float CARD_MARGIN = 18;
constexpr float CARD_BUTTON = 26;       // "Clear plan" on the card
constexpr float CARD_ITEM_GAP = 10;
constexpr float CARD_LIST_MIN = 120;
constexpr float CARD_LIST_ROOM = 290;   // what the card keeps for the rest of it
constexpr float MOVE_HEIGHT = 36;
constexpr float ROW_GAP = 6;            // between a row's size and its "Remove"
constexpr float TITLE_ROOM = 150;       // kept from a title for the size and "Remove"
constexpr float ICON_ROOM = 21;         // a button's icon and its gap
constexpr size_t PER_THREAD = 2048;     // nodes read by a thread of their own, at least
constexpr size_t MAX_THREADS = 8;
constexpr size_t PARTS_PER_THREAD = 4;

// What the user clicked in the plan box or the plan card, applied once it
// is drawn.
struct Picked {
    std::optional<size_t> remove;  // one row, by its index
    bool clear = false;
    bool review = false;
    bool move = false;

    // What was clicked, as asks in this order: the row, the plan emptied,
    // then Reclaim shown or the move confirmed.
    void ask(const model::Plan& plan, Asks& asks) const {
        if (remove && *remove < plan.size()) asks.push_back(ask::PlanErase{plan[*remove].path});
        if (clear) asks.push_back(ask::ClearPlan{});
        if (review) {
            asks.push_back(ask::Go{View::Reclaim});
            asks.push_back(ask::RefreshInUse{});
        }
        // Only asks: the confirm dialog shows what would move, and moves it.
        if (move) asks.push_back(ask::ConfirmMove{});
    }
};

// The width of a plain button fitted to its label.
float plain_width(std::string_view label) {
    return widgets::measure(Family::Medium, 13, platform::say(label).str()).x + 16;
}

// A plain button at a place of its own (off the layout), with its hover
// text; whether it was clicked.
bool button_at(ImVec2 at, std::string_view label, float width, float height, std::string_view hover) {
    const widgets::Overlay over(at);
    return widgets::button_sized(label, Icon::None, widgets::ButtonKind::Plain, width, height, true)
        .hover_text(hover)
        .clicked;
}

// The system's text, in this system's wording, left edge at x, centred on cy.
void said_at(paint::Painter& p, float x, float cy, Family family, float em, size_t colour, std::string_view text) {
    const platform::Said said = platform::say(text);
    widgets::text_at(p, x, cy, family, em, theme::colour(colour), said);
}

// The system's text, in this system's wording, wrapped to the layout's width.
void say_wrapped(std::string_view text, size_t colour) {
    const platform::Said said = platform::say(text);
    widgets::wrapped(said, Family::Proportional, 13, theme::colour(colour));
}

// A line of text as a layout item of its own size.
void label_line(std::string_view text, Family family, float em, size_t colour) {
    const ImVec2 size = widgets::measure(family, em, text);
    ImGui::Dummy(size);
    widgets::Canvas canvas;
    canvas->text(ImGui::GetItemRectMin(), family, em, theme::colour(colour), text);
}

// What changes once an item of that rule goes: the rule's words, or the
// plain remark for an item no rule covers.
std::string_view changes_of(std::optional<size_t> rule) {
    if (rule && *rule < rules::RULES.size()) return rules::RULES[*rule].changes;
    return "Your choice. It goes to the Trash like everything else.";
}

// One item's line, as wide as the layout: the title at the left, and from
// the right "Remove" and what it gives back. Whether "Remove" was clicked.
bool item_line(const model::PlanItem& item, size_t colour, bool path_on_hover) {
    ImGui::PushID(&item);
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::Dummy(ImVec2(width, BOX_BUTTON));
    const ImRect row(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    const std::string title =
        widgets::fit_right(plan_title(item), Family::Proportional, 13, std::max(0.0f, width - TITLE_ROOM));
    const std::string size = model::bytes(item.reclaim);
    const float remove = plain_width("Remove");
    const float size_width = widgets::measure(Family::Monospace, 13, size).x;
    {
        widgets::Canvas canvas;
        widgets::text_at(*canvas, row.Min.x, row.GetCenter().y, Family::Proportional, 13, theme::colour(colour), title);
        widgets::text_at(*canvas, row.Max.x - remove - ROW_GAP - size_width, row.GetCenter().y, Family::Monospace, 13,
                         theme::colour(col::ACCENT), size);
    }
    if (path_on_hover) {
        const float title_width = widgets::measure(Family::Proportional, 13, title).x;
        const widgets::Response over =
            widgets::sense(ImRect(row.Min.x, row.Min.y, row.Min.x + title_width, row.Max.y), widgets::Sense::Hover);
        over.hover_data(one_line(tilde(item.path)));
    }
    const bool clicked = button_at(ImVec2(row.Max.x - remove, row.Min.y), "Remove", remove, BOX_BUTTON,
                                   "Take it out of the plan");
    ImGui::PopID();
    return clicked;
}

// Keeps what the layout lays out within `width` from the cursor, as a
// column of that width would, for as long as it lives.
class WidthLimit {
public:
    explicit WidthLimit(float width) : window_(ImGui::GetCurrentWindow()) {
        work_ = window_->WorkRect.Max.x;
        region_ = window_->ContentRegionRect.Max.x;
        const float right = window_->DC.CursorPos.x + std::max(0.0f, width);
        window_->WorkRect.Max.x = right;
        window_->ContentRegionRect.Max.x = right;
    }
    ~WidthLimit() {
        window_->WorkRect.Max.x = work_;
        window_->ContentRegionRect.Max.x = region_;
    }
    WidthLimit(const WidthLimit&) = delete;
    WidthLimit& operator=(const WidthLimit&) = delete;

private:
    ImGuiWindow* window_;
    float work_ = 0, region_ = 0;
};

// The plan item of each node, in order, the nodes all of the tree:
// reading what lies at each path is most of what making them costs, so a
// long list is made on several threads at once, each taking the next part
// not yet taken, while this thread does `meanwhile` first. The items are
// made in place in one list that the plan can take as its own (`made`,
// empty, perhaps with the memory of the plan's earlier items); its memory
// is written first here, asking for large pages, as faulting in fresh
// memory a page at a time is the other cost.
template <class Meanwhile>
std::vector<model::PlanItem> plan_items(const model::Analysis& a, std::span<const uint32_t> nodes,
                                        std::vector<model::PlanItem> made, Meanwhile&& meanwhile) {
    must(made.empty());
    made.reserve(nodes.size());
    memory::prefer_large_pages(made.data(), nodes.size() * sizeof(model::PlanItem));
    made.resize(nodes.size());
    const size_t threads =
        std::min<size_t>({std::max(1u, std::thread::hardware_concurrency()), MAX_THREADS, nodes.size() / PER_THREAD + 1});
    // A few parts a thread, so that one slowed down holds up no others.
    const size_t count = threads == 1 ? 1 : threads * PARTS_PER_THREAD;
    const size_t step = std::max<size_t>(1, (nodes.size() + count - 1) / count);
    const size_t parts = (nodes.size() + step - 1) / step;
    std::atomic<size_t> next{0};
    auto make = [&] {
        for (size_t part; (part = next.fetch_add(1, std::memory_order_relaxed)) < parts;) {
            const size_t from = part * step, length = std::min(step, nodes.size() - from);
            model::PlanItem::of_each(a, nodes.subspan(from, length), std::span(made).subspan(from, length));
        }
    };
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < threads; ++t) {  // this thread is one of them
        try {
            helpers.emplace_back(make);
        } catch (const std::system_error&) {
            break;  // no more threads to be had: the ones running take the rest
        }
    }
    meanwhile();
    make();
    for (std::thread& t : helpers) t.join();
    return made;
}

}  // namespace

void App::plan_add(uint32_t node) {
    if (!analysis) return;
    const model::Analysis& a = *analysis;
    // An index from a menu or a job answer may name a node of an older tree.
    if (node >= a.tree.size()) return;
    if (const std::optional<std::string_view> reason = a.refuse(node)) {
        say(*reason);
        return;
    }
    if (const model::PlanItem* holder = plan.holder(a.tree.path(node))) {
        say("Already in the plan, inside {}", {holder->name});
        return;
    }
    must(plan.add(model::PlanItem::of(a, node)));
    shown_receipt.reset();
}

void App::plan_add_all(std::span<const uint32_t> nodes) {
    if (!analysis) return;
    const model::Analysis& a = *analysis;
    if (nodes.empty()) return;
    // The nodes that may go into the plan: one of the tree's, not refused.
    std::vector<uint32_t> going;
    going.reserve(nodes.size());
    for (const uint32_t node : nodes) {
        if (node < a.tree.size() && !a.refuse(node)) going.push_back(node);
    }
    // While the items are being made, this thread readies the plan's index.
    std::vector<model::PlanItem> made =
        plan_items(a, going, plan.spare_items(), [&] { plan.ready_for(going.size()); });
    const std::vector<model::Plan::Refused> refused = plan.add_all(std::move(made));
    // What plan_add of each node in turn would say, in the same order.
    size_t place = 0;
    auto next_refused = refused.begin();
    bool added = false;
    for (const uint32_t node : nodes) {
        if (node >= a.tree.size()) continue;
        if (const std::optional<std::string_view> reason = a.refuse(node)) {
            say(*reason);
            continue;
        }
        if (next_refused != refused.end() && next_refused->place == place) {
            say("Already in the plan, inside {}", {next_refused->holder});
            ++next_refused;
        } else {
            added = true;
        }
        ++place;
    }
    if (added) shown_receipt.reset();
}

void App::plan_remove(std::string_view path) {
    plan.remove(path);
    shown_receipt.reset();
}

void App::clear_plan() {
    plan.clear();
    shown_receipt.reset();
}

void App::item_menu(const model::Analysis& a, uint32_t node, Asks& asks) {
    std::optional<MenuEntry> chosen;
    for (const MenuEntry entry : menu_entries(plan, a, node)) {
        const std::string text = platform::say(menu_text(entry)).str();
        if (ImGui::MenuItem(text.c_str())) chosen = entry;
    }
    if (!chosen) return;
    const std::string path = a.tree.path(node);
    switch (*chosen) {
        case MenuEntry::RemoveFromPlan: asks.push_back(ask::PlanRemove{path}); break;
        case MenuEntry::AddToPlan: asks.push_back(ask::PlanAdd{{node}}); break;
        case MenuEntry::OpenInMap: asks.push_back(ask::OpenFolder{node}); break;
        case MenuEntry::ShowInFinder: asks.push_back(ask::Reveal{path}); break;
        case MenuEntry::QuickLook: asks.push_back(ask::Preview{path}); break;
    }
}

void App::plan_box(const Rect& area, Asks& asks) {
    const float width = area.width();
    ImGui::SetCursorScreenPos(ImVec2(area.x0, area.y0));
    ImGui::BeginGroup();
    // The gaps between the box's parts are its own.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    const ImVec2 top = ImGui::GetCursorScreenPos();
    {
        // The hairline sits in the panel's margin, outside the content.
        ImDrawList* list = ImGui::GetWindowDrawList();
        list->PushClipRect(ImVec2(area.x0 - BOX_INSET, top.y - BOX_RULE_ABOVE - 1),
                           ImVec2(area.x1 + BOX_INSET, top.y), false);
        widgets::Canvas canvas;
        canvas->fill(ImRect(area.x0 - BOX_INSET, top.y - BOX_RULE_ABOVE, area.x1 + BOX_INSET, top.y - BOX_RULE_ABOVE + 1),
                     theme::line());
        list->PopClipRect();
    }
    Picked picked;

    // Header: "Plan", then from the right "Clear plan" and the count.
    ImGui::Dummy(ImVec2(width, BOX_BUTTON));
    const ImRect head(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    {
        widgets::Canvas canvas;
        said_at(*canvas, head.Min.x, head.GetCenter().y, Family::Semibold, 13, col::TEXT, "Plan");
    }
    float right = head.Max.x;
    if (!plan.empty()) {
        const float w = plain_width("Clear plan");
        right -= w;
        if (button_at(ImVec2(right, head.Min.y), "Clear plan", w, BOX_BUTTON, "Take everything out of the plan")) {
            picked.clear = true;
        }
        right -= ROW_GAP;
    }
    {
        const std::string count = plan.empty() ? platform::say("empty").str() : items(plan.size());
        widgets::Canvas canvas;
        const float w = widgets::measure(Family::Proportional, 13, count).x;
        widgets::text_at(*canvas, right - w, head.GetCenter().y, Family::Proportional, 13, theme::colour(col::FAINT),
                         count);
    }
    widgets::space(4);

    if (plan.empty()) {
        say_wrapped("Nothing is picked for you. Select something reviewable and add it.", col::FAINT);
    } else {
        const float rows = static_cast<float>(plan.size());
        const float height = std::min(BOX_LIST, rows * BOX_BUTTON + (rows - 1) * BOX_ROW_GAP);
        ImGui::BeginChild("planlist", ImVec2(width, height), false, ImGuiWindowFlags_NoBackground);
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, BOX_ROW_GAP));
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(plan.size()), BOX_BUTTON + BOX_ROW_GAP);
        while (clipper.Step()) {
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                const auto at = static_cast<size_t>(i);
                if (item_line(plan[at], col::BODY, false)) picked.remove = at;
            }
        }
        ImGui::PopStyleVar();
        ImGui::EndChild();
    }
    widgets::space(8);

    // Footer: what comes back, and "Review" at the right end.
    const ImVec2 foot = ImGui::GetCursorScreenPos();
    ImGui::BeginGroup();
    label_line(platform::say("You'd get back").str(), Family::Proportional, 13, col::MUTED);
    label_line(model::bytes(plan_total(plan)), Family::MonoMedium, 16, col::ACCENT);
    ImGui::EndGroup();
    const float column = ImGui::GetItemRectSize().y;
    const float review = widgets::measure(Family::Medium, 13, platform::say("Review").str()).x + ICON_ROOM + 24;
    const widgets::Overlay over(ImVec2(foot.x + width - review, foot.y + std::max(0.0f, (column - 30) / 2)));
    if (widgets::button_sized("Review", Icon::ChevronRight, widgets::ButtonKind::Outlined, review, 30, !plan.empty())
            .clicked) {
        picked.review = true;
    }
    ImGui::PopStyleVar();
    ImGui::EndGroup();

    picked.ask(plan, asks);
}

void App::plan_card(float width, float height, Asks& asks) {
    const WidthLimit limit(width);
    Picked picked;
    widgets::Frame frame = widgets::card();
    frame.margin = widgets::Margin::all(CARD_MARGIN);
    frame.show([&] {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
        const float inner = ImGui::GetContentRegionAvail().x;
        // Header: "Your plan", and "Clear plan" at the right end.
        ImGui::Dummy(ImVec2(inner, CARD_BUTTON));
        const ImRect head(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        {
            widgets::Canvas canvas;
            said_at(*canvas, head.Min.x, head.GetCenter().y, Family::Semibold, 15, col::TEXT, "Your plan");
        }
        if (!plan.empty()) {
            const float w = plain_width("Clear plan");
            if (button_at(ImVec2(head.Max.x - w, head.Min.y), "Clear plan", w, CARD_BUTTON,
                          "Take everything out of the plan")) {
                picked.clear = true;
            }
        }
        widgets::space(10);

        if (plan.empty()) {
            say_wrapped("Nothing is picked for you. Add suggestions on the left, results from "
                                           "Search, or anything you select in Explore.", col::MUTED);
        } else {
            const theme::Font note = theme::font(Family::Proportional, 13);
            const std::vector<float>& tops = plan_card_rows.tops(
                plan, inner, CARD_ITEM_GAP, [&](std::optional<size_t> rule, float w) {
                    const platform::Said words = platform::say(changes_of(rule));
                    const float lines =
                        note.face ? note.face->CalcTextSizeA(note.size, FLT_MAX, w, words.begin(), words.end()).y : 0;
                    return BOX_BUTTON + 1 + lines;
                });
            const float content = tops.back() - CARD_ITEM_GAP;
            const float cap = std::max(CARD_LIST_MIN, height - CARD_LIST_ROOM);
            ImGui::BeginChild("plancard", ImVec2(inner, std::min(cap, content + 1)), false,
                              ImGuiWindowFlags_NoBackground);
            // Only the items in view are laid out; the rest is empty space
            // of their measured height, so the scroll bar stays true.
            const float start = ImGui::GetCursorPosY();
            const float scroll = ImGui::GetScrollY();
            const auto [first, end] = rows_in_view(tops, scroll, scroll + ImGui::GetWindowHeight());
            for (size_t i = first; i < end; ++i) {
                ImGui::SetCursorPosY(start + tops[i]);
                if (item_line(plan[i], col::TEXT, true)) picked.remove = i;
                widgets::space(1);
                say_wrapped(changes_of(plan[i].rule), col::FAINT);
            }
            ImGui::SetCursorPosY(start + content);
            ImGui::Dummy(ImVec2(inner, 0));
            ImGui::EndChild();
        }
        widgets::space(12);
        widgets::rule();
        widgets::space(12);

        // Totals.
        const float total_height = widgets::measure(Family::MonoMedium, 18, "0").y;
        ImGui::Dummy(ImVec2(inner, total_height));
        const ImRect totals(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        {
            widgets::Canvas canvas;
            said_at(*canvas, totals.Min.x, totals.GetCenter().y, Family::Semibold, 13, col::TEXT, "You'd get back");
            const std::string sum = model::bytes(plan_total(plan));
            const float w = widgets::measure(Family::MonoMedium, 18, sum).x;
            widgets::text_at(*canvas, totals.Max.x - w, totals.GetCenter().y, Family::MonoMedium, 18,
                             theme::colour(col::ACCENT), sum);
        }
        widgets::space(10);
        say_wrapped("Right before moving, Kestrane checks each item again. Anything that changed "
                                       "since the scan stays where it is and is listed on the receipt. The space "
                                       "comes back when you empty the Trash.", col::MUTED);
        widgets::space(14);
        if (widgets::button_sized(move_label(plan.size()), Icon::Trash2, widgets::ButtonKind::Filled, inner,
                                  MOVE_HEIGHT, !plan.empty())
                .clicked) {
            picked.move = true;
        }
        ImGui::PopStyleVar();
    });

    picked.ask(plan, asks);
}

}  // namespace app
