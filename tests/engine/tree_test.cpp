/*
 * Tests for Tree, the flat store of a scanned folder tree, and its Store buffers. They check a
 * root-only tree, names cut to 65535 bytes, the index and offset limits of room_for, paths joined
 * from names, the stable size order of children, common_ancestor, and storage that grows without
 * moving. Trees come from Tree::with_root plus push, or from testing_support::build_tree.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/scan.h"
#include "engine/tree.h"
#include "tests/support/fixtures.h"

TEST(Tree, RootAlone) {
    Tree t = Tree::with_root("/home/ana", 42);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t.path(0), "/home/ana");
    EXPECT_EQ(t.node(0).mtime, 42);
    EXPECT_EQ(t.node(0).kind, kind::FOLDER);
    EXPECT_TRUE(t.children_by_size(0).empty());
    // A lone root is its own common ancestor; no parent lies above it.
    EXPECT_EQ(t.common_ancestor({0}), 0u);
}

TEST(Tree, NamesAreCutTo65535Bytes) {
    Tree t = Tree::with_root(std::string(70000, 'r'), 0);
    EXPECT_EQ(t.node(0).name_len, 65535);
    uint32_t c = t.push(0, std::string(70000, 'n'), kind::FILE, 0, 1, 1, 1, 0);
    EXPECT_EQ(t.node(c).name_len, 65535);
    EXPECT_EQ(t.name(c), std::string(65535, 'n'));
    // The child's name starts right after the root's cut name, which filled bytes 0 to 65534.
    EXPECT_EQ(t.node(c).name_off, 65535u);
}

TEST(Tree, RefusesToWrapIndicesOrOffsets) {
    constexpr size_t MAX = 0xFFFFFFFFu;
    EXPECT_TRUE(Tree::room_for(10, 10, 10));
    // A node count of 0xFFFFFFFF is refused; one less still fits.
    EXPECT_FALSE(Tree::room_for(MAX, 0, 0));
    EXPECT_TRUE(Tree::room_for(MAX - 1, 0, 0));
    // Name bytes may reach 0xFFFFFFFF exactly: MAX - 5 + 5 fits, while MAX - 5 + 6 is one past it.
    EXPECT_FALSE(Tree::room_for(1, MAX - 5, 6));
    EXPECT_TRUE(Tree::room_for(1, MAX - 5, 5));
    // A long name counts only its stored part.
    EXPECT_TRUE(Tree::room_for(1, MAX - 65535, 70000));
}

TEST(Tree, Paths) {
    struct Case {
        const char* root;
        const char* want;
    };
    for (const Case& c : std::vector<Case>{{"/", "/etc/hosts"}, {"/home/ana", "/home/ana/etc/hosts"}}) {
        SCOPED_TRACE(c.root);
        Tree t = testing_support::build_tree(c.root, {{"etc/hosts", 10}});
        ASSERT_EQ(t.size(), 3u);
        EXPECT_EQ(t.path(2), c.want);
        // Compared with scan::join rather than a literal, so the root "/" gives "/etc" and not
        // "//etc".
        EXPECT_EQ(t.path(1), scan::join(c.root, "etc"));
    }
}

TEST(Tree, ChildrenBySizeIsStable) {
    Tree t = testing_support::build_tree("/r", {{"a", 5}, {"b", 9}, {"c", 5}, {"d", 0}, {"e", 9}});
    std::vector<std::string> names;
    for (uint32_t i : t.children_by_size(0)) names.emplace_back(t.name(i));
    // Largest first, and equal sizes keep their insertion order: b before e at 9, and a before c
    // at 5.
    EXPECT_EQ(names, (std::vector<std::string>{"b", "e", "a", "c", "d"}));
}

TEST(Tree, CommonAncestor) {
    // root: f1, a/ (x, b/ (y, z))
    Tree t = testing_support::build_tree("/r", {{"f1", 1}, {"a/x", 1}, {"a/b/y", 1}, {"a/b/z", 1}});
    // Finds a node by its full path with a linear search, and records a failure, returning the
    // root, when none matches.
    auto find = [&](std::string_view p) {
        for (uint32_t i = 0; i < t.size(); ++i)
            if (t.path(i) == p) return i;
        ADD_FAILURE() << "no node " << p;
        return 0u;
    };
    uint32_t f1 = find("/r/f1"), a = find("/r/a"), x = find("/r/a/x"), b = find("/r/a/b"), y = find("/r/a/b/y"),
             z = find("/r/a/b/z");
    struct Case {
        const char* name;
        std::vector<uint32_t> list;
        uint32_t want;
    };
    // A single node gives its parent, the root gives itself, and the same node twice gives that
    // node's parent.
    for (const Case& c : std::vector<Case>{
             {"empty list", {}, 0},
             {"one child of the root", {f1}, 0},
             {"one deep node", {y}, b},
             {"the root itself", {0}, 0},
             {"a node and its descendant", {a, y}, 0},
             {"a descendant and its ancestor", {y, a}, a},
             {"twice the same node", {b, b}, a},
             {"two files in one folder", {y, z}, b},
             {"cousins", {y, x}, a},
             {"across the root", {y, f1}, 0},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(t.common_ancestor(c.list), c.want);
    }
}

TEST(Tree, StorageGrowsInPlaceAndCommitsAsItFills) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    struct Case {
        const char* name;
        uint32_t children;
    } cases[] = {{"root alone", 0}, {"two", 2}, {"one page of nodes", 63}, {"past a page", 64}, {"many", 100000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t = Tree::with_root("/r", 0);
        const Node* first_node = t.nodes.data();
        const char* first_name = t.names.data();
        for (uint32_t i = 0; i < c.children; ++i) t.push(0, 'n' + std::to_string(i), kind::FILE, 0, i, i, i, 0);
        ASSERT_EQ(t.size(), c.children + 1u);
        // Growing moved nothing: what was there keeps its address and its bytes.
        EXPECT_EQ(t.nodes.data(), first_node);
        EXPECT_EQ(t.names.data(), first_name);
        EXPECT_EQ(t.name(0), "/r");
        for (uint32_t i = 1; i <= c.children; ++i) {
            ASSERT_EQ(t.name(i), 'n' + std::to_string(i - 1));
            // Node i is the (i-1)th push, which stored i - 1 as its alloc.
            ASSERT_EQ(t.node(i).alloc, i - 1);
        }
        // What is committed holds what is used and stays within twice it.
        const size_t node_bytes = t.nodes.capacity() * sizeof(Node);
        EXPECT_GE(t.nodes.capacity(), t.nodes.size());
        // Committed bytes stay within one page or twice the bytes in use, whichever is larger.
        EXPECT_LE(node_bytes, std::max(page, 2 * t.nodes.size() * sizeof(Node)));
        EXPECT_GE(t.names.capacity(), t.names.size());
        EXPECT_LE(t.names.capacity(), std::max(page, 2 * t.names.size()));
    }
}

TEST(Tree, CopiesAreWholeAndMovesKeepTheStorage) {
    Tree t = testing_support::build_tree("/r", {{"a/x", 3}, {"b", 5}});
    Tree copy = t;
    t.nodes[0].alloc = 99;
    ASSERT_EQ(copy.size(), t.size());
    EXPECT_NE(copy.nodes.data(), t.nodes.data());
    // 8 is 3 + 5, rolled up to the root, so setting t's root to 99 left the copy untouched.
    EXPECT_EQ(copy.node(0).alloc, 8u);
    for (uint32_t i = 0; i < t.size(); ++i) EXPECT_EQ(copy.path(i), t.path(i));

    const Node* storage = t.nodes.data();
    Tree moved = std::move(t);
    // A move hands over the same buffer instead of copying it.
    EXPECT_EQ(moved.nodes.data(), storage);
    EXPECT_EQ(moved.node(0).alloc, 99u);
    // Assigning onto an existing tree replaces all of its contents.
    copy = moved;
    EXPECT_EQ(copy.node(0).alloc, 99u);
    EXPECT_EQ(copy.path(copy.size() - 1), moved.path(moved.size() - 1));
}

TEST(Tree, StorageRefusesPastItsCeiling) {
    Store<uint64_t, 1000> s;
    // Asking past the ceiling of 1000 fails and commits nothing.
    EXPECT_FALSE(s.reserve(1001));
    EXPECT_EQ(s.capacity(), 0u);
    EXPECT_TRUE(s.reserve(1000));
    EXPECT_GE(s.capacity(), 1000u);
    for (uint64_t i = 0; i < 1000; ++i) s.push_back(i);
    EXPECT_EQ(s.size(), 1000u);
    EXPECT_EQ(s[999], 999u);
    EXPECT_FALSE(s.reserve(1001));
}
