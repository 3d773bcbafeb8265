#pragma once
// history.json: the past scans and every move to the Trash, in one file in
// the program's data folder. Receipts are the user's only record of what was
// moved where, so the file is never torn by a save and never silently
// replaced by an empty history when it cannot be read.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/model/records.h"
#include "system/dir.h"

namespace model {

// Where a moved item stands against the Trash entry its receipt names.
enum class TrashState : uint8_t {
    InTrash,   // the entry is the item that moved, under its record
    Gone,      // nothing is there (or it was put back, or never moved)
    Other,     // the entry, or its record, is another item's
    NoRecord,  // the entry is the item, but its record is missing or unreadable
    // Nothing tells: its entry could not be looked at (a volume whose FUSE
    // program ended, an I/O error, no permission), or its Trash is a
    // volume's and the volume is not mounted where it was. Not emptied.
    Away,
    // Of a line whose move could not be told (ReceiptItem::untold): not in
    // the Trash, and something lies at its original, taken for the item
    // that stayed.
    AtOriginal,
    // Never a look's answer, only what the Trash count reads for a line
    // whose move, or put back, could not be told: it may be in the Trash or
    // out of it, until a put back settles it or looks a minute apart agree.
    Untold,
};

// Where a moved item stands, and the identity of its Trash entry as it was
// found (none when nothing is there).
struct Judged {
    TrashState state = TrashState::Gone;
    std::optional<sys::Ident> seen;
};

// What tells a moved item in the Trash from anything else there: a view of
// a receipt item's fields, or of a count's copy of them.
struct MovedItem {
    std::string_view original;
    std::string_view trashed;  // its path inside the Trash
    std::optional<std::pair<uint64_t, uint64_t>> ident;
    std::optional<sys::FileTime> birth;
    std::optional<std::string_view> deletion_date;
    // Its move could not be told (ReceiptItem::untold): `trashed` is where
    // it may be, and the record there is its own whichever way the move went.
    bool untold = false;
};

// Where the moved item stands, its entry looked at in `files_dir` and its
// record in `info_dir`, the two folders of its Trash held open, for a
// receipt made at `at`: as ReceiptItem::trash_state_in finds it. With
// `seen`, the entry's status as that look read it (none where it could not
// be read).
TrashState trash_state_in(const MovedItem& item, int64_t at, int files_dir, int info_dir, bool record_listed,
                          bool numbers_last, std::optional<struct statx>* seen = nullptr);

// Where an item whose move could not be told, not found in the Trash as
// `found` says, stands: AtOriginal where anything lies at its original,
// Away where that cannot be looked at, else `found`.
TrashState untold_out_of_trash(std::string_view original, TrashState found);

// Where an item may be in the Trash after a move whose rename into it was
// answered without telling whether it was done.
struct Untold {
    std::string trashed;        // its path inside the Trash, if it is there
    std::string deletion_date;  // the DeletionDate its record was written with

    bool operator==(const Untold&) const = default;
};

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
    // The DeletionDate its Trash record was written with, kept for an item
    // without a birth time: the record holds no zone, so the text itself
    // tells that record from another's whatever zone the machine is in.
    std::optional<std::string> deletion_date;
    // Set for an item whose move could not be told: it stayed as far as
    // the receipt knows (`trashed` unset, the outcome says both places), and
    // may be in the Trash all the same, where its record stays either way.
    std::optional<Untold> untold;

    // The path in the Trash where it lies or may lie: `trashed`, else the
    // untold one; null for an item that did not move.
    const std::string* in_trash_path() const { return trashed ? &*trashed : untold ? &untold->trashed : nullptr; }

    // Whether the moved item still lies in the Trash; `at` is the time of
    // the receipt it belongs to.
    bool in_trash(int64_t at) const { return trash_state(at) == TrashState::InTrash; }
    TrashState trash_state(int64_t at) const { return judge(at).state; }
    // trash_state, and what the entry was found to be: the entry put back
    // is to take out. A line whose move could not be told is judged at its
    // untold path: InTrash where the entry there holds its record (the
    // record's original and date its own) and is not a folder whose
    // original is there; else AtOriginal where anything lies at its
    // original.
    Judged judge(int64_t at) const;
    // The same, the entry looked at in `files_dir` and its record in
    // `info_dir`, the two folders of its Trash held open: what a count of
    // many items of one Trash asks. `record_listed` says whether the listing
    // of `info_dir` holds the item's record as a regular file (links
    // followed), which is all a look asks of the record of an item its
    // birth time tells; `numbers_last` whether device and inode numbers
    // last on the volume of `files_dir` (sys::numbers_last).
    TrashState trash_state_in(int64_t at, int files_dir, int info_dir, bool record_listed,
                              bool numbers_last) const;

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

// The largest history.json there is: a save that would write a larger one
// writes nothing, and a larger file is not read (and so is kept aside at
// the next save). Reading a file of this size takes less memory than twice
// its size (bench/history_file_bench).
inline constexpr size_t MAX_HISTORY_BYTES = size_t{256} << 20;

// Reads a whole regular file of at most `cap` bytes, as file::read_small
// does (EFBIG for a larger one). History reads its file only through this,
// so that tests can make the read fail; an empty one is the real read.
using ReadFile = std::function<Result<std::string>(const std::string& path, size_t cap)>;

// The deepest nesting of arrays and objects a readable file may have. The
// format needs six levels (the root, "receipts", a receipt, "items", an
// item, its "ident"); the margin leaves room for unknown keys. A deeper file
// is unreadable: every level costs memory while it is read.
inline constexpr size_t MAX_JSON_DEPTH = 16;

struct History {
    std::vector<ScanRecord> scans;   // oldest first
    std::vector<Receipt> receipts;   // oldest first; never removed

    // Set when the file was read whole and is not a valid history, or is
    // larger than the reader's bound: nothing in it can be read, ever. It is
    // renamed aside (history.json.bad, then .bad.2, ...) by set_aside or by
    // the next save before it writes, so whatever it held is kept for the
    // user.
    bool keep_aside = false;

    // Set when the file is there but reading it failed for a reason that may
    // pass (no file descriptors left, an I/O error, no permission): its
    // records are not in memory, only this run's are. The file is left as
    // it is; each save reads it again first and writes nothing until it
    // reads, so those records are never written over.
    std::optional<IoError> unread;

    // Where the file was last moved aside, for the caller to tell the user;
    // the caller clears these three. Also set at load where a stage of an
    // earlier set-aside lies beside the file (see aside_stage): the file is
    // kept there until set_aside settles it.
    std::optional<std::string> set_aside_as;
    // What earlier set-asides whose answers were lost left beside it, each
    // kept under a set-aside name of its own: a stage whose bytes are not
    // those of the name it was made for. It may be the file, or an earlier
    // one, or an empty placeholder: nothing tells, so it is kept.
    std::vector<std::string> also_set_aside_as;
    // Stages holding the same bytes as the set-aside name they were made
    // for, whose removal failed: second names of what they hold.
    std::vector<std::string> set_aside_second_names;

    // Where setting the file aside was answered without telling whether it
    // moved (a network volume's reply lost): the words that say where it
    // is, for as long as that is so; the set-aside that settles it clears
    // them. Until then nothing is saved: each save only tries to settle it.
    std::optional<std::string> aside_unsettled;
    // That unanswered call: the name (in the file's folder) it took the
    // file from and the one it was giving it. Where the first is gone once
    // the volume answers, the file is under the second.
    std::optional<std::pair<std::string, std::string>> aside_move;

    // Set at load where a stage of a set-aside lies beside the file
    // (history.json.bad.<tag>.tmp, the placeholder a set-aside passes
    // through on a volume without rename's no-replace flag): one whose
    // answer was lost left the file, or a second name of it, there.
    // set_aside, and so the next save, settles it.
    bool aside_stage = false;

    // Set when the last save wrote nothing because the file would have
    // passed its size bound: the file is as it was, and what changed since
    // lives only in memory. Cleared by the next save that writes. Receipts
    // are never removed, so once set it mostly stays.
    bool full = false;

    // history.json in the data folder; never fails (a file that cannot be
    // read gives an empty history, with keep_aside or unread set). A file
    // larger than `max_bytes` is not read; memory running out while reading
    // is a read that may pass (unread, ENOMEM), not a file that never reads.
    // A stage of an earlier set-aside beside it sets aside_stage and is
    // named in set_aside_as (the others in also_set_aside_as).
    static History load(std::string_view data_dir);
    static History load_from(const std::string& file, const ReadFile& read = {},
                             size_t max_bytes = MAX_HISTORY_BYTES);

    // Writes history.json in the data folder. A failure leaves the previous
    // file as it was and says why; callers that have nothing to tell the
    // user may ignore it.
    //
    // While `unread` is set the file is read again first: while that still
    // fails the save writes nothing and returns the read's error; once it
    // reads, its records go before this run's (as if it had been read at
    // start) and the save goes on. A file kept aside is renamed before the
    // write (set_aside): nothing is written until it is settled.
    //
    // A text longer than `max_bytes` is not written: the save stops as soon
    // as it passes the bound, leaves the file as it was, sets `full` and
    // returns EFBIG. So every file a save writes is one load_from reads with
    // the same bound.
    Status save(std::string_view data_dir);
    Status save_to(const std::string& file, sys::Fs& fs = sys::Fs::real(), const ReadFile& read = {},
                   size_t max_bytes = MAX_HISTORY_BYTES);

    // Moves a file kept aside out of the way now, under the first free name
    // of history.json.bad, history.json.bad.2, ..., never replacing
    // anything; clears keep_aside and sets set_aside_as (none when the file
    // had gone meanwhile). Then settles every stage an earlier set-aside
    // left in the folder (history.json.bad.<tag>.tmp): one holding the same
    // bytes as the set-aside name it was made for is removed, as the final
    // link was done, and that name is told; any other is moved aside the
    // same way and told (also_set_aside_as where the file was moved too).
    // Nothing that may hold the only copy is removed. A call whose answer
    // does not settle whether it was done sets aside_unsettled and fails,
    // so the save writes nothing; the next set-aside looks again. Does
    // nothing without keep_aside, aside_stage or aside_unsettled.
    Status set_aside(const std::string& file, sys::Fs& fs = sys::Fs::real());

    // Puts the records of `earlier`, the file's, before this run's: its
    // receipts first, then this run's scans added to its scans one by one
    // as add_scan adds them.
    void put_after(History earlier);

    // Appends a scan, dropping the oldest when MAX_SCANS or more are kept.
    void add_scan(ScanRecord record);

    bool operator==(const History&) const = default;
};

// history.json's path in the data folder.
std::string history_path(std::string_view data_dir);

// The compact file format, keys in their fixed order.
std::string to_json(const History& h);

// The strict reader: none when the text breaks any reading rule (or memory
// ran out while reading it).
std::optional<History> from_json(std::string_view text);

}  // namespace model
