#pragma once
// What the plan's controls show, worked out from the plan and the analysis
// without drawing: the sum that comes back, the entries of an item's menu
// and where the plan card lists each item. Paths are compared by whole
// components on bytes: /a/bc is not inside /a/b, and a//b and a/b/ are a/b.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <vector>

#include "app/model/analysis.h"
#include "app/model/plan.h"
#include "app/model/reclaim.h"

namespace app {

// The path with empty and "." components dropped and no "/" at its end:
// equal keys name the same path component by component.
std::string path_key(std::string_view path);
// Cuts a key to the key of the folder above it; false when nothing is above
// ("/" or a single relative component), leaving the key as it is.
bool up_key(std::string& key);

// The bytes the plan gives back: the sum of what each item gives back
// (never what it occupies), saturating.
uint64_t plan_total(std::span<const model::PlanItem> plan);

// One entry of an item's menu, in the order they are shown.
enum class MenuEntry : uint8_t { RemoveFromPlan, AddToPlan, OpenInMap, ShowInFinder, QuickLook };

// The entries of node n's menu: "Remove from plan" when a plan item is the
// node, none of the two when a plan item holds it, else "Add to plan"; "Open
// in the map" for a folder; then the two openers. Nothing for a node the
// analysis does not have.
std::vector<MenuEntry> menu_entries(const model::Plan& plan, const model::Analysis& analysis, uint32_t n);

// The entry's text as written, before this system's wording.
std::string_view menu_text(MenuEntry entry);

// A plan item's title as the plan lists it: its rule's words for it, or its
// own name, on one line.
std::string plan_title(const model::PlanItem& item);

// The move button's label: "Move 3 items to the Trash", or "Add items to
// start" for an empty plan.
std::string move_label(size_t count);

}  // namespace app
