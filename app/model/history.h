#pragma once
// history.json: the past scans and every move to the Trash, in one file in
// the program's data folder. Receipts are the user's only record of what was
// moved where, so the file is never torn by a save and never silently
// replaced by an empty history when it cannot be read.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/model/records.h"
#include "system/dir.h"

namespace model {

// What happened to one item of a move.
struct ReceiptItem {
    std::string original;                // where the item was
    std::optional<std::string> trashed;  // its path inside the Trash; none when it did not move
    uint64_t reclaim = 0;                // at scan time
    uint64_t alloc = 0;                  // at scan time
    std::string outcome;                 // in the user's words
    std::optional<std::string> rule;     // id of the evidence rule, such as "RX-170"
    bool put_back = false;
    std::optional<std::pair<uint64_t, uint64_t>> ident;  // device and inode inside the Trash
    bool evicted = false;                // kept as read; nothing sets it
    // The birth time of the moved item where the file system keeps one: with
    // ident, what tells it from a later file handed the same inode number.
    std::optional<sys::FileTime> birth;

    // Whether the moved item still lies in the Trash; `at` is the time of
    // the receipt it belongs to.
    bool in_trash(int64_t at) const;

    bool operator==(const ReceiptItem&) const = default;
};

// The items of one move, in the order they were handled.
struct Receipt {
    int64_t at = 0;  // when the move ended, seconds since 1970
    std::string title;
    std::vector<ReceiptItem> items;

    bool operator==(const Receipt&) const = default;
};

inline constexpr size_t MAX_SCANS = 60;

// The folders a scan record keeps: down to this depth, at least this big.
inline constexpr size_t BIG_FOLDER_DEPTH = 4;
inline constexpr uint64_t BIG_FOLDER_BYTES = 20'000'000;

// Larger files are not read (and so are kept aside at the next save).
inline constexpr size_t MAX_HISTORY_BYTES = size_t{256} << 20;

// The deepest nesting of arrays and objects a readable file may have. The
// format needs six levels (the root, "receipts", a receipt, "items", an
// item, its "ident"); the margin leaves room for unknown keys. A deeper file
// is unreadable: every level costs memory while it is read.
inline constexpr size_t MAX_JSON_DEPTH = 16;

struct History {
    std::vector<ScanRecord> scans;   // oldest first
    std::vector<Receipt> receipts;   // oldest first; never removed

    // Set when a history file was there but could not be read. The next save
    // renames that file aside (history.json.bad, then .bad.2, ...) before it
    // writes, so whatever it held is kept for the user.
    bool keep_aside = false;

    // history.json in the data folder; never fails (an unreadable file
    // gives an empty history).
    static History load(std::string_view data_dir);
    static History load_from(const std::string& file);

    // Writes history.json in the data folder. A failure leaves the previous
    // file as it was and says why; callers that have nothing to tell the
    // user may ignore it. Clears keep_aside once the old file is aside.
    Status save(std::string_view data_dir);
    Status save_to(const std::string& file, sys::Fs& fs = sys::Fs::real());

    // Appends a scan, dropping the oldest when MAX_SCANS or more are kept.
    void add_scan(ScanRecord record);

    bool operator==(const History&) const = default;
};

// history.json's path in the data folder.
std::string history_path(std::string_view data_dir);

// The compact file format, keys in their fixed order.
std::string to_json(const History& h);

// The strict reader: none when the text breaks any reading rule.
std::optional<History> from_json(std::string_view text);

}  // namespace model
