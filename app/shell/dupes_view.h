#pragma once
// What the duplicates section of the Reclaim page shows, worked out without
// drawing: which state it is in and what its one button reads, the progress
// line and the summary, the texts of a group's row and of its members, and
// what the control at the right of a group row offers and asks for.
//
// A file that a receipt since the scan moved to the Trash (and that was not
// put back) is no longer a copy anyone can act on: the groups are shown as
// they stand without such files.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/icons.h"
#include "app/model/plan.h"
#include "app/model/reclaim.h"
#include "app/shell/reclaim_view.h"
#include "engine/dupes.h"
#include "engine/tree.h"

namespace app {

// The most group rows listed; the summary counts every group.
inline constexpr size_t DUPE_ROWS_MAX = 40;

enum class DupesState : uint8_t {
    NeverRun,  // no search runs and none has finished since the last start
    Running,   // a search runs: its answer has not come yet
    Finished,  // the groups of the last search, possibly none
};

// The state of the Reclaim page's duplicate search: whether an answer is
// awaited, and whether the groups of one are kept.
DupesState dupes_state(bool running, bool has_groups);

// The header's button: "Stop" while a search runs, "Find duplicates"
// before any, "Check again" after one.
struct DupesButton {
    std::string_view label;
    Icon icon;
};
DupesButton dupes_button(DupesState state);

// The groups of the last search as they stand after the moves in `moved`,
// in the search's order: each group's members that did not move, with its
// kept member among them (pick_keep of those left when the kept one moved)
// and what comes back counted over those left. A group with fewer than two
// members left is not among them; a group with none moved is as found.
struct DupesLeft {
    std::vector<dupes::DupGroup> groups;
    std::vector<size_t> found;  // each one's index in the search's list
};
DupesLeft dupes_left(const Tree& tree, std::span<const dupes::DupGroup> found, const PathNodes& moved);

// The running line in this system's wording: grouping by size until the
// finder knows how many files share a size, then how many it has read.
std::string dupes_progress(uint64_t done, uint64_t total);

// "{} groups · {} extra copies · {} comes back" over all the groups, in
// this system's wording.
std::string dupes_summary(std::span<const dupes::DupGroup> groups);

// The texts of a group's row: the kept file's name on one line (not yet
// fitted to its room), how many copies of what size, and what comes back.
struct DupeRowText {
    std::string title;
    std::string detail;
    std::string figure;
    bool shared = false;  // nothing comes back: the copies share their space
};
DupeRowText dupe_row_text(const Tree& tree, const dupes::DupGroup& group);

// The control at the right end of a group row.
enum class DupeControl : uint8_t {
    Add,       // "Add": the copies go into the plan
    Toggle,    // every copy is itself a plan item: "Added", a click takes them out
    InFolder,  // every copy is planned, some only through a folder above it: "Added", nothing to click
};

struct DupeChoice {
    DupeControl control = DupeControl::Add;
    // "Add" can be clicked: something comes back, and the kept file is not
    // in the plan (adding would leave no copy outside the Trash).
    bool add_enabled = false;
    // Why "Add" cannot be clicked, as stored, when the kept file is in the
    // plan; empty otherwise (a group that gives nothing back says so on its
    // row).
    std::string_view add_refused;
    std::vector<uint32_t> copies;       // every member but the kept one, in member order
    std::vector<std::string> removals;  // the copies' paths, which the toggle takes out
};
DupeChoice dupe_choice(const Tree& tree, const dupes::DupGroup& group, const model::Plan& plan);

// The members below an open group, in member order: each one's path as
// stored (shown through one_line, revealed as it is) and whether it is the
// kept one.
struct DupeMember {
    std::string path;
    bool kept = false;
};
std::vector<DupeMember> dupe_members(const Tree& tree, const dupes::DupGroup& group);

}  // namespace app
