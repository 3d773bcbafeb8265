#pragma once
// The background scan: one thread scans, publishes progress into a shared
// cell, analyses the finished tree and sends exactly one message back. The
// UI thread only reads the cell and polls for the message, never waits.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "app/model/analysis.h"
#include "app/model/jobs.h"
#include "engine/scan.h"

namespace model {

// The scan's progress as the UI sees it, written by the scan thread.
using ProgressCell = Cell<Progress>;

// The one message of a scan: the Analysis, or the error's display text.
using ScanMessage = std::expected<std::shared_ptr<const Analysis>, std::string>;

struct ScanJob {
    OneShot<ScanMessage>::Receiver rx;
    std::string root;
    Instant started;
    std::shared_ptr<ProgressCell> progress;
    // Kept by the progress display: the item count it saw last, and when
    // that count last changed. Set here once, at creation.
    uint64_t last_count = 0;
    Instant last_change;

    // Starts the scan of root on a thread of its own that nothing waits for,
    // analysed against the user's folders; `now` is the job's creation
    // instant. The thread asks for a frame with
    // each progress report and after its message. Dropping the job drops
    // only the receiving end: the thread finishes, its message goes nowhere.
    static ScanJob start(std::string root, sys::Folders folders, RequestFrame request_frame, Instant now);
};

}  // namespace model
