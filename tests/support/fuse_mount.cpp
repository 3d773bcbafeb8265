/*
 * Checks the test machine can host a unionfs-fuse volume, mounts it over one writable folder and
 * unmounts it when the object goes. The constructor tries each requirement in order, and the first
 * that fails leaves ok_ false with its reason in why_. Once mounted, unionfs-fuse serves the
 * volume from its own process, which signal_server finds through /proc and stops, resumes or
 * kills. stopped_ records a stopped server, so the destructor resumes it before unmounting.
 */
#include "tests/support/fuse_mount.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mount.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tests/support/run.h"

namespace testing_support {

namespace {

constexpr const char* UNIONFS = "/usr/bin/unionfs-fuse";

bool is_fuse(const std::string& path) {
    struct statfs sf {};
    // The cast keeps the low 32 bits of f_type, the width of the magic number, whatever f_type's
    // own type is.
    return ::statfs(path.c_str(), &sf) == 0 && static_cast<uint32_t>(sf.f_type) == FUSE_SUPER_MAGIC;
}

}  // namespace

// branch_ and point_ are made from dir_, so dir_ must be declared before them.
UnionMount::UnionMount() : branch_(dir_.mkdir("branch")), point_(dir_.mkdir("mnt")) {
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        why_ = "no /dev/fuse to use";
    } else if (::access(UNIONFS, X_OK) != 0) {
        why_ = "unionfs-fuse is not installed";
    } else if (::geteuid() != 0) {
        why_ = "mounting takes root here";
    } else {
        ok_ = mount();
        if (!ok_) why_ = "unionfs-fuse could not mount a volume here";
    }
}

UnionMount::~UnionMount() {
    if (stopped_) resume_server();
    if (ok_) unmount();
}

bool UnionMount::mount() {
    // It serves the volume from a process of its own, once mounted.
    const RunResult r = run_program({UNIONFS, "-o", "cow", branch_ + "=RW", point_}, {}, std::chrono::seconds(30));
    // An exit status of 0 alone is not trusted: the mount point must also report a FUSE file
    // system.
    return r.status == 0 && is_fuse(point_);
}

void UnionMount::unmount() {
    // A plain unmount fails while the volume is busy; MNT_DETACH then detaches it lazily.
    if (::umount2(point_.c_str(), 0) != 0) (void)::umount2(point_.c_str(), MNT_DETACH);
}

bool UnionMount::remount() {
    if (!ok_) return false;
    unmount();
    ok_ = mount();
    return ok_;
}

// Unlike remount, this does not unmount first; it follows a call to unmount().
bool UnionMount::mount_again() {
    ok_ = mount();
    return ok_;
}

bool UnionMount::signal_server(int sig) {
    // The program serving this volume is the one whose arguments name its
    // mount point.
    DIR* proc = ::opendir("/proc");
    if (!proc) return false;
    bool sent = false;
    while (const dirent* e = ::readdir(proc)) {
        // atoi gives 0 for names that are not numbers, such as "self", and those are skipped.
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0) continue;
        std::ifstream in("/proc/" + std::string(e->d_name) + "/cmdline", std::ios::binary);
        const std::string args((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The arguments in cmdline are separated by NUL bytes, so adding '\0' matches the mount
        // point only as a whole argument: "/tmp/x/mnt" does not match "/tmp/x/mnt2".
        if (args.find(UNIONFS) == std::string::npos || args.find(point_ + '\0') == std::string::npos) continue;
        // The loop does not stop at a match, so every matching process gets the signal; the result
        // is true if any kill succeeded.
        sent = ::kill(pid, sig) == 0 || sent;
    }
    ::closedir(proc);
    return sent;
}

bool UnionMount::stop_server() {
    stopped_ = signal_server(SIGSTOP);
    return stopped_;
}

bool UnionMount::resume_server() {
    const bool resumed = signal_server(SIGCONT);
    if (resumed) stopped_ = false;
    return resumed;
}

bool UnionMount::kill_server() {
    if (!signal_server(SIGKILL)) return false;
    // Dead once a look at the volume says so.
    for (int i = 0; i < 500; ++i) {
        struct stat st;
        if (::stat(point_.c_str(), &st) != 0 && errno == ENOTCONN) return true;
        ::usleep(10'000);
    }
    return false;
}

bool drop_caches() {
    ::sync();
    const int fd = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = ::write(fd, "2", 1) == 1;
    ::close(fd);
    return written;
}

}  // namespace testing_support
