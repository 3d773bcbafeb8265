/*
 * Works out what the Explore page draws, without drawing it. It splits the page into the map and
 * the list, and gives the folder's children in size order after the filter. It also gives the
 * bars' widths, each row's badge and column texts, and where the map tip goes and what it holds.
 * shown_children keeps its sorted and filtered lists in the caller's ChildrenCache between frames,
 * so the list is rebuilt only when its inputs change. bar_scale reads that list's first entry as
 * its largest.
 */
#include "app/shell/explore_view.h"

#include <algorithm>

#include "app/model/format.h"
#include "app/shell/page_caches.h"
#include "base/paths.h"
#include "base/text.h"
#include "engine/meaning.h"
#include "engine/rules.h"
#include "app/shell/words.h"

namespace app {

namespace {

constexpr float TIP_OFFSET = 16;  // from the pointer to the tip's near corner
constexpr float TIP_INSET = 6;    // the tip keeps this far inside the map's right and top edges

}  // namespace

// Example: a page 800 high gives 0.38 × 800 = 304, inside the bounds. A page 400 high gives 152,
// raised to 220, and one 1200 high gives 456, lowered to 340.
float list_height(float page_height) { return std::clamp(LIST_SHARE * page_height, LIST_MIN, LIST_MAX); }

ExploreSplit split_page(const Rect& page) {
    const float h = list_height(page.height());
    // The list takes the bottom `h` pixels at the full width, and the map takes everything above
    // that boundary.
    const float boundary = page.y1 - h;
    return {Rect{page.x0, page.y0, page.x1, boundary}, Rect{page.x0, boundary, page.x1, page.y1}};
}

uint64_t size_under(const Node& node, SizeMeasure measure) {
    return measure == SizeMeasure::ComesBack ? node.reclaim : node.alloc;
}

std::vector<uint32_t> sorted_children(const Tree& tree, uint32_t folder, SizeMeasure measure) {
    const Node& f = tree.node(folder);
    std::vector<uint32_t> out(f.child_count);
    // A folder's children sit next to each other in the node array, so their ids run from
    // first_child to first_child + child_count - 1.
    for (uint32_t k = 0; k < f.child_count; ++k) out[k] = f.first_child + k;
    // Comparing with > sorts from largest to smallest, and stable_sort keeps equal sizes in id
    // order. Example: sizes 5, 9, 5 at ids 10, 11, 12 give 11, 10, 12.
    std::stable_sort(out.begin(), out.end(), [&](uint32_t a, uint32_t b) {
        return size_under(tree.nodes[a], measure) > size_under(tree.nodes[b], measure);
    });
    return out;
}

std::string filter_key(std::string_view filter_text) { return text::lower(text::trim(filter_text)); }

const std::vector<uint32_t>& shown_children(ChildrenCache& cache, const Tree& tree, uint32_t folder,
                                            SizeMeasure measure, std::string_view filter_text) {
    bool sorted = false;
    // An unset list, or a different folder or measure, means the cached order no longer applies,
    // so it is rebuilt.
    if (!cache.list || cache.folder != folder || cache.measure != measure) {
        cache.folder = folder;
        cache.measure = measure;
        cache.list = sorted_children(tree, folder, measure);
        sorted = true;
    }
    std::string key = filter_key(filter_text);
    // After a new sort, `shown` still holds the old list's ids, so it is refiltered even when the
    // key has not changed.
    if (sorted || key != cache.filter) {
        cache.shown.clear();
        if (key.empty()) {
            cache.shown = *cache.list;
        } else {
            for (const uint32_t n : *cache.list) {
                // The match ignores case and may fall anywhere in the name. Example: the key
                // "cache" passes "Caches" and "AppCache".
                if (text::lower(tree.name(n)).find(key) != std::string::npos) cache.shown.push_back(n);
            }
        }
        // Storing the key lets the next call with the same filter text return `shown` untouched.
        cache.filter = std::move(key);
    }
    // The returned reference points into the cache, so its contents change with the next call that
    // refilters.
    return cache.shown;
}

uint64_t bar_scale(const Tree& tree, std::span<const uint32_t> shown, SizeMeasure measure) {
    // Returning 1 rather than 0 keeps bar_fill's division defined when the list is empty.
    if (shown.empty()) return 1;
    const uint64_t first = size_under(tree.node(shown.front()), measure);
    return first == 0 ? 1 : first;
}

float bar_fill(float track, uint64_t size, uint64_t scale) {
    const double share = static_cast<double>(size) / static_cast<double>(std::max<uint64_t>(scale, 1));
    // Example: track 200, size 50, scale 200 gives 50. A size of 0 still gets 1.5 so the bar stays
    // visible.
    return std::max(static_cast<float>(track * share), 1.5f);
}

RowBadge row_badge(const model::Analysis& analysis, const model::History& history, const model::TrashCount* count,
                   const model::Plan& plan, uint32_t node, std::string_view path) {
    // The checks run in priority order, so a path that is in the Trash and also planned shows only
    // "in the Trash".
    if (moved_within(history, count, analysis.scanned_at, path)) return RowBadge::InTrash;
    if (plan.held(path) != model::Held::No) return RowBadge::InPlan;
    if (analysis.tree.node(node).kind == kind::SYMLINK) return RowBadge::Link;
    return RowBadge::None;
}

std::string_view badge_text(RowBadge badge) {
    switch (badge) {
        case RowBadge::InTrash: return "in the Trash";
        case RowBadge::InPlan: return "in plan";
        case RowBadge::Link: return "link";
        case RowBadge::None: break;
    }
    return {};
}

bool hides_comes_back(const model::Analysis& analysis, uint32_t node) {
    // A protected node always hides the column, even when no finding covers it.
    if (analysis.meanings.at(node) == Meaning::Protected) return true;
    const std::optional<size_t> f = analysis.covering(node);
    return f && rules::RULES.at(analysis.findings.at(*f).rule).rule_class == RuleClass::Managed;
}

std::string items_text(const Node& node) { return node.is_dir() ? model::count(node.descendants) : "1"; }

ImVec2 tip_position(ImVec2 pointer, const Rect& map) {
    ImVec2 at(pointer.x + TIP_OFFSET, pointer.y + TIP_OFFSET);
    // Example: pointer x 900 and map x1 1000 put the right edge at 916 + 264 = 1180, past 994, so
    // the tip moves left to 900 - 264 - 16 = 620.
    if (at.x + TIP_WIDTH > map.x1 - TIP_INSET) at.x = pointer.x - TIP_WIDTH - TIP_OFFSET;
    // Above the pointer the tip touches it with no offset, and the map's top plus 6 bounds it from
    // above.
    if (at.y + TIP_HEIGHT > map.y1) at.y = std::max(pointer.y - TIP_HEIGHT, map.y0 + TIP_INSET);
    return at;
}

TipContent tip_content(const model::Analysis& analysis, uint32_t node) {
    const Tree& tree = analysis.tree;
    const Node& n = tree.node(node);
    TipContent out;
    out.name = one_line(tree.name(node));
    out.path = tilde(one_line(tree.path(node)));
    out.on_disk = model::bytes(n.alloc);
    out.comes_back = model::bytes(n.reclaim);
    if (n.is_dir()) out.items = model::count(n.descendants);
    out.modified = model::date(n.mtime, false);
    // The rule line appears only when a finding covers the node; otherwise `rule` stays empty.
    if (const std::optional<size_t> f = analysis.covering(node)) {
        out.rule = std::string(rules::RULES.at(analysis.findings.at(*f).rule).title);
    }
    return out;
}

}  // namespace app
