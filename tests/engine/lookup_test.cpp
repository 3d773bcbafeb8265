/*
 * Checks rules::lookup, which maps an absolute path to a node of a Tree made by build_tree, and
 * rules::home_join.
 */
#include <gtest/gtest.h>

#include "engine/lookup.h"
#include "tests/support/fixtures.h"

using testing_support::build_tree;

// A path must be absolute and inside the tree's root. Doubled and trailing slashes are ignored and
// names match case-sensitively. A sibling whose name only starts like the root, such as /home/u2
// for /home/u, is outside. Anything not found gives none.
TEST(Lookup, FindsNodesByPath) {
    Tree slash = build_tree("/", {{"home/u/a.txt", 1}, {"home/u2/", 0}, {"etc/x", 1}});
    Tree home = build_tree("/home/u", {{"docs/a", 1}, {"Docs/b", 1}});
    auto path_of = [](const Tree& t, std::string_view p) -> std::string {
        auto n = rules::lookup(t, p);
        // t.path gives back the found node's own path, so each wanted value shows which node
        // lookup resolved to.
        return n ? t.path(*n) : "none";
    };
    struct Case {
        const char* name;
        const Tree& tree;
        const char* path;
        const char* want;
    };
    for (const Case& c : std::vector<Case>{
             {"root itself", slash, "/", "/"},
             {"child of /", slash, "/home", "/home"},
             {"doubled slash", slash, "//home", "/home"},
             {"deep", slash, "/home/u/a.txt", "/home/u/a.txt"},
             {"trailing slash", slash, "/home/u/", "/home/u"},
             {"missing", slash, "/home/v", "none"},
             {"relative", slash, "home", "none"},
             {"home root with slash", home, "/home/u/", "/home/u"},
             {"home root only slashes", home, "/home/u///", "/home/u"},
             {"sibling prefix", home, "/home/u2", "none"},
             {"case-sensitive", home, "/home/u/Docs/b", "/home/u/Docs/b"},
             {"case-sensitive miss", home, "/home/u/DOCS", "none"},
             {"outside", home, "/home", "none"},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(path_of(c.tree, c.path), c.want);
    }
    // home_join drops the home's trailing slash and treats an empty home as /.
    EXPECT_EQ(rules::home_join("/home/u/", ".cache"), "/home/u/.cache");
    EXPECT_EQ(rules::home_join("", ".cache"), "/.cache");
}
