#pragma once
// Where the user's folders are, and how full the volume holding a path is.
// Every call reads the environment or the file system afresh; a program
// reads its folders once, in main (Folders::current), and hands them down.

#include <cstdint>
#include <string>

#include "base/result.h"

// Named `sys` rather than `system`: a namespace cannot share its name with
// the C library's system() function.
namespace sys {

// HOME as it stands (also empty or relative), or "/" when it is unset.
std::string home_dir();

// XDG_DATA_HOME when it is an absolute path, else home_dir() joined with
// ".local/share". The folder is not made.
std::string xdg();

// Where the desktop application keeps its own files; not made here.
std::string data_dir();

// The user's folders as one value, for code that takes its environment as a
// parameter rather than reading it.
struct Folders {
    std::string home;  // as home_dir() gives it
    std::string xdg;   // as xdg() gives it
    std::string data;  // as data_dir() gives it

    // Read from the environment now.
    static Folders current();

    bool operator==(const Folders&) const = default;
};

// Byte counts of one volume. `free` and `available` both count the blocks an
// unprivileged user may use, so blocks reserved for the superuser count as
// used but not as free.
struct VolumeFacts {
    uint64_t total = 0;
    uint64_t free = 0;
    uint64_t available = 0;
    uint64_t used = 0;

    bool operator==(const VolumeFacts&) const = default;
};

// The raw figures statvfs reports, so the arithmetic can be checked on any
// figures without a volume that has them.
struct VolumeBlocks {
    uint64_t blocks = 0;  // f_blocks
    uint64_t bfree = 0;   // f_bfree
    uint64_t bavail = 0;  // f_bavail
    uint64_t frsize = 0;  // f_frsize
};

// Products saturate at UINT64_MAX; `used` is 0 when bfree exceeds blocks.
VolumeFacts facts_of(const VolumeBlocks& b);

// statvfs of the path (following symbolic links). A path holding a NUL byte
// is refused with the invalid-input error.
Result<VolumeFacts> volume_facts(const std::string& path);

}  // namespace sys
