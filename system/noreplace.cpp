// Moves that never replace anything, also on file systems that refuse the
// no-replace flag of rename (FUSE volumes such as sshfs, unionfs-fuse,
// bindfs or FAT through FUSE; NFS). Some of those give each name of a file
// its own inode number, so no step here compares two names of one file:
// an item is only ever checked under a name it was renamed to, which keeps
// its number within a call.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "system/dir.h"

namespace sys {

namespace {

using MoveResult = std::expected<Moved, NotMoved>;
using Why = NotMoved::Why;

std::unexpected<NotMoved> not_moved(Why why, IoError error = {}) { return std::unexpected(NotMoved{why, error}); }

// A rename or link answered `error` without settling whether it was done:
// the item is under one of the two names `at` holds.
std::unexpected<NotMoved> unknown(const IoError& error, MaybeAt at) {
    NotMoved why{Why::Unknown, error};
    why.maybe_at = std::move(at);
    return std::unexpected(std::move(why));
}

// A move that ends with the item where it was and a name a step made, or
// was to remove, that may still be there.
std::unexpected<NotMoved> leaving(std::unexpected<NotMoved> why, Left left) {
    why.error().left.push_back(std::move(left));
    return why;
}

// Whether the name `name` of `dir` is gone after an unlink answered `done`;
// where not, what stays (a Left of the kind `what`).
std::optional<Left> removed(Fs& fs, int dir, const std::string& name, const Status& done, Left::What what,
                            bool in_from) {
    if (done) return std::nullopt;
    const Outcome outcome = outcome_at(fs, dir, Call::Unlink, done.error());
    if (outcome == Outcome::AsIfDone) return std::nullopt;
    return Left{what, name, in_from, outcome == Outcome::NotDone, done.error()};
}

// Whether the entry `from` is gone from its folder.
bool gone(Fs& fs, int from_dir, const std::string& from) {
    auto now = fs.statx_at(from_dir, from, false);
    return !now && now.error().code == ENOENT;
}

// A call on the entry `from` that failed: where the entry is gone, the item
// left its name since it was checked (Gone); a missing destination folder,
// say, keeps the system's words.
std::unexpected<NotMoved> failed_on(Fs& fs, int from_dir, const std::string& from, const IoError& e) {
    if (e.code == ENOENT && gone(fs, from_dir, from)) return not_moved(Why::Gone);
    return not_moved(Why::Failed, e);
}

// A rename of `from` straight to `to` that failed with `e`.
std::unexpected<NotMoved> rename_failed(Fs& fs, int from_dir, const std::string& from, const std::string& to,
                                        const IoError& e) {
    if (outcome_at(fs, from_dir, Call::Rename, e) == Outcome::Unknown) return unknown(e, {from, false, to});
    return failed_on(fs, from_dir, from, e);
}

// What a refused link or folder rename of the item says. No link at all
// (or a folder that will not move onto an empty one) is a volume that
// cannot move it without risk. EPERM is that too for a file of one's own;
// for another user's file it is the protected-links rule, the system's own
// answer.
std::unexpected<NotMoved> refused(Fs& fs, int from_dir, const std::string& from, const Ident& want,
                                  const IoError& e) {
    if (e.code == EOPNOTSUPP || e.code == ENOSYS || e.code == EMLINK) return not_moved(Why::CannotLink);
    if (e.code == EPERM) {
        auto now = fs.statx_at(from_dir, from, false);
        if (!now && now.error().code == ENOENT) return not_moved(Why::Gone);
        if (!now || !same_item(want, ident_of(*now))) return not_moved(Why::Changed);
        if (now->stx_uid == ::geteuid()) return not_moved(Why::CannotLink);
        return not_moved(Why::Failed, e);
    }
    return failed_on(fs, from_dir, from, e);
}

// A folder moves onto an empty folder made for it: a rename replaces only
// an empty folder, so nothing another program put there can be lost (a
// file there gives ENOTDIR, a filled folder ENOTEMPTY).
MoveResult move_folder(Fs& fs, int from_dir, const std::string& from, int to_dir, const std::string& to,
                       const Ident& want) {
    if (Status made = fs.make_dir_at(to_dir, to, 0700); !made) {
        // A folder made without an answer is not the item, which has not
        // moved: the move ends, and the words name it.
        if (outcome_at(fs, to_dir, Call::MakeDir, made.error()) == Outcome::Unknown)
            return leaving(not_moved(Why::Failed, made.error()), {Left::What::Folder, to, false, false, made.error()});
        return not_moved(Why::Failed, made.error());
    }
    if (Status moved = fs.rename_at(from_dir, from, to_dir, to, 0); !moved) {
        // Once the rename was done, the folder made for the item is the
        // item: an empty one would go with it.
        if (outcome_at(fs, from_dir, Call::Rename, moved.error()) == Outcome::Unknown) {
            MaybeAt at{from, false, to};
            at.onto_made_folder = true;
            return unknown(moved.error(), std::move(at));
        }
        // Only ever removes an empty folder.
        const Status unmade = fs.unlink_at(to_dir, to, AT_REMOVEDIR);
        // FAT through FUSE refuses a folder onto an empty one, and a plain
        // rename of a folder there can arrive empty: it stays.
        auto why = refused(fs, from_dir, from, want, moved.error());
        if (auto left = removed(fs, to_dir, to, unmade, Left::What::Folder, false)) return leaving(why, *left);
        return why;
    }
    return Moved{};
}

// The probe of whether the volume links the entry `name` of `dir`: a link
// to a fresh name beside it, `stem` with a random tag, that no other
// program can know, removed at once. The item keeps its own name whatever
// the answers, so a link that may have been done is undone by removing
// that fresh name; a name that cannot be told gone ends the move.
std::expected<void, NotMoved> probe_links(Fs& fs, int dir, const std::string& name, const std::string& stem,
                                          const Ident& want) {
    IoError last = IoError::os(EEXIST);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string fresh = temp_name(stem);
        Status linked = fs.link_entry_at(dir, name, dir, fresh);
        if (linked) {
            if (auto left = removed(fs, dir, fresh, fs.unlink_at(dir, fresh, 0), Left::What::Probe, true))
                return leaving(not_moved(Why::Failed, left->error), *left);
            return {};
        }
        last = linked.error();
        if (outcome_at(fs, dir, Call::Link, last) == Outcome::Unknown) {
            if (auto left = removed(fs, dir, fresh, fs.unlink_at(dir, fresh, 0), Left::What::Probe, true)) {
                left->error = last;
                return leaving(not_moved(Why::Failed, last), *left);
            }
            // A resent link finding the name its first try made: that try
            // answered the question; another fresh name asks it again.
            if (last.code == EEXIST) continue;
            return not_moved(Why::Failed, last);
        }
        if (last.code != EEXIST) break;
    }
    return std::unexpected(refused(fs, dir, name, want, last).error());
}

// A fresh placeholder beside `to`, made exclusively: its name, and its
// status as made. One made without an answer is reported, as it may be
// there; it is never the item, which has not moved.
std::expected<std::pair<std::string, std::optional<struct stat>>, NotMoved> make_placeholder(
    Fs& fs, int to_dir, const std::string& to) {
    IoError last = IoError::os(EEXIST);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string stage = temp_name(to);
        auto made = fs.create_at(to_dir, stage, 0600);
        if (made) {
            auto st = fs.stat_fd(made->get());
            (void)fs.close(std::move(*made));
            return std::pair{std::move(stage), st ? std::optional<struct stat>(*st) : std::nullopt};
        }
        last = made.error();
        if (outcome_at(fs, to_dir, Call::Create, last) == Outcome::Unknown)
            return std::unexpected(
                leaving(not_moved(Why::Failed, last), {Left::What::Placeholder, stage, false, false, last}).error());
        if (last.code != EEXIST) break;
    }
    return std::unexpected(NotMoved{Why::Failed, last});
}

// What lies at the stage after the rename onto it failed.
enum class AtStage : uint8_t {
    Placeholder,  // the empty file this call made, and nothing else can be
    Nothing,
    Unsure,  // it may be the item
};

// What lies at the stage `name` in `dir`, where the placeholder this call
// made showed `made` through its descriptor. Some volumes (unionfs-fuse)
// show a placeholder that a rename failed to reach under another number
// than it was made with, so it is told by its look: an empty regular file
// of the time it was made. An item that looked so itself when first seen
// (`item`) could lie there as well: nothing then tells the two apart.
AtStage at_stage(Fs& fs, int dir, const std::string& name, const std::optional<struct stat>& made,
                 const struct statx& item) {
    auto now = fs.stat_at(dir, name, false);
    if (!now) return now.error().code == ENOENT ? AtStage::Nothing : AtStage::Unsure;
    if (!made) return AtStage::Unsure;
    const Look placeholder{S_IFREG, 0, look_of(*made).mtime};
    if (look_of(*now) != placeholder || look_of(item) == placeholder) return AtStage::Unsure;
    return AtStage::Placeholder;
}

// What lies at the stage goes back under the name it left, by a link, so
// nothing put there since is replaced; then the stage goes, a name only
// this call knew. Where that name was taken meanwhile it stays at the
// stage, which the failure names. Where the link was not answered, it lies
// at the stage and may also have the name it left: both stay.
std::unexpected<NotMoved> give_back(Fs& fs, int to_dir, const std::string& stage, int from_dir,
                                    const std::string& from, NotMoved why) {
    if (Status linked = fs.link_entry_at(to_dir, stage, from_dir, from); !linked) {
        if (outcome_at(fs, from_dir, Call::Link, linked.error()) == Outcome::Unknown) {
            MaybeAt at{stage, true, from};
            at.back = true;
            at.linked = true;
            NotMoved lost{Why::Unknown, linked.error()};
            lost.maybe_at = std::move(at);
            lost.going_back = std::pair{why.why, why.error};
            return std::unexpected(std::move(lost));
        }
        why.kept_as = stage;
        return std::unexpected(std::move(why));
    }
    if (auto left = removed(fs, to_dir, stage, fs.unlink_at(to_dir, stage, 0), Left::What::Stage, false))
        why.left.push_back(std::move(*left));
    return std::unexpected(std::move(why));
}

// A file, symbolic link or other non-folder to a name another program may
// write, where the file system cannot rename without replacing. See
// move_noreplace for the steps.
MoveResult move_staged(Fs& fs, int from_dir, const std::string& from, int to_dir, const std::string& to,
                       const Ident& want, const struct statx& first, const std::optional<Look>& look) {
    // Whether this volume links this item, learned now (nothing is kept
    // between calls): the last step gives it its new name by a link, and a
    // volume without links could not give it back once it left its name.
    if (auto probed = probe_links(fs, from_dir, from, from, want); !probed)
        return std::unexpected(std::move(probed.error()));

    auto made = make_placeholder(fs, to_dir, to);
    if (!made) return std::unexpected(std::move(made.error()));
    auto [stage, placeholder] = std::move(*made);

    // The rename replaces only the placeholder this call made, and keeps
    // the item's inode number. Where its answer does not settle whether it
    // was done (a network volume's reply lost on the way), the item may lie
    // at the stage, and a look there may show the placeholder the volume
    // still remembers: the stage stays. Where it settles, the placeholder
    // goes only where nothing else can lie there.
    if (Status renamed = fs.rename_at(from_dir, from, to_dir, stage, 0); !renamed) {
        if (outcome_at(fs, from_dir, Call::Rename, renamed.error()) == Outcome::Unknown) {
            MaybeAt at{from, false, stage};
            at.to_stage = true;
            return unknown(renamed.error(), std::move(at));
        }
        const AtStage there = at_stage(fs, to_dir, stage, placeholder, first);
        std::optional<Left> left;
        if (there == AtStage::Placeholder)
            left = removed(fs, to_dir, stage, fs.unlink_at(to_dir, stage, 0), Left::What::Placeholder, false);
        auto failed = failed_on(fs, from_dir, from, renamed.error());
        if (there == AtStage::Unsure) failed.error().stage_left = stage;
        if (left) failed.error().left.push_back(std::move(*left));
        return failed;
    }
    // What arrived is checked under this call's own name, before the link:
    // after it, each name may have a number of its own, and another
    // program may already have written at the new one.
    auto staged = look ? fs.statx_asked_at(to_dir, stage) : fs.statx_at(to_dir, stage, false);
    if (!staged) return give_back(fs, to_dir, stage, from_dir, from, {Why::Failed, staged.error()});
    if (!same_item(want, ident_of(*staged)) || (look && !looks_same(*look, look_of(*staged))))
        return give_back(fs, to_dir, stage, from_dir, from, {Why::Changed});

    if (Status linked = fs.link_entry_at(to_dir, stage, to_dir, to); !linked) {
        // The item lies at the stage, and may have its new name as well.
        if (outcome_at(fs, to_dir, Call::Link, linked.error()) == Outcome::Unknown) {
            MaybeAt at{stage, true, to};
            at.linked = true;
            return unknown(linked.error(), std::move(at));
        }
        return give_back(fs, to_dir, stage, from_dir, from, {Why::Failed, linked.error()});
    }
    Moved done{true, std::nullopt};
    if (auto left = removed(fs, to_dir, stage, fs.unlink_at(to_dir, stage, 0), Left::What::Stage, false)) {
        done.second_name = stage;
        done.second_unsettled = !left->refused;
        done.second_error = left->error;
    }
    return done;
}

}  // namespace

MoveResult move_noreplace(Fs& fs, int from_dir, const std::string& from, int to_dir, const std::string& to,
                          const std::optional<Ident>& expect, Dest kind, const std::optional<Look>& look) {
    Status moved = fs.rename_at(from_dir, from, to_dir, to, RENAME_NOREPLACE);
    if (moved) return Moved{};
    const IoError& error = moved.error();
    if (error.kind != IoError::Kind::Os || (error.code != EINVAL && error.code != ENOSYS))
        return rename_failed(fs, from_dir, from, to, error);
    // The file system lacks the flag (EINVAL also stands for a move into the
    // item's own subfolder, which fails again below). Where its numbers do
    // not last, the item is told by its look as well, as the volume reports
    // it now: a file saved underneath in its place keeps its number.
    const std::optional<Look> told = look && !fs.numbers_last(from_dir) ? look : std::nullopt;
    auto first = told ? fs.statx_asked_at(from_dir, from) : fs.statx_at(from_dir, from, false);
    if (!first) return first.error().code == ENOENT ? not_moved(Why::Gone) : not_moved(Why::Failed, first.error());
    const Ident want = expect.value_or(ident_of(*first));
    if (!same_item(want, ident_of(*first))) return not_moved(Why::Changed);
    if (told && !looks_same(*told, look_of(*first))) return not_moved(Why::Changed);
    if (S_ISDIR(first->stx_mode)) return move_folder(fs, from_dir, from, to_dir, to, want);
    if (kind == Dest::Open) return move_staged(fs, from_dir, from, to_dir, to, want, *first, told);
    // The name is reserved by a record made exclusively: a plain rename,
    // which needs no link, so volumes without links move items there too.
    if (Status renamed = fs.rename_at(from_dir, from, to_dir, to, 0); !renamed)
        return rename_failed(fs, from_dir, from, to, renamed.error());
    return Moved{};
}

std::expected<void, NotRenamed> rename_noreplace(Fs& fs, int from_dir, const std::string& from, int to_dir,
                                                 const std::string& to) {
    auto moved = move_noreplace(fs, from_dir, from, to_dir, to, std::nullopt, Dest::Open);
    if (moved) return {};
    const NotMoved& why = moved.error();
    auto as = [](IoError e) { return std::unexpected(NotRenamed{e, std::nullopt, {}}); };
    if (why.why == Why::Unknown) return std::unexpected(NotRenamed{why.error, why.maybe_at, why.left});
    if (!why.left.empty()) return std::unexpected(NotRenamed{why.error, std::nullopt, why.left});
    if (why.kept_as || why.stage_left) return as(IoError::os(EAGAIN));
    switch (why.why) {
        case Why::Failed: return as(why.error);
        case Why::Changed: return as(IoError::os(EAGAIN));
        case Why::Gone: return as(IoError::os(ENOENT));  // as a rename says it
        case Why::CannotLink: return as(IoError::os(EOPNOTSUPP));
        case Why::Unknown: break;
    }
    return as(IoError::os(EINVAL));
}

std::string could_not_tell(const IoError& answer, std::string_view at, std::string_view or_at) {
    return "could not tell whether it moved (" + answer.text() + "): it is at " + std::string(at) + " or at " +
           std::string(or_at);
}

}  // namespace sys
