#include "app/shell/words.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "app/model/analysis.h"
#include "app/model/format.h"
#include "base/paths.h"
#include "base/text.h"
#include "system/folders.h"

namespace app {

namespace {

using sv = std::string_view;

// Folder names that say what part of a project a folder is, not which one.
constexpr sv GENERIC[] = {"web",    "api",    "app",     "src",      "apps",     "server",
                          "client", "render", "backend", "frontend", "packages", "production"};

struct CacheKind {
    sv name;
    sv word;
};
constexpr CacheKind CACHE_KINDS[] = {
    {"GPUCache", "GPU cache"},
    {"DawnCache", "WebGPU cache"},
    {"DawnWebGPUCache", "WebGPU cache"},
    {"DawnGraphiteCache", "WebGPU cache"},
    {"Code Cache", "script cache"},
    {"CachedData", "compiled code cache"},
    {"CachedProfilesData", "compiled code cache"},
    {"ShaderCache", "shader cache"},
    {"GrShaderCache", "shader cache"},
    {"CacheStorage", "service worker cache"},
    {"CachedExtensionVSIXs", "extension downloads"},
};

struct AppWord {
    sv owner;
    sv word;
};
// The owners are the applications' own folder names, as they appear both
// below ".config" and in a Mac's support folder.
constexpr AppWord APP_WORDS[] = {
    {"Code", "VS Code"},       {"Google", "Chrome"},     {"google-chrome", "Chrome"},
    {"discord", "Discord"},    {"obsidian", "Obsidian"}, {"BraveSoftware", "Brave"},
};

constexpr sv WEB_CACHE = "RX-137";
constexpr sv AGENT_HISTORY = "RX-130";

// The path's components from the root down; empty ones and "." are left out.
std::vector<sv> components(sv path) {
    std::vector<sv> out;
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == sv::npos) end = path.size();
        sv c = path.substr(at, end - at);
        if (!c.empty() && c != ".") out.push_back(c);
        at = end + 1;
    }
    return out;
}

// The item's own name as text: empty for "/" and for a path ending in "..".
std::string own_name(sv path) {
    const std::vector<sv> parts = components(path);
    if (parts.empty() || parts.back() == "..") return {};
    return text::lossy_utf8(parts.back());
}

// The home folder without trailing "/"; empty when home is "/" or empty,
// which names no folder of the user's own.
std::string home_folder() {
    std::string home = sys::home_dir();
    while (!home.empty() && home.back() == '/') home.pop_back();
    return home;
}

std::string home_text() { return text::lossy_utf8(home_folder()); }

bool generic(sv word) { return std::ranges::find(GENERIC, word) != std::end(GENERIC); }

bool profile_folder(sv name) { return name == "Default" || name == "Guest Profile" || name.starts_with("Profile "); }

// The folder right after "<home>/.config/" in path, where Chromium and
// Electron applications keep their data on this system; none outside it.
std::optional<std::string> config_owner(sv path) {
    std::string prefix = home_folder();
    prefix += "/.config/";
    if (!path.starts_with(prefix)) return std::nullopt;
    sv rest = path.substr(prefix.size());
    rest = rest.substr(0, rest.find('/'));
    if (rest.empty()) return std::nullopt;
    return text::lossy_utf8(rest);
}

// "Chrome script cache (Profile 1)": the application, the kind of cache by
// the item's own name, and the browser profile it sits in, if any.
std::string web_cache_title(sv path, const std::string& name) {
    std::optional<std::string> owner = rules::support_owner(path);
    if (!owner) owner = config_owner(path);
    std::string out = support_app(owner.value_or(std::string()));
    out += ' ';
    const auto kind = std::ranges::find(CACHE_KINDS, sv(name), &CacheKind::name);
    out += kind != std::end(CACHE_KINDS) ? kind->word : sv("web cache");
    const std::vector<sv> parts = components(paths::parent(path));
    for (size_t i = parts.size(); i-- > 0;) {
        const std::string folder = text::lossy_utf8(parts[i]);
        if (!profile_folder(folder)) continue;
        out += " (";
        out += folder;
        out += ')';
        break;
    }
    return out;
}

// The project folder a coding agent's history belongs to, from the history
// folder's name: the agent names it after the project's path with every "/"
// written "-", so with home /home/ann "-home-ann-code-shop" reads
// "code/shop" and "-home-ann" reads "Home". Home counts only as a whole
// folder: "-home-annex" is not below /home/ann.
std::string history_label(sv name) {
    std::string home = home_text();
    std::ranges::replace(home, '/', '-');
    if (name.starts_with(home) && (name.size() == home.size() || name[home.size()] == '-'))
        name.remove_prefix(home.size());
    while (name.starts_with('-')) name.remove_prefix(1);
    if (name.empty()) return "Home";
    std::string out(name);
    std::ranges::replace(out, '-', '/');
    return out;
}

}  // namespace

std::string title_for(std::string_view path, const Rule* rule) {
    const std::string name = own_name(path);
    if (!rule) return name;
    const std::string title(rule->title);
    if (rule->rule_class == RuleClass::Rebuilds) return title + " in " + project_name(path);
    if (rule->id == WEB_CACHE) return web_cache_title(path, name);
    if (rule->id == AGENT_HISTORY) return "Claude Code history: " + history_label(name);
    switch (rule->place.kind) {
        case Place::HomeChildren:
        case Place::Archives:
        case Place::Versions:
        case Place::SteamGames: return title + " (" + name + ")";
        default: return title;
    }
}

std::string item_title(const model::Analysis& analysis, size_t rule, uint32_t node) {
    if (rule >= rules::RULE_COUNT) std::abort();
    return title_for(analysis.tree.path(node), &rules::RULES[rule]);
}

std::string project_name(std::string_view path) {
    std::vector<sv> words;
    for (sv c : components(paths::parent(path)))
        if (text::valid_utf8(c) && !c.starts_with('.')) words.push_back(c);
    if (words.empty()) return {};
    const sv last = words.back();
    if (!generic(last)) return std::string(last);
    for (size_t i = words.size() - 1; i-- > 0;)
        if (!generic(words[i])) return std::string(words[i]) + " \u203a " + std::string(last);
    return std::string(last);
}

std::string support_app(std::string_view owner) {
    const auto known = std::ranges::find(APP_WORDS, owner, &AppWord::owner);
    return std::string(known != std::end(APP_WORDS) ? known->word : owner);
}

std::string place_name(std::string_view path) {
    const std::string home = home_folder();
    if (!home.empty() && paths::same(path, home)) return "Home";
    if (paths::same(path, "/")) return "This computer";
    std::string t = tilde(text::lossy_utf8(path));
    if (text::char_count(t) <= 32) return t;
    std::string name = own_name(path);
    return name.empty() ? t : name;
}

std::string tilde(std::string_view text) {
    const std::string home = home_text();
    if (home.empty()) return std::string(text);
    if (text == home) return "Home";
    // '~' as a char, not a one-character string: g++ 12 warns falsely
    // (-Wrestrict) of an overlap in the library copy it inlines.
    if (text.starts_with(home) && text.substr(home.size()).starts_with('/'))
        return '~' + std::string(text.substr(home.size()));
    return std::string(text);
}

std::string items(uint64_t n) { return n == 1 ? "1 item" : model::count(n) + " items"; }

}  // namespace app
