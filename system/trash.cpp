#include "system/trash.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <optional>
#include <utility>
#include <vector>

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

// The path made absolute against the current folder, for a relative one
// without its "." and empty components; an absolute path stays as given.
Result<std::string> absolute(Fs& fs, const std::string& path) {
    if (!path.empty() && path.front() == '/') return path;
    auto cwd = fs.current_dir();
    if (!cwd) return cwd;
    std::string out = *cwd;
    std::string_view rest = path;
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        out = paths::join(out, part);
    }
    return out;
}

// Opens `name` in `parent` as a trash folder, making it (mode 0700) when
// nothing is there. The checks read the opened descriptor, so what passes
// them is what is used.
std::expected<Dir, std::string> private_at(const Dir& parent, const std::string& name, const std::string& path,
                                           bool strict, uid_t uid) {
    if (!parent.stat_at(name, false)) {
        if (Status made = parent.make_dir_at(name, 0700); !made)
            return Failure("Kestrane could not make " + shown(path) + ": " + made.error().text());
    }
    auto dir = parent.open_at(name, false);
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
    const std::string own_trash = ".Trash-" + std::to_string(env.uid);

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
        if (!hit && paths::last_component(s.path) == own_trash && i + 1 < steps.size() && steps[i + 1].st) {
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

std::expected<Trash, std::string> top_trash(const TrashEnv& env, const std::string& abs, dev_t dev) {
    Fs& fs = *env.fs;
    // Walk up while the parent lies on the item's device.
    std::string top = abs;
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
    std::string root_path = paths::join(top, ".Trash-" + std::to_string(env.uid));
    auto root = private_at(*top_dir, ".Trash-" + std::to_string(env.uid), root_path, true, env.uid);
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
    std::string_view rel = abs;
    if (top == "/") rel.remove_prefix(1);
    else if (rel.size() > top.size()) rel.remove_prefix(top.size() + 1);
    else rel = {};
    // A doubled "/" after the top folder must not make the record absolute.
    while (rel.starts_with('/')) rel.remove_prefix(1);
    t.path_value = std::string(rel);
    return t;
}

}  // namespace

TrashEnv TrashEnv::current() { return TrashEnv{sys::home_dir(), sys::xdg(), ::getuid(), &local_now, &Fs::real()}; }

std::string encode(std::string_view bytes) { return text::percent_encode(bytes, "/"); }

std::string local_date(int64_t secs) {
    time_t t = static_cast<time_t>(secs);
    struct tm tm {};
    if (!::localtime_r(&t, &tm)) return "1970-01-01T00:00:00";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::string local_now() { return local_date(static_cast<int64_t>(::time(nullptr))); }

std::string info_text(std::string_view original, std::string_view date) {
    std::string out = "[Trash Info]\nPath=";
    out += encode(original);
    out += "\nDeletionDate=";
    out += date;
    out += "\n";
    return out;
}

std::expected<std::string, std::string> move_to_trash(const std::string& path) {
    return move_to_trash(path, TrashEnv::current());
}

std::expected<std::string, std::string> move_to_trash(const std::string& path, const TrashEnv& env) {
    Fs& fs = *env.fs;
    auto item = fs.stat_at(AT_FDCWD, path, false);
    if (!item) return io(item.error());
    auto abs = absolute(fs, path);
    if (!abs) return io(abs.error());

    auto home = fs.stat_at(AT_FDCWD, env.home, true);
    dev_t home_dev = home ? home->st_dev : 0;
    auto trash = item->st_dev == home_dev ? home_trash(env, *abs) : top_trash(env, *abs, item->st_dev);
    if (!trash) return Failure(trash.error());
    if (auto refused = inside_trash(env, path, *abs, *item, *trash)) return Failure(*refused);

    std::string_view raw = paths::last_component(path);
    if (raw.empty() || raw == "." || raw == "..") return Failure("an item has a name");
    const std::string first = text::lossy_utf8(raw);
    const std::string record = info_text(trash->path_value, env.now());
    const Dir& files = *trash->files;
    const Dir& info = *trash->info;

    for (int k = 0; k <= 9999; ++k) {
        std::string name = k == 0 ? first : first + "." + std::to_string(k);
        // Anything at files/N, a dangling symbolic link included, takes N.
        if (files.stat_at(name, false)) continue;
        std::string info_name = name + ".trashinfo";
        auto out = info.create_at(info_name, 0666);
        if (!out) {
            if (out.error().code == EEXIST) continue;
            return io(out.error());
        }
        // The info file now reserves N; from here on every failure takes it
        // away again, so no partial or orphaned record stays behind.
        Status written = write_all(fs, out->get(), record);
        Status closed = fs.close(std::move(*out));
        if (!written || !closed) {
            (void)info.unlink_at(info_name);
            return io(!written ? written.error() : closed.error());
        }
        Status moved = rename_noreplace(fs, AT_FDCWD, path, files.fd(), name);
        if (moved) return paths::join(trash->files_path, name);
        (void)info.unlink_at(info_name);
        // Something took files/N since the check: try the next name.
        if (moved.error().code == EEXIST || moved.error().code == ENOTEMPTY) continue;
        return io(moved.error());
    }
    return Failure("the Trash has too many items with this name");
}

std::expected<void, std::string> put_back(const std::string& trashed, const std::string& original) {
    return put_back(trashed, original, Fs::real());
}

std::expected<void, std::string> put_back(const std::string& trashed, const std::string& original, Fs& fs) {
    const Failure exists(shown(original) + " already exists");
    // lstat: a dangling symbolic link at the original path is something too.
    auto there = fs.stat_at(AT_FDCWD, original, false);
    if (there) return exists;
    if (there.error().kind == IoError::Kind::InvalidInput) return io(there.error());
    std::string parent(paths::parent(original));
    if (!parent.empty()) {
        if (Status made = make_dirs(fs, parent); !made) return io(made.error());
    }
    if (Status moved = rename_noreplace(fs, AT_FDCWD, trashed, AT_FDCWD, original); !moved) {
        if (moved.error().code == EEXIST || moved.error().code == ENOTEMPTY) return exists;
        return io(moved.error());
    }
    // The info file lies beside "files"; its name uses the entry's raw bytes
    // so an entry another program trashed under a non-UTF-8 name is matched.
    std::string_view entry = paths::last_component(trashed);
    std::string_view files = paths::parent(trashed);
    std::string_view trash = paths::parent(files);
    if (!entry.empty() && !trash.empty() && paths::last_component(files) == "files") {
        std::string info = paths::join(paths::join(trash, "info"), std::string(entry) + ".trashinfo");
        (void)fs.unlink_at(AT_FDCWD, info, 0);
    }
    return {};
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
