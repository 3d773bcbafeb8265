#pragma once
// Installed applications, from the desktop entry files in six fixed folders,
// and what one application left in the user's configuration, cache and data
// folders. Everything is read afresh on each call; nothing is written.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

struct AppInfo {
    std::string path;                 // the entry file: its folder joined with its name
    std::string name;                 // the first "Name=" value of the entry group, verbatim
    std::string id;                   // the file name without its last extension
    std::string extra;                // always empty here
    std::optional<std::string> icon;  // always absent here
};

// The desktop entry folders in the order they are searched: two under home,
// then the four system folders.
std::vector<std::string> desktop_folders(std::string_view home);

// The folders an application's leftovers are looked for in, under home.
std::vector<std::string> leftover_folders(std::string_view home);

// The desktop id of an entry file: its name without the last extension,
// invalid UTF-8 replaced. Nothing when the path has no file name.
std::optional<std::string> desktop_id(std::string_view path);

// Reads an entry from text already in memory; `path` gives the id and the
// path field. Nothing unless the entry is a visible application with a name.
std::optional<AppInfo> parse_desktop_entry(std::string_view path, std::string_view text);

// Reads one desktop entry file (symbolic links followed; anything but a
// small regular file of valid UTF-8 gives nothing).
std::optional<AppInfo> app_info(const std::string& file);

// The applications of the given folders, the first of each id winning, sorted
// by lower-cased name. installed_apps(home) searches desktop_folders(home).
std::vector<AppInfo> apps_in_folders(const std::vector<std::string>& folders);
std::vector<AppInfo> installed_apps(std::string_view home);

// Every desktop id in the given folders, the files unread; sorted bytewise,
// duplicates removed.
std::vector<std::string> all_desktop_ids(const std::vector<std::string>& folders);

// The entries in the leftover folders under home whose name is the app's key
// (the last dot-separated part of its id) or its whole id, compared without
// regard to ASCII case; empty when the key cannot be matched safely (too
// short, an unusual character, a shared system name, or another installed id
// ending in the same key). The three-argument form takes the desktop entry
// folders whose ids are checked for that last case.
std::vector<std::string> app_leftovers(std::string_view home, const AppInfo& app);
std::vector<std::string> app_leftovers(std::string_view home, const AppInfo& app,
                                       const std::vector<std::string>& entry_folders);

}  // namespace sys
