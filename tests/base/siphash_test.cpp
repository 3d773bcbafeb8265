#include "base/siphash.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// Keyed: Python 3.11 hashes bytes with SipHash-1-3 under a key that
// PYTHONHASHSEED=1 (and 4242) makes the 24 bytes of its generator
// x = x * 214013 + 2531011, byte (x >> 16) & 0xff, starting from the seed,
// of which the first sixteen are the key; the values below are its hashes.
// A half of the key in the wrong place, or a key byte-swapped, gives other
// values; the all-zero key gives the unkeyed hash.
TEST(SipHash13, KeyedKnownVectors) {
    const siphash::Key seed1{0xaed66ce184be2329ULL, 0xebe9bbf1f1499052ULL};
    const siphash::Key seed4242{0x41f6394f25dd9b43ULL, 0xc64ae48da2032d08ULL};
    struct Case {
        const char* name;
        siphash::Key key;
        std::string input;
        uint64_t want;
    };
    const Case cases[] = {
        {"abc", seed1, "abc", 0xbf3a636edf177675ULL},
        {"seven bytes", seed1, counting(7), 0xfd15e78052a69ddfULL},
        {"one word", seed1, counting(8), 0xc0b5739e7e28dd01ULL},
        {"fifteen bytes", seed1, counting(15), 0xfa87985f39e97a53ULL},
        {"eight words", seed1, counting(64), 0x7e644b6edc375dc8ULL},
        {"two hundred bytes", seed1, counting(200), 0x1fedd3accb0915feULL},
        {"abc, another key", seed4242, "abc", 0xd1c3e8810236abb9ULL},
        {"fifteen bytes, another key", seed4242, counting(15), 0x7ed69d60c8f198a4ULL},
        {"the all-zero key", siphash::Key{}, counting(15), 0xf30eb725bb91c9eaULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(siphash::hash13(c.input, c.key), c.want);
        // The streaming form under the same key, cut inside a word.
        siphash::Hasher13 h(c.key);
        const size_t cut = std::min<size_t>(c.input.size(), 5);
        h.write(std::string_view(c.input).substr(0, cut));
        h.write(std::string_view(c.input).substr(cut));
        EXPECT_EQ(h.finish(), c.want);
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
