#pragma once
// The big folders of a finished scan, down to a fixed depth: what the
// history keeps with every scan so two scans can be compared folder by folder.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/tree.h"

struct FolderSize {
    std::string path;
    uint64_t alloc = 0;
    uint64_t reclaim = 0;
    uint32_t descendants = 0;

    bool operator==(const FolderSize&) const = default;
};

namespace report {

// Folders whose alloc reaches min_alloc, in pre-order from the root (which is
// examined whatever max_depth), the last-listed child folder first. A folder
// below the minimum hides its whole subtree; nothing deeper than max_depth is
// listed.
std::vector<FolderSize> folders(const Tree& tree, size_t max_depth, uint64_t min_alloc);

}  // namespace report
