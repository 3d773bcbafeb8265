#pragma once
// Per-node meanings: whose a node is and whether it may go.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/rules.h"
#include "engine/tree.h"

enum class Meaning : uint8_t {
    Reviewable = 0,
    Developer = 1,
    Personal = 2,
    Protected = 3,
    Shared = 4,
    Unknown = 5,
};

inline constexpr const char* MEANING_WORDS[] = {"reviewable", "developer", "personal", "protected", "shared", "unknown"};

namespace meaning {

// One meaning per node, by node index. Seed folders (system folders, tool
// stores, the user's documents) and then findings mark their node; every
// node takes the meaning of the nearest marked node above it. Outside
// reviewable and protected subtrees, further hard links become shared and
// folders holding a ".git" entry developer. A finding whose rule index is
// outside the catalogue, or whose node is outside the tree, is a bug. home is
// taken as the canonical path it resolves to, as given when it does not.
std::vector<Meaning> classify(const Tree& tree, std::string_view home, std::span<const Finding> findings);

}  // namespace meaning
