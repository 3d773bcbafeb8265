#pragma once
// What the Apps page shows, computed from the installed-apps rows without
// drawing: the sentence under its title, and each row's texts and colours.
// Names, ids and versions come from desktop entries: they are data, shown
// as they are stored on one line; only the page's own words are put in
// this system's wording.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "app/shell/tasks.h"

namespace app {

// The bytes of everything the application left behind.
uint64_t leftover_total(const AppRow& row);

// Whether the application came with the system: its desktop id begins with
// "com.apple.".
bool system_app(const AppRow& row);

// The subtitle under the page's title, still in Mac wording (the page head
// rewords it): how many applications in plain digits, what they take
// together with what they left behind, and what uninstalling does.
std::string apps_subtitle(std::span<const AppRow> rows);

// One row's texts, each shown as it stands, and the palette colours that
// differ from row to row.
struct AppLine {
    std::string name;    // the application's name on one line
    std::string detail;  // its desktop id and version, blanks trimmed from both ends
    std::string size;    // what the entry takes (or that it is part of the system)
    std::string left;    // the leftover total, or a dash when nothing was left
    std::string last;    // the day it was last opened, or a dash
    size_t tile = 0;      // of the tile drawn when there is no icon
    size_t left_ink = 0;  // of `left`
};
AppLine app_line(const AppRow& row);

}  // namespace app
