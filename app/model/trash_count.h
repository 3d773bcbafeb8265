#pragma once
// The bytes of receipt items still in the Trash, as the sidebar and the
// receipt card show them, without looking at every item every few seconds.
//
// Whether an item still lies in the Trash depends only on the entries of
// its Trash's files/ and info/ folders: an entry emptied, put back, renamed
// or replaced changes the folder it is in. So a count remembers the state
// of those folders (device, inode, modification and change times) as it
// found them just before it counted, and the next refresh counts again
// only when one of them differs, cannot be looked at, or was changed so
// close to that look (within 2 s) that a change in the same tick of its
// clock would not show; or when the receipts themselves changed.
//
// That holds only where the file system changes a folder's times on every
// entry added or removed. Others do not: FAT through FUSE moves them only
// when an entry is made, and FAT stamps them in 2-second steps. A Trash on
// a file system not known to keep them so is counted again at every
// refresh. No file system tells the step of its clock, so "settled" means
// 2 s on every one.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/model/history.h"

namespace model {

// Nanoseconds since 1970 on the system's real-time clock, as the file
// system stamps folders.
int64_t wall_clock_ns();

// The kind of file system a folder lies on, by name ("ext4", "vfat",
// "fuse"), as statfs tells it: the kernel's number in hexadecimal for a
// kind without a name here, and empty when it cannot be read.
std::string fs_kind(const std::string& folder);

// Reads the kind of file system a folder lies on, as fs_kind does.
using FsKindOf = std::function<std::string(const std::string& folder)>;

// Whether a file system of this kind changes a folder's modification and
// change times on every entry added to it or removed from it: ext2/3/4
// (one driver, named "ext4"), xfs, btrfs, tmpfs and f2fs.
bool times_tell_every_change(std::string_view kind);

class TrashCount {
public:
    TrashCount();
    // One that reads the kinds of file systems through `kind_of`.
    explicit TrashCount(FsKindOf kind_of);
    TrashCount(TrashCount&&) noexcept;
    TrashCount& operator=(TrashCount&&) noexcept;
    ~TrashCount();

    // Begins the next count: looks at the Trash folders the items of
    // `history` lie in and lists them on a thread of its own, at the
    // program's priority, so that the count itself (which takes what was
    // listed, and lists any folder named since) only checks the items. As
    // with any count, a change to a folder after its look shows at the next
    // refresh. A count that never comes waits for the listing as this goes.
    void list_ahead(const History& history, int64_t now_ns);

    // The sum, over every receipt of `history` and every item of it that
    // ReceiptItem::in_trash finds in the Trash, of the item's reclaimable
    // bytes. Each folder the items lie in is listed once, and only the items
    // whose entries it holds are looked at. `now_ns` is the real-time clock
    // (wall_clock_ns) read before the count.
    uint64_t count(const History& history, int64_t now_ns);

    // The same figure: the last count's when nothing it rests on may have
    // changed since, else a new count. A Trash on a file system whose
    // folder times do not tell always makes it a new count.
    uint64_t refresh(const History& history, int64_t now_ns);

    // Where the last count found item `item` of receipt `receipt` of
    // `history`: InTrash as ReceiptItem::in_trash would then, Away where its
    // Trash could not be looked at or its volume is not there, else Gone;
    // none where that count did not take in the receipt as it stands (one
    // added since, or the receipts joined to earlier ones).
    std::optional<TrashState> state_found(const History& history, size_t receipt, size_t item) const;
    // Whether that count found it in the Trash.
    std::optional<bool> found_in_trash(const History& history, size_t receipt, size_t item) const;

    // How many counts were made so far.
    size_t counts() const { return counts_; }

private:
    // One watched folder as it was found.
    struct Look {
        std::string path;
        bool seen = false;  // it could be looked at
        dev_t dev = 0;
        ino_t ino = 0;
        struct timespec mtime {};
        struct timespec ctime {};
        bool settled = false;  // its times lay 2 s or more before the look
        bool telling = false;  // its file system changes its times on every entry
    };

    struct Ahead;
    using Folders = std::vector<std::pair<std::string_view, size_t>>;

    static Look look(std::string path, int64_t now_ns);
    // The looks at the files/ and info/ folders of every Trash of `folders`.
    std::vector<Look> looks_at(const Folders& folders, int64_t now_ns) const;
    bool changed(const History& history, int64_t now_ns) const;

    FsKindOf kind_of_ = fs_kind;

    bool counted_ = false;
    uint64_t bytes_ = 0;
    size_t receipts_ = 0;  // what the receipts were at the count
    size_t items_ = 0;
    std::vector<Look> looks_;
    // Each receipt as the last count took it in, and where its items' marks
    // begin in found_: where each item was found.
    struct Counted {
        int64_t at;
        size_t items;
        size_t first;
    };
    std::vector<Counted> receipts_counted_;
    std::vector<TrashState> found_;
    size_t counts_ = 0;
    std::unique_ptr<Ahead> ahead_;  // the next count's listing, begun
};

}  // namespace model
