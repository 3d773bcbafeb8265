#pragma once
// What the confirm dialog shows and when its confirm button may act,
// without drawing.

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/model/jobs.h"
#include "app/model/reclaim.h"

namespace app::confirm_view {

// A press on the confirm button that begins sooner than this after the
// dialog is on screen is not taken as a decision: the plan's move button can
// lie under it, and the second click of a double click must not move
// anything.
inline constexpr std::chrono::milliseconds SETTLE{500};

// Whether a press made at `pressed` (the earliest it can have been made) may
// confirm a dialog whose first frame was on screen at `shown`.
bool deliberate(model::Instant shown, model::Instant pressed);

// The path exactly as it will move, on one line: control characters as
// visible escapes ("\n", "\t", "\r", "\x1b", "\u0085") and every byte that
// is not part of valid UTF-8 as "\xff", so that one name never looks like two
// rows nor like another name. Everything else stays as it is.
std::string visible(std::string_view path);

// The summary line's values: the words of the rows' count and the bytes that
// come back.
struct Summary {
    std::string items;
    std::string bytes;
};
Summary summary(std::span<const model::PlanItem> rows);

}  // namespace app::confirm_view
