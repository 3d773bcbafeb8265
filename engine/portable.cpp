/*
 * Reads one folder into a Batch for the scan. read_dir opens the folder by path, or through a
 * descriptor when the path is longer than the kernel accepts, and records the device and inode of
 * the folder actually opened. It then lists the entries and stats each one relative to that
 * descriptor, without following symbolic links. add_name packs the names end to end in the batch's
 * string.
 */
#include "engine/portable.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/check.h"
#include "base/long_path.h"
#include "engine/tree.h"

std::string_view Batch::name(const RawEntry& e) const {
    // The sum is widened to size_t first, so a 32-bit offset plus a length cannot wrap around the
    // check.
    must(static_cast<size_t>(e.name_off) + e.name_len <= names.size());
    return std::string_view(names).substr(e.name_off, e.name_len);
}

void Batch::add_name(RawEntry& e, std::string_view name) {
    if (name.size() > MAX_NAME) name = name.substr(0, MAX_NAME);
    e.name_off = static_cast<uint32_t>(names.size());
    e.name_len = static_cast<uint16_t>(name.size());
    names.append(name);
}

namespace {

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

Status PortableReader::read_dir(const std::string& path, Batch& batch) const {
    // c_str would end the path at an embedded NUL and name another folder, so such a path is
    // refused with EINVAL.
    if (path.find('\0') != std::string::npos) return fail_errno(EINVAL);
    // opendir opens with O_DIRECTORY | O_CLOEXEC itself, which spares the
    // descriptor check fdopendir makes on every folder.
    std::unique_ptr<DIR, DirCloser> dir;
    if (path.size() <= file::LONGEST_PATH) {
        do {
            dir.reset(::opendir(path.c_str()));
        } while (!dir && errno == EINTR);
        if (!dir) return fail(IoError::last());
    } else {
        // A folder nested deeper than the kernel takes a path to.
        auto fd = file::open_path(AT_FDCWD, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (!fd) return fail(fd.error());
        // If fdopendir fails, fd still holds the descriptor and closes it; only after success is
        // it released to the stream.
        dir.reset(::fdopendir(fd->get()));
        if (!dir) return fail(IoError::last());
        (void)fd->release();  // the stream owns it now
    }
    const int fd = ::dirfd(dir.get());
    struct stat self;
    if (::fstat(fd, &self) != 0) return fail(IoError::last());
    batch.dir_dev = self.st_dev;
    batch.dir_ino = self.st_ino;
    // Most folders hold a few dozen entries: start with room for them.
    batch.entries.reserve(16);
    batch.names.reserve(256);

    while (true) {
        errno = 0;
        struct dirent* d = ::readdir(dir.get());
        if (!d) {
            // Entries read before the error are kept.
            if (errno != 0) batch.incomplete = true;  // the stream ends after an error
            break;
        }
        std::string_view name(d->d_name);
        if (name == "." || name == "..") continue;
        RawEntry e;
        struct stat st;
        int rc;
        do {
            rc = ::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW);
        } while (rc != 0 && errno == EINTR);
        // An entry that cannot be stat'ed is still listed, flagged unreadable, with zero sizes.
        if (rc != 0) {
            e.nlink = 1;
            e.flags = flags::UNREADABLE;
            e.kind = kind::OTHER;
        } else {
            e.kind = kind::of_mode(st.st_mode);
            e.dev = st.st_dev;
            e.ino = st.st_ino;
            e.logical = e.kind == kind::FOLDER ? 0 : static_cast<uint64_t>(st.st_size);
            // st_blocks counts 512-byte units: 8 blocks give 4096 allocated bytes.
            e.alloc = static_cast<uint64_t>(st.st_blocks) * 512;
            e.private_bytes = e.alloc;
            e.mtime = st.st_mtim.tv_sec;
            e.nlink = static_cast<uint32_t>(st.st_nlink);
        }
        batch.add_name(e, name);
        batch.entries.push_back(e);
    }
    return {};
}

Result<uint64_t> PortableReader::device(const std::string& path) const {
    if (path.find('\0') != std::string::npos) return fail_errno(EINVAL);
    auto st = file::stat_path(AT_FDCWD, path, false);
    if (!st) return fail(st.error());
    return static_cast<uint64_t>(st->st_dev);
}
