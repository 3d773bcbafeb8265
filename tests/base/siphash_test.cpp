#include "base/siphash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string counting(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i);
    return s;
}

TEST(SipHash13, KnownVectors) {
    struct Case {
        const char* name;
        std::string input;
        uint64_t want;
    };
    // Lengths around the 8-byte word boundary and a long input; the byte
    // strings 0, 1, 2, ... exercise the little-endian tail packing.
    const Case cases[] = {
        {"empty", "", 0xd1fba762150c532cULL},
        {"abc", "abc", 0xc03bc3a0042630f2ULL},
        {"seven bytes", counting(7), 0x2f098ab0c751325aULL},
        {"one word", counting(8), 0xead411e67ebe2eeaULL},
        {"fifteen bytes", counting(15), 0xf30eb725bb91c9eaULL},
        {"eight words", counting(64), 0x75e05fd5bbc870c6ULL},
        {"two hundred bytes", counting(200), 0x7176378efd9e8a23ULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(siphash::hash13(c.input), c.want);
    }
}

TEST(SipHash13, PiecesGiveTheSameHashAsOneWrite) {
    const std::string input = counting(200);
    const uint64_t whole = siphash::hash13(input);
    struct Case {
        const char* name;
        std::vector<size_t> cuts;  // piece lengths; the rest goes last
    };
    const Case cases[] = {
        {"byte by byte start", {1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"inside a word then across several", {3, 29}},
        {"word aligned", {8, 64}},
        {"empty pieces", {0, 5, 0, 0, 11}},
        {"all but one byte", {199}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        siphash::Hasher13 h;
        size_t at = 0;
        for (size_t n : c.cuts) {
            h.write(std::string_view(input).substr(at, n));
            at += n;
        }
        h.write(std::string_view(input).substr(at));
        EXPECT_EQ(h.finish(), whole);
    }
    // finish leaves the hasher usable: more bytes continue the same stream.
    siphash::Hasher13 h;
    h.write(std::string_view(input).substr(0, 100));
    EXPECT_EQ(h.finish(), siphash::hash13(std::string_view(input).substr(0, 100)));
    h.write(std::string_view(input).substr(100));
    EXPECT_EQ(h.finish(), whole);
}

}  // namespace
