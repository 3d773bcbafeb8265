#pragma once
// What the user can do after a move to or from the Trash that an answer
// left unsettled: the words name every place the item may be and every
// name a step may have left, and end with steps that settle it. The steps
// are data, printed into the words, so what is said is what a test applies.
//
// Every step is safe in every case the unknown answer left open, even where
// a look is answered from a volume's cache: none removes what may be the
// item, none renames over anything (`mv -n`), and where two names may be
// one file or two, they are compared before one goes. Where a later put
// back can settle the case with looks of its own, the steps ask for one.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

struct Act {
    enum class Do : uint8_t {
        // Put the Trash entry `path` back to `to` (kestrane put-back): it
        // brings the item back where it is there, and where the entry is
        // gone while its record stays, says that it is no longer in the
        // Trash and removes the record.
        PutBack,
        // The same, said to the user who has just asked for it.
        PutBackAgain,
        // mv -n path to: a rename that never replaces.
        MoveNoReplace,
        // Where `path` holds the same bytes as `to` (cmp), remove `path`:
        // two names that may be one file, or a copy of it.
        RemoveIfSame,
        // Where `path` is an empty file, remove it: a placeholder or a
        // record a step may have made, never the item.
        RemoveIfEmpty,
        // rmdir path: an empty folder made for the item, never the item.
        RemoveEmptyFolder,
        // Remove the record `path`: its entry is out of the Trash.
        RemoveRecord,
    };
    // What the last put back among the steps before must have said for
    // this step to be taken.
    enum class If : uint8_t {
        Always,
        Back,        // it came back
        NotInTrash,  // it said the item is no longer in the Trash
        Exists,      // it said the original already exists
    };

    Do what = Do::PutBackAgain;
    std::string path;
    std::string to;
    If when = If::Always;

    bool operator==(const Act&) const = default;
};

// The steps as the words give them, joined by "; " (empty for none); those
// that wait on what a put back said follow the condition they wait on,
// joined by ", then ".
std::string acts_text(std::span<const Act> acts);

// One step as the words give it, without its condition.
std::string act_text(const Act& act);

// A path quoted for a POSIX shell, shown as text (invalid UTF-8 replaced),
// so a step can be copied as it stands whatever the name holds.
std::string shell_quoted(std::string_view path);

// What the last put back said, for the steps that wait on it.
enum class PutBackSaid : uint8_t { Nothing, Back, NotInTrash, Exists, Other };

// Whether a step waiting on `when` is taken after a put back said `said`.
bool act_taken(Act::If when, PutBackSaid said);

}  // namespace sys
