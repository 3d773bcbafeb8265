/*
 * Works out the Overview's content without drawing. `overview_content` builds the subtitle, the
 * disk parts and their legend, and, once an analysis exists, the reclaim sums, the largest
 * folders, the system folders and what changed; every text is measured with the caller's width
 * function, so names arrive already cut to their rows. `disk_parts` feeds `legend_rows`.
 * `reclaim_sums` drops findings that lie under items which receipts since the scan moved to the
 * Trash. `what_changed` pairs the analysis's own scan record with the newest earlier record of the
 * same root. Byte sums saturate instead of wrapping.
 */
#include "app/shell/overview_view.h"

#include <algorithm>
#include <unordered_set>

#include "app/kit/widgets.h"
#include "app/kit/wording.h"
#include "app/model/compare.h"
#include "app/model/format.h"
#include "app/shell/view_types.h"
#include "app/shell/words.h"
#include "base/numbers.h"
#include "base/paths.h"
#include "base/text.h"
#include "engine/lookup.h"

namespace app {

namespace {

using theme::Family;
namespace col = theme::col;

// Group rows keep 16 clear on either side, and a group's rows lie 1 inside
// its hairline.
constexpr float ROW_INSET = 2 * 16 + 2;
// What the largest folders' rows and the other rows keep beside a name.
constexpr float FOLDER_NAME_ROOM = 208;
// The room kept beside a name in the system rows and beside a path in the change rows.
constexpr float NAME_ROOM = 110;
constexpr float BODY_EM = 13;
constexpr float LEGEND_EM = 12;
// Beside a legend item's label: its dot and the gap to its size; after the
// item, the gap to the next one.
constexpr float LEGEND_DOT = 16;
constexpr float LEGEND_GAP = 6;
constexpr float LEGEND_AFTER = 20;

// Binds the family and size into a one-argument measure. It holds width_of by reference, so it
// must not outlive width_of.
widgets::TextWidth in(const TextWidthIn& width_of, Family family, float em) {
    return [&width_of, family, em](std::string_view t) { return width_of(family, em, t); };
}

// Clamps a time to INT64_MAX before the signed cast, so a huge unsigned time never turns negative.
int64_t as_time(uint64_t t) { return static_cast<int64_t>(std::min<uint64_t>(t, INT64_MAX)); }

// Whether the receipt item keeps `path` out of the sums: it moved path
// itself or a folder above it (whole components) and was not put back.
bool hides(const std::unordered_set<std::string_view>& moved, std::string_view path) {
    // With no moved items there is nothing to look up.
    if (moved.empty()) return false;
    if (moved.count(path)) return true;
    // Every folder above path: each "/" ends one (the first, at the start of
    // an absolute path, ends the root "/").
    for (size_t i = path.find('/'); i != std::string_view::npos; i = path.find('/', i + 1)) {
        // Cutting only at '/' matches whole folders. For "/home/u/x" the loop tries "/", "/home"
        // and "/home/u", and a moved "/home/us" never hides "/home/user/x".
        if (moved.count(path.substr(0, i == 0 ? 1 : i))) return true;
    }
    return false;
}

// The children of the root with bytes, largest first (equal sizes in
// listing order), at most n.
std::vector<uint32_t> largest_children(const Tree& tree, size_t n) {
    // Node 0 is the root; its child_count children lie one after another from first_child.
    const Node& root = tree.node(0);
    std::vector<uint32_t> kids;
    kids.reserve(root.child_count);
    for (uint32_t k = 0; k < root.child_count; ++k) {
        // Children with no allocated bytes are left out, so a root with only empty children gives
        // no rows.
        if (tree.node(root.first_child + k).alloc > 0) kids.push_back(root.first_child + k);
    }
    // Children lie in listing order, so the index breaks ties as a stable
    // sort would, and only the first n need sorting.
    const auto larger = [&](uint32_t a, uint32_t b) {
        const uint64_t x = tree.node(a).alloc, y = tree.node(b).alloc;
        return x != y ? x > y : a < b;
    };
    // When there are fewer children than n, all of them are kept: 3 children with n = 7 keep 3.
    const size_t keep = std::min(n, kids.size());
    std::partial_sort(kids.begin(), kids.begin() + static_cast<std::ptrdiff_t>(keep), kids.end(), larger);
    kids.resize(keep);
    return kids;
}

std::vector<FolderRow> folder_rows(const model::Analysis& a, float row_width, const TextWidthIn& width_of) {
    std::vector<FolderRow> rows;
    const std::vector<uint32_t> nodes = largest_children(a.tree, FOLDER_ROWS);
    if (nodes.empty()) return rows;
    // The largest row's bytes set the scale. The floor of 1 keeps the division below from dividing
    // by zero, and the first row's fill comes out as 1.
    const uint64_t max = std::max<uint64_t>(a.tree.node(nodes.front()).alloc, 1);
    const widgets::TextWidth name_width = in(width_of, Family::Proportional, BODY_EM);
    for (const uint32_t n : nodes) {
        const Node& node = a.tree.node(n);
        FolderRow r;
        r.node = n;
        r.folder = node.is_dir();
        r.tint = a.tint(n);
        // Names are data: shown as stored, never reworded.
        r.name = widgets::fit_right(one_line(a.tree.name(n)), row_width - FOLDER_NAME_ROOM, name_width);
        r.size = model::bytes(node.alloc);
        r.comes_back = worded("{} comes back", {model::bytes(node.reclaim)});
        // Computed in double and then narrowed: a folder half the size of the largest fills 0.5.
        r.fill = static_cast<float>(static_cast<double>(node.alloc) / static_cast<double>(max));
        rows.push_back(std::move(r));
    }
    return rows;
}

}  // namespace

std::string signed_bytes(uint64_t before, uint64_t after) {
    // The sign and the magnitude apart: after − before may not fit any
    // signed 64-bit number, and its magnitude always fits an unsigned one.
    // '+' as a char, not a one-character string: g++ 12 warns falsely
    // (-Wrestrict) of an overlap in the library copy it inlines.
    if (after >= before) return '+' + model::bytes(after - before);
    // Only a shrink takes the minus sign; equal sizes show "+" and a zero size.
    return "\u2212" + model::bytes(before - after);
}

std::vector<DiskPart> disk_parts(const model::Analysis* a, const Facts& facts) {
    // What the system holds outside any scan: the extra bytes plus each system item, added without
    // wrapping.
    uint64_t held = facts.extra;
    for (const auto& [name, bytes] : facts.system_items) held = numbers::add_sat(held, bytes);
    std::vector<DiskPart> parts;
    // Before any scan the bar has only used space and what the system holds.
    if (!a) {
        parts.push_back({facts.volume.used, col::PERSONAL, "Your files"});
        parts.push_back({held, REST, platform::say("macOS and System Data").str()});
        return parts;
    }
    // Labels by meaning index. Totals are read index by index into this table, so there must be at
    // most six of them.
    static constexpr std::string_view LABELS[] = {"In Reclaim",          "Developer",     "Your files",
                                                  "System and app data", "Shared copies", "Other"};
    uint64_t scanned = 0;
    for (size_t m = 0; m < a->totals.size(); ++m) {
        parts.push_back({a->totals[m], m, std::string(LABELS[m])});
        scanned = numbers::add_sat(scanned, a->totals[m]);
    }
    const uint64_t reached = numbers::add_sat(facts.volume.used, held);
    // The rest is used plus held space less what the scan counted, or 0 if the scan counted more:
    // used 200 GB, held 20 GB and scanned 150 GB leave 70 GB.
    const uint64_t rest = reached > scanned ? reached - scanned : 0;
    // A scan of "/" leaves only what it did not reach; a scan of any other root also leaves macOS
    // and the apps outside it.
    const std::string label =
        paths::same(a->root, "/") ? std::string("Not reached") : worded("macOS, apps and outside {}", {place_name(a->root)});
    parts.push_back({rest, REST, label});
    return parts;
}

std::vector<std::vector<LegendItem>> legend_rows(const std::vector<DiskPart>& parts, float width,
                                                 const TextWidthIn& width_of) {
    // Starts with one empty row, so the result has a row even when every part is empty.
    std::vector<std::vector<LegendItem>> rows(1);
    float x = 0;
    for (size_t p = 0; p < parts.size(); ++p) {
        // A part with no bytes gets no item.
        if (parts[p].bytes == 0) continue;
        LegendItem item{p, model::bytes(parts[p].bytes), 0, 0};
        item.label_width = width_of(Family::Proportional, LEGEND_EM, parts[p].label);
        item.size_width = width_of(Family::Monospace, LEGEND_EM, item.size);
        const float w = item.label_width + LEGEND_DOT + LEGEND_GAP + item.size_width;
        // A new row starts only when the current row already has an item, so an item wider than
        // `width` stands alone. With width 300 and items 120 wide, the first ends at 140 after its
        // 20 gap, the second fits (260), and the third (400) opens a new row.
        if (x > 0 && x + w > width) {
            rows.emplace_back();
            x = 0;
        }
        rows.back().push_back(std::move(item));
        x += w + LEGEND_AFTER;
    }
    return rows;
}

Sums reclaim_sums(const model::Analysis& a, const std::vector<model::Receipt>& receipts) {
    // What receipts made since the scan moved and did not put back.
    std::unordered_set<std::string_view> moved;
    for (const model::Receipt& r : receipts) {
        // Only receipts with a non-negative time at or after the scan's time count.
        if (r.at < 0 || static_cast<uint64_t>(r.at) < a.scanned_at) continue;
        for (const model::ReceiptItem& item : r.items) {
            // Only items moved to the Trash and not put back are kept; the set holds views into
            // the receipts' own strings.
            if (item.trashed && !item.put_back) moved.insert(item.original);
        }
    }
    Sums sums;
    for (const Finding& f : a.findings) {
        // A finding's rule must index the rules table.
        must(f.rule < rules::RULE_COUNT);
        const RuleClass c = rules::RULES[f.rule].rule_class;
        // Findings of managed rules count in neither sum.
        if (c == RuleClass::Managed) continue;
        if (!moved.empty() && hides(moved, a.tree.path(f.node))) continue;
        // Rules that refill add to the safe sum, and every other class adds to the more sum.
        uint64_t& sum = c == RuleClass::Refills ? sums.safe : sums.more;
        sum = numbers::add_sat(sum, a.tree.node(f.node).reclaim);
    }
    return sums;
}

std::vector<SystemPart> system_parts(const model::Analysis& a, const Facts& facts, std::string_view home) {
    std::vector<SystemPart> parts;
    for (const auto& [name, bytes] : facts.system_items) {
        // A system item whose name starts with "Swap" gets the "manages it" note in muted; the
        // others get the "needs it" note in the success colour.
        const bool swap = name.starts_with("Swap");
        parts.push_back({name, bytes, model::bytes(bytes), swap ? "macOS manages it" : "macOS needs it",
                         swap ? col::MUTED : col::SUCCESS});
    }
    struct Fixed {
        std::string_view name, folder, note;
        size_t colour;
    };
    static constexpr Fixed FIXED[] = {
        {"Caches", ".cache", "You can clear it in Reclaim", col::ACCENT},
        {"Trash", ".local/share/Trash", "Empty it in your file manager", col::MUTED},
        {"Flatpak apps", ".local/share/flatpak", "Flatpak manages it", col::MUTED},
        {"Containers", ".local/share/containers", "Podman manages it", col::MUTED},
    };
    for (const Fixed& f : FIXED) {
        // Each fixed folder starts as absent from the scan and shows an em dash; looking up home
        // joined with its folder fills in its allocated size when the scan holds it.
        SystemPart part{std::string(f.name), std::nullopt, "\u2014", f.note, f.colour};
        if (const std::optional<uint32_t> n = rules::lookup(a.tree, rules::home_join(home, f.folder))) {
            part.size = a.tree.node(*n).alloc;
            part.size_text = model::bytes(*part.size);
        }
        parts.push_back(std::move(part));
    }
    return parts;
}

std::optional<WhatChanged> what_changed(const model::Analysis& a, const std::vector<model::ScanRecord>& scans,
                                        float row_width, const TextWidthIn& width_of) {
    // The root in the text form the records keep, so the two can compare equal.
    const std::string root = text::lossy_utf8(a.root);
    const int64_t at = as_time(a.scanned_at);
    // The last record in the list, for the same root, that `pick` accepts; null if none does.
    const auto newest = [&](auto&& pick) -> const model::ScanRecord* {
        for (auto r = scans.rbegin(); r != scans.rend(); ++r) {
            if (r->root == root && pick(*r)) return &*r;
        }
        return nullptr;
    };
    // This scan's own record: the same root and the same time as the analysis.
    const model::ScanRecord* current = newest([&](const model::ScanRecord& r) { return r.at == at; });
    if (!current) return std::nullopt;
    // The newest record of the same root that is earlier than this one; without it there is
    // nothing to compare.
    const model::ScanRecord* previous = newest([&](const model::ScanRecord& r) { return r.at < current->at; });
    if (!previous) return std::nullopt;

    WhatChanged w;
    w.since = worded("Since {}", {model::date(previous->at, true)});
    w.overall = worded("{} overall", {signed_bytes(previous->alloc, current->alloc)});
    const widgets::TextWidth path_width = in(width_of, Family::Proportional, BODY_EM);
    for (const model::Change& c : model::compare(*previous, *current)) {
        // Rows keep the order that compare gives and stop at CHANGE_ROWS; the root's own entry is
        // skipped.
        if (w.rows.size() == CHANGE_ROWS) break;
        if (c.path == current->root) continue;
        // The path with home as "~", on one line, cut at its start so NAME_ROOM is left for the
        // figure.
        w.rows.push_back(ChangeRow{widgets::fit_left(one_line(tilde(c.path)), row_width - NAME_ROOM, path_width),
                                   signed_bytes(c.before, c.after), c.after >= c.before});
    }
    return w;
}

OverviewContent overview_content(const model::Analysis* a, const Facts& facts, const model::History& history,
                                 std::string_view home, float width, const TextWidthIn& width_of) {
    OverviewContent o;
    const sys::VolumeFacts& v = facts.volume;
    o.subtitle = worded("{} free of {}", {model::bytes(v.free), model::bytes(v.total)});
    // With an analysis, the subtitle adds the scanned place and time after a middle dot.
    if (a) o.subtitle += worded(" \u00B7 {} read {}", {place_name(a->root), model::date(as_time(a->scanned_at), true)});
    o.parts = disk_parts(a, facts);
    o.free = v.free;
    o.legend = legend_rows(o.parts, width, width_of);
    // Before the first scan only the first-scan card's texts are set; the sums and every section
    // stay empty.
    if (!a) {
        o.first_scan_title = platform::say("See what fills this Mac").str();
        o.first_scan_body =
            platform::say("Kestrane reads every file the way APFS counts it. Nothing moves until you choose.").str();
        return o;
    }

    const Sums s = reclaim_sums(*a, history.receipts);
    o.sums = s;
    o.comes_back = worded("{} can come back", {model::bytes(numbers::add_sat(s.safe, s.more))});
    // The card's text names both sums when anything beyond the safe sum exists, and otherwise the
    // safe sum alone.
    if (s.more > 0) {
        o.comes_back_body = worded(
            "{} is safe to clear now. {} more is build output, iCloud downloads, removed apps' leftovers and files you "
            "can decide on.",
            {model::bytes(s.safe), model::bytes(s.more)});
    } else {
        o.comes_back_body = worded("{} is safe to clear now: a tool makes each item again, and Kestrane names the tool.",
                                 {model::bytes(s.safe)});
    }
    o.safe = model::bytes(s.safe);

    o.side_by_side = width > SIDE_BY_SIDE_ABOVE;
    // Side by side, the gap comes out of the width before it is split: a 1040 column gives two
    // sections of 510.
    o.section_width = o.side_by_side ? (width - SECTION_GAP) / 2 : width;
    o.largest_heading = paths::same(a->root, home) ? worded("Largest in {}", {"your Home"})
                                                   : worded("Largest in {}", {place_name(a->root)});
    // Rows are ROW_INSET narrower than their section: 510 − 34 = 476, of which 208 is kept beside
    // the name.
    o.folders = folder_rows(*a, o.section_width - ROW_INSET, width_of);
    o.system = system_parts(*a, facts, home);
    // System names are cut after `system_parts` builds them, to the row less NAME_ROOM.
    for (SystemPart& p : o.system) {
        p.name = widgets::fit_right(p.name, o.section_width - ROW_INSET - NAME_ROOM,
                                    in(width_of, Family::Proportional, BODY_EM));
    }
    // Change rows span the whole column, not one section.
    o.changes = what_changed(*a, history.scans, width - ROW_INSET, width_of);
    return o;
}

}  // namespace app
