#pragma once
// What the status bar says, worked out without drawing: the line of items
// for a running scan, a failed one, a finished one, or none yet.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/theme.h"
#include "app/model/analysis.h"
#include "app/model/jobs.h"
#include "app/model/scan_job.h"

namespace app {

// One item of the status line.
struct StatusItem {
    std::string text;                  // in this system's wording; names and error texts as they are
    size_t colour = theme::col::MUTED;  // palette index of the text
    std::optional<size_t> indicator;   // the scan indicator before the text, in this palette colour
    bool lock = false;                 // the lock icon before the text

    bool operator==(const StatusItem&) const = default;
};

// A row this wide or less leaves the scan's date out.
inline constexpr float STATUS_DATE_WIDTH = 960;

// The items, left to right, of the first state that applies: a running
// scan (its progress read once from its cell), a failed scan, a finished
// scan, nothing yet. `row_width` is the width of the bar's row.
std::vector<StatusItem> status_line(const model::ScanJob* job, const std::optional<std::string>& error,
                                    const model::Analysis* analysis, model::Instant now, float row_width);

}  // namespace app
