#pragma once
// Broken invariants (an index from another tree, a rule number past the
// catalogue, a name outside its arena) are bugs, not behaviour: they end the
// program at once, in every build. assert would be compiled out of Release.

#include <source_location>

// Writes where the invariant broke to standard error and aborts.
[[noreturn]] void invariant_broken(const std::source_location& where);

// Ends the program unless `holds`; costs one branch when it does.
inline void must(bool holds, const std::source_location& where = std::source_location::current()) {
    if (!holds) [[unlikely]]
        invariant_broken(where);
}
