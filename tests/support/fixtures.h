#pragma once
// Shared test fixtures: temporary folders, files written from tables, a
// scoped environment and hand-made trees.

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/tree.h"

namespace testing_support {

// A fresh folder under TMPDIR (or /tmp), removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(std::string_view rel) const;

    // Writes a file (creating parent folders) with the given content.
    std::string write(std::string_view rel, std::string_view content = {}) const;
    // Writes a file of `size` bytes of 'x'.
    std::string write_size(std::string_view rel, size_t size) const;
    std::string mkdir(std::string_view rel) const;
    std::string symlink(std::string_view rel, std::string_view target) const;
    std::string hardlink(std::string_view rel, std::string_view existing_rel) const;

private:
    std::string path_;
};

// Creates every missing folder of path with mode 0755.
void make_dirs(const std::string& path);
void remove_all(const std::string& path);
std::string read_text(const std::string& path);
// Names in a folder, sorted; empty when it cannot be read.
std::vector<std::string> names_in(const std::string& folder);

// Folders nested deeper than the longest path the kernel takes, made and
// reached one level at a time, independently of the code under test.
//
// Nest makes `levels` folders named `name`, one in the other, below the
// folder `root`, and removes them bottom up with what they hold when it
// goes: climbing by ".." with one descriptor open, where the general
// removal builds a path for every level.
class Nest {
public:
    Nest(const std::string& root, std::string_view name, int levels);
    ~Nest();
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;
    // The deepest folder's path.
    const std::string& deepest() const { return deepest_; }

private:
    std::string root_, name_, deepest_;
    int levels_;
};

// These take a path of any length, the folders on the way followed as the
// kernel follows them.
void write_deep(const std::string& path, std::string_view content);
std::string read_deep(const std::string& path);
void symlink_deep(const std::string& path, const std::string& target);
// Removes a file or link, or an empty folder.
void unlink_deep(const std::string& path);
// The entry's status without following it; none when it is not there.
std::optional<struct stat> lstat_deep(const std::string& path);

// Sets (or with nullopt unsets) environment variables for its lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Runs fn in a forked child with the given uid/gid (CI runs as root, so
// permission cases need a plain user); returns the child's exit status, or
// -1 when it did not exit normally. fn's result is the exit status.
int run_as(uid_t uid, gid_t gid, const std::function<int()>& fn);
inline constexpr uid_t NOBODY = 65534;

// Makes two entries trade places (rename with RENAME_EXCHANGE) as fast as
// it can, on a thread of its own, from construction until stop() or
// destruction: a folder and a symbolic link, say, to race a move against.
class Swapper {
public:
    Swapper(std::string a, std::string b);
    ~Swapper() { stop(); }
    Swapper(const Swapper&) = delete;
    Swapper& operator=(const Swapper&) = delete;
    // Ends the swapping and returns how many swaps were made.
    long stop();

private:
    std::string a_, b_;
    std::atomic<bool> stop_{false};
    std::atomic<long> swaps_{0};
    std::thread thread_;
};

// Runs fn in a forked child inside a private mount namespace, so it may
// mount (bind mounts, a tmpfs) without touching the host; returns the text
// fn returned (with a note when the child ended abnormally), or none when
// no such namespace can be made here.
std::optional<std::string> in_mount_namespace(const std::function<std::string()>& fn);

// Hand-made trees: paths relative to the root, folders implied by their
// children. Sizes roll up like a scan's do.
struct TreeRow {
    std::string path;           // "a/b/c.txt"; a trailing "/" marks an empty folder
    uint64_t size = 0;          // logical, alloc and reclaim of a file
    int64_t mtime = 0;
    uint8_t kind = kind::FILE;  // for rows that are not folders
};
Tree build_tree(std::string_view root, const std::vector<TreeRow>& rows);

}  // namespace testing_support
