#pragma once
// What one finding row of the Reclaim page shows, worked out without
// drawing: its title and explanation line in this system's wording (names
// left as they are), which control stands at its right, whether it shows
// the "on disk" line, and which application's icon stands for it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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

// Whether the item takes clearly more on disk than comes back: more than
// reclaim + reclaim / 20 + 1,000,000 bytes.
bool shows_on_disk(uint64_t alloc, uint64_t reclaim);

// The application id whose icon stands for the finding, or none.
std::optional<std::string_view> tile_app_id(std::string_view rule_id, std::string_view path);

// The name of the launcher of a game: "Steam" or "Epic Games Launcher".
std::string_view launcher_name(const Game& game);

}  // namespace app
