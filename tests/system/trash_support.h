#pragma once
// Fixtures of the Trash tests: a file system that fails on demand and a
// tmpfs mounted for the length of a test (as a second device).

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "system/dir.h"
#include "system/trash.h"
#include "tests/support/fixtures.h"
#include "tests/support/home.h"
#include "tests/support/run.h"

namespace trash_test {

using testing_support::fixed_date;
using testing_support::Home;
using testing_support::read_text;
using testing_support::ScopedEnv;
using testing_support::TempDir;

enum class Op { Stat, MakeDir, OpenDir, Create, Write, Close, Rename, Unlink, Link };

// The real calls, except that the chosen one fails with the chosen errno
// (after letting `skip` calls through), and a few behaviours of other file
// systems or other processes on demand.
class FailingFs : public sys::Fs {
public:
    std::optional<Op> fail_op;
    int fail_errno = 0;
    int skip = 0;
    std::string fail_suffix;  // when set, only calls on names ending so fail
    bool short_write = false;      // the first write takes half, the next fails with ENOSPC
    bool no_noreplace = false;     // renames with flags fail with EINVAL, as on a file system without them
    bool by_components = false;    // paths are opened one folder at a time, as where openat2 is missing
    // Each name of a file has an inode number of its own and one link, as on
    // sshfs and unionfs-fuse: a link's new name gets a fresh number, a
    // rename carries the number with the name, and a name that came to hold
    // another file (another program saved there) gets a fresh one. Folders
    // keep theirs.
    bool names_own_numbers = false;
    // Each name keeps the number it showed first, whatever file comes to lie
    // there, as sshfs and unionfs-fuse number a file by its path while the
    // kernel remembers it: a file saved underneath such a volume (on the
    // server, in the union's branch) shows the number of the one it
    // replaced. A rename carries the number with the name. Like those
    // volumes, it reports no birth time.
    bool numbers_by_name = false;
    // With either: folders too, as unionfs-fuse shows a folder made in the
    // branch in place of another under the number of the one it replaced.
    bool folders_by_name = false;
    // With either: a rename that fails hands the name it was going to a new
    // number, as unionfs-fuse shows the placeholder a failed rename was
    // going to under another number than the one it was made with.
    bool failed_rename_renumbers = false;
    // The chosen call that changes names (fail_op Rename, Link, MakeDir,
    // Create or Unlink) is done, and only then answered with fail_errno
    // (once: later calls go through), as a network volume answers one whose
    // reply was lost on the way; looks at the names it changed (stat_at,
    // statx_at, statx_asked_at) answer from then on what each showed
    // before it, as a volume's cache that the failed call did not clear.
    bool answer_lost = false;
    // The call that changes names to answer so, counted from 0 over every
    // rename (one refused for its flags aside), link, mkdir, exclusive
    // create and unlink, whatever fail_op says: done first where
    // answer_lost, then answered with lose_errno's answer for its kind (0
    // lets it through).
    std::optional<int> lose_nth;
    std::function<int(Op)> lose_errno;
    // The kinds of the calls that change names, in the order they came.
    std::vector<Op> changes;
    // The volume sends a request again when its reply was lost, as NFS does
    // (Fs::resends_requests).
    bool resends = false;
    std::function<void(const std::string& to)> before_rename;  // another process acting first
    // Another process acting before any call; `name` is the entry the call
    // is about, where it names one.
    std::function<void(Op, const std::string& name)> before_call;
    std::function<void(const std::string& from)> after_rename;  // another process acting right after

    // As a volume without rename's no-replace flag, where the placeholder a
    // put back passes through cannot be removed once the item is back: the
    // probe's own second name goes, the placeholder stays.
    void keep_placeholder() {
        no_noreplace = true;
        fail_op = Op::Unlink;
        fail_errno = EACCES;
        fail_suffix = ".tmp";
        skip = 1;
    }

    // Another process trading names between the last check and the rename:
    // `neighbour` and `item` swap right before the next rename, so the
    // rename takes the neighbour; with `newcomer`, a new file with that
    // content takes the item's name right after the rename.
    void swap_in(const std::string& item, const std::string& neighbour,
                 std::optional<std::string> newcomer = std::nullopt) {
        before_rename = [item, neighbour](const std::string&) {
            ASSERT_EQ(::renameat2(AT_FDCWD, item.c_str(), AT_FDCWD, neighbour.c_str(), RENAME_EXCHANGE), 0);
        };
        if (newcomer) {
            after_rename = [item, text = std::move(*newcomer)](const std::string&) {
                testing_support::write_deep(item, text);
            };
        }
    }

    // Looks at `name` in `folder` answer ENOENT from now on, as a volume's
    // cache that kept an absence the volume has since filled.
    void look_absent(const std::string& folder, const std::string& name) {
        const int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(dir, 0);
        stale_.insert_or_assign(key_of(dir, name), Cached{fail(IoError::os(ENOENT)), fail(IoError::os(ENOENT))});
        ::close(dir);
    }

    // Numbers of either kind do not outlast a call.
    bool numbers_last(int fd) override { return !own_numbers() && Fs::numbers_last(fd); }
    bool numbers_last_at(const std::string& path) override { return !own_numbers() && Fs::numbers_last_at(path); }
    bool resends_requests(int fd) override { return resends || Fs::resends_requests(fd); }

    Result<struct stat> stat_at(int dir, const std::string& name, bool follow) override {
        if (hit(Op::Stat)) return fail(IoError::os(fail_errno));
        if (const Cached* c = cached(dir, name, follow)) return c->st;
        return stat_shown(dir, name, follow);
    }
    Result<struct statx> statx_at(int dir, const std::string& name, bool follow) override {
        if (hit(Op::Stat)) return fail(IoError::os(fail_errno));
        if (const Cached* c = cached(dir, name, follow)) return c->sx;
        return as_shown(Fs::statx_at(dir, name, follow), dir, name, follow);
    }
    Result<struct statx> statx_asked_at(int dir, const std::string& name) override {
        if (hit(Op::Stat)) return fail(IoError::os(fail_errno));
        if (const Cached* c = cached(dir, name, false)) return c->sx;
        return as_shown(Fs::statx_asked_at(dir, name), dir, name, false);
    }
    Result<struct stat> stat_fd(int fd) override {
        auto st = Fs::stat_fd(fd);
        if (st && renumbers(st->st_mode)) {
            // A file made by this file system, by what it was named then.
            for (const auto& [key, number] : numbers_)
                if (number.first == st->st_ino) st->st_ino = number.second;
            st->st_nlink = 1;
        }
        return st;
    }
    Status make_dir_at(int dir, const std::string& name, mode_t mode) override {
        const bool chosen = hit(Op::MakeDir, name);
        const int lost = losing(Op::MakeDir);
        if (lost || chosen) {
            if (!lost_done(lost)) return fail(IoError::os(answer_of(lost)));
            remember(dir, name);
            const bool done_itself = Fs::make_dir_at(dir, name, mode).has_value();
            EXPECT_TRUE(done_itself || lost) << "the lost call failed itself";
            return fail(IoError::os(answer_of(lost)));
        }
        return Fs::make_dir_at(dir, name, mode);
    }
    Result<file::Fd> open_dir_at(int dir, const std::string& name, bool follow) override {
        if (hit(Op::OpenDir)) return fail(IoError::os(fail_errno));
        return Fs::open_dir_at(dir, name, follow);
    }
    Result<file::Fd> open_dir_no_links(const std::string& path) override {
        if (hit(Op::OpenDir)) return fail(IoError::os(fail_errno));
        if (by_components) return sys::open_dir_by_components(path);
        return Fs::open_dir_no_links(path);
    }
    Result<file::Fd> create_at(int dir, const std::string& name, mode_t mode) override {
        const bool chosen = hit(Op::Create, name);
        const int lost = losing(Op::Create);
        if (lost || chosen) {
            if (!lost_done(lost)) return fail(IoError::os(answer_of(lost)));
            remember(dir, name);
            auto made = Fs::create_at(dir, name, mode);
            const bool done_itself = made.has_value();
            EXPECT_TRUE(done_itself || lost) << "the lost call failed itself";
            return fail(IoError::os(answer_of(lost)));
        }
        auto made = Fs::create_at(dir, name, mode);
        if (made && own_numbers()) {
            struct stat st;
            if (::fstat(made->get(), &st) == 0) (void)number_of(dir, name, st.st_ino);
        }
        return made;
    }
    Result<size_t> write_some(int fd, std::string_view data) override {
        if (short_write) {
            if (writes_++ > 0) return fail(IoError::os(ENOSPC));
            return Fs::write_some(fd, data.substr(0, data.size() / 2));
        }
        if (hit(Op::Write)) return fail(IoError::os(fail_errno));
        return Fs::write_some(fd, data);
    }
    Status close(file::Fd fd) override {
        if (hit(Op::Close)) {
            (void)Fs::close(std::move(fd));
            return fail(IoError::os(fail_errno));
        }
        return Fs::close(std::move(fd));
    }
    Status rename_at(int from_dir, const std::string& from, int to_dir, const std::string& to,
                     unsigned flags) override {
        if (before_rename) {
            auto once = std::move(before_rename);
            before_rename = nullptr;
            once(to);
        }
        if (flags != 0 && no_noreplace) {
            if (before_call) before_call(Op::Rename, from);
            return fail(IoError::os(EINVAL));
        }
        const bool chosen = hit(Op::Rename, from);
        const int lost = losing(Op::Rename);
        if (lost || chosen) {
            if (!lost_done(lost)) return failed_rename(to_dir, to, IoError::os(answer_of(lost)));
            remember(from_dir, from);
            remember(to_dir, to);
            const bool done_itself = renamed(from_dir, from, to_dir, to, flags).has_value();
            EXPECT_TRUE(done_itself || lost) << "the lost call failed itself";
            return fail(IoError::os(answer_of(lost)));
        }
        return renamed(from_dir, from, to_dir, to, flags);
    }
    Status link_entry_at(int from_dir, const std::string& from, int to_dir, const std::string& to) override {
        const bool chosen = hit(Op::Link, from);
        const int lost = losing(Op::Link);
        if (lost || chosen) {
            if (!lost_done(lost)) return fail(IoError::os(answer_of(lost)));
            remember(from_dir, from);
            remember(to_dir, to);
            const bool done_itself = linked(from_dir, from, to_dir, to).has_value();
            EXPECT_TRUE(done_itself || lost) << "the lost call failed itself";
            return fail(IoError::os(answer_of(lost)));
        }
        return linked(from_dir, from, to_dir, to);
    }
    Status unlink_at(int dir, const std::string& name, int flags) override {
        const bool chosen = hit(Op::Unlink, name);
        const int lost = losing(Op::Unlink);
        if (lost || chosen) {
            if (!lost_done(lost)) return fail(IoError::os(answer_of(lost)));
            remember(dir, name);
            const bool done_itself = Fs::unlink_at(dir, name, flags).has_value();
            EXPECT_TRUE(done_itself || lost) << "the lost call failed itself";
            if (own_numbers()) numbers_.erase(key_of(dir, name));
            return fail(IoError::os(answer_of(lost)));
        }
        Status done = Fs::unlink_at(dir, name, flags);
        if (done && own_numbers()) numbers_.erase(key_of(dir, name));
        return done;
    }

private:
    // The answer a call of the kind `op` is lost with, where it is the one
    // lose_nth counts to; 0 otherwise. Counts it either way.
    int losing(Op op) {
        changes.push_back(op);
        if (!lose_nth || static_cast<int>(changes.size()) - 1 != *lose_nth || !lose_errno) return 0;
        return lose_errno(op);
    }
    // Whether the chosen call is done before it is answered: the one
    // lose_nth counts to where answer_lost, or the fail_op one once.
    bool lost_done(int lost) {
        if (!answer_lost) return false;
        if (!lost) fail_op.reset();
        return true;
    }
    int answer_of(int lost) const { return lost ? lost : fail_errno; }

    Status renamed(int from_dir, const std::string& from, int to_dir, const std::string& to, unsigned flags) {
        std::optional<std::pair<ino_t, ino_t>> carried;
        if (own_numbers()) {
            struct stat st;
            if (::fstatat(from_dir, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && renumbers(st.st_mode))
                carried = std::pair(st.st_ino, number_of(from_dir, from, st.st_ino));
        }
        Status done = Fs::rename_at(from_dir, from, to_dir, to, flags);
        if (!done) done = failed_rename(to_dir, to, done.error());
        if (done && carried) {
            numbers_.erase(key_of(from_dir, from));
            numbers_[key_of(to_dir, to)] = *carried;
        }
        if (after_rename) {
            auto once = std::move(after_rename);
            after_rename = nullptr;
            once(from);
        }
        return done;
    }
    Status linked(int from_dir, const std::string& from, int to_dir, const std::string& to) {
        Status done = Fs::link_entry_at(from_dir, from, to_dir, to);
        if (done && own_numbers()) numbers_.erase(key_of(to_dir, to));  // a fresh number when first seen
        return done;
    }

    // A name as the folder it lies in (device and inode) and its last part.
    using Key = std::tuple<dev_t, ino_t, std::string>;
    static Key key_of(int dir, const std::string& name) {
        const size_t slash = name.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
        struct stat st {};
        (void)::fstatat(dir, folder.c_str(), &st, 0);
        return {st.st_dev, st.st_ino, slash == std::string::npos ? name : name.substr(slash + 1)};
    }
    bool own_numbers() const { return names_own_numbers || numbers_by_name; }
    bool renumbers(mode_t mode) const { return own_numbers() && (!S_ISDIR(mode) || folders_by_name); }

    Status failed_rename(int to_dir, const std::string& to, const IoError& e) {
        if (failed_rename_renumbers) numbers_.erase(key_of(to_dir, to));
        return fail(e);
    }

    // What a name showed before a call whose answer was lost.
    struct Cached {
        Result<struct stat> st;
        Result<struct statx> sx;
    };
    std::map<Key, Cached> stale_;
    void remember(int dir, const std::string& name) {
        stale_.insert_or_assign(key_of(dir, name), Cached{stat_shown(dir, name, false),
                                                          as_shown(Fs::statx_at(dir, name, false), dir, name, false)});
    }
    const Cached* cached(int dir, const std::string& name, bool follow) {
        if (follow || stale_.empty()) return nullptr;
        auto it = stale_.find(key_of(dir, name));
        return it == stale_.end() ? nullptr : &it->second;
    }

    Result<struct stat> stat_shown(int dir, const std::string& name, bool follow) {
        auto st = Fs::stat_at(dir, name, follow);
        if (st && renumbers(st->st_mode) && !follow) {
            st->st_ino = number_of(dir, name, st->st_ino);
            st->st_nlink = 1;
        }
        return st;
    }

    // A status as this file system shows it.
    Result<struct statx> as_shown(Result<struct statx> sx, int dir, const std::string& name, bool follow) {
        if (sx && numbers_by_name) sx->stx_mask &= ~STATX_BTIME;
        if (sx && renumbers(sx->stx_mode) && !follow) {
            sx->stx_ino = number_of(dir, name, sx->stx_ino);
            sx->stx_nlink = 1;
        }
        return sx;
    }

    // The number the name shows for the file whose real number is `real`.
    ino_t number_of(int dir, const std::string& name, ino_t real) {
        auto& number = numbers_[key_of(dir, name)];
        if (number.second == 0 || (number.first != real && !numbers_by_name)) number = {real, next_number_++};
        return number.second;
    }

    std::map<Key, std::pair<ino_t, ino_t>> numbers_;  // by name: the real number and the one shown
    ino_t next_number_ = ino_t{1} << 40;

    bool hit(Op op, const std::string& name = {}) {
        if (before_call) before_call(op, name);
        if (fail_op != op || !name.ends_with(fail_suffix)) return false;
        return skip-- <= 0;
    }
    int writes_ = 0;
};

// How a call that changes names may be answered: done, and answered with
// an error all the same (a network volume's reply lost on the way), or
// refused with nothing done. Either way FailingFs answers so the first call
// of the kind `op` that its fail_op hits.
struct CallAnswer {
    const char* name;
    Op op;
    int error;
    bool done;    // the call was done before it was answered
    bool resent;  // the volume resends requests, as NFS does

    void given_by(FailingFs& fs) const {
        fs.fail_op = op;
        fs.fail_errno = error;
        fs.answer_lost = done;
        fs.resends = resent;
    }
    // Whether the answer leaves unknown whether the call was done.
    bool unsettled() const { return done || (resent && error == ENOENT && op == Op::Rename); }
};
using RenameAnswer = CallAnswer;

// Answers that do not tell whether a call was done, and the same errors
// where they settle that nothing was. On a volume that resends a request
// whose reply was lost, a rename that was done can be answered ENOENT and
// a link or mkdir that was done EEXIST, by the second try; ENOENT there
// tells nothing either when the rename was not done.
inline constexpr CallAnswer ANSWERS[] = {
    {"EIO after the rename was done", Op::Rename, EIO, true, false},
    {"ENOENT after the rename was done, on NFS", Op::Rename, ENOENT, true, true},
    {"ENOENT on NFS, nothing done", Op::Rename, ENOENT, false, true},
    {"EACCES, nothing done", Op::Rename, EACCES, false, false},
    {"ENOENT on a local volume, nothing done", Op::Rename, ENOENT, false, false},
    {"EEXIST after the link was done, on NFS", Op::Link, EEXIST, true, true},
    {"EEXIST after the mkdir was done, on NFS", Op::MakeDir, EEXIST, true, true},
};

// The answers to calls of one kind.
inline std::vector<CallAnswer> answers_to(Op op) {
    std::vector<CallAnswer> out;
    for (const CallAnswer& a : ANSWERS)
        if (a.op == op) out.push_back(a);
    return out;
}
inline const std::vector<CallAnswer> RENAME_ANSWERS = answers_to(Op::Rename);

inline bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// A tmpfs mounted on a fresh folder, unmounted on destruction. ok() is false
// where mounting is not allowed; tests then skip.
class Mount {
public:
    Mount() : path_(holder_.mkdir("mnt")) {
        ok_ = ::mount("kestrane-test", path_.c_str(), "tmpfs", 0, "mode=0755") == 0;
    }
    ~Mount() {
        if (ok_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    bool ok() const { return ok_; }
    const std::string& path() const { return path_; }
    // The folder holding the mount point.
    const std::string& holder() const { return holder_.path(); }
    std::string operator/(std::string_view rel) const { return path_ + "/" + std::string(rel); }

private:
    TempDir holder_;
    std::string path_;
    bool ok_ = false;
};

// A volume that can be taken away and brought back with what it holds: a
// tmpfs kept mounted out of sight, shown at path() by a bind mount that
// unmount() takes away and mount() puts back, as a USB drive is unplugged
// and plugged in again. ok() is false where mounting is not allowed.
class VolumeThatGoes {
public:
    VolumeThatGoes() : store_(holder_.mkdir("store")), path_(holder_.mkdir("mnt")) {
        stored_ = ::mount("kestrane-test", store_.c_str(), "tmpfs", 0, "mode=0755") == 0;
        ok_ = stored_ && mount();
    }
    ~VolumeThatGoes() {
        unmount();
        if (stored_) ::umount2(store_.c_str(), MNT_DETACH);
    }
    bool ok() const { return ok_; }
    const std::string& path() const { return path_; }
    std::string operator/(std::string_view rel) const { return path_ + "/" + std::string(rel); }
    bool mount() {
        if (!mounted_) mounted_ = ::mount(store_.c_str(), path_.c_str(), nullptr, MS_BIND, nullptr) == 0;
        return mounted_;
    }
    void unmount() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
        mounted_ = false;
    }

private:
    TempDir holder_;
    std::string store_, path_;
    bool stored_ = false, mounted_ = false, ok_ = false;
};

// Runs a program with arguments (no shell), feeding `input` on its standard
// input; returns its exit status and standard output.
struct Ran {
    int status = -1;
    std::string out;
};
inline Ran run(const std::vector<std::string>& argv, const std::string& input = {}, const std::string& cwd = {}) {
    Ran r;
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return r;
    if (::pipe2(out, O_CLOEXEC) != 0) return r;
    pid_t pid = ::fork();
    if (pid < 0) return r;
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    (void)!::write(in[1], input.data(), input.size());
    ::close(in[1]);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    r.status = testing_support::wait_exit(pid);
    return r;
}

}  // namespace trash_test
