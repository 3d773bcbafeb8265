#include "app/shell/scanning_view.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/model/format.h"
#include "app/shell/words.h"
#include "base/paths.h"

namespace app {

namespace {

constexpr float PAGE_WIDTH = 460;
constexpr float PAGE_HEIGHT = 220;
constexpr float PAGE_INSET = 48;  // the panel's width less this, when narrower than the page
constexpr float PAGE_RAISE = 40;  // above the panel's centre
constexpr float MIN_FRACTION = 0.02f;
constexpr float MAX_FRACTION = 0.99f;
constexpr float SEGMENT = 90;       // the sliding segment's width
constexpr double SLIDES = 0.6;      // crossings a second
// The item count may stand still this long without a hint.
constexpr auto STILL = std::chrono::seconds(3);

// The allocated bytes of the newest scan of exactly this root, if any.
std::optional<uint64_t> estimate(const model::History& history, std::string_view root) {
    for (auto s = history.scans.rbegin(); s != history.scans.rend(); ++s) {
        if (s->root == root) return s->alloc;
    }
    return std::nullopt;
}

}  // namespace

ScanningView scanning_view(model::ScanJob& job, const Progress& progress, const model::History& history,
                           std::string_view home, model::Instant now) {
    ScanningView v;
    // The home folder by its own name; a long path that merely ends in a
    // folder called "Home" is named as any other place.
    v.title = !home.empty() && paths::same(job.root, home) ? worded("Reading your Home folder", {})
                                                           : worded("Reading {}", {place_name(job.root)});

    const std::optional<uint64_t> previous = estimate(history, job.root);
    if (previous && *previous != 0) {
        const double share = static_cast<double>(progress.bytes) / static_cast<double>(*previous);
        v.fraction = static_cast<float>(std::clamp(share, double{MIN_FRACTION}, double{MAX_FRACTION}));
    }

    const std::string of_about = previous ? worded(" of about {}", {model::bytes(*previous)}) : std::string();
    const double secs = std::chrono::duration<double>(now - job.started).count();
    v.figures = worded("{}{} · {} items · {} s",
                       {model::bytes(progress.bytes), of_about, model::count(progress.items),
                        model::fixed(secs, 0)});

    if (progress.items != job.last_count) {
        job.last_count = progress.items;
        job.last_change = now;
    } else if (now - job.last_change > STILL) {
        v.hint = progress.items > 0 && progress.pending == 0
                     ? "Every folder is read. Sorting what it found."
                     : "Nothing new for a few seconds. A slow disk or a network folder may be holding the scan "
                       "up: it carries on when that folder answers.";
    }
    return v;
}

Rect scanning_rect(const Rect& panel) {
    const float w = std::max(0.0f, std::min(panel.width() - PAGE_INSET, PAGE_WIDTH));
    const float cx = (panel.x0 + panel.x1) / 2;
    const float cy = (panel.y0 + panel.y1) / 2 - PAGE_RAISE;
    return Rect{cx - w / 2, cy - PAGE_HEIGHT / 2, cx + w / 2, cy + PAGE_HEIGHT / 2};
}

std::pair<float, float> bar_span(std::optional<float> fraction, float left, float right, double time) {
    const float width = right - left;
    if (fraction) return {left, left + *fraction * width};
    const double t = time * SLIDES - std::floor(time * SLIDES);
    const float x = left + static_cast<float>(t) * (width + SEGMENT) - SEGMENT;
    return {std::max(x, left), std::min(x + SEGMENT, right)};
}

}  // namespace app
