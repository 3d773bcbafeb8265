// Moves on file systems that refuse the no-replace flag of rename (many
// FUSE file systems, NFS): whatever another program saves under the names a
// move uses, at whatever step of it, is never lost, and what the move says
// is what happened.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "system/dir.h"
#include "system/trash.h"
#include "tests/system/trash_support.h"

using namespace trash_test;

namespace {

const std::string ITEM = "the item";
const std::string SAVED = "what the other program saved";

// The content of every file below `root`, a folder's "mark" file included.
std::multiset<std::string> contents(const std::string& root) {
    std::multiset<std::string> out;
    DIR* d = ::opendir(root.c_str());
    if (!d) return out;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = root + "/" + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            for (const std::string& c : contents(path)) out.insert(c);
        } else if (S_ISREG(st.st_mode)) {
            out.insert(read_text(path));
        }
    }
    ::closedir(d);
    return out;
}

// What a path holds: a file's text, a folder's mark, or nothing.
std::optional<std::string> held(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    if (S_ISDIR(st.st_mode)) {
        if (!exists(path + "/mark")) return std::string();
        return read_text(path + "/mark");
    }
    return read_text(path);
}

void make(const std::string& path, bool folder, const std::string& text) {
    if (folder) {
        ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
        testing_support::write_deep(path + "/mark", text);
    } else {
        testing_support::write_deep(path, text);
    }
}

// A program saving as editors do: the new content written beside the name,
// then renamed over it. Over a folder the rename fails, and the save stays
// beside it; where the folder is missing there is nothing to save.
bool save_over(const std::string& path) {
    const std::string beside = path + ".saving";
    int fd = ::open(beside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool written = ::write(fd, SAVED.data(), SAVED.size()) == static_cast<ssize_t>(SAVED.size());
    ::close(fd);
    (void)::rename(beside.c_str(), path.c_str());
    return written;
}

sys::Ident ident(const std::string& path) {
    struct statx sx {};
    EXPECT_EQ(::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx), 0);
    return sys::ident_of(sx);
}

int open_dir(const std::string& path) { return ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }

}  // namespace

// The move itself, from a/x to b/x, for files, symbolic links and folders,
// with another program saving under either name before any one of its calls.
TEST(MoveNoReplace, WhatAnotherProgramSavesMeanwhileIsNeverLost) {
    enum class Kind { File, Link, Folder };
    struct Case {
        const char* name;
        Kind kind;
        bool at_target;  // the other program saves under b/x, else under a/x
    };
    const Case cases[] = {
        {"file, saved under its new name", Kind::File, true},
        {"file, saved under its old name", Kind::File, false},
        {"symbolic link, saved under its new name", Kind::Link, true},
        {"symbolic link, saved under its old name", Kind::Link, false},
        {"folder, saved under its new name", Kind::Folder, true},
        {"folder, saved under its old name", Kind::Folder, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int steps = -1;
        for (int k = -1; k <= steps; ++k) {
            SCOPED_TRACE("saved before call " + std::to_string(k));
            TempDir t;
            const std::string a = t.mkdir("a"), b = t.mkdir("b");
            if (c.kind == Kind::Link) {
                ASSERT_EQ(::symlink(ITEM.c_str(), (a + "/x").c_str()), 0);
            } else {
                make(a + "/x", c.kind == Kind::Folder, ITEM);
            }
            const sys::Ident want = ident(a + "/x");
            FailingFs fs;
            fs.no_noreplace = true;
            int call = 0;
            const std::string target = (c.at_target ? b : a) + "/x";
            fs.before_call = [&](Op, const std::string&) {
                if (call++ == k) save_over(target);
            };
            const int from = open_dir(a), to = open_dir(b);
            auto moved = sys::move_noreplace(fs, from, "x", to, "x", want);
            ::close(from);
            ::close(to);
            if (k == -1) {
                // The count, without a saver: the move went through.
                ASSERT_TRUE(moved.has_value());
                steps = call;
                continue;
            }
            const std::multiset<std::string> all = contents(t.path());
            // A save that was made is somewhere, whole.
            EXPECT_EQ(all.count(SAVED), call > k ? 1u : 0u);
            auto is_item = [&](const std::string& p) { return exists(p) && sys::same_item(want, ident(p)); };
            const bool at_a = is_item(a + "/x"), at_b = is_item(b + "/x");
            const std::optional<std::string> aside = moved ? moved->stray : moved.error().kept_as;
            const bool kept = !moved && aside && is_item(a + "/" + *aside);
            // The item is in one place (never two names, never two copies);
            // only the other program, saving over its old name before the
            // move took it, can drop it, and then nothing moved.
            EXPECT_LE(int(at_a) + int(at_b) + int(kept), 1);
            if (c.kind != Kind::Link) {
                EXPECT_EQ(all.count(ITEM), at_a || at_b || kept ? 1u : 0u);
            }
            if (!at_a && !at_b && !kept) {
                if (c.at_target) {
                    // A save over the new name after the move's last check,
                    // right before it lets go of the old name, replaces the
                    // moved item as it would a moment after any move.
                    EXPECT_TRUE(moved.has_value());
                    EXPECT_EQ(k, call - 1) << "a save under the new name before that never drops the item";
                    continue;
                }
                ASSERT_FALSE(moved.has_value());
                EXPECT_EQ(moved.error().why, sys::NotMoved::Why::Changed);
                continue;
            }
            if (moved) {
                // Moved: the item left its old name. Only where another
                // program saved under one of the names may b/x hold
                // something else, which the caller checks.
                EXPECT_FALSE(at_a && !c.at_target);
                if (aside) {
                    EXPECT_EQ(held(a + "/" + *aside), SAVED);
                }
            } else if (!kept) {
                EXPECT_TRUE(at_a) << "nothing moved";
            }
        }
    }
}

// The same through the Trash: a move into it, a put back, and the move back
// of a neighbour that was swapped in for a folder while it moved; another
// program saves under the old or the new name before any one call. What it
// saved is never lost, the item is never lost nor doubled, every record in
// info/ has its entry and every entry of the item its record, and what the
// call says is what happened.
TEST(TrashWithoutNoReplace, WhatAnotherProgramSavesMeanwhileIsNeverLost) {
    enum class Way { Move, PutBack, MoveBack };
    struct Case {
        const char* name;
        Way way;
        bool folder;
        bool at_new;  // the other program saves under the name the entry goes to
    };
    const Case cases[] = {
        {"move a file, saved under its name in the Trash", Way::Move, false, true},
        {"move a file, saved under its own name", Way::Move, false, false},
        {"move a folder, saved under its name in the Trash", Way::Move, true, true},
        {"move a folder, saved under its own name", Way::Move, true, false},
        {"put back a file, saved under its original name", Way::PutBack, false, true},
        {"put back a file, saved under its name in the Trash", Way::PutBack, false, false},
        {"put back a folder, saved under its original name", Way::PutBack, true, true},
        {"put back a folder, saved under its name in the Trash", Way::PutBack, true, false},
        {"move back a neighbour, saved under its own name", Way::MoveBack, true, true},
        {"move back a neighbour, saved under its name in the Trash", Way::MoveBack, true, false},
    };
    const std::string NEIGHBOUR = "the neighbour";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int steps = -1;
        for (int k = -1; k <= steps; ++k) {
            SCOPED_TRACE("saved before call " + std::to_string(k));
            Home h;
            const std::string original = h / "d/x";
            const std::string in_trash = h.files() + "/x";
            h.mkdir("d");
            make(original, c.folder, ITEM);
            if (c.way == Way::MoveBack) make(h / "d/other", true, NEIGHBOUR);
            if (c.way == Way::PutBack) {
                ASSERT_TRUE(sys::move_to_trash(original, h.env()).has_value());
            } else {
                h.mkdir(".local/share/Trash/files");
                h.mkdir(".local/share/Trash/info");
            }
            const std::string moving = c.way == Way::MoveBack ? NEIGHBOUR : ITEM;
            const std::string to_name = c.way == Way::Move ? in_trash : original;
            const std::string from_name = c.way == Way::Move ? original : in_trash;
            const std::string target = c.at_new ? to_name : from_name;

            FailingFs fs;
            fs.no_noreplace = true;
            int call = 0, renames = 0, last_step = -1;
            bool saved = false;
            fs.before_call = [&](Op op, const std::string& name) {
                // The neighbour takes the folder's name right before the
                // rename that moves it.
                if (c.way == Way::MoveBack && op == Op::Rename && ++renames == 2) {
                    ASSERT_EQ(::renameat2(AT_FDCWD, original.c_str(), AT_FDCWD, (h / "d/other").c_str(),
                                          RENAME_EXCHANGE),
                              0);
                }
                // The old name of a file goes last: from there on it has
                // moved, and a save over its new name replaces it as a save
                // a moment after any move would.
                if (op == Op::Unlink && last_step < 0 && sys::is_temp_name(name, "x")) last_step = call;
                if (call++ == k) saved = save_over(target);
            };
            // The item as the caller knows it, as a plan or a receipt does.
            const sys::Ident expect = ident(c.way == Way::PutBack ? in_trash : original);
            std::optional<std::string> failure, moved_to;
            if (c.way == Way::PutBack) {
                auto back = sys::put_back(in_trash, original, h.env(fs), expect);
                if (!back) failure = back.error();
            } else {
                auto moved = sys::move_to_trash(original, h.env(fs), c.way == Way::Move ? std::optional(expect) : std::nullopt);
                if (moved) moved_to = *moved;
                else failure = moved.error();
            }
            if (k == -1) {
                ASSERT_EQ(failure.has_value(), c.way == Way::MoveBack) << failure.value_or("");
                steps = call;
                continue;
            }
            SCOPED_TRACE(failure.value_or("went through"));
            const std::multiset<std::string> all = contents(h.dir().path());
            EXPECT_EQ(all.count(SAVED), saved ? 1u : 0u) << "what the other program saved is kept";
            EXPECT_LE(all.count(moving), 1u);
            if (c.way == Way::MoveBack) {
                EXPECT_EQ(all.count(ITEM), 1u);
            }
            const bool after_move = c.at_new && last_step >= 0 && k >= last_step;
            if (all.count(moving) == 0) {
                // Only a save over the entry's own name before it moved, or
                // over its new name once it had moved, replaces it.
                EXPECT_TRUE(c.at_new ? after_move : failure.has_value());
            }
            for (const std::string& n : testing_support::names_in(h.info())) {
                EXPECT_TRUE(exists(h.files() + "/" + n.substr(0, n.size() - 10))) << "a record without its entry: " << n;
            }
            for (const std::string& n : testing_support::names_in(h.files())) {
                if (held(h.files() + "/" + n) == moving) {
                    EXPECT_TRUE(exists(h.info() + "/" + n + ".trashinfo")) << "an entry without its record: " << n;
                }
            }
            if (!failure && c.way == Way::Move && !after_move) {
                EXPECT_EQ(held(*moved_to), ITEM);
            }
            if (!failure && c.way == Way::PutBack && !after_move) {
                EXPECT_EQ(held(original), ITEM);
            }
            if (!failure && c.way == Way::PutBack) {
                EXPECT_FALSE(exists(h.info() + "/x.trashinfo"));
            }
        }
    }
}

// A file system that refuses links as well: nothing moves, and the words
// say why. Another user's file refused by the protected-links rule is the
// system's own answer.
TEST(TrashWithoutNoReplace, AVolumeWithoutLinksMovesNothing) {
    const std::string words(sys::CANNOT_LINK);
    struct Case {
        const char* name;
        int error;
        bool others_file;
        std::string text;
    };
    const Case cases[] = {
        {"links not supported", EOPNOTSUPP, false, words},
        {"no link call", ENOSYS, false, words},
        {"no more links", EMLINK, false, words},
        {"links refused on one's own file", EPERM, false, words},
        {"another user's file", EPERM, true, "Operation not permitted (os error 1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home h;
        const std::string item = h.write("d/x", ITEM);
        const std::string put = h.write("d/y", "put back");
        auto trashed = sys::move_to_trash(put, h.env());
        ASSERT_TRUE(trashed.has_value());
        if (c.others_file) {
            ASSERT_EQ(::lchown(item.c_str(), 4242, 4242), 0);
            ASSERT_EQ(::lchown(trashed->c_str(), 4242, 4242), 0);
        }
        FailingFs fs;
        fs.no_noreplace = true;
        fs.fail_op = Op::Link;
        fs.fail_errno = c.error;

        auto moved = sys::move_to_trash(item, h.env(fs));
        ASSERT_FALSE(moved.has_value());
        EXPECT_EQ(moved.error(), c.text);
        EXPECT_EQ(held(item), ITEM);
        EXPECT_EQ(testing_support::names_in(h.info()), std::vector<std::string>{"y.trashinfo"});

        auto back = sys::put_back(*trashed, put, h.env(fs));
        ASSERT_FALSE(back.has_value());
        EXPECT_EQ(back.error(), c.text);
        EXPECT_FALSE(exists(put));
        EXPECT_EQ(held(*trashed), "put back");
        EXPECT_EQ(testing_support::names_in(h.files()), std::vector<std::string>{"y"});
        EXPECT_EQ(testing_support::names_in(h.info()), std::vector<std::string>{"y.trashinfo"});
    }
}
