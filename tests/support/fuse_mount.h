#pragma once
// A FUSE volume for the length of a test: unionfs-fuse over one writable
// folder. Such a volume refuses the no-replace flag of rename, gives each
// name of a file an inode number of its own, hands an item a new number
// once the kernel has forgotten it, and takes a new device number at each
// mount: what sshfs and many other FUSE volumes do.

#include <string>
#include <string_view>

#include "tests/support/fixtures.h"

namespace testing_support {

class UnionMount {
public:
    UnionMount();
    ~UnionMount();
    UnionMount(const UnionMount&) = delete;
    UnionMount& operator=(const UnionMount&) = delete;

    // False where FUSE cannot be mounted here (no /dev/fuse, no
    // unionfs-fuse, no right to mount); tests then skip. `why` says which.
    bool ok() const { return ok_; }
    const std::string& why() const { return why_; }
    // The mount point, the top folder of the volume.
    const std::string& path() const { return point_; }
    std::string operator/(std::string_view rel) const { return point_ + "/" + std::string(rel); }
    // The folder the volume shows, as it lies on the disk underneath.
    const std::string& branch() const { return branch_; }

    // Unmounts the volume and mounts the same folder again.
    bool remount();
    // Takes the volume away, as a drive is unplugged, and brings it back.
    void unmount();
    bool mount_again();
    // Ends the program serving the volume, which stays mounted: every look
    // into it then fails with ENOTCONN until it is mounted again.
    bool kill_server();
    // Stops the program serving the volume (SIGSTOP), as a dropped network
    // stops a server: every look into the volume then waits until it is
    // resumed (SIGCONT), which the volume's end also does.
    bool stop_server();
    bool resume_server();

private:
    bool mount();
    // Sends the signal to the program serving this volume; whether one got it.
    bool signal_server(int sig);

    TempDir dir_;
    std::string branch_, point_;
    bool ok_ = false;
    bool stopped_ = false;
    std::string why_;
};

// Asks the kernel to drop the folder entries and inodes it caches, as
// memory pressure would; false where this process may not
// (/proc/sys/vm/drop_caches takes root, and a container may refuse it).
bool drop_caches();

}  // namespace testing_support
