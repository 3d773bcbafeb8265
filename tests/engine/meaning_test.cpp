/*
 * Tests meaning::classify, which gives every node of a Tree one Meaning from the home folder, the
 * seed folders and a list of findings, each naming a rule and a node. Helpers look up rule indexes
 * and nodes by path and record a failure on any miss. check compares meanings through
 * MEANING_WORDS so that a failure prints words. A whole-disk fixture carries most cases; smaller
 * trees cover a scan rooted at home, a home reached through a link and a single-node tree.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/meaning.h"
#include "tests/support/fixtures.h"

namespace {

using testing_support::build_tree;
using testing_support::TempDir;
using testing_support::TreeRow;

// Finds a rule by its id in rules::RULES. A missing id records a failure and returns 0, so the
// test goes on with the first rule.
size_t rule_index(std::string_view id) {
    for (size_t i = 0; i < rules::RULES.size(); ++i)
        if (rules::RULES[i].id == id) return i;
    ADD_FAILURE() << "no rule " << id;
    return 0;
}

// Returns the node at the path, or records a failure and falls back to node 0.
uint32_t at(const Tree& t, std::string_view path) {
    auto n = rules::lookup(t, path);
    if (!n) ADD_FAILURE() << "no node " << path;
    return n.value_or(0);
}

struct Expect {
    const char* path;
    Meaning want;
};

void check(const Tree& t, const std::vector<Meaning>& got, const std::vector<Expect>& cases) {
    // classify must give exactly one meaning per node, because got is indexed by node number.
    ASSERT_EQ(got.size(), t.size());
    for (const Expect& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(MEANING_WORDS[int(got[at(t, c.path)])], std::string_view(MEANING_WORDS[int(c.want)]));
    }
}

// A whole-disk scan with the user's folders, two system-managed findings,
// a cache finding and a finding on a seed folder; a few files are further
// hard links (or clones).
struct DiskFixture {
    Tree tree;
    std::vector<Finding> findings;

    DiskFixture() {
        tree = build_tree("/", {
                                   {"usr/bin/ls", 10},
                                   {"usr/lib/libx.so", 10},
                                   {"usr/lib/repo/.git/HEAD", 1},
                                   {"usr/local/bin/tool", 10},
                                   {"opt/app/run", 10},
                                   {"etc/passwd", 1},
                                   {"var/lib/docker/x", 10},
                                   {"var/lib/docker/proj/.git/", 0},
                                   {"home/u/Documents/a.txt", 5},
                                   {"home/u/Documents/b.txt", 5},
                                   {"home/u/Documents/c.txt", 5},
                                   {"home/u/Documents/link", 0, 0, kind::SYMLINK},
                                   {"home/u/Documents/repo/.git/HEAD", 1},
                                   {"home/u/Documents/repo/src/a.c", 1},
                                   {"home/u/Documents/repo/src/hl.c", 1},
                                   {"home/u/Documents/wt/.git", 1},
                                   {"home/u/Documents/wt/x.c", 1},
                                   {"home/u/Documents/notes/.gitignore", 1},
                                   {"home/u/.cache/junk/x", 5},
                                   {"home/u/.cache/junk/hl", 5},
                                   {"home/u/.cache/junk/repo/.git/", 0},
                                   {"home/u/.cache/other/y", 5},
                                   {"home/u/.local/share/flatpak/app/x", 5},
                                   {"home/u/Music/song", 5},
                                   {"home/u/misc/z", 5},
                               });
        // EXTRA_LINK marks files with further hard links. Inside a protected area or a finding the
        // area's meaning stays; elsewhere such a file becomes Shared. A symbolic link with the
        // flag keeps its folder's meaning.
        for (const char* p : {"/usr/lib/libx.so", "/home/u/Documents/b.txt", "/home/u/Documents/link",
                              "/home/u/.cache/junk/hl", "/home/u/Documents/repo/src/hl.c"})
            tree.nodes[at(tree, p)].flags |= flags::EXTRA_LINK;
        // A file whose clone is known also becomes Shared.
        tree.nodes[at(tree, "/home/u/Documents/c.txt")].flags |= flags::CLONE_KNOWN;
        // Each finding is a rule index and the node it marks. The docker and flatpak findings make
        // their subtrees Protected, and the cache and Music findings make theirs Reviewable.
        findings = {
            {rule_index("RX-427"), at(tree, "/var/lib/docker")},
            {rule_index("RX-170"), at(tree, "/home/u/.cache/junk")},
            {rule_index("RX-426"), at(tree, "/home/u/.local/share/flatpak")},
            {rule_index("RX-021"), at(tree, "/home/u/Music")},
        };
    }
};

// A meaning spreads from a seed or finding to everything below it until a nearer seed or finding
// takes over, as /usr/local does inside /usr and the cache finding inside .cache. A folder holding
// .git, as a folder or as a file, becomes Developer unless it lies in a protected area or a
// finding. A .gitignore alone does not count. Nodes under no seed stay Unknown.
const std::vector<Expect> DISK_MEANINGS = {
    {"/", Meaning::Unknown},
    {"/usr", Meaning::Protected},
    {"/usr/bin/ls", Meaning::Protected},
    {"/usr/lib/libx.so", Meaning::Protected},  // a further link inside /usr
    {"/usr/lib/repo", Meaning::Protected},     // .git inside /usr
    {"/usr/local", Meaning::Developer},
    {"/usr/local/bin/tool", Meaning::Developer},
    {"/opt", Meaning::Developer},
    {"/opt/app/run", Meaning::Developer},
    {"/etc", Meaning::Unknown},
    {"/etc/passwd", Meaning::Unknown},
    {"/home", Meaning::Unknown},
    {"/home/u", Meaning::Unknown},
    {"/home/u/misc/z", Meaning::Unknown},
    {"/var/lib/docker", Meaning::Protected},
    {"/var/lib/docker/proj", Meaning::Protected},
    {"/home/u/Documents", Meaning::Personal},
    {"/home/u/Documents/a.txt", Meaning::Personal},
    {"/home/u/Documents/b.txt", Meaning::Shared},
    {"/home/u/Documents/c.txt", Meaning::Shared},
    {"/home/u/Documents/link", Meaning::Personal},  // links keep their meaning
    {"/home/u/Documents/repo", Meaning::Developer},
    {"/home/u/Documents/repo/.git", Meaning::Developer},
    {"/home/u/Documents/repo/src/a.c", Meaning::Developer},
    {"/home/u/Documents/repo/src/hl.c", Meaning::Shared},
    {"/home/u/Documents/wt", Meaning::Developer},  // .git as a file
    {"/home/u/Documents/wt/x.c", Meaning::Developer},
    {"/home/u/Documents/notes", Meaning::Personal},
    {"/home/u/.cache", Meaning::Developer},
    {"/home/u/.cache/other/y", Meaning::Developer},
    {"/home/u/.cache/junk", Meaning::Reviewable},
    {"/home/u/.cache/junk/hl", Meaning::Reviewable},  // a further link inside a finding
    {"/home/u/.cache/junk/repo", Meaning::Reviewable},
    {"/home/u/.local/share", Meaning::Developer},
    {"/home/u/.local/share/flatpak/app/x", Meaning::Protected},
    {"/home/u/Music", Meaning::Reviewable},  // a finding replaces the seed
    {"/home/u/Music/song", Meaning::Reviewable},
};

TEST(Meanings, WholeDisk) {
    DiskFixture f;
    // The home is given with no, one and two trailing slashes, and all three must give the same
    // meanings.
    for (const char* home : {"/home/u", "/home/u/", "/home/u//"}) {
        SCOPED_TRACE(home);
        check(f.tree, meaning::classify(f.tree, home, f.findings), DISK_MEANINGS);
    }
}

// Without findings the seeds alone decide; the order of findings does not
// matter since each marks its own node.
TEST(Meanings, SeedsWithoutFindings) {
    DiskFixture f;
    // With no findings, the docker project is Developer through its .git, the cache link is Shared
    // under the Developer cache, flatpak takes the Developer meaning of .local/share, and Music
    // keeps its Personal seed.
    check(f.tree, meaning::classify(f.tree, "/home/u", {}),
          {{"/var/lib/docker/proj", Meaning::Developer},
           {"/home/u/.cache/junk/hl", Meaning::Shared},
           {"/home/u/.local/share/flatpak/app/x", Meaning::Developer},
           {"/home/u/Music/song", Meaning::Personal}});
}

// With the scan rooted at home, seeds are placed under the home folder. Documents and Library/Mail
// take their meanings, a usr folder inside home is not /usr, and Projects with no .git below it
// stays Unknown.
TEST(Meanings, ScanOfTheHomeFolder) {
    Tree t = build_tree("/home/u", {{"Documents/a", 1}, {"usr/bin/x", 1}, {"Projects/p/x", 1}, {"Library/Mail/m", 1}});
    check(t, meaning::classify(t, "/home/u", {}),
          {{"/home/u", Meaning::Unknown},
           {"/home/u/Documents/a", Meaning::Personal},
           {"/home/u/usr/bin/x", Meaning::Unknown},
           {"/home/u/Projects/p", Meaning::Unknown},
           {"/home/u/Library", Meaning::Unknown},
           {"/home/u/Library/Mail/m", Meaning::Protected}});
}

// A tree names its folders by their canonical paths, so a home folder reached
// through a symbolic link is taken as the folder it resolves to.
TEST(Meanings, HomeReachedThroughALink) {
    TempDir dir;
    dir.mkdir("real");
    dir.symlink("link", "real");
    Tree t = build_tree(dir / "real", {{"Documents/a", 1}, {".cache/x", 1}});
    const std::string documents = dir / "real/Documents/a";
    const std::string cache = dir / "real/.cache/x";
    // Every spelling of home, through the link or with a trailing slash, must resolve to the real
    // folder before seeds are placed.
    for (const std::string& home : {dir / "real", dir / "link", dir / "link/"}) {
        SCOPED_TRACE(home);
        check(t, meaning::classify(t, home, {}),
              {{documents.c_str(), Meaning::Personal}, {cache.c_str(), Meaning::Developer}});
    }
}

// A tree that is only its root takes the meaning of the seed at that root, or Unknown when there
// is none. /usr/local shows a nearer seed winning over /usr.
TEST(Meanings, TreeOfOneNode) {
    struct Case {
        const char* root;
        Meaning want;
    };
    const Case cases[] = {
        {"/usr", Meaning::Protected},
        {"/usr/local", Meaning::Developer},
        {"/opt", Meaning::Developer},
        {"/srv", Meaning::Unknown},
        {"/home/u/Documents", Meaning::Personal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        Tree t = build_tree(c.root, {});
        check(t, meaning::classify(t, "/home/u", {}), {{c.root, c.want}});
    }
}

}  // namespace
