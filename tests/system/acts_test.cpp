// A move to or from the Trash whose call lost its answer, every call of the
// path in turn: nothing is lost, nothing lies in the Trash without its
// record, every name left is in the words, the words say nothing false, and
// the steps they end with, applied in whichever case the lost answer hid,
// end with the item at its original or in the Trash with its record.

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "system/acts.h"
#include "system/dir.h"
#include "system/trash.h"
#include "tests/system/trash_support.h"

using namespace trash_test;

namespace {

enum class Path : uint8_t {
    Trash,     // kestrane trash
    Plan,      // the plan's move: the item as checked, by identity and look
    SendBack,  // what took the item's name sent back from the Trash
    PutBack,
    // A put back where another program writes at the original just before
    // the link that gives the item its name there: what lay at the
    // placeholder goes back to the Trash.
    PutBackRaced,
};
enum class Item : uint8_t { File, EmptyFile, Folder, EmptyFolder };

struct Row {
    const char* name;
    Path path;
    Item item;
};

const Row ROWS[] = {
    {"trash a file", Path::Trash, Item::File},
    {"trash a 0-byte file", Path::Trash, Item::EmptyFile},
    {"trash a folder", Path::Trash, Item::Folder},
    {"trash an empty folder", Path::Trash, Item::EmptyFolder},
    {"the plan's move of a file", Path::Plan, Item::File},
    {"the plan's move of a folder", Path::Plan, Item::Folder},
    {"a file sent back from the Trash", Path::SendBack, Item::File},
    {"a folder sent back from the Trash", Path::SendBack, Item::Folder},
    {"put back a file", Path::PutBack, Item::File},
    {"put back a 0-byte file", Path::PutBack, Item::EmptyFile},
    {"put back a folder", Path::PutBack, Item::Folder},
    {"put back an empty folder", Path::PutBack, Item::EmptyFolder},
    {"put back a file as another program writes at its original", Path::PutBackRaced, Item::File},
};

// How the chosen call is answered.
struct Lost {
    const char* name;
    int error;
    bool done;
    bool resent;
};

// The answers a call of the kind `op` is lost with: EIO whether or not it
// was done, and on a volume that resends, what the second try finds.
std::vector<Lost> lost_answers(Op op) {
    std::vector<Lost> out = {{"EIO, done", EIO, true, false}, {"EIO, not done", EIO, false, false}};
    if (op == Op::Rename) {
        out.push_back({"ENOENT on NFS, done", ENOENT, true, true});
        out.push_back({"ENOENT on NFS, not done", ENOENT, false, true});
    }
    if (op == Op::Link || op == Op::MakeDir) out.push_back({"EEXIST on NFS, done", EEXIST, true, true});
    return out;
}

const char* op_name(Op op) {
    switch (op) {
        case Op::Rename: return "rename";
        case Op::Link: return "link";
        case Op::MakeDir: return "mkdir";
        case Op::Create: return "create";
        case Op::Unlink: return "unlink";
        default: return "other";
    }
}

// Every path below `root`, but inside the folders numbered as in `skip`
// (the items', whose own entries move with them), with its inode number.
void walk(const std::string& root, const std::set<ino_t>& skip, std::map<std::string, ino_t>& out) {
    DIR* d = ::opendir(root.c_str());
    if (!d) return;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = root + "/" + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) continue;
        out[path] = st.st_ino;
        if (S_ISDIR(st.st_mode) && !skip.contains(st.st_ino)) walk(path, skip, out);
    }
    ::closedir(d);
}

// One run of a row: the home, the item (and the one that takes its name),
// and what the move said.
struct Scene {
    testing_support::Home h;
    Row row;
    std::string original;                   // where the item was, or goes back to
    std::string trashed;                    // its entry, for a put back
    std::string neighbour;                  // where what takes its name is first
    std::set<ino_t> tracked;                // what must never be lost
    ino_t moving = 0;                       // what the move takes
    std::map<std::string, ino_t> baseline;  // the tree before the move
    // What it said.
    bool ok = false;
    std::string words;
    std::vector<sys::Act> acts;
    // The entry a move into the Trash reached, where it said so.
    std::optional<std::string> landed;

    bool putting_back() const { return row.path == Path::PutBack || row.path == Path::PutBackRaced; }

    explicit Scene(const Row& r) : row(r) {
        h.mkdir("d");
        h.mkdir(".local/share/Trash/files");
        h.mkdir(".local/share/Trash/info");
        original = h / "d/x";
        make(original);
        if (row.path == Path::SendBack) {
            neighbour = h / "d/y";
            make(neighbour);
        }
        if (putting_back()) {
            auto moved = sys::move_to_trash(original, h.env());
            EXPECT_TRUE(moved.has_value()) << moved.error();
            trashed = moved.value_or("");
        }
        tracked = {ino(putting_back() ? trashed : original)};
        moving = *tracked.begin();
        if (row.path == Path::SendBack) {
            // What takes the item's name is what is sent back.
            moving = ino(neighbour);
            tracked.insert(moving);
        }
        walk(h.dir().path(), tracked, baseline);
    }

    void make(const std::string& path) const {
        switch (row.item) {
            case Item::File: testing_support::write_deep(path, "the item " + path); break;
            case Item::EmptyFile: testing_support::write_deep(path, ""); break;
            case Item::Folder:
                EXPECT_EQ(::mkdir(path.c_str(), 0755), 0);
                testing_support::write_deep(path + "/mark", "inside");
                break;
            case Item::EmptyFolder: EXPECT_EQ(::mkdir(path.c_str(), 0755), 0); break;
        }
    }
    static ino_t ino(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
        return st.st_ino;
    }

    // Runs the row's move through `fs`.
    void run(FailingFs& fs) {
        if (row.path == Path::SendBack) fs.swap_in(original, neighbour);
        if (row.path == Path::PutBackRaced) {
            // The link from the placeholder, not the probe's from the entry.
            fs.before_call = [this, written = false](Op op, const std::string& name) mutable {
                if (written || op != Op::Link || !name.ends_with(".tmp")) return;
                written = true;
                testing_support::write_deep(original, "what another program wrote");
                tracked.insert(ino(original));
            };
        }
        if (putting_back()) {
            auto back = sys::put_back(trashed, original, h.env(fs));
            ok = back.has_value();
            if (back) {
                words = back->note();
                acts = back->acts;
            } else {
                words = back.error().text;
                acts = back.error().acts;
            }
            return;
        }
        std::optional<sys::Ident> expect;
        std::optional<sys::Look> look;
        if (row.path == Path::Plan) {
            auto sx = fs.statx_at(AT_FDCWD, original, false);
            ASSERT_TRUE(sx.has_value());
            expect = sys::ident_of(*sx);
            look = sys::look_of(*sx);
        }
        auto moved = sys::move_checked(original, h.env(fs), expect, look);
        ok = moved.has_value();
        if (moved) {
            landed = moved->path;
            return;
        }
        words = moved.error().text;
        acts = moved.error().acts;
        if (moved.error().instead) words += "; in the Trash as " + moved.error().instead->path;
    }

    std::map<std::string, ino_t> tree() const {
        std::map<std::string, ino_t> now;
        walk(h.dir().path(), tracked, now);
        return now;
    }
    std::vector<std::string> names_of(ino_t number) const {
        std::vector<std::string> out;
        for (const auto& [path, n] : tree())
            if (n == number) out.push_back(path);
        return out;
    }
    bool in_trash_with_record(ino_t number) const {
        for (const std::string& path : names_of(number)) {
            if (path.starts_with(h.files() + "/") && path.rfind('/') == h.files().size() &&
                exists(h.info() + "/" + path.substr(h.files().size() + 1) + ".trashinfo"))
                return true;
        }
        return false;
    }
    // Where it was: the item's original, or for what takes its name the
    // name it had where the move ended before the trade.
    bool at_original(ino_t number) const {
        for (const std::string& path : names_of(number))
            if (path == original || (!neighbour.empty() && path == neighbour)) return true;
        return false;
    }

    // Nothing lost, and no entry in the Trash without its record: a second
    // name of an entry that has one (the probe of whether the volume links
    // it, where it could not be removed) only where the words name it.
    void expect_safe(const char* when, bool named_ok) const {
        SCOPED_TRACE(when);
        for (ino_t number : tracked) EXPECT_FALSE(names_of(number).empty()) << "lost";
        for (const std::string& n : testing_support::names_in(h.files())) {
            if (exists(h.info() + "/" + n + ".trashinfo")) continue;
            const std::string path = h.files() + "/" + n;
            bool second = false;
            for (const std::string& other : names_of(ino(path)))
                second = second || (other != path && other.starts_with(h.files() + "/") &&
                                    exists(h.info() + other.substr(h.files().size()) + ".trashinfo"));
            EXPECT_TRUE(second && named_ok && words.find(path) != std::string::npos)
                << "in the Trash without its record: " << n;
        }
    }

    // Every name the move left that a clean move would not have is in the
    // words: a name new to the tree, or a record whose entry is gone.
    void expect_names_told() const {
        const auto now = tree();
        for (const auto& [path, number] : now) {
            // As it was, or what another program traded names with.
            if (baseline.contains(path) && (baseline.at(path) == number || tracked.contains(number)) &&
                !path.ends_with(".trashinfo"))
                continue;
            if (ok && landed && (path == *landed || path == record_of(*landed))) continue;
            if (ok && putting_back() && path == original) continue;
            if (path.ends_with(".trashinfo")) {
                // A record is left only where its entry is not there.
                const std::string entry =
                    h.files() + "/" + path.substr(h.info().size() + 1, path.size() - h.info().size() - 11);
                if (now.contains(entry)) continue;
            }
            EXPECT_NE(words.find(path), std::string::npos) << "left and not named: " << path;
        }
    }
    std::string record_of(const std::string& entry) const {
        return h.info() + "/" + entry.substr(h.files().size() + 1) + ".trashinfo";
    }

    // What the words say is so: a name said to be there is there, and
    // where they say the item is at one of two places, it is.
    void expect_true_words() const {
        const std::string phrase = " could not be removed";
        for (size_t at = words.find(phrase); at != std::string::npos; at = words.find(phrase, at + 1)) {
            size_t start = words.rfind("; ", at);
            start = start == std::string::npos ? 0 : start + 2;
            std::string said = words.substr(start, at - start);
            for (const char* lead : {"its record ", "it is also named "})
                if (said.starts_with(lead)) said = said.substr(std::string(lead).size());
            for (const char* tail : {", ", " also names it and"})
                if (const size_t cut = said.find(tail); cut != std::string::npos) said = said.substr(0, cut);
            if (said.starts_with("/")) {
                EXPECT_TRUE(exists(said)) << "said to be there: " << said;
            }
        }
        const std::string at = ": it is at ", or_at = " or at ";
        if (const size_t a = words.find(at); a != std::string::npos) {
            const size_t b = words.find(or_at, a);
            const size_t end = words.find("; ", b);
            if (b != std::string::npos) {
                const std::string first = words.substr(a + at.size(), b - a - at.size());
                const std::string second = words.substr(b + or_at.size(), end - b - or_at.size());
                const auto names = names_of(moving);
                EXPECT_TRUE(std::ranges::find(names, first) != names.end() ||
                            std::ranges::find(names, second) != names.end())
                    << "not at " << first << " nor at " << second;
            }
        }
        for (const sys::Act& act : acts) EXPECT_NE(words.find(sys::act_text(act)), std::string::npos) << "not said";
    }

    // Applies the steps as the user would, through `fs` for the put backs
    // they ask for (a fresh program, or one whose looks are stale).
    void apply(sys::Fs& fs) {
        sys::PutBackSaid said = sys::PutBackSaid::Nothing;
        for (const sys::Act& act : acts) {
            if (!sys::act_taken(act.when, said)) continue;
            switch (act.what) {
                case sys::Act::Do::PutBack:
                case sys::Act::Do::PutBackAgain: {
                    auto back = sys::put_back(act.path, act.to, h.env(fs));
                    said = back ? sys::PutBackSaid::Back : back.error().said;
                    break;
                }
                case sys::Act::Do::MoveNoReplace:
                    (void)::renameat2(AT_FDCWD, act.path.c_str(), AT_FDCWD, act.to.c_str(), RENAME_NOREPLACE);
                    break;
                case sys::Act::Do::RemoveIfSame: {
                    auto a = held_bytes(act.path), b = held_bytes(act.to);
                    if (a && b && *a == *b) ::unlink(act.path.c_str());
                    break;
                }
                case sys::Act::Do::RemoveIfEmpty: {
                    struct stat st;
                    if (::lstat(act.path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
                        ::unlink(act.path.c_str());
                    break;
                }
                case sys::Act::Do::RemoveEmptyFolder: ::rmdir(act.path.c_str()); break;
                case sys::Act::Do::RemoveRecord: ::unlink(act.path.c_str()); break;
            }
        }
    }
    static std::optional<std::string> held_bytes(const std::string& path) {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
        return read_text(path);
    }
};

// The kinds of the calls that change names along a row's path, as a move
// that loses nothing makes them.
std::vector<Op> calls_of(const Row& row, bool flag) {
    Scene scene(row);
    FailingFs fs;
    fs.no_noreplace = !flag;
    scene.run(fs);
    return fs.changes;
}

}  // namespace

TEST(LostAnswers, EveryCallOfEveryPathLosesNothingAndSaysWhatSettlesIt) {
    for (const bool flag : {false, true}) {
        SCOPED_TRACE(flag ? "with rename's no-replace flag" : "without rename's no-replace flag");
        for (const Row& row : ROWS) {
            SCOPED_TRACE(row.name);
            const std::vector<Op> calls = calls_of(row, flag);
            ASSERT_FALSE(calls.empty());
            for (size_t k = 0; k < calls.size(); ++k) {
                SCOPED_TRACE("call " + std::to_string(k) + ", a " + op_name(calls[k]));
                for (const Lost& lost : lost_answers(calls[k])) {
                    SCOPED_TRACE(lost.name);
                    // Applied with fresh looks, and with the stale looks of
                    // the volume that lost the answer: safe either way, and
                    // settled with fresh ones.
                    for (const bool stale : {false, true}) {
                        SCOPED_TRACE(stale ? "steps with stale looks" : "steps with fresh looks");
                        Scene scene(row);
                        FailingFs fs;
                        fs.no_noreplace = !flag;
                        fs.lose_nth = static_cast<int>(k);
                        fs.lose_errno = [&lost](Op) { return lost.error; };
                        fs.answer_lost = lost.done;
                        fs.resends = lost.resent;
                        scene.run(fs);
                        if (::testing::Test::HasFatalFailure()) return;
                        SCOPED_TRACE(scene.words);
                        scene.expect_safe("after the move", true);
                        scene.expect_names_told();
                        scene.expect_true_words();

                        fs.lose_nth.reset();
                        if (stale) {
                            scene.apply(fs);
                            scene.expect_safe("after the steps", false);
                            continue;
                        }
                        sys::Fs& real = sys::Fs::real();
                        scene.apply(real);
                        scene.expect_safe("after the steps", false);
                        const bool settled =
                            scene.at_original(scene.moving) || scene.in_trash_with_record(scene.moving);
                        EXPECT_TRUE(settled) << "the steps leave it at neither its original nor the Trash";
                    }
                }
            }
        }
    }
}

// The probe of whether a volume links the item, where the connection stays
// down: its link is done and answered EIO, and so is the removal of the
// second name it may have made (done, or not done at all). The item stays
// in the Trash with its record, and the words name that second name with
// the step that removes it only where it is the item's.
TEST(LostAnswers, AProbeWhoseLinkAndRemovalWentUnansweredIsNamed) {
    for (const bool removed : {true, false}) {
        SCOPED_TRACE(removed ? "its removal done" : "its removal not done");
        Scene scene({"put back a file", Path::PutBack, Item::File});
        FailingFs fs;
        fs.no_noreplace = true;
        fs.lose_nth = 0;  // the probe's link
        fs.lose_errno = [](Op) { return EIO; };
        fs.answer_lost = true;
        fs.fail_op = Op::Unlink;
        fs.fail_errno = EIO;
        fs.fail_suffix = ".tmp";
        fs.before_call = [&fs, removed](Op op, const std::string&) {
            if (op == Op::Unlink) fs.answer_lost = removed;
        };
        scene.run(fs);
        ASSERT_FALSE(scene.ok);
        SCOPED_TRACE(scene.words);
        const std::vector<std::string> names = testing_support::names_in(scene.h.files());
        ASSERT_EQ(names.size(), removed ? 1u : 2u);
        std::string probe;
        for (const std::string& n : names)
            if (n != "x") probe = scene.h.files() + "/" + n;
        if (!removed) {
            EXPECT_TRUE(scene.words.starts_with("Input/output error (os error 5); " + probe + " may also name it"));
            ASSERT_EQ(scene.acts.size(), 1u);
            EXPECT_EQ(scene.acts[0], (sys::Act{sys::Act::Do::RemoveIfSame, probe, scene.trashed}));
        }
        scene.expect_safe("after the move", true);
        scene.expect_names_told();
        scene.expect_true_words();
        scene.apply(sys::Fs::real());
        EXPECT_EQ(testing_support::names_in(scene.h.files()), std::vector<std::string>{"x"});
        EXPECT_TRUE(scene.in_trash_with_record(scene.moving));
    }
}
