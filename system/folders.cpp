/*
 * Reads the user's folders from the environment on each call, and turns a volume's statvfs block
 * figures into saturating byte counts.
 */
#include "system/folders.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstdlib>

#include "base/numbers.h"
#include "base/paths.h"

namespace sys {

std::string home_dir() {
    const char* home = std::getenv("HOME");
    return home ? std::string(home) : std::string("/");
}

std::string xdg() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // An empty or relative XDG_DATA_HOME falls back to the home default.
    if (data && data[0] == '/') return data;
    return paths::join(home_dir(), ".local/share");
}

std::string data_dir() { return paths::join(xdg(), "Kestrane"); }

Folders Folders::current() { return Folders{sys::home_dir(), sys::xdg(), sys::data_dir()}; }

VolumeFacts facts_of(const VolumeBlocks& b) {
    VolumeFacts f;
    f.total = numbers::mul_sat(b.blocks, b.frsize);
    f.free = numbers::mul_sat(b.bavail, b.frsize);
    f.available = f.free;
    // Guarded so blocks 10 with bfree 12 gives 0 rather than wrapping; reserved blocks count as
    // used.
    f.used = b.bfree > b.blocks ? 0 : numbers::mul_sat(b.blocks - b.bfree, b.frsize);
    return f;
}

Result<VolumeFacts> volume_facts(const std::string& path) {
    // c_str() would end the path at its first NUL.
    if (path.find('\0') != std::string::npos) return fail(IoError::invalid_input());
    struct statvfs sv;
    if (::statvfs(path.c_str(), &sv) != 0) return fail(IoError::last());
    return facts_of(VolumeBlocks{sv.f_blocks, sv.f_bfree, sv.f_bavail, sv.f_frsize});
}

}  // namespace sys
