// Matching the catalogue against a scanned tree.
//
// Most rules address one folder under home and cost a lookup each. The
// project and nested rules look for folder names anywhere in the tree; they
// share a couple of dozen names, so one pass over the node array buckets the
// folders carrying one of those names (in index order), and each rule then
// walks only its own bucket. That gives the same claims, in the same order,
// as walking the whole tree once per rule.

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "base/file.h"
#include "base/paths.h"
#include "base/text.h"
#include "engine/games.h"
#include "engine/rules.h"

namespace rules {
namespace {

using sv = std::string_view;

// Tool folders under home whose contents belong to the tool: a "target" or
// "build" folder inside one is the tool's business, never a project's.
constexpr sv PRE_CLAIMED[] = {".nvm",   ".npm-global", ".claude", ".codex",  ".cursor", ".vscode",
                              ".local", ".rustup",     ".pyenv",  ".volta",  ".bun",    ".gemini",
                              ".grok",  ".cache",      ".config", ".var",    "snap",    ".steam"};

// A scan of one of these (or of a folder inside one) is a system scan: it
// holds no user projects.
constexpr sv SYSTEM_ROOTS[] = {"/System", "/Library", "/Applications", "/usr",  "/bin",
                               "/sbin",   "/private", "/opt",          "/cores", "/Volumes/Recovery"};

constexpr sv BUNDLE_SUFFIXES[] = {".app", ".appex", ".bundle", ".framework", ".kext", ".plugin", ".xcarchive"};

// A folder of a Chromium or Electron application that holds one of these is
// a browser profile; its cache folders are the ones below.
constexpr sv PROFILE_MARKERS[] = {"Preferences",  "Cookies",       "Local Storage", "Network Persistent State",
                                  "Local State", "Session Storage"};
constexpr sv CACHE_NAMES[] = {"Cache",           "Code Cache",        "GPUCache",           "DawnCache",
                              "CachedData",      "ShaderCache",       "GrShaderCache",      "DawnWebGPUCache",
                              "DawnGraphiteCache", "CachedProfilesData", "CachedExtensionVSIXs"};
// The web-cache walk reaches this many levels below ".config".
constexpr uint32_t WEB_CACHE_DEPTH = 3;

struct KnownApp {
    sv folder;  // home-relative
    sv name;
};
constexpr KnownApp KNOWN_APPS[] = {
    {"Library/Application Support/Cursor", "Cursor"},
    {"Library/Application Support/Code", "Visual Studio Code"},
    {"Library/Application Support/Windsurf", "Windsurf"},
    {"Library/Application Support/Zed", "Zed"},
    {"Library/Application Support/Slack", "Slack"},
    {"Library/Application Support/discord", "Discord"},
    {"Library/Application Support/zoom.us", "Zoom"},
    {"Library/Application Support/Postman", "Postman"},
    {"Library/Application Support/Figma", "Figma"},
    {"Library/Application Support/Notion", "Notion"},
    {"Library/Application Support/Spotify", "Spotify"},
    {"Library/Application Support/Telegram Desktop", "Telegram Desktop"},
    {"Library/Application Support/Signal", "Signal"},
    {"Library/Application Support/obsidian", "Obsidian"},
    {"Library/Application Support/Linear", "Linear"},
    {"Library/Application Support/Loom", "Loom"},
    {"Library/Application Support/BraveSoftware", "Brave"},
    {"Library/Application Support/Microsoft Edge", "Microsoft Edge"},
    {"Library/Application Support/Arc", "Arc"},
    {"Library/Application Support/Firefox", "Firefox"},
    {"Library/Application Support/Google/Chrome", "Google Chrome"},
    {"Library/Application Support/MongoDB Compass", "MongoDB Compass"},
    {"Library/Application Support/Insomnia", "Insomnia"},
    {"Library/Application Support/GitHub Desktop", "GitHub Desktop"},
    {"Library/Application Support/Steam", "Steam"},
    {"Library/Application Support/Claude", "Claude"},
    {"Library/Application Support/ChatGPT", "ChatGPT"},
    {"Library/Application Support/LM Studio", "LM Studio"},
    {".lmstudio", "LM Studio"},
    {"Library/Containers/com.docker.docker", "Docker"},
    {"Library/Application Support/Unity", "Unity"},
    {"Library/Application Support/Epic", "Epic Games Launcher"},
    {"Library/Application Support/Battle.net", "Battle.net"},
    {"Library/Application Support/GitKraken", "GitKraken"},
    {"Library/Application Support/Sourcetree", "Sourcetree"},
    {"Library/Application Support/WhatsApp", "WhatsApp"},
};
static_assert(std::size(KNOWN_APPS) == 36);

// Unchecked access for the loops that touch every node; every index used
// comes from the tree's own links.
struct Nodes {
    const Node* at;
    const char* names;

    explicit Nodes(const Tree& t) : at(t.nodes.data()), names(t.names.data()) {}
    const Node& operator[](uint32_t i) const { return at[i]; }
    sv name(uint32_t i) const { return {names + at[i].name_off, at[i].name_len}; }
    bool named(uint32_t i, sv want) const {
        return at[i].name_len == want.size() && std::memcmp(names + at[i].name_off, want.data(), want.size()) == 0;
    }
    // Whether a node has anything to give back: a file or link that takes
    // space, or a folder that has entries and takes space. A folder's own
    // blocks (one on ext4, none on some other file systems) are not content.
    bool holds_something(uint32_t i) const {
        return at[i].alloc != 0 && (at[i].kind != kind::FOLDER || at[i].child_count != 0);
    }
    bool has_child_named(uint32_t i, std::span<const sv> wanted) const {
        for (uint32_t c = at[i].first_child, end = c + at[i].child_count; c < end; ++c)
            for (sv w : wanted)
                if (named(c, w)) return true;
        return false;
    }
};

bool is_bundle(sv name) {
    for (sv s : BUNDLE_SUFFIXES)
        if (name.size() > s.size() && name.ends_with(s)) return true;
    return false;
}

bool is_system_root(sv root) {
    for (sv r : SYSTEM_ROOTS)
        if (root.starts_with(r) && (root.size() == r.size() || root[r.size()] == '/')) return true;
    return false;
}

sv without_leading_v(sv s) {
    while (!s.empty() && s.front() == 'v') s.remove_prefix(1);
    return s;
}

// The index among `among` (indices into keys) with the greatest key, the
// later one on a tie.
std::optional<size_t> newest_of(const std::vector<std::vector<uint64_t>>& keys, std::span<const size_t> among) {
    std::optional<size_t> best;
    for (size_t i : among)
        if (!best || keys[i] >= keys[*best]) best = i;
    return best;
}

std::vector<std::vector<uint64_t>> keys_of(std::span<const std::string> names) {
    std::vector<std::vector<uint64_t>> keys;
    keys.reserve(names.size());
    for (const std::string& n : names) keys.push_back(version_key(without_leading_v(n)));
    return keys;
}

// Unicode white space trimmed from both ends of valid UTF-8.
sv trim(sv line) {
    size_t first = line.size(), last = 0;
    for (size_t i = 0; i < line.size();) {
        size_t at = i;
        if (!text::is_white_space(text::next_code_point(line, i))) {
            if (first == line.size()) first = at;
            last = i;
        }
    }
    return first == line.size() ? sv() : line.substr(first, last - first);
}

// A folder name that project or nested rules look for, and the folders that
// carry it, in index order. `place` caches the place test of each folder,
// which does not depend on the rule: -1 not yet known, else 0 or 1.
struct Bucket {
    sv name;
    std::vector<uint32_t> nodes;
    std::vector<int8_t> place;
};

class Matcher {
public:
    Matcher(const Tree& tree, std::string home) : tree_(tree), nodes_(tree), home_(std::move(home)) {
        if (auto h = lookup(tree, home_)) {
            home_found_ = true;
            home_node_ = *h;
        }
        system_scan_ = is_system_root(tree.name(0));
        for (sv name : PRE_CLAIMED)
            if (auto n = at_home(name)) pre_claimed_.push_back(*n);
        fill_buckets();
    }

    std::vector<Finding> run() {
        for (size_t i = 0; i < RULES.size(); ++i) match(i, RULES[i].place);
        keep_outer();
        games::remember(games_ ? std::span<const Game>(*games_) : std::span<const Game>());
        std::stable_sort(findings_.begin(), findings_.end(), [&](const Finding& a, const Finding& b) {
            return nodes_[a.node].alloc > nodes_[b.node].alloc;
        });
        return std::move(findings_);
    }

private:
    void claim(size_t rule, uint32_t n) {
        if (claimed_.insert(n).second) findings_.push_back({rule, n});
    }

    std::optional<uint32_t> at_home(sv rel) const { return lookup(tree_, home_join(home_, rel)); }

    void match(size_t rule, const Place& p) {
        switch (p.kind) {
        case Place::Home:
            if (auto n = at_home(p.path)) claim(rule, *n);
            break;
        case Place::HomeChildren:
            if (auto d = at_home(p.path)) {
                for (uint32_t c = nodes_[*d].first_child, end = c + nodes_[*d].child_count; c < end; ++c)
                    if (!nodes_.named(c, ".DS_Store") && nodes_.holds_something(c)) claim(rule, c);
            }
            break;
        case Place::Project: match_projects(rule, p); break;
        case Place::Archives: match_archives(rule, p); break;
        case Place::Nested: match_nested(rule, p); break;
        case Place::Versions: match_versions(rule, p); break;
        case Place::Absolute:
            if (auto n = lookup(tree_, p.path); n && nodes_.holds_something(*n)) claim(rule, *n);
            break;
        case Place::SteamGames:
            if (!games_) games_ = games::installed(home_);
            for (const Game& g : *games_) {
                if (g.launcher != p.launcher) continue;
                if (auto n = lookup(tree_, g.folder); n && nodes_.holds_something(*n)) claim(rule, *n);
            }
            break;
        case Place::AppWebCaches: match_web_caches(rule); break;
        default: break;  // reserved kinds claim nothing
        }
    }

    // One pass: every folder (not the root) whose name one of the project or
    // nested rules asks for, bucketed by that name. Lengths are compared
    // before bytes, so most nodes cost one table probe.
    void fill_buckets() {
        size_t longest = 0;
        for (const Rule& r : RULES) {
            if (r.place.kind != Place::Project && r.place.kind != Place::Nested) continue;
            if (bucket_of(r.place.name) != nullptr) continue;
            buckets_.push_back({r.place.name, {}, {}});
            longest = std::max(longest, r.place.name.size());
        }
        std::vector<std::vector<uint8_t>> by_length(longest + 1);
        for (size_t b = 0; b < buckets_.size(); ++b) by_length[buckets_[b].name.size()].push_back(uint8_t(b));
        static_assert(RULE_COUNT <= 255, "bucket ids fit a byte");

        const Node* at = nodes_.at;
        const uint32_t count = tree_.size();
        for (uint32_t i = 1; i < count; ++i) {
            const Node& n = at[i];
            if (n.kind != kind::FOLDER || n.name_len > longest) continue;
            for (uint8_t b : by_length[n.name_len]) {
                if (std::memcmp(nodes_.names + n.name_off, buckets_[b].name.data(), n.name_len) == 0) {
                    buckets_[b].nodes.push_back(i);
                    break;
                }
            }
        }
        for (Bucket& b : buckets_) b.place.assign(b.nodes.size(), -1);
    }

    Bucket* bucket_of(sv name) {
        for (Bucket& b : buckets_)
            if (b.name == name) return &b;
        return nullptr;
    }

    // Whether a project or nested folder may be claimed at all: not below a
    // pre-claimed tool folder, and in a project place.
    bool place_ok(Bucket& b, size_t k) {
        if (b.place[k] < 0) {
            uint32_t n = b.nodes[k];
            bool ok = true;
            for (uint32_t a = nodes_[n].parent;; a = nodes_[a].parent) {
                if (std::find(pre_claimed_.begin(), pre_claimed_.end(), a) != pre_claimed_.end()) {
                    ok = false;
                    break;
                }
                if (a == 0) break;
            }
            ok = ok && project_place(tree_, n, home_found_, home_node_, system_scan_);
            b.place[k] = ok ? 1 : 0;
        }
        return b.place[k] == 1;
    }

    void match_projects(size_t rule, const Place& p) {
        if (p.markers.empty()) return;
        Bucket* b = bucket_of(p.name);
        for (size_t k = 0; k < b->nodes.size(); ++k) {
            uint32_t n = b->nodes[k];
            if (!nodes_.has_child_named(nodes_[n].parent, p.markers)) continue;
            if (place_ok(*b, k)) claim(rule, n);
        }
    }

    void match_nested(size_t rule, const Place& p) {
        Bucket* b = bucket_of(p.name);
        for (size_t k = 0; k < b->nodes.size(); ++k) {
            uint32_t n = b->nodes[k];
            uint32_t parent = nodes_[n].parent;
            if (parent == 0 || !nodes_.named(parent, p.parent)) continue;
            if (place_ok(*b, k)) claim(rule, n);
        }
    }

    void match_archives(size_t rule, const Place& p) {
        auto d = at_home(p.folder);
        if (!d) return;
        for (uint32_t c = nodes_[*d].first_child, end = c + nodes_[*d].child_count; c < end; ++c) {
            std::string lower = text::lower(nodes_.name(c));
            for (sv ext : p.extensions) {
                if (lower.size() > ext.size() && lower.ends_with(ext) && lower[lower.size() - ext.size() - 1] == '.') {
                    claim(rule, c);
                    break;
                }
            }
        }
    }

    void match_versions(size_t rule, const Place& p) {
        auto d = at_home(p.folder);
        if (!d) return;
        std::vector<uint32_t> found;
        std::vector<std::string> names;
        for (uint32_t c = nodes_[*d].first_child, end = c + nodes_[*d].child_count; c < end; ++c) {
            if (nodes_.named(c, ".DS_Store") || !nodes_.holds_something(c)) continue;
            found.push_back(c);
            names.push_back(text::lossy_utf8(nodes_.name(c)));
        }
        // With one version there is nothing to choose between; the pin file
        // is not even read.
        if (found.size() < 2) return;
        std::vector<std::string> kept = in_use(names, home_join(home_, p.pin));
        for (size_t i = 0; i < found.size(); ++i)
            if (std::find(kept.begin(), kept.end(), names[i]) == kept.end()) claim(rule, found[i]);
    }

    // The web caches of Chromium and Electron applications: a depth-limited
    // walk below ".config", last pushed first. Cache folders are never
    // descended into, claimed or not.
    void match_web_caches(size_t rule) {
        auto config = at_home(".config");
        if (!config) return;
        std::vector<std::pair<uint32_t, uint32_t>> stack{{*config, 0}};
        while (!stack.empty()) {
            auto [n, depth] = stack.back();
            stack.pop_back();
            bool profile = depth > 0 && nodes_.has_child_named(n, PROFILE_MARKERS);
            bool service_worker = nodes_.named(n, "Service Worker");
            bool under_profiles = n != 0 && nodes_[n].parent != 0 && nodes_.named(nodes_[n].parent, "Profiles");
            for (uint32_t x = nodes_[n].first_child, end = x + nodes_[n].child_count; x < end; ++x) {
                if (nodes_[x].kind != kind::FOLDER) continue;
                bool cache = (profile && std::ranges::any_of(CACHE_NAMES, [&](sv c) { return nodes_.named(x, c); })) ||
                             (service_worker && nodes_.named(x, "CacheStorage")) ||
                             (under_profiles && nodes_.named(x, "cache2"));
                if (cache) {
                    if (nodes_.holds_something(x)) claim(rule, x);
                } else if (depth <= WEB_CACHE_DEPTH) {
                    stack.emplace_back(x, depth + 1);
                }
            }
        }
    }

    // A finding inside another finding is already counted by the outer one.
    void keep_outer() {
        std::erase_if(findings_, [&](const Finding& f) {
            for (uint32_t a = f.node; a != 0;) {
                a = nodes_[a].parent;
                if (claimed_.contains(a)) return true;
            }
            return false;
        });
    }

    const Tree& tree_;
    Nodes nodes_;
    std::string home_;
    bool home_found_ = false;
    uint32_t home_node_ = 0;
    bool system_scan_ = false;
    std::vector<uint32_t> pre_claimed_;
    std::vector<Bucket> buckets_;
    std::unordered_set<uint32_t> claimed_;
    std::vector<Finding> findings_;
    std::optional<std::vector<Game>> games_;
};

}  // namespace

// A tree names its folders by their canonical paths, so home is compared as
// the folder it resolves to: a home reached through a symbolic link finds the
// same claims as the folder itself.
std::vector<Finding> find(const Tree& tree, std::string_view home) {
    return Matcher(tree, paths::resolved_or_given(home)).run();
}

bool project_place(const Tree& tree, uint32_t node, bool home_found, uint32_t home_node, bool system_scan) {
    Nodes nodes(tree);
    bool inside_home = false;
    for (uint32_t a = tree.node(node).parent; a != 0; a = nodes[a].parent) {
        if (is_bundle(nodes.name(a))) return false;
        if (a == home_node) inside_home = true;
    }
    if (home_found) return home_node == 0 || inside_home;
    return !system_scan;
}

std::vector<uint64_t> version_key(std::string_view name) {
    std::vector<uint64_t> key;
    for (size_t start = 0;;) {
        size_t dot = name.find('.', start);
        sv piece = name.substr(start, dot == sv::npos ? sv::npos : dot - start);
        uint64_t value = 0;
        bool overflow = false;
        for (char c : piece) {
            if (c < '0' || c > '9') break;
            overflow = overflow || __builtin_mul_overflow(value, 10u, &value) ||
                       __builtin_add_overflow(value, uint64_t(c - '0'), &value);
        }
        key.push_back(overflow ? 0 : value);
        if (dot == sv::npos) break;
        start = dot + 1;
    }
    return key;
}

std::optional<size_t> newest(std::span<const std::string> names) {
    std::vector<size_t> all(names.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = i;
    return newest_of(keys_of(names), all);
}

std::vector<std::string> in_use(std::span<const std::string> names, const std::string& pin_path) {
    // Pin files are the user's own and may be anything: read them bounded
    // and without blocking; what cannot be read counts as empty.
    auto read = file::read_small(pin_path);
    std::string content = read ? text::lossy_utf8(*read) : std::string();
    std::vector<std::vector<uint64_t>> keys = keys_of(names);

    std::vector<std::string> kept;
    bool matched = false;
    std::vector<size_t> selected;
    for (size_t start = 0; start <= content.size();) {
        size_t nl = content.find('\n', start);
        sv line = sv(content).substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        start = nl == std::string::npos ? content.size() + 1 : nl + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        sv pin = without_leading_v(trim(line));
        if (pin.empty() || pin == "system") continue;
        selected.clear();
        for (size_t i = 0; i < names.size(); ++i) {
            sv n = without_leading_v(names[i]);
            if (n.starts_with(pin) && (n.size() == pin.size() || n[pin.size()] == '.')) selected.push_back(i);
        }
        if (auto best = newest_of(keys, selected)) {
            kept.push_back(names[*best]);
            matched = true;
        }
    }
    if (!matched)
        if (auto best = newest(names)) kept.push_back(names[*best]);
    return kept;
}

std::optional<std::string> support_owner(std::string_view path) {
    constexpr sv MARK = "/Library/Application Support/";
    std::string s = text::lossy_utf8(path);
    size_t at = s.find(MARK);
    if (at == std::string::npos) return std::nullopt;
    std::string rest = s.substr(at + MARK.size());
    rest = rest.substr(0, rest.find('/'));
    if (rest.empty()) return std::nullopt;
    return rest;
}

std::optional<std::string_view> orphan_app(std::string_view path, std::string_view home) {
    for (const KnownApp& app : KNOWN_APPS)
        if (home_join(home, app.folder) == path) return app.name;
    return std::nullopt;
}

}  // namespace rules
