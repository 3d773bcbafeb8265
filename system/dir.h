#pragma once
// The file-system calls the Trash makes, and a folder held open by its
// descriptor so a check and the use that follows it see the same folder.

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/file.h"
#include "base/result.h"

namespace sys {

// A file time to the nanosecond, as statx reports it.
struct FileTime {
    int64_t sec = 0;
    uint32_t nsec = 0;

    bool operator==(const FileTime&) const = default;
};

inline FileTime time_of(const struct statx_timestamp& t) { return {t.tv_sec, t.tv_nsec}; }

// What a rename cannot change about an item: its device and inode and,
// where the file system keeps one, its birth time, which tells a new file
// that was handed a freed inode number from the one that had it before.
struct Ident {
    dev_t dev = 0;
    ino_t ino = 0;
    std::optional<FileTime> birth;

    bool operator==(const Ident&) const = default;
};

// The identity in a status read by statx.
Ident ident_of(const struct statx& sx);

// What else a status tells of an item: its kind, its size and its
// modification time (a symbolic link's own). Where a volume's numbers do
// not last (numbers_last), an item replaced underneath it (on the server,
// in a union's branch) keeps the number the mount shows: only this tells
// it from the item.
struct Look {
    mode_t kind = 0;  // the S_IFMT bits
    uint64_t size = 0;
    FileTime mtime;

    bool operator==(const Look&) const = default;
};

Look look_of(const struct statx& sx);
Look look_of(const struct stat& st);

// Whether `now` looks as `before` did: the same kind and modification time
// to the nanosecond and, for anything but a folder (whose size follows its
// entries as the file system lays them out), the same size. A rename keeps
// a folder's own time, also through sshfs and unionfs-fuse, while one made
// in its place (`mv build build.old; mkdir build`) has the time it was made.
bool looks_same(const Look& before, const Look& now);

// Whether `seen` is the item `recorded` describes: the same device and
// inode, and the same birth time when one was recorded (a file system that
// no longer reports it counts as another item).
bool same_item(const Ident& recorded, const Ident& seen);

// One virtual method per system call. The defaults make the real calls; a
// test double overrides one to fail on demand with a chosen errno. A name
// holding a NUL byte is refused with the invalid-input error by every call,
// since the system would silently cut it short. The calls that take a path
// (stat_at, open_dir_at, open_dir_no_links) take one of any length, in parts
// the kernel takes when it is longer than that (file::open_path).
class Fs {
public:
    virtual ~Fs() = default;
    static Fs& real();

    virtual Result<struct stat> stat_at(int dir, const std::string& name, bool follow);
    virtual Result<struct stat> stat_fd(int fd);
    // The basic status and, where the file system keeps one, the birth time
    // (STATX_BTIME in stx_mask); a final symbolic link only with `follow`.
    virtual Result<struct statx> statx_at(int dir, const std::string& name, bool follow);
    // The same for the entry itself (a symbolic link as the link), asked of
    // the volume rather than read from what the kernel holds of it
    // (file::Sync::Force): through a FUSE volume, what another program did
    // underneath it moments ago.
    virtual Result<struct statx> statx_asked_at(int dir, const std::string& name);
    virtual Status make_dir_at(int dir, const std::string& name, mode_t mode);
    // A folder opened for use as the base of further calls, never for
    // reading; without `follow` a final symbolic link is refused.
    virtual Result<file::Fd> open_dir_at(int dir, const std::string& name, bool follow);
    // The folder at an absolute path, opened as a base for further calls
    // without following a symbolic link anywhere on the way (ELOOP when one
    // is there), so what it names is what the path spelled out.
    virtual Result<file::Fd> open_dir_no_links(const std::string& path);
    // A new file for writing, failing with EEXIST when the name is taken.
    virtual Result<file::Fd> create_at(int dir, const std::string& name, mode_t mode);
    // A new file without a name in the folder, for writing; it vanishes with
    // its last descriptor unless link_at names it.
    virtual Result<file::Fd> create_unnamed_at(int dir, mode_t mode);
    // Gives the open file `fd` the name `name` in `dir`; EEXIST when taken.
    virtual Status link_at(int fd, int dir, const std::string& name);
    // A further name `to` in `to_dir` for the entry `from` in `from_dir` (a
    // symbolic link as the link itself); EEXIST when taken.
    virtual Status link_entry_at(int from_dir, const std::string& from, int to_dir, const std::string& to);
    virtual Result<size_t> write_some(int fd, std::string_view data);
    virtual Status close(file::Fd fd);
    virtual Status rename_at(int from_dir, const std::string& from, int to_dir, const std::string& to,
                             unsigned flags);
    virtual Status unlink_at(int dir, const std::string& name, int flags);
    virtual Result<std::string> current_dir();
    // Whether a listing of the folder open as `dir`, read now, holds
    // `name`; true where it cannot be listed. A listing is read afresh on
    // network volumes that revalidate a folder when it is opened (NFS),
    // where a look by name may still be answered from a cached absence.
    virtual bool lists(int dir, const std::string& name);
    // Whether device and inode numbers last on the volume of the folder
    // (or file) open as `fd`, or at `path` (sys::numbers_last).
    virtual bool numbers_last(int fd);
    virtual bool numbers_last_at(const std::string& path);
    // Whether the volume of the folder open as `fd` sends a request again
    // when its reply was lost (sys::resends_requests).
    virtual bool resends_requests(int fd);
};

// Whether the device and inode numbers of what lies in the folder (or file)
// open as `fd`, or at `path`, last beyond one call: not on FUSE and NFS,
// whose volumes may hand an item a new inode number once the kernel has
// forgotten it and take a new device number at each mount. There they tell
// an item only within one call; what lasts is what else was recorded of it.
// Taken as lasting when the volume cannot be asked.
bool numbers_last(int fd);
bool numbers_last_at(const std::string& path);

// Whether the volume of the folder open as `fd` is a network file system
// that sends a request again when the reply to it was lost (NFS, SMB/CIFS):
// there a rename that was done can be answered ENOENT, by the second try
// finding its item gone. Taken as not when the volume cannot be asked.
bool resends_requests(int fd);

// The calls that change names, for the one rule that reads their answers.
enum class Call : uint8_t {
    Rename,
    Link,
    MakeDir,
    Create,  // a new file, made exclusively
    Unlink,  // a name removed (a file's, or an empty folder's)
};

// What a failed call's answer tells of what it did.
enum class Outcome : uint8_t {
    NotDone,   // nothing was done: every name is as it was
    AsIfDone,  // an unlink whose name is not there, as it would have left it
    Unknown,   // it may have been done, its reply lost on the way
};

// The one rule that decides, for a call of the kind `call` that failed with
// `e`, whether it happened: the errors a volume gives only when it did
// nothing settle it, and so does ENOENT from an unlink (the name is gone
// whoever removed it). Any other answer (EIO, ENOTCONN, ETIMEDOUT, ESTALE,
// EINTR, ...) may come from a call that was done and whose reply was lost.
// Where the volume sends a request again when its reply was lost (`resent`),
// the second try can find what the first did: ENOENT from a rename, EEXIST
// from a link or a mkdir.
Outcome outcome_of(Call call, const IoError& e, bool resent);

// The same for a call in the folder open as `dir`, the volume asked whether
// it resends requests only for the answers that depend on it.
Outcome outcome_at(Fs& fs, int dir, Call call, const IoError& e);

// Where a move that never replaces takes an item.
enum class Dest : uint8_t {
    // A Trash entry whose record this call made exclusively: the record
    // reserves the name, so no program that keeps the Trash's rules puts
    // anything there.
    Reserved,
    // Any other name: another program may write it at any moment.
    Open,
};

// A move that never replaces: how it went when it moved.
struct Moved {
    // The item was checked under a name of this call's own and then given
    // its new name by a link (see move_noreplace): the new name holds it,
    // and as some volumes give each name of a file an inode number of its
    // own, what it holds there is not to be compared with the item's. False
    // where a rename gave it its new name, which keeps the identity: the
    // caller checks what arrived.
    bool checked = false;
    // The placeholder the item passed through could not be removed: the
    // item also has this name, in the folder it went to.
    std::optional<std::string> second_name;
    // Its removal was not answered (rather than refused): the name may be
    // gone, or still name the item.
    bool second_unsettled = false;
    IoError second_error{};
};

// Where an item may be after a call whose answer did not settle whether it
// was done (outcome_of): under the name it had before that call, or under
// the name the call was giving it. Neither is removed, and no look settles
// which: a volume may answer a look from what it held before the call.
struct MaybeAt {
    // The name before the call: the item's own in the folder it came from,
    // or (`staged`) its placeholder in the folder it was going to.
    std::string before;
    bool staged = false;
    // The name the call was giving it, in the folder it was going to: its
    // new name, or its placeholder (`to_stage`); with `back`, the name it
    // left, in the folder it came from.
    std::string after;
    bool to_stage = false;
    bool back = false;
    // The call was a link: the item is under `before` and may have `after`
    // as a second name (one file, two names), not one or the other.
    bool linked = false;
    // A folder moved onto an empty folder made for it at `after`: where it
    // did not move, that empty folder is there.
    bool onto_made_folder = false;
};

// A name that a step of a move made, or was to remove, and that may still
// be there: the words of the move name it.
struct Left {
    enum class What : uint8_t {
        Probe,        // a second name of the item, beside its name in the folder it came from
        Placeholder,  // the empty file made beside its new name; never the item
        Folder,       // the empty folder made for a folder at its new name; never the item
        Stage,        // a second name of the item at its placeholder, beside its new name or the one it left
    };
    What what = What::Placeholder;
    std::string name;
    bool in_from = false;  // in the folder it came from, else the one it was going to
    // Its removal was refused: it is there. Otherwise the call that made it,
    // or the one that removed it, was not answered: it may be there.
    bool refused = false;
    IoError error{};  // that answer
};

// Why a move that never replaces did not happen.
struct NotMoved {
    enum class Why : uint8_t {
        Failed,      // the system's `error` (EEXIST, ENOTEMPTY or EISDIR: the name is taken)
        Changed,     // the entry was not the item expected
        Gone,        // the entry left its name since it was checked
        CannotLink,  // the volume cannot move it without risking another item of the same name
        Unknown,     // a call answered `error` without settling whether it was done: see `maybe_at`
    };
    Why why = Why::Failed;
    IoError error{};
    // Why::Unknown: the two names the item may have now.
    std::optional<MaybeAt> maybe_at;
    // Set where something did move and could not go back: it lies under
    // this name in the folder it was going to, beside its new name. That is
    // the item (Failed: its new name was taken), or what took its place
    // before it moved (Changed); the name it left was taken meanwhile.
    // Otherwise nothing moved.
    std::optional<std::string> kept_as;
    // Set where the rename onto the placeholder beside the new name failed
    // and what lies there could not be told from the item (see
    // move_noreplace): it stays under this name in the folder the item was
    // going to, as it may be the item. Only a move to an Open name sets it.
    std::optional<std::string> stage_left;
    // Names a step made, or was to remove, that may still be there.
    std::vector<Left> left;
    // Why::Unknown from the link that was giving back what lay at the
    // stage: why it was going back (Failed with its error, or Changed).
    std::optional<std::pair<Why, IoError>> going_back;

    bool taken() const {
        return why == Why::Failed && !kept_as && left.empty() &&
               (error.code == EEXIST || error.code == ENOTEMPTY || error.code == EISDIR);
    }
};

// A folder held by descriptor. Move-only; closes on destruction.
class Dir {
public:
    static Result<Dir> open(Fs& fs, const std::string& path, bool follow);
    // An absolute path without a symbolic link on the way (Fs::open_dir_no_links).
    static Result<Dir> open_no_links(Fs& fs, const std::string& path);
    Result<Dir> open_at(const std::string& name, bool follow) const;

    Result<struct stat> stat() const { return fs_->stat_fd(fd_.get()); }
    Result<struct stat> stat_at(const std::string& name, bool follow) const {
        return fs_->stat_at(fd_.get(), name, follow);
    }
    Result<struct statx> statx_at(const std::string& name) const { return fs_->statx_at(fd_.get(), name, false); }
    Result<struct statx> statx_asked_at(const std::string& name) const { return fs_->statx_asked_at(fd_.get(), name); }
    Status make_dir_at(const std::string& name, mode_t mode) const { return fs_->make_dir_at(fd_.get(), name, mode); }
    Result<file::Fd> create_at(const std::string& name, mode_t mode) const {
        return fs_->create_at(fd_.get(), name, mode);
    }
    Status unlink_at(const std::string& name) const { return fs_->unlink_at(fd_.get(), name, 0); }
    // Moves an entry of this folder to `to` in `dest` without ever replacing
    // what is there (move_noreplace).
    std::expected<Moved, NotMoved> rename_at(const std::string& from, const Dir& dest, const std::string& to,
                                             const std::optional<Ident>& expect, Dest kind,
                                             const std::optional<Look>& look = std::nullopt) const;

    int fd() const { return fd_.get(); }
    Fs& fs() const { return *fs_; }

private:
    Dir(Fs& fs, file::Fd fd) : fs_(&fs), fd_(std::move(fd)) {}
    Fs* fs_;
    file::Fd fd_;
};

// Fs::open_dir_no_links where the system cannot resolve a whole path that
// way: one component at a time, each opened without following a link.
Result<file::Fd> open_dir_by_components(const std::string& path);

// The words for a volume that cannot move an item safely.
inline constexpr std::string_view CANNOT_LINK = "this volume cannot move it without risking another item of the same name";

// The words for a move whose outcome is unknown (NotMoved::Why::Unknown):
// the system's answer and the two places the item may be, as shown.
std::string could_not_tell(const IoError& answer, std::string_view at, std::string_view or_at);

// Renames the entry `from` of `from_dir` to `to` in `to_dir` without ever
// replacing anything at `to` (EEXIST when something is there), where the
// entry is the item `expect` (else the one first seen at `from`).
//
// Uses RENAME_NOREPLACE. Where the file system refuses the flag:
// - a folder moves onto an exclusively made empty folder (a rename
//   replaces only an empty folder: a file there gives ENOTDIR, a filled
//   folder ENOTEMPTY); a volume that will not rename a folder so cannot
//   move it without risk (CannotLink);
// - anything else moves to a Reserved name by a plain rename;
// - and to an Open name through a stage that no step can use to replace or
//   remove another program's item: whether the volume links this item is
//   learned first (a private second name in its own folder, removed at
//   once; CannotLink where it does not); the item is renamed onto a
//   placeholder made exclusively beside `to` and checked there; what is
//   not the item goes back under the name it left, by a link; the
//   placeholder is linked to `to` (EEXIST when taken: back as well) and
//   then removed (Moved::checked). Where the rename onto the placeholder
//   fails, the placeholder is removed only where a look by its name finds
//   an empty regular file of the time it was made with, and the item as
//   first seen was not one: some volumes (unionfs-fuse) show it under
//   another number by then. Otherwise it stays (NotMoved::stage_left).
//
// Where a volume's numbers do not last (numbers_last) and `look` is given,
// the entry must also look so (looks_same) where it is checked: before
// the rename and at the placeholder, each time as the volume reports it
// (Fs::statx_asked_at), past what the kernel holds. There a file saved
// underneath in the item's place keeps the item's number.
//
// A rename or link whose answer does not settle whether it was done
// (outcome_of) ends the move there (NotMoved::Why::Unknown): nothing is
// removed where that call may have put the item, neither the folder made
// for a folder nor the placeholder, and no look decides it. A link that was
// giving back what lay at the stage reports so too (`going_back`): the
// item lies at the stage and may also have the name it left.
//
// A name a step made without an answer (the probe's, the placeholder, the
// folder made for a folder), or one whose removal was refused or not
// answered, ends the move with the item where it was, and is reported
// (NotMoved::left); one that only this call knows is removed first where
// the item keeps its own name. The stage left beside the new name once the
// item arrived is Moved::second_name.
//
// As with any rename, another program trading names just before a rename
// can make the entry that arrives another item than `expect`: callers
// check what arrived where the move renamed it there.
std::expected<Moved, NotMoved> move_noreplace(Fs& fs, int from_dir, const std::string& from, int to_dir,
                                              const std::string& to, const std::optional<Ident>& expect,
                                              Dest kind, const std::optional<Look>& look = std::nullopt);

// Why rename_noreplace did not rename: `error` as a rename says it, or,
// with `maybe_at`, the answer that left unknown whether the item moved and
// the two names it may have now.
struct NotRenamed {
    IoError error;
    std::optional<MaybeAt> maybe_at;
    std::vector<Left> left;  // names a step made or was to remove that may be there
};

// move_noreplace to an Open name, failing as a rename would: an item gone
// from its name gives ENOENT, a changed one, one left under a placeholder,
// or a placeholder left that may be it, EAGAIN, a volume that cannot move
// it EOPNOTSUPP; a second name left beside the new one is not reported.
// An unknown outcome is reported as such (NotRenamed::maybe_at).
std::expected<void, NotRenamed> rename_noreplace(Fs& fs, int from_dir, const std::string& from, int to_dir,
                                                 const std::string& to);

// Makes the folder and every missing parent (mode 0777 less the umask). A
// folder already there, also through a symbolic link, is fine.
Status make_dirs(Fs& fs, const std::string& path);

// The folder at the absolute path `path`, reached from "/" without following
// a symbolic link anywhere on the way (ELOOP when one is there), as
// Fs::open_dir_no_links reaches it. A missing folder is made (mode 0777 less
// the umask) inside the folder above it as held, so nothing is made or
// reached through a link swapped in meanwhile.
Result<Dir> make_dirs_no_links(Fs& fs, const std::string& path);

// Writes all of data, going on after short writes; EIO when the file takes
// no more bytes.
Status write_all(Fs& fs, int fd, std::string_view data);

// A new empty file in the folder `dir` to be renamed over `name` once
// written: named name + "." + 16 random hex digits + ".tmp" and made
// exclusively, so nothing another writer made or planted is ever written
// through. Returns its name and descriptor.
Result<std::pair<std::string, file::Fd>> create_temp_at(Fs& fs, int dir, const std::string& name, mode_t mode);

// A fresh name of that form, and whether `entry` has that form for `name`.
// A `name` too long to take the tag within the longest name a folder
// takes is cut short, between two characters.
std::string temp_name(const std::string& name);
bool is_temp_name(std::string_view entry, std::string_view name);

}  // namespace sys
