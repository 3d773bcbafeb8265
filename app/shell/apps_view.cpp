// What the Apps page shows, from the rows alone.

#include "app/shell/apps_view.h"

#include "app/kit/theme.h"
#include "app/kit/wording.h"
#include "app/model/format.h"
#include "app/shell/view_types.h"
#include "base/text.h"

namespace app {

namespace {

// This prefix alone decides a row's muted tile and its "Part of macOS" size text.
constexpr std::string_view SYSTEM_PREFIX = "com.apple.";
constexpr std::string_view NONE = "—";

}  // namespace

// An empty leftover list sums to 0.
uint64_t leftover_total(const AppRow& row) {
    uint64_t sum = 0;
    for (const PathBytes& left : row.leftovers) sum += left.second;
    return sum;
}

bool system_app(const AppRow& row) { return row.info.id.starts_with(SYSTEM_PREFIX); }

std::string apps_subtitle(std::span<const AppRow> rows) {
    uint64_t total = 0;
    // Each row adds its own size and its leftovers: rows of 100 and 50 bytes with 30 left behind
    // give 180.
    for (const AppRow& row : rows) total += row.size + leftover_total(row);
    return fill("{} apps · {} with what they keep. {}",
                {std::to_string(rows.size()), model::bytes(total),
                 "Uninstalling moves an app and what it left in your Library to the Trash."});
}

AppLine app_line(const AppRow& row) {
    AppLine line;
    line.name = one_line(row.info.name);
    // The version is the entry's own text; this system leaves it empty, and
    // then the id stands alone.
    line.detail = std::string(text::trim(fill("{} {}", {row.info.id, row.info.extra})));
    // "Part of macOS" shows only for a system app measured at 0 bytes; a system app with a size
    // shows its bytes.
    line.size = system_app(row) && row.size == 0 ? platform::say("Part of macOS").str() : model::bytes(row.size);
    // The dash and the faint ink at 347 follow from an empty list, not from a zero total:
    // leftovers summing to 0 still show model::bytes(0) in body ink.
    line.left = row.leftovers.empty() ? platform::say(NONE).str() : model::bytes(leftover_total(row));
    // With no recorded time, a dash stands in that column.
    line.last = row.last_opened ? model::date(*row.last_opened, false) : platform::say(NONE).str();
    line.tile = system_app(row) ? theme::col::MUTED : theme::col::ACCENT;
    line.left_ink = row.leftovers.empty() ? theme::col::FAINT : theme::col::BODY;
    return line;
}

}  // namespace app
