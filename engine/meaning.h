#pragma once
// Per-node meanings: whose a node is and whether it may go.

#include <cstdint>

enum class Meaning : uint8_t {
    Reviewable = 0,
    Developer = 1,
    Personal = 2,
    Protected = 3,
    Shared = 4,
    Unknown = 5,
};

inline constexpr const char* MEANING_WORDS[] = {"reviewable", "developer", "personal", "protected", "shared", "unknown"};
