/*
 * Scans the os-release file line by line for the first PRETTY_NAME= line and returns its value,
 * falling back to "unknown" whenever nothing usable is found.
 */
#include "system/os_release.h"

#include <string_view>

#include "base/file.h"
#include "base/text.h"

namespace sys {

std::string os_version(const std::string& os_release) {
    Result<std::string> read = file::read_small(os_release, 1u << 20);
    if (!read) return "unknown";
    std::string_view rest = *read;
    constexpr std::string_view KEY = "PRETTY_NAME=";
    while (!rest.empty()) {
        const size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        // Drops a carriage return so files with CRLF line ends still give a clean name.
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!line.starts_with(KEY)) continue;
        line.remove_prefix(KEY.size());
        while (!line.empty() && line.front() == '"') line.remove_prefix(1);
        while (!line.empty() && line.back() == '"') line.remove_suffix(1);
        // All leading and trailing quotes are gone by now, so PRETTY_NAME="" also gives "unknown".
        return line.empty() ? "unknown" : text::lossy_utf8(line);
    }
    return "unknown";
}

}  // namespace sys
