/*
 * Tests of the base helpers: IoError's message text, path joining, splitting and component-wise
 * ordering, UTF-8 repair, lowering and trimming, bounded file reads, decimal parsing and the
 * invariant check. Most tests run tables of cases under SCOPED_TRACE, so a failure names its case.
 * The UTF-8 decoder is checked against a reference decoder written here from the table of
 * well-formed sequences, over every short string built from that table's boundary bytes.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <clocale>

#include "base/check.h"
#include "base/file.h"
#include "base/numbers.h"
#include "base/paths.h"
#include "base/result.h"
#include "base/text.h"
#include "tests/support/fixtures.h"

using testing_support::TempDir;

TEST(IoError, TextIsEnglishWhateverTheLocale) {
    std::setlocale(LC_ALL, "de_DE.UTF-8");  // may not exist; the text must not care
    EXPECT_EQ(IoError::os(ENOENT).text(), "No such file or directory (os error 2)");
    EXPECT_EQ(IoError::os(EACCES).text(), "Permission denied (os error 13)");
    EXPECT_EQ(IoError::not_a_folder().text(), "not a folder");
    // Puts the C locale back so later tests in the process run under it; the EXPECT_EQ checks
    // above never return early, so this reset is reached even when a text differs.
    std::setlocale(LC_ALL, "C");
}

TEST(Paths, JoinLastComponentParent) {
    struct Case {
        const char* dir;
        const char* name;
        const char* joined;
    };
    // An empty folder joins as the root, and a trailing slash on the folder is not doubled.
    for (const Case& c : std::vector<Case>{{"/", "etc", "/etc"}, {"/home", "etc", "/home/etc"}, {"", "etc", "/etc"},
                                           {"/home/", "ana", "/home/ana"}, {"a", "b", "a/b"}}) {
        SCOPED_TRACE(std::string(c.dir) + " + " + c.name);
        EXPECT_EQ(paths::join(c.dir, c.name), c.joined);
    }

    struct Split {
        const char* path;
        const char* last;
        const char* parent;
    };
    // Trailing and doubled slashes are ignored; the root and the empty path both split into two
    // empty parts, and a single relative name has an empty parent.
    for (const Split& c : std::vector<Split>{{"/a/b", "b", "/a"},
                                             {"/a/b/", "b", "/a"},
                                             {"/a", "a", "/"},
                                             {"/", "", ""},
                                             {"a", "a", ""},
                                             {"a/b", "b", "a"},
                                             {"/a//b", "b", "/a"},
                                             {"", "", ""}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(paths::last_component(c.path), c.last);
        EXPECT_EQ(paths::parent(c.path), c.parent);
    }
}

TEST(Paths, CompareByComponents) {
    struct Case {
        const char* a;
        const char* b;
        int want;
    };
    // Ordering goes by whole components, not bytes: "/a/b" comes before "/a-b" because component
    // "a" is a prefix of "a-b", while a plain byte compare would put '-' (0x2D) before '/' (0x2F).
    // Doubled, trailing and "." components compare equal, and an absolute path sorts before a
    // relative one.
    for (const Case& c : std::vector<Case>{{"/a/b", "/a-b", -1},
                                           {"/a//b", "/a/b", 0},
                                           {"/a/b/", "/a/b", 0},
                                           {"/a/./b", "/a/b", 0},
                                           {"/a", "/a/b", -1},
                                           {"/z", "a", -1},
                                           {"/a b", "/a/b", 1},
                                           {"/", "/", 0},
                                           {"/", "/a", -1}}) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(paths::compare(c.a, c.b), c.want);
        // Swapping the arguments must negate the result, so each case also checks that the order
        // is antisymmetric.
        EXPECT_EQ(paths::compare(c.b, c.a), -c.want);
    }

    std::vector<std::string> list{"/a-b", "/a/b", "/a//b", "/a", "/a/b/"};
    // Equal spellings collapse into one entry and the rest follow component order, so "/a" leads
    // as a prefix and "/a-b" comes last.
    paths::sort_unique(list);
    EXPECT_EQ(list, (std::vector<std::string>{"/a", "/a/b", "/a-b"}));

    // within works on component boundaries: "/ab" shares a byte prefix with "/a" but is not inside
    // it, a path counts as within itself, and everything is within the root.
    EXPECT_TRUE(paths::within("/a/b", "/a"));
    EXPECT_TRUE(paths::within("/a", "/a/"));
    EXPECT_FALSE(paths::within("/a-b", "/a"));
    EXPECT_FALSE(paths::within("/ab", "/a"));
    EXPECT_TRUE(paths::within("/anything", "/"));
}

TEST(Text, LossyUtf8AndLowerCase) {
    EXPECT_EQ(text::lossy_utf8("plain"), "plain");
    EXPECT_EQ(text::lossy_utf8("caf\xC3\xA9"), "caf\xC3\xA9");
    // One replacement per maximal invalid subpart.
    EXPECT_EQ(text::lossy_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(text::lossy_utf8("\xE2\x82"), "\xEF\xBF\xBD");
    EXPECT_EQ(text::lossy_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate
    // A lead byte below 0xC2 never starts a valid sequence, so this pair fails although its second
    // byte has the continuation shape.
    EXPECT_FALSE(text::valid_utf8("\xC0\x80"));

    EXPECT_EQ(text::lower("README.TXT"), "readme.txt");
    EXPECT_EQ(text::lower("\xC3\x89" "COLE"), "\xC3\xA9" "cole");  // ÉCOLE
    EXPECT_EQ(text::lower("\xC4\xB0"), "i\xCC\x87");               // İ lowers to two code points
    EXPECT_EQ(text::lower("\xCE\xA3\xCE\x91"), "\xCF\x83\xCE\xB1");  // ΣΑ

    EXPECT_TRUE(text::is_white_space(U' '));
    EXPECT_TRUE(text::is_white_space(U'\u3000'));
    EXPECT_TRUE(text::is_white_space(U'\u0085'));
    EXPECT_FALSE(text::is_white_space(U'\u200B'));  // zero-width space is not White_Space
    // char_count counts code points, not bytes: the three characters here take five bytes.
    EXPECT_EQ(text::char_count("\xC3\xA9t\xC3\xA9"), 3u);

    // trim strips the same White_Space set, and only from the two ends, so inner spaces survive
    // and an all-space string becomes empty.
    EXPECT_EQ(text::trim("  a b\t\n"), "a b");
    EXPECT_EQ(text::trim("\xE3\x80\x80x\xC2\x85"), "x");  // ideographic space, NEL
    EXPECT_EQ(text::trim(" \t "), "");
    EXPECT_EQ(text::trim("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");  // zero-width space stays
}

// The decoder against the table of well-formed sequences (Unicode's
// Table 3-7), written out byte by byte: every string of up to four bytes
// drawn from the bytes where the table's ranges begin and end decodes to the
// same code points, with one U+FFFD per maximal invalid subpart.
namespace {

// Length of the well-formed sequence at s[i], or 0 when there is none; then
// `bad` is the length of the maximal invalid subpart.
size_t table_sequence(std::string_view s, size_t i, size_t& bad) {
    // Reads byte k of the sequence at i. Callers check i + k against the size first, except for k
    // = 0, which the caller's loop already bounds.
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char c = b(0);
    // bad grows by one with each continuation byte accepted, so when a later byte fails or the
    // input ends it counts the accepted prefix. For "\xE2\x82", the lead asks for three bytes,
    // 0x82 passes and sets bad to 2, then the end is hit: one replacement for both bytes.
    bad = 1;
    if (c < 0x80) return 1;
    size_t need;
    // Only the second byte's range is narrowed for some leads; later bytes always use 0x80..0xBF.
    // With lead 0xED the second byte may be at most 0x9F, so "\xED\xA0\x80" fails at once with bad
    // = 1. Each following byte, not being a lead, then fails alone, giving three replacements.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        // Continuation bytes and lead bytes outside the table start no sequence, so bad stays 1.
        return 0;
    }
    for (size_t k = 1; k < need; ++k) {
        if (i + k >= s.size()) return 0;
        const unsigned char x = b(k);
        if (x < (k == 1 ? lo : 0x80) || x > (k == 1 ? hi : 0xBF)) return 0;
        bad = k + 1;
    }
    return need;
}

std::vector<char32_t> table_decode(std::string_view s) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < s.size();) {
        size_t bad;
        const size_t n = table_sequence(s, i, bad);
        if (n == 0) {
            out.push_back(0xFFFD);
            i += bad;
            continue;
        }
        // The lead byte's mask keeps only its payload bits for the sequence length, then each
        // continuation byte shifts in its low six bits.
        char32_t c = n == 1 ? s[i] & 0x7F : n == 2 ? s[i] & 0x1F : n == 3 ? s[i] & 0x0F : s[i] & 0x07;
        for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(c);
        i += n;
    }
    return out;
}

}  // namespace

TEST(Text, DecodingFollowsTheTableOfWellFormedSequences) {
    // The boundary bytes of the table's ranges, so strings over them reach every row's edges
    // without trying all 256 byte values.
    const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                   0xDF, 0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
    // Ends up holding every string of length 0 to 4 over the 22 edge bytes: 1 + 22 + 484 + 10,648
    // + 234,256 = 245,411 strings.
    std::vector<std::string> inputs{""};
    for (size_t len = 1; len <= 4; ++len) {
        // from is fixed before appending, and only strings one byte shorter than len are extended,
        // so each length is built exactly once from the one before.
        const size_t from = inputs.size();
        for (size_t k = 0; k < from; ++k) {
            if (inputs[k].size() != len - 1) continue;
            for (unsigned char e : edges) inputs.push_back(inputs[k] + static_cast<char>(e));
        }
    }
    size_t mismatches = 0;
    for (const std::string& s : inputs) {
        const std::vector<char32_t> want = table_decode(s);
        std::vector<char32_t> got;
        // next_code_point must advance i by at least one on each call, or this loop would never
        // end.
        for (size_t i = 0; i < s.size();) got.push_back(text::next_code_point(s, i));
        std::string lossy;
        bool valid = true;
        // The expected repaired text and validity come from the same reference walk: a well-formed
        // sequence is copied as is, and a maximal invalid subpart becomes one replacement.
        for (size_t i = 0; i < s.size();) {
            size_t bad;
            const size_t n = table_sequence(s, i, bad);
            valid = valid && n > 0;
            lossy += n > 0 ? s.substr(i, n) : "\xEF\xBF\xBD";
            i += n > 0 ? n : bad;
        }
        const bool same = got == want && text::char_count(s) == want.size() && text::lossy_utf8(s) == lossy &&
                          text::valid_utf8(s) == valid;
        // Every mismatch is counted, but only the first five are reported one by one, to keep the
        // output short.
        if (!same && ++mismatches <= 5) ADD_FAILURE() << "differs for " << testing::PrintToString(s);
    }
    EXPECT_EQ(mismatches, 0u) << "of " << inputs.size() << " strings";
}

TEST(SmallFile, ReadsRegularFilesOnlyWithinTheCap) {
    TempDir dir;
    std::string ok = dir.write("pin", "3.12.1\n");
    // The whole content comes back, trailing newline included, and an empty file reads as an empty
    // string.
    EXPECT_EQ(file::read_small(ok).value(), "3.12.1\n");
    EXPECT_EQ(file::read_small(dir.write("empty")).value(), "");

    std::string big = dir.write_size("big", 100);
    // The cap is inclusive: a 100-byte file fails with EFBIG at 99 and is read in full at 100.
    EXPECT_EQ(file::read_small(big, 99).error(), IoError::os(EFBIG));
    EXPECT_EQ(file::read_small(big, 100).value().size(), 100u);

    EXPECT_EQ(file::read_small(dir.path()).error(), IoError::os(EINVAL));
    EXPECT_EQ(file::read_small(dir / "missing").error(), IoError::os(ENOENT));

    // A FIFO must be refused at once, never waited on.
    std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(file::read_small(fifo).error(), IoError::os(EINVAL));

    // /dev/zero would never end.
    EXPECT_FALSE(file::read_small("/dev/zero").has_value());

    // A link to a regular file is followed, unless the caller says not to.
    dir.symlink("link", "pin");
    EXPECT_EQ(file::read_small(dir / "link").value(), "3.12.1\n");
    // read_small_at_nofollow resolves the name relative to an open folder descriptor and refuses a
    // final link with ELOOP, even one pointing at a regular file.
    const file::Fd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.valid());
    EXPECT_EQ(file::read_small_at_nofollow(folder.get(), "link").error(), IoError::os(ELOOP));
    EXPECT_EQ(file::read_small_at_nofollow(folder.get(), "pin").value(), "3.12.1\n");
    EXPECT_EQ(file::read_small_at_nofollow(folder.get(), "fifo").error(), IoError::os(EINVAL));
}

TEST(Numbers, ParseDecimal) {
    struct Case {
        const char* s;
        std::optional<uint64_t> want;
    };
    // Only decimal digits with at most one leading '+' are accepted. Leading zeros are fine and
    // the full uint64_t range is accepted, but one past it is refused, as are any space, '-', hex
    // prefix or exponent.
    for (const Case& c : std::vector<Case>{{"0", 0},
                                           {"+3", 3},
                                           {"010", 10},
                                           {"18446744073709551615", 18446744073709551615ull},
                                           {"18446744073709551616", std::nullopt},
                                           {"-1", std::nullopt},
                                           {"0x10", std::nullopt},
                                           {"", std::nullopt},
                                           {"+", std::nullopt},
                                           {"++3", std::nullopt},
                                           {"+-3", std::nullopt},
                                           {" 3", std::nullopt},
                                           {"3 ", std::nullopt},
                                           {"3e2", std::nullopt}}) {
        SCOPED_TRACE(c.s);
        EXPECT_EQ(numbers::parse_decimal(c.s), c.want);
    }
}

// A broken invariant ends the program in every build, naming where it broke.
TEST(CheckDeathTest, ABrokenInvariantStopsWithItsPlace) {
    // The message must carry this test's own file name and a line number after the fixed prefix;
    // EXPECT_DEATH runs the statement in a child process and matches the pattern against its
    // stderr.
    EXPECT_DEATH(must(1 + 1 == 3), "kestrane: broken invariant at .*base_test\\.cpp:[0-9]+ in ");
}
