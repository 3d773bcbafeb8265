/*
 * Reads small regular files through a descriptor that Fd owns and closes on every return path.
 * read_opened_at opens with O_NONBLOCK, so opening a FIFO does not wait for a writer, and
 * read_open then uses fstat to refuse anything that is not a regular file or is already over the
 * cap. The public readers differ only in the starting folder and in whether O_NOFOLLOW is added.
 */
#include "base/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace file {

// Without this check, a self-move would close fd_ and then take back the same, now closed, number.
Fd& Fd::operator=(Fd&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.release();
    }
    return *this;
}

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

// The descriptor is wrapped at once, so every early return below closes it.
Result<std::string> read_open(int raw, size_t cap) {
    Fd fd(raw);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return fail(IoError::last());
    if (!S_ISREG(st.st_mode)) return fail_errno(EINVAL);
    if (static_cast<uint64_t>(st.st_size) > cap) return fail_errno(EFBIG);
    std::string out;
    out.resize(static_cast<size_t>(st.st_size));
    size_t have = 0;
    // The file may grow or shrink while read; read until end of file, never
    // past the cap.
    while (true) {
        // A buffer filled right up to the cap is checked with a one-byte probe. Any byte means the
        // file grew past the cap (EFBIG), and end of file means it holds exactly cap bytes.
        if (have == out.size()) {
            if (out.size() >= cap) {
                char probe;
                ssize_t n = ::read(fd.get(), &probe, 1);
                if (n > 0) return fail_errno(EFBIG);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return fail(IoError::last());
                break;
            }
            // Growth doubles with a floor of 4096, never past the cap: a file whose st_size is 0
            // reads into 4096, then 8192 bytes.
            out.resize(std::min(cap, std::max<size_t>(out.size() * 2, 4096)));
        }
        ssize_t n = ::read(fd.get(), out.data() + have, out.size() - have);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(IoError::last());
        }
        if (n == 0) break;
        have += static_cast<size_t>(n);
    }
    out.resize(have);
    return out;
}

Result<std::string> read_opened_at(int dirfd, const std::string& name, size_t cap, int extra_flags) {
    // c_str would cut the name at a NUL and open a different name.
    if (name.find('\0') != std::string::npos) return fail_errno(EINVAL);
    int fd;
    do {
        fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | extra_flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(IoError::last());
    return read_open(fd, cap);
}

}  // namespace

Result<std::string> read_small(const std::string& path, size_t cap) {
    return read_small_at(AT_FDCWD, path, cap);
}

Result<std::string> read_small_at(int dirfd, const std::string& name, size_t cap) {
    return read_opened_at(dirfd, name, cap, 0);
}

Result<std::string> read_small_at_nofollow(int dirfd, const std::string& name, size_t cap) {
    return read_opened_at(dirfd, name, cap, O_NOFOLLOW);
}

}  // namespace file
