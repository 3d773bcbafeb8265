/*
 * Lists a user's processes by scanning the numeric entries of /proc and keeping those whose /proc
 * folder the uid owns. Each public list is built in one pass of for_each_own_process, with
 * read_link_at reading the cwd or exe link through the descriptor held for that process. The lists
 * of paths are sorted and de-duplicated, and the forms without an argument use the real user id.
 */
#include "system/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "base/file.h"
#include "base/paths.h"
#include "base/text.h"

namespace sys {

void for_each_own_process(uid_t uid, const std::function<void(int proc_fd, const std::string& path)>& fn) {
    DIR* dir = ::opendir("/proc");
    if (dir == nullptr) return;
    int list_fd = ::dirfd(dir);
    while (true) {
        errno = 0;
        dirent* e = ::readdir(dir);
        // The end of the listing and a read error both end the loop.
        if (e == nullptr) break;
        std::string_view name = e->d_name;
        if (!text::all_digits(name)) continue;
        // The owner and every later read go through this one descriptor: once
        // the process ends, reads through it fail instead of reaching a new
        // process that was given the same id.
        file::Fd proc(::openat(list_fd, e->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!proc.valid()) continue;
        struct stat st;
        // The owner comes from fstat of the held /proc/<pid> folder; a failed fstat skips the
        // entry like a foreign owner.
        if (::fstat(proc.get(), &st) != 0 || st.st_uid != uid) continue;
        fn(proc.get(), paths::join("/proc", name));
    }
    ::closedir(dir);
}

std::optional<std::string> read_link_at(int dirfd, const char* name) {
    std::string buf(256, '\0');
    while (true) {
        // readlinkat adds no NUL and cuts a long target to the buffer's size, so a result that
        // fills the buffer may be cut and is read again.
        ssize_t n = ::readlinkat(dirfd, name, buf.data(), buf.size());
        if (n < 0) return std::nullopt;
        if (static_cast<size_t>(n) < buf.size()) {
            buf.resize(static_cast<size_t>(n));
            return buf;
        }
        // The buffer doubles from 256 bytes: 512, 1024 and so on. Once a 1 MiB buffer is filled,
        // the link is treated as unreadable.
        if (buf.size() >= (1u << 20)) return std::nullopt;
        buf.resize(buf.size() * 2);
    }
}

std::vector<std::string> own_processes(uid_t uid) {
    std::vector<std::string> out;
    for_each_own_process(uid, [&](int, const std::string& path) { out.push_back(path); });
    return out;
}

std::vector<std::string> own_processes() { return own_processes(::getuid()); }

std::vector<std::string> process_cwds(uid_t uid) {
    std::vector<std::string> out;
    for_each_own_process(uid, [&](int proc_fd, const std::string&) {
        std::optional<std::string> cwd = read_link_at(proc_fd, "cwd");
        // A working folder of "/" is left out, as are processes whose link cannot be read.
        if (cwd && *cwd != "/") out.push_back(std::move(*cwd));
    });
    paths::sort_unique(out);
    return out;
}

std::vector<std::string> process_cwds() { return process_cwds(::getuid()); }

std::vector<std::string> running_app_paths(uid_t uid) {
    std::vector<std::string> out;
    for_each_own_process(uid, [&](int proc_fd, const std::string&) {
        if (std::optional<std::string> exe = read_link_at(proc_fd, "exe")) out.push_back(std::move(*exe));
    });
    paths::sort_unique(out);
    return out;
}

std::vector<std::string> running_app_paths() { return running_app_paths(::getuid()); }

std::vector<std::string> busy_paths(uid_t uid) {
    std::vector<std::string> out = process_cwds(uid);
    for (const std::string& exe : running_app_paths(uid)) {
        // A path whose parent is empty adds no folder.
        std::string_view folder = paths::parent(exe);
        if (!folder.empty()) out.emplace_back(folder);
    }
    paths::sort_unique(out);
    return out;
}

std::vector<std::string> busy_paths() { return busy_paths(::getuid()); }

}  // namespace sys
