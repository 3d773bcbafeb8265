#pragma once
// What the Explore page and its map tip show, worked out from the App's
// fields without drawing: where the map and the list go, the folder's
// children in measure order after the filter, what each row says, and where
// the tip goes and what it holds. The page draws these; tests read them.

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/analysis.h"
#include "app/model/history.h"
#include "app/model/plan.h"
#include "app/model/reclaim.h"
#include "app/model/trash_count.h"
#include "app/shell/view_types.h"

namespace app {

// ---- The page ------------------------------------------------------------

// The list's share of the page's height, within its bounds.
inline constexpr float LIST_SHARE = 0.38f;
inline constexpr float LIST_MIN = 220;
inline constexpr float LIST_MAX = 340;

// The map above, the list below, both the page's full width.
struct ExploreSplit {
    Rect map;
    Rect list;
};
float list_height(float page_height);
ExploreSplit split_page(const Rect& page);

// A node's bytes under the measure: allocated, or what deleting it gives back.
uint64_t size_under(const Node& node, SizeMeasure measure);

// The folder's direct children (those of size 0 too), largest under the
// measure first; equal sizes keep their listing order.
std::vector<uint32_t> sorted_children(const Tree& tree, uint32_t folder, SizeMeasure measure);

// The filter as names are matched against it: trimmed of white space at
// both ends and lower-cased. Empty: everything passes.
std::string filter_key(std::string_view filter_text);

// The children the list shows for (folder, measure, filter text): the cache
// is sorted again only when the folder or the measure differs from its key,
// or its list was dropped, and filtered again only then or when the filter's
// key differs; otherwise its lists are used as they are. A name passes when
// its lower-cased form (invalid UTF-8 shown as U+FFFD) contains the key.
const std::vector<uint32_t>& shown_children(ChildrenCache& cache, const Tree& tree, uint32_t folder,
                                            SizeMeasure measure, std::string_view filter_text);

// What a full bar stands for: the first shown child's size, or 1 when that
// is 0 or nothing is shown.
uint64_t bar_scale(const Tree& tree, std::span<const uint32_t> shown, SizeMeasure measure);
// A bar's filled width in a track `track` wide: its share of the scale, and
// never less than 1.5 so that an empty item still shows.
float bar_fill(float track, uint64_t size, uint64_t scale);

// The one mark a row carries, the first that applies.
enum class RowBadge : uint8_t { None, InTrash, InPlan, Link };
// "in the Trash": a receipt made since the scan moved the row's path, or a
// folder holding it, to the Trash and it was not put back (a line whose
// move could not be told: while `count` finds it there). "in plan": a plan
// item is the row's path or a folder holding it. "link": a symbolic link.
// Paths are compared by whole components.
RowBadge row_badge(const model::Analysis& analysis, const model::History& history, const model::TrashCount* count,
                   const model::Plan& plan, uint32_t node, std::string_view path);
// The badge's text as stored, before the wording table; empty for None.
std::string_view badge_text(RowBadge badge);

// Whether the "comes back" column shows "—" instead of a size: for a
// protected item, and for one its own tool cleans up (covered by a finding
// whose rule is managed by that tool).
bool hides_comes_back(const model::Analysis& analysis, uint32_t node);

// The "Items" column: a folder's descendant count, "1" for anything else.
std::string items_text(const Node& node);

// ---- The map tip ---------------------------------------------------------

// The size the tip is taken to have when it is placed.
inline constexpr float TIP_WIDTH = 264;
inline constexpr float TIP_HEIGHT = 150;

// The tip's top-left corner for the pointer over the map: below and right
// of the pointer, left of it when it would pass the map's right edge less 6,
// above it (but never above the map's top plus 6) when it would pass the
// map's bottom edge.
ImVec2 tip_position(ImVec2 pointer, const Rect& map);

// What the tip shows of a node, top to bottom.
struct TipContent {
    std::string name;                 // as stored, on one line's terms (drawn wrapping)
    std::string path;                 // the full path, home as "~"
    std::string on_disk;              // allocated bytes
    std::string comes_back;           // reclaimable bytes, whatever the node's meaning
    std::optional<std::string> items; // a folder's descendant count; none for anything else
    std::string modified;             // the day it changed
    std::optional<std::string> rule;  // the covering finding's rule title, as stored
};
TipContent tip_content(const model::Analysis& analysis, uint32_t node);

}  // namespace app
