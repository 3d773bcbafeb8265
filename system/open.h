#pragma once
// Handing folders, files, links and the Trash to the desktop's default
// application through xdg-open. Nothing is reported: a missing xdg-open or a
// target it cannot open simply has no effect.

#include <string_view>

namespace sys {

// Starts "xdg-open" with the target as its one argument, without a shell and
// without waiting for it. The child keeps the standard streams and the
// environment, and no other descriptor. A target holding a NUL byte is not
// opened; one beginning with "-" gets "./" in front so it cannot read as an
// option.
void xdg_open(std::string_view target);

void open_trash();
void open_url(std::string_view target);
void open_folder(std::string_view path);
void preview(std::string_view path);

// Opens the folder holding the path (the path itself when it is the root).
// The item is not selected; its folder is shown.
void reveal(std::string_view path);

}  // namespace sys
