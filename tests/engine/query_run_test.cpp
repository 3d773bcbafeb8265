/*
 * Checks Query::run against a small fixed tree from sample(), whose mtimes are offsets from NOW.
 * The table test parses each query with "/r" as home and runs it with a clock, a result limit and
 * a meanings list that may be shortened. It compares the relative paths of the returned indices
 * and the total count of matches before the limit. Other tests check that older and newer split
 * the nodes below the root at each boundary, that equal sizes keep index order under any limit,
 * and that query::like matches whole names byte by byte.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/lookup.h"
#include "engine/query.h"
#include "tests/support/fixtures.h"

using testing_support::build_tree;

namespace {

// A fixed clock is handed to run, so age terms give the same answer on any machine. Every sample
// mtime except the link's and the empty folder's is an offset from it.
constexpr int64_t NOW = 1700000000;
constexpr int64_t DAY = 86400;
// The two extremes serve both as mtimes and as clocks, so that now minus an age lies outside the
// int64_t range.
constexpr int64_t I64_MAX = std::numeric_limits<int64_t>::max();
constexpr int64_t I64_MIN = std::numeric_limits<int64_t>::min();
// This is larger than the 13 nodes below the root, so a limit of ALL never cuts the sample's
// results.
constexpr size_t ALL = 100;

// The root is "/r", so an in:~ key with the home "/r" names the root.
constexpr const char* ROOT = "/r";

// Breadth first, so the indices are:
//  0 /r          1 docs        2 pics        3 CAFÉ.txt    4 bad\xFF.bin
//  5 link        6 pipe        7 empty       8 report.pdf  9 Big Movie.MP4
// 10 sub        11 a.jpg      12 b.jpg      13 notes.txt
Tree sample() {
    // Rows give a relative path, a size, an mtime and an optional kind. A trailing slash, as in
    // "empty/", makes a folder with nothing in it.
    Tree t = build_tree(ROOT, {
                                  {"docs/report.pdf", 5000, NOW - 400 * DAY},
                                  {"pics/a.jpg", 5000, NOW},
                                  {"CAFÉ.txt", 700, NOW - 3600},
                                  {"bad\xFF.bin", 600, NOW},
                                  {"link", 10, I64_MAX, kind::SYMLINK},
                                  {"pipe", 0, NOW, kind::OTHER},
                                  {"empty/", 0, 0},
                                  {"docs/Big Movie.MP4", 300000000, NOW - 10 * DAY},
                                  {"docs/sub/notes.txt", 100, NOW - DAY},
                                  {"pics/b.jpg", 5000, NOW - 2 * DAY},
                              });
    // A file that gives nothing back (say, a clone): the folder totals keep
    // the rolled-up figure.
    t.nodes[*rules::lookup(t, "/r/docs/Big Movie.MP4")].reclaim = 0;
    return t;
}

// Every node Developer but the link (index 5), which is Personal.
std::vector<Meaning> full_meanings(const Tree& t) {
    // The list is sized to every node, root included, so its positions line up with node indices.
    // The table can still cut it shorter.
    std::vector<Meaning> m(t.size(), Meaning::Developer);
    m[5] = Meaning::Personal;
    return m;
}

std::vector<std::string> rel_paths(const Tree& t, const std::vector<uint32_t>& indices) {
    std::vector<std::string> out;
    // Cuts "/r/" (two characters plus the slash), so "/r/docs/sub" becomes "docs/sub". The root's
    // own path is shorter than that cut, so the root must never be among the indices.
    for (uint32_t i : indices) out.push_back(t.path(i).substr(std::string(ROOT).size() + 1));
    return out;
}

// Builds a query straight from terms, skipping parse, so a case can state exact values such as a
// raw age in seconds, an extension without its dot or kind OTHER.
Query of(std::vector<Term> terms) { return Query{std::move(terms), {}}; }

// Every node below the root, largest first, ties in index order.
const std::vector<std::string> EVERYTHING = {
    "docs",     "docs/Big Movie.MP4", "pics",  "docs/report.pdf", "pics/a.jpg", "pics/b.jpg", "CAFÉ.txt",
    "bad\xFF.bin", "docs/sub",        "docs/sub/notes.txt", "link",   "pipe",       "empty",
};

// Limit, clock and meanings default to no cut, NOW and the full list.
struct Case {
    const char* name;
    Query query;
    std::vector<std::string> want;
    uint64_t total;
    size_t limit = ALL;
    int64_t now = NOW;
    std::optional<size_t> meanings = std::nullopt;  // cut the meanings list to this length
};

TEST(QueryRun, Table) {
    const Tree tree = sample();
    const std::vector<Meaning> meanings = full_meanings(tree);
    auto parse = [](const char* text) { return Query::parse(text, ROOT); };
    // Worked boundaries: size>600 size<5001 keeps the 5000-byte files and CAFÉ.txt at 700 but
    // drops the .bin file at exactly 600. For older:1d, notes.txt sits exactly at NOW minus a day,
    // which counts as newer. Cutting meanings to 3 covers only /r, docs and pics, so later nodes
    // match no is: term. Big Movie.MP4 has reclaim 0, so back<11 finds it while docs still matches
    // back>1m.
    std::vector<Case> cases = {
        {"no terms", of({}), {}, 0},
        {"root never a result, ties keep index order", parse("size<1t"), EVERYTHING, 13},
        {"limit 0 keeps the total", parse("size<1t"), {}, 13, 0},
        {"limit cuts after sorting", parse("size<1t"), {"docs", "docs/Big Movie.MP4", "pics"}, 13, 3},
        {"size bounds are strict", parse("size>600 size<5001"),
         {"docs/report.pdf", "pics/a.jpg", "pics/b.jpg", "CAFÉ.txt"}, 4},
        {"reclaimable size", parse("back>1m"), {"docs"}, 1},
        {"back under", parse("back<11 kind:file"), {"docs/Big Movie.MP4"}, 1},
        {"in missing", parse("in:~/nope"), {}, 0},
        {"in missing beside other terms", parse("size<1t in:~/docs in:~/nope"), {}, 0},
        {"in a file: nothing below it", parse("in:~/docs/report.pdf"), {}, 0},
        {"in the root restricts nothing", parse("in:~ kind:folder"), {"docs", "pics", "docs/sub", "empty"}, 4},
        {"in a folder: below it, not itself", parse("in:~/docs"),
         {"docs/Big Movie.MP4", "docs/report.pdf", "docs/sub", "docs/sub/notes.txt"}, 4},
        {"two places", parse("in:~/docs in:~/docs/sub"), {"docs/sub/notes.txt"}, 1},
        {"in a sibling", parse("in:~/pics ext:pdf"), {}, 0},
        {"is", parse("is:personal"), {"link"}, 1},
        {"is beyond a short meanings list", parse("is:developer kind:folder"), {"docs", "pics"}, 2, ALL, NOW, 3},
        {"is with no meanings", parse("is:developer"), {}, 0, ALL, NOW, 0},
        {"older: the boundary is newer", parse("in:~/docs/sub older:1d"), {}, 0},
        {"newer: the boundary is newer", parse("in:~/docs/sub newer:1d"), {"docs/sub/notes.txt"}, 1},
        {"older", parse("older:30d kind:file"), {"docs/report.pdf"}, 1},
        {"kind", parse("kind:link"), {"link"}, 1},
        {"kind other never holds", of({query::Kind{kind::OTHER}}), {}, 0},
        {"name has, full lower-casing", parse("café"), {"CAFÉ.txt"}, 1},
        {"name has the empty text", parse("name: kind:file in:~/pics"), {"pics/a.jpg", "pics/b.jpg"}, 2},
        {"name not UTF-8 replaced", parse("bad\xFF"), {"bad\xFF.bin"}, 1},
        {"name not UTF-8: ? is one byte", parse("name:bad?.bin"), {}, 0},
        {"name not UTF-8: three bytes", parse("name:bad???.bin"), {"bad\xFF.bin"}, 1},
        {"name like", parse("name:*.jpg"), {"pics/a.jpg", "pics/b.jpg"}, 2},
        {"extension after lower-casing", parse("videos"), {"docs/Big Movie.MP4"}, 1},
        {"extension of a non-ASCII name", parse("ext:txt"), {"CAFÉ.txt", "docs/sub/notes.txt"}, 2},
        {"extension needs the dot", of({query::Ext{{"df"}}}), {}, 0},
        {"empty extension list", parse("ext:"), {}, 0},
        {"every term must hold", parse("photos older:1d"), {"pics/b.jpg"}, 1},
        // A time beyond the range of mtime: now minus the age does not wrap.
        {"newer than before all time", of({query::Newer{1}}), EVERYTHING, 13, ALL, I64_MIN},
        {"older than before all time", of({query::Older{1}}), {}, 0, ALL, I64_MIN},
        {"older than after all time", of({query::Older{-1}}), EVERYTHING, 13, ALL, I64_MAX},
        {"newer than after all time", of({query::Newer{-1}}), {}, 0, ALL, I64_MAX},
        {"newest mtime", of({query::Newer{0}, query::Kind{kind::SYMLINK}}), {"link"}, 1, ALL, I64_MAX},
        {"largest age", of({query::Older{I64_MAX}}), {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the full list and narrows it with first(n) only when a case sets a length.
        std::span<const Meaning> m(meanings);
        if (c.meanings) m = m.first(*c.meanings);
        query::Matches got = c.query.run(tree, m, c.now, c.limit);
        EXPECT_EQ(rel_paths(tree, got.indices), c.want);
        EXPECT_EQ(got.total, c.total);
    }
}

TEST(QueryRun, OlderAndNewerSplitTheNodes) {
    const Tree tree = sample();
    // Each nonzero age equals one sample offset (notes.txt, b.jpg, Big Movie.MP4, report.pdf), and
    // age 0 meets the nodes at NOW. As a result, every boundary lands exactly on some node's
    // mtime.
    for (int64_t age : {int64_t{0}, DAY, 2 * DAY, 10 * DAY, 400 * DAY}) {
        SCOPED_TRACE(age);
        query::Matches older = of({query::Older{age}}).run(tree, {}, NOW, ALL);
        query::Matches newer = of({query::Newer{age}}).run(tree, {}, NOW, ALL);
        // The two totals must add up to the 13 nodes below the root.
        EXPECT_EQ(older.total + newer.total, tree.size() - 1);
        // Older means an mtime strictly before NOW minus the age, and newer means at or after it.
        for (uint32_t i : older.indices) EXPECT_LT(tree.node(i).mtime, NOW - age);
        for (uint32_t i : newer.indices) EXPECT_GE(tree.node(i).mtime, NOW - age);
    }
}

// Enough equal sizes that an unstable sort would show: ties keep index order
// whether the whole list is sorted or only its head.
TEST(QueryRun, ManyTiesKeepIndexOrder) {
    std::vector<testing_support::TreeRow> rows;
    // Creates 60 files of 7 bytes spread over folders d0 to d6 by k % 7, plus a 9-byte file that
    // size<8 leaves out. The folders hold several files each and are excluded by kind:file anyway.
    for (int k = 0; k < 60; ++k) rows.push_back({'d' + std::to_string(k % 7) + "/f" + std::to_string(k), 7, NOW});
    rows.push_back({"big", 9, NOW});
    const Tree tree = build_tree(ROOT, rows);
    std::vector<uint32_t> files;
    // Starting at 1 skips the root. Since all sizes tie, this index-ordered list is the order the
    // results must take.
    for (uint32_t i = 1; i < tree.size(); ++i)
        if (tree.node(i).kind == kind::FILE && tree.name(i) != "big") files.push_back(i);
    const Query q = Query::parse("size<8 kind:file", ROOT);
    for (size_t limit : {size_t{60}, size_t{25}, size_t{1}}) {
        SCOPED_TRACE(limit);
        query::Matches got = q.run(tree, {}, NOW, limit);
        EXPECT_EQ(got.total, 60u);
        // Each limit must yield exactly the first limit files of that list, while the total stays
        // 60.
        EXPECT_EQ(got.indices, std::vector<uint32_t>(files.begin(), files.begin() + static_cast<ptrdiff_t>(limit)));
    }
}

TEST(QueryRun, EmptyTree) {
    Tree empty;
    // A default-constructed Tree must report a total of 0.
    EXPECT_EQ(Query::parse("size>0", "/").run(empty, {}, NOW, ALL).total, 0u);
}

TEST(QueryRun, Patterns) {
    struct Pattern {
        const char* pattern;
        const char* name;
        bool match;
    };
    // "*ab" against "aab" and "*a*a" against "banana" need the star to give back bytes after a
    // wrong first guess. "*.jpg" fails on "a.jpg.png" because the pattern must reach the name's
    // end.
    for (const Pattern& c : std::vector<Pattern>{
             {"a*", "a*b", false},  // the star in the name is taken literally first
             {"a*", "ab*", true},
             {"*", "", true},
             {"*", "anything at all", true},
             {"**", "x", true},
             {"", "", true},
             {"", "a", false},
             {"a", "", false},
             {"screenshot*", "screenshot 2024-01-02.png", true},
             {"screenshot*", "my screenshot.png", false},
             {"*.jpg", "a.jpg.png", false},
             {"*.png", "a.jpg.png", true},
             {"a*b*c", "axxbyyc", true},
             {"a*b*c", "axxbyy", false},
             {"*ab", "aab", true},  // needs to step back after a false start
             {"*a*a", "banana", true},
             {"a?c", "abc", true},
             {"a?c", "ac", false},
             {"?", "\xC3\xA9", false},  // é is two bytes
             {"??", "\xC3\xA9", true},
             {"a?", "a", false},
         }) {
        SCOPED_TRACE(std::string(c.pattern) + " vs " + c.name);
        EXPECT_EQ(query::like(c.pattern, c.name), c.match);
    }
}

}  // namespace
