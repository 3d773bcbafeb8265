// Moves on file systems that refuse the no-replace flag of rename (many
// FUSE file systems, NFS), some of which give each name of a file its own
// inode number (sshfs, unionfs-fuse): whatever another program saves under
// the names a move uses, at whatever step of it, is never lost, nothing of
// anyone else's is removed, the item keeps exactly one name, and what the
// move says is what happened.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/paths.h"
#include "base/text.h"
#include "system/dir.h"
#include "system/trash.h"
#include "tests/system/trash_support.h"

using namespace trash_test;

namespace {

const std::string ITEM = "the item";
const std::string SAVED = "what the other program saved";

// The content of every file below `root`, one for each name (a second name
// of one file counts twice), a folder's "mark" file included.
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

// Every name below `root` of the form a placeholder or a private second
// name has (name.<tag>.tmp), as paths.
std::vector<std::string> stages_in(const std::string& root) {
    std::vector<std::string> out;
    for (const std::string& name : testing_support::names_in(root)) {
        const std::string path = root + "/" + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (name.ends_with(".tmp") && name.size() > 21 && name[name.size() - 21] == '.') out.push_back(path);
        if (S_ISDIR(st.st_mode))
            for (const std::string& p : stages_in(path)) out.push_back(p);
    }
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

// Another program moving a file of its own to the Trash as the Trash's
// rules have it: the name reserved by its record, made exclusively, and
// the file renamed there (a plain rename: it lacks the flag as well).
bool trash_as_the_rules_say(const testing_support::Home& h, const std::string& name) {
    const std::string file = h / "theirs";
    if (!save_over(file)) return false;
    for (int k = 0; k < 100; ++k) {
        const std::string n = k == 0 ? name : name + "." + std::to_string(k);
        struct stat st;
        if (::lstat((h.files() + "/" + n).c_str(), &st) == 0) continue;
        int fd = ::open((h.info() + "/" + n + ".trashinfo").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) continue;
        const std::string record = sys::info_text(file, testing_support::fixed_date());
        EXPECT_EQ(::write(fd, record.data(), record.size()), static_cast<ssize_t>(record.size()));
        ::close(fd);
        return ::rename(file.c_str(), (h.files() + "/" + n).c_str()) == 0;
    }
    return false;
}

// The file d/x of the home, holding `text` and last changed at `when`
// where given, moved to the home's Trash: its path there.
std::string trashed_file(const testing_support::Home& h, const std::string& text,
                         std::optional<struct timespec> when = std::nullopt) {
    h.mkdir("d");
    const std::string original = h / "d/x";
    make(original, false, text);
    if (when) {
        const struct timespec times[2] = {*when, *when};
        EXPECT_EQ(::utimensat(AT_FDCWD, original.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
    auto trashed = sys::move_to_trash(original, h.env());
    EXPECT_TRUE(trashed.has_value()) << trashed.error();
    return trashed.value_or(std::string());
}

sys::Ident ident(sys::Fs& fs, const std::string& path) {
    auto sx = fs.statx_at(AT_FDCWD, path, false);
    EXPECT_TRUE(sx.has_value()) << path;
    return sx ? sys::ident_of(*sx) : sys::Ident{};
}

int open_dir(const std::string& path) { return ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }

// Every record in info/ has its entry in files/, and every entry its record,
// but what another program saved in files/ against the Trash's rules.
void expect_records_match(const testing_support::Home& h) {
    for (const std::string& n : testing_support::names_in(h.info())) {
        EXPECT_TRUE(exists(h.files() + "/" + n.substr(0, n.size() - 10))) << "a record without its entry: " << n;
    }
    for (const std::string& n : testing_support::names_in(h.files())) {
        if (held(h.files() + "/" + n) == SAVED) continue;
        EXPECT_TRUE(exists(h.info() + "/" + n + ".trashinfo")) << "an entry without its record: " << n;
    }
}

}  // namespace

// The move itself, from a/x to a name another program may write, b/x, for
// files, symbolic links and folders, with another program saving under
// either name before any one of its calls, on a volume that links as usual
// and on one whose names have numbers of their own.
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
    for (const bool own_numbers : {false, true}) {
        SCOPED_TRACE(own_numbers ? "each name its own number" : "links share a number");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            int steps = -1, linked_at = -1;
            for (int k = -1; k <= steps; ++k) {
                SCOPED_TRACE("saved before call " + std::to_string(k));
                TempDir t;
                const std::string a = t.mkdir("a"), b = t.mkdir("b");
                if (c.kind == Kind::Link) {
                    ASSERT_EQ(::symlink(ITEM.c_str(), (a + "/x").c_str()), 0);
                } else {
                    make(a + "/x", c.kind == Kind::Folder, ITEM);
                }
                FailingFs fs;
                fs.no_noreplace = true;
                fs.names_own_numbers = own_numbers;
                const sys::Ident want = ident(fs, a + "/x");
                int call = 0;
                bool saved = false;
                const std::string target = (c.at_target ? b : a) + "/x";
                fs.before_call = [&](Op op, const std::string& name) {
                    // The link that gives the item its new name, from its stage.
                    if (k == -1 && op == Op::Link && sys::is_temp_name(name, "x")) linked_at = call;
                    if (call++ == k) saved = save_over(target);
                };
                const int from = open_dir(a), to = open_dir(b);
                auto moved = sys::move_noreplace(fs, from, "x", to, "x", want, sys::Dest::Open);
                ::close(from);
                ::close(to);
                if (k == -1) {
                    // The count, without a saver: the move went through.
                    ASSERT_TRUE(moved.has_value());
                    EXPECT_FALSE(moved->second_name);
                    steps = call;
                    continue;
                }
                const std::multiset<std::string> all = contents(t.path());
                EXPECT_EQ(all.count(SAVED), saved ? 1u : 0u) << "a save made is somewhere, whole";
                auto is_item = [&](const std::string& p) {
                    if (c.kind != Kind::Link) return held(p) == ITEM;
                    char buf[64];
                    const ssize_t n = ::readlink(p.c_str(), buf, sizeof buf);
                    return n > 0 && std::string(buf, static_cast<size_t>(n)) == ITEM;
                };
                const bool at_a = is_item(a + "/x"), at_b = is_item(b + "/x");
                const std::optional<std::string> kept = moved ? std::nullopt : moved.error().kept_as;
                const bool kept_item = kept && is_item(b + "/" + *kept);
                // The item is under one name (never two, never two copies).
                EXPECT_LE(int(at_a) + int(at_b) + int(kept_item), 1);
                if (c.kind != Kind::Link) {
                    EXPECT_EQ(all.count(ITEM), at_a || at_b || kept_item ? 1u : 0u);
                }
                // Nothing of the move's own is left but what the failure names.
                for (const std::string& stage : stages_in(t.path())) {
                    EXPECT_TRUE(kept && stage == b + "/" + *kept) << "left behind: " << stage;
                }
                if (!at_a && !at_b && !kept_item) {
                    if (c.at_target) {
                        // Only a save over the new name once the item has it
                        // replaces the moved item, as it would a moment after
                        // any move.
                        EXPECT_TRUE(moved.has_value());
                        if (c.kind != Kind::Folder) {
                            EXPECT_GT(k, linked_at);
                        }
                        continue;
                    }
                    // Only a save over the old name before the move took it.
                    ASSERT_FALSE(moved.has_value());
                    EXPECT_EQ(moved.error().why, sys::NotMoved::Why::Changed);
                    continue;
                }
                if (moved) {
                    EXPECT_FALSE(at_a) << "moved, yet still under its old name";
                } else if (!kept) {
                    EXPECT_TRUE(at_a) << "nothing moved";
                }
            }
        }
    }
}

// The same through the Trash: a move into it, a put back, and the move back
// of a neighbour that was swapped in for the item while it moved. Another
// program saves under the old or the new name, or a name of its own in the
// folder a placeholder is made in, before any one call; in the Trash it
// keeps the Trash's rules, which no program that puts things there can
// break without risking what others put there. What it saved is never
// lost, the item is never lost nor doubled, every record in info/ has its
// entry and every entry its record, nothing of the move's own is left but
// what the words name, and what the call says is what happened.
TEST(TrashWithoutNoReplace, WhatAnotherProgramSavesMeanwhileIsNeverLost) {
    enum class Way { Move, PutBack, MoveBack };
    enum class Where { Old, New, Beside };
    struct Case {
        const char* name;
        Way way;
        bool folder;
        Where where;
    };
    const Case cases[] = {
        {"move a file, another item trashed under its name", Way::Move, false, Where::New},
        {"move a file, saved under its own name", Way::Move, false, Where::Old},
        {"move a folder, another item trashed under its name", Way::Move, true, Where::New},
        {"move a folder, saved under its own name", Way::Move, true, Where::Old},
        {"put back a file, saved under its original name", Way::PutBack, false, Where::New},
        {"put back a file, saved under its name in the Trash", Way::PutBack, false, Where::Old},
        {"put back a file, saved beside its original", Way::PutBack, false, Where::Beside},
        {"put back a folder, saved under its original name", Way::PutBack, true, Where::New},
        {"put back a folder, saved under its name in the Trash", Way::PutBack, true, Where::Old},
        {"move back a neighbour, saved under its own name", Way::MoveBack, false, Where::New},
        {"move back a neighbour, saved under its name in the Trash", Way::MoveBack, false, Where::Old},
        {"move back a neighbour, saved beside its own name", Way::MoveBack, false, Where::Beside},
        {"move back a neighbour folder, saved under its own name", Way::MoveBack, true, Where::New},
    };
    const std::string NEIGHBOUR = "the neighbour";
    for (const bool own_numbers : {false, true}) {
        SCOPED_TRACE(own_numbers ? "each name its own number" : "links share a number");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            int steps = -1, linked_at = -1;
            for (int k = -1; k <= steps; ++k) {
                SCOPED_TRACE("saved before call " + std::to_string(k));
                Home h;
                const std::string original = h / "d/x";
                const std::string in_trash = h.files() + "/x";
                h.mkdir("d");
                make(original, c.folder, ITEM);
                if (c.way == Way::MoveBack) make(h / "d/other", c.folder, NEIGHBOUR);
                if (c.way == Way::PutBack) {
                    ASSERT_TRUE(sys::move_to_trash(original, h.env()).has_value());
                } else {
                    h.mkdir(".local/share/Trash/files");
                    h.mkdir(".local/share/Trash/info");
                }
                const std::string moving = c.way == Way::MoveBack ? NEIGHBOUR : ITEM;
                const std::string to_name = c.way == Way::Move ? in_trash : original;
                const std::string from_name = c.way == Way::Move ? original : in_trash;

                FailingFs fs;
                fs.no_noreplace = true;
                fs.names_own_numbers = own_numbers;
                // The item as the caller knows it, as a plan or a receipt does.
                const sys::Ident expect = ident(fs, c.way == Way::PutBack ? in_trash : original);
                int call = 0, renames = 0, swap_call = -1;
                bool saved = false, item_replaced = false;
                fs.before_call = [&](Op op, const std::string& name) {
                    // The neighbour takes the item's name right before the
                    // rename that moves it into the Trash.
                    if (c.way == Way::MoveBack && op == Op::Rename && ++renames == 2) {
                        ASSERT_EQ(::renameat2(AT_FDCWD, original.c_str(), AT_FDCWD, (h / "d/other").c_str(),
                                              RENAME_EXCHANGE),
                                  0);
                        swap_call = call;
                    }
                    if (k == -1 && op == Op::Link && sys::is_temp_name(name, "x")) linked_at = call;
                    if (call++ != k) return;
                    // The neighbour's name in the Trash is there only once it
                    // moved in; a program saving there before would break the
                    // Trash's rules.
                    if (c.way == Way::MoveBack && c.where == Where::Old && (swap_call < 0 || k <= swap_call)) return;
                    if (c.where == Where::Beside) {
                        saved = save_over(h / "d/notes");
                    } else if (c.way == Way::Move && c.where == Where::New) {
                        saved = trash_as_the_rules_say(h, "x");
                    } else {
                        saved = save_over(c.where == Where::New ? to_name : from_name);
                        // Before the swap the item itself has the name the
                        // neighbour goes back to.
                        item_replaced =
                            saved && !c.folder && c.way == Way::MoveBack && c.where == Where::New && swap_call < 0;
                    }
                };
                std::optional<std::string> failure, moved_to;
                if (c.way == Way::PutBack) {
                    auto back = sys::put_back(in_trash, original, h.env(fs), expect);
                    if (!back) failure = back.error().text;
                } else {
                    auto moved = sys::move_to_trash(original, h.env(fs),
                                                    c.way == Way::Move ? std::optional(expect) : std::nullopt);
                    if (moved) moved_to = *moved;
                    else failure = moved.error();
                }
                if (k == -1) {
                    ASSERT_EQ(failure.has_value(), c.way == Way::MoveBack) << failure.value_or("");
                    if (c.way == Way::MoveBack) {
                        EXPECT_EQ(*failure, sys::CHANGED_ON_THE_WAY);
                    }
                    steps = call;
                    continue;
                }
                SCOPED_TRACE(failure.value_or("went through"));
                SCOPED_TRACE("linked at " + std::to_string(linked_at));
                const std::multiset<std::string> all = contents(h.dir().path());
                EXPECT_EQ(all.count(SAVED), saved ? 1u : 0u) << "what the other program saved is kept";
                EXPECT_LE(all.count(moving), 1u) << "one name of the item, at most";
                if (c.way == Way::MoveBack) {
                    EXPECT_EQ(all.count(ITEM), item_replaced ? 0u : 1u);
                }
                // A save over the original name once the item has it replaces
                // it, as a save a moment after any move would.
                const bool after_move = !c.folder && c.where == Where::New && c.way != Way::Move && k > linked_at;
                if (all.count(moving) == 0) {
                    // Only a save over the entry's own name before it moved,
                    // or over its new name once it had moved, replaces it.
                    // The neighbour's own name before it moved is the one it
                    // goes back to.
                    const bool before_it_moved =
                        c.where == Where::Old || (c.way == Way::MoveBack && c.where == Where::New && k <= swap_call);
                    EXPECT_TRUE(after_move || before_it_moved);
                    EXPECT_TRUE(after_move || failure.has_value());
                }
                expect_records_match(h);
                for (const std::string& stage : stages_in(h.dir().path())) {
                    EXPECT_TRUE(failure && failure->find(text::lossy_utf8(stage)) != std::string::npos)
                        << "left behind, and not named: " << stage;
                }
                if (!failure && c.way == Way::Move) {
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
}

// On a volume whose names have numbers of their own, without the no-replace
// flag: a move into the Trash, the move back of what took the item's place,
// and a put back each leave exactly one name of the item, where the call
// says, with every record matching and nothing else left in the Trash.
TEST(TrashWithoutNoReplace, NamesWithNumbersOfTheirOwnMoveAndComeBackWhole) {
    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "folder" : "file");
        Home h;
        const std::string original = h / "d/x";
        h.mkdir("d");
        make(original, folder, ITEM);
        FailingFs fs;
        fs.no_noreplace = true;
        fs.names_own_numbers = true;

        auto moved = sys::move_checked(original, h.env(fs));
        ASSERT_TRUE(moved.has_value()) << moved.error().text;
        EXPECT_EQ(moved->path, h.files() + "/x");
        EXPECT_EQ(held(moved->path), ITEM);
        EXPECT_FALSE(exists(original));
        EXPECT_EQ(testing_support::names_in(h.files()), std::vector<std::string>{"x"});
        expect_records_match(h);
        ASSERT_TRUE(moved->ident.has_value());
        // What was recorded is what lies there.
        EXPECT_TRUE(sys::same_item(*moved->ident, ident(fs, moved->path)));

        // Put back takes out the entry recorded, and leaves nothing.
        auto back = sys::put_back(moved->path, original, h.env(fs), moved->ident);
        ASSERT_TRUE(back.has_value()) << back.error();
        EXPECT_EQ(held(original), ITEM);
        EXPECT_EQ(contents(h.dir().path()).count(ITEM), 1u);
        EXPECT_TRUE(testing_support::names_in(h.files()).empty());
        EXPECT_TRUE(testing_support::names_in(h.info()).empty());
        EXPECT_TRUE(stages_in(h.dir().path()).empty());

        // A neighbour swapped in for the item right before the rename goes
        // to the Trash in its place, and back under the name it left.
        make(h / "d/other", folder, "the neighbour");
        int renames = 0;
        fs.before_call = [&](Op op, const std::string&) {
            if (op == Op::Rename && ++renames == 2) {
                ASSERT_EQ(::renameat2(AT_FDCWD, original.c_str(), AT_FDCWD, (h / "d/other").c_str(), RENAME_EXCHANGE),
                          0);
            }
        };
        auto swapped = sys::move_to_trash(original, h.env(fs));
        ASSERT_FALSE(swapped.has_value());
        EXPECT_EQ(swapped.error(), sys::CHANGED_ON_THE_WAY);
        EXPECT_EQ(held(original), "the neighbour");
        EXPECT_EQ(held(h / "d/other"), ITEM);
        EXPECT_TRUE(testing_support::names_in(h.files()).empty());
        EXPECT_TRUE(testing_support::names_in(h.info()).empty());
        const std::multiset<std::string> all = contents(h.dir().path());
        EXPECT_EQ(all.count(ITEM), 1u);
        EXPECT_EQ(all.count("the neighbour"), 1u);
        EXPECT_TRUE(stages_in(h.dir().path()).empty());
    }
}

// Another program empties the Trash as a put back starts, right before any
// one of its calls, on a volume that shows the placeholder a failed rename
// was going to under another number than it was made with (unionfs-fuse):
// the put back is done or says why not, and leaves no placeholder of its
// own anywhere.
TEST(TrashWithoutNoReplace, AnEntryRemovedAsPutBackStartsLeavesNoPlaceholder) {
    int steps = -1;
    bool before_the_rename = false;  // a removal came between the placeholder and the rename onto it
    for (int k = -1; k <= steps; ++k) {
        SCOPED_TRACE("removed before call " + std::to_string(k));
        Home h;
        const std::string original = h / "d/x";
        const std::string trashed = trashed_file(h, ITEM);
        FailingFs fs;
        fs.no_noreplace = true;
        fs.numbers_by_name = true;
        fs.failed_rename_renumbers = true;
        int call = 0;
        bool removed = false;
        fs.before_call = [&](Op op, const std::string&) {
            if (call++ != k) return;
            removed = ::unlink(trashed.c_str()) == 0;
            before_the_rename = before_the_rename || (removed && op == Op::Close);
        };

        auto back = sys::put_back(trashed, original, h.env(fs));

        if (k == -1) {
            ASSERT_TRUE(back.has_value()) << back.error();
            steps = call;
            continue;
        }
        EXPECT_TRUE(stages_in(h.dir().path()).empty()) << "a placeholder is left";
        EXPECT_EQ(back.has_value(), !removed);
        if (back) {
            EXPECT_EQ(held(original), ITEM);
        } else {
            EXPECT_FALSE(exists(original));
            EXPECT_EQ(back.error().text.find(".tmp"), std::string::npos) << back.error();
        }
    }
    EXPECT_TRUE(before_the_rename);
}

// Where the rename onto the placeholder is refused, what lies there is told
// by its look alone: an empty regular file of the time the placeholder was
// made with, whatever number the volume shows it under now. It goes,
// unless the item was such a file itself when first seen: then nothing
// tells the two apart, and it stays, named in the words with the item.
// Nothing else moved: the item is in the Trash with its record.
TEST(TrashWithoutNoReplace, APlaceholderThatCannotBeToldFromTheItemStaysNamed) {
    // A volume whose clock gives the placeholder the item's time, as one
    // keeping whole seconds does within the second the item last changed.
    class SameSecond : public FailingFs {
    public:
        struct timespec at {};
        Result<file::Fd> create_at(int dir, const std::string& name, mode_t mode) override {
            auto made = FailingFs::create_at(dir, name, mode);
            const struct timespec times[2] = {at, at};
            if (made) {
                EXPECT_EQ(::futimens(made->get(), times), 0);
            }
            return made;
        }
    };
    const struct timespec SECOND = {1'600'000'000, 0};
    struct Case {
        const char* name;
        std::string content;
        bool same_time;
        bool stays;
    };
    const Case cases[] = {
        {"an empty item of another time", "", false, false},
        {"an item with content, of the placeholder's time", ITEM, true, false},
        {"an empty item of the placeholder's time", "", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home h;
        const std::string original = h / "d/x";
        const std::string trashed =
            trashed_file(h, c.content, c.same_time ? SECOND : timespec{SECOND.tv_sec - 60, 0});
        SameSecond fs;
        fs.at = SECOND;
        fs.no_noreplace = true;
        fs.numbers_by_name = true;
        fs.failed_rename_renumbers = true;
        fs.fail_op = Op::Rename;
        fs.fail_errno = EACCES;

        auto back = sys::put_back(trashed, original, h.env(fs));

        ASSERT_FALSE(back.has_value());
        const std::vector<std::string> left = stages_in(h.dir().path());
        if (c.stays) {
            ASSERT_EQ(left.size(), 1u);
            EXPECT_EQ(std::string(paths::parent(left[0])), h / "d");
            EXPECT_EQ(back.error().text, "Permission denied (os error 13); " + left[0] + " stays, as it may be " + trashed);
        } else {
            EXPECT_TRUE(left.empty());
            EXPECT_EQ(back.error().text, "Permission denied (os error 13)");
        }
        EXPECT_FALSE(exists(original));
        EXPECT_EQ(held(trashed), c.content);
        EXPECT_EQ(testing_support::names_in(h.info()), std::vector<std::string>{"x.trashinfo"});
    }
}

// A volume that refuses links as well: items move into the Trash all the
// same (the record reserves the name, so a plain rename replaces nothing),
// and a put back, which would need a link to come out without risk, moves
// nothing, leaves nothing and says why. Another user's file refused by the
// protected-links rule is the system's own answer.
TEST(TrashWithoutNoReplace, AVolumeWithoutLinksMovesInButNotOut) {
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
        for (const bool folder : {false, true}) {
            SCOPED_TRACE(folder ? "folder" : "file");
            Home h;
            h.mkdir("d");
            const std::string item = h / "d/x";
            make(item, folder, ITEM);
            if (c.others_file) {
                ASSERT_EQ(::lchown(item.c_str(), 4242, 4242), 0);
            }
            FailingFs fs;
            fs.no_noreplace = true;
            fs.names_own_numbers = true;
            fs.fail_op = Op::Link;
            fs.fail_errno = c.error;

            auto moved = sys::move_to_trash(item, h.env(fs));
            ASSERT_TRUE(moved.has_value()) << moved.error();
            EXPECT_EQ(held(*moved), ITEM);
            EXPECT_FALSE(exists(item));
            expect_records_match(h);

            auto back = sys::put_back(*moved, item, h.env(fs));
            if (folder) {
                // A folder needs no link to come out.
                ASSERT_TRUE(back.has_value()) << back.error();
                EXPECT_EQ(held(item), ITEM);
                EXPECT_TRUE(testing_support::names_in(h.info()).empty());
            } else {
                ASSERT_FALSE(back.has_value());
                EXPECT_EQ(back.error().text, c.text);
                EXPECT_FALSE(exists(item));
                EXPECT_EQ(held(*moved), ITEM);
                EXPECT_EQ(testing_support::names_in(h.files()), std::vector<std::string>{"x"});
                EXPECT_EQ(testing_support::names_in(h.info()), std::vector<std::string>{"x.trashinfo"});
                EXPECT_TRUE(testing_support::names_in(h / "d").empty()) << "nothing left beside the original";
            }
            EXPECT_TRUE(stages_in(h.dir().path()).empty());
        }
    }
}

// FAT through FUSE refuses to rename a folder onto an empty one (EPERM),
// and a plain rename of a folder there can arrive empty: the folder stays
// whole where it was, in the words of a volume that cannot move it safely,
// and nothing is left in the Trash.
TEST(TrashWithoutNoReplace, AFolderThatWillNotMoveOntoAnEmptyOneStays) {
    Home h;
    h.mkdir("d");
    const std::string item = h / "d/x";
    make(item, true, ITEM);
    FailingFs fs;
    fs.no_noreplace = true;
    fs.fail_op = Op::Rename;
    fs.fail_errno = EPERM;

    auto moved = sys::move_to_trash(item, h.env(fs));
    ASSERT_FALSE(moved.has_value());
    EXPECT_EQ(moved.error(), sys::CANNOT_LINK);
    EXPECT_EQ(held(item), ITEM);
    EXPECT_TRUE(testing_support::names_in(h.files()).empty());
    EXPECT_TRUE(testing_support::names_in(h.info()).empty());
}

// An item gone from its name between the check and the move is said to be
// gone, whichever call finds it gone; a folder the move goes to that is
// missing keeps the system's words.
TEST(MoveNoReplace, AnItemGoneMeanwhileIsAChangeAMissingFolderIsNot) {
    struct Case {
        const char* name;
        bool no_noreplace;
        Op gone_before;  // the item is removed right before the first such call
        bool folder_gone;
        sys::NotMoved::Why why;
        int error;
    };
    using Why = sys::NotMoved::Why;
    const Case cases[] = {
        {"no-replace rename", false, Op::Rename, false, Why::Gone, 0},
        {"the fallback's first look", true, Op::Stat, false, Why::Gone, 0},
        {"the fallback's link", true, Op::Link, false, Why::Gone, 0},
        {"the fallback's rename onto the placeholder", true, Op::Close, false, Why::Gone, 0},
        {"the destination folder, no-replace rename", false, Op::Rename, true, Why::Failed, ENOENT},
        {"the destination folder, the fallback's placeholder", true, Op::Create, true, Why::Failed, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir t;
        const std::string a = t.mkdir("a"), b = t.mkdir("b");
        testing_support::write_deep(a + "/x", ITEM);
        FailingFs fs;
        fs.no_noreplace = c.no_noreplace;
        bool done = false;
        fs.before_call = [&](Op op, const std::string&) {
            if (done || op != c.gone_before) return;
            done = true;
            if (c.folder_gone) {
                ASSERT_EQ(::rmdir(b.c_str()), 0);
            } else {
                ASSERT_EQ(::unlink((a + "/x").c_str()), 0);
            }
        };
        const int from = open_dir(a), to = open_dir(b);
        auto moved = sys::move_noreplace(fs, from, "x", to, "x", std::nullopt, sys::Dest::Open);
        ::close(from);
        ::close(to);
        ASSERT_TRUE(done);
        ASSERT_FALSE(moved.has_value());
        EXPECT_EQ(moved.error().why, c.why);
        EXPECT_EQ(moved.error().error.code, c.error);
        EXPECT_FALSE(moved.error().kept_as);
        EXPECT_TRUE(stages_in(t.path()).empty());
    }
}

// A placeholder's name keeps as much of a long name as fits with its tag,
// cut between two characters: valid UTF-8 that any volume takes.
TEST(MoveNoReplace, APlaceholderNameIsCutBetweenCharacters) {
    for (const size_t bytes : {size_t{2}, size_t{3}, size_t{4}}) {
        SCOPED_TRACE(bytes);
        std::string name;
        const char* ch = bytes == 2 ? "\xc3\xa9" : bytes == 3 ? "\xe2\x82\xac" : "\xf0\x9f\x98\x80";
        while (name.size() < 300) name += ch;
        const std::string tmp = sys::temp_name(name);
        EXPECT_LE(tmp.size(), 255u);
        EXPECT_TRUE(text::valid_utf8(tmp)) << tmp;
        EXPECT_TRUE(sys::is_temp_name(tmp, name));
        EXPECT_GT(tmp.size(), 255u - bytes - 1);
    }
}

namespace {

// The two places "it is at A or at B" names in `words`, or none.
std::optional<std::pair<std::string, std::string>> places_in(const std::string& words) {
    const std::string at = ": it is at ", or_at = " or at ";
    const size_t a = words.find(at);
    if (a == std::string::npos) return std::nullopt;
    const size_t b = words.find(or_at, a + at.size());
    if (b == std::string::npos) return std::nullopt;
    const size_t end = words.find("; ", b + or_at.size());
    return std::pair(words.substr(a + at.size(), b - a - at.size()),
                     words.substr(b + or_at.size(), end == std::string::npos ? std::string::npos
                                                                             : end - b - or_at.size()));
}

}  // namespace

// A volume without the no-replace flag whose rename was done but whose
// answer was lost on the way (a network drop as the server answered), and
// whose looks still show each name as it was before (a stale cache): the
// answer does not tell whether the item moved, so nothing is removed where
// it may be, neither the placeholder nor the folder made for a folder nor
// the Trash record, and the words name the two places it may be, the one
// it is at among them. ENOENT is such an answer on a volume that sends a
// request again after its reply was lost (NFS): the second try finds the
// item gone. An answer that settles that nothing was done (EACCES, or
// ENOENT elsewhere) leaves the item where it was and nothing of the move's
// own behind, as any failure does.
TEST(TrashWithoutNoReplace, AnAnswerThatDoesNotTellWhetherItMovedRemovesNothing) {
    enum class Item { File, EmptyFile, Folder, EmptyFolder };
    struct Row {
        const char* name;
        bool put_back;
        Item item;
    };
    const Row rows[] = {
        {"put back a file", true, Item::File},
        {"put back a 0-byte file", true, Item::EmptyFile},
        {"put back an empty folder", true, Item::EmptyFolder},
        {"move a file to the Trash", false, Item::File},
        {"move a folder to the Trash", false, Item::Folder},
        {"move an empty folder to the Trash", false, Item::EmptyFolder},
    };
    for (const RenameAnswer& answer : RENAME_ANSWERS) {
        SCOPED_TRACE(answer.name);
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            Home h;
            h.mkdir("d");
            const std::string original = h / "d/x";
            const bool folder = row.item == Item::Folder || row.item == Item::EmptyFolder;
            const std::string content = row.item == Item::File || row.item == Item::Folder ? ITEM : "";
            if (folder) {
                ASSERT_EQ(::mkdir(original.c_str(), 0755), 0);
                if (!content.empty()) testing_support::write_deep(original + "/mark", content);
            } else {
                testing_support::write_deep(original, content);
            }
            // Last changed a while ago, as most items were.
            const struct timespec then[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, original.c_str(), then, AT_SYMLINK_NOFOLLOW), 0);
            const std::string in_trash = h.files() + "/x";
            if (row.put_back) {
                ASSERT_TRUE(sys::move_to_trash(original, h.env()).has_value());
            } else {
                h.mkdir(".local/share/Trash/files");
                h.mkdir(".local/share/Trash/info");
            }
            const std::string from = row.put_back ? in_trash : original;
            const std::string to = row.put_back ? original : in_trash;
            struct stat first {};
            ASSERT_EQ(::lstat(from.c_str(), &first), 0);
            // By its number as well: an empty folder made for it looks as it does.
            auto is_item = [&](const std::string& path) {
                struct stat st;
                if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode) != folder || st.st_ino != first.st_ino)
                    return false;
                return held(path) == content && (!folder || content.empty() || exists(path + "/mark"));
            };

            FailingFs fs;
            fs.no_noreplace = true;
            answer.given_by(fs);
            std::optional<std::string> failure;
            if (row.put_back) {
                auto back = sys::put_back(in_trash, original, h.env(fs));
                if (!back) failure = back.error().text;
            } else {
                auto moved = sys::move_to_trash(original, h.env(fs));
                if (!moved) failure = moved.error();
            }
            ASSERT_TRUE(failure.has_value());
            SCOPED_TRACE(*failure);

            if (!answer.unsettled()) {
                // As any failed move: where it was, nothing of the move's own left.
                EXPECT_EQ(*failure, IoError::os(answer.error).text());
                EXPECT_TRUE(is_item(from));
                EXPECT_FALSE(exists(to));
                EXPECT_TRUE(stages_in(h.dir().path()).empty());
                EXPECT_EQ(testing_support::names_in(h.info()),
                          row.put_back ? std::vector<std::string>{"x.trashinfo"} : std::vector<std::string>{});
                continue;
            }
            // It moved where the call was done: to its new name, or to the
            // placeholder beside it. Where it was not, it is where it was,
            // though ENOENT on NFS does not tell which.
            std::vector<std::string> at = stages_in(h / "d");
            at.push_back(to);
            at.push_back(from);
            EXPECT_EQ(std::ranges::count_if(at, is_item), 1) << "the item is lost";
            // Its record stays either way: an item that reached the Trash
            // has it, and one on its way out can be found by it.
            EXPECT_EQ(testing_support::names_in(h.info()), std::vector<std::string>{"x.trashinfo"});
            const std::string told = "could not tell whether it moved (" + IoError::os(answer.error).text() + ")";
            EXPECT_TRUE(failure->starts_with(told));
            const auto places = places_in(*failure);
            ASSERT_TRUE(places.has_value());
            EXPECT_TRUE(is_item(answer.done ? places->second : places->first)) << "not where the words say";
            EXPECT_EQ(places->first, from);
            EXPECT_EQ(exists(from), !answer.done);
            const std::string record = h.info() + "/x.trashinfo";
            auto q = [](const std::string& path) { return "'" + path + "'"; };
            if (!row.put_back) {
                EXPECT_EQ(places->second, to);
                if (answer.done) expect_records_match(h);
                if (folder)
                    EXPECT_EQ(*failure, told + ": it is at " + from + " or at " + to + "; if it is at " + from + ", " +
                                            to + " is an empty folder made for it, kept with its record " + record);
                else
                    EXPECT_EQ(*failure, told + ": it is at " + from + " or at " + to + "; its record " + record +
                                            " stays; put it back: kestrane put-back " + q(to) + " " + q(from));
            } else if (folder) {
                // Never "remove it": an empty folder there may be the item.
                EXPECT_EQ(places->second, to);
                EXPECT_TRUE(failure->starts_with(told + ": it is at " + from + " or at " + to + "; its record " +
                                                 record + " stays; if it is at " + from + ", " + to +
                                                 " is an empty folder made for it; put it back again; if it says " +
                                                 to + " already exists, mv -n " + q(to)));
                EXPECT_EQ(failure->find("rmdir " + q(to)), std::string::npos);
            } else {
                // The placeholder beside the original, which it may now be.
                const std::vector<std::string> stages = stages_in(h / "d");
                ASSERT_EQ(stages.size(), 1u);
                EXPECT_EQ(places->second, stages[0]);
                EXPECT_FALSE(exists(to));
                EXPECT_EQ(*failure, told + ": it is at " + from + " or at " + stages[0] + "; its record " + record +
                                        " stays; put it back again; if it comes back, remove " + q(stages[0]) +
                                        " if it is an empty file; if it says it is no longer in the Trash, mv -n " +
                                        q(stages[0]) + " " + q(to));
            }
        }
    }
}

// The link that gives an item coming out of the Trash its original name,
// from the placeholder it was checked at, answered without telling whether
// it was done: the placeholder stays (it may be the item's only name), and
// so does the record; the words name both names.
TEST(TrashWithoutNoReplace, ALinkThatMayHaveBeenDoneLeavesThePlaceholder) {
    for (const bool done : {true, false}) {
        SCOPED_TRACE(done ? "done" : "not done");
        Home h;
        const std::string original = h / "d/x";
        const std::string trashed = trashed_file(h, ITEM);
        FailingFs fs;
        fs.no_noreplace = true;
        fs.names_own_numbers = true;
        fs.fail_op = Op::Link;
        fs.fail_suffix = ".tmp";  // the link from the placeholder, not the probe's
        fs.fail_errno = ETIMEDOUT;
        fs.answer_lost = done;

        auto back = sys::put_back(trashed, original, h.env(fs));

        ASSERT_FALSE(back.has_value());
        const std::vector<std::string> stages = stages_in(h / "d");
        ASSERT_EQ(stages.size(), 1u);
        EXPECT_EQ(held(stages[0]), ITEM);
        EXPECT_EQ(held(original), done ? std::optional(ITEM) : std::nullopt);
        EXPECT_FALSE(exists(trashed));
        EXPECT_EQ(testing_support::names_in(h.info()), std::vector<std::string>{"x.trashinfo"});
        // Never a rename onto the original: both names may be one file.
        const std::string record = h.info() + "/x.trashinfo";
        EXPECT_EQ(back.error().text, "could not tell whether it moved (Connection timed out (os error 110)): it is at " +
                                         stages[0] + ", and may also be named " + original + "; its record " + record +
                                         " stays; cmp -s '" + stages[0] + "' '" + original + "' && rm '" + stages[0] +
                                         "'; mv -n '" + stages[0] + "' '" + original + "'; mv -n '" + stages[0] +
                                         "' '" + trashed + "'; put it back again");
    }
}
