#include "system/trash.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/paths.h"
#include "tests/system/trash_support.h"

using namespace trash_test;

namespace {

std::string info_of(const Home& h, const std::string& name) { return read_text(h.info() + "/" + name + ".trashinfo"); }

std::string record(const std::string& path) { return sys::info_text(path, fixed_date()); }

// Writes more at the end of a file, as a program still writing it does.
void append_text(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

// Changes the current folder for its lifetime.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::string& dir) : old_(::getcwd(nullptr, 0)) {
        EXPECT_EQ(::chdir(dir.c_str()), 0);
    }
    ~ScopedCwd() {
        if (old_) (void)!::chdir(old_);
        std::free(old_);
    }

private:
    char* old_;
};

}  // namespace

TEST(HomeTrash, SameNamesAreNumbered) {
    Home h;
    std::vector<std::string> items;
    for (const char* dir : {"a", "b", "c", "d"}) items.push_back(h.dir().write(std::string("home/") + dir + "/x.txt", dir));
    const char* want[] = {"x.txt", "x.txt.1", "x.txt.2", "x.txt.3"};
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(items[i]);
        auto moved = sys::move_to_trash(items[i], h.env());
        ASSERT_TRUE(moved.has_value()) << moved.error();
        EXPECT_EQ(*moved, h.files() + "/" + want[i]);
        EXPECT_FALSE(exists(items[i]));
        EXPECT_EQ(read_text(*moved), std::string(1, char('a' + i)));
        EXPECT_EQ(info_of(h, want[i]), record(items[i]));
    }
}

TEST(HomeTrash, TakenNamesAreLeftAlone) {
    struct Case {
        const char* name;
        void (*occupy)(const Home&);
        const char* want;
    };
    const Case cases[] = {
        {"dangling symbolic link at files/N",
         [](const Home& h) { h.dir().symlink("home/.local/share/Trash/files/x", "/nowhere"); }, "x.1"},
        {"empty folder at files/N", [](const Home& h) { h.dir().mkdir("home/.local/share/Trash/files/x"); }, "x.1"},
        {"info file without an item", [](const Home& h) { h.dir().write("home/.local/share/Trash/info/x.trashinfo", "other"); },
         "x.1"},
        {"N and N.1 taken two ways",
         [](const Home& h) {
             h.dir().write("home/.local/share/Trash/files/x", "other");
             h.dir().write("home/.local/share/Trash/info/x.1.trashinfo", "other");
         },
         "x.2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home h;
        h.dir().mkdir("home/.local/share/Trash/files");
        h.dir().mkdir("home/.local/share/Trash/info");
        c.occupy(h);
        std::vector<std::string> files_before = testing_support::names_in(h.files()), info_before = testing_support::names_in(h.info());
        std::string item = h.dir().write("home/x", "mine");
        auto moved = sys::move_to_trash(item, h.env());
        ASSERT_TRUE(moved.has_value()) << moved.error();
        EXPECT_EQ(*moved, h.files() + "/" + c.want);
        EXPECT_EQ(read_text(*moved), "mine");
        EXPECT_EQ(info_of(h, c.want), record(item));
        // What was there before is still there, unchanged.
        for (const std::string& n : files_before) {
            struct stat st;
            EXPECT_EQ(::lstat((h.files() + "/" + n).c_str(), &st), 0) << n;
            if (S_ISREG(st.st_mode)) {
                EXPECT_EQ(read_text(h.files() + "/" + n), "other");
            }
        }
        for (const std::string& n : info_before) EXPECT_EQ(read_text(h.info() + "/" + n), "other");
    }
}

TEST(HomeTrash, WhatIsRecorded) {
    Home h;
    struct Case {
        const char* name;
        std::string rel;   // created under home
        std::string want_name;
    };
    const Case cases[] = {
        {"space", "a b", "a b"},
        {"e acute", "\xc3\xa9t\xc3\xa9.txt", "\xc3\xa9t\xc3\xa9.txt"},
        {"percent and plus", "50%+1", "50%+1"},
        {"invalid UTF-8 is named lossily", "bad\xff.txt", "bad\xef\xbf\xbd.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string item = h.dir().write("home/" + c.rel, "x");
        auto moved = sys::move_to_trash(item, h.env());
        ASSERT_TRUE(moved.has_value()) << moved.error();
        EXPECT_EQ(*moved, h.files() + "/" + c.want_name);
        // The record keeps the exact original bytes.
        EXPECT_EQ(info_of(h, c.want_name), "[Trash Info]\nPath=" + sys::encode(item) + "\nDeletionDate=" + fixed_date() + "\n");
    }
    EXPECT_EQ(info_of(h, "a b"), "[Trash Info]\nPath=" + sys::encode(h.home()) + "/a%20b\nDeletionDate=" + fixed_date() + "\n");
}

TEST(HomeTrash, LinksFoldersAndRelativePaths) {
    Home h;
    // A symbolic link moves as the link, dangling or not.
    std::string link = h.dir().symlink("home/link", "/nowhere/at/all");
    auto moved = sys::move_to_trash(link, h.env());
    ASSERT_TRUE(moved.has_value()) << moved.error();
    char target[64] = {};
    ASSERT_GT(::readlink(moved->c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "/nowhere/at/all");

    // A folder moves whole.
    h.dir().write("home/proj/src/a.c", "int a;");
    moved = sys::move_to_trash(h.home() + "/proj", h.env());
    ASSERT_TRUE(moved.has_value()) << moved.error();
    EXPECT_EQ(read_text(*moved + "/src/a.c"), "int a;");

    // A relative path is recorded as an absolute one.
    h.dir().write("home/sub/rel.txt", "r");
    {
        ScopedCwd cwd(h.home());
        moved = sys::move_to_trash("./sub//rel.txt", h.env());
    }
    ASSERT_TRUE(moved.has_value()) << moved.error();
    EXPECT_EQ(*moved, h.files() + "/rel.txt");
    EXPECT_EQ(info_of(h, "rel.txt"), record(h.home() + "/sub/rel.txt"));
}

TEST(HomeTrash, LongNamesAreShortenedToFitWithTheirRecord) {
    const std::string fffd = "\xef\xbf\xbd";
    auto times = [](const std::string& s, size_t n) {
        std::string out;
        for (size_t i = 0; i < n; ++i) out += s;
        return out;
    };
    struct Case {
        const char* name;
        std::string item;                  // its own name
        std::vector<std::string> want;     // the Trash names of two items of this name
    };
    const Case cases[] = {
        {"255 bytes, the extension kept", std::string(251, 'a') + ".txt",
         {std::string(241, 'a') + ".txt", std::string(239, 'a') + ".txt.1"}},
        {"90 invalid bytes, tripled when made text", std::string(90, '\xff'),
         {times(fffd, 81), times(fffd, 81) + ".1"}},
        {"cut at a character boundary", times("\xc3\xa9", 126) + ".md",
         {times("\xc3\xa9", 121) + ".md", times("\xc3\xa9", 120) + ".md.1"}},
        {"an extension too long to keep", "a." + std::string(253, 'b'),
         {"a." + std::string(243, 'b'), "a." + std::string(241, 'b') + ".1"}},
        {"short enough as it is", std::string(245, 'c'), {std::string(245, 'c'), std::string(243, 'c') + ".1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home h;
        for (size_t k = 0; k < c.want.size(); ++k) {
            std::string item = h.dir().write("home/" + std::to_string(k) + "/" + c.item, "x");
            auto moved = sys::move_to_trash(item, h.env());
            ASSERT_TRUE(moved.has_value()) << moved.error();
            EXPECT_EQ(*moved, h.files() + "/" + c.want[k]);
            EXPECT_LE(c.want[k].size() + std::string(".trashinfo").size(), 255u);
            // The record keeps the whole original name.
            EXPECT_EQ(info_of(h, c.want[k]), record(item));
            auto back = sys::put_back(*moved, item);
            ASSERT_TRUE(back.has_value()) << back.error();
            EXPECT_EQ(read_text(item), "x");
            // Trashed again and left there, so the next one is numbered.
            ASSERT_TRUE(sys::move_to_trash(item, h.env()).has_value());
        }
    }
}

TEST(HomeTrash, Refusals) {
    struct Case {
        const char* name;
        std::string (*setup)(const Home&);  // returns the path to move; may prepare the trash
        std::string (*want)(const Home&);
    };
    const Case cases[] = {
        {"missing item", [](const Home& h) { return h.home() + "/missing"; },
         [](const Home&) { return std::string("No such file or directory (os error 2)"); }},
        {"through a file", [](const Home& h) { return h.dir().write("home/f") + "/x"; },
         [](const Home&) { return std::string("Not a directory (os error 20)"); }},
        {"a NUL byte never shortens the path",
         [](const Home& h) { return h.dir().write("home/x") + std::string("\0/y", 3); },
         [](const Home&) { return std::string("invalid input parameter"); }},
        {"the root has no name", [](const Home&) { return std::string("/"); },
         [](const Home&) { return std::string("an item has a name"); }},
        {"a path ending in ..", [](const Home& h) { return h.dir().mkdir("home/d/e") + "/.."; },
         [](const Home&) { return std::string("an item has a name"); }},
        {"files is a symbolic link to a folder",
         [](const Home& h) {
             h.dir().mkdir("elsewhere");
             h.dir().symlink("home/.local/share/Trash/files", h.dir() / "elsewhere");
             return h.dir().write("home/x");
         },
         [](const Home& h) { return h.files() + " is not a private folder of yours, so Kestrane does not use it"; }},
        {"info is a file",
         [](const Home& h) {
             h.dir().write("home/.local/share/Trash/info");
             return h.dir().write("home/x");
         },
         [](const Home& h) { return h.info() + " is not a private folder of yours, so Kestrane does not use it"; }},
        {"info belongs to another user",
         [](const Home& h) {
             std::string info = h.dir().mkdir("home/.local/share/Trash/info");
             EXPECT_EQ(::chown(info.c_str(), testing_support::NOBODY, testing_support::NOBODY), 0);
             return h.dir().write("home/x");
         },
         [](const Home& h) { return h.info() + " is not a private folder of yours, so Kestrane does not use it"; }},
        {"the trash folder cannot be made",
         [](const Home& h) {
             h.dir().write("home/.local/share", "a file");
             return h.dir().write("home/x");
         },
         [](const Home&) { return std::string("Not a directory (os error 20)"); }},
        {"the home trash itself", [](const Home& h) { return h.dir().mkdir("home/.local/share/Trash"); },
         [](const Home& h) { return h.trash() + " is already in the Trash"; }},
        {"its files folder", [](const Home& h) { return h.dir().mkdir("home/.local/share/Trash/files"); },
         [](const Home& h) { return h.files() + " is already in the Trash"; }},
        {"an item in its files folder", [](const Home& h) { return h.dir().write("home/.local/share/Trash/files/old"); },
         [](const Home& h) { return h.files() + "/old is already in the Trash"; }},
        {"an item in its info folder",
         [](const Home& h) { return h.dir().write("home/.local/share/Trash/info/old.trashinfo"); },
         [](const Home& h) { return h.info() + "/old.trashinfo is already in the Trash"; }},
        {"the files folder by another way",
         [](const Home& h) {
             h.dir().mkdir("home/.local/share/Trash/files/old");
             h.dir().symlink("home/way", h.files());
             return h.home() + "/way/old";
         },
         [](const Home& h) { return h.home() + "/way/old is already in the Trash"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home h;
        std::string item = c.setup(h);
        std::vector<std::string> info_before = testing_support::names_in(h.info()), files_before = testing_support::names_in(h.files());
        auto moved = sys::move_to_trash(item, h.env());
        ASSERT_FALSE(moved.has_value()) << *moved;
        EXPECT_EQ(moved.error(), c.want(h));
        EXPECT_EQ(testing_support::names_in(h.info()), info_before);
        EXPECT_EQ(testing_support::names_in(h.files()), files_before);
    }
}

// An item replaced by another program (an editor's save) while its Trash
// folders are made, with a new folder handed the replaced item's inode
// number: that is the change, not an item already in the Trash. The file
// system here reports the files folder under the old item's number, as one
// that reuses a freed number at once would.
TEST(HomeTrash, AnItemReplacedWhileItsTrashIsMadeIsAChange) {
    class Reusing : public FailingFs {
    public:
        std::optional<std::pair<dev_t, ino_t>> freed;
        std::string files;
        Result<struct stat> stat_fd(int fd) override {
            auto st = FailingFs::stat_fd(fd);
            char path[4096];
            const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path);
            if (st && freed && n > 0 && std::string(path, static_cast<size_t>(n)) == files) {
                st->st_dev = freed->first;
                st->st_ino = freed->second;
            }
            return st;
        }
    };
    Home h;
    const std::string item = h.write("d/x", "old");
    Reusing fs;
    fs.files = h.files();
    fs.before_call = [&](Op op, const std::string&) {
        if (op != Op::MakeDir || fs.freed) return;
        struct stat st {};
        ASSERT_EQ(::lstat(item.c_str(), &st), 0);
        fs.freed = std::pair(st.st_dev, st.st_ino);
        testing_support::write_deep(item + ".new", "saved");
        ASSERT_EQ(::rename((item + ".new").c_str(), item.c_str()), 0);
    };
    auto moved = sys::move_to_trash(item, h.env(fs));
    ASSERT_FALSE(moved.has_value()) << *moved;
    EXPECT_EQ(moved.error(), sys::CHANGED_ON_THE_WAY);
    EXPECT_EQ(read_text(item), "saved");
    EXPECT_TRUE(testing_support::names_in(h.files()).empty());
    EXPECT_TRUE(testing_support::names_in(h.info()).empty());
}

// What no rename can move is refused before any trash folder is made for
// it: the root of a mounted volume (a bind mount's root lies on its
// parent's device), and a folder holding the Trash it would go to.
TEST(HomeTrash, WhatCanNeverMoveIsRefusedBeforeAnythingIsMade) {
    struct Case {
        const char* name;
        int mount;  // 0 none, 1 a tmpfs on the item, 2 a bind mount on it
        const char* item;
        std::string_view want;
    };
    const Case cases[] = {
        {"a volume mounted on it", 1, "home/mnt", sys::MOUNTED_ON_IT},
        {"a folder bound onto it", 2, "home/mnt", sys::MOUNTED_ON_IT},
        {"the data folder", 0, "home/.local/share", sys::TRASH_INSIDE},
        {"a folder above it", 0, "home/.local", sys::TRASH_INSIDE},
        {"the home folder", 0, "home", sys::TRASH_INSIDE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home h;
        h.mkdir(".local/share");
        const std::string item = h.dir().mkdir(c.item);
        h.dir().write(std::string(c.item) + "/kept", "kept");
        if (c.mount == 1 && ::mount("kestrane-test", item.c_str(), "tmpfs", 0, "mode=0755") != 0) {
            std::cerr << "cannot mount a tmpfs here: skipped\n";
            continue;
        }
        if (c.mount == 2 &&
            ::mount(h.dir().mkdir("bound").c_str(), item.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            std::cerr << "cannot bind a folder here: skipped\n";
            continue;
        }
        auto moved = sys::move_to_trash(item, h.env());
        const bool made_top = exists(item + "/.Trash-" + std::to_string(::getuid()));
        if (c.mount) ::umount2(item.c_str(), MNT_DETACH);
        ASSERT_FALSE(moved.has_value()) << *moved;
        EXPECT_EQ(moved.error(), c.want);
        EXPECT_TRUE(exists(item + "/kept"));
        EXPECT_FALSE(exists(h.trash()));
        EXPECT_FALSE(made_top);
    }
}

TEST(HomeTrash, AcceptsWhatOnlyATopFolderTrashWouldRefuse) {
    struct Case {
        const char* name;
        void (*setup)(const Home&);
    };
    const Case cases[] = {
        {"files open to others", [](const Home& h) { ::chmod(h.dir().mkdir("home/.local/share/Trash/files").c_str(), 0755); }},
        {"trash folder through a symbolic link",
         [](const Home& h) {
             h.dir().mkdir("real-trash");
             h.dir().mkdir("home/.local/share");
             h.dir().symlink("home/.local/share/Trash", h.dir() / "real-trash");
         }},
        {"a folder named like a top-folder trash, not in a top folder",
         [](const Home& h) { h.dir().mkdir("home/.Trash-" + std::to_string(::getuid()) + "/files"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home h;
        c.setup(h);
        std::string item = h.dir().write("home/.Trash-" + std::to_string(::getuid()) + "/files/x", "x");
        auto moved = sys::move_to_trash(item, h.env());
        ASSERT_TRUE(moved.has_value()) << moved.error();
        EXPECT_EQ(read_text(*moved), "x");
        struct stat st;
        ASSERT_EQ(::stat(h.files().c_str(), &st), 0);
        if (std::string(c.name) == "files open to others") {
            EXPECT_EQ(st.st_mode & 0777, 0755u) << "mode was changed";
        }
    }
}

TEST(HomeTrash, MadeFoldersArePrivate) {
    Home h;
    mode_t old = ::umask(022);
    auto moved = sys::move_to_trash(h.dir().write("home/x"), h.env());
    ::umask(old);
    ASSERT_TRUE(moved.has_value()) << moved.error();
    struct stat st;
    for (const std::string& p : {h.files(), h.info()}) {
        ASSERT_EQ(::lstat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u) << p;
    }
    ASSERT_EQ(::lstat((h.info() + "/x.trashinfo").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(HomeTrash, TooManyItemsWithOneName) {
    Home h;
    std::string info = h.dir().mkdir("home/.local/share/Trash/info");
    for (int k = 0; k <= 9999; ++k) {
        std::string name = k == 0 ? "x" : "x." + std::to_string(k);
        int fd = ::open((info + "/" + name + ".trashinfo").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    std::string item = h.dir().write("home/x", "x");
    auto moved = sys::move_to_trash(item, h.env());
    ASSERT_FALSE(moved.has_value());
    EXPECT_EQ(moved.error(), "the Trash has too many items with this name");
    EXPECT_TRUE(exists(item));
    EXPECT_EQ(testing_support::names_in(info).size(), 10000u);
    EXPECT_EQ(testing_support::names_in(h.files()), std::vector<std::string>{});
}

// Every failure after the info file was made takes it away again and leaves
// the item where it was.
TEST(HomeTrash, FailuresLeaveNoRecordBehind) {
    struct Case {
        const char* name;
        Op op;
        int err;
        bool short_write;
        const char* want;
    };
    const Case cases[] = {
        {"info file cannot be made", Op::Create, EACCES, false, "Permission denied (os error 13)"},
        {"write fails", Op::Write, ENOSPC, false, "No space left on device (os error 28)"},
        {"short write, then no space", Op::Write, 0, true, "No space left on device (os error 28)"},
        {"close fails", Op::Close, EIO, false, "Input/output error (os error 5)"},
        {"rename fails", Op::Rename, EACCES, false, "Permission denied (os error 13)"},
        {"rename across devices", Op::Rename, EXDEV, false, "Invalid cross-device link (os error 18)"},
        {"the files folder cannot be made", Op::MakeDir, EACCES, false, "Kestrane could not make {files}: Permission denied (os error 13)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home h;
        FailingFs fs;
        if (c.op == Op::MakeDir) {
            h.dir().mkdir("home/.local/share/Trash");
            fs.skip = 1;  // making the trash folder, which is there already
        }
        fs.fail_op = c.op;
        fs.fail_errno = c.err;
        fs.short_write = c.short_write;
        std::string item = h.dir().write("home/x", "keep me");
        auto moved = sys::move_to_trash(item, h.env(fs));
        ASSERT_FALSE(moved.has_value());
        std::string want = c.want;
        if (size_t at = want.find("{files}"); at != std::string::npos) want.replace(at, 7, h.files());
        EXPECT_EQ(moved.error(), want);
        EXPECT_EQ(read_text(item), "keep me");
        EXPECT_EQ(testing_support::names_in(h.info()), std::vector<std::string>{});
        EXPECT_EQ(testing_support::names_in(h.files()), std::vector<std::string>{});
    }
}

// Another process takes files/N between the check and the rename: its entry
// stays, and the item goes to the next name. Also on file systems without
// the no-replace flag, where a file moves onto the name its record reserved
// by a plain rename: there only a folder put at files/N against the Trash's
// rules can be in its way.
TEST(HomeTrash, ANameTakenDuringTheMoveIsNeverReplaced) {
    struct Case {
        const char* name;
        bool folder;
        bool racer_folder;
        bool no_noreplace;
    };
    const Case cases[] = {
        {"file", false, false, false},
        {"file onto an empty folder", false, true, false},
        {"folder onto an empty folder", true, true, false},
        {"file onto an empty folder, no flag", false, true, true},
        {"folder onto an empty folder, no flag", true, true, true},
        {"folder onto a file, no flag", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home h;
        std::string item = c.folder ? h.dir().mkdir("home/x") : h.dir().write("home/x", "mine");
        FailingFs fs;
        fs.no_noreplace = c.no_noreplace;
        bool racer_folder = c.racer_folder;
        std::string files = h.files();
        fs.before_rename = [files, racer_folder](const std::string& to) {
            std::string p = files + "/" + to;
            if (racer_folder) {
                ASSERT_EQ(::mkdir(p.c_str(), 0700), 0);
            } else {
                int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
                ASSERT_GE(fd, 0);
                ASSERT_EQ(::write(fd, "racer", 5), 5);
                ::close(fd);
            }
        };
        auto moved = sys::move_to_trash(item, h.env(fs));
        ASSERT_TRUE(moved.has_value()) << moved.error();
        EXPECT_EQ(*moved, h.files() + "/x.1");
        EXPECT_FALSE(exists(item));
        struct stat st;
        ASSERT_EQ(::lstat((h.files() + "/x").c_str(), &st), 0);
        EXPECT_EQ(S_ISDIR(st.st_mode), c.racer_folder);
        if (!c.racer_folder) {
            EXPECT_EQ(read_text(h.files() + "/x"), "racer");
        }
        if (!c.folder) {
            EXPECT_EQ(read_text(*moved), "mine");
        }
        EXPECT_EQ(testing_support::names_in(h.info()), std::vector<std::string>{"x.1.trashinfo"});
    }
}

TEST(HomeTrash, AcrossDevicesFailsWithTheSystemsErrorAndNoRecord) {
    // The data home on a second device, the home folder and the item not.
    Home h;
    Mount m;
    if (!m.ok()) GTEST_SKIP() << "cannot mount a tmpfs here";
    std::string item = h.dir().write("home/x", "keep me");
    sys::TrashEnv env = h.env();
    env.xdg = m.path();
    auto moved = sys::move_to_trash(item, env);
    ASSERT_FALSE(moved.has_value());
    EXPECT_EQ(moved.error(), "Invalid cross-device link (os error 18)");
    EXPECT_EQ(read_text(item), "keep me");
    EXPECT_EQ(testing_support::names_in(m / "Trash/info"), std::vector<std::string>{});
    EXPECT_EQ(testing_support::names_in(m / "Trash/files"), std::vector<std::string>{});
}

// Only the item checked moves: never what a link put on the way since leads
// to, nor another item that took its name.
TEST(HomeTrash, OnlyTheItemCheckedMoves) {
    struct Case {
        const char* name;
        bool by_components;
        // Changes things after the item (home/d/item) was checked.
        void (*after)(const Home&);
        bool moves;
    };
    auto link_on_the_way = [](const Home& h) {
        ASSERT_EQ(::rename((h.home() + "/d").c_str(), (h.home() + "/real").c_str()), 0);
        h.dir().symlink("home/d", "real");
    };
    auto replaced = [](const Home& h) {
        h.dir().write("home/d/other", "other");
        ASSERT_EQ(::rename((h.home() + "/d/other").c_str(), (h.home() + "/d/item").c_str()), 0);
    };
    auto nothing = [](const Home&) {};
    const Case cases[] = {
        {"unchanged", false, nothing, true},
        {"unchanged, one folder at a time", true, nothing, true},
        {"a folder on the way became a link to it", false, link_on_the_way, false},
        {"a folder on the way became a link to it, one folder at a time", true, link_on_the_way, false},
        {"another item took the name", false, replaced, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home h;
        std::string item = h.dir().write("home/d/item", "checked");
        struct stat st;
        ASSERT_EQ(::lstat(item.c_str(), &st), 0);
        c.after(h);
        FailingFs fs;
        fs.by_components = c.by_components;
        auto moved = sys::move_to_trash(item, h.env(fs), sys::Ident{st.st_dev, st.st_ino});
        EXPECT_EQ(moved.has_value(), c.moves) << (moved ? *moved : moved.error());
        if (c.moves) {
            EXPECT_EQ(read_text(h.files() + "/item"), "checked");
            continue;
        }
        if (!moved.has_value()) {
            EXPECT_EQ(moved.error(), sys::CHANGED_ON_THE_WAY);
        }
        EXPECT_EQ(testing_support::names_in(h.files()), std::vector<std::string>{});
        EXPECT_EQ(testing_support::names_in(h.info()), std::vector<std::string>{});
        EXPECT_TRUE(exists(h.home() + "/d/item"));
    }
}

// The check right before the rename and the rename are two calls: another
// item put under the name in between (a program saving by renaming a new
// file over the old one) arrives in the Trash instead. It goes back under
// the name it left and its record goes; when it cannot, it stays there with
// its record and the failure says where it is. Nothing is deleted.
TEST(HomeTrash, WhatArrivesInsteadOfTheItemCheckedGoesBack) {
    struct Case {
        const char* name;
        bool swapped;         // the neighbour trades names with the item right before the rename
        bool name_taken;      // a new file takes the name right after the rename
        bool back_fails;      // moving back fails (EACCES)
        bool no_noreplace;    // the file system lacks the no-replace flag
        bool stays_in_trash;  // the neighbour cannot go back
    };
    const Case cases[] = {
        {"nothing swapped in", false, false, false, false, false},
        {"swapped in, goes back", true, false, false, false, false},
        {"swapped in, goes back without the no-replace flag", true, false, false, true, false},
        {"swapped in, its name taken before it can go back", true, true, false, false, true},
        // Without the flag the move checks the entry it links before it
        // takes the old name away: the neighbour never reaches the Trash.
        {"swapped in, its name taken, no no-replace flag", true, true, false, true, false},
        {"swapped in, moving back fails", true, false, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home h;
        const std::string item = h.dir().write("home/d/item", "planned");
        const std::string other = h.dir().write("home/d/other", "neighbour");
        struct statx sx {};
        ASSERT_EQ(::statx(AT_FDCWD, item.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx), 0);
        const sys::Ident planned = sys::ident_of(sx);
        ASSERT_EQ(::statx(AT_FDCWD, other.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx), 0);
        const sys::Ident neighbour = sys::ident_of(sx);
        FailingFs fs;
        fs.no_noreplace = c.no_noreplace;
        if (c.swapped) fs.swap_in(item, other, c.name_taken ? std::optional<std::string>("newcomer") : std::nullopt);
        if (c.back_fails) {
            fs.fail_op = Op::Rename;
            fs.fail_errno = EACCES;
            fs.skip = 1;  // the move itself goes through
        }

        auto moved = sys::move_checked(item, h.env(fs), planned);

        if (!c.swapped) {
            ASSERT_TRUE(moved.has_value()) << moved.error().text;
            EXPECT_EQ(moved->path, h.files() + "/item");
            EXPECT_EQ(moved->ident, planned);
            EXPECT_EQ(read_text(h.files() + "/item"), "planned");
            continue;
        }
        ASSERT_FALSE(moved.has_value());
        EXPECT_EQ(moved.error().text, sys::CHANGED_ON_THE_WAY);
        // The planned item never moved: it is where the swap put it.
        EXPECT_EQ(read_text(other), "planned");
        if (!c.stays_in_trash) {
            EXPECT_FALSE(moved.error().instead);
            EXPECT_EQ(read_text(item), "neighbour");
            EXPECT_EQ(testing_support::names_in(h.files()), std::vector<std::string>{});
            EXPECT_EQ(testing_support::names_in(h.info()), std::vector<std::string>{});
            continue;
        }
        ASSERT_TRUE(moved.error().instead);
        const sys::Trashed& instead = *moved.error().instead;
        EXPECT_EQ(instead.path, h.files() + "/item");
        EXPECT_EQ(instead.ident, neighbour);
        EXPECT_EQ(read_text(instead.path), "neighbour");
        EXPECT_EQ(info_of(h, "item"), record(item));
        EXPECT_EQ(exists(item), c.name_taken);
        if (c.name_taken) {
            EXPECT_EQ(read_text(item), "newcomer");
        }
        EXPECT_EQ(testing_support::names_in(h.files()), std::vector<std::string>{"item"});
    }
}

// Where numbers do not last (sshfs and unionfs-fuse number a file by its
// path), a file saved underneath the volume in the item's place keeps the
// item's number: what arrives in the Trash is also told by its kind, size
// and modification time, against the look the caller's check read. What
// differs goes back and the item stays; a file being written as it moves is
// the item changed, and where it cannot go back the failure says it is in
// the Trash without calling it another's. Where numbers last, today's
// comparison stands: a file written to as it moves still moves.
TEST(HomeTrash, WhereNumbersDoNotLastWhatArrivesMustLookAsChecked) {
    enum class Act { Nothing, SaveUnderneath, WriteTo };
    struct Case {
        const char* name;
        bool numbers_last;
        bool no_noreplace;
        Act before_check;   // before the check that hands its look over
        Act before_rename;  // after the move's own last look, before the rename
        bool name_taken;    // a new file takes the name right after the rename
        bool moves;
    };
    const Case cases[] = {
        {"untouched", false, false, Act::Nothing, Act::Nothing, false, true},
        {"untouched, no no-replace flag", false, true, Act::Nothing, Act::Nothing, false, true},
        {"saved underneath before the move", false, false, Act::SaveUnderneath, Act::Nothing, false, false},
        {"saved underneath before the rename", false, false, Act::Nothing, Act::SaveUnderneath, false, false},
        {"saved underneath before the rename, no no-replace flag", false, true, Act::Nothing, Act::SaveUnderneath,
         false, false},
        {"written to as it moves", false, false, Act::Nothing, Act::WriteTo, false, false},
        {"written to as it moves, no no-replace flag", false, true, Act::Nothing, Act::WriteTo, false, false},
        {"written to as it moves, its name taken meanwhile", false, false, Act::Nothing, Act::WriteTo, true, false},
        {"written to as it moves where numbers last", true, false, Act::Nothing, Act::WriteTo, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home h;
        const std::string item = h.dir().write("home/d/item", "planned");
        auto act = [&](Act a) {
            if (a == Act::SaveUnderneath) {
                // An editor's save: a new file renamed over the old one.
                const std::string saved = h.dir().write("home/d/.item.new", "saved by another program");
                ASSERT_EQ(::rename(saved.c_str(), item.c_str()), 0);
            } else if (a == Act::WriteTo) {
                append_text(item, ", and more");
            }
        };
        FailingFs fs;
        fs.numbers_by_name = !c.numbers_last;
        fs.no_noreplace = c.no_noreplace;
        auto checked = fs.statx_at(AT_FDCWD, item, false);
        ASSERT_TRUE(checked.has_value());
        act(c.before_check);
        fs.before_rename = [&](const std::string&) { act(c.before_rename); };
        if (c.name_taken) fs.after_rename = [&](const std::string&) { h.dir().write("home/d/item", "newcomer"); };

        auto moved = sys::move_checked(item, h.env(fs), sys::ident_of(*checked), sys::look_of(*checked));

        if (c.moves) {
            ASSERT_TRUE(moved.has_value()) << moved.error().text;
            EXPECT_EQ(moved->path, h.files() + "/item");
            EXPECT_FALSE(exists(item));
            continue;
        }
        ASSERT_FALSE(moved.has_value());
        EXPECT_EQ(moved.error().text, sys::CHANGED_ON_THE_WAY);
        const std::string there = c.before_check == Act::SaveUnderneath || c.before_rename == Act::SaveUnderneath
                                      ? "saved by another program"
                                      : "planned, and more";
        if (!c.name_taken) {
            // Back whole under its name, and nothing of it left in the Trash.
            EXPECT_FALSE(moved.error().instead);
            EXPECT_EQ(read_text(item), there);
            EXPECT_EQ(testing_support::names_in(h.files()), std::vector<std::string>{});
            EXPECT_EQ(testing_support::names_in(h.info()), std::vector<std::string>{});
            continue;
        }
        // It could not go back: it stays in the Trash with its record, and
        // is not said to be another item.
        ASSERT_TRUE(moved.error().instead);
        EXPECT_EQ(moved.error().instead_is, sys::NotTrashed::Instead::ChangedItem);
        EXPECT_EQ(read_text(moved.error().instead->path), there);
        EXPECT_EQ(read_text(item), "newcomer");
        EXPECT_EQ(testing_support::names_in(h.info()), std::vector<std::string>{"item.trashinfo"});
    }
    // Said by the plain move: where it is, not that something took its place.
    Home h;
    const std::string item = h.dir().write("home/d/item", "planned");
    FailingFs fs;
    fs.numbers_by_name = true;
    fs.before_rename = [&](const std::string&) { append_text(item, ", and more"); };
    fs.after_rename = [&](const std::string&) { h.dir().write("home/d/item", "newcomer"); };
    auto moved = sys::move_to_trash(item, h.env(fs));
    ASSERT_FALSE(moved.has_value());
    EXPECT_EQ(moved.error(), std::string(sys::CHANGED_ON_THE_WAY) +
                                 "; what lay there, changed as it moved, is in the Trash as " + h.files() + "/item");
}

// Where numbers do not last, a folder made underneath the volume in the
// planned one's place (`mv build build.old; mkdir build`) shows the planned
// one's number: its time tells it, in the look before the rename, which
// asks the volume, or in what arrived. It goes back, the planned folder
// stays where the other program put it, both whole, and nothing is left in
// the Trash; so does a folder whose entries changed as it moved, against
// the caller's look or the move's own first one. An untouched folder
// moves, and so does a changed one where numbers last.
TEST(HomeTrash, WhereNumbersDoNotLastAFolderIsToldByItsTime) {
    enum class Act { Nothing, Replace, AddEntry };
    enum class When { BeforeLastLook, BeforeRename };
    struct Case {
        const char* name;
        bool numbers_last;
        Act act;
        When when;
        bool own_look;  // checked against the move's own first look, as `kestrane trash` moves it
        bool moves;
    };
    const Case cases[] = {
        {"untouched", false, Act::Nothing, When::BeforeRename, false, true},
        {"replaced before the last look", false, Act::Replace, When::BeforeLastLook, false, false},
        {"replaced after the last look", false, Act::Replace, When::BeforeRename, false, false},
        {"replaced after the last look, against its own first look", false, Act::Replace, When::BeforeRename, true,
         false},
        {"an entry added as it moves", false, Act::AddEntry, When::BeforeRename, false, false},
        {"an entry added as it moves, numbers last", true, Act::AddEntry, When::BeforeRename, false, true},
    };
    for (const bool no_noreplace : {false, true}) {
        SCOPED_TRACE(no_noreplace ? "no no-replace flag" : "no-replace flag");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            Home h;
            const std::string item = h.dir().mkdir("home/d/build");
            h.dir().write("home/d/build/out.o", "planned");
            // Last changed a while ago, as a planned folder usually was.
            const struct timespec then[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, item.c_str(), then, 0), 0);
            FailingFs fs;
            fs.numbers_by_name = fs.folders_by_name = !c.numbers_last;
            fs.no_noreplace = no_noreplace;
            auto checked = fs.statx_at(AT_FDCWD, item, false);
            ASSERT_TRUE(checked.has_value());
            auto act = [&] {
                if (c.act == Act::Replace) {
                    ASSERT_EQ(::rename(item.c_str(), (item + ".old").c_str()), 0);
                    h.dir().write("home/d/build/theirs.o", "theirs");
                } else if (c.act == Act::AddEntry) {
                    h.dir().write("home/d/build/more.o", "more");
                }
            };
            if (c.when == When::BeforeRename) {
                fs.before_rename = [&](const std::string&) { act(); };
            } else {
                // The info file is made after the check and before the last look.
                fs.before_call = [&, done = false](Op op, const std::string&) mutable {
                    if (op == Op::Create && !std::exchange(done, true)) act();
                };
            }

            auto moved = c.own_look ? sys::move_checked(item, h.env(fs))
                                    : sys::move_checked(item, h.env(fs), sys::ident_of(*checked),
                                                        sys::look_of(*checked));

            if (c.moves) {
                ASSERT_TRUE(moved.has_value()) << moved.error().text;
                EXPECT_EQ(moved->path, h.files() + "/build");
                EXPECT_FALSE(exists(item));
                continue;
            }
            ASSERT_FALSE(moved.has_value());
            EXPECT_EQ(moved.error().text, sys::CHANGED_ON_THE_WAY);
            EXPECT_FALSE(moved.error().instead);
            if (c.act == Act::Replace) {
                EXPECT_EQ(testing_support::names_in(item), std::vector<std::string>{"theirs.o"});
                EXPECT_EQ(read_text(item + ".old/out.o"), "planned");
            } else {
                EXPECT_EQ(testing_support::names_in(item), (std::vector<std::string>{"more.o", "out.o"}));
            }
            EXPECT_TRUE(testing_support::names_in(h.files()).empty());
            EXPECT_TRUE(testing_support::names_in(h.info()).empty());
        }
    }
}

TEST(HomeTrash, APlainMoveTellsWhereWhatTookTheItemsPlaceWent) {
    Home h;
    const std::string item = h.dir().write("home/d/item", "planned");
    const std::string other = h.dir().write("home/d/other", "neighbour");
    FailingFs fs;
    fs.swap_in(item, other, "newcomer");
    auto moved = sys::move_to_trash(item, h.env(fs));
    ASSERT_FALSE(moved.has_value());
    EXPECT_EQ(moved.error(), std::string(sys::CHANGED_ON_THE_WAY) + "; what took its place went to the Trash as " +
                                 h.files() + "/item");
}

// The item expected is told from a new one that was handed its inode number
// by its birth time, where the file system keeps one.
TEST(HomeTrash, AnotherBirthTimeIsAnotherItem) {
    Home h;
    const std::string item = h.dir().write("home/d/item", "x");
    struct statx sx {};
    ASSERT_EQ(::statx(AT_FDCWD, item.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx), 0);
    sys::Ident older = sys::ident_of(sx);
    if (!older.birth) GTEST_SKIP() << "this file system keeps no birth times";
    older.birth->nsec = (older.birth->nsec + 1) % 1'000'000'000;
    auto moved = sys::move_checked(item, h.env(), older);
    ASSERT_FALSE(moved.has_value());
    EXPECT_EQ(moved.error().text, sys::CHANGED_ON_THE_WAY);
    EXPECT_EQ(read_text(item), "x");
    EXPECT_EQ(testing_support::names_in(h.info()), std::vector<std::string>{});
}

TEST(HomeTrash, AFolderSwappedForALinkDuringMovesNeverMovesWhatTheLinkLeadsTo) {
    struct Case {
        const char* name;
        bool by_components;
    };
    const Case cases[] = {{"whole path at once", false}, {"one folder at a time", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home h;
        constexpr int ITEMS = 1000;
        std::vector<std::pair<std::string, sys::Ident>> items;
        for (int i = 0; i < ITEMS; ++i) {
            std::string name = 'i' + std::to_string(i);
            std::string real = h.dir().write("home/race/parent/" + name, "planned");
            h.dir().write("home/race/decoy/" + name, "decoy");
            struct stat st;
            ASSERT_EQ(::lstat(real.c_str(), &st), 0);
            items.emplace_back(real, sys::Ident{st.st_dev, st.st_ino});
        }
        h.dir().symlink("home/race/link", "decoy");
        testing_support::Swapper swapper(h.home() + "/race/parent", h.home() + "/race/link");
        FailingFs fs;
        fs.by_components = c.by_components;
        size_t moved = 0;
        for (const auto& [path, id] : items) {
            auto r = sys::move_to_trash(path, h.env(fs), id);
            if (r) ++moved;
            else EXPECT_EQ(r.error(), sys::CHANGED_ON_THE_WAY);
        }
        EXPECT_GT(swapper.stop(), 0);
        EXPECT_EQ(testing_support::names_in(h.home() + "/race/decoy").size(), static_cast<size_t>(ITEMS));
        std::vector<std::string> trashed = testing_support::names_in(h.files());
        EXPECT_EQ(trashed.size(), moved);
        for (const std::string& n : trashed) EXPECT_EQ(read_text(h.files() + "/" + n), "planned") << n;
        EXPECT_EQ(testing_support::names_in(h.info()).size(), moved);
    }
}

TEST(PutBack, RoundTrip) {
    Home h;
    std::string item = h.dir().write("home/docs/a b.txt", "x");
    auto moved = sys::move_to_trash(item, h.env());
    ASSERT_TRUE(moved.has_value()) << moved.error();
    auto back = sys::put_back(*moved, item);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(read_text(item), "x");
    EXPECT_EQ(testing_support::names_in(h.files()), std::vector<std::string>{});
    EXPECT_EQ(testing_support::names_in(h.info()), std::vector<std::string>{});
}

TEST(PutBack, IntoMissingFolders) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct Case {
        const char* name;
        bool by_components;
    };
    const Case cases[] = {{"whole path at once", false}, {"one folder at a time", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home h;
        std::string item = h.dir().write("home/a/b/c/x", "x");
        auto moved = sys::move_to_trash(item, h.env());
        ASSERT_TRUE(moved.has_value()) << moved.error();
        testing_support::remove_all(h.home() + "/a");
        FailingFs fs;
        fs.by_components = c.by_components;
        auto back = sys::put_back(*moved, item, fs);
        ASSERT_TRUE(back.has_value()) << back.error();
        EXPECT_EQ(read_text(item), "x");
        EXPECT_EQ(testing_support::names_in(h.info()), std::vector<std::string>{});
        for (const char* made : {"a", "a/b", "a/b/c"}) {
            struct stat st;
            ASSERT_EQ(::lstat((h.home() + "/" + made).c_str(), &st), 0) << made;
            EXPECT_TRUE(S_ISDIR(st.st_mode)) << made;
            EXPECT_EQ(st.st_mode & 07777, 0777 & ~mask) << made;
        }
    }
}

TEST(PutBack, NeverThroughAFolderNowALink) {
    struct Case {
        const char* name;
        const char* removed;  // under the home, before the link is made there
        const char* link;     // under the home, to the folder "elsewhere" (or a dangling target)
        bool dangling;
        std::vector<std::string> elsewhere;  // what the link's target holds, before and after
    };
    const Case cases[] = {
        {"the item's own folder", "docs/sub", "docs/sub", false, {"note"}},
        {"a folder above it, the rest missing in the target", "docs", "docs", false, {"note"}},
        {"a folder whose target holds the name", "docs/sub", "docs/sub", false, {"note", "x"}},
        {"a dangling link", "docs/sub", "docs/sub", true, {"note"}},
    };
    for (const bool by_components : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (by_components ? ", one folder at a time" : ", whole path at once"));
            Home h;
            std::string item = h.dir().write("home/docs/sub/x", "mine");
            auto moved = sys::move_to_trash(item, h.env());
            ASSERT_TRUE(moved.has_value()) << moved.error();
            const std::string elsewhere = h.mkdir("elsewhere");
            for (const std::string& n : c.elsewhere) h.write("elsewhere/" + n, "theirs");
            testing_support::remove_all(h / c.removed);
            h.dir().symlink(std::string("home/") + c.link, c.dangling ? "/nowhere/at/all" : elsewhere);
            FailingFs fs;
            fs.by_components = by_components;
            auto back = sys::put_back(*moved, item, fs);
            ASSERT_FALSE(back.has_value());
            EXPECT_EQ(back.error().text, sys::LINK_ON_THE_WAY);
            EXPECT_EQ(testing_support::names_in(elsewhere), c.elsewhere);
            for (const std::string& n : c.elsewhere) EXPECT_EQ(read_text(elsewhere + "/" + n), "theirs");
            EXPECT_EQ(read_text(*moved), "mine");
            EXPECT_EQ(testing_support::names_in(h.info()), std::vector<std::string>{"x.trashinfo"});
        }
    }
}

TEST(PutBack, AFolderSwappedForALinkDuringPutBackNeverTakesTheItemWhereTheLinkLeads) {
    Home h;
    constexpr int ITEMS = 1000;
    std::vector<std::pair<std::string, std::string>> items;  // trashed, original
    for (int i = 0; i < ITEMS; ++i) {
        std::string item = h.dir().write("home/race/parent/i" + std::to_string(i), "planned");
        auto moved = sys::move_to_trash(item, h.env());
        ASSERT_TRUE(moved.has_value()) << moved.error();
        items.emplace_back(*moved, item);
    }
    const std::string decoy = h.mkdir("race/decoy");
    h.dir().symlink("home/race/link", "decoy");
    testing_support::Swapper swapper(h.home() + "/race/parent", h.home() + "/race/link");
    size_t back = 0;
    for (const auto& [trashed, original] : items) {
        auto r = sys::put_back(trashed, original);
        if (r) ++back;
        else EXPECT_EQ(r.error().text, sys::LINK_ON_THE_WAY);
    }
    EXPECT_GT(swapper.stop(), 0);
    EXPECT_EQ(testing_support::names_in(decoy), std::vector<std::string>{});
    // The swaps leave the real folder under either name.
    struct stat st;
    ASSERT_EQ(::lstat((h.home() + "/race/parent").c_str(), &st), 0);
    const std::string real = h.home() + (S_ISDIR(st.st_mode) ? "/race/parent" : "/race/link");
    std::vector<std::string> returned = testing_support::names_in(real);
    EXPECT_EQ(returned.size(), back);
    for (const std::string& n : returned) EXPECT_EQ(read_text(real + "/" + n), "planned") << n;
    EXPECT_EQ(testing_support::names_in(h.files()).size(), ITEMS - back);
    EXPECT_EQ(testing_support::names_in(h.info()).size(), ITEMS - back);
}

// Without the no-replace flag an item comes out through a placeholder
// beside its original; one that cannot be removed once the item is back
// leaves the item back and its record gone, also under the placeholder's
// name: a put back, which names it.
TEST(PutBack, APlaceholderThatCannotBeRemovedIsAPutBackThatNamesIt) {
    Home h;
    const std::string item = h.dir().write("home/d/x", "mine");
    auto moved = sys::move_to_trash(item, h.env());
    ASSERT_TRUE(moved.has_value()) << moved.error();
    FailingFs fs;
    fs.keep_placeholder();

    auto back = sys::put_back(*moved, item, h.env(fs));

    ASSERT_TRUE(back.has_value()) << back.error();
    ASSERT_TRUE(back->also_named);
    EXPECT_TRUE(sys::is_temp_name(paths::last_component(*back->also_named), "x")) << *back->also_named;
    EXPECT_EQ(std::string(paths::parent(*back->also_named)), h.home() + "/d");
    EXPECT_EQ(read_text(item), "mine");
    EXPECT_EQ(read_text(*back->also_named), "mine");
    EXPECT_EQ(testing_support::names_in(h.files()), std::vector<std::string>{});
    EXPECT_EQ(testing_support::names_in(h.info()), std::vector<std::string>{});
    // A put back that needed no placeholder names none.
    auto again = sys::move_to_trash(h.dir().write("home/d/y", "y"), h.env());
    ASSERT_TRUE(again.has_value());
    auto plain = sys::put_back(*again, h.home() + "/d/y", h.env());
    ASSERT_TRUE(plain.has_value()) << plain.error();
    EXPECT_FALSE(plain->also_named);
}

TEST(PutBack, NeverReplacesWhatIsThere) {
    struct Case {
        const char* name;
        void (*occupy)(const std::string& original);
        bool during;  // appears between the check and the rename
        bool no_noreplace;
    };
    auto file = [](const std::string& p) {
        int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "occupant", 8), 8);
        ::close(fd);
    };
    auto folder = [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); };
    auto dangling = [](const std::string& p) { ASSERT_EQ(::symlink("/nowhere", p.c_str()), 0); };
    const Case cases[] = {
        {"a file", file, false, false},
        {"a folder", folder, false, false},
        {"a dangling symbolic link", dangling, false, false},
        {"a file appearing during the move", file, true, false},
        {"a dangling link appearing during the move", dangling, true, false},
        {"a file appearing, no flag", file, true, true},
        {"a dangling link appearing, no flag", dangling, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home h;
        std::string item = h.dir().write("home/x", "mine");
        auto moved = sys::move_to_trash(item, h.env());
        ASSERT_TRUE(moved.has_value()) << moved.error();
        FailingFs fs;
        fs.no_noreplace = c.no_noreplace;
        if (c.during) fs.before_rename = [&c, item](const std::string&) { c.occupy(item); };
        else c.occupy(item);
        auto back = sys::put_back(*moved, item, fs);
        ASSERT_FALSE(back.has_value());
        EXPECT_EQ(back.error().text, item + " already exists");
        EXPECT_EQ(read_text(*moved), "mine");
        EXPECT_EQ(testing_support::names_in(h.info()), std::vector<std::string>{"x.trashinfo"});
        struct stat st;
        ASSERT_EQ(::lstat(item.c_str(), &st), 0);
        if (S_ISREG(st.st_mode)) {
            EXPECT_EQ(read_text(item), "occupant");
        }
        if (S_ISLNK(st.st_mode)) {
            char target[32] = {};
            ASSERT_GT(::readlink(item.c_str(), target, sizeof target - 1), 0);
            EXPECT_STREQ(target, "/nowhere");
        }
    }
}

// Another program trading two entries inside the Trash between put back's
// check and its rename: the other entry never stays out. It goes back under
// the name it left, or, where that name was taken meanwhile, stays where it
// arrived and the failure says so; every record stays where it was. Without
// the no-replace flag the trade is seen before anything moves.
TEST(PutBack, AnEntrySwappedInsideTheTrashNeverStaysOut) {
    struct Case {
        const char* name;
        bool no_noreplace;
        bool name_taken;  // a new file takes the entry's name in files/ right after the rename
    };
    const Case cases[] = {
        {"goes back", false, false},
        {"its name taken, stays where it arrived", false, true},
        {"no no-replace flag", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home h;
        const std::string mine = h.write("a/x", "mine"), other = h.write("b/x", "other");
        auto trashed = sys::move_to_trash(mine, h.env());
        auto beside = sys::move_to_trash(other, h.env());
        ASSERT_TRUE(trashed && beside);
        struct statx sx {};
        ASSERT_EQ(::statx(AT_FDCWD, trashed->c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx), 0);
        const sys::Ident want = sys::ident_of(sx);
        FailingFs fs;
        fs.no_noreplace = c.no_noreplace;
        fs.swap_in(*trashed, *beside, c.name_taken ? std::optional<std::string>("newcomer") : std::nullopt);

        auto back = sys::put_back(*trashed, mine, h.env(fs), want);

        ASSERT_FALSE(back.has_value());
        EXPECT_EQ(back.error().text, c.name_taken ? std::string(sys::CHANGED_IN_TRASH) +
                                                   "; what came out in its place is at " + mine
                                             : std::string(sys::CHANGED_IN_TRASH));
        EXPECT_EQ(read_text(*beside), "mine");  // where the trade put it
        if (c.name_taken) {
            EXPECT_EQ(read_text(mine), "other");
            EXPECT_EQ(read_text(*trashed), "newcomer");
        } else {
            EXPECT_FALSE(exists(mine));
            EXPECT_EQ(read_text(*trashed), "other");
        }
        EXPECT_EQ(testing_support::names_in(h.info()), (std::vector<std::string>{"x.1.trashinfo", "x.trashinfo"}));
        EXPECT_EQ(testing_support::read_text(h.info() + "/x.trashinfo"), record(mine));
    }
}

// Where numbers do not last, an entry changed underneath the volume after
// put back first looked at it keeps the number the mount shows: another
// program saving over it (by a rename, the size kept), a folder replaced
// there, or the Trash emptied and another item of the same name trashed.
// Its look tells it, asked of the volume before the rename and at the
// placeholder, or where a folder arrived: it stays in the Trash with its
// record, and the put back says it changed there. An untouched file and
// folder come back.
TEST(PutBack, WhereNumbersDoNotLastAnEntryChangedUnderneathStays) {
    enum class Act { Nothing, SaveOver, ReplaceFolder, TrashAnother };
    struct Case {
        const char* name;
        bool folder;
        Act act;
    };
    const Case cases[] = {
        {"an untouched file", false, Act::Nothing},
        {"an untouched folder", true, Act::Nothing},
        {"a file saved over, of the same size", false, Act::SaveOver},
        {"a folder replaced", true, Act::ReplaceFolder},
        {"the Trash emptied and another file trashed", false, Act::TrashAnother},
    };
    for (const bool own_numbers : {false, true}) {
        SCOPED_TRACE(own_numbers ? "each name its own number" : "numbers by name");
        for (const bool no_noreplace : {true, false}) {
            SCOPED_TRACE(no_noreplace ? "no no-replace flag" : "no-replace flag");
            for (const Case& c : cases) {
                SCOPED_TRACE(c.name);
                Home h;
                const std::string original = h / "d/x";
                if (c.folder) {
                    h.mkdir("d/x");
                    h.write("d/x/mine", "mine");
                } else {
                    h.write("d/x", "mine");
                }
                // Last changed a while ago, as most items were.
                const struct timespec then[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
                ASSERT_EQ(::utimensat(AT_FDCWD, original.c_str(), then, AT_SYMLINK_NOFOLLOW), 0);
                auto trashed = sys::move_to_trash(original, h.env());
                ASSERT_TRUE(trashed.has_value()) << trashed.error();
                FailingFs fs;
                fs.names_own_numbers = own_numbers;
                fs.numbers_by_name = fs.folders_by_name = !own_numbers;
                fs.no_noreplace = no_noreplace;
                // What a receipt knows of it.
                auto seen = fs.statx_at(AT_FDCWD, *trashed, false);
                ASSERT_TRUE(seen.has_value());
                std::string theirs;  // what the other program leaves in the Trash
                fs.before_rename = [&](const std::string&) {
                    switch (c.act) {
                        case Act::Nothing: break;
                        case Act::SaveOver: {
                            theirs = "your";  // as long as "mine"
                            const std::string saved = h.write("saving", theirs);
                            ASSERT_EQ(::rename(saved.c_str(), trashed->c_str()), 0);
                            break;
                        }
                        case Act::ReplaceFolder:
                            theirs = "theirs";
                            ASSERT_EQ(::rename(trashed->c_str(), (h / "old").c_str()), 0);
                            h.mkdir(".local/share/Trash/files/x");
                            h.write(".local/share/Trash/files/x/mine", theirs);
                            break;
                        case Act::TrashAnother: {
                            theirs = "another";
                            ASSERT_EQ(::unlink(trashed->c_str()), 0);
                            ASSERT_EQ(::unlink((h.info() + "/x.trashinfo").c_str()), 0);
                            const std::string other = h.write("e/x", theirs);
                            ASSERT_TRUE(sys::move_to_trash(other, h.env()).has_value());
                            break;
                        }
                    }
                };

                auto back = sys::put_back(*trashed, original, h.env(fs), sys::ident_of(*seen));

                if (c.act == Act::Nothing) {
                    ASSERT_TRUE(back.has_value()) << back.error();
                    EXPECT_EQ(read_text(c.folder ? original + "/mine" : original), "mine");
                    EXPECT_TRUE(testing_support::names_in(h.files()).empty());
                    EXPECT_TRUE(testing_support::names_in(h.info()).empty());
                    continue;
                }
                ASSERT_FALSE(back.has_value());
                EXPECT_EQ(back.error().text, sys::CHANGED_IN_TRASH);
                EXPECT_FALSE(exists(original));
                EXPECT_EQ(read_text(c.folder ? *trashed + "/mine" : *trashed), theirs);
                EXPECT_EQ(testing_support::names_in(h.info()), std::vector<std::string>{"x.trashinfo"});
                EXPECT_EQ(testing_support::names_in(h / "d"), std::vector<std::string>{}) << "left beside the original";
            }
        }
    }
}

TEST(PutBack, Failures) {
    struct Case {
        const char* name;
        Op op;
        int err;
        const char* want;
    };
    const Case cases[] = {
        {"parents cannot be made", Op::MakeDir, EACCES, "Permission denied (os error 13)"},
        {"rename fails", Op::Rename, EXDEV, "Invalid cross-device link (os error 18)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home h;
        std::string item = h.dir().write("home/a/x", "mine");
        auto moved = sys::move_to_trash(item, h.env());
        ASSERT_TRUE(moved.has_value()) << moved.error();
        testing_support::remove_all(h.home() + "/a");
        FailingFs fs;
        fs.fail_op = c.op;
        fs.fail_errno = c.err;
        auto back = sys::put_back(*moved, item, fs);
        ASSERT_FALSE(back.has_value());
        EXPECT_EQ(back.error().text, c.want);
        EXPECT_EQ(read_text(*moved), "mine");
        EXPECT_EQ(testing_support::names_in(h.info()), std::vector<std::string>{"x.trashinfo"});
    }
    Home h;
    auto back = sys::put_back(h.files() + "/gone", h.home() + "/gone");
    ASSERT_FALSE(back.has_value());
    EXPECT_EQ(back.error().text, "No such file or directory (os error 2)");

    // A NUL byte in either path is refused before anything moves.
    std::string kept = h.dir().write("home/kept", "k");
    back = sys::put_back(kept + std::string("\0x", 2), h.home() + "/moved");
    ASSERT_FALSE(back.has_value());
    EXPECT_EQ(back.error().text, "invalid input parameter");
    back = sys::put_back(kept, h.home() + "/moved" + std::string("\0x", 2));
    ASSERT_FALSE(back.has_value());
    EXPECT_EQ(back.error().text, "invalid input parameter");
    EXPECT_EQ(read_text(kept), "k");
    EXPECT_FALSE(exists(h.home() + "/moved"));
}

// An entry gone from the Trash while its record stays (a move whose answer
// never came took it out): put back removes the record and says so, with
// or without something at the original. A look answered from a cached
// absence while a listing read afresh still holds the entry is not enough:
// the record stays with its entry.
TEST(PutBack, AnEntryGoneWhileItsRecordStaysTakesTheRecordAway) {
    struct Case {
        const char* name;
        bool original_there;
        bool entry_there;  // but looks by name answer ENOENT
    };
    const Case cases[] = {
        {"nothing at the original", false, false},
        {"something at the original", true, false},
        {"the entry listed, looks answered from a cached absence", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home h;
        const std::string original = h.write("work/x", "mine");
        auto trashed = sys::move_to_trash(original, h.env());
        ASSERT_TRUE(trashed.has_value());
        if (!c.entry_there) {
            ASSERT_EQ(::rename(trashed->c_str(), (h / "work/elsewhere").c_str()), 0);
        }
        if (c.original_there) h.write("work/x", "theirs");
        FailingFs fs;
        if (c.entry_there) fs.look_absent(h.files(), "x");

        auto back = sys::put_back(*trashed, original, h.env(fs));

        ASSERT_FALSE(back.has_value());
        const std::string record = h.info() + "/x.trashinfo";
        if (c.entry_there) {
            EXPECT_EQ(back.error().said, sys::PutBackSaid::Other);
            EXPECT_TRUE(exists(record));
            EXPECT_TRUE(exists(*trashed));
            continue;
        }
        EXPECT_EQ(back.error().said, sys::PutBackSaid::NotInTrash);
        EXPECT_EQ(back.error().text, (c.original_there ? original + " already exists; " : std::string()) +
                                         "it is no longer in the Trash; its record " + record + " is removed");
        EXPECT_FALSE(exists(record));
        EXPECT_EQ(read_text(h / "work/elsewhere"), "mine");
    }
}

TEST(PutBack, RemovesOnlyTheMatchingInfoFile) {
    struct Case {
        const char* name;
        std::string entry;
        std::vector<std::string> info_before;
        std::vector<std::string> info_after;
    };
    const Case cases[] = {
        {"files folder", "x", {"x.trashinfo", "x.1.trashinfo"}, {"x.1.trashinfo"}},
        {"raw bytes of the name", "bad\xff", {"bad\xff.trashinfo", "bad\xef\xbf\xbd.trashinfo"},
         {"bad\xef\xbf\xbd.trashinfo"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home h;
        std::string trashed = h.dir().write("home/.local/share/Trash/files/" + c.entry, "x");
        for (const std::string& n : c.info_before) h.dir().write("home/.local/share/Trash/info/" + n, "record");
        auto back = sys::put_back(trashed, h.home() + "/restored");
        ASSERT_TRUE(back.has_value()) << back.error();
        EXPECT_EQ(read_text(h.home() + "/restored"), "x");
        EXPECT_EQ(testing_support::names_in(h.info()), c.info_after);
    }
}

TEST(PutBack, OnlyOutOfATrashThisSystemUses) {
    const std::string own = ".Trash-" + std::to_string(::getuid());
    struct Case {
        const char* name;
        std::string trash;    // under the temporary folder; holds files/x and info/x.trashinfo
        std::string trashed;  // as given, relative to the temporary folder (or to `cwd` when set)
        std::string cwd;      // relative to the temporary folder
        bool ok;
    };
    const Case cases[] = {
        {"the home trash", "home/.local/share/Trash", "home/.local/share/Trash/files/x", "", true},
        {"the home trash, spelled with dots and doubled slashes", "home/.local/share/Trash",
         "home/.local/share/./Trash//files/./x", "", true},
        {"the home trash, relative to it", "home/.local/share/Trash", "files/x", "home/.local/share/Trash", true},
        {"a folder named files in no Trash", "home/stuff", "home/stuff/files/x", "", false},
        {"a folder named like a volume's trash, not in a top folder", "home/" + own, "home/" + own + "/files/x", "",
         false},
        {"the home trash's files folder by another name", "home/.local/share/Trash", "home/way/x", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home h;
        const TempDir& t = h.dir();
        t.write(c.trash + "/files/x", "mine");
        t.write(c.trash + "/info/x.trashinfo", "record");
        t.symlink("home/way", t / "home/.local/share/Trash/files");
        std::optional<ScopedCwd> cwd;
        if (!c.cwd.empty()) cwd.emplace(t / c.cwd);
        std::string trashed = c.cwd.empty() ? t / c.trashed : c.trashed;
        auto back = sys::put_back(trashed, h.home() + "/restored");
        cwd.reset();
        EXPECT_EQ(back.has_value(), c.ok) << (back ? "" : back.error().text);
        if (c.ok) {
            EXPECT_EQ(read_text(h.home() + "/restored"), "mine");
            EXPECT_EQ(testing_support::names_in(t / (c.trash + "/info")), std::vector<std::string>{});
            continue;
        }
        if (!back.has_value()) {
            EXPECT_EQ(back.error().text, trashed + " is not in the Trash");
        }
        EXPECT_FALSE(exists(h.home() + "/restored"));
        EXPECT_EQ(read_text(t / (c.trash + "/files/x")), "mine");
        EXPECT_EQ(read_text(t / (c.trash + "/info/x.trashinfo")), "record");
    }
}

// An item whose path is longer than the kernel takes moves and comes back
// as any other, its missing folders made again; a link on its way is
// refused there too.
TEST(PutBack, PastTheLongestPath) {
    for (const bool by_components : {false, true}) {
        SCOPED_TRACE(by_components ? "one folder at a time" : "whole path at once");
        Home h;
        const testing_support::Nest nest(h.mkdir("deep"), std::string(100, 'n'), 45);
        const std::string& deepest = nest.deepest();
        const std::string item = deepest + "/sub/sub/x";
        ASSERT_GT(item.size(), static_cast<size_t>(PATH_MAX));
        FailingFs fs;
        fs.by_components = by_components;
        std::string trashed;
        {
            const testing_support::Nest sub(deepest, "sub", 2);
            testing_support::write_deep(item, "mine");
            testing_support::symlink_deep(deepest + "/alias", "sub");
            auto refused = sys::move_to_trash(deepest + "/alias/sub/x", h.env(fs));
            ASSERT_FALSE(refused.has_value());
            EXPECT_EQ(refused.error(), sys::CHANGED_ON_THE_WAY);
            EXPECT_EQ(testing_support::read_deep(item), "mine");
            testing_support::unlink_deep(deepest + "/alias");

            auto moved = sys::move_to_trash(item, h.env(fs));
            ASSERT_TRUE(moved.has_value()) << moved.error();
            trashed = *moved;
            EXPECT_EQ(read_text(h.info() + "/x.trashinfo"), record(item));
            std::optional<sys::TrashRecord> read = sys::read_record(trashed);
            ASSERT_TRUE(read.has_value());
            EXPECT_EQ(read->original, item);
        }  // the folders it lay in go

        const std::string elsewhere = h.mkdir("elsewhere");
        testing_support::symlink_deep(deepest + "/sub", elsewhere);
        auto back = sys::put_back(trashed, item, fs);
        ASSERT_FALSE(back.has_value());
        EXPECT_EQ(back.error().text, sys::LINK_ON_THE_WAY);
        EXPECT_EQ(testing_support::names_in(elsewhere), std::vector<std::string>{});

        testing_support::unlink_deep(deepest + "/sub");
        back = sys::put_back(trashed, item, fs);
        ASSERT_TRUE(back.has_value()) << back.error();
        EXPECT_EQ(testing_support::read_deep(item), "mine");
        std::optional<struct stat> made = testing_support::lstat_deep(deepest + "/sub/sub");
        ASSERT_TRUE(made.has_value());
        EXPECT_TRUE(S_ISDIR(made->st_mode));
        EXPECT_EQ(testing_support::names_in(h.files()), std::vector<std::string>{});
        EXPECT_EQ(testing_support::names_in(h.info()), std::vector<std::string>{});
    }
}

TEST(PrivateDir, Checks) {
    struct Case {
        const char* name;
        void (*setup)(const std::string& path);
        bool strict;
        bool ok;
        mode_t mode_after;  // 0: not checked
    };
    const Case cases[] = {
        {"missing is made private", [](const std::string&) {}, true, true, 0700},
        {"0700 strict", [](const std::string& p) { ::mkdir(p.c_str(), 0700); }, true, true, 0700},
        {"0755 strict is refused and kept", [](const std::string& p) { ::mkdir(p.c_str(), 0700), ::chmod(p.c_str(), 0755); }, true, false, 0755},
        {"0755 not strict", [](const std::string& p) { ::mkdir(p.c_str(), 0700), ::chmod(p.c_str(), 0755); }, false, true, 0755},
        {"0701 strict is refused", [](const std::string& p) { ::mkdir(p.c_str(), 0700), ::chmod(p.c_str(), 0701); }, true, false, 0701},
        {"symbolic link to a private folder",
         [](const std::string& p) {
             ::mkdir((p + ".real").c_str(), 0700);
             (void)!::symlink((p + ".real").c_str(), p.c_str());
         },
         false, false, 0},
        {"dangling symbolic link", [](const std::string& p) { (void)!::symlink("/nowhere", p.c_str()); }, false, false, 0},
        {"a file", [](const std::string& p) { ::close(::open(p.c_str(), O_WRONLY | O_CREAT, 0600)); }, false, false, 0},
        {"another user's folder",
         [](const std::string& p) {
             ::mkdir(p.c_str(), 0700);
             (void)!::chown(p.c_str(), testing_support::NOBODY, testing_support::NOBODY);
         },
         false, false, 0700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir t;
        std::string p = t / "d";
        c.setup(p);
        mode_t old = ::umask(022);
        auto r = sys::private_dir(p, c.strict);
        ::umask(old);
        EXPECT_EQ(r.has_value(), c.ok);
        if (!c.ok && !r.has_value()) {
            EXPECT_EQ(r.error(), p + " is not a private folder of yours, so Kestrane does not use it");
        }
        struct stat st;
        if (c.mode_after) {
            ASSERT_EQ(::lstat(p.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, c.mode_after);
        }
    }
    // A folder that cannot be made.
    TempDir t;
    std::string p = t / "missing/d";
    auto r = sys::private_dir(p, true);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}
