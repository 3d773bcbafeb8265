/*
 * Turns the model's history into what the History page shows: the scan list, the comparison of a
 * picked scan with the earlier scan of the same folder, the warnings about the history file, and
 * each receipt's summary line and item states. picked_scan chooses the scan that history_scan_rows
 * highlights and history_changes compares. earlier_notes and full_note supply the receipts card's
 * warnings. item_state and untold_words decide each receipt row's right-hand state and hover text
 * from where the Trash count found the item. Every function here only reads the history it is
 * given.
 */
#include "app/shell/history_view.h"

#include "app/kit/wording.h"
#include "base/numbers.h"
#include "app/model/compare.h"
#include "app/model/format.h"
#include "app/shell/view_types.h"
#include "app/shell/receipt_view.h"
#include "app/shell/words.h"
#include "base/text.h"

namespace app {

namespace {

// The sentence in this system's wording with its values, as data, in it.
std::string said(std::string_view templ, std::initializer_list<std::string_view> values) {
    // The template is put into this system's wording first and the values are filled in
    // afterwards, so paths and sizes are inserted as given and never reworded.
    const platform::Said s = platform::say(templ);
    return fill(s.view(), values);
}

}  // namespace

// A selection past the end falls back to the newest scan, the last one; with no scans nothing is
// picked. For example, a selection of 7 with 5 scans gives 4.
std::optional<size_t> picked_scan(const model::History& history, std::optional<size_t> selected) {
    if (selected && *selected < history.scans.size()) return selected;
    if (history.scans.empty()) return std::nullopt;
    return history.scans.size() - 1;
}

// Requires n < scans.size(). Walks from the end for the latest scan of the same root that is
// strictly older by time, not by position, so a scan with an equal timestamp is never taken as the
// earlier one.
std::optional<size_t> earlier_scan(const std::vector<model::ScanRecord>& scans, size_t n) {
    const model::ScanRecord& newer = scans[n];
    for (size_t i = scans.size(); i-- > 0;) {
        if (scans[i].root == newer.root && scans[i].at < newer.at) return i;
    }
    return std::nullopt;
}

std::string history_difference(uint64_t before, uint64_t after) {
    // The subtraction is ordered so the unsigned values never wrap. Equal sizes give "+ " with
    // zero bytes, and a shrink is marked with the true minus sign U+2212 rather than a hyphen.
    if (after >= before) return "+ " + model::bytes(after - before);
    return "\u2212 " + model::bytes(before - after);
}

std::vector<HistoryScanRow> history_scan_rows(const model::History& history, std::optional<size_t> picked) {
    std::vector<HistoryScanRow> rows;
    const std::vector<model::ScanRecord>& scans = history.scans;
    // Newest first, at most SCAN_ROWS rows. Each row keeps its scan index k, so a click on the
    // page maps straight back to history.scans.
    for (size_t k = scans.size(); k-- > 0 && rows.size() < SCAN_ROWS;) {
        const model::ScanRecord& s = scans[k];
        rows.push_back({k, model::date(s.at, true), one_line(place_name(s.root)), model::bytes(s.alloc), picked == k});
    }
    return rows;
}

HistoryChanges history_changes(const model::History& history, std::optional<size_t> picked) {
    HistoryChanges v;
    if (!picked || *picked >= history.scans.size()) {
        v.heading = platform::say("What changed").str();
        v.note = platform::say("Scan a folder twice to see what grew in between.").str();
        return v;
    }
    const model::ScanRecord& newer = history.scans[*picked];
    const std::optional<size_t> older_at = earlier_scan(history.scans, *picked);
    // A folder scanned only once gets a heading that names the folder, because there is no earlier
    // date to name.
    if (!older_at) {
        v.heading = said("What changed in {}", {place_name(newer.root)});
        v.note = platform::say("This is the first scan of this folder. Scan it again later to see what grew.").str();
        return v;
    }
    const model::ScanRecord& older = history.scans[*older_at];
    v.heading = said("Since {}", {model::date(older.at, true)});
    v.total = history_difference(older.alloc, newer.alloc);
    const std::vector<model::Change> changes = model::compare(older, newer);
    // This uses compare's whole list, root included, while the rows skip the root. So if the root
    // alone changed, there are no rows but nothing_moved stays false.
    v.nothing_moved = changes.empty();
    for (const model::Change& c : changes) {
        // The cap counts only rows that were kept, so skipping the root never uses up a slot.
        if (v.rows.size() >= HISTORY_CHANGE_ROWS) break;
        // The whole folder's move is the header's.
        if (c.path == newer.root) continue;
        v.rows.push_back({one_line(tilde(c.path)), history_difference(c.before, c.after),
                          model::bytes(c.before) + " \u2192 " + model::bytes(c.after)});
    }
    return v;
}

std::optional<std::string> unread_note(const model::History& history) {
    if (!history.unread) return std::nullopt;
    return said("Earlier scans and receipts are not shown: the history file could not be read ({}). It is left as "
                "it is and read again before the next save.",
                {history.unread->text()});
}

std::optional<std::string> aside_unsettled_note(const model::History& history) {
    if (!history.aside_unsettled) return std::nullopt;
    return said("The history file could not be read, and setting it aside {}. Nothing is saved until it is set aside.",
                {*history.aside_unsettled});
}

std::optional<std::string> set_aside_words(const model::History& history) {
    if (!history.set_aside_as) return std::nullopt;
    std::string words = said("The history file could not be read, so it was kept as {} and a new history begins.",
                             {text::lossy_utf8(*history.set_aside_as)});
    for (const std::string& also : history.also_set_aside_as)
        words += ' ' + said("What an earlier try to set it aside left is kept as {}.", {text::lossy_utf8(also)});
    for (const std::string& second : history.set_aside_second_names)
        words += ' ' + said("It is also named {}, which could not be removed.", {text::lossy_utf8(second)});
    return words;
}

std::vector<std::string> earlier_notes(const model::History& history, const std::optional<std::string>& set_aside) {
    std::vector<std::string> notes;
    // The order is fixed: unread file, unsettled set-aside, then the caller's set-aside words.
    // Absent notes are dropped, so an empty vector means no warning.
    for (std::optional<std::string> note : {unread_note(history), aside_unsettled_note(history), set_aside})
        if (note) notes.push_back(std::move(*note));
    return notes;
}

std::optional<std::string> full_note(const model::History& history) {
    if (!history.full) return std::nullopt;
    return platform::say("The history file has reached its size limit, so recent changes are not saved. They are "
                         "shown here only until you quit.")
        .str();
}

std::string receipt_summary(const model::Receipt& receipt, const FoundItem& found) {
    // What is still there: the items not put back that lie in the Trash, and
    // the evicted ones; then those on a volume that is not connected, which
    // may be there too. Nothing left is all of it back only where every item
    // that moved was put back; else some were emptied from the Trash.
    const ReceiptSums sums = sums_of(receipt);
    uint64_t still = 0, away = 0;
    size_t still_items = 0, away_items = 0;
    bool all_back = true, unknown = false;
    for (size_t j = 0; j < receipt.items.size(); ++j) {
        const model::ReceiptItem& item = receipt.items[j];
        if (item.put_back) continue;
        // An item with no Trash path is counted as gone. An unanswered count gives none, which is
        // handled below as unknown.
        const std::optional<model::TrashState> where =
            item.in_trash_path() ? found(j) : std::optional(model::TrashState::Gone);
        // An item whose move could not be told is out of place only where
        // it was found elsewhere than where it was.
        if (item.trashed || (item.untold && where != model::TrashState::AtOriginal)) all_back = false;
        // Evicted items count as still there whatever the count says; their size joins the
        // saturating sum, so a huge total stops at the maximum instead of wrapping.
        if (item.evicted || where == model::TrashState::InTrash) {
            still = numbers::add_sat(still, item.reclaim);
            ++still_items;
        } else if (where == model::TrashState::Away) {
            away = numbers::add_sat(away, item.reclaim);
            ++away_items;
        } else if (!where || where == model::TrashState::Untold) {
            unknown = true;
        }
    }
    std::string rest;
    if (still_items != 0) rest = said("{} of it is still there to empty.", {model::bytes(still)});
    if (away_items != 0) {
        if (!rest.empty()) rest += ' ';
        rest += said("{} of it is on a volume that is not connected.", {model::bytes(away)});
    }
    if (rest.empty() && !unknown) {
        rest = all_back ? platform::say("All of it is back in place.").str()
                        : platform::say("None of it is left in the Trash.").str();
    }
    // Only receipts whose title starts with "Uninstall" name themselves before the item count.
    const std::string prefix = receipt.title.starts_with("Uninstall") ? one_line(receipt.title) + ": " : std::string();
    std::string line =
        said("{}: {}{} moved to the Trash. {}", {model::date(receipt.at, true), prefix, items(sums.moved), rest});
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

ReceiptItemState item_state(const model::ReceiptItem& item, std::optional<model::TrashState> found) {
    // The checks run in priority order: a recorded put back wins over any count, and an item with
    // no Trash path reads as stayed before the count is consulted.
    if (item.put_back) return ReceiptItemState::PutBack;
    if (!item.in_trash_path()) return ReceiptItemState::Stayed;
    if (!found) return ReceiptItemState::Unknown;
    switch (*found) {
        case model::TrashState::InTrash: return ReceiptItemState::Live;
        case model::TrashState::Away: return ReceiptItemState::Away;
        case model::TrashState::Untold: return ReceiptItemState::Untold;
        case model::TrashState::AtOriginal: return ReceiptItemState::Stayed;
        // Gone, Other and NoRecord all fall through to Emptied: the entry that was moved is no
        // longer there to restore.
        case model::TrashState::Gone:
        case model::TrashState::Other:
        case model::TrashState::NoRecord: break;
    }
    return ReceiptItemState::Emptied;
}

std::string untold_words(const model::ReceiptItem& item, std::string_view put_back_words) {
    // Words left by a put back whose answer was lost come first. Otherwise the item's own outcome
    // is used, without its "Stayed: " prefix, on one line.
    if (!put_back_words.empty()) return one_line(put_back_words);
    std::string_view words = item.outcome;
    constexpr std::string_view STAYED = "Stayed: ";
    if (words.starts_with(STAYED)) words.remove_prefix(STAYED.size());
    return one_line(words);
}

}  // namespace app
