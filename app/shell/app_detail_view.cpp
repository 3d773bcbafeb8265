// What the app detail panel shows, from the rows alone.

#include "app/shell/app_detail_view.h"

#include "app/kit/wording.h"
#include "app/model/format.h"
#include "app/shell/apps_view.h"
#include "app/shell/view_types.h"
#include "app/shell/words.h"

namespace app {

std::optional<AppDetail> app_detail_of(std::span<const AppRow> rows, std::optional<size_t> selected) {
    if (!selected || *selected >= rows.size()) return std::nullopt;
    const AppRow& row = rows[*selected];
    AppDetail d;
    d.icon = row.info.icon;
    d.name = one_line(row.info.name);
    // The version is the entry's own text: a value, never reworded.
    const platform::Said unknown = platform::say("unknown");
    d.version = worded("Version {}", {row.info.extra.empty() ? std::string_view(unknown) : row.info.extra});
    d.entry = one_line(tilde(row.info.path));
    d.reveal = row.info.path;
    d.size = system_app(row) && row.size == 0 ? platform::say("Part of macOS").str() : model::bytes(row.size);
    d.left = model::bytes(leftover_total(row));
    d.last_opened = row.last_opened ? model::date(*row.last_opened, true) : platform::say("Not recorded by macOS").str();
    d.leftovers.reserve(row.leftovers.size());
    for (const PathBytes& left : row.leftovers) d.leftovers.push_back({one_line(left.first), model::bytes(left.second)});
    // Compared with the one constant the window is known by, so the two
    // cannot drift apart.
    d.note = row.info.id == APP_ID ? "This is Kestrane itself." : "Apple's apps are part of macOS and are not offered.";
    return d;
}

}  // namespace app
