/*
 * Turns a duplicate search's results into what the Reclaim page's duplicates section shows and
 * what it may ask for. dupes_state and dupes_button pick the phase and its button. dupes_left
 * drops members that have since moved and keeps the groups that still have two. The row, summary,
 * choice and member helpers word each remaining group and match its control against the plan. They
 * only return values, so the drawing code decides when to queue asks.
 */
#include "app/shell/dupes_view.h"

#include <algorithm>

#include "app/kit/wording.h"
#include "app/model/format.h"
#include "app/shell/plan_view.h"
#include "app/shell/view_types.h"
#include "base/numbers.h"

namespace app {

namespace {

constexpr std::string_view KEPT_IN_PLAN = "The copy that is kept is inside an item already in the plan.";

}  // namespace

// A search in progress wins over earlier results, so "Stop" shows even while the old groups are
// held.
DupesState dupes_state(bool running, bool has_groups) {
    if (running) return DupesState::Running;
    return has_groups ? DupesState::Finished : DupesState::NeverRun;
}

DupesButton dupes_button(DupesState state) {
    switch (state) {
        case DupesState::Running: return {"Stop", Icon::X};
        case DupesState::NeverRun: return {"Find duplicates", Icon::Copy};
        case DupesState::Finished: break;
    }
    return {"Check again", Icon::Copy};
}

// out.found keeps, for each entry of out.groups, its index in `found`, so a row is known by its
// place in the search's list. For example, three members with one moved leaves a group of two,
// while two members with one moved drops the group.
DupesLeft dupes_left(const Tree& tree, std::span<const dupes::DupGroup> found, const PathNodes& moved) {
    DupesLeft out;
    for (size_t j = 0; j < found.size(); ++j) {
        const dupes::DupGroup& g = found[j];
        std::vector<uint32_t> members;
        for (const uint32_t m : g.members) {
            if (!moved.covers(tree, m)) members.push_back(m);
        }
        if (members.size() < 2) continue;
        out.found.push_back(j);
        // An untouched group keeps the finder's own keep and reclaim.
        if (members.size() == g.members.size()) {
            out.groups.push_back(g);
            continue;
        }
        dupes::DupGroup left;
        // If the kept member has moved, pick_keep chooses a new one from those left.
        left.keep = std::ranges::find(members, g.keep) != members.end() ? g.keep : dupes::pick_keep(tree, members);
        // As the finder counts it: what every member but the kept one gives back.
        for (const uint32_t m : members) {
            if (m != left.keep) left.reclaim = numbers::add_sat(left.reclaim, tree.node(m).reclaim);
        }
        // size is one file's size, so it is the same for what is left.
        left.size = g.size;
        left.members = std::move(members);
        out.groups.push_back(std::move(left));
    }
    return out;
}

std::string dupes_progress(uint64_t done, uint64_t total) {
    // Until a total is known, the grouping phase is named instead of "Reading 0 of 0".
    if (total == 0) return platform::say("Grouping files by size…").str();
    return worded("Reading {} of {} files that share a size…", {model::count(done), model::count(total)});
}

std::string dupes_summary(std::span<const dupes::DupGroup> groups) {
    uint64_t extra = 0;
    uint64_t back = 0;
    for (const dupes::DupGroup& g : groups) {
        // Every member but the kept one is extra, so three members add 2; an empty group adds 0
        // instead of wrapping.
        extra += g.members.empty() ? 0 : g.members.size() - 1;
        back = numbers::add_sat(back, g.reclaim);
    }
    return worded("{} groups · {} extra copies · {} comes back",
                  {model::count(groups.size()), model::count(extra), model::bytes(back)});
}

DupeRowText dupe_row_text(const Tree& tree, const dupes::DupGroup& group) {
    DupeRowText t;
    // Nothing coming back means the copies already share their space; the figure is then drawn
    // faint.
    t.shared = group.reclaim == 0;
    t.title = one_line(tree.name(group.keep));
    t.detail = worded(t.shared ? "{} copies of {} · they already share their space" : "{} copies of {}",
                      {model::count(group.members.size()), model::bytes(group.size)});
    t.figure = platform::say(model::bytes(group.reclaim)).str();
    return t;
}

DupeChoice dupe_choice(const Tree& tree, const dupes::DupGroup& group, const model::Plan& plan) {
    DupeChoice c;
    // With no member besides the kept one, both flags stay true and the control is the toggle.
    bool all_planned = true;
    bool all_exact = true;
    for (const uint32_t m : group.members) {
        if (m == group.keep) continue;
        std::string path = tree.path(m);
        const model::Held held = plan.held(path);
        // Held::No is outside the plan, Itself is the exact path planned, and any other value
        // counts as inside a planned item.
        all_planned = all_planned && held != model::Held::No;
        all_exact = all_exact && held == model::Held::Itself;
        c.copies.push_back(m);
        c.removals.push_back(std::move(path));
    }
    // A copy inside a planned folder comes out of the plan only with its
    // folder: the toggle, which takes out exact paths, would remove nothing.
    if (all_planned) c.control = all_exact ? DupeControl::Toggle : DupeControl::InFolder;
    // Nothing to reclaim disables Add silently; a planned kept copy also disables it and gives the
    // reason to show on hover.
    const bool keep_planned = plan.held(tree.path(group.keep)) != model::Held::No;
    c.add_enabled = group.reclaim > 0 && !keep_planned;
    if (keep_planned) c.add_refused = KEPT_IN_PLAN;
    return c;
}

std::vector<DupeMember> dupe_members(const Tree& tree, const dupes::DupGroup& group) {
    std::vector<DupeMember> out;
    out.reserve(group.members.size());
    // Members keep the group's order, with the kept one flagged where it stands.
    for (const uint32_t m : group.members) out.push_back({tree.path(m), m == group.keep});
    return out;
}

}  // namespace app
