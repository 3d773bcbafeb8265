// The real `kestrane` binary: streams, exit statuses and the scan command's
// output as a user sees them.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

#include "engine/scan.h"

#include "tests/support/fixtures.h"
#include "tests/support/run.h"

using testing_support::run_in_pty;
using testing_support::run_program;
using testing_support::TempDir;

namespace {

testing_support::RunResult kestrane(std::vector<std::string> args) {
    args.insert(args.begin(), KESTRANE_BIN);
    return run_program(args);
}

}  // namespace

TEST(Cli, ArgumentVectors) {
    TempDir dir;
    dir.write("f", "x");
    enum Stream { NONE, OUT, ERR };
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        Stream where;            // which stream must hold text; the other stays empty
        std::string must_hold;  // a text the program itself supplies, if any
    };
    std::string d = dir.path();
    for (const Case& c : std::vector<Case>{
             {"no arguments", {}, 2, ERR, "Usage"},
             {"help subcommand", {"help"}, 0, OUT, "Scan a folder or a whole volume and show where the space went"},
             {"help of scan", {"help", "scan"}, 0, OUT, "The folder to scan, or / for the whole startup disk"},
             {"--help", {"--help"}, 0, OUT, "See what fills a disk, and what you would really get back."},
             {"scan --help", {"scan", "--help"}, 0, OUT, "Use the slower readdir reader, which has no APFS facts"},
             {"ls -h", {"ls", "-h"}, 0, OUT, "Use the slower readdir reader"},
             {"-V", {"-V"}, 0, OUT, "kestrane 1.0.7\n"},
             {"--version", {"--version"}, 0, OUT, "kestrane 1.0.7\n"},
             {"scan -V", {"scan", "-V", d}, 2, ERR, ""},
             {"unknown subcommand", {"scrub"}, 2, ERR, ""},
             {"option without subcommand", {"--top", "3"}, 2, ERR, ""},
             {"scan without ROOT", {"scan"}, 2, ERR, ""},
             {"scan with an extra argument", {"scan", d, "more"}, 2, ERR, ""},
             {"put-back with one path", {"put-back", "/x"}, 2, ERR, ""},
             {"--top -1", {"scan", d, "--top", "-1"}, 2, ERR, ""},
             {"--top 0x10", {"scan", d, "--top", "0x10"}, 2, ERR, ""},
             {"--top empty", {"scan", d, "--top="}, 2, ERR, ""},
             {"--top blank", {"scan", d, "--top", " 3"}, 2, ERR, ""},
             {"--top overflow", {"scan", d, "--top", "18446744073709551616"}, 2, ERR, ""},
             {"--threads letters", {"scan", d, "--threads", "four"}, 2, ERR, ""},
             {"--top missing value", {"scan", d, "--top"}, 2, ERR, ""},
             {"unknown option", {"scan", d, "--fast"}, 2, ERR, ""},
             {"--top +3", {"scan", d, "--top", "+3", "--json"}, 0, OUT, "\"items\":1,"},
             {"--top=010", {"scan", d, "--top=010", "--json"}, 0, OUT, "\"items\":1,"},
             {"query not UTF-8", {"search", d, "caf\xE9"}, 2, ERR, ""},
             {"search words as separate arguments", {"search", d, "big", "files"}, 2, ERR, ""},
         }) {
        SCOPED_TRACE(c.name);
        auto r = kestrane(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        const std::string& held = c.where == OUT ? r.out : r.err;
        const std::string& other = c.where == OUT ? r.err : r.out;
        EXPECT_FALSE(held.empty());
        EXPECT_TRUE(other.empty()) << other;
        if (!c.must_hold.empty()) {
            EXPECT_NE(held.find(c.must_hold), std::string::npos) << held;
        }
    }
    EXPECT_EQ(kestrane({"-V"}).out, "kestrane 1.0.7\n");
}

// Usage errors name the words at fault, in the order given, above the usage
// line; a flag given a value is one of them.
TEST(Cli, UsageErrorsNameTheWordsAtFault) {
    TempDir dir;
    const std::string d = dir.path();
    auto usage = [](const std::string& command) {
        return "\nUsage: " + command + " ...\nFor more information, try '" + command + " --help'.\n";
    };
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string err;  // exact, or empty when only the usage line is checked
        std::string command;
    };
    for (const Case& c : std::vector<Case>{
             {"extra words", {"scan", d, "a", "b", "c"},
              "error: The following arguments were not expected: a b c\n" + usage("kestrane scan"), "kestrane scan"},
             {"extra words around an option", {"find", d, "x", "--top", "3", "y"},
              "error: The following arguments were not expected: x y\n" + usage("kestrane find"), "kestrane find"},
             {"help of an unknown subcommand", {"help", "nosuch"},
              "error: unrecognized subcommand 'nosuch'\n" + usage("kestrane"), "kestrane"},
             {"unknown subcommand", {"bogus"}, "error: unrecognized subcommand 'bogus'\n" + usage("kestrane"), "kestrane"},
             {"unknown subcommand with more words", {"bogus", "x", "--json"},
              "error: unrecognized subcommand 'bogus'\n" + usage("kestrane"), "kestrane"},
             {"--json=false", {"scan", d, "--json=false"}, "", "kestrane scan"},
             {"--json=0", {"scan", d, "--json=0"}, "", "kestrane scan"},
             {"--cross-volumes=no", {"scan", d, "--cross-volumes=no"}, "", "kestrane scan"},
             {"--portable=off", {"scan", d, "--portable=off"}, "", "kestrane scan"},
             {"ls --portable=off", {"ls", d, "--portable=off"}, "", "kestrane ls"},
         }) {
        SCOPED_TRACE(c.name);
        auto r = kestrane(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err);
        }
        EXPECT_TRUE(r.err.starts_with("error: ")) << r.err;
        EXPECT_TRUE(r.err.ends_with(usage(c.command))) << r.err;
    }
}

// However large the number asked for, a scan starts at most four workers per
// processor it may use, and never caps below 64; the report names the count
// actually used.
TEST(Cli, ThreadsAreCapped) {
    TempDir dir;
    dir.write("a", "x");
    const size_t cap = std::max<size_t>(64, 4 * ScanOptions::defaults().threads);
    struct Case {
        const char* threads;
        uint64_t want;
    };
    for (const Case& c : std::vector<Case>{{"18446744073709551615", cap}, {"200", std::min<uint64_t>(200, cap)}, {"64", 64}, {"3", 3}, {"0", 0}}) {
        SCOPED_TRACE(c.threads);
        auto json = kestrane({"scan", dir.path(), "--json", "--threads", c.threads});
        ASSERT_EQ(json.status, 0) << json.err;
        EXPECT_EQ(nlohmann::json::parse(json.out)["threads"].get<uint64_t>(), c.want);
        auto text = kestrane({"scan", dir.path(), "--threads", c.threads});
        ASSERT_EQ(text.status, 0) << text.err;
        EXPECT_NE(text.out.find(", " + std::to_string(c.want) + " threads, "), std::string::npos) << text.out;
    }
}

// Standard output on a full device: every command says so on standard error
// and fails, instead of reporting success with nothing written.
TEST(Cli, OutputThatCannotBeWritten) {
    TempDir dir;
    dir.write("a", "x");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"scan", dir.path(), "--json"},
             {"scan", dir.path()},
             {"find", dir.path()},
             {"search", dir.path(), "a"},
             {"ls", dir.path()},
             {"facts"},
             {"help"},
             {"--version"},
         }) {
        SCOPED_TRACE(args.front());
        std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full", KESTRANE_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        auto r = run_program(argv);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "kestrane: could not write the output: No space left on device (os error 28)\n");
    }
    // A command that fails before writing reports its own failure only.
    auto quiet = run_program({"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full", KESTRANE_BIN, "find", dir / "a"});
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(quiet.err, "kestrane: could not scan " + (dir / "a") + ": not a folder\n");
}

TEST(Cli, HelpScreensShowTheCommandToType) {
    // However help is asked for, the screen is the same and its usage line
    // starts with the program's name.
    struct Case {
        const char* name;
        std::vector<std::string> asked;
        std::vector<std::string> same_as;
        std::string usage;
    };
    for (const Case& c : std::vector<Case>{
             {"help", {"help"}, {"--help"}, "Usage: kestrane [OPTIONS] SUBCOMMAND\n"},
             {"help scan", {"help", "scan"}, {"scan", "--help"}, "Usage: kestrane scan [OPTIONS] root\n"},
             {"ls -h", {"ls", "-h"}, {"help", "ls"}, "Usage: kestrane ls [OPTIONS] dir\n"},
         }) {
        SCOPED_TRACE(c.name);
        auto asked = kestrane(c.asked);
        auto same = kestrane(c.same_as);
        EXPECT_EQ(asked.status, 0);
        EXPECT_EQ(asked.out, same.out);
        EXPECT_NE(asked.out.find(c.usage), std::string::npos) << asked.out;
    }
}

TEST(Cli, ScanJsonIsOneLineWithTheMembersInOrder) {
    TempDir dir;
    std::string root = dir.mkdir("quote\"and\ttab");
    dir.write("quote\"and\ttab/a.bin", std::string(5000, 'a'));
    dir.write("quote\"and\ttab/sub/b.bin", std::string(100, 'b'));
    auto r = kestrane({"scan", root, "--json", "--threads", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty());
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.back(), '\n');
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);
    EXPECT_NE(r.out.find("quote\\\"and\\u0009tab"), std::string::npos) << r.out;

    auto j = nlohmann::ordered_json::parse(r.out);
    std::vector<std::string> keys;
    for (auto& [k, v] : j.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "root", "reader", "threads", "seconds", "items", "files", "dirs", "alloc", "logical", "reclaim",
                        "reclaim_is_lower_bound", "whole_groups", "whole_group_bytes", "private_known_files",
                        "shared_files", "shared_alloc", "shared_private", "purgeable_files", "purgeable_alloc",
                        "dataless_files", "hardlink_dups", "unreadable", "peak_rss"}));
    EXPECT_EQ(j["root"], root);
    EXPECT_EQ(j["reader"], "portable (readdir)");
    EXPECT_EQ(j["threads"], 0);
    EXPECT_EQ(j["items"], 3);
    EXPECT_EQ(j["files"], 2);
    EXPECT_EQ(j["dirs"], 1);
    EXPECT_EQ(j["logical"], 5100);
    EXPECT_EQ(j["reclaim_is_lower_bound"], false);
    EXPECT_GT(j["peak_rss"].get<uint64_t>(), 0u);

    // The text report prints the same root unescaped, and the thread count given.
    auto text = kestrane({"scan", root, "--threads", "0", "--top", "0"});
    ASSERT_EQ(text.status, 0);
    EXPECT_EQ(text.out.substr(0, text.out.find('\n')), root);
    EXPECT_NE(text.out.find(", 0 threads, portable (readdir)\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("  you'd get back       n/a    this reader has no APFS private size\n"), std::string::npos);
    // --top 0: both headings, no rows.
    EXPECT_NE(text.out.find("\n\n  largest here\n\n  largest files anywhere\n"), std::string::npos) << text.out;
    EXPECT_TRUE(text.out.ends_with("\n  largest files anywhere\n")) << text.out;
}

TEST(Cli, ScanReportRows) {
    TempDir dir;
    dir.write_size("big.bin", 200000);
    dir.write_size("sub/small.bin", 10000);
    dir.hardlink("sub/link.bin", "big.bin");
    auto r = kestrane({"scan", dir.path(), "--top", "5"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\n  hard links              1   extra names, each file counted once\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("4 items (3 files, 1 folders) in "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("  unreadable "), std::string::npos);
    EXPECT_NE(r.out.find("\n  largest files anywhere\n"), std::string::npos);
    EXPECT_NE(r.out.find("  " + dir.path() + "/big.bin\n"), std::string::npos) << r.out;
}

TEST(Cli, ScanFailures) {
    TempDir dir;
    std::string file = dir.write("plain.txt", "x");
    struct Case {
        const char* name;
        std::string root;
        std::string err;
    };
    for (const Case& c : std::vector<Case>{
             {"a file", file, "kestrane: could not scan " + file + ": not a folder\n"},
             {"missing", dir / "nope",
              "kestrane: could not scan " + (dir / "nope") + ": No such file or directory (os error 2)\n"},
         }) {
        SCOPED_TRACE(c.name);
        auto r = kestrane({"scan", c.root});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(Cli, ProgressOnlyOnATerminal) {
    TempDir dir;
    dir.write("a", "x");
    const std::string wipe = "\r" + std::string(60, ' ') + "\r";
    auto tty = run_in_pty({KESTRANE_BIN, "scan", dir.path()});
    EXPECT_EQ(tty.status, 0);
    EXPECT_NE(tty.out.find(wipe), std::string::npos);

    auto json = run_in_pty({KESTRANE_BIN, "scan", dir.path(), "--json"});
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.out.find('\r' + std::string(60, ' ')), std::string::npos);
    EXPECT_EQ(json.out.find("so far"), std::string::npos);

    auto piped = kestrane({"scan", dir.path()});
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
}

TEST(Cli, LsListsEntriesAsReported) {
    TempDir dir;
    std::string empty = dir.mkdir("empty");
    dir.write_size("full/big", 9000);
    dir.mkdir("full/sub");
    const std::string header =
        "     logical      on disk      private           clone id refs  flags  name\n";
    for (bool portable : {false, true}) {
        SCOPED_TRACE(portable);
        std::vector<std::string> args{"ls", empty};
        if (portable) args.push_back("--portable");
        auto r = kestrane(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, header);
    }
    auto full = kestrane({"ls", dir / "full"});
    EXPECT_EQ(full.status, 0);
    EXPECT_EQ(full.out, kestrane({"ls", dir / "full", "--portable"}).out);
    EXPECT_NE(full.out.find("        9000 "), std::string::npos) << full.out;
    EXPECT_NE(full.out.find("  sub/\n"), std::string::npos) << full.out;
    EXPECT_NE(full.out.find("  big\n"), std::string::npos);

    auto missing = kestrane({"ls", "no/such/dir"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "kestrane: could not list no/such/dir: No such file or directory (os error 2)\n");
}
