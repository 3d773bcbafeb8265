#pragma once
// The desktop application's command line: four options, read without
// touching anything, and the window they ask for.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/shell/app.h"
#include "app/shell/window.h"

namespace app {

struct CommandLine {
    std::optional<std::string> query;  // --query
    std::optional<std::string> scan;   // --scan
    std::optional<View> view;          // --view
    float width = 1360;                // --size WIDTHxHEIGHT
    float height = 860;
};

// Reads the arguments after the program's name. An option compares whole
// and case-sensitively and always takes the next argument as its value (as
// the last argument it has none); anything else is ignored, and a later
// option overrides an earlier one. The scan folder keeps its bytes; the
// query is shown text, so invalid UTF-8 in it becomes U+FFFD; a view name
// that is not UTF-8 names no page. A half of --size counts only when all of
// it reads as a finite number above 0.
CommandLine read_command_line(std::span<const std::string_view> args);

// One half of --size: the whole text as a decimal number (an optional "+",
// digits with an optional point and exponent), when it is finite and above
// 0.
std::optional<float> size_half(std::string_view text);

// The window: title "Kestrane", the asked inner size, never below
// 1080 × 750, and the application's id.
window::Options window_options(const CommandLine& line);

}  // namespace app
