// The subcommands besides scan, run as a user would: the real binary against
// temporary trees, with HOME and XDG_DATA_HOME pointed at a temporary home.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "tests/support/fixtures.h"
#include "tests/support/run.h"

using testing_support::read_text;
using testing_support::run_program;
using testing_support::TempDir;

namespace {

struct Home {
    TempDir dir;
    std::vector<std::string> env() const { return {"HOME=" + dir.path(), "XDG_DATA_HOME=" + (dir / "data")}; }
    testing_support::RunResult run(std::vector<std::string> args) const {
        args.insert(args.begin(), KESTRANE_BIN);
        return run_program(args, env());
    }
};

}  // namespace

TEST(Commands, FindListsClassesThenRows) {
    Home h;
    h.dir.write("proj/package-lock.json", "{}");
    h.dir.write_size("proj/node_modules/left-pad/index.js", 50000);
    h.dir.write_size(".cache/pip/wheel", 9000);
    h.dir.write_size("docs/notes.txt", 100);
    auto r = h.run({"find", h.dir.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Class order: a tool's cache (class 0) before build output (class 1).
    size_t tool = r.out.find("A tool makes it again: 1 items, ");
    size_t build = r.out.find("Build output you can rebuild: 1 items, ");
    ASSERT_NE(tool, std::string::npos) << r.out;
    ASSERT_NE(build, std::string::npos) << r.out;
    EXPECT_LT(tool, build);
    // Rows follow one empty line, largest first.
    size_t blank = r.out.find("\n\n");
    ASSERT_NE(blank, std::string::npos);
    std::string rows = r.out.substr(blank + 2);
    size_t npm = rows.find("  RX-041  Installed packages  " + (h.dir / "proj/node_modules") + "\n");
    size_t pip = rows.find(h.dir / ".cache/pip");
    ASSERT_NE(npm, std::string::npos) << rows;
    ASSERT_NE(pip, std::string::npos) << rows;
    EXPECT_LT(npm, pip);
    EXPECT_NE(rows.find(" back "), std::string::npos);

    auto top0 = h.run({"find", h.dir.path(), "--top", "0"});
    EXPECT_TRUE(top0.out.ends_with(" back\n\n")) << top0.out;

    auto none = h.run({"find", h.dir / "docs"});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "\n");

    auto missing = h.run({"find", h.dir / "nope"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "kestrane: could not scan " + (h.dir / "nope") + ": No such file or directory (os error 2)\n");
}

// HOME through a symbolic link: the tree names the home folder by its
// canonical path, and find and search answer as with that path.
TEST(Commands, HomeReachedThroughALink) {
    Home h;
    h.dir.write_size("real/.rustup/toolchains/x/target/a", 4096);
    h.dir.write("real/.rustup/toolchains/x/Cargo.toml");
    h.dir.write_size("real/.cache/pip/a", 4096);
    h.dir.write_size("real/Documents/note.txt", 4096);
    h.dir.symlink("link", "real");
    const std::string real = h.dir / "real";
    for (const std::string& home : {real, h.dir / "link"}) {
        SCOPED_TRACE(home);
        const std::vector<std::string> env{"HOME=" + home};
        auto find = run_program({KESTRANE_BIN, "find", real}, env);
        EXPECT_EQ(find.status, 0) << find.err;
        // The pip cache alone: the build folder inside .rustup is the tool's.
        EXPECT_TRUE(find.out.starts_with("A tool makes it again: 1 items, ")) << find.out;
        EXPECT_EQ(find.out.find("Build output"), std::string::npos) << find.out;
        EXPECT_TRUE(find.out.ends_with("  RX-024  pip cache  " + real + "/.cache/pip\n")) << find.out;
        auto search = run_program({KESTRANE_BIN, "search", real, "in my documents"}, env);
        EXPECT_EQ(search.status, 0) << search.err;
        EXPECT_TRUE(search.out.starts_with("1 matches\n")) << search.out;
        EXPECT_TRUE(search.out.ends_with(" back  Your files  " + real + "/Documents/note.txt\n")) << search.out;
    }
}

TEST(Commands, TrashAndPutBack) {
    Home h;
    std::string item = h.dir.write("work/report draft.txt", "keep me");
    auto moved = h.run({"trash", item});
    ASSERT_EQ(moved.status, 0) << moved.err;
    std::string trashed = moved.out.substr(0, moved.out.size() - 1);
    EXPECT_EQ(trashed, h.dir / "data/Trash/files/report draft.txt");
    EXPECT_EQ(::access(item.c_str(), F_OK), -1);
    EXPECT_EQ(read_text(trashed), "keep me");

    // Debian's trash-cli sees the item where it came from.
    auto listed = run_program({"/usr/bin/trash-list"}, h.env());
    EXPECT_NE(listed.out.find(item), std::string::npos) << listed.out << listed.err;

    // Putting back onto a path that is taken leaves both files untouched.
    h.dir.write("work/report draft.txt", "newer");
    auto blocked = h.run({"put-back", trashed, item});
    EXPECT_EQ(blocked.status, 1);
    EXPECT_EQ(blocked.out, "");
    EXPECT_EQ(blocked.err, "kestrane: " + item + " already exists\n");
    EXPECT_EQ(read_text(item), "newer");
    EXPECT_EQ(read_text(trashed), "keep me");

    ASSERT_EQ(::unlink(item.c_str()), 0);
    auto back = h.run({"put-back", trashed, item});
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(back.out, "");
    EXPECT_EQ(read_text(item), "keep me");
    EXPECT_EQ(::access(trashed.c_str(), F_OK), -1);

    auto missing = h.run({"trash", h.dir / "no such file"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_TRUE(missing.err.starts_with("kestrane: ")) << missing.err;
    EXPECT_NE(missing.err.find("No such file or directory (os error 2)"), std::string::npos) << missing.err;
}

TEST(Commands, TrashThroughALinkUsesTheTrashOfTheVolumeItLiesOn) {
    Home h;
    const std::string vol = h.dir.mkdir("vol");
    const std::string own = ".Trash-" + std::to_string(::getuid());
    std::optional<std::string> got = testing_support::in_mount_namespace([&]() -> std::string {
        if (::mount("kestrane-test", vol.c_str(), "tmpfs", 0, "mode=0755") != 0) ::_exit(77);
        h.dir.write("vol/d/sub/item", "keep me");
        // The link lies on the home folder's device, the item on the volume.
        h.dir.symlink("link", vol + "/d/sub");
        auto moved = h.run({"trash", h.dir / "link/item"});
        std::string out = "status " + std::to_string(moved.status) + ": " + moved.out + moved.err;
        struct stat st;
        out += ::lstat((vol + "/d/sub/" + own).c_str(), &st) == 0 ? "a trash where the link points\n" : "";
        auto listed = run_program({"/usr/bin/trash-list"}, h.env());
        out += listed.out.find(" " + vol + "/d/sub/item\n") != std::string::npos ? "listed\n" : listed.out;
        return out;
    });
    if (!got) GTEST_SKIP() << "cannot mount a tmpfs here";
    EXPECT_EQ(*got, "status 0: " + vol + "/" + own + "/files/item\nlisted\n");
}

TEST(Commands, FactsShowsAFileHeldOpenAfterDeletion) {
    Home h;
    std::string doomed = h.dir.write_size("held.log", 5000000);
    int fd = ::open(doomed.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::unlink(doomed.c_str()), 0);
    auto r = h.run({"facts"});
    ::close(fd);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("Data volume: ")) << r.out;
    EXPECT_NE(r.out.find(" available with purgeable (0 bytes purgeable)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nLocal snapshots: 0\nFull Disk Access: true\nDeleted but still open: "), std::string::npos)
        << r.out;
    // This test process holds the file; its row names it by its former path.
    EXPECT_NE(r.out.find("     5.00 MB  "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  " + doomed + "\n"), std::string::npos) << r.out;
}

TEST(Commands, AppsListsDesktopEntriesInColumns) {
    Home h;
    h.dir.write(".local/share/applications/org.example.Kaffe.desktop",
                "[Desktop Entry]\nType=Application\nName=K\xC3\xA4" "ffe\nExec=kaffe\n");
    auto r = h.run({"apps"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Padding counts characters: the name with an umlaut still fills 34 columns.
    std::string want = "K\xC3\xA4" "ffe" + std::string(34 - 5, ' ') + " org.example.Kaffe" + std::string(44 - 17, ' ') +
                       " " + std::string(12, ' ') + " \n";
    EXPECT_NE(r.out.find(want), std::string::npos) << r.out;
}

TEST(Commands, SearchRunsWhatParsedAndReportsProblems) {
    Home h;
    for (int k = 0; k < 300; ++k) h.dir.write_size("many/f" + std::to_string(k) + ".dat", 2000);
    h.dir.write_size("many/huge.dat", 5000000);
    auto r = h.run({"search", h.dir.path(), "size>zz dat", "--top", "25"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "query: \"size>zz\": write a size like 500m or 2g\n");
    ASSERT_TRUE(r.out.starts_with("301 matches\n")) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 26);
    // Largest first; the label column is 10 wide and pushed by longer labels.
    std::string first = r.out.substr(r.out.find('\n') + 1);
    EXPECT_TRUE(first.starts_with("   5.00 MB    5.00 MB back  Other       " + (h.dir / "many/huge.dat") + "\n")) << first;

    auto none = h.run({"search", h.dir.path(), "zzz-nothing"});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "0 matches\n");

    auto failed = h.run({"search", h.dir / "gone", "dat"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "");
}
