/*
 * Builds, without drawing, the Inspected record for one node from the analysis, the plan, the
 * history and the Trash count. inspect picks the subject, fills in names, sizes and facts, then
 * takes the action row's first element from plan_control and the covering rule's lines from
 * evidence_of. meaning_chip and class_badge map their enums to wording and a palette colour.
 */
#include "app/shell/inspector_view.h"

#include <algorithm>

#include "app/kit/theme.h"
#include "app/shell/page_caches.h"
#include "app/shell/plan_view.h"
#include "app/shell/tasks.h"
#include "app/shell/view_types.h"
#include "app/shell/words.h"
#include "base/paths.h"

namespace app {

namespace col = theme::col;

// Meaning::Unknown and any value not listed end as "Other".
Tinted meaning_chip(Meaning meaning) {
    switch (meaning) {
        case Meaning::Reviewable: return {"In Reclaim", col::REVIEWABLE};
        case Meaning::Developer: return {"Developer", col::DEVELOPER};
        case Meaning::Personal: return {"Your files", col::PERSONAL};
        case Meaning::Protected: return {"System and app data", col::PROTECTED};
        case Meaning::Shared: return {"Shared copies", col::SHARED};
        case Meaning::Unknown: break;
    }
    return {"Other", col::UNKNOWN};
}

// Managed and any value not listed get "Yours to keep".
Tinted class_badge(RuleClass rule_class) {
    switch (rule_class) {
        case RuleClass::Refills: return {"A tool makes it again", col::ACCENT};
        case RuleClass::Rebuilds: return {"Build output you can rebuild", col::DEVELOPER};
        case RuleClass::Costly: return {"Yours to decide", col::CAUTION};
        case RuleClass::Managed: break;
    }
    return {"Yours to keep", col::SUCCESS};
}

bool trashed_since(const model::History& history, const model::TrashCount* count, int64_t scanned_at,
                   std::string_view path) {
    // A negative scan time never counts; the test runs before the cast, so the unsigned value is
    // always zero or more.
    return scanned_at >= 0 && moved_within(history, count, static_cast<uint64_t>(scanned_at), path);
}

namespace {

PlanControl plan_control(const InspectorInputs& in, const Inspected& it) {
    const model::Analysis& a = *in.analysis;
    // The order matters: an item trashed since this scan shows the badge even while the plan still
    // holds it. Only after that does the plan decide, with no plan counting as holding nothing,
    // and an unheld item gets Add unless the analysis refuses it.
    if (in.history && trashed_since(*in.history, in.trash_count, static_cast<int64_t>(a.scanned_at), it.path)) {
        return PlanControl::InTrash;
    }
    switch (in.plan ? in.plan->held(it.path) : model::Held::No) {
        case model::Held::Itself: return PlanControl::Toggle;
        case model::Held::Inside: return PlanControl::State;
        case model::Held::No: break;
    }
    return a.refuse(it.node) ? PlanControl::None : PlanControl::Add;
}

// The covering rule's evidence, its command and its class badge, and the
// in-use note, which only the finding's own node gets.
void evidence_of(const InspectorInputs& in, size_t finding, Inspected& it) {
    const Finding& f = in.analysis->findings[finding];
    const Rule& rule = rules::RULES.at(f.rule);
    it.rule_id = rule.id;
    const Evidence lines[] = {
        {"Made by", rule.made_by}, {"Why it can go", rule.why}, {"What changes", rule.changes},
        {"How to undo", rule.undo}, {"Source", rule.source},
    };
    for (const Evidence& e : lines) {
        // Empty rule texts are dropped, so a rule with only a source gives one line.
        if (!e.text.empty()) it.evidence.push_back(e);
    }
    it.command = rule.command;
    it.badge = class_badge(rule.rule_class);
    // Nodes covered through a finding on one of their folders get the evidence but no in-use note,
    // and with no snapshot yet in_use stays false.
    if (f.node == it.node && in.in_use) {
        it.in_use = model::in_use(it.path, static_cast<size_t>(f.rule), in.in_use->busy, in.in_use->open_apps);
    }
}

}  // namespace

InspectorShown inspect(const InspectorInputs& in) {
    InspectorShown shown;
    if (!in.analysis) return shown;
    const model::Analysis& a = *in.analysis;
    std::optional<uint32_t> subject = in.selected;
    // With nothing selected, Search shows the hint and Explore describes the folder it shows.
    if (!subject) {
        if (in.search) {
            shown.hint = true;
            return shown;
        }
        subject = in.folder;
    }
    if (*subject >= a.tree.size()) return shown;

    Inspected& it = shown.item.emplace();
    const uint32_t n = *subject;
    const Node& node = a.tree.node(n);
    const bool folder = node.is_dir();
    it.node = n;
    // Node 0 is the scan root: it gets no chip, takes its place name as the title, and keeps its
    // path as stored rather than with "~".
    it.root = n == 0;
    it.path = a.tree.path(n);
    if (!it.root) it.chip = meaning_chip(a.meanings.at(n));
    it.title = one_line(it.root ? place_name(a.root) : a.tree.name(n));
    it.shown_path = one_line(it.root ? a.root : tilde(it.path));
    it.on_disk = node.alloc;
    it.back = node.reclaim;
    it.back_caption = node.has(flags::LOWER_BOUND) ? "You'd get back, at least" : "You'd get back";

    const std::optional<std::string_view> refusal = a.refuse(n);
    it.control = plan_control(in, it);
    if (folder) it.opener = n == in.folder ? Opener::None : Opener::Open;
    else it.opener = Opener::Preview;
    // A refused root still loses its Add control through plan_control, but its reason is shown
    // only for other nodes.
    if (refusal && !it.root) it.refusal = refusal;

    if (folder) it.items = node.descendants;
    it.modified = node.mtime;
    if (node.logical != node.alloc) {
        it.size_caption = folder ? "Size the files report" : "File size";
        it.logical = node.logical;
    }
    it.unreadable = node.has(flags::UNREADABLE);

    const std::optional<size_t> covering = a.covering(n);
    if (covering) evidence_of(in, *covering, it);
    // no_rule applies only to a non-root item that is neither covered nor refused.
    it.no_rule = !covering && !it.root && !refusal;
    if (const auto found = a.links.find(n); found != a.links.end()) {
        for (const std::string& link : found->second) it.links.push_back(one_line(tilde(link)));
    }
    return shown;
}

}  // namespace app
