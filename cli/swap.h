#pragma once
// Two readers of /proc that only the command-line tool uses: swap in use, and
// deleted files that still hold disk space because a process keeps them open.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sys {

// One open handle on a deleted file.
struct DeletedOpen {
    uint64_t size = 0;    // st_size of the open file
    std::string process;  // the holder's comm, trimmed
    std::string path;     // the file's former path, without the deleted marker
};

// (used, total) in bytes from a /proc/meminfo text; nothing when either
// "SwapTotal:" or "SwapFree:" is missing or malformed.
std::optional<std::pair<uint64_t, uint64_t>> parse_swap(std::string_view meminfo);

// The same, read from /proc/meminfo.
std::optional<std::pair<uint64_t, uint64_t>> swap_usage();

// Deleted regular files of non-zero size held open by uid's processes,
// largest first; a process holding one file on several descriptors gives one
// record.
std::vector<DeletedOpen> deleted_but_open(uid_t uid);
std::vector<DeletedOpen> deleted_but_open();

}  // namespace sys
