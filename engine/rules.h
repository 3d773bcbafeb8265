#pragma once
// The evidence-rule catalogue: the system's fixed knowledge of what can be
// given back safely, one static ordered table. A rule's index (0 to 82) is its
// identity inside the running program; its id ("RX-021") is its identity in
// stored data. The first rule in this order that claims a node keeps it, so
// the order of the rows is behaviour.
//
// The commands in the table are shown to the user as the owning tool's own
// clean-up; this program never runs them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/lookup.h"
#include "engine/tree.h"

// Where a rule looks: a kind number and that kind's payload. The numbers are
// fixed because other modules test for them (6, 7 and 10 among them); 7, 9,
// 10, 12 and 13 are reserved and no rule carries them. Only the fields of the
// rule's kind are set; the others stay empty. Home-relative paths carry no
// leading "/"; names compare as exact bytes.
struct Place {
    enum Kind : uint8_t {
        Home = 0,           // the node at home + path
        HomeChildren = 1,   // each direct child of home + path
        Project = 2,        // every folder `name` beside one of `markers`
        Archives = 3,       // children of home + folder ending in "." + an extension
        Nested = 4,         // every folder `name` whose parent is named `parent`
        Versions = 5,       // all but the pinned or newest versions in home + folder
        Absolute = 6,       // the node at the absolute path
        SteamGames = 8,     // install folders of the launcher's games
        AppWebCaches = 11,  // web caches of Chromium and Electron apps under .config
    };

    uint8_t kind = Home;
    std::string_view path;    // Home, HomeChildren: home-relative; Absolute: absolute
    std::string_view name;    // Project, Nested: the folder's name
    std::string_view folder;  // Archives, Versions: home-relative folder
    std::string_view parent;  // Nested: the parent folder's name
    std::string_view pin;     // Versions: home-relative pin file
    std::span<const std::string_view> markers;     // Project: sibling file names
    std::span<const std::string_view> extensions;  // Archives: lower case, no dot
    uint8_t launcher = 0;     // SteamGames: 0 Steam
};

// What getting the thing back costs.
enum class RuleClass : uint8_t {
    Refills = 0,   // a cache its program refills as it runs
    Rebuilds = 1,  // a project's build output or installed dependencies
    Costly = 2,    // downloads, tool versions, models, histories, archives
    Managed = 3,   // managed by a tool of its own; `undo` is empty
};

// One rule. Every text is static UTF-8; an empty text means the rule has none.
struct Rule {
    Place place;
    std::string_view id;        // "RX-" and three digits, unique
    std::string_view title;     // may repeat between rules
    std::string_view made_by;
    std::string_view brand;     // brand logo key, or empty
    std::string_view why;
    std::string_view changes;
    std::string_view undo;      // empty exactly for RuleClass::Managed
    std::string_view source;
    std::string_view command;   // the owning tool's clean-up, shown and never run
    RuleClass rule_class = RuleClass::Refills;
};

// One claim: the node at `node` belongs to rule `rule` of the catalogue.
struct Finding {
    uint64_t rule = 0;
    uint32_t node = 0;

    bool operator==(const Finding&) const = default;
};

namespace rules {

inline constexpr size_t RULE_COUNT = 83;

// The catalogue, read by index. An index of RULE_COUNT or more is a bug.
extern const std::array<Rule, RULE_COUNT> RULES;

// Every claim of the catalogue on the tree, outer claims only (a claimed node
// inside another claimed node is left out), largest `alloc` first; ties keep
// the order of claiming. The first rule in catalogue order that claims a node
// keeps it. Reads the version managers' pin files under home, discovers the
// installed games once and leaves them remembered (games::remember). home is
// taken as the canonical path it resolves to, as given when it does not.
// Rules that look at sizes never claim an empty file or a folder without
// entries, whatever the folder's own blocks.
std::vector<Finding> find(const Tree& tree, std::string_view home);

// Whether a project or nested folder at `node` counts: no ancestor below the
// root is an application bundle (a name longer than a bundle suffix that ends
// with it), and the node lies inside home; when home is not in the tree, it
// counts exactly when the scan is not of a system folder.
bool project_place(const Tree& tree, uint32_t node, bool home_found, uint32_t home_node, bool system_scan);

// The numeric parts of a version name: each "."-separated piece's leading
// ASCII digits, 0 when there are none or they overflow. "3.12-dev" gives
// [3, 12]. Keys compare element by element; a prefix is the smaller.
std::vector<uint64_t> version_key(std::string_view name);

// The index of the newest name: the greatest key of the name without its
// leading "v"s, the later one on a tie. None for an empty list.
std::optional<size_t> newest(std::span<const std::string> names);

// The version names a pin file keeps: for each line (trimmed, leading "v"s
// removed, "system" and empty lines skipped), the newest name equal to it or
// beginning with it and "."; when no line selects one, the newest of all. An
// unreadable pin file counts as empty.
std::vector<std::string> in_use(std::span<const std::string> names, const std::string& pin_path);

// The application owning a path below ".../Library/Application Support/":
// the piece right after the first occurrence. None when absent or empty.
std::optional<std::string> support_owner(std::string_view path);

// The display name of a known application whose support folder is exactly
// path (never a path inside it), or none.
std::optional<std::string_view> orphan_app(std::string_view path, std::string_view home);

}  // namespace rules
