/*
 * Checks the rule catalogue RULES by position, because the first rule that claims a node keeps it
 * and moving a row changes outcomes. One group of tests pins selected rows field by field: id,
 * title, place kind, where the place points, class, maker, brand and command. Another pins the
 * order of the marker and extension lists, and that fields belonging to other place kinds stay
 * empty. A third compares the user-facing texts word for word. The last walks every rule and
 * checks that each text is valid UTF-8 plain prose with no markup characters.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "engine/rules.h"

namespace {

using rules::RULES;

// Copies the views of a span into a vector so that EXPECT_EQ can compare whole ordered sequences
// and print both sides on failure; only the views are copied, not the characters they point to.
std::vector<std::string_view> list(std::span<const std::string_view> s) { return {s.begin(), s.end()}; }

// The first rule that claims a node keeps it, so the rows below are the ones
// whose position decides real outcomes: shared folder names (build, target),
// the Steam rule first, the catch-all of .cache last.
TEST(RulesCatalogue, RowsWhoseOrderDecidesClaims) {
    // One expected row of the catalogue; index is its position in RULES, and kind is compared with
    // the place kind stored on the rule.
    struct Case {
        size_t index;
        const char* id;
        const char* title;
        uint8_t kind;
        const char* where;  // path, name or folder of the place
        RuleClass rule_class;
        const char* made_by;
        const char* brand;
        const char* command;
    };
    // Indices are sparse on purpose: only rows whose position matters are listed, so adding rows
    // elsewhere fails only where an index shifts.
    const Case cases[] = {
        {0, "RX-350", "Steam game", Place::SteamGames, "", RuleClass::Managed, "Steam", "", ""},
        {1, "RX-400", "Thumbnails", Place::Home, ".cache/thumbnails", RuleClass::Refills, "Your desktop", "", ""},
        {2, "RX-021", "npm cache", Place::Home, ".npm/_cacache", RuleClass::Refills, "npm", "npm",
         "npm cache clean --force"},
        {11, "RX-033", "Python version from pyenv", Place::Versions, ".pyenv/versions", RuleClass::Costly, "pyenv",
         "python", "pyenv uninstall"},
        {25, "RX-120", "LM Studio models", Place::HomeChildren, ".lmstudio/models", RuleClass::Costly, "LM Studio",
         "", ""},
        {37, "RX-040", "Rust build output", Place::Project, "target", RuleClass::Rebuilds, "Cargo", "rust",
         "cargo clean"},
        {42, "RX-045", "Webpack build cache", Place::Nested, "webpack", RuleClass::Rebuilds, "webpack", "webpack", ""},
        {43, "RX-100", "Deno cache", Place::Home, ".cache/deno", RuleClass::Refills, "Deno", "deno", "deno clean"},
        {47, "RX-179", "CMake build output", Place::Project, "build", RuleClass::Rebuilds, "CMake", "cmake", ""},
        {50, "RX-182", "Flutter build output", Place::Project, "build", RuleClass::Rebuilds, "Flutter", "flutter",
         "flutter clean"},
        {52, "RX-184", "Gradle build output", Place::Project, "build", RuleClass::Rebuilds, "Gradle", "gradle",
         "gradle clean"},
        {53, "RX-185", "Maven build output", Place::Project, "target", RuleClass::Rebuilds, "Maven", "apachemaven",
         "mvn clean"},
        {68, "RX-137", "App web cache", Place::AppWebCaches, "", RuleClass::Refills, "The app", "", ""},
        {69, "RX-420", "Journal logs", Place::Absolute, "/var/log/journal", RuleClass::Managed, "systemd", "",
         "journalctl --vacuum-time=2weeks"},
        {75, "RX-426", "Flatpak runtimes", Place::Home, ".local/share/flatpak", RuleClass::Managed, "Flatpak", "",
         "flatpak uninstall --user --unused"},
        {79, "RX-160", "Archive", Place::Archives, "Downloads", RuleClass::Costly, "You", "", ""},
        {82, "RX-170", "Program cache", Place::HomeChildren, ".cache", RuleClass::Costly, "A program", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // at() throws instead of reading past the end if the catalogue ever has fewer rows than a
        // case names, so the test fails rather than reading garbage.
        const Rule& r = RULES.at(c.index);
        EXPECT_EQ(r.id, c.id);
        EXPECT_EQ(r.title, c.title);
        EXPECT_EQ(r.place.kind, c.kind);
        // Compares the first non-empty of path, name and folder, so each row's where holds
        // whichever of the three fields that place kind fills; it is "" when all three are empty,
        // as in rows 0 and 68.
        std::string_view where = r.place.path.empty() ? (r.place.name.empty() ? r.place.folder : r.place.name)
                                                      : r.place.path;
        EXPECT_EQ(where, c.where);
        EXPECT_EQ(r.rule_class, c.rule_class);
        EXPECT_EQ(r.made_by, c.made_by);
        EXPECT_EQ(r.brand, c.brand);
        EXPECT_EQ(r.command, c.command);
    }
}

// Payload lists are checked as ordered vectors, so the same entries in a different order also
// fail.
TEST(RulesCatalogue, PayloadsKeepTheirOrder) {
    const Place& node = RULES[38].place;
    EXPECT_EQ(list(node.markers), (std::vector<std::string_view>{"package-lock.json", "pnpm-lock.yaml", "yarn.lock",
                                                                 "bun.lockb", "bun.lock", "npm-shrinkwrap.json"}));
    EXPECT_EQ(list(RULES[51].place.markers), (std::vector<std::string_view>{"settings.gradle", "settings.gradle.kts",
                                                                            "build.gradle", "build.gradle.kts"}));
    EXPECT_EQ(list(RULES[55].place.markers),
              (std::vector<std::string_view>{"pyproject.toml", "requirements.txt", "uv.lock", "poetry.lock"}));
    EXPECT_EQ(list(RULES[79].place.extensions),
              (std::vector<std::string_view>{"zip", "tar", "gz", "tgz", "bz2", "xz", "7z", "rar"}));
    // Single payload fields of particular kinds: the parent of row 42, the pin files of rows 11
    // and 12, and the folder of row 12.
    EXPECT_EQ(RULES[42].place.parent, ".cache");
    EXPECT_EQ(RULES[11].place.pin, ".pyenv/version");
    EXPECT_EQ(RULES[12].place.folder, ".nvm/versions/node");
    EXPECT_EQ(RULES[12].place.pin, ".nvm/alias/default");
    EXPECT_EQ(RULES[0].place.launcher, 0);
    // Fields of other kinds stay empty, so a reader of one kind's payload
    // never picks up another's.
    EXPECT_TRUE(RULES[38].place.path.empty() && RULES[38].place.extensions.empty());
    EXPECT_TRUE(RULES[79].place.markers.empty() && RULES[79].place.name.empty());
}

// The why, changes and source texts are user-facing, so each listed row is compared exactly,
// punctuation included.
TEST(RulesCatalogue, TextsGivenWordForWord) {
    struct Case {
        size_t index;
        const char* why;
        const char* changes;
        const char* source;
    };
    const Case cases[] = {
        {0, "A game Steam installed. Steam installs it again from your library whenever you want to play it.",
         "Uninstall it in Steam, or move it to another drive in Steam's Settings, Storage. Saves in Steam Cloud stay "
         "there.",
         "Steam Support, uninstalling and moving games"},
        {2, "npm refills it as packages are installed.", "The next install of each package downloads it again.",
         "npm docs, npm-cache"},
        {11,
         "pyenv installs this version again with one command. Packages installed straight into it are not part of "
         "that, so list them first (pip freeze) if you want them back.",
         "Anything that picks this version through pyenv stops working until it is installed again.",
         "pyenv docs, pyenv install and pyenv uninstall"},
        {38, "Your package manager installs this folder again from package.json.",
         "Run your package manager's install before the project runs again.", "npm docs, npm install"},
        {46,
         "Chrome downloads this model for its built-in AI features. It comes back on its own unless on-device AI is "
         "turned off in Chrome (the GenAILocalFoundationalModelSettings policy).",
         "Chrome's on-device AI features stop working until it downloads the model again. Quit Chrome first.",
         "Chrome Enterprise policy list, GenAILocalFoundationalModelSettings"},
        {68, "Chromium and Electron apps keep their web caches here and make them again as they run.",
         "The app loads some pages and images again, once. Quit the app first.", "Chromium docs, the disk cache"},
        {69,
         "Logs systemd keeps for every service and boot. It trims them by its own size limit, which can be several "
         "gigabytes.",
         "Older logs are gone after a vacuum; recent ones stay.", "systemd journald.conf, SystemMaxUse"},
        {79, "An archive you downloaded. Once it is unpacked, the archive is a second copy of what is in it.",
         "You would download it again if you need the archive itself.", "Your Downloads folder"},
    };
    for (const Case& c : cases) {
        // Traces by the rule's real id, so a mismatch names the row even when the index points at
        // the wrong rule.
        SCOPED_TRACE(RULES[c.index].id);
        EXPECT_EQ(RULES[c.index].why, c.why);
        EXPECT_EQ(RULES[c.index].changes, c.changes);
        EXPECT_EQ(RULES[c.index].source, c.source);
    }
    // Rows 0 and 69 have no undo text, while rows 2 and 79 each give a different one.
    EXPECT_EQ(RULES[0].undo, "");
    EXPECT_EQ(RULES[69].undo, "");
    EXPECT_EQ(RULES[2].undo, "Put it back from the Trash, or let the tool make it again.");
    EXPECT_EQ(RULES[79].undo, "Put it back from the Trash.");
}

// Texts are shown as they are: plain UTF-8 sentences, no markup, and a rule
// of a running browser tells the user to quit it first.
TEST(RulesCatalogue, TextsReadAsPlainSentences) {
    // Runs over every rule, not a sample, so a new row must meet these rules too.
    for (const Rule& r : RULES) {
        SCOPED_TRACE(r.id);
        // Brand is left out of this list, so it is held neither to the UTF-8 check nor to the
        // markup check.
        for (std::string_view t : {r.title, r.made_by, r.why, r.changes, r.undo, r.source, r.command}) {
            EXPECT_TRUE(text::valid_utf8(t));
            // Rejects any of < > * backtick # or a newline anywhere in the text, and prints the
            // offending text on failure.
            EXPECT_EQ(t.find_first_of("<>*`#\n"), std::string_view::npos) << t;
        }
        // Both texts must be whole sentences ending in a period; other fields need not.
        EXPECT_TRUE(r.why.ends_with(".") && r.changes.ends_with("."));
        // Applies only when made_by equals this maker exactly; changes must then end with the quit
        // instruction.
        if (r.made_by == "Google Chrome") {
            EXPECT_TRUE(r.changes.ends_with(" Quit Chrome first."));
        }
    }
}

}  // namespace
