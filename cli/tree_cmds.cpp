// The subcommands that scan first: find and search.

#include <algorithm>
#include <cstdint>
#include <ctime>

#include "base/numbers.h"
#include "base/text.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "engine/meaning.h"
#include "engine/query.h"
#include "engine/rules.h"

namespace kestrane {

namespace {

// Class labels in class order, which is also their byte order.
constexpr const char* CLASS_LABELS[] = {"A tool makes it again", "Build output you can rebuild", "Yours to decide",
                                        "Yours to keep"};

// Indexed by the Meaning value of each node, as cast in run_search's output.
constexpr const char* MEANING_LABELS[] = {"In Reclaim", "Developer", "Your files", "System and app data",
                                          "Shared copies", "Other"};

}  // namespace

int run_find(const FindArgs& args, const Env& env, std::ostream& out, std::ostream& err) {
    // With no tree, the command returns 1 and prints nothing here.
    std::optional<Tree> tree = quiet_scan(args.root, env.reader, err);
    if (!tree) return 1;
    std::vector<Finding> findings = rules::find(*tree, home(env.home));

    struct Sum {
        uint64_t count = 0, alloc = 0, reclaim = 0;
    };
    // One sum per rule class, indexed by rule_class. The adds saturate rather than wrap.
    Sum sums[4];
    for (const Finding& f : findings) {
        const Node& n = tree->node(f.node);
        Sum& s = sums[static_cast<size_t>(rules::RULES[f.rule].rule_class)];
        s.count++;
        s.alloc = numbers::add_sat(s.alloc, n.alloc);
        s.reclaim = numbers::add_sat(s.reclaim, n.reclaim);
    }
    for (size_t c = 0; c < 4; ++c) {
        // Classes with no findings print no line.
        if (sums[c].count == 0) continue;
        out << CLASS_LABELS[c] << ": " << sums[c].count << " items, " << bytes(sums[c].alloc) << " on disk, "
            << bytes(sums[c].reclaim) << " back\n";
    }
    out << "\n";
    // Lists at most args.top findings, in the order rules::find returned them.
    for (uint64_t k = 0; k < findings.size() && k < args.top; ++k) {
        const Finding& f = findings[k];
        const Node& n = tree->node(f.node);
        const Rule& rule = rules::RULES[f.rule];
        out << pad_left(bytes(n.reclaim), 10) << " back " << pad_left(bytes(n.alloc), 10) << " on disk  " << rule.id
            << "  " << rule.title << "  " << text::lossy_utf8(tree->path(f.node)) << "\n";
    }
    return 0;
}

// Scans quietly, reports every query parse problem on err without stopping, then runs the query
// against per-node meanings built from the rule findings.
int run_search(const SearchArgs& args, const Env& env, std::ostream& out, std::ostream& err) {
    std::optional<Tree> tree = quiet_scan(args.root, env.reader, err);
    if (!tree) return 1;
    std::string home_text = home(env.home);
    Query q = Query::parse(args.query, home_text);
    for (const std::string& problem : q.problems) err << "query: " << problem << "\n";
    std::vector<Finding> findings = rules::find(*tree, home_text);
    std::vector<Meaning> meanings = meaning::classify(*tree, home_text, findings);
    // A time before the epoch, or time()'s failure value of -1, becomes 0.
    int64_t now = std::max<int64_t>(0, static_cast<int64_t>(std::time(nullptr)));
    // Caps top to fit size_t where size_t is narrower than 64 bits.
    size_t limit = static_cast<size_t>(std::min<uint64_t>(args.top, SIZE_MAX));
    query::Matches m = q.run(*tree, meanings, now, limit);
    // total counts every match, while indices holds at most `limit` of them.
    out << m.total << " matches\n";
    for (uint32_t i : m.indices) {
        const Node& n = tree->node(i);
        out << pad_left(bytes(n.alloc), 10) << " " << pad_left(bytes(n.reclaim), 10) << " back  "
            << pad_right(MEANING_LABELS[static_cast<size_t>(meanings[i])], 10) << "  " << text::lossy_utf8(tree->path(i))
            << "\n";
    }
    return 0;
}

}  // namespace kestrane
