#include <gtest/gtest.h>

#include <sstream>

#include "cli/args.h"
#include "cli/output.h"
#include "tests/support/fixtures.h"

using testing_support::build_tree;

TEST(Output, Bytes) {
    struct Case {
        uint64_t n;
        const char* want;
    };
    for (const Case& c : std::vector<Case>{{0, "0 bytes"},
                                           {1, "1 bytes"},
                                           {999, "999 bytes"},
                                           {1000, "1.00 KB"},
                                           {9999, "10.00 KB"},
                                           {10000, "10.0 KB"},
                                           {999999, "1000.0 KB"},
                                           {1000000, "1.00 MB"},
                                           {1500000000, "1.50 GB"},
                                           {1000000000000000000ull, "1000.0 PB"},
                                           {18446744073709551615ull, "18446.7 PB"}}) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(kestrane::bytes(c.n), c.want);
    }
}

TEST(Output, CountEscAndPadding) {
    EXPECT_EQ(kestrane::count(0), "0");
    EXPECT_EQ(kestrane::count(999), "999");
    EXPECT_EQ(kestrane::count(1000), "1,000");
    EXPECT_EQ(kestrane::count(1234567), "1,234,567");
    EXPECT_EQ(kestrane::count(18446744073709551615ull), "18,446,744,073,709,551,615");

    EXPECT_EQ(kestrane::esc("a\"b\\c\td"), "a\\\"b\\\\c\\u0009d");
    EXPECT_EQ(kestrane::esc("\n\x1f\x7f"), "\\u000a\\u001f\x7f");
    EXPECT_EQ(kestrane::esc("\xC3\xA9t\xC3\xA9"), "\xC3\xA9t\xC3\xA9");

    // Padding counts characters, not bytes.
    EXPECT_EQ(kestrane::pad_left("\xC3\xA9", 3), "  \xC3\xA9");
    EXPECT_EQ(kestrane::pad_right("\xC3\xA9", 3), "\xC3\xA9  ");
    EXPECT_EQ(kestrane::pad_left("toolong", 3), "toolong");
}

TEST(Output, ParseCount) {
    struct Case {
        const char* s;
        std::optional<uint64_t> want;
    };
    for (const Case& c : std::vector<Case>{{"0", 0},
                                           {"+3", 3},
                                           {"010", 10},
                                           {"18446744073709551615", 18446744073709551615ull},
                                           {"18446744073709551616", std::nullopt},
                                           {"-1", std::nullopt},
                                           {"0x10", std::nullopt},
                                           {"", std::nullopt},
                                           {"+", std::nullopt},
                                           {" 3", std::nullopt},
                                           {"3 ", std::nullopt},
                                           {"3e2", std::nullopt}}) {
        SCOPED_TRACE(c.s);
        EXPECT_EQ(kestrane::parse_count(c.s), c.want);
    }
}

TEST(Output, ListingLineNotes) {
    Tree t = build_tree("/r", {{"dir/a", 100}, {"dir/b", 100}, {"dir/c/d", 100}, {"file", 50}, {"locked/", 0}});
    auto row = [&](uint32_t i, bool full) {
        std::ostringstream out;
        kestrane::line(out, t, i, full);
        return out.str();
    };
    // dir holds a, b, c and c/d.
    EXPECT_EQ(row(1, false), "     300 bytes  dir  (4 items)\n");
    EXPECT_EQ(row(2, true), "      50 bytes  /r/file\n");
    t.nodes[3].flags |= flags::UNREADABLE;
    EXPECT_EQ(row(3, false), "       0 bytes  locked  (unreadable)\n");
    t.nodes[1].reclaim = 200;
    t.nodes[1].flags |= flags::OTHER_DEVICE;
    EXPECT_EQ(row(1, false), "     300 bytes  dir  (200 bytes back, 4 items, other volume)\n");
    // A file never gets a "back" note without exact private sizes.
    t.nodes[2].reclaim = 0;
    EXPECT_EQ(row(2, false), "      50 bytes  file\n");
}

TEST(Output, TopFiles) {
    Tree t = build_tree("/r", {{"a", 5}, {"d/b", 7}, {"c", 5}, {"d/e", 5}, {"f", 1}});
    auto names = [&](uint64_t n) {
        std::vector<std::string> out;
        for (uint32_t i : kestrane::top_files(t, n)) out.emplace_back(t.name(i));
        return out;
    };
    EXPECT_TRUE(names(0).empty());
    // Equal sizes keep the later nodes, later first.
    EXPECT_EQ(names(2), (std::vector<std::string>{"b", "e"}));
    EXPECT_EQ(names(3), (std::vector<std::string>{"b", "e", "c"}));
    EXPECT_EQ(names(100), (std::vector<std::string>{"b", "e", "c", "a", "f"}));
    // A huge count neither overflows nor reserves room for itself.
    EXPECT_EQ(names(18446744073709551615ull).size(), 5u);
}
