// Items on another device than the home folder go to the trash in the top
// folder of their own volume. A tmpfs mounted by the test is that volume;
// where mounting is not allowed, these tests skip.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "system/trash.h"
#include "tests/system/trash_support.h"

using namespace trash_test;

namespace {

// Name of the per-user trash folder in a volume's top folder, built from the test process's real
// uid; for example, uid 1000 gives ".Trash-1000".
const std::string OWN = ".Trash-" + std::to_string(::getuid());

// Returns the permission bits of p itself, including setuid, setgid and sticky. Because it uses
// lstat, a symbolic link is not followed. It returns 0 when p cannot be stat'ed, so a missing
// folder reads as 0 instead of failing the test.
mode_t mode_of(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Expected refusal text for a trash folder that is not private. Errors are compared as whole
// strings, so this must match the returned message exactly.
std::string not_private(const std::string& p) {
    return p + " is not a private folder of yours, so Kestrane does not use it";
}

}  // namespace

// Each case creates a file under the mount and trashes it, then checks the returned path, that the
// original is gone, and the exact .trashinfo text, whose Path is relative to the volume's top
// folder.
TEST(TopTrash, MovesIntoTheVolumesOwnTrash) {
    Home h;
    Mount m;
    if (!m.ok()) GTEST_SKIP() << "cannot mount a tmpfs here";
    struct Case {
        const char* name;
        std::string rel;   // under the mount
        std::string want_path;
    };
    // In "encoded", the space, the two UTF-8 bytes, '%' and '+' are each percent-escaped in Path,
    // while the entry under files/ keeps the raw name.
    const Case cases[] = {
        {"nested", "dir/file.txt", "dir/file.txt"},
        {"directly in the top folder", "top.txt", "top.txt"},
        {"encoded", "dir/a b \xc3\xa9%+", "dir/a%20b%20%C3%A9%25%2B"},
        // Recorded relative all the same: an absolute Path would send the
        // item to the root folder when another program restores it.
        {"doubled slash after the top folder", "/twice.txt", "twice.txt"},
    };
    // Sets a fixed umask so the modes of the folders created do not depend on the caller's mask;
    // the old mask is restored after the loop.
    mode_t old = ::umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = m / c.rel;
        testing_support::make_dirs(path.substr(0, path.rfind('/')));
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
        auto moved = sys::move_to_trash(path, h.env());
        ASSERT_TRUE(moved.has_value()) << moved.error();
        // The trashed name is the last component of rel, so "dir/file.txt" gives "file.txt". With
        // no slash, rfind returns npos and npos + 1 wraps to 0, so the whole rel is used.
        std::string name = c.rel.substr(c.rel.rfind('/') + 1);
        EXPECT_EQ(*moved, m / (OWN + "/files/" + name));
        EXPECT_FALSE(exists(path));
        EXPECT_EQ(read_text(m / (OWN + "/info/" + name + ".trashinfo")),
                  "[Trash Info]\nPath=" + c.want_path + "\nDeletionDate=" + fixed_date() + "\n");
    }
    ::umask(old);
    // After all the moves, the trash folder and both of its subfolders must be private to the
    // owner.
    for (const std::string& p : {m / OWN, m / (OWN + "/files"), m / (OWN + "/info")}) EXPECT_EQ(mode_of(p), 0700u) << p;
    // The home trash must stay empty, which shows the item's own volume chose the destination.
    EXPECT_EQ(testing_support::names_in(h.files()), std::vector<std::string>{}) << "the home trash was used";
}

// A relative item path is resolved against the working directory, but Path is still recorded
// relative to the volume's top folder: "sub/f" run from dir gives "dir/sub/f".
TEST(TopTrash, RelativePathAndPutBack) {
    Home h;
    Mount m;
    if (!m.ok()) GTEST_SKIP() << "cannot mount a tmpfs here";
    std::string dir = m / "dir";
    testing_support::make_dirs(dir + "/sub");
    int fd = ::open((dir + "/sub/f").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // Saves the working directory so the process can return to it; getcwd with a null buffer
    // allocates, and std::free releases it.
    char* cwd = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    auto moved = sys::move_to_trash("sub/f", h.env());
    // Returns to the saved directory before moved is checked, so a failed assertion cannot leave
    // later tests in dir.
    ASSERT_EQ(::chdir(cwd), 0);
    std::free(cwd);
    ASSERT_TRUE(moved.has_value()) << moved.error();
    EXPECT_EQ(read_text(m / (OWN + "/info/f.trashinfo")),
              "[Trash Info]\nPath=dir/sub/f\nDeletionDate=" + fixed_date() + "\n");

    // Removing dir first means put_back must recreate dir/sub for the item to exist again.
    testing_support::remove_all(dir);
    auto back = sys::put_back(*moved, dir + "/sub/f");
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_TRUE(exists(dir + "/sub/f"));
    // After the put-back, both info and files are empty, so the record and the item leave
    // together.
    EXPECT_EQ(testing_support::names_in(m / (OWN + "/info")), std::vector<std::string>{});
    EXPECT_EQ(testing_support::names_in(m / (OWN + "/files")), std::vector<std::string>{});
}

// Each case prepares a volume that must be refused. The move must fail with the exact message,
// keep the item, write no record and leave the mode of any existing trash folder unchanged.
TEST(TopTrash, Refusals) {
    struct Case {
        const char* name;
        // setup returns the path to move; want builds the expected error from the same fresh
        // mount.
        std::string (*setup)(const Mount& m);  // returns the item to move
        std::string (*want)(const Mount& m);
    };
    const Case cases[] = {
        {"trash folder open to others",
         [](const Mount& m) {
             ::mkdir((m / OWN).c_str(), 0700);
             ::chmod((m / OWN).c_str(), 0755);
             return m / "item";
         },
         [](const Mount& m) { return not_private(m / OWN); }},
        {"trash folder is a symbolic link to a private folder",
         [](const Mount& m) {
             ::mkdir((m / "real").c_str(), 0700);
             (void)!::symlink((m / "real").c_str(), (m / OWN).c_str());
             return m / "item";
         },
         [](const Mount& m) { return not_private(m / OWN); }},
        {"trash folder belongs to another user",
         [](const Mount& m) {
             ::mkdir((m / OWN).c_str(), 0700);
             (void)!::chown((m / OWN).c_str(), testing_support::NOBODY, testing_support::NOBODY);
             return m / "item";
         },
         [](const Mount& m) { return not_private(m / OWN); }},
        {"files open to group",
         [](const Mount& m) {
             ::mkdir((m / OWN).c_str(), 0700);
             ::mkdir((m / (OWN + "/files")).c_str(), 0700);
             ::chmod((m / (OWN + "/files")).c_str(), 0750);
             return m / "item";
         },
         [](const Mount& m) { return not_private(m / (OWN + "/files")); }},
        {"info is a symbolic link",
         [](const Mount& m) {
             ::mkdir((m / OWN).c_str(), 0700);
             ::mkdir((m / "elsewhere").c_str(), 0700);
             (void)!::symlink((m / "elsewhere").c_str(), (m / (OWN + "/info")).c_str());
             return m / "item";
         },
         [](const Mount& m) { return not_private(m / (OWN + "/info")); }},
        {"the volume's trash itself",
         [](const Mount& m) {
             ::mkdir((m / OWN).c_str(), 0700);
             // Trashing the trash folder itself, or an entry under its files folder, is refused as
             // already in the Trash.
             return m / OWN;
         },
         [](const Mount& m) { return m / OWN + " is already in the Trash"; }},
        {"an item in it",
         [](const Mount& m) {
             ::mkdir((m / OWN).c_str(), 0700);
             ::mkdir((m / (OWN + "/files")).c_str(), 0700);
             ::mkdir((m / (OWN + "/files/old")).c_str(), 0700);
             return m / (OWN + "/files/old");
         },
         [](const Mount& m) { return m / (OWN + "/files/old") + " is already in the Trash"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Home and Mount for each case, so folders left by one case cannot affect the
        // next.
        Home h;
        Mount m;
        if (!m.ok()) GTEST_SKIP() << "cannot mount a tmpfs here";
        ::close(::open((m / "item").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644));
        std::string path = c.setup(m);
        // Mode of OWN before the move; 0 when setup made no such folder.
        mode_t before = mode_of(m / OWN);
        auto moved = sys::move_to_trash(path, h.env());
        ASSERT_FALSE(moved.has_value()) << *moved;
        EXPECT_EQ(moved.error(), c.want(m));
        EXPECT_TRUE(exists(m / "item"));
        EXPECT_TRUE(exists(path));
        EXPECT_EQ(testing_support::names_in(m / (OWN + "/info")), std::vector<std::string>{});
        EXPECT_EQ(mode_of(m / OWN), before) << "an existing folder was changed";
    }
}

// The injected filesystem lets two stat calls succeed and makes the third fail with EACCES. The
// move must then fail while searching for the top folder and leave the item where it was.
TEST(TopTrash, TopFolderNotFound) {
    Home h;
    Mount m;
    if (!m.ok()) GTEST_SKIP() << "cannot mount a tmpfs here";
    std::string path = m / "item";
    ::close(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644));
    FailingFs fs;
    fs.fail_op = Op::Stat;
    fs.fail_errno = EACCES;
    fs.skip = 2;  // the item and the home folder; the walk's first step fails
    auto moved = sys::move_to_trash(path, h.env(fs));
    ASSERT_FALSE(moved.has_value());
    EXPECT_EQ(moved.error(), "could not find the drive's top folder");
    EXPECT_TRUE(exists(path));
}

// A child runs with NOBODY as both its uid and env.uid. The top folder is 0755 and, per the
// comment below, owned by root, so the child cannot create its trash folder there. The error must
// name that folder and the operating system's permission-denied error.
TEST(TopTrash, AnotherUserCannotMakeItsTrash) {
    Home h;
    Mount m;
    if (!m.ok()) GTEST_SKIP() << "cannot mount a tmpfs here";
    // The top folder belongs to root and is closed to others for writing.
    ASSERT_EQ(::chmod(m.holder().c_str(), 0755), 0);
    std::string path = m / "item";
    ::close(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644));
    std::string want = "Kestrane could not make " + m.path() + "/.Trash-65534: Permission denied (os error 13)";
    sys::TrashEnv env = h.env();
    env.uid = testing_support::NOBODY;
    int status = testing_support::run_as(testing_support::NOBODY, testing_support::NOBODY, [&] {
        auto moved = sys::move_to_trash(path, env);
        // The lambda's result becomes the child's status: 0 only for the exact expected failure.
        return !moved.has_value() && moved.error() == want ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(exists(path));
}

// A volume's Trash is away while the volume is not mounted where it was:
// its top folder is then a plain folder of the volume above, or missing.
// A Trash of any other name is a home Trash and never away by this test.
TEST(TopTrash, AVolumesTrashIsAwayWhileTheVolumeIs) {
    VolumeThatGoes v;
    if (!v.ok()) GTEST_SKIP() << "cannot mount a tmpfs here";
    // Creates both layouts, .Trash-<uid> and .Trash/<uid>, while the volume is mounted.
    testing_support::make_dirs(v / ".Trash-0/files");
    testing_support::make_dirs(v / ".Trash/1000/files");
    TempDir other;
    const std::string home_trash = other.mkdir("home/.local/share/Trash");
    struct Case {
        const char* name;
        std::string trash;
        bool mounted, away;
    };
    const Case cases[] = {
        {".Trash-<uid>, mounted", v / ".Trash-0", true, false},
        {".Trash/<uid>, mounted", v / ".Trash/1000", true, false},
        {".Trash-<uid>, unmounted", v / ".Trash-0", false, true},
        {".Trash/<uid>, unmounted", v / ".Trash/1000", false, true},
        {"its top folder missing", other.path() + "/gone/.Trash-0", false, true},
        {"the root's own", "/.Trash-0", false, false},
        {"a home Trash", home_trash, false, false},
        {"a home Trash whose folder is missing", other.path() + "/nobody/.local/share/Trash", false, false},
        {"another name", v.path() + "/.Trash-x", false, false},
    };
    // Cases run in order, and each first mounts or unmounts v. Unmounted cases therefore see the
    // plain folder beneath the mount point, where these trash folders do not exist.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.mounted) {
            ASSERT_TRUE(v.mount());
        } else {
            v.unmount();
        }
        EXPECT_EQ(sys::trash_away(c.trash), c.away);
    }
    // A link where the top folder was is not it.
    v.unmount();
    TempDir links;
    ASSERT_EQ(::symlink(v.path().c_str(), (links.path() + "/top").c_str()), 0);
    ASSERT_TRUE(v.mount());
    // Although the volume is mounted at the link's target, a trash reached through the link still
    // counts as away.
    EXPECT_TRUE(sys::trash_away(links.path() + "/top/.Trash-0"));
}
