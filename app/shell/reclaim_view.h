#pragma once
// What the Reclaim page shows, worked out without drawing: which findings
// can still be acted on, the six groups they fall into, the two figures,
// how each group folds, its texts, and which of its findings "Add all"
// would put into the plan.
//
// A finding leaves the page once a receipt made since the scan holds it, or
// a folder above it, as moved to the Trash and not put back. Paths are
// compared by whole components on bytes, as the plan compares them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/model/analysis.h"
#include "app/model/history.h"
#include "app/model/plan.h"
#include "app/model/reclaim.h"
#include "app/shell/finding_view.h"
#include "app/shell/page_caches.h"
#include "app/shell/tasks.h"
#include "engine/rules.h"

namespace app {

namespace reclaim_view {

// The page's groups, in the order it shows them.
enum class Group : uint8_t {
    SafeToClear = 0,
    BuildOutput = 1,
    CloudDownloads = 2,  // nothing in the catalogue lands here
    LeftByApps = 3,      // nor here
    YoursToDecide = 4,
    InTool = 5,  // cleaned up inside the tool that owns it; never added, in neither figure
};
inline constexpr size_t GROUP_COUNT = 6;

// The group's name and the note under it, as written (before this
// system's wording).
std::string_view group_name(Group g);
std::string_view group_note(Group g);

// The group a finding of a rule of that class falls into.
Group group_of(RuleClass c);

}  // namespace reclaim_view

// From this many bytes that come back an item is large: a folded group
// shows its large items only.
inline constexpr uint64_t RECLAIM_LARGE = 5'000'000;
// A folded group shows at most this many rows.
inline constexpr size_t RECLAIM_FOLDED_ROWS = 6;

// Each group's findings, as indices into the analysis's findings: those whose
// node takes space on disk and that did not move with anything in `moved`,
// biggest first (ties in the analysis's order).
using GroupLists = std::array<std::vector<size_t>, reclaim_view::GROUP_COUNT>;
GroupLists reclaim_groups(const model::Analysis& analysis, const PathNodes& moved);

// The bytes that come back from the listed findings.
uint64_t reclaim_sum(const model::Analysis& analysis, std::span<const size_t> list);

// The two figures on top: what group 0 gives back, and what groups 1 to 4
// give back. The in-tool group counts in neither.
struct ReclaimFigures {
    uint64_t safe = 0;
    uint64_t more = 0;
};
ReclaimFigures reclaim_figures(const model::Analysis& analysis, const GroupLists& groups);

// How one group shows its (sorted) list: the rows, and what its footer counts.
struct GroupFold {
    std::vector<size_t> visible;  // findings shown as rows, a start of the list
    size_t hidden = 0;            // the others: folded away or small
    uint64_t hidden_bytes = 0;    // what they give back
    bool footer = false;          // something hidden, or the group expanded
};
GroupFold fold_group(reclaim_view::Group g, std::span<const size_t> list, const model::Analysis& analysis,
                     bool expanded);

// The group's third line before this system's wording: "12 items · 3.4 GB
// comes back".
std::string group_line(size_t n, uint64_t bytes);

// The footer's two texts, in this system's wording.
struct FooterTexts {
    std::string left;   // "2 more, 40 MB in all", or "Show the largest only"
    std::string right;  // "Show all", or "Fewer"
};
FooterTexts footer_texts(const GroupFold& fold, bool expanded);

// The caption of a group's add button ("Add all safe ones" or "Add all"), or
// none for the in-tool group, which has no button.
std::optional<std::string_view> add_all_caption(reclaim_view::Group g);
inline constexpr std::string_view ADD_ALL_HOVER = "Everything in this group except what a running program uses";

// The nodes of the group's findings that "Add all" puts into the plan, in
// list order: none in the in-tool group; else each finding that a running
// program does not hold (never anything before a snapshot exists), that
// no plan item is or holds, and that the analysis does not refuse.
std::vector<uint32_t> addable(reclaim_view::Group g, std::span<const size_t> list, const model::Analysis& analysis,
                              const PathNodes& planned, const std::optional<InUseSnapshot>& in_use);
// Whether `addable` would give anything: it stops at the first one, so a
// frame that only enables the button does not ask about every finding.
bool any_addable(reclaim_view::Group g, std::span<const size_t> list, const model::Analysis& analysis,
                 const PathNodes& planned, const std::optional<InUseSnapshot>& in_use);

// What the page shows of its groups, kept from frame to frame. Each part is
// built again only when what it depends on changed, never because a frame
// is drawn: with a hundred thousand findings, filtering and sorting them, or
// asking the plan about each, takes longer than a frame may.
//   - the lists, their sums and the figures: the analysis, and what receipts
//     since its scan moved;
//   - how each group folds: its list, and whether it is expanded;
//   - whether "Add all" finds anything in a group: its list, the plan and
//     the in-use snapshot;
//   - where each row of a group starts, for a group whose rows stand as
//     high as their text: how it folds, the rows' width and the fonts.
class ReclaimGroups {
public:
    struct Shown {
        std::vector<size_t> list;  // the group's findings, biggest first
        uint64_t bytes = 0;        // what they give back
        GroupFold fold;
        bool can_add = false;      // "Add all" would add something
    };
    using Expanded = std::set<uint8_t>;

    // Brings every part up to date; `moved` is what MovedPaths gives for the
    // analysis, `moved_built` its nodes_built().
    void update(const std::shared_ptr<const model::Analysis>& analysis, const PathNodes& moved, uint64_t moved_built,
                const model::Plan& plan, const Expanded& expanded, const std::optional<InUseSnapshot>& in_use);

    const std::array<Shown, reclaim_view::GROUP_COUNT>& groups() const { return groups_; }
    const ReclaimFigures& figures() const { return figures_; }
    // The nodes "Add all" of group k adds, as `addable` gives them.
    std::vector<uint32_t> addable(size_t k, const model::Analysis& analysis,
                                  const std::optional<InUseSnapshot>& in_use) const;

    // Where each row of group k's fold starts, from the first row's top, at
    // a row width: tops[i] is row i's top, tops[n] the bottom of the last,
    // each row as high as finding_row_text makes it in the fonts. The
    // fonts are told apart by `fonts_made` (theme::atlas_generation): a new
    // atlas may measure a name's characters otherwise.
    const std::vector<float>& row_tops(size_t k, const model::Analysis& analysis, float row_width,
                                       const RowFonts& fonts, uint64_t fonts_made);

    // How many times each part was built.
    struct Builds {
        uint64_t lists = 0, folds = 0, adds = 0, tops = 0;
    };
    Builds builds() const { return builds_; }

    // Lets the analysis go: a new one is coming.
    void forget();

private:
    std::weak_ptr<const model::Analysis> analysis_;
    std::optional<uint64_t> moved_built_;
    std::optional<Expanded> expanded_;
    std::optional<uint64_t> plan_stamp_;
    std::optional<std::optional<InUseSnapshot>> in_use_;
    std::array<Shown, reclaim_view::GROUP_COUNT> groups_;
    ReclaimFigures figures_;
    PathNodes planned_;  // the plan's nodes in the analysis's tree
    struct Tops {
        std::optional<uint64_t> folds;  // builds_.folds when they were worked out
        float width = 0;
        uint64_t fonts_made = 0;
        std::vector<float> tops;
    };
    std::array<Tops, reclaim_view::GROUP_COUNT> tops_;
    Builds builds_;
};

}  // namespace app
