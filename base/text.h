#pragma once
// Text at the edge: names are raw bytes until shown; shown text is UTF-8.

#include <cstdint>
#include <string>
#include <string_view>

namespace text {

// Valid UTF-8 is copied; every invalid sequence becomes U+FFFD, following
// the "maximal subpart" rule so a broken sequence yields one replacement.
std::string lossy_utf8(std::string_view bytes);

// True when the bytes are well-formed UTF-8.
bool valid_utf8(std::string_view bytes);

// Full Unicode lower-casing (ICU, root locale) of lossily decoded text:
// "ÉCOLE" gives "école", "İ" gives "i̇".
std::string lower(std::string_view s);

// The Unicode White_Space property.
bool is_white_space(char32_t c);
bool is_alphabetic(char32_t c);
bool is_numeric(char32_t c);  // general category Nd, Nl or No

// Percent-encodes every byte but the unreserved ones (A-Z a-z 0-9 - . _ ~)
// and those in also_keep, with upper-case hex digits.
std::string percent_encode(std::string_view bytes, std::string_view also_keep = {});

// Removes White_Space characters at both ends.
std::string_view trim(std::string_view s);

// Whether the text is one or more ASCII digits and nothing else.
bool all_digits(std::string_view s);

// Decodes one code point of lossy UTF-8 at s[i] and advances i; invalid bytes
// decode to U+FFFD.
char32_t next_code_point(std::string_view s, size_t& i);

// Characters (code points of the lossy form), for padding that counts
// characters rather than bytes.
size_t char_count(std::string_view utf8);

// The longest start of `s` of at most `bytes` bytes that ends between two
// characters: a name cut to fit a limit stays valid UTF-8 where it was.
std::string_view utf8_prefix(std::string_view s, size_t bytes);

}  // namespace text
