#pragma once
// The release number, one for the command-line tool and the desktop
// application: `kestrane --version` prints it, and the application's bug
// reports name it.

namespace kestrane {

inline constexpr const char* VERSION = "1.0.7";

}  // namespace kestrane
