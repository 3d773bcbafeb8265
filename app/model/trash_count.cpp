#include "app/model/trash_count.h"

#include <dirent.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/numbers.h"
#include "base/paths.h"

namespace model {

namespace {

constexpr int64_t SECOND_NS = 1'000'000'000;

// How long after a folder's times a look must come for a change made after
// it to show: the longest tick of a file system's clock (FAT's 2 s), since
// none tells its own.
constexpr int64_t SETTLE_NS = 2 * SECOND_NS;

struct Kind {
    uint32_t magic;
    const char* name;
};

// The kinds named, statfs's f_type for each.
constexpr Kind KINDS[] = {
    {EXT4_SUPER_MAGIC, "ext4"},  {XFS_SUPER_MAGIC, "xfs"},    {BTRFS_SUPER_MAGIC, "btrfs"}, {TMPFS_MAGIC, "tmpfs"},
    {F2FS_SUPER_MAGIC, "f2fs"},  {MSDOS_SUPER_MAGIC, "vfat"}, {FUSE_SUPER_MAGIC, "fuse"},
};

// Checked to change a folder's modification and change times whenever an
// entry is made in it, removed from it or renamed into or out of it.
constexpr std::string_view TELLING[] = {"ext4", "xfs", "btrfs", "tmpfs", "f2fs"};

int64_t ns_of(const struct timespec& t) {
    int64_t ns = 0;
    if (__builtin_mul_overflow(static_cast<int64_t>(t.tv_sec), SECOND_NS, &ns) ||
        __builtin_add_overflow(ns, static_cast<int64_t>(t.tv_nsec), &ns)) {
        return t.tv_sec < 0 ? INT64_MIN : INT64_MAX;
    }
    return ns;
}

bool same_time(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Every item the count looks at in the Trash: moved, and not put back.
bool looked_at(const ReceiptItem& item) { return item.trashed && !item.put_back; }

// What the count rests on besides the folders: the receipts and their
// items. Items are only ever added with a receipt, and put back only
// through a count of its own.
std::pair<size_t, size_t> receipts_key(const History& history) {
    size_t items = 0;
    for (const Receipt& r : history.receipts) items += r.items.size();
    return {history.receipts.size(), items};
}

// The names of a folder's entries; none when it cannot be listed.
std::unordered_set<std::string> entries_of(const std::string& folder) {
    std::unordered_set<std::string> names;
    DIR* d = ::opendir(folder.c_str());
    if (!d) return names;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (name != "." && name != "..") names.emplace(name);
    }
    ::closedir(d);
    return names;
}

}  // namespace

int64_t wall_clock_ns() {
    struct timespec t {};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return ns_of(t);
}

std::string fs_kind(const std::string& folder) {
    struct statfs sf;
    if (::statfs(folder.c_str(), &sf) != 0) return "";
    const auto magic = static_cast<uint32_t>(sf.f_type);
    for (const Kind& k : KINDS) {
        if (k.magic == magic) return k.name;
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", magic);
    return hex;
}

bool times_tell_every_change(std::string_view kind) {
    return std::find(std::begin(TELLING), std::end(TELLING), kind) != std::end(TELLING);
}

TrashCount::Look TrashCount::look(std::string path, int64_t now_ns) {
    Look l;
    l.path = std::move(path);
    struct stat st;
    if (::stat(l.path.c_str(), &st) != 0) return l;
    l.seen = true;
    l.dev = st.st_dev;
    l.ino = st.st_ino;
    l.mtime = st.st_mtim;
    l.ctime = st.st_ctim;
    // A change made later within the same tick of the file system's clock
    // would leave these times as they are: only times well before the look
    // say that nothing changed after it.
    const int64_t latest = std::max(ns_of(st.st_mtim), ns_of(st.st_ctim));
    int64_t since = 0;
    l.settled = !__builtin_sub_overflow(now_ns, latest, &since) && since >= SETTLE_NS;
    return l;
}

uint64_t TrashCount::count(const History& history, int64_t now_ns) {
    // The folders first, then the items: a change while counting shows at
    // the next refresh.
    std::vector<std::string> trashes;
    for (const Receipt& r : history.receipts) {
        for (const ReceiptItem& item : r.items) {
            if (!looked_at(item)) continue;
            std::string trash(paths::parent(paths::parent(*item.trashed)));
            if (std::find(trashes.begin(), trashes.end(), trash) == trashes.end()) trashes.push_back(std::move(trash));
        }
    }
    looks_.clear();
    for (const std::string& trash : trashes) {
        for (const char* folder : {"files", "info"}) {
            Look l = look(paths::join(trash, folder), now_ns);
            l.telling = l.seen && times_tell_every_change(kind_of_(l.path));
            looks_.push_back(std::move(l));
        }
    }
    // Each folder the items' entries lie in is listed once, and only an item
    // whose entry is there is looked at: a Trash emptied, or gone with its
    // volume, costs one look however many items name it.
    std::unordered_map<std::string_view, std::unordered_set<std::string>> listed;
    uint64_t sum = 0;
    for (const Receipt& r : history.receipts) {
        for (const ReceiptItem& item : r.items) {
            if (!looked_at(item)) continue;
            const std::string_view folder = paths::parent(*item.trashed);
            auto at = listed.find(folder);
            if (at == listed.end()) at = listed.emplace(folder, entries_of(std::string(folder))).first;
            if (!at->second.contains(std::string(paths::last_component(*item.trashed)))) continue;
            if (item.in_trash(r.at)) sum = numbers::add_sat(sum, item.reclaim);
        }
    }
    std::tie(receipts_, items_) = receipts_key(history);
    bytes_ = sum;
    counted_ = true;
    ++counts_;
    return sum;
}

bool TrashCount::changed(const History& history, int64_t now_ns) const {
    if (!counted_ || receipts_key(history) != std::pair(receipts_, items_)) return true;
    for (const Look& was : looks_) {
        if (!was.seen || !was.telling || !was.settled) return true;
        const Look now = look(was.path, now_ns);
        if (!now.seen || now.dev != was.dev || now.ino != was.ino || !same_time(now.mtime, was.mtime) ||
            !same_time(now.ctime, was.ctime)) {
            return true;
        }
    }
    return false;
}

uint64_t TrashCount::refresh(const History& history, int64_t now_ns) {
    if (changed(history, now_ns)) return count(history, now_ns);
    return bytes_;
}

}  // namespace model
