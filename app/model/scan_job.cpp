#include "app/model/scan_job.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "base/result.h"
#include "engine/portable.h"

namespace model {

namespace {

// What the scan thread owns. Members are destroyed in reverse order, so the
// frame requester, which the caller may use to learn that the thread has let
// go of everything, is the last thing released.
struct Work {
    RequestFrame request_frame;
    std::shared_ptr<ProgressCell> progress;
    OneShot<ScanMessage>::Sender tx;
    std::string root;
    sys::Folders folders;
};

void ask_frame(const RequestFrame& request_frame) {
    if (request_frame) request_frame(0);
}

// The progress of a finished scan: every folder read, nothing pending. The
// total is the root's allocated bytes: once the tree is rolled up, every
// folder's figure already holds everything below it, so adding up the
// nodes would count each file once for every folder above it.
Progress finished(const Tree& tree, const Progress& last) {
    Progress p = last;
    p.items = std::max<uint64_t>(last.items, tree.size() - 1);
    p.bytes = tree.node(0).alloc;
    p.pending = 0;
    p.secs = tree.seconds;
    return p;
}

void run(Work w) {
    {
        ScanMessage message;
        Progress last;
        auto reader = std::make_shared<const PortableReader>();
        auto tree = scan::scan(w.root, reader, ScanOptions::defaults(), [&](const Progress& p) {
            last = p;
            w.progress->publish(p);
            ask_frame(w.request_frame);
        });
        if (!tree) {
            message = std::unexpected(tree.error().text());
        } else {
            // The scanner reports at most every 100 ms, so the cell may still
            // show folders pending; say that every folder was read before
            // the analysis starts.
            w.progress->publish(finished(*tree, last));
            ask_frame(w.request_frame);
            message = analyse(std::move(w.root), std::move(*tree), w.folders);
        }
        w.tx.send(std::move(message));
    }
    ask_frame(w.request_frame);
}

}  // namespace

ScanJob ScanJob::start(std::string root, sys::Folders folders, RequestFrame request_frame, Instant now) {
    auto progress = std::make_shared<ProgressCell>();
    auto [tx, rx] = OneShot<ScanMessage>::make();
    ScanJob job{std::move(rx), root, now, progress, 0, now};

    auto work = std::make_shared<Work>(
        Work{std::move(request_frame), progress, std::move(tx), std::move(root), std::move(folders)});
    try {
        std::thread([work]() mutable { run(std::move(*work)); }).detach();
    } catch (const std::system_error& e) {
        // No thread, so no scan: the job ends at once with the reason.
        work->tx.send(std::unexpected(IoError::os(e.code().value()).text()));
        ask_frame(work->request_frame);
    }
    return job;
}

}  // namespace model
