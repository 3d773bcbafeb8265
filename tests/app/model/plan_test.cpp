// The plan's index against the plain list it stands for: generated runs of
// changes, spelled every way a path can be, checked after each change
// against a list where every question walks every item; the nodes of a
// tree that it names; and its stamp.

#include "app/model/plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/paths.h"

namespace {

using model::Held;
using model::Plan;
using model::PlanItem;

// The name is built before path is moved from, so it holds the path; tests compare holders by this
// name.
PlanItem item(std::string path) {
    PlanItem i;
    i.name = "n:" + path;
    i.path = std::move(path);
    return i;
}

std::vector<std::string> paths_of(const std::vector<PlanItem>& items) {
    std::vector<std::string> out;
    for (const PlanItem& i : items) out.push_back(i.path);
    return out;
}

// The plan as a plain list: each question compares the path with every item
// by components (base/paths), as the plan was first written.
struct Listed {
    // Items in the order they were added; holder returns the first one, in that order, that
    // paths::within finds the given path inside.
    std::vector<PlanItem> items;

    const PlanItem* holder(std::string_view path) const {
        const auto it = std::ranges::find_if(items, [&](const PlanItem& i) { return paths::within(path, i.path); });
        return it == items.end() ? nullptr : &*it;
    }
    Held held(std::string_view path) const {
        if (std::ranges::any_of(items, [&](const PlanItem& i) { return paths::same(i.path, path); })) {
            return Held::Itself;
        }
        return holder(path) ? Held::Inside : Held::No;
    }
    // Refuses a path already held; otherwise it drops every item inside the new one and appends
    // it, so {/a/b, /d} plus /a becomes {/d, /a}.
    bool add(PlanItem i) {
        if (holder(i.path)) return false;
        std::erase_if(items, [&](const PlanItem& p) { return paths::within(p.path, i.path); });
        items.push_back(std::move(i));
        return true;
    }
    // Only an item spelled as the same path goes; items inside it stay.
    bool remove(std::string_view path) {
        return std::erase_if(items, [&](const PlanItem& p) { return paths::same(p.path, path); }) > 0;
    }
};

// A path of `shallowest` to four components from a small set (and `more`
// names besides), some of them spelled with doubled or trailing slashes and
// "." components, absolute or not.
std::string some_path(std::mt19937& rng, int more = 0, int shallowest = 0) {
    // a and b appear twice, so paths often share components and one falls within another; . and ..
    // give odd spellings of the same place.
    static const char* const PARTS[] = {"a", "b", "bc", "a", "b", ".", "..", "é", "x y"};
    const int parts = static_cast<int>(std::size(PARTS));
    // part's range runs past PARTS by `more`: with more at 60, k from 9 to 68 gives the names n9
    // to n68.
    std::uniform_int_distribution<int> depth(shallowest, 4), part(0, parts - 1 + more), odds(0, 9);
    // Eight in ten are absolute; a depth of zero gives "/" or the empty string.
    std::string p = odds(rng) < 8 ? "/" : "";
    const int n = depth(rng);
    for (int i = 0; i < n; ++i) {
        // One separator in ten is doubled.
        if (i > 0) p += odds(rng) == 0 ? "//" : "/";
        const int k = part(rng);
        p += k < parts ? std::string(PARTS[k]) : 'n' + std::to_string(k);
    }
    // One path in ten ends in a slash.
    if (odds(rng) == 0) p += "/";
    return p;
}

TEST(PlanIndex, GeneratedChangesAnswerAsThePlainList) {
    struct Case {
        const char* name;
        unsigned seed;
        // Indexes 0 to 4 of change follow these weights in this order, matching the switch cases.
        int adds, removes, erases, picks, clears;  // weights of the changes
        int more = 0;       // names besides the small set
        int shallowest = 0;  // components of a path at least
        // The last case overrides this with 1500 steps over deep paths drawn from 60 more names.
        int steps = 600;
    };
    const Case cases[] = {
        {"mostly adds", 1, 8, 1, 1, 0, 0},
        {"adds and removes alike", 2, 4, 4, 2, 1, 0},
        {"places taken out, then read", 3, 5, 1, 4, 1, 0},
        {"cleared now and then", 4, 6, 2, 2, 1, 1},
        {"many deep paths: the index grows, and shrinks in runs", 5, 6, 3, 2, 1, 0, 60, 3, 1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(c.seed);
        Plan plan;
        Listed listed;
        std::discrete_distribution<int> change({double(c.adds), double(c.removes), double(c.erases), double(c.picks),
                                                double(c.clears)});
        for (int step = 0; step < c.steps; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            // Taken before the change: the stamp must move exactly when the plan changed, so a
            // refused add, a remove that finds nothing or an empty pick must leave it as it was.
            const uint64_t stamp = plan.stamp();
            bool changed = false;
            switch (change(rng)) {
                case 0: {
                    const std::string p = some_path(rng, c.more, c.shallowest);
                    changed = plan.add(item(p));
                    ASSERT_EQ(changed, listed.add(item(p))) << p;
                    break;
                }
                case 1: {
                    const std::string p = some_path(rng, c.more, c.shallowest);
                    changed = plan.remove(p);
                    ASSERT_EQ(changed, listed.remove(p)) << p;
                    break;
                }
                case 2: {
                    // On an empty plan nothing is erased and changed stays false.
                    if (listed.items.empty()) break;
                    const size_t at = rng() % listed.items.size();
                    plan.erase(at);
                    // Erasing the same index in both relies on their orders agreeing, which the
                    // check of the items after each step keeps true.
                    listed.items.erase(listed.items.begin() + static_cast<ptrdiff_t>(at));
                    changed = true;
                    break;
                }
                case 3: {
                    const std::string p = some_path(rng, c.more, c.shallowest);
                    // The same predicate goes to both, taking every item inside p; the counts must
                    // agree.
                    auto pick = [&](const PlanItem& i) { return paths::within(i.path, p); };
                    const size_t taken = plan.erase_if(pick);
                    ASSERT_EQ(taken, static_cast<size_t>(std::erase_if(listed.items, pick))) << p;
                    changed = taken > 0;
                    break;
                }
                case 4:
                    plan.clear();
                    listed.items.clear();
                    changed = true;
                    break;
            }
            EXPECT_EQ(plan.stamp() != stamp, changed);
            ASSERT_EQ(plan.size(), listed.items.size());
            // Questions first, before the items are read in order.
            for (int probe = 0; probe < 12; ++probe) {
                const std::string p = some_path(rng, c.more, c.shallowest);
                ASSERT_EQ(plan.held(p), listed.held(p)) << p;
                const PlanItem* got = plan.holder(p);
                // Listed holds its own copies, so holders are compared by path, not by pointer.
                const PlanItem* want = listed.holder(p);
                ASSERT_EQ(got != nullptr, want != nullptr) << p;
                if (got) {
                    EXPECT_EQ(got->path, want->path) << p;
                }
            }
            ASSERT_EQ(paths_of(plan.items()), paths_of(listed.items));
        }
    }
}

// A list added at once, into an empty plan (which takes the list's memory)
// or one holding items, against the same list added item by item: the same
// items in the same order, the same ones refused with the same holders,
// and the same answers afterwards.
TEST(PlanIndex, AListAddedAtOnceAsEachInTurn) {
    struct Case {
        const char* name;
        unsigned seed;
        int before;       // items added one by one first
        bool emptied;     // ... and all taken out again, leaving gaps
    };
    const Case cases[] = {
        {"into an empty plan", 21, 0, false},
        {"into a plan holding items", 22, 6, false},
        {"into a plan whose items were all taken out", 23, 6, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(c.seed);
        for (int round = 0; round < 200; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            // Both plans get the same preceding items, so only the way the list goes in differs.
            Plan at_once, in_turn;
            for (int i = 0; i < c.before; ++i) {
                const std::string p = some_path(rng);
                at_once.add(item(p));
                in_turn.add(item(p));
            }
            if (c.emptied) {
                auto all = [](const PlanItem&) { return true; };
                at_once.erase_if(all);
                in_turn.erase_if(all);
            }
            std::vector<PlanItem> list;
            // Up to eleven items, possibly none; with none, nothing is refused and the stamp must
            // not move.
            for (size_t n = rng() % 12; n > 0; --n) list.push_back(item(some_path(rng)));
            std::vector<Plan::Refused> want;
            // Holders are read before each add. An earlier item of the same list can hold a later
            // one, e.g. /a then /a/b refuses place 1 with holder n:/a.
            for (size_t i = 0; i < list.size(); ++i) {
                const PlanItem* holder = in_turn.holder(list[i].path);
                const std::string name = holder ? holder->name : "";
                if (!in_turn.add(list[i])) want.push_back({i, name});
            }
            const uint64_t stamp = at_once.stamp();
            // A copy is passed, so list stays whole for the count check below.
            const std::vector<Plan::Refused> got = at_once.add_all(std::vector<PlanItem>(list));
            ASSERT_EQ(got.size(), want.size());
            for (size_t k = 0; k < got.size(); ++k) {
                EXPECT_EQ(got[k].place, want[k].place);
                EXPECT_EQ(got[k].holder, want[k].holder);
            }
            // The stamp moves when at least one item was taken.
            EXPECT_EQ(at_once.stamp() != stamp, want.size() < list.size());
            ASSERT_EQ(at_once.size(), in_turn.size());
            ASSERT_EQ(paths_of(at_once.items()), paths_of(in_turn.items()));
            for (int probe = 0; probe < 12; ++probe) {
                const std::string p = some_path(rng);
                ASSERT_EQ(at_once.held(p), in_turn.held(p)) << p;
                const PlanItem* got_holder = at_once.holder(p);
                const PlanItem* want_holder = in_turn.holder(p);
                ASSERT_EQ(got_holder != nullptr, want_holder != nullptr) << p;
                if (got_holder) {
                    EXPECT_EQ(got_holder->name, want_holder->name) << p;
                }
            }
            // Both go on alike.
            const std::string p = some_path(rng);
            EXPECT_EQ(at_once.add(item(p)), in_turn.add(item(p))) << p;
            ASSERT_EQ(paths_of(at_once.items()), paths_of(in_turn.items()));
        }
    }
}

// A tree under /r: a, a/x, a/y, a/y/z, b, b/a (a name met twice), and w
// with twelve children c0 to c11.
Tree small_tree() {
    // kids sets first_child to the current size before pushing, so each parent's children take
    // consecutive indices in the order of the calls: the root's 1 to 3, a's 4 and 5, y's 6, b's 7,
    // w's 8 to 19.
    Tree t = Tree::with_root("/r", 0);
    auto kids = [&](uint32_t parent, const std::vector<std::string>& names) {
        t.nodes[parent].first_child = t.size();
        t.nodes[parent].child_count = static_cast<uint32_t>(names.size());
        for (std::string_view n : names) t.push(parent, n, kind::FOLDER, 0, 0, 0, 0, 0);
    };
    kids(0, {"a", "b", "w"});  // 1, 2, 3
    kids(1, {"x", "y"});       // 4, 5
    kids(5, {"z"});            // 6
    kids(2, {"a"});            // 7
    std::vector<std::string> wide;
    for (int i = 0; i < 12; ++i) wide.push_back('c' + std::to_string(i));
    kids(3, wide);             // 8 to 19
    return t;
}

TEST(PlanIndex, NodesOfATreeThatItemsName) {
    const Tree tree = small_tree();
    struct Case {
        const char* name;
        std::vector<std::string> plan;
        // everything is set when an item is the scanned folder or above it, and nodes is then
        // empty.
        bool everything;
        std::vector<uint32_t> nodes;
    };
    const Case cases[] = {
        {"nothing planned", {}, false, {}},
        {"elsewhere only", {"/s", "/rr/a", "relative/a"}, false, {}},
        {"items at two depths", {"/r/a/x", "/r/a/y/z", "/r/b"}, false, {2, 4, 6}},
        {"spelled another way", {"/r//a/./y/"}, false, {5}},
        {"a name under two folders", {"/r/b/a"}, false, {7}},
        {"many under one folder, some not in the tree",
         {"/r/w/c1", "/r/w/c2", "/r/w/c3", "/r/w/c5", "/r/w/c8", "/r/w/c9", "/r/w/c10", "/r/w/c11", "/r/w/c12",
          "/r/w/d", "/r/w/c0/deeper"},
         false,
         {9, 10, 11, 13, 16, 17, 18, 19}},
        {"below what the tree holds", {"/r/a/x/deeper"}, false, {}},
        {"the scanned folder", {"/r"}, true, {}},
        {"a folder above it", {"/"}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plan plan;
        // Each add must succeed: within a case no item holds another.
        for (const std::string& p : c.plan) ASSERT_TRUE(plan.add(item(p)));
        // Child c_i of w is node 8 + i, so the wide case gives 9, 10, 11, 13 and 16 to 19, while
        // c12, d and c0/deeper match nothing in the tree.
        model::PlannedNodes got = plan.nodes_in(tree);
        // Sorted, since the order nodes_in returns is not checked; only the named nodes come back,
        // not what lies below them (/r/b gives 2, never 7).
        std::ranges::sort(got.nodes);
        EXPECT_EQ(got.everything, c.everything);
        EXPECT_EQ(got.nodes, c.nodes);
    }
}

TEST(PlanIndex, CopiesAndMovesKeepTheIndex) {
    Plan plan;
    for (const char* p : {"/a/b", "/a/c", "/d"}) ASSERT_TRUE(plan.add(item(p)));
    // Erases by position: /a/c goes, leaving /a/b and /d.
    plan.erase(1);

    Plan copy = plan;
    EXPECT_EQ(copy.stamp(), plan.stamp()) << "the same items, the same stamp";
    // Adding /a to the copy drops its /a/b and appends /a, while the original keeps both, so the
    // copy owns its own index.
    EXPECT_TRUE(copy.add(item("/a")));
    EXPECT_EQ(paths_of(copy.items()), (std::vector<std::string>{"/d", "/a"}));
    EXPECT_NE(copy.stamp(), plan.stamp());
    EXPECT_EQ(paths_of(plan.items()), (std::vector<std::string>{"/a/b", "/d"})) << "the copy changed alone";

    Plan moved = std::move(plan);
    // The plan moved to answers from the index it took over; the one moved from is empty yet still
    // takes items.
    EXPECT_EQ(moved.held("/a/b/c"), Held::Inside);
    EXPECT_TRUE(plan.empty());  // NOLINT(bugprone-use-after-move): a plan moved from is empty
    EXPECT_EQ(plan.held("/a/b"), Held::No);
    EXPECT_TRUE(plan.add(item("/a/b")));
    EXPECT_EQ(moved.size(), 2u);
}

}  // namespace
