/*
 * Checks the structure of a scanned Tree and returns the first problem it finds as a gtest
 * failure. The nodes are a flat array with the root at index 0, each folder's children in one run
 * after it, and each parent before its children. A first pass checks every node on its own and
 * adds it into its parent's sums. A second pass compares each node's stored totals with those
 * sums, and last the tree's counters are compared with the tallies.
 */
#include "tests/support/invariants.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "base/numbers.h"

namespace testing_support {

using numbers::add_sat;

::testing::AssertionResult tree_invariants(const Tree& t) {
    using ::testing::AssertionFailure;
    const uint64_t n = t.nodes.size();
    if (n == 0) return AssertionFailure() << "no root";
    const Node& root = t.nodes[0];
    // The root is its own parent, index 0.
    if (root.kind != kind::FOLDER || root.parent != 0) return AssertionFailure() << "root is not a folder of its own";

    // Flag bits that no node may carry; any one of them set fails the check.
    constexpr uint16_t NEVER = 0x0100 | 0x0400 | 0x2000 | 0x4000 | 0x8000;
    struct Sum {
        uint64_t logical = 0, alloc = 0, reclaim = 0, descendants = 0;
        uint16_t lower_bound = 0;
    };
    std::vector<Sum> sums(n);
    uint64_t children = 0, files = 0, dirs = 0, symlinks = 0, others = 0;
    uint64_t unreadable = 0, other_device = 0, skipped = 0, extra = 0;
    for (uint64_t i = 0; i < n; ++i) {
        const Node& x = t.nodes[i];
        // Widened to 64 bits so the offset plus the length cannot wrap.
        if (static_cast<uint64_t>(x.name_off) + x.name_len > t.names.size())
            return AssertionFailure() << "node " << i << ": name outside the arena";
        if (x.flags & NEVER) return AssertionFailure() << "node " << i << ": unused flag bits " << x.flags;
        if (x.kind > kind::OTHER) return AssertionFailure() << "node " << i << ": kind " << int(x.kind);
        if (x.child_count > 0) {
            if (x.kind != kind::FOLDER) return AssertionFailure() << "node " << i << ": children of a non-folder";
            // The run must start after the folder itself and end inside the array: with 5 nodes,
            // first_child 3 and child_count 3 reach index 6 and fail.
            if (x.first_child <= i || static_cast<uint64_t>(x.first_child) + x.child_count > n)
                return AssertionFailure() << "node " << i << ": child run out of place";
            if (x.has(flags::OTHER_DEVICE) || x.has(flags::SKIPPED))
                return AssertionFailure() << "node " << i << ": children of a folder not entered";
        }
        children += x.child_count;
        if (i > 0) {
            const Node& p = t.nodes[x.parent];
            // Parents come before their children.
            if (x.parent >= i) return AssertionFailure() << "node " << i << ": parent " << x.parent << " after it";
            if (i < p.first_child || i >= static_cast<uint64_t>(p.first_child) + p.child_count)
                return AssertionFailure() << "node " << i << ": outside its parent's child run";
            Sum& s = sums[x.parent];
            // add_sat saturates instead of wrapping, so sums too large for 64 bits stay at the
            // maximum.
            s.logical = add_sat(s.logical, x.logical);
            s.alloc = add_sat(s.alloc, x.alloc);
            s.reclaim = add_sat(s.reclaim, x.reclaim);
            // Each child counts itself and its own descendants: a child with 2 descendants adds 3.
            s.descendants += x.descendants + 1;
            s.lower_bound |= x.flags & flags::LOWER_BOUND;
        }
        // A further link of a file must carry no sizes, so the same data is never counted twice.
        if (x.has(flags::EXTRA_LINK) && (x.logical | x.alloc | x.reclaim) != 0)
            return AssertionFailure() << "node " << i << ": a further link with sizes";
        switch (x.kind) {
            case kind::FILE: files++; break;
            case kind::FOLDER: dirs++; break;
            case kind::SYMLINK: symlinks++; break;
            default: others++; break;
        }
        // Each flag test adds 0 or 1.
        unreadable += x.has(flags::UNREADABLE);
        other_device += x.has(flags::OTHER_DEVICE);
        skipped += x.has(flags::SKIPPED);
        extra += x.has(flags::EXTRA_LINK);
    }
    // Every node but the root lies in exactly one child run, so 4 nodes need 3 children in all.
    if (children != n - 1) return AssertionFailure() << children << " children for " << n << " nodes";
    for (uint64_t i = 0; i < n; ++i) {
        const Node& x = t.nodes[i];
        const Sum& s = sums[i];
        if (x.descendants != s.descendants)
            return AssertionFailure() << "node " << i << ": descendants " << x.descendants << ", counted "
                                      << s.descendants;
        // Each node only has to reach the sum of its children; equality is asked only of the root,
        // and only for logical and alloc sizes.
        if (x.logical < s.logical || x.alloc < s.alloc || x.reclaim < s.reclaim)
            return AssertionFailure() << "node " << i << ": sizes below the sum of its children";
        // A LOWER_BOUND on any child must also be set on its parent, and so up to the root.
        if (s.lower_bound && !x.has(flags::LOWER_BOUND))
            return AssertionFailure() << "node " << i << ": LOWER_BOUND not carried up";
    }
    if (root.logical != sums[0].logical || root.alloc != sums[0].alloc)
        return AssertionFailure() << "root sizes are not the sums of its children";
    if (t.files != files || t.dirs != dirs || t.symlinks != symlinks || t.others != others)
        return AssertionFailure() << "kind counters " << t.files << "/" << t.dirs << "/" << t.symlinks << "/"
                                  << t.others << ", nodes " << files << "/" << dirs << "/" << symlinks << "/"
                                  << others;
    if (t.unreadable != unreadable || t.other_device != other_device || t.skipped != skipped ||
        t.hardlink_dups != extra)
        return AssertionFailure() << "flag counters disagree with the nodes";
    return ::testing::AssertionSuccess();
}

}  // namespace testing_support
