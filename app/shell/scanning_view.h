#pragma once
// What the scanning page shows, worked out without drawing: the place being
// read, how full the bar is, the figures line and the hint that explains a
// pause.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/model/history.h"
#include "app/model/jobs.h"
#include "app/model/scan_job.h"
#include "app/shell/view_types.h"

namespace app {

struct ScanningView {
    std::string title;                // "Reading …", in this system's wording, the place as data
    std::optional<float> fraction;    // the bar's filled share; none: the sliding segment
    std::string figures;              // the figures line, in this system's wording
    std::optional<std::string> hint;  // why nothing moves, as written (the note rewords it)
};

// The page for the running job, with its progress read once from its cell
// (`progress`), the scans of the history for the estimate, the home folder
// and the frame's instant. Moves the job's stall fields forward when the
// item count changed since the last frame.
ScanningView scanning_view(model::ScanJob& job, const Progress& progress, const model::History& history,
                           std::string_view home, model::Instant now);

// The page's rectangle in the central panel: at most 460 wide and 24 in
// from either side, 220 high, centred 40 above the panel's centre.
Rect scanning_rect(const Rect& panel);

// The part of the bar from left to right that is painted: from the left
// edge over the fraction, or the sliding segment at `time` seconds.
std::pair<float, float> bar_span(std::optional<float> fraction, float left, float right, double time);

}  // namespace app
