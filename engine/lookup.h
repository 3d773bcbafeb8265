#pragma once
// Addressing tree nodes by path: the one way every module finds a node.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/tree.h"

namespace rules {

// The node at path, which must begin with the root's name byte for byte;
// empty pieces ("//", a trailing "/") are skipped. Children match exactly
// (bytes, case-sensitive), the first match in listing order.
std::optional<uint32_t> lookup(const Tree& tree, std::string_view path);

// home + "/" + rel without doubling the "/"; an empty home gives "/" + rel.
std::string home_join(std::string_view home, std::string_view rel);

}  // namespace rules
