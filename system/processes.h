#pragma once
// The current user's running processes, read afresh from /proc on every call:
// which folders they work in and which programs they run, so nothing in use
// is moved away under them.
//
// Each process is read through a descriptor of its own /proc folder, so a
// process id that is reused between two reads cannot lend another process's
// owner or paths.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sys {

// Calls fn with an open descriptor of /proc/<pid> and the path "/proc/<pid>"
// for every process owned by uid, in listing order. The descriptor is only
// valid during the call. Nothing is visited when /proc cannot be listed.
void for_each_own_process(uid_t uid, const std::function<void(int proc_fd, const std::string& path)>& fn);

// The target of the symbolic link `name` inside the open folder dirfd, bytes
// as the kernel reports them; nothing when it cannot be read.
std::optional<std::string> read_link_at(int dirfd, const char* name);

// "/proc/<pid>" of every process owned by uid, in listing order.
std::vector<std::string> own_processes(uid_t uid);
std::vector<std::string> own_processes();

// Working folders other than "/", sorted and de-duplicated by components.
std::vector<std::string> process_cwds(uid_t uid);
std::vector<std::string> process_cwds();

// Executables as the kernel names them (a deleted one keeps the kernel's
// " (deleted)" marker), sorted and de-duplicated by components.
std::vector<std::string> running_app_paths(uid_t uid);
std::vector<std::string> running_app_paths();

// The working folders and the folders holding the executables, sorted and
// de-duplicated by components.
std::vector<std::string> busy_paths(uid_t uid);
std::vector<std::string> busy_paths();

}  // namespace sys
