#pragma once
// The scan records that history.json keeps: one finished scan and the big
// folders it saw. Plain values; reading and writing them is the history's.

#include <cstdint>
#include <string>
#include <vector>

namespace model {

struct Analysis;

struct FolderRecord {
    std::string path;
    uint64_t alloc = 0;
    uint64_t reclaim = 0;

    bool operator==(const FolderRecord&) const = default;
};

struct ScanRecord {
    int64_t at = 0;  // when the scan was analysed, seconds since 1970
    std::string root;
    uint64_t alloc = 0;
    uint64_t reclaim = 0;
    uint64_t items = 0;
    double seconds = 0;
    std::vector<FolderRecord> folders;

    // The record of a finished scan: its root's sizes and its big folders.
    static ScanRecord of(const Analysis& analysis);

    bool operator==(const ScanRecord&) const = default;
};

}  // namespace model
