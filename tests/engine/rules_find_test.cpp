/*
 * Tests the rule engine that picks reclaimable folders. Version keys and pin files decide which
 * installed versions stay. rules::find matches home, absolute, project and nested places in a
 * built tree and keeps only the outermost findings, largest first; games::about remembers games
 * claimed by the latest find. plain_find rebuilds the same findings with one walk per rule, and a
 * seeded random test compares the two. find reads pin files and game manifests under the home it
 * is given, so tests that need them write them into a temporary home.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

#include "engine/games.h"
#include "engine/rules.h"
#include "tests/support/fixtures.h"

namespace {

using testing_support::build_tree;
using testing_support::TempDir;
using testing_support::TreeRow;
using Rows = std::vector<TreeRow>;
using Texts = std::vector<std::string>;

// Findings as "RX-040 /home/u/p/target", in the order returned.
Texts described(const Tree& t, const std::vector<Finding>& found) {
    Texts out;
    // Prints the id of the rule at the finding's index in RULES, then the node's full path.
    for (const Finding& f : found) out.push_back(std::string(rules::RULES[f.rule].id) + " " + t.path(f.node));
    return out;
}

Texts find_in(const Tree& t, std::string_view home) { return described(t, rules::find(t, home)); }

// The trees below use the home /home/u, which must not exist on the machine
// running the tests: find reads Steam's files and pin files under home.
constexpr const char* HOME = "/home/u";

// ---- version keys and pins ------------------------------------------------

TEST(VersionKey, NumbersOfEachPiece) {
    constexpr uint64_t MAX = UINT64_MAX;
    struct Case {
        const char* name;
        std::string_view text;
        std::vector<uint64_t> want;
    };
    // Each dot-separated piece counts the digits at its very start. A piece that starts with a
    // letter, is empty or is too large for 64 bits counts 0. For example, "pypy3.9-7.3.11" splits
    // into pypy3, 9-7, 3 and 11, giving 0, 9, 3, 11.
    const Case cases[] = {
        {"plain", "3.11.4", {3, 11, 4}},
        {"suffix after digits", "3.12-dev", {3, 12}},
        {"leading letters give 0", "pypy3.9-7.3.11", {0, 9, 3, 11}},
        {"empty name is one empty piece", "", {0}},
        {"empty pieces", "1..2.", {1, 0, 2, 0}},
        {"largest value", "18446744073709551615", {MAX}},
        {"overflow gives 0", "18446744073709551616.1", {0, 1}},
        {"long overflow gives 0", "99999999999999999999999", {0}},
        {"leading zeros", "007.010", {7, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rules::version_key(c.text), c.want);
    }
}

TEST(VersionKey, NewestOfAList) {
    struct Case {
        const char* name;
        Texts names;
        std::optional<size_t> want;
    };
    // newest returns the index of the newest name. Every leading v is dropped, keys compare piece
    // by piece, a key that is a prefix of another is older, and a tie goes to the later index. So
    // {"v9.0","v10.0","v2.0"} gives 1, because 10 beats 9 and 2 numerically.
    const Case cases[] = {
        {"shorter key is older", {"3.11.0", "3.11"}, 0},
        {"shorter key is older, either order", {"3.11", "3.11.0"}, 1},
        {"tie: the later name wins", {"v18.0.0", "18.0.0"}, 1},
        {"tie: the later name wins, reversed", {"18.0.0", "v18.0.0"}, 1},
        {"numeric, not textual", {"v9.0", "v10.0", "v2.0"}, 1},
        {"every leading v is dropped", {"vv20", "v19"}, 0},
        {"overflowing piece counts as 0", {"99999999999999999999", "1"}, 1},
        {"empty list", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rules::newest(c.names), c.want);
    }
}

TEST(VersionPins, NamesToKeep) {
    const Texts nvm = {"v16.20.2", "v18.17.0", "v18.20.1", "v20.11.0"};
    const Texts pyenv = {"3.11.4", "3.110.0", "3.12.1", "pypy3.9-7.3.11"};
    const Texts none;
    struct Case {
        const char* name;
        const Texts& names;
        std::optional<std::string> pin;  // none: no pin file
        Texts want;
    };
    const Case cases[] = {
        {"major pin", nvm, "18\n", {"v18.20.1"}},
        {"lts alias selects nothing", nvm, "lts/*\n", {"v20.11.0"}},
        {"system is skipped", nvm, "system\n", {"v20.11.0"}},
        {"no pin file", nvm, std::nullopt, {"v20.11.0"}},
        {"empty pin file", nvm, "", {"v20.11.0"}},
        {"v prefix, CRLF and spaces", nvm, "  v18.17 \r\n", {"v18.17.0"}},
        {"one kept name per line", nvm, "16\n\nsystem\n20.11.0", {"v16.20.2", "v20.11.0"}},
        {"a line may repeat a name", nvm, "18\n18.20", {"v18.20.1", "v18.20.1"}},
        {"a prefix must end at a dot", nvm, "1\n", {"v20.11.0"}},
        {"3.11 is not 3.110", pyenv, "3.11", {"3.11.4"}},
        {"unicode white space trimmed", pyenv, "\u00a03.12\u2003\n", {"3.12.1"}},
        {"nothing to keep without names", none, "18", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh folder. The pin path is passed even when no file is written
        // there, which is the missing-file case.
        TempDir t;
        std::string pin = t / "pin";
        if (c.pin) t.write("pin", *c.pin);
        EXPECT_EQ(rules::in_use(c.names, pin), c.want);
    }
}

// A pin file is the user's: a FIFO or a folder there must neither block nor
// count as a pin.
TEST(VersionPins, UnreadablePinCountsAsEmpty) {
    const Texts nvm = {"v16.20.2", "v18.20.1"};
    TempDir t;
    // Opening a FIFO for reading waits for a writer, so the test would hang if in_use opened it
    // that way. Both the FIFO and the folder fall back to the newest name, v18.20.1.
    ASSERT_EQ(::mkfifo((t / "fifo").c_str(), 0644), 0);
    t.mkdir("folder");
    for (const char* name : {"fifo", "folder"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(rules::in_use(nvm, t / name), Texts{"v18.20.1"});
    }
}

// The version rules end to end, with a fake home holding the pin files.
TEST(RulesFind, VersionManagers) {
    // The .DS_Store file and the empty v12.0.0 folder are no versions, and neither appears among
    // the claimed names.
    const Rows nvm = {{".nvm/versions/node/v16.20.2/bin/node", 10},
                      {".nvm/versions/node/v18.17.0/bin/node", 10},
                      {".nvm/versions/node/v18.20.1/bin/node", 10},
                      {".nvm/versions/node/v20.11.0/bin/node", 10},
                      {".nvm/versions/node/.DS_Store", 10},
                      {".nvm/versions/node/v12.0.0/", 0}};
    struct Case {
        const char* name;
        Rows rows;
        std::optional<std::string> nvm_pin;
        std::optional<std::string> pyenv_pin;
        Texts want;  // claimed names, sorted
    };
    // The claimed names are those not kept. With pin 18 only v18.20.1 stays, so even the newest,
    // v20.11.0, is claimed. A lone real version is kept, since a pin naming nothing installed
    // falls back to the newest. An empty version folder, even one with blocks of its own, does not
    // count as a second version.
    const Case cases[] = {
        {"pin 18", nvm, "18\n", {}, {"v16.20.2", "v18.17.0", "v20.11.0"}},
        {"pin lts", nvm, "lts/*\n", {}, {"v16.20.2", "v18.17.0", "v18.20.1"}},
        {"pin system", nvm, "system\n", {}, {"v16.20.2", "v18.17.0", "v18.20.1"}},
        {"no pin", nvm, {}, {}, {"v16.20.2", "v18.17.0", "v18.20.1"}},
        {"single pyenv version", {{".pyenv/versions/3.11.4/bin/python", 10}}, {}, "3.12\n", {}},
        {"single pyenv version besides an empty one",
         {{".pyenv/versions/3.11.4/bin/python", 10}, {".pyenv/versions/3.12.0/", 0}},
         {},
         {},
         {}},
        {"an empty version folder with blocks of its own is no version",
         {{".pyenv/versions/3.11.4/bin/python", 10}, {".pyenv/versions/3.12.0", 4096, 0, kind::FOLDER}},
         {},
         "3.12\n",
         {}},
        {"two pyenv versions", {{".pyenv/versions/3.11.4/x", 10}, {".pyenv/versions/3.12.1/x", 10}}, {}, "3.11", {"3.12.1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        if (c.nvm_pin) home.write(".nvm/alias/default", *c.nvm_pin);
        if (c.pyenv_pin) home.write(".pyenv/version", *c.pyenv_pin);
        Tree t = build_tree(home.path(), c.rows);
        Texts got;
        // Only names are compared, sorted, so neither the rule id nor the result order matters
        // here.
        for (const Finding& f : rules::find(t, home.path())) got.push_back(std::string(t.name(f.node)));
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.want);
    }
}

// ---- where project and nested folders count --------------------------------

TEST(RulesFind, ProjectPlaces) {
    // Four copies of one project shape, a build folder beside its marker file, sit at different
    // places on one disk.
    const Rows everywhere = {
        {"home/u/p/node_modules/x.js", 10}, {"home/u/p/package-lock.json", 1},
        {"srv/app/node_modules/x.js", 10},  {"srv/app/package-lock.json", 1},
        {"opt/app/node_modules/x.js", 10},  {"opt/app/package-lock.json", 1},
        {"usr/src/k/target/x", 10},         {"usr/src/k/Cargo.toml", 1},
    };
    // Keeps the rows under a prefix with the prefix stripped, so a case can scan from that deeper
    // root. For example, "srv/" turns "srv/app/node_modules/x.js" into "app/node_modules/x.js".
    auto under = [&](std::string_view prefix) {
        Rows rows;
        for (const TreeRow& r : everywhere)
            if (r.path.starts_with(prefix)) rows.push_back({r.path.substr(prefix.size()), r.size});
        return rows;
    };
    struct Case {
        const char* name;
        std::string root;
        Rows rows;
        Texts want;
    };
    // On a whole-disk scan only projects under home count. With home outside the tree, any root
    // that is not a system folder such as /opt or /usr counts. A pre-claimed tool folder (.rustup,
    // not .m2) above a project, or a bundle component like App.app or x.bundle, shuts project
    // rules out; a component named just .app does not. When two rules fit a folder, the earlier
    // one in RULES claims it.
    const Case cases[] = {
        {"whole disk: only inside home", "/", everywhere, {"RX-041 /home/u/p/node_modules"}},
        {"home not scanned, not a system folder", "/srv", under("srv/"), {"RX-041 /srv/app/node_modules"}},
        {"system folder /opt/app", "/opt/app", under("opt/app/"), {}},
        {"system folder /usr/src", "/usr/src", under("usr/src/"), {}},
        {".m2 is no tool folder",
         "/",
         {{"home/u/.m2/work/x/target/a", 10}, {"home/u/.m2/work/x/pom.xml", 1}},
         {"RX-185 /home/u/.m2/work/x/target"}},
        {".rustup is a tool folder", "/", {{"home/u/.rustup/x/target/a", 10}, {"home/u/.rustup/x/pom.xml", 1}}, {}},
        {"inside an application bundle",
         "/",
         {{"home/u/Projects/App.app/src/target/a", 10}, {"home/u/Projects/App.app/src/Cargo.toml", 1}},
         {}},
        {"a folder named just .app is no bundle",
         "/",
         {{"home/u/Projects/.app/src/target/a", 10}, {"home/u/Projects/.app/src/Cargo.toml", 1}},
         {"RX-040 /home/u/Projects/.app/src/target"}},
        {"a bundle far above",
         "/",
         {{"x.bundle/home/u/p/target/a", 10}, {"x.bundle/home/u/p/Cargo.toml", 1}},
         {}},
        {"the earlier of two build rules wins",
         "/home/u",
         {{"a/build/o", 10}, {"a/CMakeLists.txt", 1}, {"a/pubspec.yaml", 1}, {"b/build/o", 10}, {"b/pubspec.yaml", 1}},
         {"RX-179 /home/u/a/build", "RX-182 /home/u/b/build"}},
        {"a marker must be a sibling, not a child",
         "/home/u",
         {{"p/target/Cargo.toml", 10}},
         {}},
        {"a file named like the folder is not claimed",
         "/home/u",
         {{"p/target", 10}, {"p/Cargo.toml", 1}},
         {}},
        {"nested under a project's .cache",
         "/home/u",
         {{"p/.cache/webpack/x", 10}, {"q/webpack/x", 10}},
         {"RX-045 /home/u/p/.cache/webpack"}},
        {"nested: the root is no parent", ".cache", {{"webpack/x", 10}}, {}},
        {"the scan root is never a project folder", "/srv/target", {{"x", 10}, {"Cargo.toml", 1}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t = build_tree(c.root, c.rows);
        EXPECT_EQ(find_in(t, HOME), c.want);
    }
}

// A scan of a tool folder itself: the root is pre-claimed, so no project is
// found below it, while its own home rules still apply.
TEST(RulesFind, ScanRootedAtACacheFolder) {
    // The root itself is a tool folder, so node_modules inside proj stays unclaimed while the home
    // rule still reaches yarn.
    Tree t = build_tree("/home/u/.cache",
                        {{"yarn/v6/x", 10}, {"proj/package-lock.json", 0}, {"proj/node_modules/", 0}});
    EXPECT_EQ(find_in(t, HOME), Texts{"RX-023 /home/u/.cache/yarn"});
    // The same project outside the cache folder is claimed (the tree is not
    // of a system folder and home is not in it).
    Tree elsewhere = build_tree("/home/u/work", {{"proj/package-lock.json", 0}, {"proj/node_modules/", 0}});
    // Project rules claim node_modules here even though it holds nothing, unlike .cache children
    // and absolute places, which need contents.
    EXPECT_EQ(find_in(elsewhere, HOME), Texts{"RX-041 /home/u/work/proj/node_modules"});
}

TEST(RulesFind, HomePlaces) {
    struct Case {
        const char* name;
        Rows rows;
        Texts want;  // sorted
    };
    // A Home place such as .cache/thumbnails is claimed whatever it holds. Children of .cache need
    // contents, skip .DS_Store, and lose to earlier rules that claim pip and torch. Downloads
    // children match by lower-cased extension: OLD.ZIP is claimed though it is a folder, and so is
    // .zip, while zip, x.gz.part and the grandchild sub/y.zip are not.
    const Case cases[] = {
        {"kind 0 ignores the size", {{".cache/thumbnails/", 0}}, {"RX-400 /home/u/.cache/thumbnails"}},
        {"empty and .DS_Store children are not claimed",
         {{".cache/empty/", 0}, {".cache/.DS_Store", 5}, {".cache/junk/a", 5}},
         {"RX-170 /home/u/.cache/junk"}},
        {"a folder with no entries is empty whatever its own blocks",
         {{".cache/empty", 4096, 0, kind::FOLDER}, {".cache/nested/inner", 4096, 0, kind::FOLDER}},
         {"RX-170 /home/u/.cache/nested"}},
        {"earlier rules keep their children of .cache",
         {{".cache/pip/a", 5}, {".cache/torch/a", 5}, {".cache/other/a", 5}},
         {"RX-024 /home/u/.cache/pip", "RX-123 /home/u/.cache/torch", "RX-170 /home/u/.cache/other"}},
        {"archives by lower-cased extension",
         {{"Downloads/photos.tar.gz", 5},
          {"Downloads/OLD.ZIP/a", 5},
          {"Downloads/.zip", 5},
          {"Downloads/notes.txt", 5},
          {"Downloads/zip", 5},
          {"Downloads/x.gz.part", 5},
          {"Downloads/sub/y.zip", 5}},
         {"RX-160 /home/u/Downloads/.zip", "RX-160 /home/u/Downloads/OLD.ZIP", "RX-160 /home/u/Downloads/photos.tar.gz"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t = build_tree(HOME, c.rows);
        Texts got = find_in(t, HOME);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.want);
    }
    // Absolute places need contents too, so the empty apt archives folder is skipped. dnf (4)
    // comes before journal (3) because findings go largest first.
    Tree disk = build_tree("/", {{"var/cache/apt/archives/", 0}, {"var/cache/dnf/x", 4}, {"var/log/journal/x", 3}});
    EXPECT_EQ(find_in(disk, HOME), (Texts{"RX-422 /var/cache/dnf", "RX-420 /var/log/journal"}));
}

// The tree names its folders by their canonical paths; a home folder reached
// through a symbolic link finds what the folder it resolves to finds, and
// tool folders under it stay closed to project rules.
TEST(RulesFind, HomeReachedThroughALink) {
    TempDir dir;
    dir.mkdir("real");
    dir.symlink("link", "real");
    const std::string real = dir / "real";
    Tree t = build_tree(real, {{".rustup/toolchains/x/target/a", 10},
                               {".rustup/toolchains/x/Cargo.toml", 1},
                               {".cache/pip/a", 5},
                               {"p/node_modules/a", 20},
                               {"p/package-lock.json", 1}});
    // Both findings name the real path, and node_modules (20) comes before pip (5). The project
    // under .rustup stays unclaimed.
    const Texts want{"RX-041 " + real + "/p/node_modules", "RX-024 " + real + "/.cache/pip"};
    // The home is given as the real folder, as the link, and as the link with a trailing slash;
    // all three must give the same findings.
    for (const std::string& home : {real, dir / "link", dir / "link/"}) {
        SCOPED_TRACE(home);
        EXPECT_EQ(find_in(t, home), want);
    }
}

// ---- app web caches ----------------------------------------------------------

TEST(RulesFind, AppWebCaches) {
    struct Case {
        const char* name;
        Rows rows;
        Texts want;  // sorted
    };
    // A profile is a folder below .config with a direct child named Preferences or Local State;
    // its Cache or GPUCache child is claimed when it holds something. .config itself is never a
    // profile, and a profile four folders below .config is reached while one five below is not.
    // CacheStorage under Service Worker and cache2 under Profiles are claimed without any marker.
    const Case cases[] = {
        {"a profile's Cache", {{".config/Code/Preferences", 1}, {".config/Code/Cache/d", 5}}, {"RX-137 /home/u/.config/Code/Cache"}},
        {"Local State marks a profile too",
         {{".config/Slack/Local State", 1}, {".config/Slack/GPUCache/d", 5}, {".config/Slack/Other/d", 5}},
         {"RX-137 /home/u/.config/Slack/GPUCache"}},
        {"no profile, no claim", {{".config/App/Cache/d", 5}}, {}},
        {".config itself is never a profile", {{".config/Preferences", 1}, {".config/Cache/d", 5}}, {}},
        {"a profile marker must be a direct child",
         {{".config/App/x/Preferences", 1}, {".config/App/Cache/d", 5}},
         {}},
        {"CacheStorage of a Service Worker, whatever the profile",
         {{".config/google-chrome/Default/Service Worker/CacheStorage/d", 5}},
         {"RX-137 /home/u/.config/google-chrome/Default/Service Worker/CacheStorage"}},
        {"cache2 below Profiles",
         {{".config/mozilla/Profiles/ab.default/cache2/d", 5}},
         {"RX-137 /home/u/.config/mozilla/Profiles/ab.default/cache2"}},
        {"a file named Cache is passed over",
         {{".config/App/Preferences", 1}, {".config/App/Cache", 5}},
         {}},
        {"five levels deep",
         {{".config/a/b/c/d/Preferences", 1}, {".config/a/b/c/d/Cache/x", 5}},
         {"RX-137 /home/u/.config/a/b/c/d/Cache"}},
        {"not six",
         {{".config/a/b/c/d/e/Preferences", 1}, {".config/a/b/c/d/e/Cache/x", 5}},
         {}},
        {"an empty cache folder is not claimed",
         {{".config/App/Preferences", 1}, {".config/App/Cache/", 0}},
         {}},
        {"nor one with no entries but blocks of its own",
         {{".config/App/Preferences", 1}, {".config/App/Cache", 4096, 0, kind::FOLDER}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t = build_tree(HOME, c.rows);
        Texts got = find_in(t, HOME);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.want);
    }
}

// A cache folder is never descended into: what lies below it is the cache's
// own business even when it looks like a profile of its own.
TEST(RulesFind, AppWebCacheWalkStopsAtCacheFolders) {
    Tree t = build_tree(HOME, {{".config/App/Preferences", 1},
                               {".config/App/Cache/Inner/Preferences", 1},
                               {".config/App/Cache/Inner/GPUCache/x", 5}});
    // With its own alloc at 0 the cache is not claimed. The GPUCache under Inner, though
    // Preferences sits beside it, is not claimed either, because the walk does not enter Cache.
    Node& cache = t.nodes[*rules::lookup(t, "/home/u/.config/App/Cache")];
    cache.alloc = 0;  // a cache whose own size reads 0
    EXPECT_EQ(find_in(t, HOME), Texts{});
}

// ---- outer findings and order ------------------------------------------------

TEST(RulesFind, OuterFindingsAndOrder) {
    struct Case {
        const char* name;
        std::string root;
        Rows rows;
        Texts want;  // in the order returned
    };
    // node_modules nests three deep, each beside a lock file, yet only the outermost is reported.
    // An absolute place at the scan root swallows the project below it. After the 20-byte big, the
    // equal sizes of 10 keep claim order, which follows rule order: RX-021, RX-023, RX-024, then
    // RX-170 for zzz.
    const Case cases[] = {
        {"a chain of three keeps the outermost",
         "/home/u",
         {{"p/package-lock.json", 1},
          {"p/node_modules/a/package-lock.json", 1},
          {"p/node_modules/a/node_modules/b/package-lock.json", 1},
          {"p/node_modules/a/node_modules/b/node_modules/x", 5}},
         {"RX-041 /home/u/p/node_modules"}},
        {"a finding at the root drops the rest",
         "/var/lib/docker",
         {{"x/node_modules/a", 5}, {"x/package-lock.json", 1}},
         {"RX-427 /var/lib/docker"}},
        {"the outer finding stands for earlier rules inside it",
         "/home/u",
         {{".cache/node/corepack/x", 5}, {".cache/lm-studio/models/m/x", 5}},
         {"RX-170 /home/u/.cache/node", "RX-170 /home/u/.cache/lm-studio"}},
        {"largest first; equal sizes keep the claim order",
         "/home/u",
         {{".cache/zzz/a", 10},
          {".cache/pip/a", 10},
          {".cache/yarn/a", 10},
          {".npm/_cacache/a", 10},
          {".cache/big/a", 20}},
         {"RX-170 /home/u/.cache/big", "RX-021 /home/u/.npm/_cacache", "RX-023 /home/u/.cache/yarn",
          "RX-024 /home/u/.cache/pip", "RX-170 /home/u/.cache/zzz"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t = build_tree(c.root, c.rows);
        EXPECT_EQ(find_in(t, HOME), c.want);
    }
    // Enough equal sizes that an unstable sort would show.
    Rows many;
    Texts larger, smaller;
    // Counts i down from 39 to 0, giving odd i 7 bytes and even i 9. The expected list is
    // therefore all 9-byte folders, then all 7-byte ones, each group in row order: c38 before c36,
    // and c39 before c37.
    for (int i = 40; i-- > 0;) {
        std::string name = ".cache/c" + std::to_string(i);
        many.push_back({name + "/a", i % 2 ? 7u : 9u});
        (i % 2 ? smaller : larger).push_back("RX-170 /home/u/" + name);
    }
    larger.insert(larger.end(), smaller.begin(), smaller.end());
    EXPECT_EQ(find_in(build_tree(HOME, many), HOME), larger);
}

// Installed games are claimed and remembered; a later run without them
// forgets them.
TEST(RulesFind, SteamGamesAreClaimedAndRemembered) {
    TempDir home;
    // Two manifests name install folders, and only the one whose folder holds data is claimed.
    // about then returns the name from its manifest.
    home.write(".local/share/Steam/steamapps/appmanifest_570.acf",
               R"("AppState" { "appid" "570" "name" "Dota 2" "installdir" "dota" })");
    home.write(".local/share/Steam/steamapps/appmanifest_571.acf",
               R"("AppState" { "appid" "571" "name" "Empty" "installdir" "empty" })");
    Tree t = build_tree(home.path(), {{".local/share/Steam/steamapps/common/dota/game.bin", 100},
                                      {".local/share/Steam/steamapps/common/empty/", 0}});
    std::string dota = home / ".local/share/Steam/steamapps/common/dota";
    EXPECT_EQ(find_in(t, home.path()), Texts{"RX-350 " + dota});
    ASSERT_TRUE(games::about(dota).has_value());
    EXPECT_EQ(games::about(dota)->name, "Dota 2");

    // A find on another home without manifests clears what the first run remembered. This state
    // outlives a single find call, so the order of calls matters.
    TempDir other;
    Tree empty = build_tree(other.path(), {{"a", 1}});
    EXPECT_EQ(find_in(empty, other.path()), Texts{});
    EXPECT_FALSE(games::about(dota).has_value());
}

// ---- the same claims as walking the tree once per rule ------------------------

// The plain form of matching, one walk of every node per project or nested
// rule, kept here to check the bucketed matcher against. It covers the kinds
// the generated trees exercise.
std::vector<Finding> plain_find(const Tree& t, std::string_view home) {
    // This is the home's node index when home lies in the tree; project_place is told both whether
    // it does and where.
    auto h = rules::lookup(t, home);
    // The root's name is compared as a full path, so the flag tells whether the scan starts at or
    // inside a system folder.
    std::string_view root = t.name(0);
    bool system = false;
    for (std::string_view r : {"/System", "/Library", "/Applications", "/usr", "/bin", "/sbin", "/private", "/opt",
                               "/cores", "/Volumes/Recovery"})
        system = system || root == r || root.starts_with(std::string(r) + "/");
    // These are the tool folders under home present in the tree; nothing below them may match a
    // project or nested rule.
    std::vector<uint32_t> pre;
    for (std::string_view n : {".nvm", ".npm-global", ".claude", ".codex", ".cursor", ".vscode", ".local", ".rustup",
                               ".pyenv", ".volta", ".bun", ".gemini", ".grok", ".cache", ".config", ".var", "snap",
                               ".steam"})
        if (auto p = rules::lookup(t, rules::home_join(home, n))) pre.push_back(*p);
    std::vector<Finding> out;
    // A node holds something when its alloc is nonzero and, for a folder, it has at least one
    // child, so a folder with only its own blocks does not count.
    auto holds_something = [&](uint32_t n) {
        return t.node(n).alloc != 0 && !(t.node(n).is_dir() && t.node(n).child_count == 0);
    };
    // A node keeps the first rule to reach it. Because rules run in RULES order, earlier rules win
    // and the output starts in claim order.
    auto claim = [&](size_t rule, uint32_t n) {
        for (const Finding& f : out)
            if (f.node == n) return;
        out.push_back({rule, n});
    };
    // Checks every ancestor up to and including the root, so a scan rooted at a tool folder shuts
    // out every project below it.
    auto in_tool_folder = [&](uint32_t n) {
        for (uint32_t a = n; a != 0;) {
            a = t.node(a).parent;
            if (std::find(pre.begin(), pre.end(), a) != pre.end()) return true;
        }
        return false;
    };
    for (size_t i = 0; i < rules::RULES.size(); ++i) {
        const Place& p = rules::RULES[i].place;
        if (p.kind == Place::Home) {
            if (auto n = rules::lookup(t, rules::home_join(home, p.path))) claim(i, *n);
        } else if (p.kind == Place::HomeChildren) {
            // A node's children are the child_count consecutive indices from first_child.
            if (auto d = rules::lookup(t, rules::home_join(home, p.path)))
                for (uint32_t c : std::views::iota(t.node(*d).first_child, t.node(*d).first_child + t.node(*d).child_count))
                    if (t.name(c) != ".DS_Store" && holds_something(c)) claim(i, c);
        } else if (p.kind == Place::Absolute) {
            if (auto n = rules::lookup(t, p.path); n && holds_something(*n)) claim(i, *n);
        } else if (p.kind == Place::Project || p.kind == Place::Nested) {
            // Starting at 1 means the scan root never matches a project or nested rule.
            for (uint32_t n = 1; n < t.size(); ++n) {
                if (!t.node(n).is_dir() || t.name(n) != p.name) continue;
                uint32_t parent = t.node(n).parent;
                bool ok = false;
                if (p.kind == Place::Project) {
                    // The rule fits when any child of the folder's parent, whether a sibling or
                    // the folder itself, bears a marker name.
                    for (uint32_t c = t.node(parent).first_child; c < t.node(parent).first_child + t.node(parent).child_count; ++c)
                        ok = ok || std::ranges::find(p.markers, t.name(c)) != p.markers.end();
                } else {
                    // A nested rule needs a direct parent with the given name, and the root never
                    // serves as that parent.
                    ok = parent != 0 && t.name(parent) == p.parent;
                }
                // project_place decides last, from whether home is present, home's index (0 when
                // absent) and the system flag.
                if (ok && !in_tool_folder(n) && rules::project_place(t, n, h.has_value(), h.value_or(0), system))
                    claim(i, n);
            }
        }
    }
    // Keeps only findings with no claimed ancestor. The walk checks the root too, so a finding at
    // the root hides every other.
    std::vector<Finding> outer;
    for (const Finding& f : out) {
        bool inner = false;
        for (uint32_t a = f.node; a != 0 && !inner;) {
            a = t.node(a).parent;
            for (const Finding& g : out) inner = inner || g.node == a;
        }
        if (!inner) outer.push_back(f);
    }
    // The sort is stable, so equal sizes keep claim order.
    std::stable_sort(outer.begin(), outer.end(),
                     [&](const Finding& a, const Finding& b) { return t.node(a.node).alloc > t.node(b.node).alloc; });
    return outer;
}

TEST(RulesFind, SameAsOneWalkPerRule) {
    // The words mix matched folder names, marker files, tool folders, a bundle and .DS_Store, so
    // random paths often form findings.
    const std::vector<std::string> words = {
        "home", "u", "p", "src", "target", "node_modules", "build", "webpack", ".cache", "Cargo.toml",
        "package-lock.json", "CMakeLists.txt", "pubspec.yaml", "pom.xml", "build.gradle", "App.app", ".rustup",
        ".m2", "yarn", ".npm", "_cacache", "venv", "requirements.txt", "var", "lib", "docker", ".DS_Store"};
    // A fixed seed means every run generates the same 80 trees, so a failure can be replayed.
    std::mt19937 rng(7);
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    size_t compared = 0;
    for (int round = 0; round < 80; ++round) {
        Rows rows;
        // Each round makes 5 to 64 rows of 1 to 6 words. Every third round the rows sit at the
        // top, the rest under home/u. One row in four ends in a slash and becomes a folder, and
        // one in three has size 0.
        for (int r = 0, count = 5 + int(pick(60)); r < count; ++r) {
            std::string path = round % 3 == 0 ? "" : "home/u/";
            for (size_t d = 0, depth = 1 + pick(6); d < depth; ++d) path += (d ? "/" : "") + words[pick(words.size())];
            if (pick(4) == 0) path += "/";
            rows.push_back({path, pick(3) == 0 ? 0 : 1 + pick(100)});
        }
        // Each row set is built at three roots, so the same rows meet the home, non-system and
        // system cases.
        for (const char* root : {"/", "/srv", "/usr/src"}) {
            SCOPED_TRACE(testing::Message() << "round " << round << " root " << root);
            Tree t = build_tree(root, rows);
            std::vector<Finding> want = plain_find(t, HOME);
            // ASSERT stops at the first differing tree, keeping the failure to one round.
            ASSERT_EQ(described(t, rules::find(t, HOME)), described(t, want));
            compared += want.size();
        }
    }
    // Fails when the generated trees hold too few findings for the comparison to mean anything.
    EXPECT_GT(compared, 200u);  // the generated trees do hold findings
}

// ---- small questions of the views -------------------------------------------

TEST(RulesPaths, SupportOwnerAndOrphanApp) {
    struct Owner {
        const char* path;
        std::optional<std::string> want;
    };
    // support_owner returns the component right after Library/Application Support/. It returns
    // nothing when that component is empty or when the folder name only starts with Application
    // Support, and an invalid byte comes back replaced.
    const Owner owners[] = {
        {"/home/u/Library/Application Support/Slack/Cache", "Slack"},
        {"a/Library/Application Support/x", "x"},
        {"/Library/Application Support/", std::nullopt},
        {"/Library/Application Support//x", std::nullopt},
        {"/home/u/Library/Application Supportx/Slack", std::nullopt},
        {"/x/Library/Application Support/Bad\xff/y", "Bad\xef\xbf\xbd"},
    };
    for (const Owner& c : owners) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(rules::support_owner(c.path), c.want);
    }
    struct Orphan {
        const char* path;
        const char* home;
        std::optional<std::string_view> want;
    };
    // orphan_app names an app only for its exact folder under the given home. A trailing slash on
    // the home is accepted, but a trailing slash on the path, a deeper path or another home gives
    // nothing.
    const Orphan orphans[] = {
        {"/home/u/Library/Application Support/Code", "/home/u", "Visual Studio Code"},
        {"/home/u/Library/Application Support/Code", "/home/u/", "Visual Studio Code"},
        {"/home/u/Library/Application Support/Code/Cache", "/home/u", std::nullopt},
        {"/home/u/Library/Application Support/Code/", "/home/u", std::nullopt},
        {"/home/u/Library/Application Support/Google/Chrome", "/home/u", "Google Chrome"},
        {"/home/u/.lmstudio", "/home/u", "LM Studio"},
        {"/home/u/Library/Application Support/LM Studio", "/home/u", "LM Studio"},
        {"/home/v/.lmstudio", "/home/u", std::nullopt},
    };
    for (const Orphan& c : orphans) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(rules::orphan_app(c.path, c.home), c.want);
    }
}

}  // namespace
