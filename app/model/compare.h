#pragma once
// What grew or shrank between two scans, from their folder lists alone.

#include <cstdint>
#include <string>
#include <vector>

#include "app/model/records.h"

namespace model {

// One folder whose allocated size moved; a side that does not list the
// folder counts as 0.
struct Change {
    std::string path;
    uint64_t before = 0;
    uint64_t after = 0;

    bool operator==(const Change&) const = default;
};

// Folders whose allocated size moved by at least 10,000,000 bytes, largest
// move first (equal moves in byte order of their paths). A folder is left
// out when a folder below it moved by nearly the same amount, so the list
// names where a change happened rather than every ancestor above it.
std::vector<Change> compare(const ScanRecord& older, const ScanRecord& newer);

}  // namespace model
