#include "app/model/trash_count.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <cstdio>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "base/file.h"
#include "base/numbers.h"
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
    // It could not be opened, and not for want of being there, or it is a
    // volume's Trash whose volume is not mounted where it was: its items
    // are away, not emptied.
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

// One item of a folder that holds entries, to be looked at.
struct Check {
    const ReceiptItem* item;
    int64_t at;  // its receipt's time
    const Listed* folder;
    size_t index;  // of the item among every item of the history, in order
};

// The bytes of the checked items found in the Trash; where each stands is
// marked in `found`, by its index.
uint64_t sum_of(std::span<const Check> checks, std::vector<TrashState>& found) {
    uint64_t sum = 0;
    for (const Check& c : checks) {
        const Listed& l = *c.folder;
        const std::string_view entry = paths::last_component(*c.item->trashed);
        if (!l.may_hold(entry)) continue;
        const TrashState state =
            c.item->trash_state_in(c.at, l.files.get(), l.info.get(), l.record_there(entry), l.numbers_last);
        found[c.index] = state;
        if (state == TrashState::InTrash) sum = numbers::add_sat(sum, c.item->reclaim);
    }
    return sum;
}

// The bytes of the items still in the Trash. A Trash holding many of them is
// looked at by a few threads at once, each a share of the items: every look
// is two calls the system answers one at a time, and the first frame waits
// for the figure. They run at the program's own priority and end before
// this returns.
uint64_t sum_in_trash(const std::vector<Check>& checks, std::vector<TrashState>& found) {
    constexpr size_t ALONE = 4096;  // fewer are looked at here
    constexpr size_t MAX_THREADS = 8;
    const size_t threads = std::min<size_t>({MAX_THREADS, std::max(1u, std::thread::hardware_concurrency()),
                                             (checks.size() + ALONE - 1) / ALONE});
    if (threads <= 1) return sum_of(checks, found);
    const size_t share = (checks.size() + threads - 1) / threads;
    std::vector<uint64_t> sums(threads, 0);
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    uint64_t here = 0;
    for (size_t t = 0; t < threads; ++t) {
        // The t-th share; the last may be shorter, or even empty.
        const size_t begin = std::min(t * share, checks.size());
        const size_t end = std::min(begin + share, checks.size());
        const std::span<const Check> part = std::span(checks).subspan(begin, end - begin);
        if (t + 1 == threads) {
            here = sum_of(part, found);
            break;
        }
        try {
            helpers.emplace_back([part, &out = sums[t], &found] { out = sum_of(part, found); });
        } catch (const std::system_error&) {
            sums[t] = sum_of(part, found);  // no thread to be had: looked at here
        }
    }
    for (std::thread& h : helpers) h.join();
    for (uint64_t s : sums) here = numbers::add_sat(here, s);
    return here;
}

// The names of the entries of the folder open as `folder` that `keep`
// keeps (and may shorten); `expected` is about how many there are. None
// when the folder cannot be listed.
template <class Keep>
std::optional<NameSet> names_in(int folder, size_t expected, Keep&& keep) {
    const int listing = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (listing < 0) return std::nullopt;
    DIR* d = ::fdopendir(listing);
    if (!d) {
        ::close(listing);
        return std::nullopt;
    }
    NameSet names;
    names.reserve(expected);
    // readdir ends a listing it cannot read (a folder opened as a path only)
    // as it ends a whole one, but for errno.
    errno = 0;
    while (const dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        if (name != "." && name != ".." && keep(name, e->d_type)) names.add(name);
        errno = 0;
    }
    const bool whole = errno == 0;
    ::closedir(d);
    if (!whole) return std::nullopt;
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

file::Fd open_folder(const std::string& path) {
    int error = 0;
    return open_folder(path, error);
}

// Lists the folder `folder` (a Trash's files/) and the info folder beside
// it, where it may hold anything; `expected` is how many items name it. A
// large one's two folders are listed at once.
Listed list(const std::string& folder, size_t expected) {
    Listed l;
    int error = 0;
    l.files = open_folder(folder, error);
    if (!l.files.valid()) {
        l.away = error != ENOENT || sys::trash_away(std::string(paths::parent(folder)));
        return l;
    }
    l.numbers_last = sys::numbers_last(l.files.get());
    const std::string info = paths::join(paths::parent(folder), "info");
    l.info = open_folder(info);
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

// The folders the items' entries lie in (a Trash's files/), each with how
// many items name it. Items of one receipt mostly share one.
std::vector<std::pair<std::string_view, size_t>> folders_of(const History& history) {
    std::vector<std::pair<std::string_view, size_t>> folders;
    for (const Receipt& r : history.receipts) {
        for (const ReceiptItem& item : r.items) {
            if (!looked_at(item)) continue;
            const std::string_view folder = paths::parent(*item.trashed);
            if (folders.empty() || folders.back().first != folder) {
                auto at = std::find_if(folders.begin(), folders.end(), [&](const auto& f) { return f.first == folder; });
                if (at == folders.end()) {
                    folders.emplace_back(folder, 0);
                } else {
                    std::rotate(at, at + 1, folders.end());  // the last one named stays last
                }
            }
            ++folders.back().second;
        }
    }
    return folders;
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

struct TrashCount::Ahead {
    std::vector<Look> looks;
    std::unordered_map<std::string, Listed> listed;  // by folder, once the lister has ended
    std::atomic<bool> stop{false};
    std::jthread lister;  // last, so that it has ended before the rest goes

    ~Ahead() { stop = true; }
};

TrashCount::TrashCount() = default;
TrashCount::TrashCount(FsKindOf kind_of) : kind_of_(std::move(kind_of)) {}
TrashCount::TrashCount(TrashCount&&) noexcept = default;
TrashCount& TrashCount::operator=(TrashCount&&) noexcept = default;
TrashCount::~TrashCount() = default;

std::vector<TrashCount::Look> TrashCount::looks_at(const Folders& folders, int64_t now_ns) const {
    std::vector<Look> looks;
    std::vector<std::string_view> trashes;
    for (const auto& [folder, items] : folders) {
        const std::string_view trash = paths::parent(folder);
        if (std::find(trashes.begin(), trashes.end(), trash) != trashes.end()) continue;
        trashes.push_back(trash);
        for (const char* name : {"files", "info"}) {
            Look l = look(paths::join(trash, name), now_ns);
            l.telling = l.seen && times_tell_every_change(kind_of_(l.path));
            looks.push_back(std::move(l));
        }
    }
    return looks;
}

void TrashCount::list_ahead(const History& history, int64_t now_ns) {
    ahead_.reset();
    const Folders folders = folders_of(history);
    if (folders.empty()) return;
    auto ahead = std::make_unique<Ahead>();
    // The folders first, then their entries, as in the count itself.
    ahead->looks = looks_at(folders, now_ns);
    std::vector<std::pair<std::string, size_t>> to_list;
    for (const auto& [folder, items] : folders) to_list.emplace_back(folder, items);
    try {
        ahead->lister = std::jthread([a = ahead.get(), to_list = std::move(to_list)] {
            for (const auto& [folder, items] : to_list) {
                if (a->stop) return;
                a->listed.emplace(folder, list(folder, items));
            }
        });
    } catch (const std::system_error&) {
        return;  // no thread to be had: the count lists them
    }
    ahead_ = std::move(ahead);
}

uint64_t TrashCount::count(const History& history, int64_t now_ns) {
    // The folders first, then the items: a change while counting shows at
    // the next refresh.
    const Folders folders = folders_of(history);
    const std::unique_ptr<Ahead> ahead = std::move(ahead_);
    if (ahead) ahead->lister.join();
    looks_ = looks_at(folders, now_ns);
    if (ahead) {
        // Where the listing ahead looked at a folder, the count rests on
        // that earlier look: a change since then shows at the next refresh.
        for (Look& l : looks_) {
            auto was = std::find_if(ahead->looks.begin(), ahead->looks.end(),
                                    [&l](const Look& a) { return a.path == l.path; });
            if (was != ahead->looks.end()) l = std::move(*was);
        }
    }
    // Each folder the items' entries lie in is listed once, and only an item
    // whose entry is there is looked at: a Trash emptied, or gone with its
    // volume, costs one look however many items name it.
    std::unordered_map<std::string_view, Listed> listed;
    for (const auto& [folder, items] : folders) {
        if (ahead) {
            if (auto was = ahead->listed.find(std::string(folder)); was != ahead->listed.end()) {
                listed.emplace(folder, std::move(was->second));
                continue;
            }
        }
        listed.emplace(folder, list(std::string(folder), items));
    }
    std::vector<Check> checks;
    std::string_view last;
    const Listed* l = nullptr;
    receipts_counted_.clear();
    receipts_counted_.reserve(history.receipts.size());
    const std::pair<size_t, size_t> key = receipts_key(history);
    found_.assign(key.second, TrashState::Gone);
    size_t index = 0;
    for (const Receipt& r : history.receipts) {
        receipts_counted_.push_back(Counted{r.at, r.items.size(), index});
        for (const ReceiptItem& item : r.items) {
            const size_t at = index++;
            if (!looked_at(item)) continue;
            const std::string_view folder = paths::parent(*item.trashed);
            if (!l || folder != last) {
                l = &listed.find(folder)->second;
                last = folder;
            }
            if (l->away) {
                found_[at] = TrashState::Away;
            } else if (l->may_hold_any()) {
                checks.push_back(Check{&item, r.at, l, at});
            }
        }
    }
    const uint64_t sum = sum_in_trash(checks, found_);
    std::tie(receipts_, items_) = key;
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

std::optional<TrashState> TrashCount::state_found(const History& history, size_t receipt, size_t item) const {
    if (receipt >= receipts_counted_.size() || receipt >= history.receipts.size()) return std::nullopt;
    const Counted& c = receipts_counted_[receipt];
    const Receipt& r = history.receipts[receipt];
    if (c.at != r.at || c.items != r.items.size() || item >= c.items) return std::nullopt;
    return found_[c.first + item];
}

std::optional<bool> TrashCount::found_in_trash(const History& history, size_t receipt, size_t item) const {
    const std::optional<TrashState> state = state_found(history, receipt, item);
    if (!state) return std::nullopt;
    return *state == TrashState::InTrash;
}

uint64_t TrashCount::refresh(const History& history, int64_t now_ns) {
    if (changed(history, now_ns)) return count(history, now_ns);
    return bytes_;
}

}  // namespace model
