#include "app/model/trash_check.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "base/check.h"
#include "base/file.h"
#include "base/paths.h"
#include "system/trash.h"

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

FolderLook look_at_folder(int fd, int64_t now_ns) {
    FolderLook l;
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) return l;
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

// Whether a count that rested on the folder as `counted` found it may have
// missed what `now` sees of it.
bool folder_may_have_changed(const FolderLook& counted, const FolderLook& now) {
    if (!counted.seen || !counted.telling || !counted.settled) return true;
    return !now.seen || now.dev != counted.dev || now.ino != counted.ino || !same_time(now.mtime, counted.mtime) ||
           !same_time(now.ctime, counted.ctime);
}

// The names of a folder's entries, held in one block and found by open
// addressing: a Trash's folders can hold hundreds of thousands, and a node
// and a string each would cost more than listing them.
class NameSet {
public:
    void reserve(size_t n) {
        names_.reserve(n);
        size_t slots = 16;
        while (slots < 2 * n) slots *= 2;
        if (slots > slots_.size()) rehash(slots);
    }

    void add(std::string_view name) {
        const size_t hash = std::hash<std::string_view>{}(name);
        if (find(name, hash) != NONE) return;
        if (2 * (names_.size() + 1) > slots_.size()) rehash(std::max<size_t>(16, 2 * slots_.size()));
        names_.push_back(Name{text_.size(), name.size(), hash});
        text_.append(name);
        place(names_.size() - 1);
    }

    bool contains(std::string_view name) const {
        return !names_.empty() && find(name, std::hash<std::string_view>{}(name)) != NONE;
    }
    bool empty() const { return names_.empty(); }

private:
    struct Name {
        size_t at, size, hash;
    };
    static constexpr uint32_t NONE = UINT32_MAX;

    std::string_view text_of(const Name& n) const { return std::string_view(text_).substr(n.at, n.size); }

    // The index of the name, or NONE.
    uint32_t find(std::string_view name, size_t hash) const {
        if (slots_.empty()) return NONE;
        const size_t mask = slots_.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const uint32_t at = slots_[i];
            if (at == NONE) return NONE;
            const Name& n = names_[at];
            if (n.hash == hash && text_of(n) == name) return at;
        }
    }

    void place(size_t index) {
        const size_t mask = slots_.size() - 1;
        size_t i = names_[index].hash & mask;
        while (slots_[i] != NONE) i = (i + 1) & mask;
        slots_[i] = static_cast<uint32_t>(index);
    }

    void rehash(size_t slots) {
        slots_.assign(slots, NONE);
        for (size_t i = 0; i < names_.size(); ++i) place(i);
    }

    std::string text_;
    std::vector<Name> names_;
    std::vector<uint32_t> slots_;  // indices into names_, NONE where free
};

// A folder the items' entries lie in, listed, and held open with the info
// folder beside it for the looks at the items it holds.
//
// A folder that can be searched but not listed is held all the same (opened
// as a path), and every item of it is looked at, as an item's own look would
// find it.
struct Listed {
    file::Fd files, info;
    NameSet names;    // the entries, where they could be listed
    NameSet records;  // the info folder's regular files, by their entries' names, where listed
    bool names_listed = false;
    bool records_listed = false;
    bool numbers_last = true;  // sys::numbers_last of the folder
    // It could not be opened, and not for want of being there: nothing
    // tells where its items are.
    bool away = false;

    // Whether an item whose entry has this name may be there.
    bool may_hold(std::string_view entry) const { return files.valid() && (!names_listed || names.contains(entry)); }
    // Whether it may hold any item at all.
    bool may_hold_any() const { return files.valid() && (!names_listed || !names.empty()); }
    // Whether the record of the entry is there as a regular file, links
    // followed, as a record is read.
    bool record_there(std::string_view entry) const {
        if (records_listed) return records.contains(entry);
        struct stat st;
        const std::string name = std::string(entry) + std::string(sys::INFO_EXT);
        return info.valid() && ::fstatat(info.get(), name.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode);
    }
};

// Where the count keeps the looks of the entries it finds in the Trash
// (TrashVerdict::looks), by item; none where it keeps none.
using Looks = std::vector<uint64_t>*;

// Marks where item i of `items` stands in the listed folder, and its
// entry's look where it is in the Trash and `looks` are kept. One whose
// move could not be told and whose entry is not there may be at its
// original.
void judge_one(const Listed& l, const CountedItems& items, size_t i, std::vector<TrashState>& states, Looks looks,
               const ItemJudged& judged) {
    if (judged) judged(items.trashed(i));
    if (looks) (*looks)[i] = 0;
    const std::string_view entry = paths::last_component(items.trashed(i));
    if (!l.may_hold(entry)) {
        if (items.untold(i)) states[i] = untold_out_of_trash(items.moved(i).original, TrashState::Gone);
        return;
    }
    std::optional<struct statx> seen;
    states[i] = trash_state_in(items.moved(i), items.at(i), l.files.get(), l.info.get(), l.record_there(entry),
                               l.numbers_last, looks ? &seen : nullptr);
    if (looks && seen && states[i] == TrashState::InTrash && !items.untold(i)) {
        (*looks)[i] = entry_look(*seen, l.numbers_last);
    }
}

// Marks where items [begin, end) of `items` stand in the listed folder.
void judge(const Listed& l, const CountedItems& items, size_t begin, size_t end, std::vector<TrashState>& states,
           Looks looks, const ItemJudged& judged) {
    for (size_t i = begin; i < end; ++i) judge_one(l, items, i, states, looks, judged);
}

// Whether item i, found in the Trash by the count before with its entry
// looking as `look` says, is there still by that look alone.
bool looks_as_before(const Listed& l, const CountedItems& items, size_t i, uint64_t look) {
    const std::string entry(paths::last_component(items.trashed(i)));
    const Result<struct statx> sx = sys::Fs::real().statx_at(l.files.get(), entry, false);
    return sx && entry_look(*sx, l.numbers_last) == look;
}

// Judges every item. A Trash holding many of them is looked at by a few
// threads at once, each a share of the items: every look is two calls the
// system answers one at a time. They end before this returns.
void judge_all(const Listed& l, const CountedItems& items, std::vector<TrashState>& states, Looks looks,
               const ItemJudged& judged) {
    constexpr size_t ALONE = 4096;  // fewer are looked at here
    constexpr size_t MAX_THREADS = 8;
    const size_t threads = std::min<size_t>({MAX_THREADS, std::max(1u, std::thread::hardware_concurrency()),
                                             (items.size() + ALONE - 1) / ALONE});
    if (threads <= 1) {
        judge(l, items, 0, items.size(), states, looks, judged);
        return;
    }
    const size_t share = (items.size() + threads - 1) / threads;
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    for (size_t t = 0; t < threads; ++t) {
        // The t-th share; the last may be shorter, or even empty.
        const size_t begin = std::min(t * share, items.size());
        const size_t end = std::min(begin + share, items.size());
        if (t + 1 == threads) {
            judge(l, items, begin, end, states, looks, judged);
            break;
        }
        try {
            helpers.emplace_back([&l, &items, begin, end, &states, looks, &judged] {
                judge(l, items, begin, end, states, looks, judged);
            });
        } catch (const std::system_error&) {
            judge(l, items, begin, end, states, looks, judged);  // no thread to be had: looked at here
        }
    }
    for (std::thread& h : helpers) h.join();
}

// The names of the entries of the folder open as `folder` that `keep`
// keeps (and may shorten); `expected` is about how many there are. None
// when the folder cannot be listed.
//
// Read with a buffer of LISTING_BUFFER rather than readdir's 32 KiB: a
// FUSE volume answers each read of a folder in one round trip to its
// program, as large as the buffer up to 128 KiB, so a Trash of 85,000
// entries through unionfs-fuse is listed in 33 round trips instead of 126.
template <class Keep>
std::optional<NameSet> names_in(int folder, size_t expected, Keep&& keep) {
    constexpr size_t LISTING_BUFFER = 128 * 1024;
    const int listing = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (listing < 0) return std::nullopt;
    const file::Fd held(listing);
    const std::unique_ptr<char[]> buffer(new (std::nothrow) char[LISTING_BUFFER]);
    if (!buffer) return std::nullopt;
    NameSet names;
    names.reserve(expected);
    for (;;) {
        // A folder opened as a path only cannot be read: EBADF, as any
        // other error, leaves the listing not whole.
        const ssize_t got = ::getdents64(held.get(), buffer.get(), LISTING_BUFFER);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* e = reinterpret_cast<const struct dirent64*>(buffer.get() + at);
            std::string_view name = e->d_name;
            if (name != "." && name != ".." && keep(name, e->d_type)) names.add(name);
            at += e->d_reclen;
        }
    }
    return names;
}

// A folder opened to be listed, or where it can only be searched, as a
// path to look at what it holds; `error` is why not.
file::Fd open_folder(const std::string& path, int& error) {
    file::Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    error = fd.valid() ? 0 : errno;
    if (error == EACCES) {
        fd = file::Fd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        error = fd.valid() ? 0 : errno;
    }
    return fd;
}

// A Trash's two folders held open: its files/ (where the items' entries
// lie) and the info/ beside it, each to be listed or, where it can only be
// searched, as a path.
struct Held {
    file::Fd files, info;
    int files_error = 0;  // why files/ could not be opened
};

Held hold(const std::string& folder) {
    Held h;
    h.files = open_folder(folder, h.files_error);
    int info_error = 0;
    h.info = open_folder(paths::join(paths::parent(folder), "info"), info_error);
    return h;
}

// The look at the Trash whose folders are held, through their descriptors.
TrashLook look_at(const Held& h, const std::string& folder, int64_t now_ns, const FsKindOf& kind_of) {
    const std::string trash(paths::parent(folder));
    TrashLook l;
    l.files = look_at_folder(h.files.get(), now_ns);
    l.info = look_at_folder(h.info.get(), now_ns);
    l.files.telling = l.files.seen && times_tell_every_change(kind_of(h.files.get(), folder));
    // Both folders lie on one volume but where something is mounted on one.
    if (l.info.seen && l.files.seen && l.info.dev == l.files.dev) {
        l.info.telling = l.files.telling;
    } else {
        l.info.telling =
            l.info.seen && times_tell_every_change(kind_of(h.info.get(), paths::join(trash, "info")));
    }
    l.away = sys::trash_away(trash);
    return l;
}

// Lists the held folders (a Trash's files/, and the info folder beside it
// where files/ may hold anything); `expected` is how many items name it. A
// large one's two folders are listed at once.
Listed list(Held held, size_t expected) {
    Listed l;
    l.files = std::move(held.files);
    if (!l.files.valid()) {
        // Not there: emptied, or never made. Anything else says nothing.
        l.away = held.files_error != ENOENT;
        return l;
    }
    l.numbers_last = sys::numbers_last(l.files.get());
    l.info = std::move(held.info);
    const auto records = [&l, expected] {
        // A record is read as a regular file, links followed; the set holds
        // the names of the entries the records are of.
        auto names = names_in(l.info.get(), expected, [&l](std::string_view& name, unsigned char type) {
            if (!name.ends_with(sys::INFO_EXT)) return false;
            struct stat st;
            if (type != DT_REG &&
                !((type == DT_LNK || type == DT_UNKNOWN) &&
                  ::fstatat(l.info.get(), std::string(name).c_str(), &st, 0) == 0 && S_ISREG(st.st_mode))) {
                return false;
            }
            name.remove_suffix(sys::INFO_EXT.size());
            return true;
        });
        if (names) {
            l.records = std::move(*names);
            l.records_listed = true;
        }
    };
    const auto entries = [&l, expected] {
        if (auto names = names_in(l.files.get(), expected, [](std::string_view&, unsigned char) { return true; })) {
            l.names = std::move(*names);
            l.names_listed = true;
        }
    };
    constexpr size_t AT_ONCE = 4096;  // folders named by fewer are listed one after the other
    std::optional<std::thread> beside;
    if (l.info.valid() && expected >= AT_ONCE) {
        try {
            beside.emplace(records);
        } catch (const std::system_error&) {
        }
    }
    entries();
    if (beside) {
        beside->join();
    } else if (l.info.valid() && l.may_hold_any()) {
        records();
    }
    return l;
}

}  // namespace

int64_t wall_clock_ns() {
    struct timespec t {};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return ns_of(t);
}

std::string fs_kind(int fd) {
    struct statfs sf;
    if (fd < 0 || ::fstatfs(fd, &sf) != 0) return "";
    const auto magic = static_cast<uint32_t>(sf.f_type);
    for (const Kind& k : KINDS) {
        if (k.magic == magic) return k.name;
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", magic);
    return hex;
}

std::string fs_kind_of(int fd, const std::string&) { return fs_kind(fd); }

bool times_tell_every_change(std::string_view kind) {
    return std::find(std::begin(TELLING), std::end(TELLING), kind) != std::end(TELLING);
}

std::string_view entries_folder(std::string_view trashed) { return paths::parent(trashed); }

void CountedItems::reserve(size_t items, size_t text) {
    items_.reserve(items);
    text_.reserve(text);
}

CountedItems::Text CountedItems::keep(std::string_view s) {
    // A history file holds at most MAX_HISTORY_BYTES, and so does this.
    must(text_.size() + s.size() <= UINT32_MAX);
    const Text t{static_cast<uint32_t>(text_.size()), static_cast<uint32_t>(s.size())};
    text_.append(s);
    return t;
}

size_t CountedItems::text_of_item(const ReceiptItem& item) {
    if (!item.trashed && item.untold)
        return item.original.size() + item.untold->trashed.size() + item.untold->deletion_date.size();
    return item.original.size() + (item.trashed ? item.trashed->size() : 0) +
           (item.deletion_date ? item.deletion_date->size() : 0);
}

void CountedItems::add(const ReceiptItem& item, int64_t at) {
    Item c;
    c.at = at;
    c.original = keep(item.original);
    if (!item.trashed && item.untold) {
        // Where it may be, told by its record alone: nothing of the entry
        // was read after a rename whose answer was lost.
        c.trashed = keep(item.untold->trashed);
        c.date = keep(item.untold->deletion_date);
        c.dated = true;
        c.untold = true;
        untold_ = true;
        items_.push_back(c);
        return;
    }
    c.trashed = keep(item.trashed ? std::string_view(*item.trashed) : std::string_view());
    if (item.deletion_date) {
        c.date = keep(*item.deletion_date);
        c.dated = true;
    }
    c.ident = item.ident;
    c.birth = item.birth;
    items_.push_back(c);
}

MovedItem CountedItems::moved(size_t i) const {
    const Item& c = items_[i];
    return MovedItem{text_of(c.original), text_of(c.trashed), c.ident, c.birth,
                     c.dated ? std::optional<std::string_view>(text_of(c.date)) : std::nullopt, c.untold};
}

TrashLook look_at_trash(const std::string& folder, int64_t now_ns, const FsKindOf& kind_of) {
    return look_at(hold(folder), folder, now_ns, kind_of);
}

bool may_have_changed(const TrashLook& counted, const TrashLook& now) {
    return counted.away != now.away || folder_may_have_changed(counted.files, now.files) ||
           folder_may_have_changed(counted.info, now.info);
}

namespace {

// Whether two listings are of the same two folders. Where numbers do not
// last, they tell nothing: a count whose folders the kernel forgot in
// between would otherwise judge every item. Folders replaced there under
// the same names show in what their listings hold, and in the rolling
// share.
bool same_folders(const TrashListing& a, const TrashListing& b) {
    if (!a.numbers_last || !b.numbers_last) return true;
    return a.files_dev == b.files_dev && a.files_ino == b.files_ino && a.info_dev == b.info_dev &&
           a.info_ino == b.info_ino;
}

}  // namespace

uint64_t entry_look(const struct statx& sx, bool numbers_last) {
    // splitmix64's finaliser over each field in turn.
    const auto mix = [](uint64_t h, uint64_t v) {
        h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ull;
        h = (h ^ (h >> 27)) * 0x94d049bb133111ebull;
        return h ^ (h >> 31);
    };
    uint64_t h = mix(0, sx.stx_mode & S_IFMT);
    h = mix(h, sx.stx_size);
    h = mix(h, static_cast<uint64_t>(sx.stx_mtime.tv_sec));
    h = mix(h, sx.stx_mtime.tv_nsec);
    // What tells one file from another where the volume keeps it: a count
    // judging the entry would find any other number or birth time.
    if (numbers_last) {
        h = mix(h, (uint64_t{sx.stx_dev_major} << 32) | sx.stx_dev_minor);
        h = mix(h, sx.stx_ino);
    }
    if (sx.stx_mask & STATX_BTIME) {
        h = mix(h, static_cast<uint64_t>(sx.stx_btime.tv_sec));
        h = mix(h, sx.stx_btime.tv_nsec);
    }
    return h != 0 ? h : 1;
}

size_t rolling_share(size_t n, int64_t since_ns) {
    if (n == 0) return 0;
    if (since_ns <= 0) return (n + ROLLING_COUNTS - 1) / ROLLING_COUNTS;
    if (since_ns >= ROLLING_SPAN_NS) return n;
    // n * since / span, rounded up, in milliseconds (the time rounded up
    // too): since < 300,000 ms < 2^19 and n < 2^32, so the product fits.
    constexpr uint64_t NS_PER_MS = 1'000'000;
    const uint64_t since_ms = (static_cast<uint64_t>(since_ns) + NS_PER_MS - 1) / NS_PER_MS;
    const uint64_t span_ms = static_cast<uint64_t>(ROLLING_SPAN_NS) / NS_PER_MS;
    const uint64_t share = (static_cast<uint64_t>(n) * since_ms + span_ms - 1) / span_ms;
    return std::clamp<size_t>(static_cast<size_t>(share), 1, n);
}

bool judged_in_part(const TrashLook& look) { return !look.away && (!look.files.telling || !look.info.telling); }

TrashVerdict count_trash(const std::string& folder, int64_t now_ns, const FsKindOf& kind_of,
                         const CountedItems& items, const EarlierCount* earlier, const ItemJudged& judged) {
    const size_t n = items.size();
    TrashVerdict v;
    Held held = hold(folder);
    v.look = look_at(held, folder, now_ns, kind_of);
    if (v.look.away) {
        v.states.assign(n, TrashState::Away);
        return v;
    }
    // An emptied Trash, or one gone with its volume, costs one look however
    // many items name it.
    v.states.assign(n, TrashState::Gone);
    const Listed l = list(std::move(held), n);
    if (l.away) {
        std::fill(v.states.begin(), v.states.end(), TrashState::Away);
        return v;
    }
    // What the listing found of each item, kept only where a later count
    // may judge in part.
    TrashListing& listing = v.listing;
    if (judged_in_part(v.look)) {
        listing.whole = l.names_listed && (l.records_listed || l.names.empty());
        listing.numbers_last = l.numbers_last;
        listing.files_dev = v.look.files.dev;
        listing.files_ino = v.look.files.ino;
        listing.info_dev = v.look.info.dev;
        listing.info_ino = v.look.info.ino;
        listing.listed.assign(n, 0);
        for (size_t i = 0; i < n; ++i) {
            const std::string_view entry = paths::last_component(items.trashed(i));
            uint8_t bits = 0;
            if (l.names_listed && l.names.contains(entry)) bits |= TrashListing::ENTRY_LISTED;
            if (l.records_listed && l.records.contains(entry)) bits |= TrashListing::RECORD_LISTED;
            listing.listed[i] = bits;
        }
    }

    // The looks of the entries found in the Trash, kept where a later
    // count may judge in part.
    Looks looks = nullptr;
    if (judged_in_part(v.look)) {
        v.looks.assign(n, 0);
        looks = &v.looks;
    }
    const TrashListing* before = earlier ? &earlier->listing : nullptr;
    const bool in_part = earlier && listing.whole && earlier->states.size() == n && n > 0 && before->whole &&
                         before->listed.size() == n && same_folders(*before, listing);
    if (!in_part) {
        if (l.may_hold_any()) {
            judge_all(l, items, v.states, looks, judged);
        } else if (judged || items.any_untold()) {
            // Nothing in the Trash: only where an untold move left its item
            // is looked at.
            judge(l, items, 0, n, v.states, looks, judged);
        }
        return v;
    }
    const bool looked = earlier->looks.size() == n;
    // Only what may have changed since the count before, and a share of the
    // rest that comes round to every item within ROLLING_SPAN_NS.
    const size_t share = rolling_share(n, earlier->began_ns > 0 ? now_ns - earlier->began_ns : 0);
    const size_t roll = earlier->roll % n;
    v.roll = (roll + share) % n;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t was = earlier->states[i];
        // An item whose move could not be told also depends on its
        // original, which the listing does not cover.
        const bool changed =
            was == EarlierCount::UNANSWERED || before->listed[i] != listing.listed[i] || items.untold(i);
        const bool unplaced =
            was == static_cast<uint8_t>(TrashState::Away) || was == static_cast<uint8_t>(TrashState::NoRecord);
        const bool rolled = (i + n - roll) % n < share;
        if (!changed && !unplaced && !rolled) {
            v.states[i] = static_cast<TrashState>(was);
            if (looked) v.looks[i] = earlier->looks[i];
            continue;
        }
        // Within the rolling share alone, an entry found in the Trash that
        // still looks so stays there.
        if (!changed && was == static_cast<uint8_t>(TrashState::InTrash) && looked && earlier->looks[i] != 0 &&
            looks_as_before(l, items, i, earlier->looks[i])) {
            if (judged) judged(items.trashed(i));
            v.states[i] = TrashState::InTrash;
            v.looks[i] = earlier->looks[i];
            continue;
        }
        judge_one(l, items, i, v.states, looks, judged);
    }
    return v;
}

void judge_untold(const std::string& folder, const CountedItems& items, std::vector<TrashState>& states,
                  const ItemJudged& judged) {
    must(states.size() == items.size());
    if (!items.any_untold()) return;
    Held held = hold(folder);
    // Not listed: each such item's entry is looked at by its name.
    Listed l;
    l.files = std::move(held.files);
    l.info = std::move(held.info);
    const bool away = !l.files.valid() && held.files_error != ENOENT;
    for (size_t i = 0; i < items.size(); ++i) {
        if (!items.untold(i)) continue;
        if (away) {
            states[i] = TrashState::Away;
        } else {
            states[i] = TrashState::Gone;
            judge_one(l, items, i, states, nullptr, judged);
        }
    }
}

}  // namespace model
