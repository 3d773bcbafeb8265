#pragma once
// The brand keys whose logos the program carries, in the order the logos
// are stored. Apart from the rest of the brand tiles so that the build-time
// logo generator can share it without the GUI's headers.

#include <array>
#include <cstddef>
#include <string_view>

namespace brands {

inline constexpr std::array<std::string_view, 14> KEYS = {
    "androidstudio", "yarn",   "xcode",   "swift",  "rust",   "python",    "pnpm",
    "npm",           "homebrew", "gradle", "flutter", "docker", "cocoapods", "apple",
};

// Each logo is a square of SIDE × SIDE pixels of straight 8-bit RGBA, rows
// from the top: LOGO_BYTES bytes, stored back to back in KEYS order.
inline constexpr size_t SIDE = 64;
inline constexpr size_t LOGO_BYTES = SIDE * SIDE * 4;

}  // namespace brands
