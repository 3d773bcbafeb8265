#include "base/long_path.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace file {

namespace {

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

Result<Fd> opened(int fd) {
    if (fd < 0) return fail(IoError::last());
    return Fd(fd);
}

Result<Fd> open_at(int dir, const char* name, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::openat(dir, name, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return opened(fd);
}

// Takes the next component off the front of `rest`, skipping empty ones.
bool next_component(std::string_view& rest, std::string& out) {
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    if (rest.empty()) return false;
    size_t slash = rest.find('/');
    out.assign(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    return true;
}

// An entry of `dir` opened without following it and judged by what was
// opened, so a link swapped in after a look is still caught.
Result<Fd> held_without_following(int dir, const std::string& name, bool must_be_folder) {
    auto fd = opened(::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return fd;
    struct stat st;
    if (::fstat(fd->get(), &st) != 0) return fail(IoError::last());
    if (S_ISLNK(st.st_mode)) return fail_errno(ELOOP);
    if (must_be_folder && !S_ISDIR(st.st_mode)) return fail_errno(ENOTDIR);
    return fd;
}

Result<Fd> last_component(int dir, const std::string& name, int flags, mode_t mode) {
    // O_PATH with O_NOFOLLOW opens a link itself rather than failing.
    if (flags & O_PATH) return held_without_following(dir, name, (flags & O_DIRECTORY) != 0);
    return open_at(dir, name.c_str(), flags | O_NOFOLLOW, mode);
}

// Walks `rest` from the folder `dir` (not owned), following no link, and
// opens its last component with `flags`. With no component left, `dir`
// itself is opened.
Result<Fd> walk(int dir, std::string_view rest, int flags, mode_t mode) {
    if (rest.ends_with('/')) flags |= O_DIRECTORY;
    Fd held;
    std::string part, next;
    if (!next_component(rest, part)) return open_at(dir, ".", flags, mode);
    while (next_component(rest, next)) {
        auto on = held_without_following(dir, part, true);
        if (!on) return on;
        held = std::move(*on);
        dir = held.get();
        part.swap(next);
    }
    return last_component(dir, part, flags, mode);
}

Result<Fd> open_no_links(int at, const std::string& path, int flags, mode_t mode) {
    struct open_how how {};
    // With O_PATH and O_NOFOLLOW the kernel hands back a final link itself,
    // though no link may be taken here; without O_NOFOLLOW it refuses one
    // (ELOOP), as the walk by components does. Nothing else depends on it.
    how.flags = static_cast<uint64_t>(flags & ~O_NOFOLLOW);
    // openat2 refuses a mode where no file is made (O_TMPFILE holds O_DIRECTORY's bit).
    how.mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode : 0;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long fd;
    do {
        fd = ::syscall(SYS_openat2, at, path.c_str(), &how, sizeof how);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) return Fd(static_cast<int>(fd));
    // Kernels before 5.6 lack the call; some sandboxes refuse it.
    if (errno == ENOSYS || errno == EPERM) return open_by_components(at, path, flags, mode);
    return fail(IoError::last());
}

// One call of a path the kernel takes whole.
Result<Fd> open_whole(int at, const std::string& path, int flags, Links links, mode_t mode) {
    if (links == Links::Refuse) return open_no_links(at, path, flags, mode);
    return open_at(at, path.c_str(), flags, mode);
}

// Opens a path too long for one call in parts the kernel takes, each from
// the folder the one before opened, until what is left in `path` (a path
// relative to the returned folder) fits one call. Resolved from there, a
// part means what it means within the whole path, links and ".." included.
// A component is never longer than a path the kernel takes, so each part
// holds at least one.
Result<Fd> open_leading(int at, std::string_view& path, Links links) {
    Fd held;
    while (path.size() > LONGEST_PATH) {
        const size_t cut = path.rfind('/', LONGEST_PATH);
        if (cut == std::string_view::npos) return fail_errno(ENAMETOOLONG);
        const std::string part(cut == 0 ? std::string_view("/") : path.substr(0, cut));
        auto lead = open_whole(held.valid() ? held.get() : at, part, O_PATH | O_DIRECTORY | O_CLOEXEC, links, 0);
        if (!lead) return lead;
        held = std::move(*lead);
        path.remove_prefix(cut);
        while (path.starts_with('/')) path.remove_prefix(1);
    }
    return held;
}

}  // namespace

Result<Fd> open_by_components(int at, const std::string& path, int flags, mode_t mode) {
    if (has_nul(path)) return fail(IoError::invalid_input());
    if (path.empty()) return fail_errno(ENOENT);
    if (!path.starts_with('/')) return walk(at, path, flags, mode);
    auto root = opened(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root) return root;
    return walk(root->get(), path, flags, mode);
}

Result<Fd> open_path(int at, const std::string& path, int flags, Links links, mode_t mode) {
    if (has_nul(path)) return fail(IoError::invalid_input());
    if (path.size() <= LONGEST_PATH) return open_whole(at, path, flags, links, mode);
    std::string_view rest = path;
    auto lead = open_leading(at, rest, links);
    if (!lead) return lead;
    if (rest.empty()) return open_at(lead->get(), ".", flags, mode);
    return open_whole(lead->get(), std::string(rest), flags, links, mode);
}

Result<struct stat> stat_path(int at, const std::string& path, bool follow) {
    if (has_nul(path)) return fail(IoError::invalid_input());
    const int how = follow ? 0 : AT_SYMLINK_NOFOLLOW;
    struct stat st;
    if (path.size() <= LONGEST_PATH) {
        if (::fstatat(at, path.c_str(), &st, how) != 0) return fail(IoError::last());
        return st;
    }
    std::string_view rest = path;
    auto lead = open_leading(at, rest, Links::Follow);
    if (!lead) return fail(lead.error());
    if (::fstatat(lead->get(), rest.empty() ? "." : std::string(rest).c_str(), &st, how) != 0)
        return fail(IoError::last());
    return st;
}

Result<struct statx> statx_path(int at, const std::string& path, bool follow, unsigned mask, Sync sync) {
    if (has_nul(path)) return fail(IoError::invalid_input());
    const int how =
        (sync == Sync::Force ? AT_STATX_FORCE_SYNC : AT_STATX_SYNC_AS_STAT) | (follow ? 0 : AT_SYMLINK_NOFOLLOW);
    struct statx sx;
    if (path.size() <= LONGEST_PATH) {
        if (::statx(at, path.c_str(), how, mask, &sx) != 0) return fail(IoError::last());
        return sx;
    }
    std::string_view rest = path;
    auto lead = open_leading(at, rest, Links::Follow);
    if (!lead) return fail(lead.error());
    if (::statx(lead->get(), rest.empty() ? "." : std::string(rest).c_str(), how, mask, &sx) != 0)
        return fail(IoError::last());
    return sx;
}

}  // namespace file
