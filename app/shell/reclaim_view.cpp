/*
 * Keeps the Reclaim page's derived state in step with its inputs from frame to frame. The free
 * functions group findings, leaving out zero-size ones and those under moved nodes, then sort,
 * sum, fold, word footers and find what "Add all" would add; they test nodes against PathNodes, so
 * no path is built for those tests. ReclaimGroups::update runs three stages in dependency order:
 * lists, then folds, then whether "Add all" finds anything. It rebuilds each stage only when its
 * own inputs changed, and a rebuilt list forces the later stages too. row_tops caches row offsets
 * per group against the fold build count, width and font generation, and builds_ counts every
 * rebuild.
 */
#include "app/shell/reclaim_view.h"

#include <algorithm>
#include <unordered_map>

#include "app/kit/wording.h"
#include "app/model/format.h"
#include "app/shell/plan_view.h"
#include "app/shell/view_types.h"
#include "app/shell/words.h"
#include "base/numbers.h"
#include "engine/games.h"
#include "engine/lookup.h"

namespace app {

namespace reclaim_view {

namespace {

struct Words {
    std::string_view name;
    std::string_view note;
};
// Indexed by the Group's numeric value, so the entries follow the enum's order.
constexpr Words WORDS[GROUP_COUNT] = {
    {"Safe to clear", "A tool makes each of these again by itself. Nothing of yours is in them."},
    {"Build output", "Packages and build folders your projects install or build again with one command."},
    {"iCloud Drive downloads", "Kept on this Mac from iCloud Drive. Removing the download keeps them in iCloud."},
    {"Left by apps you removed", "These apps are no longer installed, so nothing reads their folders."},
    {"Yours to decide", "Real data you may still want: installers, archives, models, old AI chats, versions."},
    {"Clean up inside the tool",
     "Kestrane never moves these. Each names the command or setting that cleans it safely."},
};

}  // namespace

std::string_view group_name(Group g) { return WORDS[static_cast<size_t>(g)].name; }
std::string_view group_note(Group g) { return WORDS[static_cast<size_t>(g)].note; }

// Neither CloudDownloads nor LeftByApps is the target of any class.
Group group_of(RuleClass c) {
    switch (c) {
        case RuleClass::Refills: return Group::SafeToClear;
        case RuleClass::Rebuilds: return Group::BuildOutput;
        case RuleClass::Costly: return Group::YoursToDecide;
        case RuleClass::Managed: return Group::InTool;
    }
    // Only a value outside the named classes reaches here.
    return Group::YoursToDecide;
}

}  // namespace reclaim_view

using reclaim_view::Group;

GroupLists reclaim_groups(const model::Analysis& a, const PathNodes& moved) {
    GroupLists groups;
    for (size_t j = 0; j < a.findings.size(); ++j) {
        const Finding& f = a.findings[j];
        // covers takes the tree and node, so filtering a large analysis builds no path strings.
        if (a.tree.node(f.node).alloc == 0 || moved.covers(a.tree, f.node)) continue;
        groups[static_cast<size_t>(reclaim_view::group_of(rules::RULES.at(f.rule).rule_class))].push_back(j);
    }
    for (std::vector<size_t>& list : groups) {
        std::ranges::stable_sort(list, std::greater<>(),
                                 [&](size_t j) { return a.tree.node(a.findings[j].node).reclaim; });
    }
    return groups;
}

uint64_t reclaim_sum(const model::Analysis& a, std::span<const size_t> list) {
    uint64_t sum = 0;
    for (const size_t j : list) sum = numbers::add_sat(sum, a.tree.node(a.findings[j].node).reclaim);
    return sum;
}

ReclaimFigures reclaim_figures(const model::Analysis& a, const GroupLists& groups) {
    ReclaimFigures out;
    out.safe = reclaim_sum(a, groups[static_cast<size_t>(Group::SafeToClear)]);
    // InTool is missing from this loop, so its bytes reach neither figure.
    for (const Group g : {Group::BuildOutput, Group::CloudDownloads, Group::LeftByApps, Group::YoursToDecide})
        out.more = numbers::add_sat(out.more, reclaim_sum(a, groups[static_cast<size_t>(g)]));
    return out;
}

GroupFold fold_group(Group g, std::span<const size_t> list, const model::Analysis& a, bool expanded) {
    GroupFold fold;
    // The list is sorted biggest first, so the large items are its start.
    size_t large = list.size();
    if (g != Group::InTool) {
        large = static_cast<size_t>(std::ranges::count_if(
            list, [&](size_t j) { return a.tree.node(a.findings[j].node).reclaim >= RECLAIM_LARGE; }));
    }
    const size_t shown = expanded ? list.size() : std::min(large, RECLAIM_FOLDED_ROWS);
    fold.visible.assign(list.begin(), list.begin() + static_cast<ptrdiff_t>(shown));
    fold.hidden = list.size() - shown;
    fold.hidden_bytes = reclaim_sum(a, list.subspan(shown));
    fold.footer = fold.hidden > 0 || expanded;
    return fold;
}

std::string group_line(size_t n, uint64_t bytes) {
    return fill("{} · {} comes back", {items(n), model::bytes(bytes)});
}

FooterTexts footer_texts(const GroupFold& fold, bool expanded) {
    if (expanded) return {platform::say("Show the largest only").str(), platform::say("Fewer").str()};
    return {worded("{} more, {} in all", {model::count(fold.hidden), model::bytes(fold.hidden_bytes)}),
            platform::say("Show all").str()};
}

std::optional<std::string_view> add_all_caption(Group g) {
    if (g == Group::InTool) return std::nullopt;
    return g == Group::SafeToClear ? "Add all safe ones" : "Add all";
}

namespace {

// Calls `visit` with the node of each finding of the list that "Add all"
// would add, in list order, until it answers false.
template <class Visit>
void each_addable(Group g, std::span<const size_t> list, const model::Analysis& a, const PathNodes& planned,
                  const std::optional<InUseSnapshot>& in_use, Visit&& visit) {
    // InTool never yields anything, so its visit is never called.
    if (g == Group::InTool) return;
    for (const size_t j : list) {
        const Finding& f = a.findings[j];
        // The cheap questions first: the path is built only for the last.
        if (a.refuse(f.node) || planned.covers(a.tree, f.node)) continue;
        // Without a snapshot no finding is held back as in use.
        if (in_use && model::in_use(a.tree.path(f.node), static_cast<size_t>(f.rule), in_use->busy, in_use->open_apps)) {
            continue;
        }
        // A false answer ends the walk, which is how any_addable stops at the first hit.
        if (!visit(f.node)) return;
    }
}

}  // namespace

std::vector<uint32_t> addable(Group g, std::span<const size_t> list, const model::Analysis& a,
                              const PathNodes& planned, const std::optional<InUseSnapshot>& in_use) {
    std::vector<uint32_t> out;
    each_addable(g, list, a, planned, in_use, [&](uint32_t node) {
        out.push_back(node);
        return true;
    });
    return out;
}

bool any_addable(Group g, std::span<const size_t> list, const model::Analysis& a, const PathNodes& planned,
                 const std::optional<InUseSnapshot>& in_use) {
    bool any = false;
    // Answering false after the first node keeps a frame from testing the rest of the list.
    each_addable(g, list, a, planned, in_use, [&](uint32_t) {
        any = true;
        return false;
    });
    return any;
}

// On the first call every stage is stale, because the weak pointer and optionals start empty.
// `analysis` must be non-null, since it is dereferenced. A different or expired analysis, or a new
// moved_built, rebuilds the lists and so everything after them.
void ReclaimGroups::update(const std::shared_ptr<const model::Analysis>& analysis, const PathNodes& moved,
                           uint64_t moved_built, const model::Plan& plan, const Expanded& expanded,
                           const std::optional<InUseSnapshot>& in_use) {
    const model::Analysis& a = *analysis;
    const bool new_lists = analysis_.lock() != analysis || moved_built_ != moved_built;
    if (new_lists) {
        // Built once, then copied into each group with its byte sum.
        const GroupLists lists = reclaim_groups(a, moved);
        for (size_t k = 0; k < reclaim_view::GROUP_COUNT; ++k) {
            groups_[k].list = lists[k];
            groups_[k].bytes = reclaim_sum(a, lists[k]);
        }
        figures_ = reclaim_figures(a, lists);
        analysis_ = analysis;
        moved_built_ = moved_built;
        ++builds_.lists;
    }
    // A new list changes what each fold covers even when the expanded set is the same.
    if (new_lists || expanded_ != expanded) {
        for (size_t k = 0; k < reclaim_view::GROUP_COUNT; ++k) {
            Shown& g = groups_[k];
            // Group k is expanded when its index is in the set.
            g.fold = fold_group(static_cast<Group>(k), g.list, a, expanded.contains(static_cast<uint8_t>(k)));
        }
        expanded_ = expanded;
        ++builds_.folds;
    }
    // planned_ maps the plan into this analysis's tree, so new lists force it to be rebuilt.
    const bool new_plan = new_lists || plan_stamp_ != plan.stamp();
    if (new_plan || !in_use_ || *in_use_ != in_use) {
        // A change of snapshot alone reuses planned_ and only asks again whether each group can
        // add.
        if (new_plan) planned_ = planned_nodes(plan, a.tree);
        for (size_t k = 0; k < reclaim_view::GROUP_COUNT; ++k) {
            Shown& g = groups_[k];
            g.can_add = any_addable(static_cast<Group>(k), g.list, a, planned_, in_use);
        }
        plan_stamp_ = plan.stamp();
        in_use_ = in_use;
        ++builds_.adds;
    }
}

// Uses the stored list and planned_, so `analysis` must be the one the last update saw; the list's
// indices point into its findings. groups_.at throws for k of GROUP_COUNT or more.
std::vector<uint32_t> ReclaimGroups::addable(size_t k, const model::Analysis& analysis,
                                             const std::optional<InUseSnapshot>& in_use) const {
    return app::addable(static_cast<Group>(k), groups_.at(k).list, analysis, planned_, in_use);
}

const std::vector<float>& ReclaimGroups::row_tops(size_t k, const model::Analysis& a, float row_width,
                                                  const RowFonts& fonts, uint64_t fonts_made) {
    Tops& t = tops_.at(k);
    // A fresh Tops has no fold count, so the first call for a group always lays out.
    if (t.folds == builds_.folds && t.width == row_width && t.fonts_made == fonts_made) return t.tops;
    const bool in_tool = static_cast<Group>(k) == Group::InTool;
    // A row's text is its rule's unless its path names a game: the others
    // of a rule share one height, laid out once.
    std::unordered_map<uint64_t, float> by_rule;
    // Starting at 0 gives one more entry than visible rows, the last being the bottom.
    t.tops.assign(1, 0.0f);
    for (const size_t j : groups_[k].fold.visible) {
        const Finding& f = a.findings[j];
        float height = 0;
        if (games::about(a.tree.path(f.node))) {
            height = finding_row_text(a, f, in_tool, row_width, fonts).height;
        } else {
            // made is true only the first time a rule is seen, which is when it is measured.
            auto [at, made] = by_rule.try_emplace(f.rule, 0.0f);
            if (made) at->second = finding_row_text(a, f, in_tool, row_width, fonts).height;
            height = at->second;
        }
        t.tops.push_back(t.tops.back() + height);
    }
    t.folds = builds_.folds;
    t.width = row_width;
    t.fonts_made = fonts_made;
    ++builds_.tops;
    return t.tops;
}

// Resets every part, so the next update rebuilds them all. The build counts are carried over, so
// they keep rising across analyses.
void ReclaimGroups::forget() {
    const Builds kept = builds_;
    *this = ReclaimGroups();
    builds_ = kept;
}

}  // namespace app
