/*
 * Tests the game-finding code in games: the tokenizer that flattens Steam's quoted key-value text
 * into ordered pairs, the reading of one app manifest into a Game, the finding of library folders
 * and their manifests under a home folder, and the process-wide table that remember fills and
 * about queries by path. Most tests are tables of cases run under SCOPED_TRACE, so a failure names
 * its case. The file-system tests build real folders, links and FIFOs in a TempDir. The last test
 * forks so that a detached thread can still be running when std::exit runs in a child, and the
 * parent checks only the exit status.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/games.h"
#include "tests/support/fixtures.h"
#include "tests/support/run.h"

namespace {

using games::Pairs;
using testing_support::TempDir;
using namespace std::string_literals;

// Each case pins one tokenizer rule. A backslash keeps only the next character, so \n becomes the
// letter n. A string still open at the end of the text yields what it has. Only quoted strings
// count. A string followed by { is a block name, not a key, which is why "c" in the odd-string
// case pairs with nothing. Keys are lower-cased, É included, while values keep their case.
TEST(Vdf, Tokens) {
    struct Case {
        const char* name;
        std::string text;
        Pairs want;
    };
    const Case cases[] = {
        {"escaped backslash", R"("path" "C:\\Games")", {{"path", R"(C:\Games)"}}},
        {"escaped quote", R"("k" "say \"hi\"")", {{"k", R"(say "hi")"}}},
        {"backslash n is the letter n", R"("k" "a\nb")", {{"k", "anb"}}},
        {"trailing backslash ends the string", "\"k\" \"abc\\", {{"k", "abc"}}},
        {"unterminated last string", "\"k\" \"abc", {{"k", "abc"}}},
        {"block name starts no pair", R"("AppState" { "appid" "570" "name" "Dota" })",
         {{"appid", "570"}, {"name", "Dota"}}},
        {"nested blocks flatten in file order", R"("a" { "0" { "path" "/x" } "1" { "path" "/y" } })",
         {{"path", "/x"}, {"path", "/y"}}},
        {"unquoted words ignored", "key \"a\" word \"b\" // \"c\"", {{"a", "b"}}},
        {"odd string before a block", R"("a" "b" "c" { "d" "e" })", {{"a", "b"}, {"d", "e"}}},
        {"braces inside a string", R"("k" "{x}")", {{"k", "{x}"}}},
        {"empty strings pair", R"("" "")", {{"", ""}}},
        {"keys lower-cased, values kept", R"("InstallDir" "Dota 2" "ÉCOLE" "ÉCOLE")",
         {{"installdir", "Dota 2"}, {"école", "ÉCOLE"}}},
        {"lone key at the end", R"("a" "b" "c")", {{"a", "b"}}},
        {"empty text", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The wanted lists keep duplicates and file order, as the two path pairs of the
        // nested-blocks case show, so both are part of the comparison.
        EXPECT_EQ(games::vdf_pairs(c.text), c.want);
    }
}

// Builds a tab-indented AppState manifest with appid fixed at 570 and the three given values
// placed between quotes as they are, with no escaping, so a backslash in installdir reaches the
// tokenizer as an escape.
std::string manifest(std::string_view installdir, std::string_view name, std::string_view played) {
    return "\"AppState\"\n{\n\t\"appid\"\t\t\"570\"\n\t\"name\"\t\t\"" + std::string(name) +
           "\"\n\t\"installdir\"\t\t\"" + std::string(installdir) + "\"\n\t\"LastPlayed\"\t\t\"" +
           std::string(played) + "\"\n}\n";
}

// A game needs an app id and an install folder that is one plain non-empty name. A folder of ..,
// one with a slash, one with a backslash, or one holding a NUL gives nothing; the text a\\b reads
// as a\b. A single dot is let through. The folder is the library path, then steamapps/common, then
// the install folder. The name falls back to the install folder when it is empty or absent. Only
// the first pair of each lower-cased key is used, as the first-pairs-win and later-name cases
// show.
TEST(Manifest, InstallFolderAndName) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> folder;  // none: no game
        std::string game_name;
    };
    const Case cases[] = {
        {"plain", manifest("dota 2 beta", "Dota 2", "1"), "/lib/steamapps/common/dota 2 beta", "Dota 2"},
        {"parent folder", manifest("..", "X", "1"), std::nullopt, ""},
        {"slash", manifest("a/b", "X", "1"), std::nullopt, ""},
        {"backslash", manifest(R"(a\\b)", "X", "1"), std::nullopt, ""},
        {"empty", manifest("", "X", "1"), std::nullopt, ""},
        {"NUL byte", manifest("a\0b"s, "X", "1"), std::nullopt, ""},
        {"single dot passes", manifest(".", "X", "1"), "/lib/steamapps/common/.", "X"},
        {"empty name falls back", manifest("Game", "", "1"), "/lib/steamapps/common/Game", "Game"},
        {"missing name falls back", R"("appid" "1" "installdir" "Game")", "/lib/steamapps/common/Game", "Game"},
        {"later name not looked at", R"("appid" "1" "name" "" "installdir" "G" "name" "Late")",
         "/lib/steamapps/common/G", "G"},
        {"first pairs win", R"("AppID" "1" "InstallDir" "First" "installdir" "Second")",
         "/lib/steamapps/common/First", "First"},
        {"no app id", R"("installdir" "Game")", std::nullopt, ""},
        {"no install folder", R"("appid" "1" "name" "N")", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto g = games::from_manifest(c.text, "/lib");
        ASSERT_EQ(g.has_value(), c.folder.has_value());
        if (!g) continue;
        EXPECT_EQ(g->folder, *c.folder);
        EXPECT_EQ(g->name, c.game_name);
        EXPECT_EQ(g->launcher, games::STEAM);
    }
    // A library path ending in a slash still gives a folder with no doubled slash.
    auto g = games::from_manifest(manifest("Game", "N", "1"), "/mnt/games/");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->folder, "/mnt/games/steamapps/common/Game");
    EXPECT_EQ(g->appid, "570");
}

// Only a plain positive decimal number that fits in int64_t is a time, and a leading + is allowed.
// Zero, a minus sign, blanks, stray characters, a lone + and anything past INT64_MAX give nullopt.
// Each value is checked through read_last_played and as the LastPlayed field of a full manifest,
// where a bad time still leaves a valid game.
TEST(Manifest, LastPlayed) {
    struct Case {
        const char* value;
        std::optional<int64_t> want;
    };
    const Case cases[] = {
        {"0", std::nullopt},
        {"-5", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"12a", std::nullopt},
        {" 5", std::nullopt},
        {"+1700000000", 1700000000},
        {"1700000000", 1700000000},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"-9223372036854775808", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(games::read_last_played(c.value), c.want);
        auto g = games::from_manifest(manifest("G", "N", c.value), "/lib");
        ASSERT_TRUE(g);
        EXPECT_EQ(g->last_played, c.want);
    }
    // A manifest with no LastPlayed key has no time either.
    EXPECT_EQ(games::from_manifest(R"("appid" "1" "installdir" "G")", "/lib")->last_played, std::nullopt);
}

// The app id is percent-encoded into the link. Letters, digits and - _ . ~ stay as they are, and
// every other byte becomes % and two upper-case hex digits: a space becomes %20, and the two UTF-8
// bytes of é become %C3%A9. An id therefore cannot add arguments, path parts or a query to the
// link. An empty id gives the bare prefix.
TEST(Manifest, UninstallLink) {
    struct Case {
        const char* appid;
        const char* want;
    };
    const Case cases[] = {
        {"570", "steam://uninstall/570"},
        {"", "steam://uninstall/"},
        {"a-b_c.d~e", "steam://uninstall/a-b_c.d~e"},
        {"1 --help", "steam://uninstall/1%20--help"},
        {"1/../x?y#z&$(rm)", "steam://uninstall/1%2F..%2Fx%3Fy%23z%26%24%28rm%29"},
        {"é", "steam://uninstall/%C3%A9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.appid);
        Game g;
        g.appid = c.appid;
        EXPECT_EQ(g.uninstall_link(), c.want);
    }
}

// Keeps only the folders, in list order, so comparing against a wanted list also checks the order
// of games.
std::vector<std::string> folders(const std::vector<Game>& list) {
    std::vector<std::string> out;
    for (const Game& g : list) out.push_back(g.folder);
    return out;
}

// A manifest name is exactly appmanifest_, then any id or none, then a lower-case .acf, with
// nothing before or after.
TEST(SteamFiles, ManifestFileNames) {
    struct Case {
        const char* name;
        bool want;
    };
    const Case cases[] = {
        {"appmanifest_570.acf", true}, {"appmanifest_.acf", true},      {"appmanifest.acf", false},
        {"appmanifest_570.ACF", false}, {"appmanifest_570.acf.bak", false}, {"xappmanifest_1.acf", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(games::is_manifest_name(c.name), c.want);
    }
}

// One library folder with manifests that are good, unsafe, unreadable and
// not manifests at all; a FIFO named like a manifest must not hang the read.
TEST(SteamFiles, GamesOfOneLibrary) {
    TempDir t;
    std::string lib = t.mkdir("lib");
    t.write("lib/steamapps/appmanifest_570.acf", manifest("Dota", "Dota 2", "1700000000"));
    // Empty name and time 0: the game is kept, named after its folder, with no time.
    t.write("lib/steamapps/appmanifest_.acf", manifest("Blank", "", "0"));
    t.write("lib/steamapps/appmanifest.acf", manifest("Skipped", "S", "1"));
    t.write("lib/steamapps/appmanifest_9.acf.bak", manifest("Backup", "B", "1"));
    // Install folder .. is refused, so the game is dropped.
    t.write("lib/steamapps/appmanifest_10.acf", manifest("..", "Escape", "1"));
    // An install folder holding the byte \xff is refused as well.
    t.write("lib/steamapps/appmanifest_11.acf", "\"appid\" \"11\" \"installdir\" \"Bad\xff\"");
    // A folder carrying a manifest name is skipped rather than read.
    t.mkdir("lib/steamapps/appmanifest_12.acf");
    ASSERT_EQ(::mkfifo((t / "lib/steamapps/appmanifest_13.acf").c_str(), 0644), 0);

    std::vector<Game> found = games::steam_games_in(lib);
    // Sorted by folder because the order of directory entries is not fixed.
    std::sort(found.begin(), found.end(), [](const Game& a, const Game& b) { return a.folder < b.folder; });
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].folder, lib + "/steamapps/common/Blank");
    EXPECT_EQ(found[0].name, "Blank");
    EXPECT_EQ(found[0].last_played, std::nullopt);
    EXPECT_EQ(found[1].folder, lib + "/steamapps/common/Dota");
    EXPECT_EQ(found[1].name, "Dota 2");
    EXPECT_EQ(found[1].appid, "570");
    EXPECT_EQ(found[1].last_played, 1700000000);

    // A library with no steamapps folder gives no games rather than an error.
    EXPECT_TRUE(games::steam_games_in(t / "missing").empty());
}

// The root always comes first, even when entry 0 names it with a trailing slash. Each further path
// is kept as first written, here /mnt/games/ with its slash, and later spellings of the same
// folder (no slash, //, a trailing /.) are dropped. A path with a NUL is dropped. Keys are matched
// after lower-casing, so PATH counts. A path that does not exist is still listed, while a value
// "path" under another key counts for nothing.
TEST(SteamFiles, LibrariesListedOnceEach) {
    TempDir t;
    std::string root = t.mkdir("Steam");
    // The s suffix applies to the whole joined literal, so the \0 in entry 4 stays in the text
    // instead of ending it.
    std::string vdf = "\"libraryfolders\"\n{\n"
                      "\t\"0\" { \"path\" \"" + root + "/\" }\n"
                      "\t\"1\" { \"PATH\" \"/mnt/games/\" \"label\" \"\" }\n"
                      "\t\"2\" { \"path\" \"/mnt/games\" }\n"
                      "\t\"3\" { \"path\" \"/mnt//games/.\" }\n"
                      "\t\"4\" { \"path\" \"/mnt/ga\0mes\" }\n"
                      "\t\"5\" { \"path\" \"/srv/never/made\" \"contentid\" \"path\" }\n"
                      "}\n"s;
    t.write("Steam/steamapps/libraryfolders.vdf", vdf);
    EXPECT_EQ(games::steam_libraries(root), (std::vector<std::string>{root, "/mnt/games/", "/srv/never/made"}));

    std::string bad = t.mkdir("Bad");
    // A file whose only path holds the byte \xff adds nothing, and a root with no file at all
    // still gives itself.
    t.write("Bad/steamapps/libraryfolders.vdf", "\"path\" \"/mnt/\xff\"");
    EXPECT_EQ(games::steam_libraries(bad), std::vector<std::string>{bad});
    EXPECT_EQ(games::steam_libraries(t / "missing"), std::vector<std::string>{t / "missing"});
}

// Both Steam roots, one a link to the other: two different paths, so every
// game of the root comes twice; a further library named by both roots, once
// with a trailing "/", is read once.
TEST(SteamFiles, InstalledAcrossBothRoots) {
    TempDir t;
    std::string home = t.path();
    std::string root = t.mkdir(".local/share/Steam");
    std::string lib = t.mkdir("games");
    t.write(".local/share/Steam/steamapps/libraryfolders.vdf",
            "\"libraryfolders\" { \"0\" { \"path\" \"" + lib + "\" } \"1\" { \"path\" \"" + lib + "/\" } }");
    t.write(".local/share/Steam/steamapps/appmanifest_1.acf", manifest("One", "One", "1"));
    t.write("games/steamapps/appmanifest_2.acf", manifest("Two", "Two", "1"));
    // .steam/steam is a relative link to the first root.
    t.symlink(".steam/steam", "../.local/share/Steam");

    // The first root's own games come first, then those of its further library, then the linked
    // root's games. The linked root lists the same library, which is already read.
    std::vector<std::string> want = {root + "/steamapps/common/One", lib + "/steamapps/common/Two",
                                     home + "/.steam/steam/steamapps/common/One"};
    EXPECT_EQ(folders(games::installed(home)), want);
    // A home given with a trailing slash gives the same paths, with no doubled slash.
    EXPECT_EQ(folders(games::installed(home + "/")), want);

    TempDir empty;
    EXPECT_TRUE(games::installed(empty.path()).empty());
    // A plain file where the root folder would be yields no games.
    t.write("plain/.local/share/Steam", "a file, not a folder");
    EXPECT_TRUE(games::installed(t / "plain").empty());
}

// remember replaces the whole table. about takes its path apart the same way the remembered
// folders are taken, ignoring doubled slashes, a trailing slash and . parts. So /x/y/. names the
// same game as /x/y, and the later of the two wins. Relative and empty paths, and the parents or
// children of a game folder, find nothing.
TEST(KnownGames, RememberAndAbout) {
    auto game = [](const char* folder, const char* name) {
        Game g;
        g.folder = folder;
        g.name = name;
        g.appid = "1";
        return g;
    };
    std::vector<Game> list = {game("/x/y", "Y"), game("/x/z", "Z"), game("/x/y/.", "Later")};
    games::remember(list);
    struct Case {
        const char* path;
        const char* want;  // nullptr: none
    };
    const Case cases[] = {
        {"/x/y", "Later"}, {"/x//y/", "Later"}, {"/x/./y", "Later"}, {"/x/z", "Z"},
        {"/x/y/w", nullptr}, {"/x", nullptr},  {"x/y", nullptr},     {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto g = games::about(c.path);
        ASSERT_EQ(g.has_value(), c.want != nullptr);
        if (g) {
            EXPECT_EQ(g->name, c.want);
        }
    }
    // A copy: changing it leaves the remembered game alone.
    games::about("/x/z")->name = "changed";
    EXPECT_EQ(games::about("/x/z")->name, "Z");

    // A new list drops every earlier game, and an empty list clears the table.
    games::remember(std::vector<Game>{game("/a", "A")});
    EXPECT_FALSE(games::about("/x/z"));
    EXPECT_TRUE(games::about("/a"));
    games::remember({});
    EXPECT_FALSE(games::about("/a"));
}

}  // namespace

// A scan thread that nothing waits for may still be remembering games while
// the process exits: the table must still be there while exit tears the
// static objects down. The child exits with a thread busy on the table; a
// table destroyed under it would be a use after free that the sanitizers
// report (and abort on).
TEST(KnownGames, TheTableOutlivesTheExitOfTheProcess) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Only the child runs this branch; std::exit ends it, so it never returns to the test
    // framework.
    if (child == 0) {
        // Set only after the thread has gone through the table once, so the exit starts while the
        // table is in use, not before its first call.
        std::atomic<bool> started{false};
        std::thread([&started] {
            // Eight games with distinct folders g0 to g7, so each remember rebuilds a table with
            // several entries.
            std::vector<Game> list(8);
            for (size_t i = 0; i < list.size(); ++i) list[i].folder = "/games/common/g" + std::to_string(i);
            for (;;) {
                games::remember(list);
                (void)games::about("/games/common/g3");
                started = true;
            }
        }).detach();
        while (!started) std::this_thread::yield();
        std::exit(0);  // runs the static destructors while the thread goes on
    }
    // The child must end with status 0, waited for up to 120 seconds.
    EXPECT_EQ(testing_support::wait_exit(child, std::chrono::seconds(120)), 0);
}
