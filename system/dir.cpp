#include "system/dir.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/random.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>

#include "base/long_path.h"
#include "base/paths.h"

namespace sys {

namespace {

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

Status done(int rc) {
    if (rc != 0) return fail(IoError::last());
    return {};
}

constexpr size_t TAG_DIGITS = 16;
constexpr std::string_view TEMP_EXT = ".tmp";

std::string random_tag() {
    uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
        static uint64_t counter = 0;
        bits = (static_cast<uint64_t>(::getpid()) << 32) ^ static_cast<uint64_t>(::time(nullptr)) ^ ++counter;
    }
    char buf[TAG_DIGITS + 1];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(bits));
    return buf;
}

}  // namespace

Ident ident_of(const struct statx& sx) {
    Ident id{::makedev(sx.stx_dev_major, sx.stx_dev_minor), static_cast<ino_t>(sx.stx_ino), std::nullopt};
    if (sx.stx_mask & STATX_BTIME) id.birth = time_of(sx.stx_btime);
    return id;
}

bool same_item(const Ident& recorded, const Ident& seen) {
    if (recorded.dev != seen.dev || recorded.ino != seen.ino) return false;
    return !recorded.birth || recorded.birth == seen.birth;
}

Fs& Fs::real() {
    static Fs fs;
    return fs;
}

Result<struct stat> Fs::stat_at(int dir, const std::string& name, bool follow) {
    return file::stat_path(dir, name, follow);
}

Result<struct statx> Fs::statx_at(int dir, const std::string& name, bool follow) {
    return file::statx_path(dir, name, follow, STATX_BASIC_STATS | STATX_BTIME);
}

Result<struct stat> Fs::stat_fd(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return fail(IoError::last());
    return st;
}

Status Fs::make_dir_at(int dir, const std::string& name, mode_t mode) {
    if (has_nul(name)) return fail(IoError::invalid_input());
    return done(::mkdirat(dir, name.c_str(), mode));
}

Result<file::Fd> Fs::open_dir_at(int dir, const std::string& name, bool follow) {
    return file::open_path(dir, name, O_PATH | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
}

Result<file::Fd> Fs::open_dir_no_links(const std::string& path) {
    if (has_nul(path)) return fail(IoError::invalid_input());
    if (!path.starts_with('/')) return fail_errno(EINVAL);
    return file::open_path(AT_FDCWD, path, O_PATH | O_DIRECTORY | O_CLOEXEC, file::Links::Refuse);
}

Result<file::Fd> Fs::create_at(int dir, const std::string& name, mode_t mode) {
    if (has_nul(name)) return fail(IoError::invalid_input());
    int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return fail(IoError::last());
    return file::Fd(fd);
}

Result<file::Fd> Fs::create_unnamed_at(int dir, mode_t mode) {
    int fd = ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0) return fail(IoError::last());
    return file::Fd(fd);
}

Status Fs::link_at(int fd, int dir, const std::string& name) {
    if (has_nul(name)) return fail(IoError::invalid_input());
    // Through /proc any user may name a file it holds open; naming the
    // descriptor itself (AT_EMPTY_PATH) needs a privilege.
    std::string proc = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, proc.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return {};
    if (errno != ENOENT) return fail(IoError::last());
    return done(::linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH));
}

Status Fs::link_entry_at(int from_dir, const std::string& from, int to_dir, const std::string& to) {
    if (has_nul(from) || has_nul(to)) return fail(IoError::invalid_input());
    return done(::linkat(from_dir, from.c_str(), to_dir, to.c_str(), 0));
}

Result<size_t> Fs::write_some(int fd, std::string_view data) {
    while (true) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR) return fail(IoError::last());
    }
}

Status Fs::close(file::Fd fd) {
    // Linux releases the descriptor even when close reports an error, so
    // it is never retried.
    return done(::close(fd.release()));
}

Status Fs::rename_at(int from_dir, const std::string& from, int to_dir, const std::string& to, unsigned flags) {
    if (has_nul(from) || has_nul(to)) return fail(IoError::invalid_input());
    return done(::renameat2(from_dir, from.c_str(), to_dir, to.c_str(), flags));
}

Status Fs::unlink_at(int dir, const std::string& name, int flags) {
    if (has_nul(name)) return fail(IoError::invalid_input());
    return done(::unlinkat(dir, name.c_str(), flags));
}

Result<std::string> Fs::current_dir() {
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    if (!cwd) return fail(IoError::last());
    return std::string(cwd.get());
}

Result<Dir> Dir::open(Fs& fs, const std::string& path, bool follow) {
    auto fd = fs.open_dir_at(AT_FDCWD, path, follow);
    if (!fd) return fail(fd.error());
    return Dir(fs, std::move(*fd));
}

Result<Dir> Dir::open_no_links(Fs& fs, const std::string& path) {
    auto fd = fs.open_dir_no_links(path);
    if (!fd) return fail(fd.error());
    return Dir(fs, std::move(*fd));
}

Result<Dir> Dir::open_at(const std::string& name, bool follow) const {
    auto fd = fs_->open_dir_at(fd_.get(), name, follow);
    if (!fd) return fail(fd.error());
    return Dir(*fs_, std::move(*fd));
}

std::expected<Moved, NotMoved> Dir::rename_at(const std::string& from, const Dir& dest, const std::string& to,
                                              const std::optional<Ident>& expect) const {
    return move_noreplace(*fs_, fd_.get(), from, dest.fd(), to, expect);
}

Result<file::Fd> open_dir_by_components(const std::string& path) {
    if (has_nul(path)) return fail(IoError::invalid_input());
    if (!path.starts_with('/')) return fail_errno(EINVAL);
    return file::open_by_components(AT_FDCWD, path, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

namespace {

using MoveResult = std::expected<Moved, NotMoved>;

std::unexpected<NotMoved> not_moved(NotMoved::Why why, IoError error = {}) {
    return std::unexpected(NotMoved{why, error});
}

// Whether two entries are names of one file.
bool same_file(Fs& fs, int a_dir, const std::string& a, int b_dir, const std::string& b) {
    auto x = fs.statx_at(a_dir, a, false);
    auto y = fs.statx_at(b_dir, b, false);
    return x && y && ident_of(*x).dev == ident_of(*y).dev && x->stx_ino == y->stx_ino;
}

// A folder moves onto an empty folder made for it: a rename replaces only
// an empty folder, so nothing another program put there can be lost (a
// file there gives ENOTDIR, a filled folder ENOTEMPTY).
MoveResult move_folder(Fs& fs, int from_dir, const std::string& from, int to_dir, const std::string& to) {
    if (Status made = fs.make_dir_at(to_dir, to, 0700); !made) return not_moved(NotMoved::Why::Failed, made.error());
    if (Status moved = fs.rename_at(from_dir, from, to_dir, to, 0); !moved) {
        (void)fs.unlink_at(to_dir, to, AT_REMOVEDIR);  // only ever removes an empty folder
        return not_moved(NotMoved::Why::Failed, moved.error());
    }
    return Moved{};
}

// Anything but a folder moves by a second name, never by a rename over a
// name another program can take. See move_noreplace.
MoveResult move_by_link(Fs& fs, int from_dir, const std::string& from, int to_dir, const std::string& to,
                        const Ident& want) {
    if (Status linked = fs.link_entry_at(from_dir, from, to_dir, to); !linked) {
        const int e = linked.error().code;
        if (e == EOPNOTSUPP || e == ENOSYS || e == EMLINK) return not_moved(NotMoved::Why::CannotLink);
        if (e == EPERM) {
            // Linking another user's file is refused to anyone but its owner
            // (protected hard links): that is the system's own answer. A
            // file of one's own refused means a volume without links.
            auto now = fs.statx_at(from_dir, from, false);
            if (!now || !same_item(want, ident_of(*now))) return not_moved(NotMoved::Why::Changed);
            if (now->stx_uid == ::geteuid()) return not_moved(NotMoved::Why::CannotLink);
        }
        return not_moved(NotMoved::Why::Failed, linked.error());
    }
    // From here the item may have two names. What the names hold then
    // decides what a failed step leaves: the new name goes again while the
    // old one still names the same file; where the old one still holds the
    // item and the new one does not, another program saved under the new
    // name after the link (the name is taken, the item never left); else
    // another program saved under the old name, and the item, or what was
    // linked in its place, lies at `to` for the caller to check as it
    // checks whatever a rename brought.
    auto settle = [&](NotMoved why) -> MoveResult {
        if (same_file(fs, from_dir, from, to_dir, to)) {
            (void)fs.unlink_at(to_dir, to, 0);
            return std::unexpected(why);
        }
        if (auto old = fs.statx_at(from_dir, from, false); old && same_item(want, ident_of(*old)))
            return std::unexpected(why);
        return Moved{};
    };
    auto there = fs.statx_at(to_dir, to, false);
    if (!there) return settle({NotMoved::Why::Failed, there.error()});
    if (!same_item(want, ident_of(*there))) {
        if (same_file(fs, from_dir, from, to_dir, to)) {
            // Another item took the old name before the link.
            (void)fs.unlink_at(to_dir, to, 0);
            return not_moved(NotMoved::Why::Changed);
        }
        return settle({NotMoved::Why::Failed, IoError::os(EEXIST)});
    }
    // The old name moves onto a placeholder only this call knows, so the
    // rename replaces nothing of anyone else's. Its name is the old one's
    // with a random tag, the old one cut short where the two would pass the
    // longest name a folder takes.
    constexpr size_t KEPT = 200;
    auto placeholder = create_temp_at(fs, from_dir, from.size() > KEPT ? from.substr(0, KEPT) : from, 0600);
    if (!placeholder) return settle({NotMoved::Why::Failed, placeholder.error()});
    auto [aside, out] = std::move(*placeholder);
    const std::optional<struct stat> made = [&]() -> std::optional<struct stat> {
        auto st = fs.stat_fd(out.get());
        return st ? std::optional<struct stat>(*st) : std::nullopt;
    }();
    (void)fs.close(std::move(out));
    if (Status renamed = fs.rename_at(from_dir, from, from_dir, aside, 0); !renamed) {
        if (auto now = fs.stat_at(from_dir, aside, false);
            made && now && now->st_dev == made->st_dev && now->st_ino == made->st_ino && now->st_size == 0) {
            (void)fs.unlink_at(from_dir, aside, 0);
        }
        return settle({NotMoved::Why::Failed, renamed.error()});
    }
    auto old = fs.statx_at(from_dir, aside, false);
    if (!old) return Moved{aside};  // nothing to tell it by: kept
    if (same_item(want, ident_of(*old))) {
        // The item's last other name goes only while the new one still
        // names it: a program saving under the new name since the check
        // replaced it there, and the item keeps its old name instead.
        if (same_file(fs, from_dir, aside, to_dir, to)) {
            if (Status gone = fs.unlink_at(from_dir, aside, 0); !gone) return Moved{aside};
            return Moved{};
        }
        if (!fs.link_entry_at(from_dir, aside, from_dir, from))
            return std::unexpected(NotMoved{NotMoved::Why::Failed, IoError::os(EEXIST), aside});
        (void)fs.unlink_at(from_dir, aside, 0);
        return not_moved(NotMoved::Why::Failed, IoError::os(EEXIST));
    }
    // Another program saved under the old name after the link: its save
    // gets the name back, never over what is there now.
    if (fs.link_entry_at(from_dir, aside, from_dir, from)) {
        (void)fs.unlink_at(from_dir, aside, 0);
        return Moved{};
    }
    return Moved{aside};
}

}  // namespace

MoveResult move_noreplace(Fs& fs, int from_dir, const std::string& from, int to_dir, const std::string& to,
                          const std::optional<Ident>& expect) {
    Status moved = fs.rename_at(from_dir, from, to_dir, to, RENAME_NOREPLACE);
    if (moved) return Moved{};
    if (moved.error().code != EINVAL && moved.error().code != ENOSYS)
        return not_moved(NotMoved::Why::Failed, moved.error());
    // The file system lacks the flag (EINVAL also stands for a move into the
    // item's own subfolder, which fails again below).
    auto first = fs.statx_at(from_dir, from, false);
    if (!first) return not_moved(NotMoved::Why::Failed, first.error());
    const Ident want = expect.value_or(ident_of(*first));
    if (!same_item(want, ident_of(*first))) return not_moved(NotMoved::Why::Changed);
    if (S_ISDIR(first->stx_mode)) return move_folder(fs, from_dir, from, to_dir, to);
    return move_by_link(fs, from_dir, from, to_dir, to, want);
}

Status rename_noreplace(Fs& fs, int from_dir, const std::string& from, int to_dir, const std::string& to) {
    auto moved = move_noreplace(fs, from_dir, from, to_dir, to, std::nullopt);
    if (moved) return {};
    switch (moved.error().why) {
        case NotMoved::Why::Failed: return fail(moved.error().error);
        case NotMoved::Why::Changed: return fail_errno(EAGAIN);
        case NotMoved::Why::CannotLink: return fail_errno(EOPNOTSUPP);
    }
    return fail_errno(EINVAL);
}

Status make_dirs(Fs& fs, const std::string& path) {
    if (path.empty()) return fail_errno(ENOENT);
    Status made = fs.make_dir_at(AT_FDCWD, path, 0777);
    if (made) return {};
    int e = made.error().code;
    if (e == ENOENT) {
        std::string parent(paths::parent(path));
        if (parent.empty()) return made;
        if (Status up = make_dirs(fs, parent); !up) return up;
        made = fs.make_dir_at(AT_FDCWD, path, 0777);
        if (made) return {};
        e = made.error().code;
    }
    if (e == EEXIST) {
        auto st = fs.stat_at(AT_FDCWD, path, true);
        if (st && S_ISDIR(st->st_mode)) return {};
    }
    return made;
}

Result<Dir> make_dirs_no_links(Fs& fs, const std::string& path) {
    Result<Dir> at = Dir::open_no_links(fs, path);
    if (at || at.error().code != ENOENT) return at;
    // A folder is missing: walk down from the root, making each missing one
    // in the folder held above it.
    at = Dir::open(fs, "/", false);
    std::string_view rest = path;
    while (at && !rest.empty()) {
        size_t slash = rest.find('/');
        std::string part(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        Result<Dir> next = at->open_at(part, false);
        if (!next && next.error().code == ENOENT) {
            // Another process making it first is as good.
            Status made = at->make_dir_at(part, 0777);
            if (!made && made.error().code != EEXIST) return fail(made.error());
            next = at->open_at(part, false);
        }
        if (!next && next.error().code == ENOTDIR) {
            // A folder opened without following takes a link for a file:
            // name what is there.
            auto st = at->stat_at(part, false);
            if (st && S_ISLNK(st->st_mode)) return fail_errno(ELOOP);
        }
        at = std::move(next);
    }
    return at;
}

Status write_all(Fs& fs, int fd, std::string_view data) {
    while (!data.empty()) {
        auto n = fs.write_some(fd, data);
        if (!n) return fail(n.error());
        if (*n == 0) return fail_errno(EIO);
        data.remove_prefix(std::min(*n, data.size()));
    }
    return {};
}

Result<std::pair<std::string, file::Fd>> create_temp_at(Fs& fs, int dir, const std::string& name, mode_t mode) {
    IoError last = IoError::os(EEXIST);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string tmp = temp_name(name);
        auto made = fs.create_at(dir, tmp, mode);
        if (made) return std::pair{std::move(tmp), std::move(*made)};
        last = made.error();
        if (last.code != EEXIST) break;
    }
    return fail(last);
}

std::string temp_name(const std::string& name) { return name + "." + random_tag() + std::string(TEMP_EXT); }

bool is_temp_name(std::string_view entry, std::string_view name) {
    if (entry.size() != name.size() + 1 + TAG_DIGITS + TEMP_EXT.size()) return false;
    if (!entry.starts_with(name) || entry[name.size()] != '.' || !entry.ends_with(TEMP_EXT)) return false;
    return std::ranges::all_of(entry.substr(name.size() + 1, TAG_DIGITS),
                               [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace sys
