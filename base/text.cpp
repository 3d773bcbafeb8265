#include "base/text.h"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include "base/check.h"

namespace text {

namespace {

// The well-formed sequence at s[i], or a negative value when the bytes there
// are not one; either way i ends past what was read, which for bad bytes is
// their maximal subpart ("\xE2\x82" without its last byte is one piece).
UChar32 next_or_negative(std::string_view s, size_t& i) {
    UChar32 c;
    U8_NEXT(s, i, s.size(), c);
    return c;
}

}  // namespace

bool valid_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        if (next_or_negative(s, i) < 0) return false;
    }
    return true;
}

std::string lossy_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const size_t start = i;
        if (next_or_negative(s, i) < 0)
            out.append("\xEF\xBF\xBD");
        else
            out.append(s.substr(start, i - start));
    }
    return out;
}

char32_t next_code_point(std::string_view s, size_t& i) {
    UChar32 c;
    U8_NEXT_OR_FFFD(s, i, s.size(), c);
    return static_cast<char32_t>(c);
}

size_t char_count(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++n) next_code_point(s, i);
    return n;
}

std::string_view utf8_prefix(std::string_view s, size_t bytes) {
    if (s.size() <= bytes) return s;
    // Back over continuation bytes, to the first byte of the character cut.
    while (bytes > 0 && (static_cast<unsigned char>(s[bytes]) & 0xC0) == 0x80) --bytes;
    return s.substr(0, bytes);
}

std::string lower(std::string_view s) {
    // ASCII fast path: most names and queries never leave it.
    bool ascii = true;
    for (char ch : s) {
        if (static_cast<unsigned char>(ch) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        std::string out(s);
        for (char& ch : out)
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        return out;
    }
    std::string src = lossy_utf8(s);
    // ICU's case maps may be shared between threads once opened; the root
    // locale's is opened at the first call and kept for the whole run.
    static const UCaseMap* const ROOT = [] {
        UErrorCode err = U_ZERO_ERROR;
        UCaseMap* map = ucasemap_open("root", 0, &err);
        must(U_SUCCESS(err) && map != nullptr);
        return map;
    }();
    UErrorCode err = U_ZERO_ERROR;
    std::string out(src.size() * 3 + 4, '\0');
    int32_t n = ucasemap_utf8ToLower(ROOT, out.data(), static_cast<int32_t>(out.size()), src.data(),
                                     static_cast<int32_t>(src.size()), &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(static_cast<size_t>(n), '\0');
        err = U_ZERO_ERROR;
        n = ucasemap_utf8ToLower(ROOT, out.data(), n, src.data(), static_cast<int32_t>(src.size()), &err);
    }
    must(U_SUCCESS(err));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string percent_encode(std::string_view bytes, std::string_view also_keep) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_' || c == '~' || also_keep.find(static_cast<char>(c)) != std::string_view::npos;
        if (keep) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(HEX[c >> 4]);
            out.push_back(HEX[c & 15]);
        }
    }
    return out;
}

std::string_view trim(std::string_view s) {
    size_t start = s.size(), end = 0, i = 0;
    while (i < s.size()) {
        size_t at = i;
        char32_t c = next_code_point(s, i);
        if (is_white_space(c)) continue;
        if (start == s.size()) start = at;
        end = i;
    }
    return start == s.size() ? std::string_view() : s.substr(start, end - start);
}

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }

bool is_numeric(char32_t c) {
    int8_t t = u_charType(static_cast<UChar32>(c));
    return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

}  // namespace text
