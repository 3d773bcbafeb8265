#include "system/apps.h"

#include <dirent.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <unordered_set>

#include "base/file.h"
#include "base/paths.h"
#include "base/text.h"

namespace sys {

namespace {

// Names that many programs share or that the desktop itself owns: a folder
// with one of them is never one application's leftover.
constexpr std::array<std::string_view, 35> SHARED_NAMES = {
    "keyrings", "trash", "applications", "flatpak", "systemd", "autostart", "pulse",
    "dconf", "gtk-2.0", "gtk-3.0", "gtk-4.0", "fontconfig", "fonts", "icons",
    "themes", "mime", "menus", "recently-used.xbel", "user-dirs.dirs", "mimeapps.list", "environment.d",
    "xdg-desktop-portal", "gnome-session", "evolution", "nautilus", "tracker", "tracker3", "gvfs-metadata",
    "session", "sessions", "kdedefaults", "plasma", "kde", "containers", "kestrane",
};

// The entry names of one folder, without "." and ".."; empty when the folder
// cannot be listed.
std::vector<std::string> list_names(const std::string& folder) {
    std::vector<std::string> out;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return out;
    while (dirent* e = ::readdir(dir)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        out.emplace_back(name);
    }
    ::closedir(dir);
    return out;
}

// Splits a file name at its last dot the way the desktop id needs it: a
// leading dot starts a hidden name rather than an extension.
struct NameParts {
    std::string_view stem;
    std::optional<std::string_view> extension;
};

NameParts split_name(std::string_view name) {
    size_t dot = name.rfind('.');
    if (name == ".." || dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

bool is_entry_name(std::string_view name) { return split_name(name).extension == "desktop"; }


std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool plain_id_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

std::string_view last_part(std::string_view id) {
    size_t dot = id.rfind('.');
    return dot == std::string_view::npos ? id : id.substr(dot + 1);
}

}  // namespace

std::vector<std::string> desktop_folders(std::string_view home) {
    return {
        paths::join(home, ".local/share/applications"),
        paths::join(home, ".local/share/flatpak/exports/share/applications"),
        "/var/lib/flatpak/exports/share/applications",
        "/var/lib/snapd/desktop/applications",
        "/usr/local/share/applications",
        "/usr/share/applications",
    };
}

std::vector<std::string> leftover_folders(std::string_view home) {
    return {
        paths::join(home, ".config"),
        paths::join(home, ".local/share"),
        paths::join(home, ".cache"),
        paths::join(home, ".var/app"),
    };
}

std::optional<std::string> desktop_id(std::string_view path) {
    std::string_view name = paths::last_component(path);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return text::lossy_utf8(split_name(name).stem);
}

std::optional<AppInfo> parse_desktop_entry(std::string_view path, std::string_view text) {
    std::optional<std::string_view> name, type;
    bool in_entry = false, hidden = false;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = text::trim(line);
        if (line.empty()) continue;
        if (line.front() == '[') {
            in_entry = line == "[Desktop Entry]";
            continue;
        }
        if (!in_entry) continue;
        if (line.starts_with("Name=")) {
            if (!name) name = line.substr(5);
        } else if (line == "Hidden=true" || line == "NoDisplay=true") {
            hidden = true;
        } else if (line.starts_with("Type=")) {
            type = line.substr(5);
        }
    }
    if (!type || hidden || *type != "Application") return std::nullopt;
    std::optional<std::string> id = desktop_id(path);
    if (!id || !name) return std::nullopt;
    return AppInfo{std::string(path), std::string(*name), std::move(*id), {}, std::nullopt};
}

std::optional<AppInfo> app_info(const std::string& file) {
    // The bounded reader refuses FIFOs and devices without blocking, so a
    // hostile x.desktop cannot hang the caller; symbolic links are followed,
    // as exported entries usually are links.
    Result<std::string> text = file::read_small(file);
    if (!text || !text::valid_utf8(*text)) return std::nullopt;
    return parse_desktop_entry(file, *text);
}

std::vector<AppInfo> apps_in_folders(const std::vector<std::string>& folders) {
    std::vector<AppInfo> apps;
    std::unordered_set<std::string> ids;
    for (const std::string& folder : folders) {
        for (const std::string& name : list_names(folder)) {
            if (!is_entry_name(name)) continue;
            std::optional<AppInfo> app = app_info(paths::join(folder, name));
            // Only an entry that yields an application claims its id, so a
            // user's hidden copy does not hide the system's.
            if (!app || !ids.insert(app->id).second) continue;
            apps.push_back(std::move(*app));
        }
    }
    std::vector<std::pair<std::string, size_t>> keys;
    keys.reserve(apps.size());
    for (size_t i = 0; i < apps.size(); ++i) keys.emplace_back(text::lower(apps[i].name), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<AppInfo> sorted;
    sorted.reserve(apps.size());
    for (const auto& k : keys) sorted.push_back(std::move(apps[k.second]));
    return sorted;
}

std::vector<AppInfo> installed_apps(std::string_view home) { return apps_in_folders(desktop_folders(home)); }

std::vector<std::string> all_desktop_ids(const std::vector<std::string>& folders) {
    std::vector<std::string> ids;
    for (const std::string& folder : folders)
        for (const std::string& name : list_names(folder))
            if (is_entry_name(name)) ids.push_back(text::lossy_utf8(split_name(name).stem));
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

std::vector<std::string> app_leftovers(std::string_view home, const AppInfo& app) {
    return app_leftovers(home, app, desktop_folders(home));
}

std::vector<std::string> app_leftovers(std::string_view home, const AppInfo& app,
                                       const std::vector<std::string>& entry_folders) {
    const std::string& id = app.id;
    if (id.empty() || !std::all_of(id.begin(), id.end(), plain_id_char)) return {};
    // The id is plain ASCII here, so ASCII lower-casing is the whole of it.
    const std::string key = ascii_lower(last_part(id));
    if (key.size() < 4) return {};
    if (std::find(SHARED_NAMES.begin(), SHARED_NAMES.end(), key) != SHARED_NAMES.end()) return {};
    size_t sharing = 0;
    for (const std::string& other : all_desktop_ids(entry_folders))
        if (text::lower(last_part(other)) == key) ++sharing;
    if (sharing >= 2) return {};

    const std::string whole = ascii_lower(id);
    std::vector<std::string> found;
    for (const std::string& folder : leftover_folders(home)) {
        for (const std::string& name : list_names(folder)) {
            // ASCII only: full Unicode lower-casing would let a name such as
            // "\u212Aode" (Kelvin sign) pass for "kode".
            std::string lowered = ascii_lower(text::lossy_utf8(name));
            if (lowered == key || lowered == whole) found.push_back(paths::join(folder, name));
        }
    }
    return found;
}

}  // namespace sys
