// The command line run in-process: which words are a command, which are a
// usage error, what goes to which stream with which status.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/scan.h"
#include "tests/cli/in_process.h"

using cli_test::env_of;
using cli_test::run;
using testing_support::FakeReader;
using testing_support::Home;

namespace {

// Builds the tail that every usage error ends with: a blank line, a short usage line and a pointer
// to --help. For example, usage("kestrane scan") gives "\nUsage: kestrane scan ...\nFor more
// information, try 'kestrane scan --help'.\n". The expected error texts below append it after
// their own first line.
std::string usage(const std::string& command) {
    return "\nUsage: " + command + " ...\nFor more information, try '" + command + " --help'.\n";
}

}  // namespace

// Each case fixes the exit status and the one stream that must hold text, while the other must
// stay empty. Help printed to standard error, or a usage error that also wrote to standard output,
// fails here even when the status is right.
TEST(Args, ArgumentVectors) {
    Home home;
    // A real folder holding one file, so that cases needing a valid root get past the path and
    // fail only on the word under test.
    const std::string d = home.mkdir("d");
    home.write("d/f");
    const kestrane::Env env = env_of(home);
    enum Stream { NONE, OUT, ERR };
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        Stream where;           // which stream must hold text; the other stays empty
        std::string must_hold;  // a text the program itself supplies, if any
    };
    // A leading "+" and leading zeros are accepted and the scan reports its one item. A sign of
    // "-", a "0x" prefix, an empty value, a leading blank and 18446744073709551616 (2^64, one past
    // the largest 64-bit value) are all usage errors. "-V" is accepted only before a subcommand.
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
        // The loop body is shared, so the case name is what tells failures apart.
        SCOPED_TRACE(c.name);
        auto r = run(env, c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        // Any case not marked OUT treats standard error as the stream that must hold text.
        const std::string& held = c.where == OUT ? r.out : r.err;
        const std::string& other = c.where == OUT ? r.err : r.out;
        EXPECT_FALSE(held.empty());
        EXPECT_TRUE(other.empty()) << other;
        // An empty must_hold checks only that the stream is non-empty; the exact wording of usage
        // errors is pinned by the next test.
        if (!c.must_hold.empty()) {
            EXPECT_NE(held.find(c.must_hold), std::string::npos) << held;
        }
    }
    // Equality rather than containment: the version line with its newline must be the whole of
    // standard output.
    EXPECT_EQ(run(env, {"-V"}).out, "kestrane 1.0.7\n");
}

// Usage errors name the words at fault, in the order given, above the usage
// line. Flags take no value: written with "=" they are a usage error
// whatever follows it, while after "--" such a word is no flag at all.
TEST(Args, UsageErrorsNameTheWordsAtFault) {
    Home home;
    const std::string d = home.mkdir("d");
    const kestrane::Env env = env_of(home);
    // Gives the expected error for a flag written with "=", naming the flag without dashes and the
    // usage of the parser that saw it. For example, flag("json", "kestrane scan") starts "error:
    // json was given a disallowed flag override".
    auto flag = [&](const std::string& name, const std::string& command) {
        return "error: " + name + " was given a disallowed flag override\n" + usage(command);
    };
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    };
    // Extra words are listed in the order given, skipping an option and its value ("x y" around
    // "--top 3"). Words after an unknown subcommand are not reported. A flag of scan given to find
    // is an unexpected argument, not a flag override.
    for (const Case& c : std::vector<Case>{
             {"extra words", {"scan", d, "a", "b", "c"},
              "error: The following arguments were not expected: a b c\n" + usage("kestrane scan")},
             {"extra words around an option", {"find", d, "x", "--top", "3", "y"},
              "error: The following arguments were not expected: x y\n" + usage("kestrane find")},
             {"help of an unknown subcommand", {"help", "nosuch"},
              "error: unrecognized subcommand 'nosuch'\n" + usage("kestrane")},
             {"unknown subcommand", {"bogus"}, "error: unrecognized subcommand 'bogus'\n" + usage("kestrane")},
             {"unknown subcommand with more words", {"bogus", "x", "--json"},
              "error: unrecognized subcommand 'bogus'\n" + usage("kestrane")},
             {"--json=false", {"scan", d, "--json=false"}, flag("json", "kestrane scan")},
             {"--json=0", {"scan", d, "--json=0"}, flag("json", "kestrane scan")},
             {"--json=true", {"scan", d, "--json=true"}, flag("json", "kestrane scan")},
             {"--json=", {"scan", d, "--json="}, flag("json", "kestrane scan")},
             {"before the root", {"scan", "--json=true", d}, flag("json", "kestrane scan")},
             {"--cross-volumes=no", {"scan", d, "--cross-volumes=no"}, flag("cross-volumes", "kestrane scan")},
             {"--portable=yes", {"scan", d, "--portable=yes"}, flag("portable", "kestrane scan")},
             {"ls --portable=", {"ls", d, "--portable="}, flag("portable", "kestrane ls")},
             {"ls --portable=off", {"ls", d, "--portable=off"}, flag("portable", "kestrane ls")},
             {"scan --help=1", {"scan", d, "--help=1"}, flag("help", "kestrane scan")},
             {"--help=1", {"--help=1"}, flag("help", "kestrane")},
             {"--version=1", {"--version=1"}, flag("version", "kestrane")},
             {"a flag of another subcommand", {"find", d, "--json=true"},
              "error: The following argument was not expected: --json=true\n" + usage("kestrane find")},
         }) {
        SCOPED_TRACE(c.name);
        auto r = run(env, c.args);
        // Every usage error exits with 2, writes nothing to standard output and writes exactly the
        // expected text to standard error.
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    // After "--" the word is the path to move, not a flag.
    auto path = run(env, {"trash", "--", "--json=true"});
    // Status 1 with the "kestrane: " prefix means the parse succeeded and the command itself
    // failed on that path.
    EXPECT_EQ(path.status, 1);
    EXPECT_TRUE(path.err.starts_with("kestrane: ")) << path.err;
    EXPECT_EQ(path.err.find("flag override"), std::string::npos) << path.err;
}

// However large the number asked for, a scan starts at most four workers per
// processor it may use, and never caps below 64; the report names the count
// actually used.
TEST(Args, ThreadsAreCapped) {
    Home home;
    const std::string root = home.mkdir("scan");
    // One file named "a" served by the fake reader, so the text summary ends with ", N threads,
    // fake".
    const kestrane::Env env = env_of(home, std::make_shared<FakeReader>(root, std::vector<testing_support::FakeEntry>{{"a", kind::FILE, 1}}));
    // For example, with 8 default threads 4 × 8 = 32, so the cap is 64; with 32 default threads it
    // is 128.
    const size_t cap = std::max<size_t>(64, 4 * ScanOptions::defaults().threads);
    struct Case {
        const char* threads;
        uint64_t want;
    };
    // The largest 64-bit value is clamped to the cap, and 200 only when the cap is below 200. 64
    // never exceeds the cap, and 3 and 0 pass through unchanged, so 0 is reported as 0.
    for (const Case& c : std::vector<Case>{{"18446744073709551615", cap}, {"200", std::min<uint64_t>(200, cap)}, {"64", 64}, {"3", 3}, {"0", 0}}) {
        SCOPED_TRACE(c.threads);
        auto json = run(env, {"scan", root, "--json", "--threads", c.threads});
        ASSERT_EQ(json.status, 0) << json.err;
        // Both the JSON "threads" field and the text summary line are checked, so neither may
        // report the number asked for in place of the number used.
        EXPECT_EQ(nlohmann::json::parse(json.out)["threads"].get<uint64_t>(), c.want);
        auto text = run(env, {"scan", root, "--threads", c.threads});
        ASSERT_EQ(text.status, 0) << text.err;
        EXPECT_NE(text.out.find(", " + std::to_string(c.want) + " threads, fake\n"), std::string::npos) << text.out;
    }
}

TEST(Args, HelpScreensShowTheCommandToType) {
    // However help is asked for, the screen is the same and its usage line
    // starts with the program's name.
    Home home;
    const kestrane::Env env = env_of(home);
    struct Case {
        const char* name;
        std::vector<std::string> asked;
        std::vector<std::string> same_as;
        std::string usage;
    };
    // Each pair asks for the same screen in two ways: a help subcommand against --help, or -h
    // against help. The usage line names the subcommand and its positional argument.
    for (const Case& c : std::vector<Case>{
             {"help", {"help"}, {"--help"}, "Usage: kestrane [OPTIONS] SUBCOMMAND\n"},
             {"help scan", {"help", "scan"}, {"scan", "--help"}, "Usage: kestrane scan [OPTIONS] root\n"},
             {"ls -h", {"ls", "-h"}, {"help", "ls"}, "Usage: kestrane ls [OPTIONS] dir\n"},
         }) {
        SCOPED_TRACE(c.name);
        auto asked = run(env, c.asked);
        auto same = run(env, c.same_as);
        EXPECT_EQ(asked.status, 0);
        // Byte-for-byte equal output, so neither form may add or drop a line the other shows.
        EXPECT_EQ(asked.out, same.out);
        EXPECT_NE(asked.out.find(c.usage), std::string::npos) << asked.out;
    }
}
