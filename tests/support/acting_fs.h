#pragma once
// The real file system, but for another program acting right before a step
// of a move: before the next file is made (the info file that reserves the
// item's name in the Trash, after the caller's check and before the move's
// last look at the item) or before the next rename (after that look). Each
// act runs once.

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "system/dir.h"
#include "tests/support/fixtures.h"

namespace testing_support {

class ActingFs : public sys::Fs {
public:
    std::function<void()> before_create;
    std::function<void()> before_rename;

    Result<file::Fd> create_at(int dir, const std::string& name, mode_t mode) override {
        if (before_create) std::exchange(before_create, nullptr)();
        return Fs::create_at(dir, name, mode);
    }
    Status rename_at(int from_dir, const std::string& from, int to_dir, const std::string& to,
                     unsigned flags) override {
        if (before_rename) std::exchange(before_rename, nullptr)();
        return Fs::rename_at(from_dir, from, to_dir, to, flags);
    }
};

// What a build tool does to its output folder, `mv build build.old; mkdir
// build`, here underneath a volume (in a union's branch): the folder at
// `path` renamed aside to `path` + ".old" and another made in its place,
// holding a file of its own, "theirs". False where that failed.
inline bool replace_folder(const std::string& path) {
    if (::rename(path.c_str(), (path + ".old").c_str()) != 0 || ::mkdir(path.c_str(), 0755) != 0) return false;
    write_deep(path + "/theirs", "theirs");
    return true;
}

}  // namespace testing_support
