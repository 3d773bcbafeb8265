#pragma once
// The freedesktop Trash: moving one item in, and back out. Nothing is ever
// deleted, replaced or copied: an item is only renamed, and never onto
// anything that exists. Every failure is one user-readable text.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "system/dir.h"

namespace sys {

// What a move depends on besides its argument. The plain calls read the
// process's own; tests pass theirs.
struct TrashEnv {
    std::string home;  // its device picks the home trash
    std::string xdg;   // the home trash lies in its "Trash"
    uid_t uid = 0;
    std::string (*now)() = nullptr;  // the deletion date
    Fs* fs = nullptr;

    static TrashEnv current();
};

// Moves the item (a symbolic link as the link) into the home trash when it
// lies on the home folder's device, else into ".Trash-<uid>" in the top
// folder of its volume. Returns its new path in the trash's "files" folder.
std::expected<std::string, std::string> move_to_trash(const std::string& path);
std::expected<std::string, std::string> move_to_trash(const std::string& path, const TrashEnv& env);

// Moves `trashed` (in a trash's "files" folder) back to `original`, making
// missing parent folders, and removes its info file. Nothing at `original`,
// not even a dangling symbolic link, is ever replaced.
std::expected<void, std::string> put_back(const std::string& trashed, const std::string& original);
std::expected<void, std::string> put_back(const std::string& trashed, const std::string& original, Fs& fs);

// Makes sure `path` is a folder of the user's own (made with mode 0700 when
// missing; a symbolic link never passes); `strict` also refuses any
// permission for group or others. An existing folder is never changed.
std::expected<void, std::string> private_dir(const std::string& path, bool strict);
std::expected<void, std::string> private_dir(const std::string& path, bool strict, uid_t uid, Fs& fs);

// Percent-encoding of raw bytes: A-Z a-z 0-9 - . _ ~ / stay, every other
// byte becomes %XX in upper-case hexadecimal.
std::string encode(std::string_view bytes);

// Local time as YYYY-MM-DDThh:mm:ss: now, or the given seconds since 1970.
std::string local_now();
std::string local_date(int64_t secs);

// The whole info file: "[Trash Info]", "Path=" and the encoded path,
// "DeletionDate=" and the date, each line ending in one line feed.
std::string info_text(std::string_view original, std::string_view date);

}  // namespace sys
