// The subcommands run in-process through the tool's own entry point, on
// small trees served from a table below a real root and in a home of the
// test's own, against their whole output: columns and all.

#include <fcntl.h>
#include <limits.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/in_process.h"
#include "tests/support/fixtures.h"
#include "tests/support/run.h"

using cli_test::env_of;
using cli_test::run;
using testing_support::FAKE_DEV;
using testing_support::FakeEntry;
using testing_support::FakeReader;
using testing_support::Home;
using testing_support::read_text;

namespace {

// The figures of a scan report that change from run to run (the time it
// took, the memory it peaked at), written as placeholders.
std::string steady(const std::string& report) {
    std::string out = std::regex_replace(report, std::regex(R"( in [0-9]+\.[0-9]{2} s, )"), " in S s, ");
    out = std::regex_replace(out, std::regex(R"(\n  peak memory [^\n]*\n)"), "\n  peak memory M\n");
    out = std::regex_replace(out, std::regex(R"("seconds":[0-9]+\.[0-9]{3},)"), "\"seconds\":S,");
    return std::regex_replace(out, std::regex(R"("peak_rss":[0-9]+\})"), "\"peak_rss\":M}");
}

// A scan root of its own in the home, with a reader serving `rows` below it.
struct Scanned {
    Home home;
    std::string root;
    std::shared_ptr<FakeReader> reader;
    explicit Scanned(const std::vector<FakeEntry>& rows, std::string_view name = "scan")
        : root(home.mkdir(name)), reader(std::make_shared<FakeReader>(root, rows)) {}
    kestrane::Env env() const { return env_of(home, reader); }
};

}  // namespace

// The report of a tree with a hard link, an unreadable folder, a folder on
// another volume and a name that is not UTF-8, below a root whose name
// JSON escapes.
TEST(Commands, ScanReportsTheTreeInColumns) {
    Scanned t(
        {
            {"big.bin", kind::FILE, 200000, FAKE_DEV, 77, 2},
            {"sub/small.bin", kind::FILE, 10000},
            {"sub/link.bin", kind::FILE, 200000, FAKE_DEV, 77, 2},
            {"locked/"},
            {"usb", kind::FOLDER, 0, FAKE_DEV + 1},
            {"caf\xC3\xA9 \xFF.txt", kind::FILE, 999},
        },
        "quote\"and\ttab");
    t.reader->fail("locked", EACCES);
    const std::string& r = t.root;
    const std::string json_root = t.home.home() + "/quote\\\"and\\u0009tab";
    auto text = run(t.env(), {"scan", r, "--threads", "2", "--top", "6"});
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.err, "");
    EXPECT_EQ(steady(text.out),
              r + "\n"
              "  7 items (4 files, 3 folders) in S s, 2 threads, fake\n"
              "  peak memory M\n"
              "\n"
              "  on disk          211.0 KB   what du counts\n"
              "  logical          211.0 KB   what the files say they hold\n"
              "  you'd get back       n/a    this reader has no APFS private size\n"
              "  hard links              1   extra names, each file counted once\n"
              "  unreadable              1   folders or items macOS would not show (Full Disk Access shows more)\n"
              "  not entered             1   other volumes and the Data volume's second view\n"
              "\n"
              "  largest here\n"
              "      200.0 KB  big.bin\n"
              "       10.0 KB  sub  (2 items)\n"
              "     999 bytes  caf\xC3\xA9 \xEF\xBF\xBD.txt\n"
              "       0 bytes  locked  (unreadable)\n"
              "       0 bytes  usb  (other volume)\n"
              "\n"
              "  largest files anywhere\n"
              "      200.0 KB  " + r + "/big.bin\n"
              "       10.0 KB  " + r + "/sub/small.bin\n"
              "     999 bytes  " + r + "/caf\xC3\xA9 \xEF\xBF\xBD.txt\n"
              "       0 bytes  " + r + "/sub/link.bin\n");

    auto json = run(t.env(), {"scan", r, "--threads", "2", "--json"});
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.err, "");
    EXPECT_EQ(steady(json.out),
              "{\"root\":\"" + json_root + "\",\"reader\":\"fake\",\"threads\":2,\"seconds\":S,\"items\":7,\"files\":4,"
              "\"dirs\":3,\"alloc\":210999,\"logical\":210999,\"reclaim\":210999,\"reclaim_is_lower_bound\":false,"
              "\"whole_groups\":1,\"whole_group_bytes\":200000,\"private_known_files\":0,\"shared_files\":0,"
              "\"shared_alloc\":0,\"shared_private\":0,\"purgeable_files\":0,\"purgeable_alloc\":0,"
              "\"dataless_files\":0,\"hardlink_dups\":1,\"unreadable\":1,\"peak_rss\":M}\n");

    // --top 0: both headings, no rows.
    auto none = run(t.env(), {"scan", r, "--top", "0"});
    EXPECT_TRUE(steady(none.out).ends_with("\n\n  largest here\n\n  largest files anywhere\n")) << none.out;
}

TEST(Commands, ScanAndFindFailures) {
    Home home;
    const std::string file = home.write("plain.txt");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    };
    const std::string missing = home / "nope";
    for (const Case& c : std::vector<Case>{
             {"scan of a file", {"scan", file}, "kestrane: could not scan " + file + ": not a folder\n"},
             {"scan of nothing", {"scan", missing},
              "kestrane: could not scan " + missing + ": No such file or directory (os error 2)\n"},
             {"find of nothing", {"find", missing},
              "kestrane: could not scan " + missing + ": No such file or directory (os error 2)\n"},
             {"search of nothing", {"search", missing, "dat"},
              "kestrane: could not scan " + missing + ": No such file or directory (os error 2)\n"},
             {"ls of nothing", {"ls", "no/such/dir"},
              "kestrane: could not list no/such/dir: No such file or directory (os error 2)\n"},
         }) {
        SCOPED_TRACE(c.name);
        auto r = run(env_of(home), c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

// Classes in class order, then one empty line, then the rows largest first.
TEST(Commands, FindListsClassesThenRows) {
    Scanned t({
        {"proj/package-lock.json", kind::FILE, 2000},
        {"proj/node_modules/left-pad/index.js", kind::FILE, 50000},
        {".cache/pip/wheel", kind::FILE, 9000},
        {"docs/notes.txt", kind::FILE, 100},
    });
    // The scanned folder is the home: the rules look for the caches there.
    kestrane::Env env = t.env();
    env.home = t.root;
    const std::string& r = t.root;
    const std::string rows = "   50.0 KB back    50.0 KB on disk  RX-041  Installed packages  " + r +
                             "/proj/node_modules\n"
                             "   9.00 KB back    9.00 KB on disk  RX-024  pip cache  " + r + "/.cache/pip\n";
    const std::string classes = "A tool makes it again: 1 items, 9.00 KB on disk, 9.00 KB back\n"
                                "Build output you can rebuild: 1 items, 50.0 KB on disk, 50.0 KB back\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string out;
    };
    for (const Case& c : std::vector<Case>{
             {"all rows", {"find", r}, classes + "\n" + rows},
             {"the first row", {"find", r, "--top", "1"}, classes + "\n" + rows.substr(0, rows.find('\n') + 1)},
             {"no rows", {"find", r, "--top", "0"}, classes + "\n"},
         }) {
        SCOPED_TRACE(c.name);
        auto got = run(env, c.args);
        EXPECT_EQ(got.status, 0);
        EXPECT_EQ(got.err, "");
        EXPECT_EQ(got.out, c.out);
    }
    Scanned docs({{"notes.txt", kind::FILE, 100}});
    auto nothing = run(docs.env(), {"find", docs.root});
    EXPECT_EQ(nothing.status, 0);
    EXPECT_EQ(nothing.out, "\n");
}

// A home reached through a symbolic link: the tree names the home folder by
// its canonical path, and find and search answer as with that path.
TEST(Commands, HomeReachedThroughALink) {
    Scanned t({
        {".rustup/toolchains/x/target/a", kind::FILE, 4096},
        {".rustup/toolchains/x/Cargo.toml", kind::FILE, 10},
        {".cache/pip/a", kind::FILE, 4096},
        {"Documents/note.txt", kind::FILE, 4096},
    });
    const std::string& r = t.root;
    t.home.dir().symlink("link", "home/scan");
    for (const std::string& home : {r, t.home.dir() / "link"}) {
        SCOPED_TRACE(home);
        kestrane::Env env = t.env();
        env.home = home;
        // The pip cache alone: the build folder inside .rustup is the tool's.
        auto find = run(env, {"find", r});
        EXPECT_EQ(find.out, "A tool makes it again: 1 items, 4.10 KB on disk, 4.10 KB back\n\n"
                            "   4.10 KB back    4.10 KB on disk  RX-024  pip cache  " + r + "/.cache/pip\n");
        auto search = run(env, {"search", r, "in my documents"});
        EXPECT_EQ(search.out, "1 matches\n   4.10 KB    4.10 KB back  Your files  " + r + "/Documents/note.txt\n");
    }
}

// Problems of the query go to standard error and the rest of it runs; the
// count is of every match, the rows only as many as asked; a label longer
// than its column pushes the path along.
TEST(Commands, SearchRunsWhatParsedAndReportsProblems) {
    std::vector<FakeEntry> rows;
    for (int k = 0; k < 300; ++k) rows.push_back({"many/f" + std::to_string(k) + ".dat", kind::FILE, 2000});
    rows.push_back({"many/huge.dat", kind::FILE, 5000000});
    rows.push_back({".colima/disk.dat", kind::FILE, 3000});
    Scanned t(rows);
    kestrane::Env env = t.env();
    env.home = t.root;
    const std::string& r = t.root;

    auto got = run(env, {"search", r, "size>zz dat", "--top", "4"});
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.err, "query: \"size>zz\": write a size like 500m or 2g\n");
    EXPECT_EQ(got.out, "302 matches\n"
                       "   5.00 MB    5.00 MB back  Other       " + r + "/many/huge.dat\n"
                       "   3.00 KB    3.00 KB back  System and app data  " + r + "/.colima/disk.dat\n"
                       "   2.00 KB    2.00 KB back  Other       " + r + "/many/f0.dat\n"
                       "   2.00 KB    2.00 KB back  Other       " + r + "/many/f1.dat\n");

    auto none = run(env, {"search", r, "zzz-nothing"});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.err, "");
    EXPECT_EQ(none.out, "0 matches\n");
}

// ls shows what the reader reports, largest first (ties in listing order):
// exact bytes, the clone facts and flags in hexadecimal, a "/" after folders,
// a folder's own entry rather than its contents.
TEST(Commands, LsListsEntriesAsReported) {
    FakeEntry cloned{"clone.img", kind::FILE, 9000};
    cloned.private_bytes = 1000;
    cloned.clone_id = 0xbeef;
    cloned.clone_refs = 3;
    FakeEntry odd{"odd\xFF", kind::FILE, 0};
    odd.flags = 1;
    FakeEntry sub{"sub", kind::FOLDER, 4096};
    Scanned t({{"a.txt", kind::FILE, 4096}, cloned, sub, {"sub/inner", kind::FILE, 99999}, odd, {"empty/"}});
    const std::string header = "     logical      on disk      private           clone id refs  flags  name\n";
    auto full = run(t.env(), {"ls", t.root});
    EXPECT_EQ(full.status, 0);
    EXPECT_EQ(full.err, "");
    EXPECT_EQ(full.out, header +
                            "        9000         9000         1000               beef    3      0  clone.img\n"
                            "        4096         4096         4096                  0    0      0  a.txt\n"
                            "           0         4096         4096                  0    0      0  sub/\n"
                            "           0            0            0                  0    0      1  odd\xEF\xBF\xBD\n"
                            "           0            0            0                  0    0      0  empty/\n");
    for (bool portable : {false, true}) {
        SCOPED_TRACE(portable);
        std::vector<std::string> args{"ls", t.root + "/empty"};
        if (portable) args.push_back("--portable");
        auto empty = run(t.env(), args);
        EXPECT_EQ(empty.status, 0);
        EXPECT_EQ(empty.out, header);
    }
}

TEST(Commands, TrashAndPutBack) {
    Home home;
    const kestrane::Env env = env_of(home);
    const std::string item = home.write("work/report draft.txt", "keep me");
    const std::string trashed = home.files() + "/report draft.txt";
    auto moved = run(env, {"trash", item});
    EXPECT_EQ(moved.status, 0);
    EXPECT_EQ(moved.err, "");
    EXPECT_EQ(moved.out, trashed + "\n");
    EXPECT_EQ(read_text(trashed), "keep me");
    EXPECT_EQ(read_text(home.info() + "/report draft.txt.trashinfo"),
              "[Trash Info]\nPath=" + sys::encode(item) + "\nDeletionDate=" + testing_support::fixed_date() + "\n");

    // Putting back onto a path that is taken leaves both files untouched.
    home.write("work/report draft.txt", "newer");
    auto blocked = run(env, {"put-back", trashed, item});
    EXPECT_EQ(blocked.status, 1);
    EXPECT_EQ(blocked.out, "");
    EXPECT_EQ(blocked.err, "kestrane: " + item + " already exists\n");
    EXPECT_EQ(read_text(item), "newer");
    EXPECT_EQ(read_text(trashed), "keep me");

    ASSERT_EQ(::unlink(item.c_str()), 0);
    auto back = run(env, {"put-back", trashed, item});
    EXPECT_EQ(back.status, 0);
    EXPECT_EQ(back.out, "");
    EXPECT_EQ(back.err, "");
    EXPECT_EQ(read_text(item), "keep me");
    EXPECT_EQ(::access(trashed.c_str(), F_OK), -1);

    auto missing = run(env, {"trash", home / "no such file"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_TRUE(missing.err.starts_with("kestrane: ")) << missing.err;
    EXPECT_TRUE(missing.err.ends_with("No such file or directory (os error 2)\n")) << missing.err;
}

// Put back follows no link in the original's folders; the command line
// resolves the ones the user typed first, so they still lead where they do.
TEST(Commands, PutBackThroughLinksTheUserTyped) {
    struct Case {
        const char* name;
        const char* removed;  // under the home's "real" folder, after the move
        const char* typed;    // the original as typed, under the home
    };
    const Case cases[] = {
        {"a link to the folder", "", "link/docs/x"},
        {"a link, then folders that are missing", "docs", "link/docs/x"},
        {"a link to a link", "", "again/docs/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home home;
        const kestrane::Env env = env_of(home);
        const std::string item = home.write("real/docs/x", "keep me");
        home.dir().symlink("home/link", home / "real");
        home.dir().symlink("home/again", "link");
        auto moved = run(env, {"trash", item});
        ASSERT_EQ(moved.status, 0) << moved.err;
        if (*c.removed) testing_support::remove_all(home / "real/" + c.removed);
        auto back = run(env, {"put-back", home.files() + "/x", home / c.typed});
        EXPECT_EQ(back.status, 0);
        EXPECT_EQ(back.out, "");
        EXPECT_EQ(back.err, "");
        EXPECT_EQ(read_text(item), "keep me");
        struct stat st;
        ASSERT_EQ(::lstat((home / "link").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
}

TEST(Commands, TrashThroughALinkUsesTheTrashOfTheVolumeItLiesOn) {
    Home h;
    const std::string vol = h.dir().mkdir("vol");
    const std::string own = ".Trash-" + std::to_string(::getuid());
    std::optional<std::string> got = testing_support::in_mount_namespace([&]() -> std::string {
        if (::mount("kestrane-test", vol.c_str(), "tmpfs", 0, "mode=0755") != 0) ::_exit(77);
        h.dir().write("vol/d/sub/item", "keep me");
        // The link lies on the home folder's device, the item on the volume.
        h.dir().symlink("link", vol + "/d/sub");
        auto moved = run(env_of(h), {"trash", h.dir() / "link/item"});
        std::string out = "status " + std::to_string(moved.status) + ": " + moved.out + moved.err;
        struct stat st;
        out += ::lstat((vol + "/d/sub/" + own).c_str(), &st) == 0 ? "a trash where the link points\n" : "";
        auto listed = testing_support::run_program({"/usr/bin/trash-list"}, h.vars());
        out += listed.out.find(" " + vol + "/d/sub/item\n") != std::string::npos ? "listed\n" : listed.out;
        return out;
    });
    if (!got) GTEST_SKIP() << "cannot mount a tmpfs here";
    EXPECT_EQ(*got, "status 0: " + vol + "/" + own + "/files/item\nlisted\n");
}

TEST(Commands, FactsShowsAFileHeldOpenAfterDeletion) {
    Home home;
    std::string doomed = home.write("held.log", std::string(5000000, 'x'));
    int fd = ::open(doomed.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::unlink(doomed.c_str()), 0);
    auto r = run(env_of(home), {"facts"});
    ::close(fd);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out.starts_with("Data volume: ")) << r.out;
    EXPECT_NE(r.out.find(" available with purgeable (0 bytes purgeable)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nLocal snapshots: 0\nFull Disk Access: true\nDeleted but still open: "), std::string::npos)
        << r.out;
    // This process holds the file; its row names the process and the file
    // by its former path.
    const std::string comm = read_text("/proc/self/comm");
    EXPECT_NE(r.out.find("\n     5.00 MB  " + comm.substr(0, comm.size() - 1) + "  " + doomed + "\n"), std::string::npos)
        << r.out;
}

TEST(Commands, AppsListsDesktopEntriesInColumns) {
    Home home;
    home.write(".local/share/applications/org.example.Kaffe.desktop",
               "[Desktop Entry]\nType=Application\nName=K\xC3\xA4" "ffe\nExec=kaffe\n");
    auto r = run(env_of(home), {"apps"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Padding counts characters: the name with an umlaut still fills 34
    // columns; the third column is empty and the status too.
    const std::string row = "K\xC3\xA4" "ffe" + std::string(34 - 5, ' ') + " org.example.Kaffe" +
                            std::string(44 - 17, ' ') + " " + std::string(12, ' ') + " \n";
    EXPECT_TRUE(r.out.starts_with(row) || r.out.find("\n" + row) != std::string::npos) << r.out;
}

// Folders nested 3,000 deep (each named "dd"), with one 100 KB file at the
// bottom: the path to it is more than twice the longest the kernel takes.
class DeepTree : public ::testing::Test {
protected:
    static constexpr int LEVELS = 3000;
    Home home;
    const kestrane::Env env = env_of(home);
    const std::string root = home.mkdir("deep");
    const testing_support::Nest nest{root, "dd", LEVELS};
    const std::string& deepest = nest.deepest();
    const std::string leaf = deepest + "/leaf.bin";
    const std::string body = std::string(100 * 1024, 'x');

    void SetUp() override {
        testing_support::write_deep(leaf, body);
        ASSERT_GT(leaf.size(), 2u * PATH_MAX);
    }
};

TEST_F(DeepTree, ScanCountsEveryFolderAndTheFileAsDuDoes) {
    auto du = testing_support::run_program({"/usr/bin/du", "-sB1", root});
    ASSERT_EQ(du.status, 0) << du.err;
    struct stat own;
    ASSERT_EQ(::stat(root.c_str(), &own), 0);
    // du counts the root folder's own blocks; the scan counts what is in it.
    const uint64_t want = std::stoull(du.out) - static_cast<uint64_t>(own.st_blocks) * 512;

    auto scanned = run(env, {"scan", "--json", root});
    ASSERT_EQ(scanned.status, 0) << scanned.err;
    auto field = [&](const std::string& key) {
        std::smatch m;
        if (!std::regex_search(scanned.out, m, std::regex("\"" + key + "\":([0-9]+)"))) return std::string("none");
        return m[1].str();
    };
    EXPECT_EQ(field("dirs"), std::to_string(LEVELS));
    EXPECT_EQ(field("files"), "1");
    EXPECT_EQ(field("items"), std::to_string(LEVELS + 1));
    EXPECT_EQ(field("unreadable"), "0");
    EXPECT_EQ(field("logical"), std::to_string(body.size()));
    EXPECT_EQ(field("alloc"), std::to_string(want));
}

TEST_F(DeepTree, SearchFindsTheFileAtTheBottom) {
    auto found = run(env, {"search", root, "leaf"});
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_TRUE(found.out.starts_with("1 matches\n")) << found.out.substr(0, 200);
    EXPECT_TRUE(found.out.ends_with(leaf + "\n"));
}

TEST_F(DeepTree, LsListsTheDeepestFolder) {
    auto listed = run(env, {"ls", deepest});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.err, "");
    std::istringstream lines(listed.out);
    std::string header, row, rest;
    std::getline(lines, header);
    std::getline(lines, row);
    EXPECT_FALSE(std::getline(lines, rest));
    EXPECT_TRUE(row.starts_with("      102400 ")) << row;
    EXPECT_TRUE(row.ends_with("  leaf.bin")) << row;
}

TEST_F(DeepTree, TheDeepestFileGoesToTheTrashAndComesBack) {
    const std::string trashed = home.files() + "/leaf.bin";
    auto moved = run(env, {"trash", leaf});
    ASSERT_EQ(moved.status, 0) << moved.err;
    EXPECT_EQ(moved.out, trashed + "\n");
    EXPECT_FALSE(testing_support::lstat_deep(leaf).has_value());
    EXPECT_EQ(read_text(trashed), body);
    EXPECT_EQ(read_text(home.info() + "/leaf.bin.trashinfo"), sys::info_text(leaf, testing_support::fixed_date()));
    std::optional<sys::TrashRecord> record = sys::read_record(trashed);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->original, leaf);

    auto back = run(env, {"put-back", trashed, leaf});
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(back.err, "");
    EXPECT_EQ(testing_support::read_deep(leaf), body);
    EXPECT_EQ(testing_support::names_in(home.files()), std::vector<std::string>{});
    EXPECT_EQ(testing_support::names_in(home.info()), std::vector<std::string>{});
}
