#pragma once
// The running system's name, as /etc/os-release gives it.

#include <string>

namespace sys {

// PRETTY_NAME of the os-release file without its surrounding double quotes,
// or "unknown" when the file cannot be read or names nothing.
std::string os_version(const std::string& os_release = "/etc/os-release");

}  // namespace sys
