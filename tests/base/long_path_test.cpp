/*
 * Checks that the long-path openers and stat_path answer like the kernel's own calls, both at a
 * depth within LONGEST_PATH and at one well past it. A tree of nested 100-byte folder names holds
 * a file f and a link flink to it. It also holds a link via beside the deepest folder that names
 * it, and a link alias to the top. Each case is opened by absolute path and again relative to a
 * folder descriptor. what() turns each result into one string, so an opened file, folder or held
 * link compares with a single expected value.
 */
#include "base/long_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"

using file::Links;
using testing_support::TempDir;

namespace {

// What was opened: the content of a file, the names of a folder, the kind
// of an O_PATH descriptor.
std::string what(int fd) {
    // fstat also works on O_PATH descriptors, so a link held with O_PATH | O_NOFOLLOW shows up
    // here as a link.
    struct stat st;
    if (::fstat(fd, &st) != 0) return "unstatable";
    if (S_ISLNK(st.st_mode)) return "a link";
    if (S_ISDIR(st.st_mode)) {
        // A fresh descriptor is opened on the folder, so closedir closes that copy and not the
        // caller's, and a folder held through O_PATH can still be listed.
        int dup = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* d = dup >= 0 ? ::fdopendir(dup) : nullptr;
        if (!d) return "a folder";
        std::vector<std::string> names;
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        ::closedir(d);
        std::sort(names.begin(), names.end());
        std::string out = "folder:";
        for (const std::string& n : names) out += " " + n;
        return out;
    }
    char buf[64];
    // pread fails on descriptors that cannot be read, such as O_PATH or write-only ones, and those
    // show as "a file"; otherwise up to 64 bytes of content are returned.
    ssize_t n = ::pread(fd, buf, sizeof buf, 0);
    if (n < 0) return "a file";
    return std::string(buf, static_cast<size_t>(n));
}

}  // namespace

// One tree walked at two depths, within and past the longest path the
// kernel takes: both ways of opening give the same answers.
TEST(LongPath, OpensAtAnyDepthAsTheKernelWould) {
    // Follow and Refuse pick the Links mode of open_path. ByComponents uses open_by_components,
    // which the expectations below show refusing links the way Refuse does.
    enum class How { Follow, Refuse, ByComponents };
    struct Case {
        const char* name;
        const char* path;  // below the nested folders' root ("top"), "D" standing for the nested ones
        int flags;
        How how;
        std::string want;  // what() of it, or "errno N"
    };
    const int file = O_RDONLY | O_CLOEXEC;
    const int folder = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    const int base = O_PATH | O_DIRECTORY | O_CLOEXEC;
    const int held = O_PATH | O_NOFOLLOW | O_CLOEXEC;
    const std::string loop = "errno " + std::to_string(ELOOP);
    // Refusing links gives ELOOP wherever a link sits on the way: first (alias), last (via,
    // reached through "..") or final (flink). Following them reaches the file.
    const Case cases[] = {
        {"a file", "top/D/f", file, How::Follow, "content"},
        {"a file, no link on the way", "top/D/f", file, How::Refuse, "content"},
        {"a file, by components", "top/D/f", file, How::ByComponents, "content"},
        {"a folder to list", "top/D", folder, How::Follow, "folder: f flink"},
        {"a folder as a base", "top/D", base, How::Refuse, "folder: f flink"},
        {"a link first on the way, followed", "alias/D/f", file, How::Follow, "content"},
        {"a link first on the way, refused", "alias/D/f", file, How::Refuse, loop},
        {"a link first on the way, by components", "alias/D/f", file, How::ByComponents, loop},
        {"a link last on the way, followed", "top/D/../via/f", file, How::Follow, "content"},
        {"a link last on the way, refused", "top/D/../via/f", file, How::Refuse, loop},
        {"a final link not followed", "top/D/flink", file | O_NOFOLLOW, How::Follow, loop},
        {"a final link as a base, refused", "top/D/flink", base, How::Refuse, loop},
        {"a final link as a base, by components", "top/D/flink", base, How::ByComponents, loop},
        {"a final link held itself", "top/D/flink", held, How::Follow, "a link"},
        {"a final link held itself, refused", "top/D/flink", held, How::Refuse, loop},
        {"a final link held itself, by components", "top/D/flink", held, How::ByComponents, loop},
        {"a file held, refused", "top/D/f", held, How::Refuse, "a file"},
        {"a final link followed", "top/D/flink", file, How::Follow, "content"},
        {"a missing folder", "top/D/none/f", file, How::Follow, "errno " + std::to_string(ENOENT)},
        {"a file on the way", "top/D/f/g", file, How::Follow, "errno " + std::to_string(ENOTDIR)},
        {"a file on the way, refused", "top/D/f/g", file, How::Refuse, "errno " + std::to_string(ENOTDIR)},
        {"a file made", "top/D/new", O_WRONLY | O_CREAT | O_CLOEXEC, How::Follow, "a file"},
    };
    struct Depth {
        const char* name;
        int levels;
        bool long_path;
    };
    // Names of 100 bytes: 45 of them pass 4,096 bytes.
    const std::string name(100, 'n');
    for (const Depth& depth : {Depth{"within the limit", 3, false}, Depth{"past the limit", 45, true}}) {
        TempDir t;
        const testing_support::Nest nest(t.mkdir("top"), name, depth.levels);
        const std::string& deepest = nest.deepest();
        // Drops the temp folder's path and the five bytes of "/top/", leaving the nested names
        // that stand in for D.
        const std::string nested = deepest.substr(t.path().size() + 5);  // below "top/"
        testing_support::write_deep(deepest + "/f", "content");
        testing_support::symlink_deep(deepest + "/flink", "f");
        testing_support::symlink_deep(deepest.substr(0, deepest.rfind('/')) + "/via", name);
        t.symlink("alias", "top");
        // Confirms that each depth really lies on its side of the limit: 3 names of 100 bytes stay
        // far below it, while 45 pass it.
        ASSERT_EQ((t.path() + "/top/" + nested + "/f").size() > file::LONGEST_PATH, depth.long_path);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(depth.name) + ": " + c.name);
            std::string path = c.path;
            // Each case path holds one D, which is replaced by the nested names.
            path.replace(path.find('D'), 1, nested);
            // The same case through a folder descriptor, with a relative path.
            for (bool relative : {false, true}) {
                // Uses AT_FDCWD with an absolute path, or the temp folder opened as O_PATH with
                // the relative path. AT_FDCWD is negative, so only an opened descriptor is closed
                // below.
                int at = relative ? ::open(t.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC) : AT_FDCWD;
                const std::string p = relative ? path : t.path() + "/" + path;
                Result<file::Fd> fd = c.how == How::Follow   ? file::open_path(at, p, c.flags, Links::Follow, 0600)
                                      : c.how == How::Refuse ? file::open_path(at, p, c.flags, Links::Refuse, 0600)
                                                             : file::open_by_components(at, p, c.flags, 0600);
                // A failure is turned into its error code, so it compares with the "errno N"
                // expectations.
                std::string got = fd ? what(fd->get()) : "errno " + std::to_string(fd.error().code);
                EXPECT_EQ(got, c.want) << (relative ? "relative" : "absolute");
                // what() only says "a file" for a write-only descriptor, so a created file is also
                // checked to exist; the relative run opens the file the absolute run made.
                if (c.flags & O_CREAT) {
                    EXPECT_TRUE(testing_support::lstat_deep(t.path() + "/" + path).has_value());
                }
                if (at >= 0) ::close(at);
            }
        }
    }
}

TEST(LongPath, StatusAtAnyDepth) {
    const std::string name(100, 'n');
    TempDir t;
    // Here the nesting sits directly under the temp folder, 45 levels deep, past the limit.
    const testing_support::Nest nest(t.path(), name, 45);
    const std::string& deepest = nest.deepest();
    ASSERT_GT(deepest.size(), file::LONGEST_PATH);
    testing_support::write_deep(deepest + "/f", "content");
    testing_support::symlink_deep(deepest + "/flink", "f");
    struct Case {
        const char* name;
        std::string path;
        bool follow;
        int want_errno;
        mode_t want_type;
    };
    const Case cases[] = {
        {"a file", deepest + "/f", false, 0, S_IFREG},
        {"a link itself", deepest + "/flink", false, 0, S_IFLNK},
        {"a link followed", deepest + "/flink", true, 0, S_IFREG},
        {"a folder, trailing slash", deepest + "/", false, 0, S_IFDIR},
        {"missing", deepest + "/none", false, ENOENT, 0},
        {"a NUL byte", deepest + std::string("/f\0g", 4), false, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result<struct stat> st = file::stat_path(AT_FDCWD, c.path, c.follow);
        // A positive want_errno expects that code; -1 marks the embedded NUL byte, which is
        // refused as InvalidInput rather than with an errno.
        if (c.want_errno > 0) {
            ASSERT_FALSE(st.has_value());
            EXPECT_EQ(st.error().code, c.want_errno);
        } else if (c.want_errno < 0) {
            ASSERT_FALSE(st.has_value());
            EXPECT_EQ(st.error().kind, IoError::Kind::InvalidInput);
        } else {
            ASSERT_TRUE(st.has_value()) << st.error().text();
            EXPECT_EQ(st->st_mode & S_IFMT, c.want_type);
            if (c.want_type == S_IFREG) {
                // Seven is the length of "content", so a link that is followed must land on the
                // file itself.
                EXPECT_EQ(st->st_size, 7);
            }
        }
    }
}
