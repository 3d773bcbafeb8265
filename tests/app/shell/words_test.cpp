// The words that stand for findings and scanned places.

#include "app/shell/words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/model/analysis.h"
#include "engine/lookup.h"
#include "tests/support/fixtures.h"

using testing_support::ScopedEnv;

namespace {

// Finds a catalogue rule by its id through a projection on Rule::id, and returns nullptr when no
// rule has that id so callers can assert on it.
const Rule* rule(std::string_view id) {
    const auto it = std::ranges::find(rules::RULES, id, &Rule::id);
    return it == rules::RULES.end() ? nullptr : &*it;
}

// Gives the rule's position in rules::RULES as the pointer distance from the array's start, so the
// id must be in the catalogue.
size_t rule_index(std::string_view id) { return static_cast<size_t>(rule(id) - rules::RULES.data()); }

TEST(TitleFor, EachFormOnItsExamples) {
    // HOME is set to /home/ann for this test because some titles depend on it, such as the Claude
    // Code history ones that drop the home folder.
    ScopedEnv home("HOME", "/home/ann");
    struct Case {
        const char* rule;  // nullptr: no rule
        std::string path;
        const char* title;
    };
    // The no-rule cases show the fallback: the last name of the path. A trailing "/" or "." is
    // ignored, "/" and a path ending in ".." give an empty title, and a byte that is not valid
    // UTF-8 becomes U+FFFD.
    const Case cases[] = {
        {nullptr, "/home/ann/Videos/trip.mov", "trip.mov"},
        {nullptr, "/home/ann/Videos/", "Videos"},
        {nullptr, "/home/ann/Videos/.", "Videos"},
        {nullptr, "/", ""},
        {nullptr, "/home/ann/..", ""},
        {nullptr, "/home/ann/caf\xff", "caf\xef\xbf\xbd"},
        // In a project: the project's words after the title; none left, the
        // title ends in the blank after "in".
        {"RX-040", "/target", "Rust build output in "},
        {"RX-041", "/home/ann/.work/site/node_modules", "Installed packages in site"},
        {"RX-041", "/home/ann/code/shop/packages/web/node_modules", "Installed packages in shop \u203a web"},
        {"RX-041", "/web/app/node_modules", "Installed packages in app"},
        {"RX-045", "/home/ann/code/shop/.cache/webpack", "Webpack build cache in shop"},
        // A project folder whose rule is a refilled cache takes the title alone.
        {"RX-043", "/home/ann/code/shop/.turbo", "Turborepo cache"},
        // With the item's name.
        {"RX-033", "/home/ann/.pyenv/versions/3.11.4", "Python version from pyenv (3.11.4)"},
        {"RX-120", "/home/ann/.lmstudio/models/qwen", "LM Studio models (qwen)"},
        {"RX-160", "/home/ann/Downloads/old.zip", "Archive (old.zip)"},
        {"RX-350", "/home/ann/.steam/steam/steamapps/common/Portal 2", "Steam game (Portal 2)"},
        // The web cache and the coding agent's history.
        {"RX-137", "/Users/ann/Library/Application Support/Google/Chrome/Profile 1/Code Cache",
         "Chrome script cache (Profile 1)"},
        {"RX-137", "/Users/ann/Library/Application Support/Google/Chrome/Code Cache", "Chrome script cache"},
        {"RX-137", "/Users/ann/Library/Application Support/Google/Chrome/Cache", "Chrome web cache"},
        {"RX-137", "/home/ann/.config/google-chrome/Profile 1/Code Cache", "Chrome script cache (Profile 1)"},
        {"RX-130", "/home/ann/.claude/projects/-home-ann-code-shop", "Claude Code history: code/shop"},
        {"RX-130", "/home/ann/.claude/projects/-home-ann", "Claude Code history: Home"},
        {"RX-130", "/home/ann/.claude/projects/-home-ann-my-app", "Claude Code history: my/app"},
        // The title alone.
        {"RX-400", "/home/ann/.cache/thumbnails", "Thumbnails"},
        {"RX-421", "/var/cache/apt/archives", "APT package cache"},
    };
    for (const auto& c : cases) {
        // Each failure is labelled with the rule id, or "no rule", and the path.
        SCOPED_TRACE(std::string(c.rule ? c.rule : "no rule") + " " + c.path);
        const Rule* r = c.rule ? rule(c.rule) : nullptr;
        // Stops the case if a named rule is missing from the catalogue; otherwise title_for would
        // get nullptr and quietly test the no-rule form instead.
        ASSERT_TRUE(!c.rule || r);
        EXPECT_EQ(app::title_for(c.path, r), c.title);
    }
}

// Every rule of the catalogue takes exactly one of the five forms, and the
// forms hold the rules they should.
TEST(TitleFor, FormOfEveryRuleInTheCatalogue) {
    ScopedEnv home("HOME", "/home/ann");
    // The probe path lets each form give a result that can be told apart: "shop" is the parent of
    // the last folder, "item" is the last name, and "probe" is the owner folder below ".config".
    const std::string path = "/home/ann/.config/probe/shop/item";
    std::set<std::string_view> in_project, with_name, web_cache, history, alone;
    for (const Rule& r : rules::RULES) {
        SCOPED_TRACE(r.id);
        const std::string t = app::title_for(path, &r);
        const std::string title(r.title);
        // The checks run in this order, so each rule lands in the first set whose form matches and
        // in only one set; a title that fits none of the forms fails the test.
        if (t == title + " in shop") in_project.insert(r.id);
        else if (t == title + " (item)") with_name.insert(r.id);
        else if (t == "probe web cache") web_cache.insert(r.id);
        else if (t == "Claude Code history: item") history.insert(r.id);
        else if (t == title) alone.insert(r.id);
        else ADD_FAILURE() << "no form: " << t;
    }
    // The expected project rules are these five ids plus RX-179 through RX-199, which is 21 more,
    // so 26 in all, as checked below.
    std::set<std::string_view> project_ids = {"RX-040", "RX-041", "RX-042", "RX-044", "RX-045"};
    // The id is taken from the catalogue entry, not from the temporary std::string, so the
    // string_view stays valid after the statement ends. It also requires every id in that range to
    // exist.
    for (int n = 179; n <= 199; ++n) project_ids.insert(rule("RX-" + std::to_string(n))->id);
    EXPECT_EQ(in_project, project_ids);
    EXPECT_EQ(with_name, (std::set<std::string_view>{"RX-033", "RX-034", "RX-120", "RX-121", "RX-126", "RX-160",
                                                      "RX-168", "RX-170", "RX-350"}));
    EXPECT_EQ(web_cache, std::set<std::string_view>{"RX-137"});
    EXPECT_EQ(history, std::set<std::string_view>{"RX-130"});
    // A count is checked here rather than a list, and RX-043 is named because its path is a
    // project folder, yet it still takes the title alone.
    EXPECT_EQ(alone.size(), 46u);
    EXPECT_TRUE(alone.contains("RX-043"));
    EXPECT_EQ(in_project.size(), 26u);
}

TEST(ItemTitle, TitleOfTheNodesPath) {
    ScopedEnv home("HOME", "/home/ann");
    model::Analysis a;
    // Builds a tree rooted at /home/ann from relative file paths with sizes, so the Cargo project
    // "shop" holds a "target" folder.
    a.tree = testing_support::build_tree("/home/ann", {{"code/shop/Cargo.toml", 10}, {"code/shop/target/x", 100}});
    // rules::lookup maps an absolute path to a node index in the tree and gives nothing when the
    // path is not in it.
    const std::optional<uint32_t> target = rules::lookup(a.tree, "/home/ann/code/shop/target");
    ASSERT_TRUE(target);
    // item_title takes a rule index and a node index. It gives the same title that title_for gives
    // for that node's path, here the project form with "shop".
    EXPECT_EQ(app::item_title(a, rule_index("RX-040"), *target), "Rust build output in shop");
    EXPECT_EQ(app::item_title(a, rule_index("RX-400"), 0), "Thumbnails");
    // An index one past the last rule must end the process; the empty pattern accepts any death
    // message.
    EXPECT_DEATH(app::item_title(a, rules::RULE_COUNT, 0), "");
}

TEST(ProjectName, VisibleFolderNamesOfTheParent) {
    struct Case {
        const char* name;
        std::string path;
        const char* words;
    };
    // Hidden folders and "."/".." are dropped. When the last folder left is a generic word, the
    // nearest named folder before it comes first, joined by " › ". If every folder is generic, the
    // last one stands alone. A folder name that is not valid UTF-8 is skipped, so
    // "/home/ann/shop\xff/target" falls back to "ann". Generic words are matched with case, so
    // "Web" counts as a name.
    const Case cases[] = {
        {"last folder", "/home/ann/code/shop/target", "shop"},
        {"hidden folders dropped", "/home/ann/.work/site/node_modules", "site"},
        {"dot folders dropped", "/home/ann/shop/./../target", "shop"},
        {"generic last, named before", "/home/ann/code/shop/packages/web/node_modules", "shop \u203a web"},
        {"generic words skipped, hidden too", "/srv/shop/src/.git/api/target", "shop \u203a api"},
        {"every word generic", "/web/app/node_modules", "app"},
        {"a single generic word", "/src/target", "src"},
        {"parent is the root", "/target", ""},
        {"only hidden folders", "/.config/.cache/webpack", ""},
        {"relative", "shop/target", "shop"},
        {"no parent", "target", ""},
        {"trailing slash", "/home/ann/shop/target/", "shop"},
        {"not UTF-8 dropped", "/home/ann/shop\xff/target", "ann"},
        {"not UTF-8 generic dropped", "/home/ann/shop/web\xff/src/target", "shop \u203a src"},
        {"UTF-8 kept", "/home/ann/caf\xc3\xa9/target", "caf\xc3\xa9"},
        {"case matters", "/home/ann/Web/target", "Web"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app::project_name(c.path), c.words);
    }
}

TEST(SupportApp, KnownOwnersAndTheRest) {
    struct Case {
        const char* owner;
        const char* word;
    };
    // Known owner folders map to product names. The match is case-sensitive, so "code" stays as it
    // is, and unknown or empty owners are returned unchanged.
    const Case cases[] = {
        {"Code", "VS Code"},     {"Google", "Chrome"},     {"google-chrome", "Chrome"},
        {"discord", "Discord"},  {"obsidian", "Obsidian"}, {"BraveSoftware", "Brave"},
        {"code", "code"},        {"Slack", "Slack"},       {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.owner);
        EXPECT_EQ(app::support_app(c.owner), c.word);
    }
}

// The web caches the catalogue finds below ".config" on this system.
TEST(TitleFor, WebCacheKindsAndProfilesOnLinuxPaths) {
    ScopedEnv home("HOME", "/home/ann");
    const Rule* web = rule("RX-137");
    struct Case {
        std::string path;
        const char* title;
    };
    // The kind comes from the cache folder's name, so "Code Cache" is a script cache and the Dawn*
    // folders are WebGPU caches. A lowercase "gpucache" is not matched and falls back to "web
    // cache". The owner is mapped by support_app, and the profile in parentheses is the nearest
    // Default, "Profile N" or "Guest Profile" folder.
    const Case cases[] = {
        {"/home/ann/.config/google-chrome/Profile 1/Code Cache", "Chrome script cache (Profile 1)"},
        {"/home/ann/.config/google-chrome/Default/GPUCache", "Chrome GPU cache (Default)"},
        {"/home/ann/.config/google-chrome/Guest Profile/DawnGraphiteCache", "Chrome WebGPU cache (Guest Profile)"},
        {"/home/ann/.config/google-chrome/Default/DawnCache", "Chrome WebGPU cache (Default)"},
        {"/home/ann/.config/google-chrome/Default/DawnWebGPUCache", "Chrome WebGPU cache (Default)"},
        {"/home/ann/.config/Code/CachedData", "VS Code compiled code cache"},
        {"/home/ann/.config/Code/CachedProfilesData", "VS Code compiled code cache"},
        {"/home/ann/.config/Code/Service Worker/CacheStorage", "VS Code service worker cache"},
        {"/home/ann/.config/Code/CachedExtensionVSIXs", "VS Code extension downloads"},
        {"/home/ann/.config/discord/Cache", "Discord web cache"},
        {"/home/ann/.config/BraveSoftware/Brave-Browser/Default/ShaderCache", "Brave shader cache (Default)"},
        {"/home/ann/.config/obsidian/GrShaderCache", "Obsidian shader cache"},
        {"/home/ann/.config/Slack/Cache", "Slack web cache"},
        {"/home/ann/.config/Slack/gpucache", "Slack web cache"},
        // The nearest profile folder counts; "Profiles" is none.
        {"/home/ann/.config/chromium/Default/Profile 2/Cache", "chromium web cache (Profile 2)"},
        {"/home/ann/.config/app/Profiles/Cache", "app web cache"},
        // A Mac support folder's owner comes first.
        {"/home/ann/.config/x/Library/Application Support/Code/Cache", "VS Code web cache"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(app::title_for(c.path, web), c.title);
    }
    // A HOME with a trailing slash must still resolve the ".config" owner; this second ScopedEnv
    // is nested inside the first one.
    ScopedEnv trailing("HOME", "/home/ann/");
    EXPECT_EQ(app::title_for("/home/ann/.config/Code/GPUCache", web), "VS Code GPU cache");
}

TEST(TitleFor, HistoryLabelWithHomeAnn) {
    const Rule* history = rule("RX-130");
    struct Case {
        const char* home;
        const char* name;
        const char* title;
    };
    // The folder name is the project path with "/" written as "-". The home prefix is removed only
    // as a whole folder, and nothing left reads "Home", as "---" does. Dashes that are left read
    // as "/", so "my-app" shows "my/app". With HOME "/", nothing is removed.
    const Case cases[] = {
        {"/home/ann", "-home-ann-code-shop", "Claude Code history: code/shop"},
        {"/home/ann", "-home-ann", "Claude Code history: Home"},
        {"/home/ann", "-home-ann-my-app", "Claude Code history: my/app"},
        {"/home/ann", "-srv-www-site", "Claude Code history: srv/www/site"},
        // Home is a whole folder: /home/annex is not below it.
        {"/home/ann", "-home-annex-shop", "Claude Code history: home/annex/shop"},
        {"/home/ann", "---", "Claude Code history: Home"},
        {"/home/ann/", "-home-ann-code", "Claude Code history: code"},
        {"/", "-home-ann-code", "Claude Code history: home/ann/code"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.home) + " " + c.name);
        // HOME is set inside the loop because each case needs its own home.
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(app::title_for(std::string("/home/ann/.claude/projects/") + c.name, history), c.title);
    }
}

TEST(Tilde, HomeOnlyAsAWholeLeadingFolder) {
    struct Case {
        std::optional<std::string> home;  // none: HOME unset
        const char* text;
        const char* shown;
    };
    // A path equal to HOME reads "Home", and a path below it gets "~/" in place of the prefix, but
    // only on a whole-folder match at the start. A HOME of "/", empty or unset leaves every path
    // unchanged.
    const Case cases[] = {
        {"/home/ann", "/home/ann", "Home"},
        {"/home/ann", "/home/ann/Downloads", "~/Downloads"},
        {"/home/ann", "/home/ann/", "~/"},
        {"/home/ann", "/home/annex", "/home/annex"},
        {"/home/ann", "/home/annex/x", "/home/annex/x"},
        {"/home/ann", "/srv/home/ann/x", "/srv/home/ann/x"},
        {"/home/ann", "/home/ann/x/home/ann", "~/x/home/ann"},
        {"/home/ann", "", ""},
        {"/home/ann/", "/home/ann", "Home"},
        {"/home/ann/", "/home/ann/x", "~/x"},
        {"/", "/", "/"},
        {"/", "/x", "/x"},
        {"", "/x", "/x"},
        {std::nullopt, "/", "/"},
        {std::nullopt, "/home/ann", "/home/ann"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.home.value_or("(unset)") + " " + c.text);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(app::tilde(c.text), c.shown);
    }
}

TEST(PlaceName, HomeRootShortAndLongPaths) {
    // "~/" and 30 characters, one of them "é": 32 characters in 33 bytes.
    const std::string name30 = "caf\xc3\xa9-" + std::string(25, 'x');
    const std::string name31 = name30 + "y";
    struct Case {
        std::optional<std::string> home;
        std::string path;
        std::string shown;
    };
    // The shown form is at most 32 characters. "~/" plus name30 is 32 characters and is kept,
    // while name31 makes 33 and falls back to the last name. In the same way, "/srv/data/" plus 22
    // letters is 32 characters and is kept, and 23 letters is not.
    // "~/projects/clients/acme/website-2024" is 35, so only "website-2024" is shown. A long path
    // ending in ".." is kept whole, and "/" is always "This computer".
    const Case cases[] = {
        {"/home/ann", "/", "This computer"},
        {"/home/ann", "/home/ann", "Home"},
        {"/home/ann", "/home/ann/", "Home"},
        {"/home/ann", "/home/ann/Downloads", "~/Downloads"},
        {"/home/ann", "/home/ann/projects/clients/acme/website-2024", "website-2024"},
        {"/home/ann", "/home/annex", "/home/annex"},
        {"/home/ann", "/home/ann/" + name30, "~/" + name30},
        {"/home/ann", "/home/ann/" + name31, name31},
        {"/home/ann", "/srv/data/" + std::string(22, 'z'), "/srv/data/" + std::string(22, 'z')},
        {"/home/ann", "/srv/data/" + std::string(23, 'z'), std::string(23, 'z')},
        {"/home/ann", "/home/ann/" + name31 + "/..", "~/" + name31 + "/.."},
        {"/home/ann", "/srv/caf\xff", "/srv/caf\xef\xbf\xbd"},
        {"/home/ann/", "/home/ann", "Home"},
        {"/", "/", "This computer"},
        {"/", "/srv", "/srv"},
        {"", "/", "This computer"},
        {std::nullopt, "/", "This computer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.home.value_or("(unset)") + " " + c.path);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(app::place_name(c.path), c.shown);
    }
}

TEST(Items, CountInWords) {
    struct Case {
        uint64_t n;
        const char* words;
    };
    // The word is singular only for 1, and thousands are grouped with commas.
    const Case cases[] = {{0, "0 items"}, {1, "1 item"}, {2, "2 items"}, {12345, "12,345 items"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(app::items(c.n), c.words);
    }
}

}  // namespace
