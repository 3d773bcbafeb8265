#pragma once
// Opening things by a path of any length. The kernel takes a path of at most
// PATH_MAX - 1 bytes in one call and refuses a longer one, though folders
// nest deeper than that: such a path is reached by opening the longest
// leading part it takes, then the longest part of the rest relative to the
// folder that opened, and so on (a path of 9,000 bytes takes three calls,
// not one per folder). A path it takes whole goes through the one call, as
// always, so nothing gets slower.

#include <limits.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

#include "base/file.h"
#include "base/result.h"

namespace file {

// The longest path the kernel takes in one call, in bytes.
inline constexpr size_t LONGEST_PATH = PATH_MAX - 1;

// How the symbolic links on the way to a path's last component are taken.
enum class Links {
    Follow,  // as the kernel follows them in a path it takes whole
    Refuse,  // none is followed, the last component's included: ELOOP
};

// openat(at, path, flags, mode) for a path of any length. With
// Links::Refuse no symbolic link is followed anywhere (openat2 with
// RESOLVE_NO_SYMLINKS, or open_by_components where the kernel lacks it),
// and a folder on the way that is not one is ENOTDIR. A name holding a NUL
// byte is invalid input.
Result<Fd> open_path(int at, const std::string& path, int flags, Links links = Links::Follow, mode_t mode = 0);

// Every component of `path` opened in turn from `at` (from "/" for an
// absolute path) as a folder to walk on (O_PATH), none followed when it is
// a symbolic link (ELOOP). The last component is opened with `flags`
// (O_NOFOLLOW added); for O_PATH it is judged as the others are, and must
// be a folder only when O_DIRECTORY asks it to.
Result<Fd> open_by_components(int at, const std::string& path, int flags, mode_t mode = 0);

// fstatat(at, path) for a path of any length, the folders on the way
// followed as the kernel follows them; `follow` for the last component.
Result<struct stat> stat_path(int at, const std::string& path, bool follow);

// Where statx takes a status from.
enum class Sync {
    // What the kernel holds of the item, as stat reads it: on a FUSE or
    // network volume that may be an answer the volume gave a moment ago.
    AsStat,
    // The volume, asked now (AT_STATX_FORCE_SYNC): on a FUSE volume what
    // another program did underneath it is seen at once, at the cost of a
    // round trip to the program serving it. A local volume answers as
    // always.
    Force,
};

// statx(at, path) asking for `mask`, in the same way as stat_path.
Result<struct statx> statx_path(int at, const std::string& path, bool follow, unsigned mask,
                                Sync sync = Sync::AsStat);

}  // namespace file
