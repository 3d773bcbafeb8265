// The Search page: its header (title, search box, the conditions the text
// was read as, completions, examples), the help under an empty box, and what
// the user asked for, carried out once the page is drawn. The results list
// below the header is in results_list.cpp.

#include "app/shell/search_view.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "app/kit/label.h"
#include "app/kit/wording.h"
#include "app/model/format.h"
#include "app/shell/app.h"
#include "app/shell/words.h"
#include "base/text.h"

namespace app {

namespace {

namespace col = theme::col;
using theme::Family;
using widgets::Response;
using namespace std::chrono_literals;

constexpr float SIDE = 24;  // the header's inset on the left and right
constexpr float TOP = 20;
constexpr float GAP = 10;        // between the header's parts
constexpr float BODY_GAP = 14;   // between the header and the body
constexpr float BOX_HEIGHT = 46;
constexpr float BOX_PAD = 13;    // the box's margin and stroke, each side of its row
constexpr float BOX_RADIUS = 10;
constexpr float BOX_STROKE = 1.5f;
constexpr uint8_t BOX_STROKE_ALPHA = 150;
constexpr float SEARCH_ICON = 20;
constexpr float AFTER_ICON = 4;
constexpr float EDIT_EM = 16;
constexpr float EDIT_SHORT = 150;  // the edit ends this far before the row's right end
constexpr float CLEAR_SIDE = 30;   // the clear button's square
constexpr float SPINNER = 14;
constexpr float PILL_HEIGHT = 28;
constexpr float PILL_RADIUS = 6;
constexpr float PILL_PAD = 22;    // beside the text, in all
constexpr float PILL_ICON_ROOM = 18;
constexpr float PILL_TEXT_IN = 11;
constexpr float PILL_ICON = 12;
constexpr float PILL_ICON_IN = 15;  // the icon's centre from the right edge
constexpr float PILL_EM = 13;
constexpr float FLOW_GAP = 8;
constexpr float CAPTION_EM = 13;
constexpr float HAIRLINE_GAP = 18;  // under the body's hairline
constexpr float NOTE_GAP = 8;
constexpr float HELP_PAD = 14;
constexpr float HELP_RADIUS = 10;
constexpr float HELP_NAME_WIDTH = 64;
constexpr float HELP_NAME_HEIGHT = 18;
constexpr float HELP_EM = 12.5f;
constexpr float HELP_ROW_GAP = 4;
constexpr auto SEARCH_DELAY = 180ms;
constexpr auto SPINNER_FRAMES = 40ms;

ImVec2 corner(const Rect& r) { return ImVec2(r.x0, r.y0); }

float pill_width(std::string_view text, bool has_icon) {
    return widgets::measure(Family::Proportional, PILL_EM, text).x + PILL_PAD + (has_icon ? PILL_ICON_ROOM : 0);
}

// Items placed left to right from (x0, y), on a new line when the next one
// would pass x1; lines are as high as a pill and FLOW_GAP apart.
class Flow {
public:
    Flow(float x0, float x1, float y) : x0_(x0), x1_(x1), x_(x0), y_(y) {}

    ImVec2 place(float width) {
        if (x_ > x0_ && x_ + width > x1_) {
            x_ = x0_;
            y_ += PILL_HEIGHT + FLOW_GAP;
        }
        const ImVec2 at(x_, y_);
        x_ += width + FLOW_GAP;
        return at;
    }
    float bottom() const { return y_ + PILL_HEIGHT; }

    // A text of the row, centred on its line.
    void text(std::string_view shown, Family family, theme::Rgba ink) {
        const ImVec2 at = place(widgets::measure(family, CAPTION_EM, shown).x);
        widgets::Canvas canvas;
        widgets::text_at(*canvas, at.x, at.y + PILL_HEIGHT * 0.5f, family, CAPTION_EM, ink, shown);
    }
    // The caption that starts a row, in this system's wording.
    void caption(std::string_view words) {
        const platform::Said said = platform::say(words);
        text(said, Family::Medium, theme::colour(col::FAINT));
    }
    // A pill of the row.
    Response pill(std::string_view shown, Icon icon, bool accent) {
        ImGui::SetCursorScreenPos(place(pill_width(shown, icon != Icon::None)));
        return search_view::pill(shown, icon, accent);
    }

private:
    float x0_, x1_, x_, y_;
};

// The search box from y across [x0, x1]: its frame, icon, the edit of the
// search text, the clear button and the spinner; typing, Tab and Enter.
// Returns the box's bottom.
float search_box(App& a, float x0, float x1, float y, search_view::Asked& asked) {
    SearchPage& s = a.search_page;
    const ImRect box(x0, y, std::max(x0, x1), y + BOX_HEIGHT);
    const float cy = box.GetCenter().y;
    const float row0 = x0 + BOX_PAD;
    const float row1 = std::max(row0, x1 - BOX_PAD);
    {
        widgets::Canvas canvas;
        canvas->fill(box, theme::colour(col::RAISED), BOX_RADIUS);
        canvas->stroke(box, theme::at_alpha(theme::colour(col::ACCENT), BOX_STROKE_ALPHA), BOX_STROKE, BOX_RADIUS);
        widgets::glyph(*canvas, ImVec2(row0 + SEARCH_ICON * 0.5f, cy), SEARCH_ICON, Icon::Search,
                       theme::colour(col::ACCENT));
    }

    // Typing works as soon as the page shows: the box takes the focus
    // whenever nothing else holds it, and again after its text was replaced.
    // An open menu or dialog holds the keyboard itself: typing there must
    // not land in the box behind it.
    const bool popup = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    const bool take_focus = !popup && (std::exchange(s.focus_box, false) || !ImGui::IsAnyItemActive());
    const float edit_x = row0 + SEARCH_ICON + AFTER_ICON;
    const float edit_w = std::max(1.0f, row1 - edit_x - EDIT_SHORT);
    ImGui::SetCursorScreenPos(ImVec2(edit_x, box.Min.y));
    const Response r = widgets::edit("search-box", s.search_text, Family::Proportional, EDIT_EM,
                                     ImVec2(edit_w, BOX_HEIGHT), take_focus);
    if (s.search_text.empty()) {
        // The hint may run past the edit, whose end leaves room for the
        // clear button, which an empty box does not show: it ends at the
        // box's inner edge (or the spinner, while one turns), cut after a
        // whole character.
        const platform::Rich hint = platform::rich("Try “old installers”, “photos over 20mb” or “not opened in a year”");
        const float hint_x = r.rect.Min.x + widgets::EDIT_INSET;
        const float hint_end = std::max(hint_x, row1 - (s.search_rx || s.search_due ? SPINNER + FLOW_GAP : 0.0f));
        const std::string shown = widgets::fit_right(hint.text, Family::Proportional, EDIT_EM, hint_end - hint_x);
        widgets::Canvas canvas;
        paint::Clip clip(*canvas, ImRect(r.rect.Min.x, box.Min.y, hint_end, box.Max.y));
        widgets::text_at(*canvas, hint_x, cy, Family::Proportional, EDIT_EM, theme::colour(col::FAINT), shown);
    }
    if (r.changed) {
        s.search_due = a.now() + SEARCH_DELAY;
        if (text::trim(s.search_text).empty()) {
            a.clear_results();
            s.search_due.reset();
        }
    }
    if (r.has_focus && r.tab) {
        const std::vector<Suggestion> suggestions = Query::suggest(s.search_text);
        if (!suggestions.empty()) asked.new_text = suggestions.front().text;
    }
    if (r.submitted) asked.run_now = true;

    float right = row1;
    if (!s.search_text.empty()) {
        right -= CLEAR_SIDE;
        ImGui::SetCursorScreenPos(ImVec2(right, cy - CLEAR_SIDE * 0.5f));
        if (widgets::icon_button(Icon::X, true, "Clear")) asked.new_text = std::string();
        right -= FLOW_GAP;
    }
    if (s.search_rx || s.search_due) {
        widgets::Canvas canvas;
        widgets::spinner(*canvas, ImVec2(right - SPINNER * 0.5f, cy), SPINNER, theme::colour(col::ACCENT),
                         std::chrono::duration<double>(a.now().time_since_epoch()).count());
        a.frame_after(std::chrono::duration_cast<std::chrono::milliseconds>(SPINNER_FRAMES));
    }
    return box.Max.y;
}

// The examples offered under an empty box. Returns the row's bottom.
float examples(float x0, float x1, float y, search_view::Asked& asked) {
    Flow flow(x0, x1, y);
    flow.caption("Try");
    for (size_t i = 0; i < search_view::EXAMPLES.size(); ++i) {
        const search_view::Example& e = search_view::EXAMPLES[i];
        ImGui::PushID(static_cast<int>(i));
        if (flow.pill(e.label, Icon::None, false).clicked) {
            asked.new_text = std::string(e.text);
            asked.run_now = true;
        }
        ImGui::PopID();
    }
    return flow.bottom();
}

// The conditions the text was read as and the problems of its keys.
// Returns the row's bottom.
float conditions(const search_view::Head& head, std::string_view text, std::string_view home, float x0, float x1,
                 float y, search_view::Asked& asked) {
    Flow flow(x0, x1, y);
    flow.caption("Looking for");
    ImGui::PushID("chips");
    for (size_t i = 0; i < head.chips.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        const Response r = flow.pill(head.chips[i], Icon::X, true);
        r.hover_text("Take this condition out");
        if (r.clicked) {
            asked.new_text = Query::parse(text, home).without(i, home);
            asked.run_now = true;
        }
        ImGui::PopID();
    }
    ImGui::PopID();
    for (const std::string& problem : head.problems) flow.text(problem, Family::Proportional, theme::colour(col::CAUTION));
    return flow.bottom();
}

// The completions of the text. Returns the row's bottom.
float completions(const search_view::Head& head, float x0, float x1, float y, search_view::Asked& asked) {
    Flow flow(x0, x1, y);
    flow.caption(head.caption);
    ImGui::PushID("completions");
    for (size_t i = 0; i < head.suggestions.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        const Suggestion& s = head.suggestions[i];
        const Response r = flow.pill(s.label, i == 0 ? Icon::Plus : Icon::None, false);
        if (i == 0) r.hover_text("Tab adds this one");
        if (r.clicked) {
            asked.new_text = s.text;
            asked.run_now = true;
        }
        ImGui::PopID();
    }
    ImGui::PopID();
    return flow.bottom();
}

// Under an empty box: a hairline, the note with the item count and the
// box of words the search understands.
void help(const Rect& body, uint64_t node_count) {
    {
        widgets::Canvas canvas;
        canvas->fill(ImRect(body.x0, body.y0, body.x1, body.y0 + 1), theme::line());
    }
    const float x0 = body.x0 + SIDE;
    const float top = body.y0 + 1 + HAIRLINE_GAP;
    ImGui::SetCursorScreenPos(ImVec2(x0, top));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ImGui::BeginChild("search-help", ImVec2(std::max(1.0f, body.x1 - SIDE - x0), std::max(1.0f, body.y1 - top)), false,
                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
    const std::string count = model::count(node_count);
    const platform::Said note = platform::say(
        "Search reads all {} items this scan found, in a fraction of a second. Every word that is not a condition "
        "matches names.");
    widgets::note(fill(note.view(), {count}), theme::colour(col::MUTED));
    widgets::space(NOTE_GAP);

    widgets::Frame frame;
    frame.margin = widgets::Margin::all(HELP_PAD);
    frame.radius = HELP_RADIUS;
    frame.fill = theme::note();
    frame.show([&] {
        platform::label(platform::rich("Words Search understands")
                            .in(Family::Semibold)
                            .sized(CAPTION_EM)
                            .coloured(theme::colour(col::TEXT)));
        widgets::space(HELP_ROW_GAP);
        const theme::Font mono = theme::font(Family::Monospace, HELP_EM);
        for (size_t i = 0; i < search_view::HELP.size(); ++i) {
            const search_view::HelpLine& line = search_view::HELP[i];
            if (i > 0) widgets::space(HELP_ROW_GAP);
            const Response name = widgets::allocate(ImVec2(HELP_NAME_WIDTH, HELP_NAME_HEIGHT), widgets::Sense::Hover);
            {
                const platform::Said said = platform::say(line.name);
                widgets::Canvas canvas;
                widgets::text_at(*canvas, name.rect.Min.x, name.rect.GetCenter().y, Family::Medium, CAPTION_EM,
                                 theme::colour(col::BODY), said);
            }
            ImGui::SameLine(0, 0);
            if (!mono.face) continue;
            // Centred on the name's box, wrapped at the box's inner edge.
            const float lift = (HELP_NAME_HEIGHT - mono.size) * 0.5f;
            ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, name.rect.Min.y + lift));
            const platform::Said said = platform::say(line.text);
            ImGui::PushFont(mono.face);
            ImGui::PushStyleColor(ImGuiCol_Text, theme::im4(theme::colour(col::MUTED)));
            ImGui::PushTextWrapPos(0.0f);
            ImGui::TextUnformatted(said.begin(), said.end());
            ImGui::PopTextWrapPos();
            ImGui::PopStyleColor();
            ImGui::PopFont();
        }
    });
    ImGui::EndChild();
    ImGui::PopStyleVar();
}

}  // namespace

namespace search_view {

Response pill(std::string_view text, Icon icon, bool accent) {
    const bool has_icon = icon != Icon::None;
    const Response r = widgets::allocate(ImVec2(pill_width(text, has_icon), PILL_HEIGHT), widgets::Sense::Click,
                                         widgets::id_for(text));
    if (!ImGui::IsItemVisible()) return r;
    widgets::Canvas canvas;
    paint::Painter& p = *canvas;
    const theme::Rgba accent_ink = theme::colour(col::ACCENT);
    const theme::Rgba fill = accent      ? theme::at_alpha(accent_ink, 36)
                             : r.hovered ? widgets::overlay(13, 10)
                                         : widgets::overlay(23, 16);
    p.fill(r.rect, fill, PILL_RADIUS);
    p.stroke(r.rect, accent ? theme::at_alpha(accent_ink, 110) : widgets::overlay(16, 20), 1, PILL_RADIUS);
    const float cy = r.rect.GetCenter().y;
    if (has_icon) {
        widgets::glyph(p, ImVec2(r.rect.Max.x - PILL_ICON_IN, cy), PILL_ICON, icon,
                       theme::colour(r.hovered ? col::TEXT : col::MUTED));
    }
    widgets::text_at(p, r.rect.Min.x + PILL_TEXT_IN, cy, Family::Proportional, PILL_EM, theme::colour(col::TEXT), text);
    return r;
}

}  // namespace search_view

void App::search_view(const Rect& area, Asks& asks) {
    if (!analysis) return;
    SearchPage& s = search_page;
    search_view::Asked asked;
    const float x0 = area.x0 + SIDE;
    const float x1 = std::max(x0, area.x1 - SIDE);

    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(FLOW_GAP, GAP));
    ImGui::SetCursorScreenPos(ImVec2(x0, area.y0 + TOP));
    widgets::page_head("Search", "");
    // The subtitle names the scanned place, which is data: only the
    // sentence around it is reworded. It wraps within the header's column,
    // so a narrow window shows all of it.
    ImGui::SetCursorScreenPos(ImVec2(x0, ImGui::GetCursorScreenPos().y + 2 - GAP));
    const platform::Said subtitle = platform::say(
        "Everything in this scan of {}. Type plain words, like “videos over 1gb in downloads”, or keys like size>1g.");
    {
        widgets::Column column(x1 - x0);
        widgets::wrapped(fill(subtitle.view(), {place_name(analysis->root)}), Family::Proportional, CAPTION_EM,
                         theme::colour(col::MUTED));
    }
    float bottom = search_box(*this, x0, x1, ImGui::GetCursorScreenPos().y, asked);

    const search_view::Head& head = s.head.of(s.search_text, analysis->home);
    if (head.blank) {
        bottom = examples(x0, x1, bottom + GAP, asked);
    } else {
        bottom = conditions(head, s.search_text, analysis->home, x0, x1, bottom + GAP, asked);
        if (!head.suggestions.empty()) bottom = completions(head, x0, x1, bottom + GAP, asked);
    }
    ImGui::PopStyleVar();

    const float body_top = std::min(bottom + BODY_GAP, area.y1);
    const Rect body{area.x0, body_top, area.x1, area.y1};
    if (head.blank) {
        help(body, analysis->tree.size());
    } else {
        ImGui::SetCursorScreenPos(corner(body));
        results_list(body, asked, asks);
    }

    // What the user asked for, now that nothing on the page reads it.
    const Instant t = now();
    if (asked.new_text) {
        s.search_text = std::move(*asked.new_text);
        if (!text::trim(s.search_text).empty()) {
            s.search_due = t;
        } else {
            clear_results();
            s.search_due.reset();
        }
        // The click that chose it took the focus from the box; it comes back
        // with the cursor after the new text's last character.
        s.focus_box = true;
        frame_after(0ms);
    }
    if (asked.run_now && !text::trim(s.search_text).empty()) {
        s.search_due = t;
        frame_after(0ms);
    }
    if (asked.clear) {
        s.search_text.clear();
        clear_results();
        s.search_due.reset();
        s.focus_box = true;
    }
}

}  // namespace app
