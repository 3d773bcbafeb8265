#include "system/dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/random.h>
#include <sys/statfs.h>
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
#include "base/text.h"

namespace sys {

namespace {

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

Status done(int rc) {
    if (rc != 0) return fail(IoError::last());
    return {};
}

constexpr size_t TAG_DIGITS = 16;
constexpr std::string_view TEMP_EXT = ".tmp";

// The part of `name` a temporary name keeps: all of it where the tag still
// fits the longest name a folder takes (255 bytes), else its start, cut
// between two characters.
std::string_view temp_stem(std::string_view name) {
    constexpr size_t NAME_BYTES = 255;
    return text::utf8_prefix(name, NAME_BYTES - 1 - TAG_DIGITS - TEMP_EXT.size());
}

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

Look look_of(const struct statx& sx) {
    return {static_cast<mode_t>(sx.stx_mode & S_IFMT), sx.stx_size, time_of(sx.stx_mtime)};
}

Look look_of(const struct stat& st) {
    return {static_cast<mode_t>(st.st_mode & S_IFMT), static_cast<uint64_t>(st.st_size),
            {static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<uint32_t>(st.st_mtim.tv_nsec)}};
}

bool looks_same(const Look& before, const Look& now) {
    if (before.kind != now.kind || before.mtime != now.mtime) return false;
    return before.kind == S_IFDIR || before.size == now.size;
}

bool same_item(const Ident& recorded, const Ident& seen) {
    if (recorded.dev != seen.dev || recorded.ino != seen.ino) return false;
    return !recorded.birth || recorded.birth == seen.birth;
}

namespace {

bool lasting(const struct statfs& sf) {
    const auto magic = static_cast<uint32_t>(sf.f_type);
    return magic != FUSE_SUPER_MAGIC && magic != NFS_SUPER_MAGIC;
}

}  // namespace

bool numbers_last(int fd) {
    struct statfs sf;
    return ::fstatfs(fd, &sf) != 0 || lasting(sf);
}

bool numbers_last_at(const std::string& path) {
    struct statfs sf;
    return ::statfs(path.c_str(), &sf) != 0 || lasting(sf);
}

bool resends_requests(int fd) {
    struct statfs sf;
    if (::fstatfs(fd, &sf) != 0) return false;
    switch (static_cast<uint32_t>(sf.f_type)) {
        case NFS_SUPER_MAGIC:
        case SMB_SUPER_MAGIC:
        case CIFS_SUPER_MAGIC:
        case SMB2_SUPER_MAGIC: return true;
        default: return false;
    }
}

Outcome outcome_of(Call call, const IoError& e, bool resent) {
    // Refused before any call was made (a name holding a NUL byte).
    if (e.kind != IoError::Kind::Os) return Outcome::NotDone;
    switch (e.code) {
        case ENOENT:
            // The name to remove is not there, as removing it leaves it,
            // whoever removed it: also a resent unlink finding what the
            // first one did.
            if (call == Call::Unlink) return Outcome::AsIfDone;
            // A resent rename finds its source gone when the first one
            // moved it.
            if (call == Call::Rename && resent) return Outcome::Unknown;
            // The source, or a folder on the way, is missing: nothing done.
            return Outcome::NotDone;
        case EEXIST:
            // A resent link or mkdir finds the name the first one made.
            // An exclusive create is not among them: NFS sends it with a
            // verifier, and answers a resent one it did as done.
            if ((call == Call::Link || call == Call::MakeDir) && resent) return Outcome::Unknown;
            // The name was taken before the call.
            return Outcome::NotDone;
        // The two names are of kinds the call cannot join (a filled folder,
        // a folder onto a file or a file onto a folder, a name as a folder
        // that is a file): read before anything changes.
        case ENOTEMPTY:
        case EISDIR:
        case ENOTDIR:
        // Two volumes: nothing moves across them.
        case EXDEV:
        // Refused by permission, a read-only volume or a busy mount point,
        // all checked first.
        case EACCES:
        case EPERM:
        case EROFS:
        case EBUSY:
        // Arguments refused, or a flag the file system lacks.
        case EINVAL:
        case ENAMETOOLONG:
        case ELOOP:
        case EOPNOTSUPP:
        case ENOSYS:
        // No room for another link or another name.
        case EMLINK:
        case ENOSPC:
        case EDQUOT: return Outcome::NotDone;
        // Anything else (EIO, ENOTCONN, ETIMEDOUT, ESTALE, ECONNRESET,
        // EINTR, ...) may be the answer to a call that was done and whose
        // reply was lost on the way.
        default: return Outcome::Unknown;
    }
}

Outcome outcome_at(Fs& fs, int dir, Call call, const IoError& e) {
    const bool asks = e.kind == IoError::Kind::Os &&
                      ((call == Call::Rename && e.code == ENOENT) ||
                       ((call == Call::Link || call == Call::MakeDir) && e.code == EEXIST));
    return outcome_of(call, e, asks && fs.resends_requests(dir));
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

Result<struct statx> Fs::statx_asked_at(int dir, const std::string& name) {
    return file::statx_path(dir, name, false, STATX_BASIC_STATS | STATX_BTIME, file::Sync::Force);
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

bool Fs::numbers_last(int fd) { return sys::numbers_last(fd); }
bool Fs::numbers_last_at(const std::string& path) { return sys::numbers_last_at(path); }
bool Fs::resends_requests(int fd) { return sys::resends_requests(fd); }

Result<std::string> Fs::current_dir() {
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    if (!cwd) return fail(IoError::last());
    return std::string(cwd.get());
}

bool Fs::lists(int dir, const std::string& name) {
    const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return true;
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return true;
    }
    bool found = false;
    errno = 0;
    while (const dirent* e = ::readdir(listing)) {
        if (name == e->d_name) {
            found = true;
            break;
        }
    }
    // A listing cut short by an error holds what it did not reach.
    if (!found && errno != 0) found = true;
    ::closedir(listing);
    return found;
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
                                              const std::optional<Ident>& expect, Dest kind,
                                              const std::optional<Look>& look) const {
    return move_noreplace(*fs_, fd_.get(), from, dest.fd(), to, expect, kind, look);
}

Result<file::Fd> open_dir_by_components(const std::string& path) {
    if (has_nul(path)) return fail(IoError::invalid_input());
    if (!path.starts_with('/')) return fail_errno(EINVAL);
    return file::open_by_components(AT_FDCWD, path, O_PATH | O_DIRECTORY | O_CLOEXEC);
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
    // A folder made without an answer is as good as one made with it,
    // where it is there.
    if (e == EEXIST || outcome_of(Call::MakeDir, made.error(), false) == Outcome::Unknown) {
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
            // Another process making it first is as good, and so is a
            // folder made without an answer, where it is there.
            Status made = at->make_dir_at(part, 0777);
            const bool unanswered =
                !made && outcome_at(fs, at->fd(), Call::MakeDir, made.error()) == Outcome::Unknown;
            if (!made && made.error().code != EEXIST && !unanswered) return fail(made.error());
            next = at->open_at(part, false);
            if (!next && unanswered) return fail(made.error());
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

std::string temp_name(const std::string& name) {
    return std::string(temp_stem(name)) + "." + random_tag() + std::string(TEMP_EXT);
}

bool is_temp_name(std::string_view entry, std::string_view name) {
    name = temp_stem(name);
    if (entry.size() != name.size() + 1 + TAG_DIGITS + TEMP_EXT.size()) return false;
    if (!entry.starts_with(name) || entry[name.size()] != '.' || !entry.ends_with(TEMP_EXT)) return false;
    return std::ranges::all_of(entry.substr(name.size() + 1, TAG_DIGITS),
                               [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace sys
