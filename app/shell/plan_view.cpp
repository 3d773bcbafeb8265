/*
 * Turns the plan and the analysis into the values the plan's controls show, without drawing.
 * path_key spells a path as a component key so that different spellings of one path compare equal,
 * and up_key climbs such a key one folder at a time. plan_total adds what the items give back,
 * menu_entries and menu_text build an item's menu, and plan_title and move_label give the plan
 * card's texts.
 */
#include "app/shell/plan_view.h"

#include <algorithm>
#include <unordered_map>

#include "app/shell/view_types.h"
#include "app/shell/words.h"
#include "engine/rules.h"

namespace app {

std::string path_key(std::string_view path) {
    const bool absolute = !path.empty() && path.front() == '/';
    std::string key = absolute ? "/" : "";
    bool first = true;
    while (!path.empty()) {
        const size_t end = path.find('/');
        const std::string_view part = path.substr(0, end);
        path = end == std::string_view::npos ? std::string_view() : path.substr(end + 1);
        if (part.empty()) continue;
        // "." names the folder itself, except as a relative path's first part.
        if (part == "." && !(first && !absolute)) continue;
        // Only the absolute root key "/" already ends in a slash, so it gets no separator added:
        // "./a//b/" builds ".", then "./a", then "./a/b", and "/a" gives "/a".
        if (!key.empty() && key.back() != '/') key += '/';
        key += part;
        first = false;
    }
    return key;
}

bool up_key(std::string& key) {
    const size_t cut = key.rfind('/');
    // "/a" cuts at 0 and keeps "/", and "a/b" becomes "a"; "a" has no slash and "/" is the top, so
    // both return false untouched.
    if (cut == std::string::npos || key.size() == 1) return false;
    key.resize(cut == 0 ? 1 : cut);
    return true;
}

uint64_t plan_total(std::span<const model::PlanItem> plan) {
    uint64_t sum = 0;
    for (const model::PlanItem& item : plan) {
        // Once the sum overflows, the total is UINT64_MAX whatever items follow.
        if (__builtin_add_overflow(sum, item.reclaim, &sum)) return UINT64_MAX;
    }
    return sum;
}

std::vector<MenuEntry> menu_entries(const model::Plan& plan, const model::Analysis& analysis, uint32_t n) {
    const Tree& tree = analysis.tree;
    if (n >= tree.size()) return {};
    std::vector<MenuEntry> out;
    switch (plan.held(tree.path(n))) {
        case model::Held::Itself: out.push_back(MenuEntry::RemoveFromPlan); break;
        case model::Held::Inside: break;  // inside a planned folder: no plan entry at all
        case model::Held::No: out.push_back(MenuEntry::AddToPlan); break;
    }
    if (tree.node(n).is_dir()) out.push_back(MenuEntry::OpenInMap);
    out.push_back(MenuEntry::ShowInFinder);
    out.push_back(MenuEntry::QuickLook);
    return out;
}

std::string_view menu_text(MenuEntry entry) {
    switch (entry) {
        case MenuEntry::RemoveFromPlan: return "Remove from plan";
        case MenuEntry::AddToPlan: return "Add to plan";
        case MenuEntry::OpenInMap: return "Open in the map";
        case MenuEntry::ShowInFinder: return "Show in Finder";
        case MenuEntry::QuickLook: return "Quick Look";
    }
    return {};
}

std::string plan_title(const model::PlanItem& item) {
    const Rule* rule = item.rule && *item.rule < rules::RULES.size() ? &rules::RULES[*item.rule] : nullptr;
    return one_line(title_for(item.path, rule));
}

std::string move_label(size_t count) {
    if (count == 0) return "Add items to start";
    return fill("Move {} to the Trash", {items(count)});
}

}  // namespace app
