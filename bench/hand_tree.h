#pragma once
// Trees the benchmarks build by hand: sizes and counts rolled up as a scan
// does, from the entries to the root.

#include "engine/tree.h"

// Adds every node's sizes and descendants to its parent's, last node first
// (children come after their parents).
inline void roll_up(Tree& t) {
    for (uint32_t i = t.size(); i-- > 1;) {
        Node& p = t.nodes[t.nodes[i].parent];
        p.logical += t.nodes[i].logical;
        p.alloc += t.nodes[i].alloc;
        p.reclaim += t.nodes[i].reclaim;
        p.descendants += t.nodes[i].descendants + 1;
    }
}
