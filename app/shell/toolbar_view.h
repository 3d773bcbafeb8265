#pragma once
// What the toolbar shows and does, worked out without drawing: which crumbs
// fit, the root crumb's icon, where Back goes, and which parts of the bar
// are left empty for moving the window.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/kit/icons.h"
#include "app/model/analysis.h"
#include "app/shell/view_types.h"
#include "engine/tree.h"

namespace app {

// The crumbs shown, from the root side: when the chain from the root down
// to the folder is longer than the room allows, its leading crumbs are
// dropped and "…" stands first.
struct Crumbs {
    bool dropped = false;
    std::vector<uint32_t> nodes;

    bool operator==(const Crumbs&) const = default;
};

// The room left for the crumbs out of the width `available` after the
// buttons: less on Explore, where the switch and the filter follow.
float crumb_room(float available, bool explore);

// The crumbs of the chain from the root down to `folder` (the root alone
// for folder 0) that fit the room: one per 120 points, and at least 2.
Crumbs crumbs(const Tree& tree, uint32_t folder, float room);

// A crumb's text: the place's name for the root, else the node's own name,
// both as data.
std::string crumb_text(const model::Analysis& analysis, uint32_t node);

// The root crumb's icon: the house for the home folder, the drive for "/",
// else a folder.
Icon root_icon(std::string_view root, std::string_view home);

// Whether Back does anything: only on Explore, away from the root or with
// folders to go back to.
bool can_go_back(View view, const ExplorePage& page);

// Back: the last folder of the back stack, or without one the folder's
// parent in the tree.
void go_back(ExplorePage& page, const Tree* tree);

// The parts of the bar that no rectangle of `taken` covers, as rectangles:
// the strips between and beside them over the bar's full height, and the
// strips above and below each.
std::vector<ImRect> empty_parts(const ImRect& bar, std::vector<ImRect> taken);

}  // namespace app
