/*
 * Tests model::Analysis, which holds a scanned Tree with per-node meanings, rule findings, links
 * and trash folders. For each node it answers a tint (the category the node is drawn in), the
 * nearest covering finding, and a refusal text when moving the node is not offered. Helpers build
 * an Analysis by hand from a fixture tree and then call model::detail::index, which must run last
 * because it works out tints, refusals and the finding_of lookup from the fields already set. The
 * answers are checked case by case, against a node-by-node oracle over generated trees, and end to
 * end through model::analyse on real scans of temporary folders.
 */
#include "app/model/analysis.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/result.h"
#include "engine/lookup.h"
#include "engine/portable.h"
#include "engine/scan.h"
#include "tests/support/fixtures.h"

namespace {

using model::Analysis;
using testing_support::build_tree;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::TreeRow;

// Largest 64-bit size, used to push the tint sums past what 64 bits can add.
constexpr uint64_t MAX = std::numeric_limits<uint64_t>::max();

// Returns the position of the rule with this id in rules::RULES, which is the index a Finding
// stores. An unknown id fails the test and falls back to 0 so the test can go on.
uint64_t rule_index(std::string_view id) {
    for (size_t i = 0; i < rules::RULES.size(); ++i) {
        if (rules::RULES[i].id == id) return i;
    }
    ADD_FAILURE() << "no rule " << id;
    return 0;
}

// Gives the node index for an absolute path through rules::lookup. A missing path fails the test
// and yields 0, the root.
uint32_t at(const Tree& tree, std::string_view path) {
    auto n = rules::lookup(tree, path);
    if (!n) {
        ADD_FAILURE() << "no node " << path;
        return 0;
    }
    return *n;
}

// An Analysis of a hand-made tree with chosen findings (rule id, path) and
// meanings (path -> meaning of that node alone; every other node unknown).
struct Fixture {
    std::string home = "/home/u";
    // Pairs of rule id and absolute path; each becomes a Finding on that node.
    std::vector<std::pair<std::string, std::string>> findings;
    // Absolute path to meaning; nodes not listed stay Meaning::Unknown.
    std::map<std::string, Meaning> meanings;
};

// Moves the tree in, sets root to the path of node 0, and derives the XDG trash and the data
// folder from the fixture's home under .local/share. It then adds the findings and meanings and
// indexes last. meanings is sized to the whole tree before any entry is written, so every node has
// one.
std::unique_ptr<Analysis> analysis_of(Tree tree, const Fixture& f) {
    auto a = std::make_unique<Analysis>();
    a->tree = std::move(tree);
    a->root = a->tree.path(0);
    a->home = f.home;
    a->home_trash = f.home + "/.local/share/Trash";
    a->data = f.home + "/.local/share/Kestrane";
    for (const auto& [id, path] : f.findings) a->findings.push_back(Finding{rule_index(id), at(a->tree, path)});
    a->meanings.assign(a->tree.size(), Meaning::Unknown);
    for (const auto& [path, m] : f.meanings) a->meanings[at(a->tree, path)] = m;
    model::detail::index(*a);
    return a;
}

// A folder of unknown meaning takes the largest known category among its children's allocated
// sizes when that category holds at least 40 % of the total, tested as 5 × its sum ≥ 2 × total.
// Otherwise the folder stays at 5, the value Meaning::Unknown has here. Developer at 40 of 100
// gives 200 ≥ 200 and tints 1; at 39 it gives 195 < 200 and stays 5.
TEST(Tint, FoldersOfUnknownMeaningTakeTheirChildrensCategory) {
    using M = Meaning;
    struct Child {
        uint64_t size;
        M meaning;
    };
    struct Case {
        const char* name;
        std::vector<Child> children;
        uint8_t want;
    };
    // Near the top of 64 bits, Shared holds 2 × MAX of 3 × MAX; since 10 × MAX ≥ 6 × MAX, the tint
    // is 4. Past 64 bits, Personal holds MAX of 4 × MAX; since 5 × MAX < 8 × MAX, the tint is 5.
    // Both come out right only if the sums do not wrap.
    const Case cases[] = {
        {"70 % unknown, 30 % developer", {{70, M::Unknown}, {30, M::Developer}}, 5},
        {"40 % developer is enough", {{40, M::Developer}, {60, M::Unknown}}, 1},
        {"just under 40 %", {{39, M::Developer}, {61, M::Unknown}}, 5},
        {"a tie goes to the higher category", {{40, M::Developer}, {40, M::Personal}, {20, M::Unknown}}, 2},
        {"unknown never wins", {{10, M::Reviewable}, {90, M::Unknown}}, 5},
        {"all children empty", {{0, M::Developer}, {0, M::Personal}}, 5},
        {"no children", {}, 5},
        {"sizes near the top of 64 bits", {{MAX, M::Shared}, {MAX, M::Shared}, {MAX, M::Unknown}}, 4},
        {"a total past 64 bits", {{MAX, M::Personal}, {MAX, M::Unknown}, {MAX, M::Unknown}, {MAX, M::Unknown}}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder d with one child per case entry, each child given its meaning by path.
        std::vector<TreeRow> rows{{"d/"}};
        Fixture f;
        for (size_t i = 0; i < c.children.size(); ++i) {
            const std::string path = "d/c" + std::to_string(i);
            rows.push_back({path, c.children[i].size});
            f.meanings["/r/" + path] = c.children[i].meaning;
        }
        Tree tree = build_tree("/r", rows);
        // Sizes near the top would saturate in the roll-up; set them as is.
        for (size_t i = 0; i < c.children.size(); ++i) {
            tree.nodes[at(tree, "/r/d/c" + std::to_string(i))].alloc = c.children[i].size;
        }
        auto a = analysis_of(std::move(tree), f);
        const uint32_t d = at(a->tree, "/r/d");
        // The tint call and the precomputed tints table must agree.
        EXPECT_EQ(a->tint(d), c.want);
        EXPECT_EQ(a->tints.at(d), c.want);
    }
}

// Nodes with a known meaning, files included, tint as that meaning without looking at children; a
// file of unknown meaning stays 5.
TEST(Tint, KnownMeaningsAndFilesTintAsTheirMeaning) {
    Fixture f;
    f.meanings = {{"/r/dev", Meaning::Developer}, {"/r/dev/x", Meaning::Developer}};
    auto a = analysis_of(build_tree("/r", {{"dev/x", 10}, {"loose", 10}}), f);
    EXPECT_EQ(a->tint(at(a->tree, "/r/dev")), 1);
    EXPECT_EQ(a->tint(at(a->tree, "/r/loose")), 5);
    EXPECT_EQ(a->tint(0), 1);  // the root: unknown, its children 50 % developer
    // index fills one tint slot and one refusal slot per node of the tree.
    EXPECT_EQ(a->tints.size(), a->tree.size());
    EXPECT_EQ(a->refusals.size(), a->tree.size());
}

// covering returns the finding_of entry of the node itself or of its nearest ancestor bearing a
// finding. It returns nullopt when no node on the way up has one, the root included here.
TEST(Covering, NearestFindingAtOrAbove) {
    Fixture f;
    f.findings = {{"RX-167", "/r/.colima"}, {"RX-021", "/r/other"}};
    auto a = analysis_of(build_tree("/r", {{".colima/vm/disk", 5}, {"other/x", 3}, {"plain/y", 1}}), f);
    EXPECT_EQ(a->covering(at(a->tree, "/r/.colima/vm/disk")), a->finding_of.at(at(a->tree, "/r/.colima")));
    EXPECT_EQ(a->covering(at(a->tree, "/r/.colima")), a->finding_of.at(at(a->tree, "/r/.colima")));
    EXPECT_EQ(a->covering(at(a->tree, "/r/other/x")), a->finding_of.at(at(a->tree, "/r/other")));
    EXPECT_EQ(a->covering(at(a->tree, "/r/plain/y")), std::nullopt);
    EXPECT_EQ(a->covering(0), std::nullopt);
}

// The texts refuse returns, compared by value; each stands for one reason.
constexpr std::string_view SCANNED = "This is the folder you scanned. Pick something inside it.";
constexpr std::string_view UNREADABLE = "Kestrane could not read it, so it cannot say what moving it would do.";
constexpr std::string_view TOOL = "Clean this up inside the tool that owns it.";
constexpr std::string_view LINKED = "Other folders link to it, so moving it would break them too.";
constexpr std::string_view PROTECTED = "macOS or an app keeps this for you. Moving it by hand can break them.";
constexpr std::string_view TRASH = "This is already in the Trash.";
constexpr std::string_view DATA = "Kestrane keeps its history here.";
constexpr std::string_view SYSTEM = "This belongs to macOS.";
constexpr std::string_view APPS = "Apps are removed from Apps, with the files they left behind.";

// A path and the refusal it should get; nullopt means moving it is offered.
struct RefuseCase {
    const char* path;
    std::optional<std::string_view> want;
};

void expect_refusals(const Analysis& a, const std::vector<RefuseCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(a.refuse(at(a.tree, c.path)), c.want);
    }
}

// A whole-disk scan: "/" is the top folder of its volume on any machine, so
// the trash folders directly in it are real top-folder trashes.
TEST(Refuse, EachReasonOnAWholeDiskScan) {
    // The home trash is refused both as <home>/.Trash and as the XDG trash under .local/share.
    // Names that only start the same, .Trashes and Trashcan, are not refused. The data folder is
    // matched the same way, so a sibling whose name extends it is offered.
    Fixture f;
    f.findings = {{"RX-167", "/home/u/.colima"}, {"RX-021", "/home/u/.cache"}};
    f.meanings = {{"/home/u/.config/app", Meaning::Protected}};
    // At the volume root, .Trash-<number> and .Trash/<number> are volume trashes, while
    // .Trash-abc, and a .Trash-0 below /srv, are not.
    Tree tree = build_tree("/", {
                                    {"home/u/.colima/vm/disk", 5},
                                    {"home/u/.cache/x", 5},
                                    {"home/u/.config/app/state", 5},
                                    {"home/u/locked/"},
                                    {"home/u/.Trash/old.txt", 1},
                                    {"home/u/.Trashes/x", 1},
                                    {"home/u/.local/share/Trash/files/a", 1},
                                    {"home/u/.local/share/Trashcan/a", 1},
                                    {"home/u/.local/share/Kestrane/history.json", 1},
                                    {"home/u/.local/share/Kestrane2/x", 1},
                                    {"home/u/Documents/a.txt", 1},
                                    {".Trash-1000/files/a", 1},
                                    {".Trash/1000/files/b", 1},
                                    {".Trash-abc/c", 1},
                                    {"srv/.Trash-0/d", 1},
                                    {"home/.Trash-1000/e", 1},
                                    {"etc/passwd", 1},
                                    {"etcetera/x", 1},
                                    {"usr/lib/libc.so", 1},
                                    {"var/tmp/x", 1},
                                    {"lib64/ld.so", 1},
                                    {"System/Library/x", 1},
                                    {"Applications/Tool.app/x", 1},
                                });
    // With both marked unreadable, the root still gets SCANNED because that check comes first,
    // while locked gets UNREADABLE.
    tree.nodes[0].flags |= flags::UNREADABLE;
    tree.nodes[at(tree, "/home/u/locked")].flags |= flags::UNREADABLE;
    auto a = analysis_of(std::move(tree), f);
    // A managed finding's refusal reaches its descendants, while the non-managed .cache finding
    // leaves both the folder and its contents offered. System folders match whole path components
    // only, so /etc is refused and /etcetera is not.
    expect_refusals(*a, {
                            {"/", SCANNED},  // even when unreadable
                            {"/home/u/locked", UNREADABLE},
                            {"/home/u/.colima", TOOL},
                            {"/home/u/.colima/vm/disk", TOOL},
                            {"/home/u/.cache", std::nullopt},
                            {"/home/u/.cache/x", std::nullopt},
                            {"/home/u/.config/app", PROTECTED},
                            {"/home/u/.Trash", TRASH},
                            {"/home/u/.Trash/old.txt", TRASH},
                            {"/home/u/.Trashes/x", std::nullopt},
                            {"/home/u/.local/share/Trash", TRASH},
                            {"/home/u/.local/share/Trash/files/a", TRASH},
                            {"/home/u/.local/share/Trashcan/a", std::nullopt},
                            {"/home/u/.local/share/Kestrane", DATA},
                            {"/home/u/.local/share/Kestrane/history.json", DATA},
                            {"/home/u/.local/share/Kestrane2/x", std::nullopt},
                            {"/home/u/Documents/a.txt", std::nullopt},
                            {"/.Trash-1000", TRASH},
                            {"/.Trash-1000/files/a", TRASH},
                            {"/.Trash/1000/files/b", TRASH},
                            {"/.Trash-abc/c", std::nullopt},
                            {"/srv/.Trash-0/d", std::nullopt},  // /srv is no top folder here
                            {"/etc", SYSTEM},
                            {"/etc/passwd", SYSTEM},
                            {"/etcetera/x", std::nullopt},
                            {"/usr/lib/libc.so", SYSTEM},
                            {"/var/tmp/x", SYSTEM},
                            {"/lib64/ld.so", SYSTEM},
                            {"/System/Library/x", SYSTEM},
                            {"/Applications/Tool.app/x", APPS},
                        });
}

// The Trash and the data folder are tested before the system folders, and
// the scanned folder before everything, even when it is a finding.
TEST(Refuse, OrderOfTheChecks) {
    // A finding on the scanned folder itself still yields SCANNED, and a trash below that finding
    // yields TOOL, since the managed-finding check comes before the trash check.
    Fixture f;
    f.home = "/var/home/u";
    f.findings = {{"RX-167", "/var/home/u"}};
    auto a = analysis_of(build_tree("/var/home/u", {{".Trash/x", 1},
                                                    {".local/share/Trash/y", 1},
                                                    {".local/share/Kestrane/history.json", 1}}),
                         f);
    expect_refusals(*a, {{"/var/home/u", SCANNED}, {"/var/home/u/.Trash/x", TOOL}});

    // Without the finding, trash and data are refused even though home sits under /var, and the
    // rest of home is offered, because the home exemption is applied before the system-folder
    // check.
    f.findings.clear();
    a = analysis_of(build_tree("/var/home/u", {{".Trash/x", 1},
                                               {".local/share/Trash/y", 1},
                                               {".local/share/Kestrane/history.json", 1},
                                               {"Documents/z", 1}}),
                    f);
    expect_refusals(*a, {
                            {"/var/home/u/.Trash/x", TRASH},
                            {"/var/home/u/.local/share/Trash/y", TRASH},
                            {"/var/home/u/.local/share/Kestrane/history.json", DATA},
                            {"/var/home/u/Documents/z", std::nullopt},  // the user's own home
                        });
}

// System folders hold the user's data in two places: image-based systems keep
// home folders in /var/home, and removable drives are mounted below
// /run/media. Neither is refused as the system's, while the rest of /var and
// /run is; the Trash and the data folder are still refused inside them.
TEST(Refuse, UserDataInsideSystemFolders) {
    Fixture f;
    f.home = "/var/home/u";
    Tree tree = build_tree("/", {
                                    {"var/home/u/Documents/a.txt", 1},
                                    {"var/home/u/.local/share/Trash/files/b", 1},
                                    {"var/home/u/.local/share/Kestrane/history.json", 1},
                                    {"var/home/other/x", 1},
                                    {"var/homework/x", 1},
                                    {"var/tmp/x", 1},
                                    {"var/lib/x", 1},
                                    {"run/media/u/USB/photos/p.jpg", 1},
                                    {"run/mediax/x", 1},
                                    {"run/user/1000/x", 1},
                                    {"media/u/USB/p.jpg", 1},
                                    {"mnt/data/p.jpg", 1},
                                    {"usr/lib/x", 1},
                                });
    auto a = analysis_of(std::move(tree), f);
    // /run/media/u/USB is offered because the path runs past /run/media. /run/media itself, and
    // /run/mediax, which only shares its start, stay the system's. /var/home and another user's
    // folder under it are refused, since only this home is exempt. /media and /mnt are not in the
    // system list at all.
    expect_refusals(*a, {
                            {"/var/home/u", std::nullopt},
                            {"/var/home/u/Documents/a.txt", std::nullopt},
                            {"/var/home/u/.local/share/Trash/files/b", TRASH},
                            {"/var/home/u/.local/share/Kestrane/history.json", DATA},
                            {"/var/home", SYSTEM},
                            {"/var/home/other/x", SYSTEM},
                            {"/var/homework/x", SYSTEM},
                            {"/var/tmp/x", SYSTEM},
                            {"/var/lib/x", SYSTEM},
                            {"/run/media/u/USB", std::nullopt},
                            {"/run/media/u/USB/photos/p.jpg", std::nullopt},
                            {"/run/media", SYSTEM},
                            {"/run/mediax/x", SYSTEM},
                            {"/run/user/1000/x", SYSTEM},
                            {"/media/u/USB/p.jpg", std::nullopt},
                            {"/mnt/data/p.jpg", std::nullopt},
                            {"/usr/lib/x", SYSTEM},
                        });

    // A home folder of "/" (HOME unset) exempts nothing.
    f.home = "/";
    // With home "/" the home exemption is skipped; otherwise every path would lie at or below it
    // and nothing would be refused as the system's.
    a = analysis_of(build_tree("/", {{"var/tmp/x", 1}, {"usr/lib/x", 1}}), f);
    expect_refusals(*a, {{"/var/tmp/x", SYSTEM}, {"/usr/lib/x", SYSTEM}});
}

// Links are resolved on the real file system: a link that bears a finding's
// name and resolves to it is recorded (its own path, in node order) and makes
// the finding refused; links named otherwise are never examined.
TEST(Links, OnlyLinksNamedLikeAFindingAndResolvingToIt) {
    // A real temporary tree scanned through the portable reader, so links resolve against what is
    // on disk.
    TempDir dir;
    dir.write_size("proj/target/big", 4096);
    dir.write("proj/Cargo.toml");
    dir.mkdir("a");
    dir.symlink("a/target", "../proj/target");
    dir.mkdir("b");
    // A trailing slash in the link text still resolves to the same folder and counts.
    dir.symlink("b/target", "../proj/target/");
    dir.symlink("b/build", "../proj/target");  // another name: never examined
    dir.mkdir("c");
    dir.symlink("c/target", "../missing");  // broken
    dir.mkdir("d");
    dir.symlink("d/target", "../proj");  // resolves, but not to a finding

    auto tree = scan::scan(dir.path(), std::make_shared<const PortableReader>(), ScanOptions{});
    ASSERT_TRUE(tree.has_value()) << tree.error().text();
    const std::string root = tree->path(0);
    Fixture f;
    // home is the scan root, so nothing in it counts as a system folder wherever the temporary
    // folder lives.
    f.home = root;
    f.findings = {{"RX-021", root + "/proj/target"}};
    auto a = analysis_of(std::move(*tree), f);

    const uint32_t target = at(a->tree, root + "/proj/target");
    // Only the finding's node is a key; both links to it land in its one entry.
    ASSERT_EQ(a->links.size(), 1u);
    // In node order, which is listing order, not name order.
    std::vector<std::string> want{root + "/a/target", root + "/b/target"};
    // Node indexes follow listing order, so the expected order is taken from the tree rather than
    // fixed by name.
    if (at(a->tree, want[1]) < at(a->tree, want[0])) std::swap(want[0], want[1]);
    EXPECT_EQ(a->links.at(target), want);
    EXPECT_EQ(a->refuse(target), LINKED);
    // The refusal belongs to the linked node alone; a file inside it is still offered.
    EXPECT_EQ(a->refuse(at(a->tree, root + "/proj/target/big")), std::nullopt);
}

// The answers tint and refuse work out once per analysis, against the same
// questions asked node by node the straightforward way (the children's sums
// of each call, the node's full path and byte comparisons), over generated
// trees whose paths run into and past every folder the answers depend on.
namespace oracle {

// Tells whether path is base itself or lies below it by whole components. /etcetera fails against
// /etc because the next byte is not '/'. A base ending in '/', such as "/" or a home given with a
// trailing slash, matches anything that starts with it. An empty base matches nothing.
bool at_or_below(std::string_view path, std::string_view base) {
    if (base.empty() || !path.starts_with(base)) return false;
    return path.size() == base.size() || path[base.size()] == '/' || base.back() == '/';
}

// Works out a tint by summing the children's allocations per meaning on every call. The 128-bit
// sums keep totals of several near-maximum sizes from wrapping. Only folders of unknown meaning
// look at their children.
uint8_t tint(const Analysis& a, uint32_t n) {
    const auto m = static_cast<uint8_t>(a.meanings.at(n));
    if (m != 5 || a.tree.node(n).kind != kind::FOLDER) return m;
    __extension__ using Sum = unsigned __int128;
    std::array<Sum, 6> s{};
    const Node& node = a.tree.node(n);
    for (uint32_t c = node.first_child; c < node.first_child + node.child_count; ++c)
        s[static_cast<size_t>(a.meanings.at(c))] += a.tree.node(c).alloc;
    Sum total = 0;
    for (Sum v : s) total += v;
    if (total == 0) return 5;
    // best starts at 0 and only slots 1 to 4 are compared, so the unknown sum in slot 5 never
    // wins; the >= lets the later category take a tie.
    size_t best = 0;
    for (size_t k = 1; k < 5; ++k)
        if (s[k] >= s[best]) best = k;
    // The 40 % rule without division: 5 × best ≥ 2 × total.
    return 5 * s[best] >= 2 * total ? static_cast<uint8_t>(best) : 5;
}

// The checks run in the order the tests above pin: scanned folder, unreadable, a managed finding
// covering the node, links, protected meaning, trash and the data folder. After those come the
// exemption for some findings, the user's own folders, system folders and /Applications. Each
// check returns at once, so an earlier reason hides any later one.
std::optional<std::string_view> refuse(const Analysis& a, uint32_t n) {
    const Node& node = a.tree.node(n);
    if (n == 0) return SCANNED;
    if (node.has(flags::UNREADABLE)) return UNREADABLE;
    if (auto f = a.covering(n); f && rules::RULES.at(a.findings.at(*f).rule).rule_class == RuleClass::Managed)
        return TOOL;
    if (a.links.contains(n)) return LINKED;
    if (a.meanings.at(n) == Meaning::Protected) return PROTECTED;
    const std::string p = a.tree.path(n);
    // Home trash by path, either <home>/.Trash or the XDG trash.
    bool in_trash = at_or_below(p, rules::home_join(a.home, ".Trash")) || at_or_below(p, a.home_trash);
    // Walks from the node up through every ancestor, root included, looking for a volume trash;
    // the break after the root ends the walk.
    for (uint32_t i = n; !in_trash; i = a.tree.node(i).parent) {
        in_trash = a.volume_trashes.contains(i);
        if (i == 0) break;
    }
    if (in_trash) return TRASH;
    if (at_or_below(p, a.data)) return DATA;
    // A finding on the node itself whose rule is not managed and whose place kind is 6, 7 or 10 is
    // offered before the home and system checks are reached.
    if (auto it = a.finding_of.find(n); it != a.finding_of.end()) {
        const Rule& r = rules::RULES.at(a.findings.at(it->second).rule);
        const uint8_t k = r.place.kind;
        if (r.rule_class != RuleClass::Managed && (k == 6 || k == 7 || k == 10)) return std::nullopt;
    }
    // The user's own data is the home folder, unless home is "/", or anything strictly inside
    // /media, /run/media or /mnt. The length test keeps the mount folder itself out.
    bool own = a.home != "/" && at_or_below(p, a.home);
    for (std::string_view m : {"/media", "/run/media", "/mnt"})
        own = own || (p.size() > m.size() + 1 && at_or_below(p, m));
    if (!own) {
        for (std::string_view s : {"/System", "/usr", "/Library", "/private", "/bin", "/sbin", "/etc", "/boot", "/dev",
                                   "/proc", "/sys", "/run", "/var", "/lib", "/lib32", "/lib64", "/libx32"})
            if (at_or_below(p, s)) return SYSTEM;
    }
    if (at_or_below(p, "/Applications")) return APPS;
    return std::nullopt;
}

}  // namespace oracle

// Eleven settings of scan root, home and XDG data folder, including a home of "/", trailing
// slashes and a relative home. Each runs four rounds from a fixed seed, so any failure repeats.
TEST(Analysis, AnswersWorkedOutOnceMatchThoseAskedNodeByNode) {
    struct Case {
        const char* root;
        const char* home;
        const char* xdg;
    };
    const Case cases[] = {
        {"/", "/home/u", "/home/u/.local/share"},
        {"/", "/var/home/u", "/data/xdg"},
        {"/home", "/home/u", "/home/u/.local/share"},
        {"/home/u", "/home/u", "/home/u/.local/share"},
        {"/home/u/.local", "/home/u", "/home/u/.local/share"},
        {"/var", "/var/home/u", "/var/home/u/.local/share"},
        {"/run", "/home/u", "/run/media/u/USB/xdg"},
        {"/usr/share", "/home/u", "/home/u/.local/share"},
        {"/", "/", "/.local/share"},
        {"/", "/home/u/", "/home/u/.local/share/"},
        {"/", "home/u", "home/u/.local/share"},
    };
    // Names that meet or nearly meet the folders the checks look for, such as etcetera next to etc
    // and Trashcan next to Trash.
    const std::vector<std::string> words = {"home", "u", "var", "run", "media", "mnt", "usr", "lib", "etc",
                                            "Applications", "System", ".Trash", ".Trash-1000", ".local", "share",
                                            "Trash", "Kestrane", "files", "data", "xdg", "USB", "x", "etcetera",
                                            "homework", "Trashcan", "node_modules", ".cache"};
    std::mt19937_64 rng(7);
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    size_t compared = 0;
    for (const Case& c : cases) {
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(std::string(c.root) + ", home " + c.home + ", round " + std::to_string(round));
            // Paths that follow one of the folders the answers depend on for
            // a while, then go on at random.
            const std::string home = c.home, xdg = c.xdg;
            const std::vector<std::string> guides = {
                home + "/.local/share/Kestrane/history.json", xdg + "/Kestrane/x", xdg + "/Trash/files/a",
                home + "/.Trash/b", home + "/Documents/c", "/Applications/Tool.app/x", "/media/u/USB/p",
                "/run/media/u/USB/p", "/mnt/data/p", "/usr/lib/x", "/var/home/u/x", "/etcetera/x", "/x/y"};
            // With root "/" the prefix is empty, so every absolute guide can be followed; under
            // other roots only guides inside the root are.
            const std::string root = std::string(c.root) == "/" ? "" : c.root;
            std::vector<TreeRow> rows;
            for (int k = 0; k < 300; ++k) {
                std::string rel;
                const std::string& guide = guides[pick(guides.size())];
                if (guide.starts_with(root + "/")) {
                    rel = guide.substr(root.size() + 1);
                    size_t cut = rel.size();
                    // Drops up to three trailing components. For "usr/lib/x" with two drops, cut
                    // goes to 7 and then to 3, leaving "usr". More drops than separators leave cut
                    // at npos and the path empty.
                    for (size_t drop = pick(4); drop > 0 && cut != std::string::npos; --drop) cut = rel.rfind('/', cut - 1);
                    rel = cut == std::string::npos ? std::string() : rel.substr(0, cut);
                }
                while (rel.ends_with('/')) rel.pop_back();
                // Appends zero to three random names, and always at least one while the path is
                // empty.
                for (size_t d = pick(4); d > 0 || rel.empty(); d = d > 0 ? d - 1 : 0)
                    rel += (rel.empty() ? "" : "/") + words[pick(words.size())];
                // About one row in three ends in '/', the row form the other tests use for
                // folders.
                if (pick(3) == 0) rel += "/";
                rows.push_back({rel, 1 + pick(1000)});
            }
            auto a = std::make_unique<Analysis>();
            a->tree = build_tree(c.root, rows);
            a->root = a->tree.path(0);
            a->home = c.home;
            a->home_trash = std::string(c.xdg) + "/Trash";
            a->data = std::string(c.xdg) + "/Kestrane";
            const uint32_t count = a->tree.size();
            a->meanings.resize(count);
            // Random meanings across all six values, and about one node in twelve marked
            // unreadable.
            for (uint32_t i = 0; i < count; ++i) {
                a->meanings[i] = static_cast<Meaning>(pick(6));
                if (pick(12) == 0) a->tree.nodes[i].flags |= flags::UNREADABLE;
            }
            // Up to twelve findings, each on a distinct node, with a rule index drawn from the
            // whole table.
            for (int k = 0; k < 12; ++k) {
                const uint32_t n = static_cast<uint32_t>(pick(count));
                bool taken = false;
                for (const Finding& f : a->findings) taken = taken || f.node == n;
                if (!taken) a->findings.push_back(Finding{pick(rules::RULE_COUNT), n});
            }
            for (const Finding& f : a->findings)
                if (pick(4) == 0) a->links[f.node].push_back("/somewhere/link");
            for (int k = 0; k < 3; ++k) a->volume_trashes.insert(static_cast<uint32_t>(pick(count)));
            // Indexing runs only after every field is set, as in analysis_of.
            model::detail::index(*a);
            // ASSERT stops at the first node that differs and prints its path.
            for (uint32_t n = 0; n < count; ++n) {
                ASSERT_EQ(a->tint(n), oracle::tint(*a, n)) << a->tree.path(n);
                ASSERT_EQ(a->refuse(n), oracle::refuse(*a, n)) << a->tree.path(n);
                ++compared;
            }
        }
    }
    // Guards against generated trees too small to exercise the checks.
    EXPECT_GT(compared, 10000u);
}

// Each non-folder entry adds its allocation to the slot of its meaning. The Personal file adds 100
// to slot 2, the Shared link 7 to slot 4, and the unknown other entry 3 to slot 5. The folder's
// 4096 and the empty folder add nothing.
TEST(Totals, EveryEntryButFoldersOnceByItsMeaning) {
    Fixture f;
    f.meanings = {{"/r/d", Meaning::Personal}, {"/r/d/f", Meaning::Personal}, {"/r/l", Meaning::Shared}};
    Tree tree = build_tree("/r", {{"d/f", 100}, {"l", 7, 0, kind::SYMLINK}, {"o", 3, 0, kind::OTHER}, {"e/"}});
    tree.nodes[at(tree, "/r/d")].alloc = 4096;  // a folder's own blocks count nowhere
    auto a = analysis_of(std::move(tree), f);
    EXPECT_EQ(a->totals, (std::array<uint64_t, 6>{0, 0, 100, 0, 7, 3}));
}

// The whole analysis over a real scan, in a home of its own. The folders are
// the ones it is given: the environment pointing elsewhere changes nothing.
TEST(Analyse, ARealScanOfAHome) {
    // HOME and XDG_DATA_HOME point at another temporary folder, so reading the environment would
    // show up as wrong home or data paths.
    TempDir dir;
    TempDir elsewhere;
    ScopedEnv home("HOME", elsewhere.path());
    ScopedEnv xdg("XDG_DATA_HOME", elsewhere.path());
    // Home, XDG data folder and data folder, passed in explicitly.
    const sys::Folders folders{dir.path(), dir / ".local/share", dir / ".local/share/Kestrane"};
    dir.write_size(".colima/vm/disk", 8192);
    dir.write_size("Documents/report.txt", 4096);
    dir.write_size(".local/share/Kestrane/history.json", 10);
    // A link named colima to .colima, which does not bear the finding's name and is not recorded.
    dir.symlink("colima", ".colima");

    auto tree = scan::scan(dir.path(), std::make_shared<const PortableReader>(), ScanOptions{});
    ASSERT_TRUE(tree.has_value()) << tree.error().text();
    const std::string root = tree->path(0);
    // Taken before analyse, so scanned_at can be checked as no earlier.
    const auto before = static_cast<uint64_t>(std::time(nullptr));
    auto a = model::analyse(dir.path(), std::move(*tree), folders);

    EXPECT_EQ(a->root, dir.path());
    EXPECT_EQ(a->home, dir.path());
    EXPECT_EQ(a->data, folders.data);
    EXPECT_GE(a->scanned_at, before);
    ASSERT_EQ(a->meanings.size(), a->tree.size());
    ASSERT_EQ(a->finding_of.size(), a->findings.size());
    // finding_of maps each finding's node to its index in findings.
    for (const auto& [node, j] : a->finding_of) EXPECT_EQ(a->findings.at(j).node, node);

    uint64_t files = 0;
    uint64_t counted = 0;
    // The sum of every non-folder allocation, which the per-meaning totals must add up to exactly.
    for (uint32_t i = 0; i < a->tree.size(); ++i) {
        if (!a->tree.node(i).is_dir()) files += a->tree.node(i).alloc;
    }
    for (uint64_t t : a->totals) counted += t;
    EXPECT_EQ(counted, files);

    EXPECT_TRUE(a->links.empty());  // "colima" is named unlike the finding
    const uint32_t colima = at(a->tree, root + "/.colima");
    ASSERT_TRUE(a->finding_of.contains(colima));
    EXPECT_EQ(a->refuse(at(a->tree, root + "/.colima/vm/disk")), TOOL);
    EXPECT_EQ(a->refuse(at(a->tree, root + "/.local/share/Kestrane/history.json")), DATA);
    EXPECT_EQ(a->refuse(at(a->tree, root + "/Documents/report.txt")), std::nullopt);
    // The document gets tint 2, the slot the totals test gives Personal.
    EXPECT_EQ(a->tint(at(a->tree, root + "/Documents/report.txt")), 2);
}

// A home and data folder reached through a symbolic link: the scan names
// everything by canonical paths, so the analysis finds, classifies and
// refuses exactly as with the folders they resolve to.
TEST(Analyse, AHomeReachedThroughALink) {
    TempDir dir;
    dir.write_size("real/.rustup/toolchains/x/target/a", 4096);
    dir.write("real/.rustup/toolchains/x/Cargo.toml");
    dir.write_size("real/.cache/pip/a", 4096);
    dir.write_size("real/Documents/report.txt", 4096);
    dir.write("real/.local/share/Trash/files/old.txt", "x");
    dir.write("real/.local/share/Kestrane/history.json", "{}");
    // link points to real, and every scan below starts through it.
    dir.symlink("link", "real");
    const std::string real = dir / "real";

    struct Case {
        const char* name;
        std::string home;
        std::optional<std::string> xdg;
    };
    // Home given as the real path, through the link, and through the link with a trailing slash
    // and the XDG folder named through it too.
    const Case cases[] = {
        {"as it is", real, std::nullopt},
        {"through a link", dir / "link", std::nullopt},
        {"through a link, with the data folder named through it", dir / "link/", dir / "link/.local/share"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The XDG folder defaults to .local/share under the home as given, link and all.
        const std::string xdg = c.xdg.value_or(c.home + "/.local/share");
        auto tree = scan::scan(dir / "link", std::make_shared<const PortableReader>(), ScanOptions{});
        ASSERT_TRUE(tree.has_value()) << tree.error().text();
        // a->home is expected back as the resolved real path, so paths under real, as the tree
        // names them, are matched.
        auto a = model::analyse(dir / "link", std::move(*tree), sys::Folders{c.home, xdg, xdg + "/Kestrane"});
        EXPECT_EQ(a->home, real);
        std::vector<std::string> found;
        for (const Finding& f : a->findings) found.push_back(a->tree.path(f.node));
        // Only the .cache/pip folder is found; the target folder inside the toolchain produces no
        // finding.
        EXPECT_EQ(found, std::vector<std::string>{real + "/.cache/pip"});
        EXPECT_EQ(a->tint(at(a->tree, real + "/Documents/report.txt")), 2);
        EXPECT_EQ(a->refuse(at(a->tree, real + "/.local/share/Trash/files/old.txt")), TRASH);
        EXPECT_EQ(a->refuse(at(a->tree, real + "/.local/share/Kestrane/history.json")), DATA);
    }
}

}  // namespace
