#pragma once
// What one Trash holds of the receipts' items: a look at its two folders,
// and a count that lists them once and judges only the items whose entries
// they hold. Both read the file system and so wait for as long as the
// volume does, which on a dropped network is for ever: the Trash count
// (trash_count.h) runs them on threads of their own, never in a frame.
//
// Whether an item still lies in the Trash depends only on the entries of
// its Trash's files/ and info/ folders: an entry emptied, put back, renamed
// or replaced changes the folder it is in. So a count keeps the look at
// those folders (device, inode, modification and change times) it took
// just before it counted, and a later look asks for a new count only when
// one of them differs, cannot be looked at, or was changed so close to the
// look it counted on (within 2 s) that a change in the same tick of its
// clock would not show.
//
// That holds only where the file system changes a folder's times on every
// entry added or removed. Others do not: FAT through FUSE moves them only
// when an entry is made, and FAT stamps them in 2-second steps. A Trash on
// a file system not known to keep them so is counted again after every
// look. No file system tells the step of its clock, so "settled" means 2 s
// on every one.

#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/history.h"

namespace model {

// Nanoseconds since 1970 on the system's real-time clock, as the file
// system stamps folders.
int64_t wall_clock_ns();

// The kind of file system the folder open as `fd` lies on, by name
// ("ext4", "vfat", "fuse"), as fstatfs tells it: the kernel's number in
// hexadecimal for a kind without a name here, and empty when it cannot be
// read.
std::string fs_kind(int fd);

// Reads the kind of file system the folder open as `fd` (at `folder`) lies
// on, as fs_kind does.
using FsKindOf = std::function<std::string(int fd, const std::string& folder)>;
std::string fs_kind_of(int fd, const std::string& folder);

// Whether a file system of this kind changes a folder's modification and
// change times on every entry added to it or removed from it: ext2/3/4
// (one driver, named "ext4"), xfs, btrfs, tmpfs and f2fs.
bool times_tell_every_change(std::string_view kind);

// The folder a moved item's entry lies in (its Trash's files/): the Trash
// is the folder above it.
std::string_view entries_folder(std::string_view trashed);

// Whether the count looks for this item in the Trash: it moved there, or
// its move could not be told, and it was not put back.
inline bool looked_for(const ReceiptItem& item) { return item.in_trash_path() && !item.put_back; }

// Copies of the receipt items a count judges, of one Trash: what tells
// each (its Trash path, original, identity, birth time and record date,
// and whether its move could not be told) with its receipt's time, made on
// the UI thread so that the threads never read the history itself. The
// texts lie back to back in one block: a long history holds hundreds of
// thousands of items, and a string each would cost the frame that copies
// them more than all the rest.
class CountedItems {
public:
    void reserve(size_t items, size_t text);
    void add(const ReceiptItem& item, int64_t at);
    // How much text `add` keeps of the item.
    static size_t text_of_item(const ReceiptItem& item);

    size_t size() const { return items_.size(); }
    int64_t at(size_t i) const { return items_[i].at; }
    std::string_view trashed(size_t i) const { return text_of(items_[i].trashed); }
    // Whether its move could not be told: a look judges it by its original
    // as well, which no look at the Trash's folders covers.
    bool untold(size_t i) const { return items_[i].untold; }
    // Whether any item's move could not be told.
    bool any_untold() const { return untold_; }
    // The item as a look at the Trash judges it.
    MovedItem moved(size_t i) const;

private:
    struct Text {
        uint32_t at = 0, size = 0;
    };
    struct Item {
        int64_t at = 0;
        Text original, trashed, date;
        bool dated = false;
        bool untold = false;
        std::optional<std::pair<uint64_t, uint64_t>> ident;
        std::optional<sys::FileTime> birth;
    };
    Text keep(std::string_view s);
    std::string_view text_of(Text t) const { return std::string_view(text_).substr(t.at, t.size); }

    std::string text_;
    std::vector<Item> items_;
    bool untold_ = false;
};

// One of a Trash's two folders as a look found it.
struct FolderLook {
    bool seen = false;  // it could be looked at
    dev_t dev = 0;
    ino_t ino = 0;
    struct timespec mtime {};
    struct timespec ctime {};
    bool settled = false;  // its times lay 2 s or more before the look
    bool telling = false;  // its file system changes its times on every entry
};

// A look at one Trash: the status of its files/ and info/ folders, and
// whether it is a volume's Trash whose volume is not where it was (its top
// folder missing, or no longer the top of a volume): then its items are
// away, whatever its folders hold.
struct TrashLook {
    FolderLook files, info;
    bool away = false;
};

// Looks at the Trash whose entries lie in `folder`; `now_ns` is the
// real-time clock read before it (wall_clock_ns). The folders are opened,
// and their status and kind read from those descriptors.
TrashLook look_at_trash(const std::string& folder, int64_t now_ns, const FsKindOf& kind_of);

// Whether a count that rested on the look `counted` may have missed what
// the later look `now` sees.
bool may_have_changed(const TrashLook& counted, const TrashLook& now);

// Whether a count resting on this look may judge only what may have
// changed (TrashVerdict): the folders' times do not tell every change.
bool judged_in_part(const TrashLook& look);

// What one count found of a Trash's listing, kept for the next count to
// judge only what may have changed.
struct TrashListing {
    bool whole = false;  // both folders listed to their end
    // Device and inode numbers last on the folders' volume: where they do
    // not (FUSE, NFS), a folder the kernel forgot comes back under another
    // number, so the numbers below do not tell other folders.
    bool numbers_last = true;
    dev_t files_dev = 0, info_dev = 0;
    ino_t files_ino = 0, info_ino = 0;
    // By item, in the order of the copies counted: its entry was listed
    // (ENTRY_LISTED), its record was (RECORD_LISTED).
    std::vector<uint8_t> listed;

    static constexpr uint8_t ENTRY_LISTED = 1, RECORD_LISTED = 2;
};

// What a count of a Trash judges again where its folder times do not tell:
// the answers of the count before, set beside the items now counted.
struct EarlierCount {
    std::vector<uint8_t> states;  // by item: a TrashState, or UNANSWERED (an item new to the count)
    // By item, where it was found in the Trash: its entry's look then
    // (entry_look), 0 where none was kept. A rolling judgement that finds
    // the entry looking so leaves the record unread.
    std::vector<uint64_t> looks;
    TrashListing listing;
    // Where the rolling share of the items judged whatever else tells
    // begins.
    size_t roll = 0;
    // When that count began, on the real-time clock (0: not known): the
    // rolling share of the next is sized by the time since.
    int64_t began_ns = 0;

    static constexpr uint8_t UNANSWERED = 0xff;
};

// A count of a Trash: the look it rests on and where each item stands.
struct TrashVerdict {
    TrashLook look;
    std::vector<TrashState> states;  // in the order of the items
    std::vector<uint64_t> looks;     // by item, where kept for a later count (EarlierCount::looks)
    TrashListing listing;
    size_t roll = 0;  // where the next count's rolling share begins
};

// Reports each item a count judges, by its Trash path; called from the
// count's threads.
using ItemJudged = std::function<void(std::string_view trashed)>;

// The rolling share of a count is sized by the time since the count
// before, so that every item is judged again within ROLLING_SPAN by the
// clock, however long counts take or wait: the time since over the span,
// of the items, rounded up. Where that time is not known, one in
// ROLLING_COUNTS of them.
inline constexpr int64_t ROLLING_SPAN_NS = int64_t{300} * 1'000'000'000;
inline constexpr size_t ROLLING_COUNTS = 60;

// The rolling share of `n` items for a count that began `since_ns` after
// the one before (0 or less: not known).
size_t rolling_share(size_t n, int64_t since_ns);

// What a rolling judgement compares of an entry found in the Trash before:
// its kind, size and modification time, its birth time where the volume
// keeps one, and its device and inode where `numbers_last`, mixed into a
// number (never 0). Within the rolling share, an entry that still looks so
// is taken for the one judged then, its record unread: a record is a
// lookup, an open and a read more on a network volume. An entry of the same
// name that looks otherwise (the Trash emptied and another file trashed
// under it, say) is judged whole, its record read.
uint64_t entry_look(const struct statx& sx, bool numbers_last);

// Counts the Trash whose entries lie in `folder`, holding `items`: its two
// folders are opened, looked at through those descriptors (as
// look_at_trash) and listed through them, so the look and the listing are
// of the same folders. Where each item stands, in order: InTrash as
// ReceiptItem::in_trash would find it, Away where its entry could not be
// looked at, else as its own look finds it. Only the items whose entries
// the listing holds are looked at.
//
// Without `earlier`, or where the look's folder times tell every change
// (judged_in_part), every item is judged, by a few threads at once where
// there are many. Else, on this thread, only: the items whose entry or
// record came or went since its listing; those new to it; those it found
// Away or NoRecord; and the rolling share from `earlier->roll`, sized by
// the time since that count (rolling_share), where an item found in the
// Trash then whose entry looks as it did (entry_look) stays so without its
// record read. Every item is judged where its folders are not the ones
// listed then (by their numbers, where numbers last), or either listing
// was not whole. A volume's Trash the look finds away makes every item away
// without a listing.
TrashVerdict count_trash(const std::string& folder, int64_t now_ns, const FsKindOf& kind_of,
                         const CountedItems& items, const EarlierCount* earlier = nullptr,
                         const ItemJudged& judged = {});

// Judges again only the items of `items` whose move could not be told, in
// the Trash whose entries lie in `folder`, and leaves what `states` holds
// of the others (by item, in order): after a look that found the Trash's
// folders as a count left them, where such an item stands may still have
// changed by its original, which that look does not cover.
void judge_untold(const std::string& folder, const CountedItems& items, std::vector<TrashState>& states,
                  const ItemJudged& judged = {});

}  // namespace model
