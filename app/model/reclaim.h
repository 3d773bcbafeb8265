#pragma once
// Moving planned items to the Trash. Nothing is ever deleted: each item is
// checked again right before its own move (still there, unchanged since the
// scan, not in use) and either moved or left where it is, and every item ends
// in a receipt line that says which, in the user's words.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/model/history.h"
#include "system/trash.h"

namespace model {

struct Analysis;

// One entry of the reclaim plan, as the scan saw it.
struct PlanItem {
    std::optional<size_t> rule;  // index into rules::RULES of the covering finding
    std::string path;            // full path, bytes
    std::string name;            // display name, invalid UTF-8 replaced
    uint64_t alloc = 0;
    uint64_t reclaim = 0;
    int64_t mtime = 0;           // seconds since 1970
    // The node's kind (kind::FILE, FOLDER, ...) at scan time, so an item that
    // became something else is not moved; none when the caller does not know.
    std::optional<uint8_t> kind;
    // Device and inode of the item when it was planned (identity_of), so an
    // item replaced since by another of the same time (a folder by another
    // folder, say) is not moved; none when not recorded.
    std::optional<std::pair<uint64_t, uint64_t>> ident;
    // What else tells the planned item from one put in its place since, even
    // one handed its freed inode number and given its old time: its birth
    // time where the file system keeps one, and for anything but a folder
    // (whose size and change time follow its contents) its size and change
    // time. Each is compared when recorded.
    std::optional<sys::FileTime> birth;
    std::optional<uint64_t> size;
    std::optional<sys::FileTime> ctime;
    // A folder's modification time to the nanosecond. Where a volume's
    // numbers do not last (FUSE, NFS) nothing else tells a folder put in
    // the planned one's place, so there a folder whose entries changed
    // since stays until it is scanned again.
    std::optional<sys::FileTime> folder_mtime;

    // The plan entry of node n as the analysis saw it: the rule of the
    // finding that covers it, its path, name, sizes, time and kind, and the
    // identity of what lies at the path now, as it is planned.
    static PlanItem of(const Analysis& analysis, uint32_t n);

    // Makes out[i] the plan item of nodes[i], as `of` makes it, for nodes
    // of the tree. Reading what lies at each path is most of what this
    // costs, and much of that is the kernel walking the path's folders:
    // nodes that share the folder two levels up have it opened once, by its
    // full path, and are read relative to it, so each reads what its full
    // path reads; should that folder's path lead elsewhere by the end, they
    // are read again by their full paths.
    static void of_each(const Analysis& analysis, std::span<const uint32_t> nodes, std::span<PlanItem> out);

    // Records the identity of what lies at the path now (ident, birth, size,
    // ctime, folder_mtime); leaves them none when nothing can be read there.
    void note_identity();
    // The same, read as `below` relative to the folder open as `folder`:
    // what lies at the path (below's last component never followed).
    void note_identity_at(int folder, const std::string& below);

    bool operator==(const PlanItem&) const = default;
};

// The device and inode of what lies at the path (a symbolic link as the
// link), or none when nothing can be read there: what a plan item records
// as it is planned.
std::optional<std::pair<uint64_t, uint64_t>> identity_of(const std::string& path);

inline constexpr std::string_view MOVED = "Moved to the Trash";
inline constexpr std::string_view GONE = "Stayed: it is no longer there";
inline constexpr std::string_view CHANGED = "Stayed: it changed since the scan";
inline constexpr std::string_view WITH_APP = "Stayed with the app, which did not move";
inline constexpr std::string_view NOT_UTF8 =
    "Stayed: its name is not valid UTF-8, so it could not be put back from History";

// The receipt line of an item before anything happened to it.
ReceiptItem receipt_item(const PlanItem& item);

// Why the item must stay where it is, or none. `busy` is sys::busy_paths;
// `running` the lower-cased identifiers of open applications (always empty
// on Linux).
std::optional<std::string> revalidate(const PlanItem& item, std::span<const std::string> busy,
                                      std::span<const std::string> running);

// The receipt lines of one item: its own, and when another item took its
// name at the last moment, went to the Trash and could not be moved back, a
// line for that one, so History can put it back. That line keeps the
// item's "original", counts no bytes and names no rule.
struct ItemLines {
    ReceiptItem item;
    std::optional<ReceiptItem> instead;

    void append_to(std::vector<ReceiptItem>& items) &&;
};

// Checks the item again and moves it to the Trash of `trash` when it may go.
// The move takes the very entry checked, out of its folder reached without
// following any link (the planned path is canonical): a folder on the way
// swapped for a link, or another item under the name, keeps it in place as
// changed. A path that is not valid UTF-8 stays too: the history keeps
// text, so its receipt could neither find it in the Trash nor put it back
// under its own name.
ItemLines move_one(const PlanItem& item, std::span<const std::string> busy, std::span<const std::string> running,
                   const sys::TrashEnv& trash);

// Moves the items in order, each checked against `busy`: one snapshot of
// sys::busy_paths, taken by the caller right before the move.
Receipt move_plan(std::span<const PlanItem> items, std::string_view title, const sys::TrashEnv& trash,
                  std::span<const std::string> busy);

// Moves an application, then, only when it moved, what it left behind.
Receipt uninstall(const PlanItem& app, std::span<const PlanItem> leftovers, std::string_view title,
                  const sys::TrashEnv& trash, std::span<const std::string> busy);

// Whether a running program keeps the path in place; asks nothing about
// whether it still exists or changed.
bool in_use(std::string_view path, std::optional<size_t> rule, std::span<const std::string> busy,
            std::span<const std::string> running);

}  // namespace model
