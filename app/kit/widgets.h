#pragma once
// The application's own widgets: buttons, the plan toggle, the segmented
// control, the text field and group rows; cards, groups and notes, headings
// and key-value lines, badges, chips, figures, the folder glyph and the
// parts bar; the fitting of texts and paths to a width; and what they
// share: the response a widget reports, how a widget gets its identity,
// where it paints, and how it measures text.
//
// Each widget is a free function over the current window's layout: it takes
// its space at the layout cursor, paints, and reports what the pointer and
// the keyboard did to it this frame. None keeps state between frames; the
// colours come from the current palette at each call. Captions, labels and
// hover texts go through platform::say unless a widget says otherwise.
//
// Identity: a widget's id is made of the ID stack, its caption and how many
// widgets with the same caption came before it in the window this frame, so
// that a "Remove" on every row of a list gives each row its own button. A
// caller that wants an identity independent of order pushes its own key
// (ImGui::PushID with a path or a node index) around the widget.
//
// Keys: no key clicks a button the user did not move the keyboard focus to.
// Dear ImGui's keyboard navigation puts the focus on the first item of a
// window or popup as it opens, and Space would press that item; a click by
// key counts here only on the item the user moved to with Tab or the arrow
// keys (and only while navigation is on at all). Enter never clicks a
// button. A confirmation therefore never comes from a stray key.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/icons.h"
#include "app/kit/paint.h"
#include "app/kit/theme.h"

namespace platform {
class Said;
}

namespace widgets {

// The look of a button.
enum class ButtonKind : uint8_t {
    Filled = 0,    // accent fill, text in colour 17
    Outlined = 1,  // faint overlay fill and a hairline outline, text in colour 11
    Plain = 2,     // no fill until the pointer is over it, text in colour 12
};

// What a widget reports for this frame.
struct Response {
    ImGuiID id = 0;  // the item's id; 0 for a widget that senses hover only
    ImRect rect;     // the space it took
    bool hovered = false;     // the pointer is over it and nothing else holds the pointer
    bool clicked = false;     // a primary click released over it, or Space on it after the user moved the focus there
    bool has_focus = false;   // the keyboard focus is on it (a text edit being edited, a button the user tabbed to)
    bool changed = false;     // a text edit's text changed
    bool lost_focus = false;  // a text edit stopped being edited this frame
    bool submitted = false;   // ... and Enter was what ended it
    bool tab = false;         // Tab was pressed while a text edit had the focus (the focus stays)

    // Shows the text, in this system's wording, as a tooltip while hovered.
    const Response& hover_text(std::string_view text) const;
    // Shows the text as it stands (a path, a name) as a tooltip while hovered.
    const Response& hover_data(std::string_view text) const;
};

// How a tooltip shows its text: wrapped at TIP_TEXT_WIDTH, or narrower
// where the window is narrower, so that the tooltip with its padding keeps
// TIP_MARGIN from both edges of the window; placed beside the pointer where
// it is whole inside the window. It opens as the frame ends, once every
// window of the frame is done, so it is drawn in the theme's own style
// (padding, fill, outline, font and colours) whatever the widget's caller
// had pushed. An empty text shows nothing; of two hover texts in one frame
// the later one shows.
inline constexpr float TIP_TEXT_WIDTH = 440;
inline constexpr float TIP_MARGIN = 8;
// The width a hover text wraps at, for the window's width and the style's
// padding as they are now.
float tip_wrap_width();

// A button: the label in "medium" 13, an optional icon before it. Without a
// width it is as wide as its content plus its padding; a given width is used
// exactly. A disabled button senses no clicks: Filled and Outlined are drawn
// Outlined with muted text, Plain stays Plain.
Response button_sized(std::string_view label, Icon icon, ButtonKind kind, std::optional<float> width, float height,
                      bool enabled);
// The width button_sized gives a button of that label, icon and kind when
// no width is given: for rows laid out from their right end.
float button_width(std::string_view label, Icon icon, ButtonKind kind);
// button_sized with its own width, 30 high, enabled: whether it was clicked.
bool button(std::string_view label, Icon icon, ButtonKind kind);

// A 30 × 30 button showing only the icon, with a hover text while enabled.
// Whether it was clicked.
bool icon_button(Icon icon, bool enabled, std::string_view hover_text);

// The plan toggle: shows the label with a check mark, "Remove" with an X
// while the pointer is over it. The caller takes the item out of the plan
// on a click.
Response added_toggle(std::string_view label, float width);

// The segmented control: one segment per label (drawn as they stand),
// `selected` drawn raised. The index of the segment clicked this frame; the
// caller keeps the selection. A segment's identity is ("seg", label) under
// the ID stack: two segments with one label in one scope share it.
std::optional<size_t> seg(std::span<const std::string_view> labels, size_t selected);
std::optional<size_t> seg(std::initializer_list<std::string_view> labels, size_t selected);
// The segmented control's width for these labels, for callers that place
// it by its right edge.
float seg_width(std::span<const std::string_view> labels);

// The text field: a rounded box with the icon, the placeholder (drawn as it
// stands) while the text is empty, and a text edit of `text` in the family
// at the em size; a focus ring while it is edited. The edit's response.
Response field(float width, float height, std::string& text, std::string_view placeholder, Icon icon,
               theme::Family family, float em);

// One row of a group, as wide as the layout and `height` high, with a
// hairline above it unless it is the first. The caller paints the row's
// content into `inner` (the row less 16 on either side). A clickable row
// yields the pointer to widgets placed over it.
struct Row {
    ImRect inner;
    Response response;
};
Row group_row(float height, bool first, bool clickable);

// ---- Frames -------------------------------------------------------------------

// Space on each side of a frame's content.
struct Margin {
    float left = 0, right = 0, top = 0, bottom = 0;

    static constexpr Margin all(float m) { return {m, m, m, m}; }
    static constexpr Margin symmetric(float x, float y) { return {x, x, y, y}; }
};

struct Stroke {
    float width = 0;
    theme::Rgba colour;
};

// A frame around content: a card, a group, a note. A plain value: take
// card() or group() and change what differs, then show the content in it:
//
//     widgets::Frame f = widgets::card();
//     f.margin = widgets::Margin::symmetric(20, 12);
//     f.show([&] { widgets::kv("Items", "1,204"); });
//
// The frame is as wide as the space left in the layout and as high as its
// content plus the margins. The content is laid out first; the shadow, fill
// and stroke are painted behind it once its size is known, so frames nest.
// While the content is shown the layout's right edge is the frame's inner
// edge: widgets that take the available width, and texts aligned to the
// right, end there. The response covers the frame's outer rectangle
// (the outer margin left out).
struct Frame {
    Margin margin;        // inside the stroke, around the content
    Margin outer_margin;  // outside, around the frame
    float radius = 0;
    theme::Rgba fill;
    Stroke stroke;
    theme::Shadow shadow;

    template <class Content>
    Response show(Content&& content) const {
        Open open(*this);
        content();
        return open.close();
    }

private:
    // Brackets the content: begun when made, ended by close(), which
    // paints the frame and gives its response.
    class Open {
    public:
        explicit Open(const Frame& frame);
        ~Open();
        Open(const Open&) = delete;
        Open& operator=(const Open&) = delete;
        Response close();

    private:
        Frame const& frame_;
        ImGuiWindow* window_;
        ImDrawListSplitter splitter_;  // its own, so that frames inside frames split too
        ImVec2 start_;                 // the layout cursor before the frame
        float width_ = 0;              // with the outer margin
        ImVec2 inner_;                 // the content's top-left corner
        ImRect work_, region_;         // the window's, given back at close
        bool open_ = false;
    };
};

// A card: 16 all round, radius 12, filled with colour 8, a hairline of
// overlay 16/20, and a shadow 4 down, blurred over 16, in black at the
// alpha stored with the palette's overlay colour.
Frame card();
// A group of rows: a card without side margins and 4 above and below; its
// rows (group_row) bring their own insets.
Frame group();

// A tinted box holding the text, wrapped to the width, in the colour.
void note(std::string_view text, theme::Rgba colour);
// The text drawn as it stands (say it first where it is the program's own
// sentence), wrapped to the available width, in the family at the em size.
void wrapped(std::string_view text, theme::Family family, float em, theme::Rgba ink);
// A hairline across the available width.
void rule();

// ---- Headings and lines --------------------------------------------------------

// A section heading row 30 high: the title in "semibold" 13, and the
// remark, if any, in the body style and faint colour ending at the right
// edge; then 6 of space.
void heading(std::string_view title, std::string_view remark);
// The same with a title already in this system's wording: a sentence filled
// with names, which are drawn as they stand.
void heading(const platform::Said& title, std::string_view remark);
// 16 of space, a caption row in "medium" 13, faint, 10 in, and 2 of space.
void section(std::string_view text);
// The title block of a page: the title in "title" 22 and, if any, the
// subtitle in the body style, muted, 2 below it.
void page_head(std::string_view title, std::string_view subtitle);
// The same with a subtitle already in this system's wording.
void page_head(std::string_view title, const platform::Said& subtitle);
// One line 30 high: the key at the left, muted, and the value (drawn as it
// stands) ending at the right edge.
void kv(std::string_view key, std::string_view value);

// The text as it stands, in the family at the em size, broken into lines
// that fit the available width.
void wrapped(std::string_view text, theme::Family family, float em, theme::Rgba ink);

// Extra vertical space before what follows, beyond the layout's own.
void space(float height);

// ---- Marks and figures ---------------------------------------------------------

// An inline pill 18 high: the text in "medium" 12 in the colour, on the
// colour at alpha 30 (the colour's own alpha plays no part).
Response badge(std::string_view text, theme::Rgba colour);
// The same pill painted with its left edge at x and centred on cy, its
// text drawn as it stands, for rows that paint their own content. Its
// width.
float paint_badge(paint::Painter& painter, std::string_view text, theme::Rgba colour, float x, float cy);
// A pill 22 high with a square marker in the colour before the text.
Response chip(std::string_view text, theme::Rgba colour);
// A line 30 high and `width` wide with the label, and the icon (if not
// Icon::None) before it, centred, in the faint colour.
Response state(std::string_view label, Icon icon, float width);

// A turning arc `side` across, centred on `centre`, in the ink; how far it
// has turned follows `seconds` (of any steady clock), so each frame drawn
// later shows it further on.
void spinner(paint::Painter& painter, ImVec2 centre, float side, theme::Rgba ink, double seconds);

// One of the two figures of a strip, drawn as they stand.
struct Figure {
    std::string_view caption;
    std::string_view value;
    theme::Rgba colour;  // of the value
};
// A strip 58 high across the available width holding two captioned
// figures side by side.
void figs(const Figure& first, const Figure& second);

// A folder glyph filling r: a tab and a back in the colour darkened, and the
// front in the colour.
void folder(paint::Painter& painter, const ImRect& r, theme::Rgba colour);

// One part of a parts bar: its bytes and its colour.
struct Part {
    uint64_t bytes = 0;
    theme::Rgba colour;
};
// A bar over r: the track, then each part that has bytes as wide as its
// share of the total (at least 1), `gap` apart, the outer ends rounded by
// `radius`. Parts that add up to more than the total end at the bar's
// right edge: none is painted beyond it.
void parts_bar(paint::Painter& painter, const ImRect& r, std::span<const Part> parts, uint64_t total, uint8_t radius,
               float gap);

// ---- Text fitting --------------------------------------------------------------

// The width of a text on one line.
using TextWidth = std::function<float(std::string_view)>;

// The text when it fits the width; else "…" and the longest end of it that
// fits with it ("…" alone when no character does). Characters are never
// split. A text that fits is measured once; one that does not at most
// 2 + log2(its characters) times.
std::string fit_left(std::string_view text, float max_width, const TextWidth& width);
std::string fit_left(std::string_view text, theme::Family family, float em, float max_width);
// The text when it fits the width; else the longest start of it that fits
// with "…" after it ("…" alone when no character does).
std::string fit_right(std::string_view text, float max_width, const TextWidth& width);
std::string fit_right(std::string_view text, theme::Family family, float em, float max_width);
// The path as text (invalid UTF-8 shown as U+FFFD), the home folder shown
// as "~" when the path is it or lies under it (never when home is "" or
// "/", and only as whole components: /home/user2 is not under /home/u),
// then cut at the start to fit as fit_left does.
std::string path_tail(std::string_view path, std::string_view home, float max_width, const TextWidth& width);
std::string path_tail(std::string_view path, std::string_view home, theme::Family family, float em, float max_width);
// The lines the text breaks into at `width` in the font, as Dear ImGui
// wraps text: at the last blank or punctuation that fits, at least one
// character a line, blanks that start a wrapped line dropped; every "\n"
// starts a line.
std::vector<std::string_view> wrap(std::string_view text, const theme::Font& font, float width);
// The lines the text breaks into at `max_width` as `width` measures them:
// as many whole words a line as fit, broken at blanks, which the break
// drops; a word wider than the width alone is broken between characters
// (at least one a line); every "\n" starts a line. The text from `keep` on
// (a command to type) breaks at no blank where it fits on a line of its
// own: it goes to the next line whole. Each line is measured as a whole, so
// none is wider than the width unless it is one character.
std::vector<std::string_view> wrap(std::string_view text, float max_width, const TextWidth& width,
                                   size_t keep = std::string_view::npos);

// ---- The single-line text edit ---------------------------------------------

// A single-line text edit without a frame of its own, `size` large at the
// layout cursor, its text in the family at the em size, colour 11,
// vertically centred and inset EDIT_INSET from its left edge (where a hint
// drawn while the text is empty lines up with it). Its identity is
// `key` under the ID stack: it stays the same whatever is drawn before it.
// `take_focus` gives it the keyboard focus with the cursor after the last
// character, also when it has the focus already (the text is then read
// again from `text`). While it has the focus, Tab is reported and keeps the
// focus in it; Enter ends the editing.
Response edit(std::string_view key, std::string& text, theme::Family family, float em, ImVec2 size,
              bool take_focus = false);
inline constexpr float EDIT_INSET = 2;

// ---- For the kit's widgets ---------------------------------------------------

// What a widget senses: the pointer over it only, or clicks as well;
// ClickBeneath senses clicks but yields the pointer to widgets laid over it
// later in the frame (a row and the buttons on it).
enum class Sense : uint8_t { Hover, Click, ClickBeneath };

// The id of a widget with this caption: the ID stack and the caption, and
// for the second and later widget with the same caption in the window this
// frame, its number among them.
ImGuiID id_for(std::string_view caption);
// Dear ImGui's hash of exactly these bytes with the seed (its own functions
// read an empty range as a zero-terminated string): the id of `text` under
// the id `seed`.
ImGuiID hash_id(std::string_view text, ImGuiID seed);

// Takes `size` at the layout cursor and senses it. A widget that senses
// clicks is a tab stop, reports clicks at release, sets the pointing-hand
// cursor while hovered and draws the keyboard focus when the user moved it
// there.
Response allocate(ImVec2 size, Sense how, ImGuiID id = 0);
// Senses r, which the caller has laid out already (a part of a widget).
Response sense(const ImRect& r, Sense how, ImGuiID id = 0);

// Where the widgets paint: the current window's draw list, or, while a
// PaintInto lives, the painter it names (tests record what is painted).
class PaintInto {
public:
    explicit PaintInto(paint::Painter& painter);
    ~PaintInto();
    PaintInto(const PaintInto&) = delete;
    PaintInto& operator=(const PaintInto&) = delete;

private:
    paint::Painter* previous_;
};

// The painter a widget paints with, for as long as it lives.
class Canvas {
public:
    Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    paint::Painter& operator*() { return *painter_; }
    paint::Painter* operator->() { return painter_; }

private:
    paint::DrawList list_;
    paint::Painter* painter_;
};

// The size of the text laid out on one line in the family at the em size:
// its advance and the baked font's line height. Zero before the fonts exist.
ImVec2 measure(theme::Family family, float em, std::string_view text);

// The overlay ink at alpha `dark` on a dark palette and `light` on the
// light one.
theme::Rgba overlay(uint8_t dark, uint8_t light);

// Text with its left edge at x, vertically centred on cy.
void text_at(paint::Painter& p, float x, float cy, theme::Family family, float em, theme::Rgba ink,
             std::string_view text);
// The icon in the `side` × `side` square centred on `centre`.
void glyph(paint::Painter& p, ImVec2 centre, float side, Icon icon, theme::Rgba ink);

// The text edit under an id its caller worked out (the field's comes from
// its placeholder, counted like a caption).
Response edit_with_id(ImGuiID id, std::string& text, theme::Family family, float em, ImVec2 size,
                      bool take_focus = false);

// Lays items out from `at`, apart from the window's layout: once it ends,
// the layout goes on where it was, as if they had not been laid out (their
// space still counts towards the window's content).
class Overlay {
public:
    explicit Overlay(ImVec2 at);
    ~Overlay();
    Overlay(const Overlay&) = delete;
    Overlay& operator=(const Overlay&) = delete;

private:
    ImGuiWindow* window_;
    ImVec2 cursor_, prev_line_pos_, curr_line_, prev_line_;
    float curr_base_ = 0, prev_base_ = 0;
};

// Lays out what follows in a top-down column `width` wide from the layout
// cursor, as one group: whatever takes the available width inside ends at
// its right edge. Afterwards the group is the last item, as tall as its
// content.
class Column {
public:
    explicit Column(float width);
    ~Column();
    Column(const Column&) = delete;
    Column& operator=(const Column&) = delete;

private:
    ImGuiWindow* window_;
    ImRect work_, region_;
};

// The vertical spacing between items, for as long as it lives.
class Spacing {
public:
    explicit Spacing(float y) { ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, y)); }
    ~Spacing() { ImGui::PopStyleVar(); }
    Spacing(const Spacing&) = delete;
    Spacing& operator=(const Spacing&) = delete;
};

}  // namespace widgets
