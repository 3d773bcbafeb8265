#pragma once
// What the History page shows, worked out from the history without
// drawing: the scan rows, what changed since the previous scan of the
// picked scan's folder, each receipt's summary line and the state of each
// of its items. Dates, sizes, places and paths are data and reach the
// screen as they are; the page's own sentences are in this system's
// wording with those values filled in.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/history.h"

namespace app {

inline constexpr size_t SCAN_ROWS = 10;     // newest scans shown
inline constexpr size_t HISTORY_CHANGE_ROWS = 9;    // changes listed under What changed
inline constexpr size_t RECEIPTS_SHOWN = 8;  // newest receipts shown

// The picked scan: the selected one while it is an index of the scans, else
// the newest; none without scans.
std::optional<size_t> picked_scan(const model::History& history, std::optional<size_t> selected);

// The latest scan before scan `n` of the same folder: the root equal byte
// for byte and the time strictly earlier, searched from the newest down.
std::optional<size_t> earlier_scan(const std::vector<model::ScanRecord>& scans, size_t n);

// "+ 1.5 MB", or with U+2212 for a shrink: "− 1.5 MB".
std::string history_difference(uint64_t before, uint64_t after);

// One row of the Scans card.
struct HistoryScanRow {
    size_t index = 0;   // in the history's scans
    std::string date;   // with the time of day
    std::string place;  // on one line
    std::string size;
    bool picked = false;
};
// The newest SCAN_ROWS scans, newest first.
std::vector<HistoryScanRow> history_scan_rows(const model::History& history, std::optional<size_t> picked);

// One row of What changed.
struct HistoryChangeRow {
    std::string path;   // home as "~", on one line
    std::string delta;  // history_difference()
    std::string hover;  // "before → after"
};

// The What changed card.
struct HistoryChanges {
    std::string heading;  // in this system's wording, the place filled in
    // Without a pair to compare: why (in this system's wording).
    std::optional<std::string> note;
    std::string total;    // the whole folder's difference, with a pair
    std::vector<HistoryChangeRow> rows;  // at most HISTORY_CHANGE_ROWS, the root left out
    bool nothing_moved = false;   // a pair, and no folder moved enough
};
HistoryChanges history_changes(const model::History& history, std::optional<size_t> picked);

// Why earlier scans and receipts are missing, in this system's wording:
// history.json is there but could not be read (its records wait for the
// next save to read it again). None when it was read.
std::optional<std::string> unread_note(const model::History& history);

// That setting history.json aside was answered without telling whether it
// moved, and where it is, in this system's wording: for as long as that is
// so (History::aside_unsettled), as nothing is saved until then. None
// otherwise.
std::optional<std::string> aside_unsettled_note(const model::History& history);

// Where history.json was just set aside, with whatever earlier set-asides
// whose answers were lost left beside it, in this system's wording (from
// History::set_aside_as and the names told with it). None when nothing was.
std::optional<std::string> set_aside_words(const model::History& history);

// What the Receipts card says of earlier records that are not in its list,
// in order: the file could not be read (unread_note), setting it aside is
// not settled (aside_unsettled_note), and where it was set aside this run
// (`set_aside`, as set_aside_words said it then). With any of them an empty
// list is no proof that nothing was moved.
std::vector<std::string> earlier_notes(const model::History& history, const std::optional<std::string>& set_aside);

// Why what changed lately is not in history.json, in this system's wording:
// the last save found the file at its size limit and wrote nothing. None
// when it was not refused.
std::optional<std::string> full_note(const model::History& history);

// Where the Trash count found item j of a receipt (InTrash, Away, Untold,
// AtOriginal, or anything else for none of them); none until it has
// answered for the item.
using FoundItem = std::function<std::optional<model::TrashState>(size_t item)>;

// The line over a receipt's items, in this system's wording, from where
// each was found. Items are counted, not their bytes: an item of no bytes
// in the Trash is still there, and so is one whose move could not be told
// once it is found there. An item not answered for yet, or whose place
// could not be told, counts for nothing: while one is, nothing is said of
// what is left unless something is there or away.
std::string receipt_summary(const model::Receipt& receipt, const FoundItem& found);

// What the right end of an item row shows; Unknown shows nothing, Untold
// "could not tell".
enum class ReceiptItemState : uint8_t { Live, PutBack, Emptied, Stayed, Away, Untold, Unknown };
// `found`: where the Trash count found the item, none until it answered.
ReceiptItemState item_state(const model::ReceiptItem& item, std::optional<model::TrashState> found);

// What a row that could not tell says on hover: the words of the put back
// whose answer was lost (`put_back_words`, from the Trash count) where there
// are any, else those of its move, its outcome after "Stayed: ".
std::string untold_words(const model::ReceiptItem& item, std::string_view put_back_words);

}  // namespace app
