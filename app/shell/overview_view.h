#pragma once
// What the Overview shows, worked out from the App's fields without drawing:
// the disk's parts and their legend, what would come back, the largest
// folders, the folders the system and tools manage, and what changed since
// the previous scan of the same place. Every text here is as it is shown
// (in this system's wording, names as they stand), every width as it is
// laid out, so the page only paints it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/theme.h"
#include "app/model/analysis.h"
#include "app/model/history.h"

namespace app {

struct Facts;

// The width of a text laid out on one line in a family at an em size.
using TextWidthIn = std::function<float(theme::Family family, float em, std::string_view text)>;

// The colour of the disk's rest (what no scan reached): the overlay colour,
// at alpha 23 on dark palettes and 16 on the light one.
inline constexpr size_t REST = theme::col::OVERLAY;

// One part of the disk: its bytes, its palette colour (REST for the rest)
// and its label.
struct DiskPart {
    uint64_t bytes = 0;
    size_t colour = REST;
    std::string label;
};

// One item of the legend under the bar: the part it stands for, its size
// text and the widths of its label and size as laid out.
struct LegendItem {
    size_t part = 0;
    std::string size;
    float label_width = 0;
    float size_width = 0;
};

// The two sums of what would come back: what a tool makes again (safe) and
// what is build output or the user's to decide on (more).
struct Sums {
    uint64_t safe = 0;
    uint64_t more = 0;
};

// One row of the largest folders.
struct FolderRow {
    uint32_t node = 0;
    bool folder = false;
    uint8_t tint = 0;        // the category colour
    std::string name;        // cut to fit the row
    std::string size;        // allocated bytes
    std::string comes_back;  // "... comes back"
    float fill = 0;          // the bar's share of its track, 0 to 1
};

// One folder the system or a tool manages, with its size in the scan.
struct SystemPart {
    std::string name;
    std::optional<uint64_t> size;  // none: not in the scan
    std::string size_text;         // its size, or "—" when none
    std::string_view note;         // as written; shown in this system's wording
    size_t colour = 0;             // of the note's dot
};

// One folder that grew or shrank.
struct ChangeRow {
    std::string path;   // with home as "~", cut at its start to fit the row
    std::string moved;  // "+1.2 GB", "−300 MB"
    bool grew = false;  // after ≥ before
};

// What changed since the previous scan of the same place.
struct WhatChanged {
    std::string since;    // the heading
    std::string overall;  // its trailing text
    std::vector<ChangeRow> rows;  // at most CHANGE_ROWS; empty: nothing moved enough
};

inline constexpr size_t FOLDER_ROWS = 7;
inline constexpr size_t CHANGE_ROWS = 5;
// Columns wider than this put the two sections side by side.
inline constexpr float SIDE_BY_SIDE_ABOVE = 760;
inline constexpr float SECTION_GAP = 20;
inline constexpr float LEGEND_ROW = 22;

struct OverviewContent {
    std::string subtitle;          // free space, and the scanned place and time
    std::vector<DiskPart> parts;   // the bar's parts, in order
    uint64_t free = 0;             // the bar's empty track
    std::vector<std::vector<LegendItem>> legend;  // rows of items; at least one row

    // Without an analysis only: the card that offers the first scan.
    std::string first_scan_title;
    std::string first_scan_body;

    // With an analysis only.
    std::optional<Sums> sums;
    std::string comes_back;        // the card's title
    std::string comes_back_body;   // the text under it
    std::string safe;              // the safe sum's figure
    bool side_by_side = false;
    float section_width = 0;
    std::string largest_heading;
    std::vector<FolderRow> folders;
    std::vector<SystemPart> system;
    std::optional<WhatChanged> changes;
};

// The Overview of a column `width` wide. Reads the analysis (none before the
// first scan), the home volume's facts, the history's scans and receipts and
// the home folder; measures texts with `width_of`.
OverviewContent overview_content(const model::Analysis* analysis, const Facts& facts, const model::History& history,
                                 std::string_view home, float width, const TextWidthIn& width_of);

// The disk's parts: with an analysis its six meaning totals and the rest
// that used space leaves beyond them; without one, used space and what the
// system holds outside any scan.
std::vector<DiskPart> disk_parts(const model::Analysis* analysis, const Facts& facts);

// The legend items of the parts that have bytes, wrapped into rows of at
// most `width` (an item wider than that stands alone on its row).
std::vector<std::vector<LegendItem>> legend_rows(const std::vector<DiskPart>& parts, float width,
                                                 const TextWidthIn& width_of);

// What the analysis's findings would give back, leaving out those that lie
// in an item a receipt made since the scan moved to the Trash and that was
// not put back.
Sums reclaim_sums(const model::Analysis& analysis, const std::vector<model::Receipt>& receipts);

// The folders the system or tools manage under home, with their sizes in
// the analysis; first the system's own items of the facts.
std::vector<SystemPart> system_parts(const model::Analysis& analysis, const Facts& facts, std::string_view home);

// What changed between the analysis's own record in the scans and the
// newest earlier scan of the same root; none without both. Rows are cut to
// `row_width`.
std::optional<WhatChanged> what_changed(const model::Analysis& analysis, const std::vector<model::ScanRecord>& scans,
                                        float row_width, const TextWidthIn& width_of);

// The signed difference after − before of two sizes as text: "+" or "−"
// (U+2212) and the size of its magnitude. Never overflows.
std::string signed_bytes(uint64_t before, uint64_t after);

}  // namespace app
