/*
 * Builds the status bar's items from the first state that applies: a running job wins over an
 * error, an error over a finished analysis, and with none of them a single placeholder item is
 * left. Every text goes through worded, so the templates are reworded while the counts, sizes and
 * error text are only put on one line.
 */
#include "app/shell/status_view.h"

#include <chrono>
#include <initializer_list>
#include <string_view>

#include "app/model/format.h"
#include "app/shell/view_types.h"

namespace app {

namespace col = theme::col;

std::vector<StatusItem> status_line(const model::ScanJob* job, const std::optional<std::string>& error,
                                    const model::Analysis* analysis, model::Instant now, float row_width) {
    if (job) {
        // A job without a progress cell shows zero items and zero bytes; the cell is read once per
        // call, so the count and the bytes come from the same reading.
        const Progress p = job->progress ? job->progress->read() : Progress{};
        // Elapsed time since the job started, in fractional seconds, shown with one decimal by
        // model::fixed.
        const double secs = std::chrono::duration<double>(now - job->started).count();
        return {
            {worded("Scanning {} items", {model::count(p.items)}), col::BODY, col::CAUTION},
            {worded("{} s", {model::fixed(secs, 1)}), col::MUTED},
            {worded("{} so far", {model::bytes(p.bytes)}), col::MUTED},
            {worded("The map fills in when every folder is read", {}), col::MUTED},
        };
    }
    if (error) return {{worded("Could not scan: {}", {*error}), col::DANGER}};
    if (analysis) {
        const Tree& tree = analysis->tree;
        const Node& root = tree.node(0);
        std::vector<StatusItem> line = {
            {worded("Scanned {} items in {} s",
                    {model::count(uint64_t{root.descendants} + 1), model::fixed(tree.seconds, 1)}),
             col::BODY, col::ACCENT},
            {worded("{} on disk", {model::bytes(root.alloc)}), col::MUTED},
        };
        if (tree.unreadable > 0) {
            // The fourth field puts the lock icon before this item.
            line.push_back({worded("{} folders unreadable", {model::count(tree.unreadable)}), col::MUTED,
                            std::nullopt, true});
        }
        // The test is strict: a row exactly 960 wide still leaves the date out.
        if (row_width > STATUS_DATE_WIDTH) {
            line.push_back({model::date(static_cast<int64_t>(analysis->scanned_at), true), col::MUTED});
        }
        return line;
    }
    return {{worded("Nothing scanned yet", {}), col::MUTED}};
}

}  // namespace app
