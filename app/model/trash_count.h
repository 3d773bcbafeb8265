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
// close to that look (within 1 s) that a change in the same tick of its
// clock would not show; or when the receipts themselves changed.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/model/history.h"

namespace model {

// Nanoseconds since 1970 on the system's real-time clock, as the file
// system stamps folders.
int64_t wall_clock_ns();

class TrashCount {
public:
    // The sum, over every receipt of `history` and every item of it that
    // ReceiptItem::in_trash finds in the Trash, of the item's reclaimable
    // bytes; every item is looked at. `now_ns` is the real-time clock
    // (wall_clock_ns) read before the count.
    uint64_t count(const History& history, int64_t now_ns);

    // The same figure: the last count's when nothing it rests on may have
    // changed since, else a new count.
    uint64_t refresh(const History& history, int64_t now_ns);

    // How many counts looked at every item so far.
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
        bool settled = false;  // its times lay 1 s or more before the look
    };

    static Look look(std::string path, int64_t now_ns);
    bool changed(const History& history, int64_t now_ns) const;

    bool counted_ = false;
    uint64_t bytes_ = 0;
    size_t receipts_ = 0;  // what the receipts were at the count
    size_t items_ = 0;
    std::vector<Look> looks_;
    size_t counts_ = 0;
};

}  // namespace model
