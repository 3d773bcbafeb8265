/*
 * Builds the scan record kept for one analysis and keeps the scan list bounded, with add_scan as
 * the one way a scan enters, also when put_after merges the file's records ahead of this run's.
 */
#include "app/model/history.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "app/model/analysis.h"
#include "base/text.h"
#include "engine/report.h"

namespace model {

void History::put_after(History earlier) {
    // Because this run's scans go through add_scan, a merged list over MAX_SCANS loses the file's
    // oldest scans first; receipts are joined whole.
    for (ScanRecord& s : scans) earlier.add_scan(std::move(s));
    scans = std::move(earlier.scans);
    earlier.receipts.reserve(earlier.receipts.size() + receipts.size());
    for (Receipt& r : receipts) earlier.receipts.push_back(std::move(r));
    receipts = std::move(earlier.receipts);
}

ScanRecord ScanRecord::of(const Analysis& analysis) {
    const Tree& tree = analysis.tree;
    // at throws std::out_of_range on a tree without nodes.
    const Node& root = tree.nodes.at(0);
    ScanRecord r;
    // scanned_at is unsigned; clamping keeps the cast from wrapping past int64's maximum.
    const uint64_t max_at = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    r.at = static_cast<int64_t>(std::min(analysis.scanned_at, max_at));
    r.root = text::lossy_utf8(analysis.root);
    r.alloc = root.alloc;
    r.reclaim = root.reclaim;
    r.items = static_cast<uint64_t>(root.descendants) + 1;
    r.seconds = tree.seconds;
    for (const FolderSize& f : report::folders(tree, BIG_FOLDER_DEPTH, BIG_FOLDER_BYTES))
        r.folders.push_back(FolderRecord{text::lossy_utf8(f.path), f.alloc, f.reclaim});
    return r;
}

void History::add_scan(ScanRecord record) {
    if (scans.size() >= MAX_SCANS) scans.erase(scans.begin());
    scans.push_back(std::move(record));
}

}  // namespace model
