#pragma once
// The structural promises every finished tree keeps, checked in one place so
// each test that builds a tree can hold it to them.

#include <gtest/gtest.h>

#include "engine/tree.h"

namespace testing_support {

// Parents before children, each folder's children one contiguous run, every
// node in exactly its parent's run, descendant counts, sizes that hold at
// least their children's (the root exactly theirs for logical and alloc),
// LOWER_BOUND carried upwards, names inside the arena, and counters that
// agree with the nodes' kinds and flags.
::testing::AssertionResult tree_invariants(const Tree& t);

}  // namespace testing_support
