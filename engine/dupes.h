#pragma once
// Finding files with identical contents inside one folder of a finished
// tree, and proposing which copy of each set to keep.
//
// The field narrows in three stages, each dearer than the one before: equal
// logical size, equal hash of the first 64 KiB, equal bytes. The search runs
// on its caller's thread; another thread may set the stop flag at any time,
// after which no further file is opened.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tree.h"

namespace dupes {

struct DupGroup {
    std::vector<uint32_t> members;  // ascending node indices, at least two
    uint64_t size = 0;              // the members' common logical size, as scanned
    uint64_t reclaim = 0;           // sum of `reclaim` over all members but `keep`
    uint32_t keep = 0;              // one of `members`
};

// Folder extensions (compared ignoring ASCII case) whose contents belong to
// a whole that must not be picked apart.
inline constexpr std::array<std::string_view, 12> BUNDLE_EXTENSIONS = {
    "app",    "photoslibrary", "musiclibrary", "bundle",    "framework",  "plugin",
    "kext",   "xcarchive",     "imovielibrary", "fcpbundle", "logicx",    "band",
};

// Folder names (compared exactly) whose contents are build output or
// installed dependencies; names beginning with a dot are skipped as well.
inline constexpr std::array<std::string_view, 7> SKIPPED_FOLDERS = {
    "venv", "Pods", "dist", "target", "DerivedData", "node_modules", "build",
};

inline constexpr size_t HEAD_BYTES = 65536;
// Comparisons read in slices of this size: two buffers of it stay in the
// processor's cache, where two 1 MiB buffers would not, and every comparison
// then pays main-memory traffic twice over (about ten times slower on a warm
// page cache). The stop flag is read before each slice.
inline constexpr size_t CHUNK_BYTES = 65536;

using ProgressFn = std::function<void(uint64_t done, uint64_t total)>;

// The sets of identical files below `start` (the whole tree when `start` is
// not in it) of at least `min_size` bytes, largest `reclaim` first, then
// largest `size`. `on_progress` gets (files done, files in total) once per
// size group, after its head hashes. Never fails: unreadable files simply
// take no part. A file (device and inode) joins at most one set, under one
// name: of the names it is reached by (bind mounts), the smallest path by
// components.
std::vector<DupGroup> find(const Tree& tree, std::string_view start, uint64_t min_size,
                           const std::atomic<bool>& stop, const ProgressFn& on_progress);

// Whether file node `node` may take part in a search of folder node `scope`.
bool eligible(const Tree& tree, uint32_t node, uint32_t scope);

// SipHash-1-3 (all-zero key) of the file's first 64 KiB; none when it is not
// a regular file (symbolic links are not followed) or cannot be read.
std::optional<uint64_t> hash_head(const std::string& path);

// Whether both files are regular, readable and hold the same bytes. Two
// paths to one file (same device and inode) are never the same contents:
// removing one "copy" would remove the other. A set stop flag makes them
// different, and no file is opened once it is set.
bool same_contents(const std::string& a, const std::string& b, const std::atomic<bool>& stop);

// The member to keep: preferably one outside Downloads, Desktop and the
// Trash, then the oldest, then the first in the list.
uint32_t pick_keep(const Tree& tree, const std::vector<uint32_t>& members);

}  // namespace dupes
