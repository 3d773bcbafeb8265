/*
 * Turns the steps left after an unsettled move to or from the Trash into the words shown to the
 * user, and decides which waiting steps apply. acts_text prints the steps in order through
 * act_text, so every path is quoted by shell_quoted; act_taken matches each step's condition
 * against what the last put back said.
 */
#include "system/acts.h"

#include "base/text.h"

namespace sys {

std::string shell_quoted(std::string_view path) {
    std::string out = "'";
    for (char c : text::lossy_utf8(path)) {
        // Ends the quote, adds an escaped quote and reopens it, so it's becomes 'it'\''s'.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    out += '\'';
    return out;
}

std::string act_text(const Act& act) {
    const std::string path = shell_quoted(act.path);
    const std::string to = shell_quoted(act.to);
    switch (act.what) {
        case Act::Do::PutBack: return "put it back: kestrane put-back " + path + " " + to;
        case Act::Do::PutBackAgain: return "put it back again";
        case Act::Do::MoveNoReplace: return "mv -n " + path + " " + to;
        case Act::Do::RemoveIfSame: return "cmp -s " + path + " " + to + " && rm " + path;
        case Act::Do::RemoveIfEmpty: return "remove " + path + " if it is an empty file";
        case Act::Do::RemoveEmptyFolder: return "rmdir " + path;
        case Act::Do::RemoveRecord: return "rm " + path;
    }
    return {};
}

std::string acts_text(std::span<const Act> acts) {
    std::string out;
    std::string original;  // what the last put back among them puts back to
    for (size_t i = 0; i < acts.size(); ++i) {
        const Act& act = acts[i];
        // Two Back steps in a row print as "if it comes back, A, then B"; Always steps never join.
        const bool joined = i > 0 && act.when != Act::If::Always && acts[i - 1].when == act.when;
        if (joined) {
            out += ", then ";
        } else {
            if (!out.empty()) out += "; ";
            switch (act.when) {
                case Act::If::Always: break;
                case Act::If::Back: out += "if it comes back, "; break;
                case Act::If::NotInTrash: out += "if it says it is no longer in the Trash, "; break;
                case Act::If::Exists: out += "if it says " + text::lossy_utf8(original) + " already exists, "; break;
            }
        }
        out += act_text(act);
        // Set after printing, so an Exists condition names the put back before it, not this one.
        if (act.what == Act::Do::PutBack || act.what == Act::Do::PutBackAgain) original = act.to;
    }
    return out;
}

bool act_taken(Act::If when, PutBackSaid said) {
    // Nothing and Other satisfy only Always.
    switch (when) {
        case Act::If::Always: return true;
        case Act::If::Back: return said == PutBackSaid::Back;
        case Act::If::NotInTrash: return said == PutBackSaid::NotInTrash;
        case Act::If::Exists: return said == PutBackSaid::Exists;
    }
    return false;
}

}  // namespace sys
