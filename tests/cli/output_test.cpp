/*
 * Checks the formatting helpers that `kestrane` prints with and how its entry point reports output
 * that cannot be written. Bytes, count and esc are checked against worked values at their edges,
 * down to the largest 64-bit count. The listing and top-file checks build a small tree with
 * build_tree and read the nodes back by index. The write checks call kestrane::main with an output
 * stream over either a stream buffer that refuses every byte or an FdWriter on a real descriptor,
 * and compare the exit status and the error text.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "tests/cli/in_process.h"
#include "tests/support/fixtures.h"

using testing_support::build_tree;

TEST(Output, Bytes) {
    struct Case {
        uint64_t n;
        const char* want;
    };
    // Two decimals below 10 and one from 10 up: 9999 is 9.999 KB, still under 10, so it prints as
    // "10.00 KB". 999999 stays "1000.0 KB" because it is below 1000000. Nothing goes past PB, so
    // the largest value prints as 18446.7 PB.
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

TEST(Output, ListingLineNotes) {
    // In these indices 1 is dir, 2 is file and 3 is locked, so the root's own entries are numbered
    // before the contents of dir.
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
    // Node 1 is a folder, so setting reclaim to 200 is enough to add the "back" note.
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

// A command whose output cannot be written fails with the reason, whatever it
// printed; output that goes through leaves the command's own status.
TEST(Output, WritesThatFailAreReported) {
    // A stream buffer that takes nothing, for a reason it cannot tell.
    struct Refusing : std::streambuf {
        // Returning eof makes every write fail without setting errno, so main has to report it as
        // an input/output error.
        int_type overflow(int_type) override { return traits_type::eof(); }
    };
    testing_support::TempDir dir;
    testing_support::Home home;
    const std::string file = dir / "out.txt";
    const std::string enospc = "kestrane: could not write the output: No space left on device (os error 28)\n";
    struct Case {
        const char* name;
        std::string target;  // written through an FdWriter; empty: a refusing buffer
        std::vector<std::string> args;
        int status;
        std::string err;  // empty: no write error reported
    };
    for (const Case& c : std::vector<Case>{
             {"version to a full device", "/dev/full", {"kestrane", "--version"}, 1, enospc},
             {"listing to a full device", "/dev/full", {"kestrane", "ls", dir.path()}, 1, enospc},
             {"a buffer that refuses", "", {"kestrane", "--version"}, 1,
              "kestrane: could not write the output: Input/output error (os error 5)\n"},
             {"a usage error writes no output", "/dev/full", {"kestrane", "bogus"}, 2, ""},
             {"version to a file", file, {"kestrane", "--version"}, 0, ""},
         }) {
        SCOPED_TRACE(c.name);
        // The refusing buffer is the default. A non-empty target replaces it with an FdWriter on
        // the opened file.
        std::unique_ptr<std::streambuf> buffer = std::make_unique<Refusing>();
        int fd = -1;
        if (!c.target.empty()) {
            fd = ::open(c.target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            buffer = std::make_unique<kestrane::FdWriter>(fd);
        }
        std::ostream out(buffer.get());
        std::ostringstream err;
        EXPECT_EQ(kestrane::main(c.args, cli_test::env_of(home), out, err), c.status);
        if (c.err.empty()) {
            EXPECT_EQ(err.str().find("could not write"), std::string::npos) << err.str();
        } else {
            EXPECT_EQ(err.str(), c.err);
        }
        // The buffer is destroyed before its descriptor is closed, so the writer never outlives
        // the descriptor.
        buffer.reset();
        if (fd >= 0) ::close(fd);
    }
    // Only the last case writes to this file, so it holds that case's version line alone.
    EXPECT_EQ(testing_support::read_text(file), "kestrane 1.0.7\n");
}
