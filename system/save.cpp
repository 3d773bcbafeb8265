#include "system/save.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "base/file.h"
#include "base/paths.h"

namespace sys {

namespace {

Status sync_fd(int fd) {
    if (::fsync(fd) != 0) return fail(IoError::last());
    return {};
}

// Removes what saves of `name` killed midway left in the folder. A save
// holds a lock on its file from before the file has a name until it is
// renamed, so a file that can be locked belongs to no save still running.
void remove_stale(Fs& fs, int dir, const std::string& name) {
    int listing = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* d = ::fdopendir(listing);
    if (!d) {
        ::close(listing);
        return;
    }
    std::vector<std::string> stale;
    while (dirent* e = ::readdir(d))
        if (is_temp_name(e->d_name, name)) stale.emplace_back(e->d_name);
    ::closedir(d);
    for (const std::string& entry : stale) {
        file::Fd f(::openat(dir, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat st;
        if (!f.valid() || ::fstat(f.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        if (::flock(f.get(), LOCK_EX | LOCK_NB) != 0) continue;
        (void)fs.unlink_at(dir, entry, 0);
    }
}

}  // namespace

Status write_replacing(const std::string& folder, const std::string& name, std::string_view bytes, Fs& fs) {
    return write_replacing(folder, name, [bytes](const Sink& sink) { return sink(bytes); }, fs);
}

Status write_replacing(const std::string& folder, const std::string& name,
                       const std::function<Status(const Sink&)>& produce, Fs& fs) {
    std::string_view above = paths::parent(folder);
    if (!above.empty()) (void)make_dirs(fs, std::string(above));
    if (Status made = fs.make_dir_at(AT_FDCWD, folder, 0700); !made && made.error().code != EEXIST) return made;
    // Opened for reading so that it can be synced after the rename.
    file::Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return fail(IoError::last());
    remove_stale(fs, dir.get(), name);

    // The file gets a name only once it is complete (where the file system
    // allows a file without one); else a fresh name of our own, so nothing
    // planted at a fixed name is ever written through.
    std::optional<std::string> tmp;
    auto out = fs.create_unnamed_at(dir.get(), 0600);
    if (!out) {
        auto made = create_temp_at(fs, dir.get(), name, 0600);
        if (!made) return fail(made.error());
        tmp = std::move(made->first);
        out = std::move(made->second);
    }
    // Held by a second descriptor of the same open file until the rename.
    file::Fd lock(::dup(out->get()));
    if (lock.valid()) (void)::flock(lock.get(), LOCK_EX);
    auto discard = [&] {
        if (tmp) (void)fs.unlink_at(dir.get(), *tmp, 0);
    };

    const int fd = out->get();
    Status written = produce([&](std::string_view bytes) { return write_all(fs, fd, bytes); });
    if (written) written = sync_fd(out->get());
    if (written && !tmp) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string candidate = temp_name(name);
            written = fs.link_at(out->get(), dir.get(), candidate);
            if (written) tmp = candidate;
            if (written || written.error().code != EEXIST) break;
        }
    }
    Status closed = fs.close(std::move(*out));
    if (!written || !closed) {
        discard();
        return !written ? written : closed;
    }
    if (Status renamed = fs.rename_at(dir.get(), *tmp, dir.get(), name, 0); !renamed) {
        discard();
        return renamed;
    }
    (void)sync_fd(dir.get());
    return {};
}

}  // namespace sys
