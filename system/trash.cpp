#include "system/trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include "base/file.h"
#include "base/paths.h"
#include "base/text.h"
#include "system/folders.h"

namespace sys {

namespace {

using Failure = std::unexpected<std::string>;

Failure io(const IoError& e) { return Failure(e.text()); }
std::string shown(std::string_view path) { return text::lossy_utf8(path); }

Failure not_private(std::string_view path) {
    return Failure(shown(path) + " is not a private folder of yours, so Kestrane does not use it");
}

const std::string NO_TOP = "could not find the drive's top folder";

std::string own_trash(uid_t uid) { return ".Trash-" + std::to_string(uid); }

// The path made absolute against the current folder, spelled without
// empty, "." and ".." components (a ".." takes the component before it
// away). Taken as it stands, without resolving links: the folders on the
// way are then opened without following any, so the spelling is what the
// file system holds.
Result<std::string> absolute(Fs& fs, const std::string& path) {
    std::string base;
    if (!path.starts_with('/')) {
        auto cwd = fs.current_dir();
        if (!cwd) return cwd;
        base = *cwd;
    }
    std::vector<std::string_view> parts;
    auto add = [&](std::string_view p) {
        while (!p.empty()) {
            size_t slash = p.find('/');
            std::string_view part = p.substr(0, slash);
            p = slash == std::string_view::npos ? std::string_view() : p.substr(slash + 1);
            if (part.empty() || part == ".") continue;
            if (part == "..") {
                if (!parts.empty()) parts.pop_back();
                continue;
            }
            parts.push_back(part);
        }
    };
    add(base);
    add(path);
    std::string out;
    for (std::string_view part : parts) {
        out += '/';
        out += part;
    }
    return out.empty() ? std::string("/") : out;
}

// The name an entry takes in the Trash: the lossy text of the item's own
// name, cut so that it and its info file's name (".trashinfo" added) both
// fit the file system's limit of NAME_BYTES, with room for `suffix`. The
// cut falls at a character boundary and keeps a short extension.
constexpr size_t NAME_BYTES = 255;
constexpr size_t KEPT_EXTENSION = 16;

std::string trash_name(const std::string& lossy, std::string_view suffix) {
    const size_t room = NAME_BYTES - INFO_EXT.size() - suffix.size();
    std::string_view name = lossy;
    std::string out;
    if (name.size() <= room) {
        out = name;
    } else {
        size_t dot = name.rfind('.');
        std::string_view ext = dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot);
        if (ext.size() > KEPT_EXTENSION) ext = {};
        const std::string_view stem = name.substr(0, name.size() - ext.size());
        out = std::string(text::utf8_prefix(stem, room - ext.size())) + std::string(ext);
    }
    out += suffix;
    return out;
}

// Opens `name` in `parent` as a trash folder, making it (mode 0700) when
// nothing is there and `make` allows. The checks read the opened
// descriptor, so what passes them is what is used.
std::expected<Dir, std::string> private_at(const Dir& parent, const std::string& name, const std::string& path,
                                           bool strict, uid_t uid, bool make = true) {
    std::optional<IoError> unanswered;
    if (make && !parent.stat_at(name, false)) {
        if (Status made = parent.make_dir_at(name, 0700); !made) {
            // One made without an answer is used where it is there and
            // passes the checks below, as one made with an answer is.
            if (outcome_at(parent.fs(), parent.fd(), Call::MakeDir, made.error()) != Outcome::Unknown)
                return Failure("Kestrane could not make " + shown(path) + ": " + made.error().text());
            unanswered = made.error();
        }
    }
    auto dir = parent.open_at(name, false);
    if (!dir && unanswered) return Failure("Kestrane could not make " + shown(path) + ": " + unanswered->text());
    if (!dir) {
        int e = dir.error().code;
        if (e == ELOOP || e == ENOTDIR) return not_private(path);
        return io(dir.error());
    }
    auto st = dir->stat();
    if (!st) return io(st.error());
    if (!S_ISDIR(st->st_mode) || st->st_uid != uid || (strict && (st->st_mode & 077) != 0)) return not_private(path);
    return std::move(*dir);
}

struct Trash {
    std::string files_path;  // for the returned path
    std::optional<Dir> root, files, info;
    std::string path_value;  // what the info file records
};

using Id = std::pair<dev_t, ino_t>;

Id id_of(const struct stat& st) { return {st.st_dev, st.st_ino}; }

// Refuses an item that is a trash folder or lies in one: the trash in use,
// the home trash, or a ".Trash-<uid>" in the top folder of a volume.
// Ancestors are compared by identity, so another spelling of the same
// folder (through a symbolic link, say) is caught as well.
std::optional<std::string> inside_trash(const TrashEnv& env, const std::string& path, const std::string& abs,
                                        const struct stat& item, const Trash& trash) {
    std::vector<Id> guarded;
    for (const std::optional<Dir>* d : {&trash.root, &trash.files, &trash.info})
        if (auto st = (*d)->stat()) guarded.push_back(id_of(*st));
    std::string home_trash = paths::join(env.xdg, "Trash");
    for (const char* sub : {"", "files", "info"}) {
        std::string p = *sub ? paths::join(home_trash, sub) : home_trash;
        if (auto st = env.fs->stat_at(AT_FDCWD, p, true)) guarded.push_back(id_of(*st));
    }
    const std::string own = own_trash(env.uid);

    // The item by lstat, its ancestors following links, nearest first.
    struct Step {
        std::string path;
        std::optional<struct stat> st;
    };
    std::vector<Step> steps{{abs, item}};
    for (std::string_view p = paths::parent(abs); !p.empty(); p = paths::parent(p)) {
        auto st = env.fs->stat_at(AT_FDCWD, std::string(p), true);
        steps.push_back({std::string(p), st ? std::optional<struct stat>(*st) : std::nullopt});
    }
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        bool hit = false;
        if (s.st)
            for (const Id& g : guarded) hit = hit || g == id_of(*s.st);
        if (!hit && paths::last_component(s.path) == own && i + 1 < steps.size() && steps[i + 1].st) {
            // Such a folder is a trash only in the top folder of a volume.
            const Step& up = steps[i + 1];
            hit = i + 2 >= steps.size() || !steps[i + 2].st || steps[i + 2].st->st_dev != up.st->st_dev;
        }
        if (hit) return shown(path) + " is already in the Trash";
    }
    return std::nullopt;
}

std::expected<Trash, std::string> home_trash(const TrashEnv& env, const std::string& abs) {
    Fs& fs = *env.fs;
    std::string root_path = paths::join(env.xdg, "Trash");
    if (Status made = make_dirs(fs, root_path); !made) return io(made.error());
    auto root = Dir::open(fs, root_path, true);
    if (!root) return io(root.error());
    Trash t;
    t.files_path = paths::join(root_path, "files");
    auto files = private_at(*root, "files", t.files_path, false, env.uid);
    if (!files) return Failure(files.error());
    auto info = private_at(*root, "info", paths::join(root_path, "info"), false, env.uid);
    if (!info) return Failure(info.error());
    t.root = std::move(*root);
    t.files = std::move(*files);
    t.info = std::move(*info);
    t.path_value = abs;
    return t;
}

// The item's path with its parent folder resolved, links followed: the top
// folder is found from where the item really lies, never from where a link
// in the path as typed sits. None when the parent cannot be resolved.
std::optional<std::string> resolved(const std::string& abs) {
    std::string_view parent = paths::parent(abs);
    if (parent.empty()) return abs;
    Result<std::string> real = paths::resolve(parent);
    // A folder nested too deep to resolve as a whole is taken as spelled:
    // the move follows no link on its way anyway.
    if (!real && real.error().code == ENAMETOOLONG) return abs;
    if (!real) return std::nullopt;
    return paths::join(*real, paths::last_component(abs));
}

std::expected<Trash, std::string> top_trash(const TrashEnv& env, const std::string& abs, dev_t dev) {
    Fs& fs = *env.fs;
    std::optional<std::string> item = resolved(abs);
    if (!item) return Failure(NO_TOP);
    // Walk up while the parent lies on the item's device.
    std::string top = *item;
    while (true) {
        std::string_view up = paths::parent(top);
        if (up.empty()) break;
        auto st = fs.stat_at(AT_FDCWD, std::string(up), true);
        if (!st) return Failure(NO_TOP);
        if (st->st_dev != dev) break;
        top = std::string(up);
    }
    auto top_dir = Dir::open(fs, top, true);
    if (!top_dir) return io(top_dir.error());
    std::string root_path = paths::join(top, own_trash(env.uid));
    auto root = private_at(*top_dir, own_trash(env.uid), root_path, true, env.uid);
    if (!root) return Failure(root.error());
    Trash t;
    t.files_path = paths::join(root_path, "files");
    auto files = private_at(*root, "files", t.files_path, true, env.uid);
    if (!files) return Failure(files.error());
    auto info = private_at(*root, "info", paths::join(root_path, "info"), true, env.uid);
    if (!info) return Failure(info.error());
    t.root = std::move(*root);
    t.files = std::move(*files);
    t.info = std::move(*info);
    // Recorded relative to the top folder.
    std::string_view rel = *item;
    if (top == "/") rel.remove_prefix(1);
    else if (rel.size() > top.size()) rel.remove_prefix(top.size() + 1);
    else rel = {};
    // A doubled "/" after the top folder must not make the record absolute.
    while (rel.starts_with('/')) rel.remove_prefix(1);
    t.path_value = std::string(rel);
    return t;
}

// Whether the folder statted as `here` is the top folder of a volume, by the
// folder above it (its ".."): that lies on another device, or is the folder
// itself (the root).
bool top_folder(const struct stat& here, const struct stat& above) {
    return above.st_dev != here.st_dev || id_of(above) == id_of(here);
}

// The Trash whose "files" folder holds the entry `abs`: the home trash, or
// a ".Trash-<uid>" folder in the top folder of a volume, with folders that
// are the user's own and no symbolic links, as a move into it checks. Any
// other folder is refused, whatever it is named. Their modes are not
// asked about: taking an item out harms nobody, and other programs make a
// volume's trash folder with the usual mode.
std::expected<Trash, std::string> trash_holding(const TrashEnv& env, const std::string& abs) {
    Fs& fs = *env.fs;
    const Failure refused(shown(abs) + " is not in the Trash");
    std::string_view files_path = paths::parent(abs);
    std::string_view root_path = paths::parent(files_path);
    std::string_view top_path = paths::parent(root_path);
    if (paths::last_component(abs).empty() || paths::last_component(files_path) != "files" || top_path.empty())
        return refused;
    auto top = Dir::open(fs, std::string(top_path), true);
    if (!top) return io(top.error());
    const std::string root_name(paths::last_component(root_path));
    auto home_root = fs.stat_at(AT_FDCWD, paths::join(env.xdg, "Trash"), true);
    auto root_seen = top->stat_at(root_name, true);
    const bool home = home_root && root_seen && id_of(*home_root) == id_of(*root_seen);
    std::optional<Dir> root;
    if (home) {
        auto r = top->open_at(root_name, true);
        if (!r) return io(r.error());
        root = std::move(*r);
    } else {
        if (root_name != own_trash(env.uid)) return refused;
        // A top folder: the folder above it lies on another device, or it
        // is the root itself.
        auto here = top->stat();
        auto above = top->stat_at("..", true);
        if (!here || !above || !top_folder(*here, *above)) return refused;
        auto r = private_at(*top, root_name, std::string(root_path), false, env.uid, false);
        if (!r) return Failure(r.error());
        root = std::move(*r);
    }
    Trash t;
    auto files = private_at(*root, "files", std::string(files_path), false, env.uid, false);
    if (!files) return Failure(files.error());
    auto info = private_at(*root, "info", paths::join(root_path, "info"), false, env.uid, false);
    if (!info) return Failure(info.error());
    t.files_path = std::string(files_path);
    t.root = std::move(*root);
    t.files = std::move(*files);
    t.info = std::move(*info);
    return t;
}

}  // namespace

TrashEnv TrashEnv::current() { return of(Folders::current()); }

TrashEnv TrashEnv::of(const Folders& folders) {
    return TrashEnv{folders.home, folders.xdg, ::getuid(), &local_now, &Fs::real()};
}

bool trash_away(const std::string& trash) {
    const std::string_view name = paths::last_component(trash);
    std::string_view top = paths::parent(trash);
    if (name.starts_with(".Trash-") && text::all_digits(name.substr(7))) {
        // the top folder holds it
    } else if (text::all_digits(name) && paths::last_component(top) == ".Trash") {
        top = paths::parent(top);
    } else {
        return false;
    }
    if (top.empty()) return false;
    const file::Fd held(::open(std::string(top).c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!held.valid()) return true;
    struct stat here, above;
    if (::fstat(held.get(), &here) != 0 || ::fstatat(held.get(), "..", &above, 0) != 0) return true;
    return !top_folder(here, above);
}

namespace {

// The failure of a move that never replaces, in the user's words.
std::string not_moved_text(const NotMoved& why) {
    switch (why.why) {
        case NotMoved::Why::Changed:
        case NotMoved::Why::Gone: return std::string(CHANGED_ON_THE_WAY);
        case NotMoved::Why::CannotLink: return std::string(CANNOT_LINK);
        case NotMoved::Why::Failed:
        case NotMoved::Why::Unknown: break;
    }
    return why.error.text();
}

// What a failure adds where a move left a placeholder beside the name it
// was going to, at `stage`, that could not be told from the item at `item`.
std::string stage_stays(std::string_view stage, std::string_view item) {
    return "; " + shown(stage) + " stays, as it may be " + shown(item);
}

// Whether the folder at `path` or one above it is `item` (read following
// links, as the Trash in it is reached).
bool holds(const TrashEnv& env, const std::string& path, const struct stat& item) {
    if (!S_ISDIR(item.st_mode)) return false;
    for (std::string_view p = path; !p.empty(); p = paths::parent(p)) {
        if (auto st = env.fs->stat_at(AT_FDCWD, std::string(p), true); st && id_of(*st) == id_of(item)) return true;
    }
    return false;
}

// What the user is told of a move that did not end as asked: its words,
// and the steps they end with.
struct Told {
    std::string text;
    std::vector<Act> acts;

    void add(std::string_view words) {
        if (!words.empty()) text += "; " + std::string(words);
    }
    // The words end with the steps, once every place and name is said.
    std::string whole() const {
        const std::string steps = acts_text(acts);
        return steps.empty() ? text : text + "; " + steps;
    }
};

// The two places of a move out of the Trash (a put back, or what took an
// item's place sent back to the folder it left) and the record that goes
// with the entry.
struct Places {
    std::string files;   // the Trash's "files" folder
    std::string entry;   // the entry in it
    std::string folder;  // the folder it goes to
    std::string dest;    // its name there
    std::string record;  // the entry's record
    // The user asked for this put back (else the program sent back what
    // took an item's place): a step to put it back is "again".
    bool asked = true;

    std::string in_files(std::string_view name) const { return paths::join(files, name); }
    std::string in_folder(std::string_view name) const { return paths::join(folder, name); }
    Act put_back(Act::If when = Act::If::Always) const {
        return {asked ? Act::Do::PutBackAgain : Act::Do::PutBack, entry, dest, when};
    }
};

// Whether the entry `name` of the Trash's files/ folder is gone, by two
// reads that a cache answers in different ways: a look asked of the volume,
// and a listing read afresh. A cached absence of a name the volume has
// since been given (a move into the Trash whose answer never came) would
// otherwise take its record away.
bool entry_gone(const Dir& files, const std::string& name) {
    auto look = files.statx_asked_at(name);
    if (look || look.error().code != ENOENT) return false;
    return !files.fs().lists(files.fd(), name);
}

// The words of a record whose removal did not settle that it is gone.
std::string record_stays(std::string_view record, bool refused, const IoError& error) {
    return refused ? "its record " + shown(record) + " could not be removed (" + error.text() + ")"
                   : "its record " + shown(record) + " may still be there";
}

// Why a name removed from `dir` may still be there: its removal was
// refused, or not answered. None where it is gone.
struct Stays {
    bool refused = false;
    IoError error;
};
std::optional<Stays> unremoved(const Dir& dir, const std::string& name) {
    const Status removed = dir.unlink_at(name);
    if (removed) return std::nullopt;
    const Outcome outcome = outcome_at(dir.fs(), dir.fd(), Call::Unlink, removed.error());
    if (outcome == Outcome::AsIfDone) return std::nullopt;
    return Stays{outcome == Outcome::NotDone, removed.error()};
}

// Removes the record `name` of the info folder `info`; where that does not
// settle that it is gone, says so and adds the step that removes it: the
// entry it records is out of the Trash.
void remove_record(const Dir& info, const std::string& name, std::string_view record, Told& told) {
    if (auto stays = unremoved(info, name)) {
        told.add(record_stays(record, stays->refused, stays->error));
        told.acts.push_back({Act::Do::RemoveRecord, std::string(record), {}});
    }
}

// The words of a name a step of a move made, or was to remove, that may
// still be there (`path`, with `item` where the item lies), and the step
// that settles it. A folder made for a folder going into the Trash stays
// with its record, as any entry there does.
void say_left(const Left& left, std::string_view path, std::string_view item, std::string_view record, Told& told) {
    const bool into_trash = !record.empty();
    const std::string at = shown(path);
    const std::string refused = left.refused ? " could not be removed (" + left.error.text() + ")" : "";
    switch (left.what) {
        case Left::What::Probe:
        case Left::What::Stage:
            told.add(left.refused ? at + " also names it and" + refused : at + " may also name it");
            told.acts.push_back({Act::Do::RemoveIfSame, std::string(path), std::string(item)});
            return;
        case Left::What::Placeholder:
            told.add(left.refused ? at + ", an empty file made for it," + refused
                                  : at + " may be an empty file made for it");
            told.acts.push_back({Act::Do::RemoveIfEmpty, std::string(path), {}});
            return;
        case Left::What::Folder:
            if (into_trash) {
                // Never the item, which did not move: it goes, and then a
                // put back finds its entry gone and takes the record away.
                told.add(left.refused ? at + ", an empty folder made for it," + refused + ", keeps its record " +
                                            shown(record)
                                      : at + " may be an empty folder made for it, kept with its record " +
                                            shown(record));
                told.acts.push_back({Act::Do::RemoveEmptyFolder, std::string(path), {}});
                told.acts.push_back({Act::Do::PutBack, std::string(path), std::string(item)});
                return;
            }
            told.add(left.refused ? at + ", an empty folder made for it," + refused
                                  : at + " may be an empty folder made for it");
            told.acts.push_back({Act::Do::RemoveEmptyFolder, std::string(path), {}});
            return;
    }
}

// The words for an answer that did not tell whether the move out of the
// Trash at `p` was done (NotMoved::Why::Unknown), after `lead` (the words
// of what went before, if any): every place the item may be, and steps
// that end with it at its original or in the Trash with its record,
// whichever the answer hid. The record stays.
// Why what lay at the stage of a move out of the Trash at `p` was going
// back to the entry's name.
std::string going_back_text(const std::pair<NotMoved::Why, IoError>& why, const Places& p) {
    if (why.first == NotMoved::Why::Changed || why.first == NotMoved::Why::Gone)
        return std::string(p.asked ? CHANGED_IN_TRASH : CHANGED_ON_THE_WAY);
    if (why.first == NotMoved::Why::Failed && why.second.code == EEXIST) return shown(p.dest) + " already exists";
    return not_moved_text({why.first, why.second});
}

Told out_unsettled(const NotMoved& why, const Places& p, std::string lead) {
    const MaybeAt& at = *why.maybe_at;
    Told told{std::move(lead), {}};
    auto says = [&](const std::string& words) {
        if (told.text.empty()) told.text = words;
        else told.text += (told.text.ends_with(':') ? " " : "; ") + words;
    };
    const std::string error = why.error.text();
    if (why.going_back) {
        // What lay at the stage was going back to the entry's name by a
        // link: it is at the stage, and that link may have given it its
        // name in the Trash as well. One name of one file, or a copy of it,
        // can go; else the stage goes back, never over anything.
        const std::string stage = p.in_folder(at.before);
        says(going_back_text(*why.going_back, p));
        says("could not tell whether it went back (" + error + "): it is at " + shown(stage) +
             ", and may also be named " + shown(p.entry));
        told.add("its record " + shown(p.record) + " stays");
        told.acts.push_back({Act::Do::RemoveIfSame, stage, p.entry});
        told.acts.push_back({Act::Do::MoveNoReplace, stage, p.entry});
        return told;
    }
    if (at.linked) {
        // The item left the Trash for the stage, and the link may have given
        // it its original name as well: one file, or the item and what
        // another program wrote there since. One name of one file can go;
        // else it takes its original name, never over anything, or goes
        // back to the Trash under the name its record keeps for it. A put
        // back then settles the record: gone with the entry, or the item
        // back in the Trash with it.
        const std::string stage = p.in_folder(at.before);
        says("could not tell whether it moved (" + error + "): it is at " + shown(stage) +
             ", and may also be named " + shown(p.dest));
        told.add("its record " + shown(p.record) + " stays");
        told.acts.push_back({Act::Do::RemoveIfSame, stage, p.dest});
        told.acts.push_back({Act::Do::MoveNoReplace, stage, p.dest});
        told.acts.push_back({Act::Do::MoveNoReplace, stage, p.entry});
        told.acts.push_back(p.put_back());
        return told;
    }
    if (at.to_stage) {
        // In the Trash, or at the stage. A put back finds it in the Trash
        // and comes back, the stage then being the placeholder; or finds
        // the entry gone, the item then being at the stage.
        const std::string stage = p.in_folder(at.after);
        says(could_not_tell(why.error, shown(p.entry), shown(stage)));
        told.add("its record " + shown(p.record) + " stays");
        told.acts.push_back(p.put_back());
        told.acts.push_back({Act::Do::RemoveIfEmpty, stage, {}, Act::If::Back});
        told.acts.push_back({Act::Do::MoveNoReplace, stage, p.dest, Act::If::NotInTrash});
        return told;
    }
    says(could_not_tell(why.error, shown(p.entry), shown(p.dest)));
    told.add("its record " + shown(p.record) + " stays");
    if (at.onto_made_folder) {
        // A folder moved onto an empty folder made for it. Where it did not
        // move, that empty folder holds its original name; where it did,
        // the folder there is the item, empty or not. Neither is removed on
        // a look: the one there is moved aside, and removed only once the
        // item came back from the Trash.
        told.add("if it is at " + shown(p.entry) + ", " + shown(p.dest) + " is an empty folder made for it");
        const std::string aside = p.in_folder(temp_name(std::string(paths::last_component(p.dest))));
        told.acts.push_back(p.put_back());
        told.acts.push_back({Act::Do::MoveNoReplace, p.dest, aside, Act::If::Exists});
        told.acts.push_back(p.put_back(Act::If::Exists));
        told.acts.push_back({Act::Do::RemoveEmptyFolder, aside, {}, Act::If::Back});
        told.acts.push_back({Act::Do::MoveNoReplace, aside, p.dest, Act::If::NotInTrash});
        return told;
    }
    // Renamed straight to its original, or not: a put back settles which.
    told.acts.push_back(p.put_back());
    return told;
}

// The names a move out of the Trash at `p` may have left (NotMoved::left),
// with the item in the Trash.
void say_left_out(const NotMoved& why, const Places& p, Told& told) {
    for (const Left& left : why.left) {
        const std::string path = left.in_from ? p.in_files(left.name) : p.in_folder(left.name);
        say_left(left, path, p.entry, {}, told);
    }
}

}  // namespace

std::string PutBack::note() const {
    std::string out;
    auto add = [&](const std::string& words) { out += (out.empty() ? "" : "; ") + words; };
    if (also_named) {
        add(also_unsettled ? "it may also be named " + shown(*also_named)
                           : "it is also named " + shown(*also_named) + ", which could not be removed");
    }
    if (record_left) add(record_unsettled ? "its record " + shown(*record_left) + " may still be there"
                                          : "its record " + shown(*record_left) + " could not be removed");
    const std::string steps = acts_text(acts);
    if (!steps.empty()) add(steps);
    return out;
}

std::ostream& operator<<(std::ostream& out, const NotPutBack& not_back) { return out << not_back.text; }

std::expected<std::string, std::string> move_to_trash(const std::string& path) {
    return move_to_trash(path, TrashEnv::current());
}

std::expected<std::string, std::string> move_to_trash(const std::string& path, const TrashEnv& env,
                                                      std::optional<Ident> expect) {
    auto moved = move_checked(path, env, expect);
    if (moved) return std::move(moved->path);
    std::string text = std::move(moved.error().text);
    if (const auto& instead = moved.error().instead) {
        text += moved.error().instead_is == NotTrashed::Instead::ChangedItem
                    ? "; what lay there, changed as it moved, is in the Trash as "
                    : "; what took its place went to the Trash as ";
        text += shown(instead->path);
    }
    return Failure(std::move(text));
}

std::expected<Trashed, NotTrashed> move_checked(const std::string& path, const TrashEnv& env,
                                                std::optional<Ident> expect, std::optional<Look> look) {
    using Refused = std::unexpected<NotTrashed>;
    auto refused = [](std::string text) { return Refused(NotTrashed{std::move(text), std::nullopt}); };
    Fs& fs = *env.fs;
    auto item = fs.stat_at(AT_FDCWD, path, false);
    if (!item) return refused(item.error().text());
    auto abs = absolute(fs, path);
    if (!abs) return refused(abs.error().text());

    // What can never move is refused before any trash folder is made for
    // it. A rename does not take a volume's root off its mount point, nor
    // a folder into a folder of its own.
    std::string_view raw = paths::last_component(path);
    const bool named = !raw.empty() && raw != "." && raw != "..";
    if (named) {
        if (auto sx = fs.statx_at(AT_FDCWD, path, false);
            sx && (sx->stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx->stx_attributes & STATX_ATTR_MOUNT_ROOT))
            return refused(std::string(MOUNTED_ON_IT));
    }
    auto home = fs.stat_at(AT_FDCWD, env.home, true);
    dev_t home_dev = home ? home->st_dev : 0;
    const bool home_case = item->st_dev == home_dev;
    if (named && home_case && holds(env, env.xdg, *item)) return refused(std::string(TRASH_INSIDE));
    auto trash = home_case ? home_trash(env, *abs) : top_trash(env, *abs, item->st_dev);
    if (!trash) return refused(trash.error());
    if (auto inside = inside_trash(env, path, *abs, *item, *trash)) {
        // A Trash folder made just now may have been handed the inode number
        // of an item replaced since it was looked at: that is the change.
        auto now = fs.stat_at(AT_FDCWD, path, false);
        if (!now || id_of(*now) != id_of(*item)) return refused(std::string(CHANGED_ON_THE_WAY));
        return refused(*inside);
    }

    if (!named) return refused("an item has a name");
    // The item is moved out of its folder as held by a descriptor, reached
    // without following any link: a folder on the way swapped for a link
    // since the item was checked would otherwise move whatever the link
    // leads to. Only the item checked moves, and only when it is the one
    // the caller expects.
    const std::string entry(paths::last_component(*abs));
    auto parent = Dir::open_no_links(fs, std::string(paths::parent(*abs)));
    if (!parent) {
        if (parent.error().code == ELOOP) return refused(std::string(CHANGED_ON_THE_WAY));
        return refused(parent.error().text());
    }
    const Ident want = expect.value_or(Ident{item->st_dev, item->st_ino, std::nullopt});
    // Where numbers do not last, a file saved underneath the volume, or a
    // folder made there in the item's place, keeps the item's number: its
    // look must be the item's as well. The volume is asked only once a look
    // differs, as asking costs a round trip on some.
    const Look looked = look.value_or(look_of(*item));
    // What the kernel holds of a folder renamed away underneath a FUSE
    // volume still shows it for a while where another was made in its
    // place, so the last look before the rename asks the volume. sshfs
    // answers that from a cache of its own: there only what arrived tells.
    const bool moves_folder = looked.kind == S_IFDIR;
    std::optional<bool> lasting;
    auto is_item = [&](const struct statx& sx) {
        if (!same_item(want, ident_of(sx))) return false;
        if (looks_same(looked, look_of(sx))) return true;
        if (!lasting) lasting = fs.numbers_last(parent->fd());
        return *lasting;
    };
    const std::string first = text::lossy_utf8(raw);
    const std::string folder(paths::parent(*abs));
    const std::string date = env.now();
    const std::string record = info_text(trash->path_value, date);
    const Dir& files = *trash->files;
    const Dir& info = *trash->info;
    const std::string& path_shown = *abs;
    auto refused_with = [](Told told) {
        NotTrashed why{told.whole(), std::nullopt};
        why.acts = std::move(told.acts);
        return Refused(std::move(why));
    };

    for (int k = 0; k <= 9999; ++k) {
        std::string name = trash_name(first, k == 0 ? std::string() : "." + std::to_string(k));
        // Anything at files/N, a dangling symbolic link included, takes N.
        if (files.stat_at(name, false)) continue;
        std::string info_name = name + std::string(INFO_EXT);
        const std::string record_path = paths::join(paths::parent(trash->files_path), "info/" + info_name);
        const std::string entry_path = paths::join(trash->files_path, name);
        auto out = info.create_at(info_name, 0666);
        if (!out) {
            const Outcome made = outcome_at(fs, info.fd(), Call::Create, out.error());
            if (made == Outcome::NotDone && out.error().code == EEXIST) continue;
            Told told{out.error().text(), {}};
            if (made == Outcome::Unknown) {
                // Made without an answer: an empty record, for no entry.
                told.add(shown(record_path) + " may be an empty record made for it");
                told.acts.push_back({Act::Do::RemoveIfEmpty, record_path, {}});
            }
            return refused_with(std::move(told));
        }
        // The info file now reserves N; from here on every failure takes it
        // away again, so no partial or orphaned record stays behind, or
        // else the words name it.
        auto unreserved = [&](std::string text) {
            Told told{std::move(text), {}};
            remove_record(info, info_name, record_path, told);
            return told;
        };
        Status written = write_all(fs, out->get(), record);
        Status closed = fs.close(std::move(*out));
        if (!written || !closed) return refused_with(unreserved((!written ? written.error() : closed.error()).text()));
        auto there = moves_folder ? parent->statx_asked_at(entry) : parent->statx_at(entry);
        if (!there || !is_item(*there)) {
            if (!there && there.error().code != ENOENT) return refused_with(unreserved(there.error().text()));
            return refused_with(unreserved(std::string(CHANGED_ON_THE_WAY)));
        }
        auto moved = parent->rename_at(entry, files, name, want, Dest::Reserved);
        if (!moved && moved.error().why == NotMoved::Why::Unknown) {
            // The record stays: an item that did reach the Trash is never
            // there without it, so any Trash tool can put it back. Where it
            // did not, the record is for no entry, and a put back settles
            // which: it brings the item back, or finds the entry gone and
            // removes the record.
            const NotMoved& why = moved.error();
            Told told{could_not_tell(why.error, shown(path_shown), shown(entry_path)), {}};
            if (why.maybe_at->onto_made_folder)
                told.add("if it is at " + shown(path_shown) + ", " + shown(entry_path) +
                         " is an empty folder made for it, kept with its record " + shown(record_path));
            else {
                told.add("its record " + shown(record_path) + " stays");
                told.acts.push_back({Act::Do::PutBack, entry_path, path_shown});
            }
            auto failed = refused_with(std::move(told));
            failed.error().maybe = Trashed{entry_path, std::nullopt, date};
            return failed;
        }
        if (!moved) {
            const NotMoved& why = moved.error();
            Told told{not_moved_text(why), {}};
            // A folder made for a folder that may still be there keeps the
            // record, as any entry in the Trash does.
            for (const Left& left : why.left) say_left(left, entry_path, path_shown, record_path, told);
            if (!why.left.empty()) return refused_with(std::move(told));
            remove_record(info, info_name, record_path, told);
            // Something took files/N since the check: try the next name,
            // once its record is gone.
            if (why.taken() && told.acts.empty()) continue;
            return refused_with(std::move(told));
        }
        Trashed done{entry_path, std::nullopt, date};
        // The check above and the rename are two calls: a program that
        // saves by renaming a new file over the old one, or anyone trading
        // two names, can put another item under the name in between. What
        // arrived is checked by what the rename kept. When it cannot be read
        // there is nothing to tell it by; it stays, reported as moved.
        auto landed = files.statx_at(name);
        if (!landed) return done;
        done.ident = ident_of(*landed);
        if (is_item(*landed)) return done;
        // A file still being written as it moved, or one saved underneath
        // in its place, keeps the identity but not the look.
        const NotTrashed::Instead instead_is =
            same_item(want, *done.ident) ? NotTrashed::Instead::ChangedItem : NotTrashed::Instead::Another;
        // Not the item checked: back under the name it left, never over
        // what is there now. Only once it is out of the Trash is its record
        // taken away; an item that cannot go back keeps it, so it can be
        // put back from there.
        auto back = files.rename_at(name, *parent, entry, done.ident, Dest::Open);
        const Places places{trash->files_path, entry_path, folder, path_shown, record_path, false};
        const std::string changed(CHANGED_ON_THE_WAY);
        if (!back && back.error().why == NotMoved::Why::Unknown) {
            // It may be back, or still in the Trash with its record.
            return refused_with(out_unsettled(back.error(), places, changed + "; what took its place:"));
        }
        if (back) {
            Told told{changed, {}};
            if (back->second_name) {
                const std::string second = paths::join(folder, *back->second_name);
                told.text += back->second_unsettled ? "; what took its place is back, and may also be named " + shown(second)
                                                    : "; what took its place is back, also named " + shown(second);
                if (back->second_unsettled) told.acts.push_back({Act::Do::RemoveIfSame, second, path_shown});
            }
            remove_record(info, info_name, record_path, told);
            return refused_with(std::move(told));
        }
        if (back.error().kept_as) {
            Told told{changed + "; what took its place is now " + shown(paths::join(folder, *back.error().kept_as)), {}};
            remove_record(info, info_name, record_path, told);
            return refused_with(std::move(told));
        }
        Told told{changed, {}};
        if (back.error().stage_left) told.text += stage_stays(paths::join(folder, *back.error().stage_left), done.path);
        say_left_out(back.error(), places, told);
        auto failed = refused_with(std::move(told));
        failed.error().instead = std::move(done);
        failed.error().instead_is = instead_is;
        return failed;
    }
    return refused("the Trash has too many items with this name");
}

std::string with_resolved_parent(const std::string& path) {
    std::string_view name = paths::last_component(path);
    if (name.empty() || name == "." || name == "..") return path;
    std::string_view parent = paths::parent(path);
    Result<std::string> real = paths::resolve(parent.empty() ? "." : parent);
    if (!real) return path;
    return paths::join(*real, name);
}

std::expected<PutBack, NotPutBack> put_back(const std::string& trashed, const std::string& original) {
    return put_back(trashed, original, TrashEnv::current());
}

std::expected<PutBack, NotPutBack> put_back(const std::string& trashed, const std::string& original, Fs& fs) {
    TrashEnv env = TrashEnv::current();
    env.fs = &fs;
    return put_back(trashed, original, env);
}

std::expected<PutBack, NotPutBack> put_back(const std::string& trashed, const std::string& original,
                                            const TrashEnv& env, std::optional<Ident> expect) {
    using Refused = std::unexpected<NotPutBack>;
    Fs& fs = *env.fs;
    auto refused = [](std::string text, PutBackSaid said = PutBackSaid::Other) {
        return Refused(NotPutBack{std::move(text), {}, false, said});
    };
    auto refused_with = [](const Told& told, PutBackSaid said = PutBackSaid::Other, bool unsettled = false) {
        return Refused(NotPutBack{told.whole(), told.acts, unsettled, said});
    };
    const std::string exists_text = shown(original) + " already exists";
    const auto exists = refused(exists_text, PutBackSaid::Exists);
    const auto linked = refused(std::string(LINK_ON_THE_WAY));
    const auto changed = refused(std::string(CHANGED_IN_TRASH));
    if (original.find('\0') != std::string::npos || trashed.find('\0') != std::string::npos)
        return refused(IoError::invalid_input().text());
    auto dest = absolute(fs, original);
    if (!dest) return refused(dest.error().text());
    const std::string name(paths::last_component(*dest));
    if (name.empty()) return exists;  // the root folder
    const std::string folder(paths::parent(*dest));
    // The original's folder is reached as the move reached it: from the
    // root, following no link. A folder on the way replaced by a link since
    // would otherwise take the item wherever the link leads.
    auto into = Dir::open_no_links(fs, folder);
    if (!into && into.error().code == ELOOP) return linked;
    // lstat: a dangling symbolic link at the original path is something too.
    const bool taken = into && into->stat_at(name, false);
    auto abs = absolute(fs, trashed);
    if (!abs) return taken ? exists : refused(abs.error().text());
    auto trash = trash_holding(env, *abs);
    if (!trash) return taken ? exists : refused(trash.error());
    // The info file's name uses the entry's raw bytes, so an entry another
    // program trashed under a non-UTF-8 name is matched.
    const std::string entry(paths::last_component(*abs));
    const std::string record_name = entry + std::string(INFO_EXT);
    const std::string record_path = paths::join(paths::parent(trash->files_path), "info/" + record_name);
    const Dir& files = *trash->files;
    const Dir& info = *trash->info;
    // Only the item expected comes out: the one the caller names, else the
    // one first seen under the entry's name.
    auto first = files.statx_at(entry);
    // An entry gone while its record stays was taken out by a move whose
    // answer never came (or by hand): there is nothing to put back, and
    // the record, for no entry, goes. This is what settles such a move
    // whichever way it went.
    if (!first && first.error().code == ENOENT && info.stat_at(record_name, false) && entry_gone(files, entry)) {
        Told told{taken ? exists_text + "; " + std::string(NOT_IN_TRASH) : std::string(NOT_IN_TRASH), {}};
        remove_record(info, record_name, record_path, told);
        if (told.acts.empty()) told.add("its record " + shown(record_path) + " is removed");
        return refused_with(told, PutBackSaid::NotInTrash);
    }
    if (taken) return exists;
    if (!first) return refused(first.error().text());
    const Ident want = expect.value_or(ident_of(*first));
    if (!same_item(want, ident_of(*first))) return changed;
    // Where the volume's numbers do not last, an entry saved over or
    // replaced underneath keeps the number the mount shows: it is told by
    // this look as well (a folder by its time), where it is checked.
    const Look look = look_of(*first);
    if (!into) {
        into = make_dirs_no_links(fs, folder);
        if (!into) return into.error().code == ELOOP ? linked : refused(into.error().text());
    }
    const Places places{trash->files_path, *abs, folder, *dest, record_path, true};
    auto moved = files.rename_at(entry, *into, name, want, Dest::Open, look);
    if (!moved) {
        const NotMoved& why = moved.error();
        // The record stays, wherever the item is: where it is still in the
        // Trash, it can be put back again.
        if (why.why == NotMoved::Why::Unknown) return refused_with(out_unsettled(why, places, {}), {}, true);
        const bool name_taken = why.why == NotMoved::Why::Failed && !why.kept_as &&
                                (why.error.code == EEXIST || why.error.code == ENOTEMPTY || why.error.code == EISDIR);
        if (why.kept_as) {
            const std::string at = shown(paths::join(folder, *why.kept_as));
            if (why.why == NotMoved::Why::Changed)
                return refused(std::string(CHANGED_IN_TRASH) + "; what came out in its place is at " + at);
            // The item is out of the Trash, beside its original under a
            // name of its own: its record goes, as with any put back.
            Told told{(why.error.code == EEXIST ? exists_text : not_moved_text(why)) + "; it is now " + at, {}};
            remove_record(info, record_name, record_path, told);
            return refused_with(told);
        }
        Told told{name_taken ? exists_text
                  : why.why == NotMoved::Why::Changed || why.why == NotMoved::Why::Gone ? std::string(CHANGED_IN_TRASH)
                                                                                        : not_moved_text(why),
                  {}};
        if (why.stage_left) told.text += stage_stays(paths::join(folder, *why.stage_left), *abs);
        say_left_out(why, places, told);
        return refused_with(told, name_taken ? PutBackSaid::Exists : PutBackSaid::Other);
    }
    // Another program trading names inside the Trash between the check and
    // the rename puts another item on its way out. What arrived is told by
    // what the rename kept, read in the folder as held; anything else goes
    // back under the name it left, and every record stays until the item
    // itself is out. A move that gave the item its name by a link checked
    // it before the link.
    if (!moved->checked) {
        // Where numbers do not last, as the volume reports it now.
        const bool by_look = !fs.numbers_last(into->fd());
        auto arrived = by_look ? into->statx_asked_at(name) : into->statx_at(name);
        if (!arrived)
            return refused("it was moved to " + shown(*dest) + ", but could not be checked there: " +
                           arrived.error().text());
        const Ident seen = ident_of(*arrived);
        if (!same_item(want, seen) || (by_look && !looks_same(look, look_of(*arrived)))) {
            auto back = into->rename_at(name, files, entry, seen, Dest::Reserved);
            if (back) return changed;
            const NotMoved& why = back.error();
            const std::string lead = std::string(CHANGED_IN_TRASH) + "; what came out in its place";
            if (why.why == NotMoved::Why::Unknown) {
                const MaybeAt& at = *why.maybe_at;
                Told told{lead + ": " + could_not_tell(why.error, shown(*dest), shown(*abs)), {}};
                if (at.onto_made_folder)
                    told.add("if it is at " + shown(*dest) + ", " + shown(*abs) + " is an empty folder made for it");
                return refused_with(told, {}, true);
            }
            Told told{lead + " is at " + shown(*dest), {}};
            for (const Left& left : why.left) say_left(left, *abs, *dest, record_path, told);
            return refused_with(told);
        }
    }
    PutBack done;
    if (moved->second_name) {
        done.also_named = paths::join(folder, *moved->second_name);
        done.also_unsettled = moved->second_unsettled;
        done.acts.push_back({Act::Do::RemoveIfSame, *done.also_named, *dest});
    }
    if (auto stays = unremoved(info, record_name)) {
        done.record_left = record_path;
        done.record_unsettled = !stays->refused;
        done.acts.push_back({Act::Do::RemoveRecord, record_path, {}});
    }
    return done;
}

std::expected<void, std::string> private_dir(const std::string& path, bool strict) {
    return private_dir(path, strict, ::getuid(), Fs::real());
}

std::expected<void, std::string> private_dir(const std::string& path, bool strict, uid_t uid, Fs& fs) {
    std::string_view up = paths::parent(path);
    std::string name(paths::last_component(path));
    if (name.empty()) name = path;  // "/" is opened as it stands
    auto parent = Dir::open(fs, up.empty() ? std::string(".") : std::string(up), true);
    if (!parent) return io(parent.error());
    auto dir = private_at(*parent, name, path, strict, uid);
    if (!dir) return Failure(dir.error());
    return {};
}

}  // namespace sys
