#pragma once
// What one finding row of the Reclaim page shows, worked out without
// drawing: its title and explanation in this system's wording (names left
// as they are), the explanation's lines and the row's height, which
// control stands at its right, whether it shows the "on disk" line, and
// which application's icon stands for it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/widgets.h"
#include "app/model/analysis.h"
#include "app/model/plan.h"
#include "app/model/reclaim.h"
#include "app/shell/tasks.h"
#include "engine/games.h"
#include "engine/rules.h"

namespace app {

// The control at the right end of a finding row, in the order they are
// tried.
enum class FindingControl : uint8_t {
    Launcher,  // a row cleaned up inside its own tool: "Open" for a game, else nothing
    Toggle,    // the row's path is itself in the plan: "Added", a click takes it out
    InFolder,  // a folder above it is in the plan: "Added", nothing to click
    InUse,     // a running program holds it
    Kept,      // it may not go into a plan, for the reason it is kept
    Add,       // "Add"
};

// What decides the control.
struct RowState {
    bool in_tool = false;
    std::optional<std::string> planned;  // the plan item's path holding the row's path
    bool exact = false;                  // ... and it is the row's path itself
    bool in_use = false;
    std::optional<std::string_view> refusal;
};

// The row state of the node's path: which plan item holds it, whether a
// program holds it (never before a snapshot of busy paths exists), and why
// it may not be added.
RowState row_state(const model::Analysis& analysis, const Finding& finding, bool in_tool, const model::Plan& plan,
                   const std::optional<InUseSnapshot>& in_use);

FindingControl finding_control(const RowState& state);

// The item's title with the rule's words in this system's wording and the
// names in it (project, item, application) as they are, on one line.
std::string finding_title(const model::Analysis& analysis, size_t rule, uint32_t node);

// The explanation line in this system's wording, the game's name as it is:
// for a remembered game where it comes from and when it was last played,
// then what changes; on a row cleaned up inside its tool why it can go,
// what changes and the command to use; else why it can go.
std::string finding_detail(const Rule& rule, const std::optional<Game>& game, bool in_tool);

// How a finding row lays out its texts, in the fonts it draws with.
struct RowFonts {
    widgets::TextWidth detail_width;  // a text's width on one line of the explanation
    float title_height = 0;           // the height of the title's line
    float line_height = 0;            // ... and of each line of the explanation
};
inline constexpr float ROW_TITLE_EM = 13.5f;
inline constexpr float ROW_DETAIL_EM = 12.5f;
// The baked fonts the rows draw with; every measure zero before they exist.
RowFonts row_fonts();

// A row's geometry: the space around its content, the tile at its left,
// the size column and the control at its right.
inline constexpr float ROW_PAD_Y = 11;
inline constexpr float ROW_TILE = 32;
inline constexpr float ROW_LINE_GAP = 2;  // between the title and the explanation
inline constexpr float ROW_SIZES_HEIGHT = 34;
inline constexpr float ROW_CONTROL_HEIGHT = 30;

// What a finding row shows of its explanation, and how high that makes it.
struct RowText {
    float text_width = 0;             // the text column: the title's and the explanation's
    std::vector<std::string> detail;  // the explanation's lines
    float height = 0;                 // the row's, in whole pixels
};

// The row of a `row_width` wide group. A row cleaned up inside its tool
// shows the whole explanation, broken into lines that fit the text column,
// with the command at its end (`command`, as finding_detail puts it there)
// on one line where it fits one, and the word before it ("Use:") with it
// where both do: the command is what such a row is for, and half a
// command reads as another. Any other row shows one line, cut with "…"
// where it is longer, so the rows of those groups stand equally high.
RowText row_text(std::string_view detail, std::string_view command, bool in_tool, float row_width,
                 const RowFonts& fonts);
// row_text of the finding's explanation, with the game its path names.
RowText finding_row_text(const model::Analysis& analysis, const Finding& finding, bool in_tool, float row_width,
                         const RowFonts& fonts);

// Whether the item takes clearly more on disk than comes back: more than
// reclaim + reclaim / 20 + 1,000,000 bytes.
bool shows_on_disk(uint64_t alloc, uint64_t reclaim);

// The application id whose icon stands for the finding, or none.
std::optional<std::string_view> tile_app_id(std::string_view rule_id, std::string_view path);

// The name of the launcher of a game: "Steam" or "Epic Games Launcher".
std::string_view launcher_name(const Game& game);

}  // namespace app
