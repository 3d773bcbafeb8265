// The real `kestrane` binary, for what only a process shows: its streams
// and exit statuses, a terminal, a full device, and the Trash as another
// program (trash-cli) sees it. Everything else runs in-process.

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/fixtures.h"
#include "tests/support/home.h"
#include "tests/support/run.h"

using testing_support::Home;
using testing_support::read_text;
using testing_support::run_in_pty;
using testing_support::run_program;
using testing_support::TempDir;

namespace {

testing_support::RunResult kestrane(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
    args.insert(args.begin(), KESTRANE_BIN);
    return run_program(args, env);
}

}  // namespace

TEST(Cli, StreamsAndStatuses) {
    TempDir dir;
    dir.write("f", "x");
    auto version = kestrane({"-V"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "kestrane 1.0.7\n");
    EXPECT_EQ(version.err, "");

    auto nothing = kestrane({});
    EXPECT_EQ(nothing.status, 2);
    EXPECT_EQ(nothing.out, "");
    EXPECT_NE(nothing.err.find("Usage"), std::string::npos) << nothing.err;

    auto flag = kestrane({"scan", dir.path(), "--json=true"});
    EXPECT_EQ(flag.status, 2);
    EXPECT_EQ(flag.out, "");
    EXPECT_EQ(flag.err, "error: json was given a disallowed flag override\n\nUsage: kestrane scan ...\n"
                        "For more information, try 'kestrane scan --help'.\n");

    auto json = kestrane({"scan", dir.path(), "--json"});
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.err, "");
    ASSERT_TRUE(json.out.ends_with("}\n")) << json.out;
    EXPECT_EQ(json.out.find('\n'), json.out.size() - 1);
    EXPECT_EQ(nlohmann::json::parse(json.out)["root"], dir.path());

    auto failed = kestrane({"scan", dir / "f"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.err, "kestrane: could not scan " + (dir / "f") + ": not a folder\n");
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

// An item moved before its new path could be written stays in the Trash: the
// failure says where it went, so a script does not take it for nothing moved.
TEST(Cli, TrashWhoseOutputCannotBeWritten) {
    Home home;
    const std::string item = home.write("a b.txt", "keep me");
    const std::string trashed = home.files() + "/a b.txt";
    auto r = run_program({"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full", KESTRANE_BIN, "trash", item}, home.vars());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kestrane: moved " + item + " to the Trash as " + trashed +
                         ", but could not write the output: No space left on device (os error 28)\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_text(trashed), "keep me");
    EXPECT_EQ(::access(item.c_str(), F_OK), -1);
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

// HOME and XDG_DATA_HOME as the program finds them: an item it moves is one
// Debian's trash-cli lists where it came from, and it puts it back.
TEST(Cli, TrashAndPutBackInTheTrashOfTheEnvironment) {
    Home home;
    const std::string item = home.write("work/report draft.txt", "keep me");
    auto moved = kestrane({"trash", item}, home.vars());
    ASSERT_EQ(moved.status, 0) << moved.err;
    const std::string trashed = home.files() + "/report draft.txt";
    EXPECT_EQ(moved.out, trashed + "\n");
    auto listed = run_program({"/usr/bin/trash-list"}, home.vars());
    EXPECT_NE(listed.out.find(" " + item + "\n"), std::string::npos) << listed.out << listed.err;
    auto back = kestrane({"put-back", trashed, item}, home.vars());
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(read_text(item), "keep me");
}
