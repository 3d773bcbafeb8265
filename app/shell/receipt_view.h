#pragma once
// What the receipt card and the toast of a finished move say, computed from
// a receipt and the App's fields without drawing: the counts and the sum,
// each item's row, the text under the figures, and the share section.
// Titles, paths, outcomes and error texts are data: they reach the screen
// as they are stored; only the card's own sentences are put in this
// system's wording.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/history.h"
#include "engine/rules.h"

namespace app {

struct ShareOutcome;

// The catalogue's rule whose id is exactly `id`, or none.
const Rule* rule_by_id(std::string_view id);

// How a move went: items that reached the Trash, items that stayed, and
// the bytes that come back once the Trash is emptied (items moved or
// evicted, and not put back); then the items whose move could not be told,
// which count neither as moved nor as stayed.
struct ReceiptSums {
    uint64_t moved = 0;
    uint64_t stayed = 0;
    uint64_t sum = 0;
    uint64_t untold = 0;
};
ReceiptSums sums_of(const model::Receipt& receipt);

// The toast of a finished move, its template still in Mac wording, and
// the values for it in order. `not_saved` is why the history could not be
// written, if it could not.
struct ToastText {
    std::string templ;
    std::vector<std::string> values;
};
ToastText receipt_toast(const ReceiptSums& sums, std::optional<std::string> not_saved);

// One row of the card's items box.
struct ReceiptRow {
    std::string title;  // shown on the row
    std::string where;  // the original path, home as "~": the title's hover text
    bool moved = false;
    bool untold = false;  // its move could not be told: "could not tell", not "stayed"
    std::string size;     // what a moved item gives back
    std::string outcome;  // why an item stayed: the hover text of "stayed"
};
ReceiptRow receipt_row(const model::ReceiptItem& item);

// The wrapped text under the figures, in this system's wording.
std::string receipt_note(const model::Receipt& receipt);

// The name of the folder holding the saved picture: the last name of the
// path's parent, or "Downloads" when it has none.
std::string saved_folder(std::string_view path);

// The share section of the card of receipt `index`.
struct ShareView {
    enum class Button : uint8_t { None, Share, Show };
    Button button = Button::None;   // None: the receipt gives nothing to share
    std::string picture;            // the saved picture, for "Show the picture"
    std::optional<std::string> message;  // the outcome, in this system's wording
};
// `in_trash` as share::Card::from_receipt takes it.
ShareView share_view(const model::Receipt& receipt, size_t index, const std::optional<ShareOutcome>& outcome,
                     const std::function<bool(size_t item)>& in_trash = {});

}  // namespace app
