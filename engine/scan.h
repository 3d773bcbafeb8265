#pragma once
// The parallel scan and the helpers that go with its batches.
//
// Worker threads only list folders through a DirReader; the calling thread
// alone builds the tree, groups hard links and clones, counts and reports
// progress.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "engine/portable.h"
#include "engine/tree.h"

struct ScanOptions {
    size_t threads = 1;  // 0 is taken as 1, more than max_threads() as that
    bool stay_on_device = true;

    // The processors this process may run on (4 when the system cannot
    // tell, at least 1), staying on the starting devices. (`default` is a
    // keyword.)
    static ScanOptions defaults();

    // The most workers a scan starts, however many are asked for: four per
    // processor this process may run on, and never fewer than 64. Listing
    // waits on the disk, so more workers than processors help; thousands
    // only exhaust the system.
    static size_t max_threads();
};

struct Progress {
    uint64_t items = 0;    // entries received (the root not counted)
    uint64_t bytes = 0;    // alloc of the nodes added so far
    uint64_t pending = 0;  // folders handed to workers and not yet answered
    double secs = 0;       // since the scan started
};

using ProgressFn = std::function<void(const Progress&)>;

namespace scan {

// dir, "/" unless dir already ends with one, then name; an empty dir gives
// "/" + name.
std::string join(std::string_view dir, std::string_view name);

// Scans root (symbolic links resolved) into a tree. Only a root that cannot
// be resolved, is not a folder, has no readable device or cannot be listed
// fails the scan, as does a scan that could not start a single worker;
// everything below the root is recorded in flags and counters instead.
// on_progress runs on the calling thread, at most every 100 ms.
Result<Tree> scan(std::string_view root, SharedReader reader, const ScanOptions& options,
                  const ProgressFn& on_progress = {});

namespace detail {
// The scan with smaller ceilings on the node count and the name bytes than a
// tree's 32-bit indices allow, so the behaviour at the ceiling can be tested.
Result<Tree> scan_limited(std::string_view root, SharedReader reader, const ScanOptions& options,
                          const ProgressFn& on_progress, uint64_t max_nodes, uint64_t max_name_bytes);
}  // namespace detail

}  // namespace scan
