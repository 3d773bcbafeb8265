#pragma once
// Whole numbers as the program adds, reads and writes them: sums and
// products that stop at the largest value instead of wrapping, plain decimal
// input, and counts with thousands separators.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace numbers {

// a + b, or UINT64_MAX when the sum does not fit.
inline uint64_t add_sat(uint64_t a, uint64_t b) {
    uint64_t out;
    return __builtin_add_overflow(a, b, &out) ? UINT64_MAX : out;
}

// a × b, or UINT64_MAX when the product does not fit.
inline uint64_t mul_sat(uint64_t a, uint64_t b) {
    uint64_t out;
    return __builtin_mul_overflow(a, b, &out) ? UINT64_MAX : out;
}

// "+?[0-9]+" in decimal, fitting 64 bits; none for anything else (a minus
// sign, blanks, a second "+", an empty text, a number that overflows).
std::optional<uint64_t> parse_decimal(std::string_view s);

// The decimal digits with "," before every group of three counted from the
// right: 1234567 gives "1,234,567".
std::string grouped(uint64_t n);

}  // namespace numbers
