/*
 * Works out what the Reclaim page lists, without drawing anything. path_key turns a path into a
 * key of whole components, and PathSet uses those keys to answer whether a path, or any folder
 * above it, is in the set. MovedPaths::of walks the history's receipts made since a scan and keeps
 * the set of items moved to the Trash and not put back. It rebuilds that set only when the walk
 * yields different items. reclaim_groups uses that set to drop findings; its lists then feed the
 * figures, each group's fold and footer texts, and addable, which also takes the plan's PathSet.
 */
#include "app/shell/reclaim_content.h"

#include <algorithm>

#include "app/kit/wording.h"
#include "app/model/format.h"
#include "app/shell/app.h"
#include "app/shell/words.h"
#include "base/numbers.h"

namespace app {

namespace reclaim_view {

namespace {

struct Words {
    std::string_view name;
    std::string_view note;
};
// One entry per group, indexed by the Group's numeric value, so the entries must stay in the
// enum's order.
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

// g must be one of the GROUP_COUNT enumerators, since it indexes WORDS directly.
std::string_view group_name(Group g) { return WORDS[static_cast<size_t>(g)].name; }
std::string_view group_note(Group g) { return WORDS[static_cast<size_t>(g)].note; }

// No rule class maps to CloudDownloads or LeftByApps, so those groups' lists stay empty.
Group group_of(RuleClass c) {
    switch (c) {
        case RuleClass::Refills: return Group::SafeToClear;
        case RuleClass::Rebuilds: return Group::BuildOutput;
        case RuleClass::Costly: return Group::YoursToDecide;
        case RuleClass::Managed: return Group::InTool;
    }
    // Reached only for a value no case names; such a finding is put in YoursToDecide.
    return Group::YoursToDecide;
}

}  // namespace reclaim_view

using reclaim_view::Group;

// Empty parts from repeated or trailing slashes are dropped, and ".." is kept as a plain part. For
// example, "/a//b/./c/" gives "/a/b/c", "./x/." gives "./x", "/" stays "/", and "" gives "".
std::string path_key(std::string_view path) {
    const bool absolute = !path.empty() && path.front() == '/';
    std::string key = absolute ? "/" : "";
    bool first = true;
    while (!path.empty()) {
        const size_t end = path.find('/');
        const std::string_view part = path.substr(0, end);
        // With no slash left, the rest is the last part, and the empty view ends the loop.
        path = end == std::string_view::npos ? std::string_view() : path.substr(end + 1);
        if (part.empty()) continue;
        // "." names the folder itself, except as a relative path's first part.
        if (part == "." && !(first && !absolute)) continue;
        // A separator goes only between parts; a key that is just "/" already ends with one.
        if (!key.empty() && key.back() != '/') key += '/';
        key += part;
        first = false;
    }
    return key;
}

void PathSet::add(std::string_view path) { keys_.insert(path_key(path)); }

// Checks the path's own key and then each folder key above it. "/a/b/c" is tried as "/a/b/c",
// "/a/b", "/a" and then "/". A relative "x/y" is tried as "x/y" and "x". An empty set answers
// false before any key is built.
bool PathSet::covers(std::string_view path) const {
    if (keys_.empty()) return false;
    std::string key = path_key(path);
    // The path, then each folder above it, by cutting at its last "/".
    while (true) {
        if (keys_.contains(key)) return true;
        const size_t cut = key.rfind('/');
        // "/" has nothing above it, and a relative key without a slash is its own top.
        if (cut == std::string::npos || key.size() == 1) return false;
        // A cut at position 0 keeps the root "/", so a set holding "/" covers every absolute path.
        key.resize(cut == 0 ? 1 : cut);
    }
}

namespace {

// Whether the receipt counts for a scan made at `since`.
bool since_scan(const model::Receipt& r, uint64_t since) { return r.at >= 0 && static_cast<uint64_t>(r.at) >= since; }

// An item moved to the Trash and not put back.
bool still_moved(const model::ReceiptItem& item) { return item.trashed && !item.put_back; }

// Calls `visit` with the path before the move of each item that receipts
// since the scan moved and that is not put back, in the history's order,
// until it answers false.
template <class Visit>
void each_moved(const model::History& history, uint64_t since, Visit&& visit) {
    for (const model::Receipt& r : history.receipts) {
        if (!since_scan(r, since)) continue;
        for (const model::ReceiptItem& item : r.items) {
            // A false answer ends the whole walk, not just the current receipt.
            if (still_moved(item) && !visit(item.original)) return;
        }
    }
}

}  // namespace

// Builds a new set on every call; MovedPaths::of is the variant that reuses its last one.
PathSet moved_since(const model::History& history, uint64_t since) {
    PathSet set;
    each_moved(history, since, [&](const std::string& original) {
        set.add(original);
        return true;
    });
    return set;
}

// Returns the cached set when `since` is unchanged and the walk yields exactly the cached
// originals in order. The history is still walked on every call; only the keys and set are not
// rebuilt. With [A,B] cached, a walk giving [A,B,C] fails at i=2 and a walk giving [A] fails the
// count check, and both rebuild.
const PathSet& MovedPaths::of(const model::History& history, uint64_t since) {
    // The same items, in the same order, as when the set was built?
    bool same = since_ == since;
    size_t i = 0;
    if (same) {
        each_moved(history, since, [&](const std::string& original) {
            // The size test comes first so an extra item never indexes past originals_.
            same = i < originals_.size() && originals_[i] == original;
            ++i;
            // Returning false stops the walk at the first mismatch.
            return same;
        });
    }
    // Also catches a history that now yields fewer items than were cached.
    if (same && i == originals_.size()) return set_;
    since_ = since;
    originals_.clear();
    each_moved(history, since, [&](const std::string& original) {
        originals_.push_back(original);
        return true;
    });
    // Starts from an empty set so keys of items put back since do not linger.
    set_ = PathSet();
    for (const std::string& original : originals_) set_.add(original);
    return set_;
}

PathSet plan_paths(std::span<const model::PlanItem> plan) {
    PathSet set;
    for (const model::PlanItem& item : plan) set.add(item.path);
    return set;
}

// Findings whose node allocates no bytes are left out, as are those the moved set covers. Each
// remaining finding goes to its rule class's group. Every list is then stably sorted by bytes that
// come back, biggest first, so ties keep the analysis's order.
GroupLists reclaim_groups(const model::Analysis& a, const PathSet& moved) {
    GroupLists groups;
    for (size_t j = 0; j < a.findings.size(); ++j) {
        const Finding& f = a.findings[j];
        if (a.tree.node(f.node).alloc == 0) continue;
        // Building the path costs; without moved items there is nothing to ask.
        if (!moved.empty() && moved.covers(a.tree.path(f.node))) continue;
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
    // Accumulates through numbers::add_sat rather than plain addition.
    for (const size_t j : list) sum = numbers::add_sat(sum, a.tree.node(a.findings[j].node).reclaim);
    return sum;
}

ReclaimFigures reclaim_figures(const model::Analysis& a, const GroupLists& groups) {
    ReclaimFigures out;
    // Only the Safe to clear group feeds `safe`; groups 1 to 4 feed `more`, and InTool counts in
    // neither.
    out.safe = reclaim_sum(a, groups[static_cast<size_t>(Group::SafeToClear)]);
    for (const Group g : {Group::BuildOutput, Group::CloudDownloads, Group::LeftByApps, Group::YoursToDecide})
        out.more = numbers::add_sat(out.more, reclaim_sum(a, groups[static_cast<size_t>(g)]));
    return out;
}

// Folded, a group shows its items of at least RECLAIM_LARGE bytes, up to RECLAIM_FOLDED_ROWS of
// them; expanded, it shows the whole list. With reclaims of 9, 7, 6 and 2 MB and six smaller
// items, large is 3, so 3 rows are shown, 7 are hidden, and hidden_bytes sums those 7.
GroupFold fold_group(Group g, std::span<const size_t> list, const model::Analysis& a, bool expanded) {
    GroupFold fold;
    // The list is sorted biggest first, so the large items are its start.
    size_t large = list.size();
    // InTool treats every item as large, so folded it shows its first six rows whatever their
    // size.
    if (g != Group::InTool) {
        large = static_cast<size_t>(std::ranges::count_if(
            list, [&](size_t j) { return a.tree.node(a.findings[j].node).reclaim >= RECLAIM_LARGE; }));
    }
    const size_t shown = expanded ? list.size() : std::min(large, RECLAIM_FOLDED_ROWS);
    fold.visible.assign(list.begin(), list.begin() + static_cast<ptrdiff_t>(shown));
    fold.hidden = list.size() - shown;
    fold.hidden_bytes = reclaim_sum(a, list.subspan(shown));
    // An expanded group keeps its footer so it can be folded again.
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

// Returns nothing for InTool, and skips each finding the analysis refuses. Without a snapshot no
// in-use test is made, and an empty plan excludes nothing.
std::vector<uint32_t> addable(Group g, std::span<const size_t> list, const model::Analysis& a,
                              const PathSet& planned, const std::optional<InUseSnapshot>& in_use) {
    std::vector<uint32_t> out;
    if (g == Group::InTool) return out;
    for (const size_t j : list) {
        const Finding& f = a.findings[j];
        if (a.refuse(f.node)) continue;
        // The cheap questions first; the path is built only when one needs it.
        if (!planned.empty() || in_use) {
            const std::string path = a.tree.path(f.node);
            if (planned.covers(path)) continue;
            if (in_use && model::in_use(path, static_cast<size_t>(f.rule), in_use->busy, in_use->open_apps)) continue;
        }
        out.push_back(f.node);
    }
    return out;
}

}  // namespace app
