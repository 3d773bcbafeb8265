#include "app/model/reclaim.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "app/model/analysis.h"
#include "base/check.h"
#include "base/long_path.h"
#include "base/paths.h"
#include "base/text.h"
#include "engine/rules.h"
#include "engine/tree.h"
#include "system/trash.h"

namespace model {

namespace {

const Rule& rule_at(size_t index) {
    must(index < rules::RULE_COUNT);
    return rules::RULES[index];
}

std::pair<uint64_t, uint64_t> ident(const struct stat& st) {
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

std::pair<uint64_t, uint64_t> ident(const sys::Ident& id) {
    return {static_cast<uint64_t>(id.dev), static_cast<uint64_t>(id.ino)};
}

// The status of the path itself (a symbolic link as the link), with its
// birth time where the file system keeps one.
Result<struct statx> status_of(const std::string& path) {
    return sys::Fs::real().statx_at(AT_FDCWD, path, false);
}

std::string without_spaces(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != ' ') out += c;
    return out;
}

// The folder whose busy paths keep the item in place: the item itself, or for
// a project's build output the project folder (the first parent whose name
// does not begin with "."). None when the walk runs out of parents.
std::optional<std::string> scope_of(const PlanItem& item) {
    if (!item.rule || rule_at(*item.rule).rule_class != RuleClass::Rebuilds) return item.path;
    std::string_view at = paths::parent(item.path);
    while (!at.empty() && paths::last_component(at).starts_with('.')) at = paths::parent(at);
    if (at.empty()) return std::nullopt;
    return std::string(at);
}

// What keeps an item in place, by kind; the text is what the receipt says.
struct Stay {
    enum class Kind : uint8_t { Gone, Changed, Busy, AppOpen };
    Kind kind;
    std::string text;

    bool in_use() const { return kind == Kind::Busy || kind == Kind::AppOpen; }
};

Stay stay_busy(std::string text) { return {Stay::Kind::Busy, std::move(text)}; }
Stay stay_app_open(std::string text) { return {Stay::Kind::AppOpen, std::move(text)}; }

// The steps that ask about use only: busy paths in the scope, then open
// applications (which need a non-empty `running`).
std::optional<Stay> use_reason(const PlanItem& item, std::span<const std::string> busy,
                               std::span<const std::string> running) {
    if (auto scope = scope_of(item)) {
        for (const std::string& b : busy)
            if (paths::within(b, *scope)) return stay_busy("Stayed: in use by a program running in or from " + b);
    }
    if (!item.rule) return std::nullopt;
    const Rule& rule = rule_at(*item.rule);

    if (auto owner = rules::support_owner(item.path)) {
        std::string key = without_spaces(text::lower(*owner));
        if (key == "code")
            key = "vscode";
        else if (key == "google")
            key = "chrome";
        else if (key == "bravesoftware")
            key = "brave";
        else if (key == "microsoftedge")
            key = "edgemac";
        if (key.size() > 2) {
            for (const std::string& r : running)
                if (without_spaces(r).find(key) != std::string::npos)
                    return stay_app_open("Stayed: " + *owner + " is open. Quit it, then move this.");
        }
    }

    if (rule.id == "RX-051") {
        for (const std::string& r : running)
            if (r == "com.google.chrome") return stay_app_open("Stayed: its app is open. Quit Chrome, then move it.");
    } else if (rule.id == "RX-050") {
        const std::string name = text::lower(item.name);
        for (const std::string& r : running) {
            bool hit = r == name;
            for (size_t start = 0; !hit && start <= name.size();) {
                size_t dot = name.find('.', start);
                size_t end = dot == std::string::npos ? name.size() : dot;
                hit = r == std::string_view(name).substr(start, end - start);
                start = end + 1;
            }
            if (hit) return stay_app_open("Stayed: its app is open. Quit it, then move the cache.");
        }
    }
    return std::nullopt;
}

// Whether the numbers of the item at `path` last (sys::numbers_last), asked
// of the folder it lies in, so that a symbolic link is not followed.
bool numbers_last_for(std::string_view path, sys::Fs& fs = sys::Fs::real()) {
    const std::string_view folder = paths::parent(path);
    return fs.numbers_last_at(folder.empty() ? std::string(".") : std::string(folder));
}

// What check() read of the item, for the move that follows it.
struct Seen {
    sys::Ident ident;
    sys::Look look;
};

// revalidate, also handing back what it judged.
std::optional<Stay> check(const PlanItem& item, std::span<const std::string> busy,
                          std::span<const std::string> running, Seen& seen, sys::Fs& fs = sys::Fs::real()) {
    auto sx = fs.statx_at(AT_FDCWD, item.path, false);
    if (!sx) return Stay{Stay::Kind::Gone, std::string(GONE)};
    seen = {sys::ident_of(*sx), sys::look_of(*sx)};
    const Stay changed{Stay::Kind::Changed, std::string(CHANGED)};
    const uint8_t now = kind::of_mode(sx->stx_mode);
    // A file that became a folder (or the reverse) is not what was planned.
    if (item.kind && *item.kind != now) return changed;
    const sys::FileTime mtime = sys::time_of(sx->stx_mtime);
    if (now != kind::FOLDER && mtime.sec != item.mtime) return changed;
    // A folder's time follows its entries, so elsewhere a folder whose
    // contents changed still moves; where numbers do not last its time is
    // all that tells another folder put in its place (`mv build build.old;
    // mkdir build`).
    if (now == kind::FOLDER && (mtime.sec != item.mtime || (item.folder_mtime && *item.folder_mtime != mtime)) &&
        !numbers_last_for(item.path, fs))
        return changed;
    // Replaced since it was planned: another file of the same time, another
    // folder, or a new file handed the old one's inode number. A part
    // recorded then that the file system no longer reports tells nothing
    // the same, so it counts as changed. Device and inode numbers count
    // only where they outlast the call that read them.
    if (item.ident && *item.ident != ident(seen.ident) && numbers_last_for(item.path, fs)) return changed;
    if (item.birth && item.birth != seen.ident.birth) return changed;
    if (item.size && *item.size != sx->stx_size) return changed;
    if (item.ctime && *item.ctime != sys::time_of(sx->stx_ctime)) return changed;
    return use_reason(item, busy, running);
}

int64_t now_secs() {
    std::time_t t = std::time(nullptr);
    return t > 0 ? static_cast<int64_t>(t) : 0;
}

}  // namespace

ReceiptItem receipt_item(const PlanItem& item) {
    ReceiptItem r;
    r.original = text::lossy_utf8(item.path);
    r.reclaim = item.reclaim;
    r.alloc = item.alloc;
    if (item.rule) r.rule = std::string(rule_at(*item.rule).id);
    return r;
}

std::optional<std::string> revalidate(const PlanItem& item, std::span<const std::string> busy,
                                      std::span<const std::string> running) {
    Seen seen;
    std::optional<Stay> stay = check(item, busy, running, seen);
    if (!stay) return std::nullopt;
    return std::move(stay->text);
}

namespace {

// Nodes read through one descriptor of the folder two levels up, at least:
// opening it, checking it and closing it cost about what this many
// shorter walks save.
constexpr size_t SHARED = 4;

constexpr uint32_t NO_FOLDER = UINT32_MAX;

// The plan item of node n at `path`, all but the identity of what lies there.
PlanItem unread_item(const Analysis& analysis, uint32_t n, std::string path) {
    const Tree& tree = analysis.tree;
    const Node& node = tree.node(n);
    PlanItem item;
    if (auto f = analysis.covering(n)) item.rule = analysis.findings.at(*f).rule;
    item.path = std::move(path);
    item.name = text::lossy_utf8(tree.name(n));
    item.alloc = node.alloc;
    item.reclaim = node.reclaim;
    item.mtime = node.mtime;
    item.kind = node.kind;
    return item;
}

void note(PlanItem& item, const Result<struct statx>& sx) {
    item.ident.reset();
    item.birth.reset();
    item.size.reset();
    item.ctime.reset();
    item.folder_mtime.reset();
    if (!sx) return;
    const sys::Ident id = sys::ident_of(*sx);
    item.ident = ident(id);
    item.birth = id.birth;
    if (!S_ISDIR(sx->stx_mode)) {
        item.size = sx->stx_size;
        item.ctime = sys::time_of(sx->stx_ctime);
    } else {
        item.folder_mtime = sys::time_of(sx->stx_mtime);
    }
}

// The folder two levels above node n, or none when n or its parent is the
// tree's root.
uint32_t folder_above(const Tree& tree, uint32_t n) {
    if (n == 0) return NO_FOLDER;
    const uint32_t parent = tree.node(n).parent;
    if (parent == 0) return NO_FOLDER;
    return tree.node(parent).parent;
}

// Whether the descriptor and the path name the same folder.
bool same_folder(int fd, const std::string& path) {
    struct stat held {};
    if (::fstat(fd, &held) != 0) return false;
    auto now = file::stat_path(AT_FDCWD, path, true);
    return now && now->st_dev == held.st_dev && now->st_ino == held.st_ino;
}

}  // namespace

PlanItem PlanItem::of(const Analysis& analysis, uint32_t n) {
    PlanItem item = unread_item(analysis, n, analysis.tree.path(n));
    item.note_identity();
    return item;
}

void PlanItem::of_each(const Analysis& analysis, std::span<const uint32_t> nodes, std::span<PlanItem> out) {
    const Tree& tree = analysis.tree;
    must(out.size() == nodes.size());
    // The place of each node, by the folder two levels up.
    std::vector<std::pair<uint32_t, uint32_t>> order;
    order.reserve(nodes.size());
    for (uint32_t i = 0; i < nodes.size(); ++i) {
        must(nodes[i] < tree.size());
        order.emplace_back(folder_above(tree, nodes[i]), i);
    }
    std::sort(order.begin(), order.end());
    std::string below;
    for (size_t from = 0, to = 0; from < order.size(); from = to) {
        const uint32_t above = order[from].first;
        while (to < order.size() && order[to].first == above) ++to;
        file::Fd folder;
        std::string folder_path;
        if (above != NO_FOLDER && to - from >= SHARED) {
            folder_path = tree.path(above);
            if (auto fd = file::open_path(AT_FDCWD, folder_path, O_PATH | O_DIRECTORY | O_CLOEXEC)) {
                folder = std::move(*fd);
            }
        }
        if (!folder.valid()) {
            for (size_t k = from; k < to; ++k) out[order[k].second] = of(analysis, nodes[order[k].second]);
            continue;
        }
        // The full path is the folder's and the two names below it, joined
        // as Tree::path joins them.
        for (size_t k = from; k < to; ++k) {
            const uint32_t n = nodes[order[k].second];
            const std::string_view parent = tree.name(tree.node(n).parent), name = tree.name(n);
            below.assign(parent).append("/").append(name);
            std::string path;
            path.reserve(folder_path.size() + 1 + below.size());
            path.append(folder_path);
            if (!folder_path.ends_with('/')) path.push_back('/');
            path.append(below);
            PlanItem item = unread_item(analysis, n, std::move(path));
            item.note_identity_at(folder.get(), below);
            out[order[k].second] = std::move(item);
        }
        // The folder's path may have come to lead elsewhere while it was
        // open: then these are read again as the full paths read them now.
        if (!same_folder(folder.get(), folder_path)) {
            for (size_t k = from; k < to; ++k) out[order[k].second].note_identity();
        }
    }
}

void PlanItem::note_identity() {
    note(*this, status_of(path));
}

void PlanItem::note_identity_at(int folder, const std::string& below) {
    note(*this, sys::Fs::real().statx_at(folder, below, false));
}

std::optional<std::pair<uint64_t, uint64_t>> identity_of(const std::string& path) {
    auto st = sys::Fs::real().stat_at(AT_FDCWD, path, false);
    if (!st) return std::nullopt;
    return ident(*st);
}

void ItemLines::append_to(std::vector<ReceiptItem>& items) && {
    items.push_back(std::move(item));
    if (instead) items.push_back(std::move(*instead));
}

ItemLines move_one(const PlanItem& item, std::span<const std::string> busy, std::span<const std::string> running,
                   const sys::TrashEnv& trash) {
    ItemLines lines{receipt_item(item), std::nullopt};
    ReceiptItem& r = lines.item;
    Seen seen;
    if (std::optional<Stay> stay = check(item, busy, running, seen, *trash.fs)) {
        r.outcome = std::move(stay->text);
        return lines;
    }
    if (!text::valid_utf8(item.path)) {
        r.outcome = std::string(NOT_UTF8);
        return lines;
    }
    auto place = [](ReceiptItem& line, const sys::Trashed& where) {
        line.outcome = std::string(MOVED);
        line.trashed = text::lossy_utf8(where.path);
        if (where.ident) {
            line.ident = ident(*where.ident);
            line.birth = where.ident->birth;
        }
        // Without a birth time, the record's date is what tells this move's
        // record from another's; kept as written, it does so in any zone.
        if (!line.birth) line.deletion_date = where.date;
    };
    // Only the entry just checked may move, looking as it did.
    auto moved = sys::move_checked(item.path, trash, seen.ident, seen.look);
    if (!moved) {
        const sys::NotTrashed& why = moved.error();
        if (why.instead && why.instead_is == sys::NotTrashed::Instead::ChangedItem) {
            // What lay at the path kept the item's identity but changed as
            // it moved (still being written, or saved underneath the
            // volume) and could not go back: its own line says where it is,
            // as nothing tells it from the item.
            place(r, *why.instead);
            return lines;
        }
        r.outcome = why.text == sys::CHANGED_ON_THE_WAY ? std::string(CHANGED) : "Stayed: " + why.text;
        // The rename may have been done all the same: the line keeps where
        // the item would be and its record's date, so History can find it
        // there and put it back; until then it counts as not moved.
        if (why.maybe) r.untold = Untold{text::lossy_utf8(why.maybe->path), why.maybe->date};
        if (why.instead) {
            // What took the item's name went to the Trash and could not go
            // back: it is the user's too, so the receipt says where it is.
            ReceiptItem other;
            other.original = r.original;
            place(other, *why.instead);
            lines.instead = std::move(other);
        }
        return lines;
    }
    place(r, *moved);
    return lines;
}

Receipt move_plan(std::span<const PlanItem> items, std::string_view title, const sys::TrashEnv& trash,
                  std::span<const std::string> busy) {
    const std::vector<std::string> running;
    Receipt receipt;
    receipt.title = std::string(title);
    receipt.items.reserve(items.size());
    for (const PlanItem& item : items) move_one(item, busy, running, trash).append_to(receipt.items);
    receipt.at = now_secs();
    return receipt;
}

Receipt uninstall(const PlanItem& app, std::span<const PlanItem> leftovers, std::string_view title,
                  const sys::TrashEnv& trash, std::span<const std::string> busy) {
    const std::vector<std::string> running;
    Receipt receipt;
    receipt.title = std::string(title);
    receipt.items.reserve(leftovers.size() + 1);
    move_one(app, busy, running, trash).append_to(receipt.items);
    const bool app_moved = receipt.items.front().trashed.has_value();
    for (const PlanItem& item : leftovers) {
        if (app_moved) {
            move_one(item, busy, running, trash).append_to(receipt.items);
        } else {
            ReceiptItem r = receipt_item(item);
            r.outcome = std::string(WITH_APP);
            receipt.items.push_back(std::move(r));
        }
    }
    receipt.at = now_secs();
    return receipt;
}

bool in_use(std::string_view path, std::optional<size_t> rule, std::span<const std::string> busy,
            std::span<const std::string> running) {
    PlanItem item;
    item.rule = rule;
    item.path = std::string(path);
    item.name = text::lossy_utf8(paths::last_component(path));
    // Only the use steps: whether the path still exists or changed is not
    // asked, so no placeholder time can answer for it.
    std::optional<Stay> stay = use_reason(item, busy, running);
    return stay && stay->in_use();
}

namespace {

// Where a moved item stands, from its entry's status and its record (read,
// or only looked for, once the entry is found to be the item).
// `numbers_last` tells whether the entry's device and inode numbers outlast
// a call (sys::numbers_last); it is asked only where they differ from those
// recorded.
template <class Item, class Record, class RecordThere, class NumbersLast>
TrashState state_of(const Item& item, int64_t at, const Result<struct statx>& sx, Record&& read_record,
                    RecordThere&& record_there, NumbersLast&& numbers_last) {
    // Only "no such entry" says the entry is gone; any other failure says
    // nothing of it.
    if (!sx) return sx.error().code == ENOENT ? TrashState::Gone : TrashState::Away;
    const sys::Ident seen = sys::ident_of(*sx);
    // Only what a move cannot change: the move itself changed the change
    // time, and a file still being written when it moved changes its size.
    if (item.ident && *item.ident == model::ident(seen)) {
        if (item.birth && item.birth != seen.birth) return TrashState::Other;
        // The birth time as well: the very file that moved, which no file
        // trashed later under the name can pass for. Its record need only be
        // there (put back takes it to the receipt's original, not the
        // record's), which spares reading one per item in a large Trash.
        if (item.birth) return record_there() ? TrashState::InTrash : TrashState::NoRecord;
    } else if (item.ident) {
        // On a volume whose numbers do not last (FUSE, NFS), other numbers
        // tell nothing: the kernel forgot the entry, or the volume was
        // mounted again. What tells the item there is its birth time where
        // one was recorded, and its record. Its change time does not, as
        // some of them (sshfs) report the modification time for it.
        if (numbers_last() || (item.birth && item.birth != seen.birth)) return TrashState::Other;
    } else {
        int64_t diff = 0;
        if (__builtin_sub_overflow(static_cast<int64_t>(sx->stx_ctime.tv_sec), at, &diff) || diff < -120 ||
            diff > 120)
            return TrashState::Other;
    }
    // The entry's record must name this item and come from this move: once
    // the Trash is emptied, a file trashed later under the same name may get
    // the freed inode number back, and would pass for it. The date this
    // move wrote tells that in any zone; a receipt without it is judged by
    // the date read as local time, which must not be later than the move.
    const std::optional<sys::TrashRecord> record = read_record();
    if (!record) return TrashState::NoRecord;
    if (!paths::same(text::lossy_utf8(record->original), item.original)) return TrashState::Other;
    if (item.deletion_date) return record->date == *item.deletion_date ? TrashState::InTrash : TrashState::Other;
    int64_t latest = 0;
    if (__builtin_add_overflow(at, int64_t{120}, &latest)) latest = INT64_MAX;
    if (record->deleted > latest) return TrashState::Other;
    return TrashState::InTrash;
}

// Where an item whose move could not be told stands, from the status of
// the entry it may be at and the record there, which stays whichever way
// the move went. Its own record (its original and the date the move wrote)
// under an entry says the rename was done, but for a folder: the move made
// an empty folder there for it first, so only its original's absence says
// so. Out of the Trash, it is at its original where anything lies there.
template <class Record>
TrashState untold_state_of(std::string_view original, std::string_view date, const Result<struct statx>& sx,
                           Record&& read_record) {
    if (!sx && sx.error().code != ENOENT) return TrashState::Away;
    TrashState found = TrashState::Gone;
    if (sx) {
        const std::optional<sys::TrashRecord> record = read_record();
        if (!record) {
            found = TrashState::NoRecord;
        } else if (!paths::same(text::lossy_utf8(record->original), original) || record->date != date) {
            found = TrashState::Other;
        } else if (!S_ISDIR(sx->stx_mode)) {
            return TrashState::InTrash;
        } else {
            found = TrashState::InTrash;
        }
    }
    return untold_out_of_trash(original, found);
}

}  // namespace

TrashState untold_out_of_trash(std::string_view original, TrashState found) {
    // A dangling symbolic link at the original is something there too.
    const Result<struct statx> there = sys::Fs::real().statx_at(AT_FDCWD, std::string(original), false);
    if (there) return TrashState::AtOriginal;
    return there.error().code == ENOENT ? found : TrashState::Away;
}

Judged ReceiptItem::judge(int64_t at) const {
    if (put_back || !in_trash_path()) return {TrashState::Gone, std::nullopt};
    if (!trashed) {
        const Result<struct statx> sx = status_of(untold->trashed);
        TrashState state =
            untold_state_of(original, untold->deletion_date, sx, [&] { return sys::read_record(untold->trashed); });
        if (state == TrashState::Gone && sys::trash_away(std::string(paths::parent(paths::parent(untold->trashed)))))
            state = TrashState::Away;
        return {state, sx ? std::optional<sys::Ident>(sys::ident_of(*sx)) : std::nullopt};
    }
    const Result<struct statx> sx = status_of(*trashed);
    TrashState state = state_of(
        *this, at, sx, [&] { return sys::read_record(*trashed); }, [&] { return sys::record_there(*trashed); },
        [&] { return numbers_last_for(*trashed); });
    // No entry where a volume's Trash was: the volume may be away, not
    // emptied.
    if (state == TrashState::Gone && sys::trash_away(std::string(paths::parent(paths::parent(*trashed)))))
        state = TrashState::Away;
    return {state, sx ? std::optional<sys::Ident>(sys::ident_of(*sx)) : std::nullopt};
}

TrashState ReceiptItem::trash_state_in(int64_t at, int files_dir, int info_dir, bool record_listed,
                                       bool numbers_last) const {
    if (put_back || !in_trash_path()) return TrashState::Gone;
    const MovedItem moved =
        trashed ? MovedItem{original, *trashed, ident, birth,
                            deletion_date ? std::optional<std::string_view>(*deletion_date) : std::nullopt}
                : MovedItem{original, untold->trashed, std::nullopt, std::nullopt,
                            std::string_view(untold->deletion_date), true};
    return model::trash_state_in(moved, at, files_dir, info_dir, record_listed, numbers_last);
}

TrashState trash_state_in(const MovedItem& item, int64_t at, int files_dir, int info_dir, bool record_listed,
                          bool numbers_last, std::optional<struct statx>* seen) {
    const std::string entry(paths::last_component(item.trashed));
    const Result<struct statx> sx = sys::Fs::real().statx_at(files_dir, entry, false);
    if (seen) *seen = sx ? std::optional<struct statx>(*sx) : std::nullopt;
    if (item.untold) {
        return untold_state_of(item.original, item.deletion_date.value_or(std::string_view()), sx,
                               [&] { return sys::read_record_in(info_dir, std::string(item.trashed)); });
    }
    return state_of(
        item, at, sx, [&] { return sys::read_record_in(info_dir, std::string(item.trashed)); },
        [&] { return record_listed; }, [&] { return numbers_last; });
}

}  // namespace model
