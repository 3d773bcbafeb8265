#pragma once
// The freedesktop Trash: moving one item in, and back out. Nothing is ever
// deleted, replaced or copied: an item is only renamed, and never onto
// anything that exists. Every failure is one user-readable text.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <iosfwd>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "system/acts.h"
#include "system/dir.h"
#include "system/folders.h"
#include "system/trash_record.h"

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
    // The Trash of these folders, for this process's user, the clock and
    // the real file system.
    static TrashEnv of(const Folders& folders);
};

// The failure of a move whose item is no longer the one checked: a folder on
// the way became a symbolic link, or another item took its name.
inline constexpr std::string_view CHANGED_ON_THE_WAY = "it changed since it was checked";

// Items that can never move, refused before any trash folder is made: the
// root of a mounted volume, and a folder that holds the Trash it would go to.
inline constexpr std::string_view MOUNTED_ON_IT = "another volume is mounted on it";
inline constexpr std::string_view TRASH_INSIDE = "the Trash is inside it";

// An entry of a Trash's "files" folder and what lies there.
struct Trashed {
    std::string path;
    std::optional<Ident> ident;  // none when it could not be read after the move
    std::string date;            // the DeletionDate its record holds
};

// Why an item did not move. When what lay at its path changed between the
// last check and the rename and could not be moved back, it stays in the
// Trash with its info file (nothing is ever deleted): `instead` says where,
// so it can be put back, and `instead_is` what it is.
struct NotTrashed {
    // What lies in the Trash in the item's place.
    enum class Instead : uint8_t {
        // Another item, which took the name between the check and the rename.
        Another,
        // What had the identity checked but looked otherwise (a volume whose
        // numbers do not last): the item written to as it moved, or one
        // saved underneath the volume in its place; nothing tells which.
        ChangedItem,
    };
    std::string text;
    std::optional<Trashed> instead;
    Instead instead_is = Instead::Another;
    // Where the rename into the Trash was answered without telling whether
    // it was done: where the item then lies in the Trash, with the date its
    // record holds. The record stays.
    std::optional<Trashed> maybe;
    // The steps the words end with (see acts.h).
    std::vector<Act> acts;
};

// Moves the item (a symbolic link as the link) into the home trash when it
// lies on the home folder's device, else into ".Trash-<uid>" in the top
// folder of its volume (found from where the item really lies). Returns its
// new path in the trash's "files" folder and what was found there.
//
// The folders of the path are taken as spelled: none of them may be a
// symbolic link (CHANGED_ON_THE_WAY), so only the item the path names
// moves, never what a link put in its way since leads to. The entry must be
// the item `expect` names, or else the one first seen at the path; it is
// checked right before the rename and again, in the Trash, right after it,
// and whatever else arrived is moved back under the name it left
// (CHANGED_ON_THE_WAY).
//
// On a volume whose numbers do not last (Fs::numbers_last), where an item
// replaced underneath it keeps the number the mount shows, it must also
// look as `look` says (looks_same: a folder by its modification time), else
// as it was first seen: a status read just before the move, by the
// caller's own check. A folder's look before the rename is asked of the
// volume (Fs::statx_asked_at), past what the kernel holds of it.
std::expected<Trashed, NotTrashed> move_checked(const std::string& path, const TrashEnv& env,
                                                std::optional<Ident> expect = std::nullopt,
                                                std::optional<Look> look = std::nullopt);

// move_checked with the new path alone; when something else went to the
// Trash in the item's place and stayed there, the text says where.
std::expected<std::string, std::string> move_to_trash(const std::string& path);
std::expected<std::string, std::string> move_to_trash(const std::string& path, const TrashEnv& env,
                                                      std::optional<Ident> expect = std::nullopt);

// The path with the links of its parent folders resolved (for a user who
// names an item through links of their own); the last component stays as
// it is. Unchanged when the parent cannot be resolved or there is no name.
std::string with_resolved_parent(const std::string& path);

// The failure of a put back whose original's folders hold a symbolic link
// where the path spells a folder.
inline constexpr std::string_view LINK_ON_THE_WAY = "a folder on its way is now a link";

// The failure of a put back whose entry is not the item expected, before or
// after it came out (another program trading names inside the Trash).
inline constexpr std::string_view CHANGED_IN_TRASH = "it changed in the Trash";

// Moves `trashed` back to `original`, making missing parent folders, and
// removes its info file. `trashed` must be an entry of the "files" folder of
// a Trash this system would use (the home trash, or a top-folder trash that
// passes the checks a move into it passes); a relative path is taken from
// the current folder. Nothing at `original`, not even a dangling symbolic
// link, is ever replaced.
//
// The folders of `original` are taken as spelled, as a move takes them
// (a relative path is made absolute by its spelling, ".." dropping the
// component before it): none may be a symbolic link (LINK_ON_THE_WAY), and
// missing ones are made inside the folder above them as held, so the item
// lands only where it was moved from.
//
// Only the item `expect` names (else the one first seen at `trashed`) comes
// out: it is checked before the rename and again where it arrived, and
// anything else goes back under the name it left (CHANGED_IN_TRASH). The
// info file goes only once the item itself is out.
//
// Where the volume refuses rename's no-replace flag the item passes through
// a placeholder beside `original`; one that cannot be removed afterwards
// leaves the item back, and also under that name: still a put back, whose
// result names it. So does a record that could not be removed.
//
// Where the entry is gone while its record stays (a move whose answer never
// came took it out), there is nothing to put back: the record goes, and the
// words say it is no longer in the Trash.
//
// Where a step's answer leaves unsettled where the item is, nothing is
// removed where it may be and the record stays: the words name every place
// it may be and every name a step may have left, and end with steps that
// settle it (NotPutBack::acts).
struct PutBack {
    std::optional<std::string> also_named;  // the placeholder's path
    bool also_unsettled = false;            // its removal was not answered: it may be gone
    std::optional<std::string> record_left;  // the record, which could not be removed
    bool record_unsettled = false;           // its removal was not answered: it may be gone
    std::vector<Act> acts;                   // what settles those names

    // What the result adds to "<original> is back", empty for nothing.
    std::string note() const;
};
struct NotPutBack {
    std::string text;
    std::vector<Act> acts;
    // An answer left unsettled where the item is: the words say where it
    // may be.
    bool unsettled = false;
    PutBackSaid said = PutBackSaid::Other;
};
std::ostream& operator<<(std::ostream& out, const NotPutBack& not_back);

// The words for a put back that did not happen because the entry is no
// longer in the Trash.
inline constexpr std::string_view NOT_IN_TRASH = "it is no longer in the Trash";

std::expected<PutBack, NotPutBack> put_back(const std::string& trashed, const std::string& original);
std::expected<PutBack, NotPutBack> put_back(const std::string& trashed, const std::string& original, Fs& fs);
std::expected<PutBack, NotPutBack> put_back(const std::string& trashed, const std::string& original,
                                            const TrashEnv& env, std::optional<Ident> expect = std::nullopt);

// Makes sure `path` is a folder of the user's own (made with mode 0700 when
// missing; a symbolic link never passes); `strict` also refuses any
// permission for group or others. An existing folder is never changed.
std::expected<void, std::string> private_dir(const std::string& path, bool strict);
std::expected<void, std::string> private_dir(const std::string& path, bool strict, uid_t uid, Fs& fs);

// Whether the Trash folder `trash` (the one holding files/ and info/) is the
// Trash of a volume that is not there now: it is named ".Trash-<uid>" or
// ".Trash/<uid>", and the folder it lies in, read without following links,
// is missing or is no longer the top folder of a volume (the folder above
// it lies on its device, and it is not the root). A Trash of any other name
// is a home Trash and never away by this test.
bool trash_away(const std::string& trash);

}  // namespace sys
