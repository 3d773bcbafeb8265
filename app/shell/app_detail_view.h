#pragma once
// What the app detail panel shows of the application picked on the Apps
// page, worked out from the installed-apps rows without drawing. Names and
// paths come from desktop entries and the user's folders: they are data,
// kept as stored on one line and never reworded (a folder named "Finder"
// stays "Finder"); the panel's own words are in this system's wording.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/tasks.h"

namespace app {

// One file or folder the application left behind.
struct LeftoverLine {
    std::string path;   // the full path on one line: the row cuts it to fit, the hover shows it all
    std::string bytes;  // what it takes
};

// Everything the panel shows of one application.
struct AppDetail {
    std::optional<std::string> icon;  // the entry's icon, when it names one
    std::string name;                 // on one line
    std::string version;              // "Version 2.1", or "Version unknown" without one
    std::string entry;                // the desktop entry's path, a leading home folder as "~"
    std::string reveal;               // the entry's path as stored: whose folder "Show in Finder" opens
    std::string size;                 // what the entry takes, or that it is part of the system
    std::string left;                 // the leftover total
    std::string last_opened;          // the day and time, or that none was recorded
    std::vector<LeftoverLine> leftovers;  // in the order they were found
    std::string_view note;            // the closing note, still in Mac wording (the note rewords it)
};

// The row the panel describes: none when nothing is selected or the index
// lies outside the list, as after a shorter list replaced the one the row
// was picked in.
std::optional<AppDetail> app_detail_of(std::span<const AppRow> rows, std::optional<size_t> selected);

}  // namespace app
