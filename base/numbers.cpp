/*
 * Parses and formats unsigned decimals with std::from_chars and std::to_string.
 */
#include "base/numbers.h"

#include <charconv>
#include <system_error>

namespace numbers {

std::optional<uint64_t> parse_decimal(std::string_view s) {
    // Only one "+" is dropped, so "++1" fails in from_chars, and unsigned parsing refuses "-".
    if (s.starts_with('+')) s.remove_prefix(1);
    uint64_t value = 0;
    const char* end = s.data() + s.size();
    auto [stop, ec] = std::from_chars(s.data(), end, value);
    if (ec != std::errc() || stop != end) return std::nullopt;
    return value;
}

std::string grouped(uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (size_t i = 0; i < digits.size(); ++i) {
        // For 1234567 (7 digits), commas go before i=1 and i=4.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

}  // namespace numbers
