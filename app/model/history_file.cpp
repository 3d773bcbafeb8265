#include "app/model/history.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "app/model/history_io.h"
#include "base/file.h"
#include "base/paths.h"
#include "base/text.h"
#include "system/save.h"

namespace model {

namespace {

// The k-th name a file is set aside under: name.bad, name.bad.2, ...
std::string aside_name(const std::string& name, int k) {
    // '.' as a char, not a one-character string: g++ 12 warns falsely
    // (-Wrestrict) of an overlap in the library copy it inlines.
    return name + ".bad" + (k == 1 ? std::string() : '.' + std::to_string(k));
}
constexpr int LAST_ASIDE = 9999;

// Whether `entry` is one of those names of `name`.
bool is_aside_name(std::string_view entry, std::string_view name) {
    if (!entry.starts_with(name) || !entry.substr(name.size()).starts_with(".bad")) return false;
    std::string_view k = entry.substr(name.size() + 4);
    if (k.empty()) return true;
    if (k.size() < 2 || k.size() > 5 || k[0] != '.' || k[1] == '0') return false;
    k.remove_prefix(1);
    if (!std::ranges::all_of(k, [](char c) { return c >= '0' && c <= '9'; })) return false;
    return k != "1";
}

// A stage of a set-aside: the placeholder that rename_noreplace makes for
// a set-aside name on a volume without rename's no-replace flag, which the
// file is renamed onto and then linked from.
struct Stage {
    std::string name;
    std::string aside;  // the set-aside name it was made for
};

// The stages of set-asides of `name` among the names of its folder, in the
// order of the set-aside names they were made for (.bad, .bad.2, ...):
// where they are moved aside, the earliest keeps the first free name.
std::vector<Stage> stages_among(const std::vector<std::string>& names, std::string_view name) {
    std::vector<Stage> stages;
    for (const std::string& entry : names) {
        // name.bad[.k] + "." + its tag + ".tmp": the tag's dot is the last
        // before ".tmp", and is_temp_name checks the rest.
        if (!entry.ends_with(".tmp") || entry.size() < 5) continue;
        const size_t dot = entry.rfind('.', entry.size() - 5);
        if (dot == std::string::npos) continue;
        std::string aside = entry.substr(0, dot);
        if (is_aside_name(aside, name) && sys::is_temp_name(entry, aside)) stages.push_back({entry, std::move(aside)});
    }
    std::ranges::sort(stages, {}, [](const Stage& s) { return std::tuple(s.aside.size(), s.aside, s.name); });
    return stages;
}

// The names in the folder open as `dir`.
Result<std::vector<std::string>> names_in(int dir) {
    file::Fd listing(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing.valid()) return fail(IoError::last());
    DIR* d = ::fdopendir(listing.get());
    if (!d) return fail(IoError::last());
    (void)listing.release();  // closedir closes it
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view n = e->d_name;
        if (n != "." && n != "..") names.emplace_back(n);
        errno = 0;
    }
    const int error = errno;
    ::closedir(d);
    if (error != 0) return fail_errno(error);
    return names;
}

// A regular file of the folder, opened for reading without following a
// symbolic link; none where it is not one or cannot be opened.
std::optional<file::Fd> open_regular(int dir, const std::string& name, struct stat& st) {
    int raw;
    do {
        raw = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) return std::nullopt;
    file::Fd fd(raw);
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return fd;
}

// Reads exactly `n` bytes into `buf`; false at an error or an early end.
bool read_exactly(int fd, char* buf, size_t n) {
    while (n > 0) {
        const ssize_t got = ::read(fd, buf, n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        buf += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

// Whether the regular files `a` and `b` of the folder hold the same bytes,
// read to the end: false where either cannot be read whole. Compared a
// block at a time, as a file kept aside can be larger than any history
// read.
bool same_bytes(int dir, const std::string& a, const std::string& b) {
    struct stat sa, sb;
    const std::optional<file::Fd> fa = open_regular(dir, a, sa);
    if (!fa) return false;
    const std::optional<file::Fd> fb = open_regular(dir, b, sb);
    if (!fb || sa.st_size != sb.st_size) return false;
    constexpr size_t BLOCK = size_t{1} << 16;
    std::vector<char> ba(BLOCK), bb(BLOCK);
    for (auto left = static_cast<uint64_t>(sa.st_size); left > 0;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, BLOCK));
        if (!read_exactly(fa->get(), ba.data(), n) || !read_exactly(fb->get(), bb.data(), n)) return false;
        if (std::memcmp(ba.data(), bb.data(), n) != 0) return false;
        left -= n;
    }
    // Neither grew while it was read.
    char extra;
    return ::read(fa->get(), &extra, 1) == 0 && ::read(fb->get(), &extra, 1) == 0;
}

// Moves the entry `from` of the folder out of the way under the first free
// set-aside name of `name`. Never replaces anything. The name it got, or
// none when nothing is left at `from` (it had gone meanwhile); where it is
// unknown whether it moved, the two names it may have.
std::expected<std::optional<std::string>, sys::NotRenamed> move_aside(sys::Fs& fs, int dir, const std::string& from,
                                                                      const std::string& name) {
    auto failed = [](IoError e) { return std::unexpected(sys::NotRenamed{e, std::nullopt}); };
    auto there = fs.stat_at(dir, from, false);
    if (!there) {
        if (there.error().code == ENOENT) return std::nullopt;
        return failed(there.error());
    }
    for (int k = 1; k <= LAST_ASIDE; ++k) {
        std::string aside = aside_name(name, k);
        auto moved = sys::rename_noreplace(fs, dir, from, dir, aside);
        if (moved) return aside;
        if (moved.error().maybe_at || !moved.error().left.empty()) return std::unexpected(std::move(moved.error()));
        int e = moved.error().error.code;
        // Gone meanwhile, unless it is still there: a rename refused for
        // another reason must not let a new history be written over it.
        if (e == ENOENT) {
            auto still = fs.stat_at(dir, from, false);
            if (!still && still.error().code == ENOENT) return std::nullopt;
            return failed(moved.error().error);
        }
        if (e != EEXIST && e != ENOTEMPTY) return failed(moved.error().error);
    }
    return failed(IoError::os(EEXIST));
}

// The folder and the name of the history file's path.
std::pair<std::string, std::string> split_path(const std::string& file) {
    std::string folder(paths::parent(file));
    // '.' as a char, not a one-character string: g++ 12 warns falsely
    // (-Wrestrict) of an overlap in the library copy it inlines.
    if (folder.empty()) folder = '.';
    return {folder, std::string(paths::last_component(file))};
}

// The history in the file, read piece by piece; none when its text breaks a
// reading rule; the error when it could not be read (ENOMEM when memory ran
// out). A file larger than `max_bytes` is not read (EFBIG).
Result<std::optional<History>> read_file(const std::string& file, size_t max_bytes) {
    int raw;
    do {
        raw = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) return fail(IoError::last());
    const file::Fd fd(raw);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return fail(IoError::last());
    if (!S_ISREG(st.st_mode)) return fail_errno(EINVAL);
    if (static_cast<uint64_t>(st.st_size) > max_bytes) return fail_errno(EFBIG);
    return history_io::parse_file(fd.get(), max_bytes);
}

// The same through the caller's reader, which hands over the whole text.
Result<std::optional<History>> read_with(const ReadFile& read, const std::string& file, size_t max_bytes) {
    Result<std::string> text = read(file, max_bytes);
    if (!text) return fail(text.error());
    return history_io::parse_text(*text);
}

// The history in the file, or why there is none to read.
History read_history(const std::string& file, const ReadFile& read, size_t max_bytes) {
    Result<std::optional<History>> got = read ? read_with(read, file, max_bytes) : read_file(file, max_bytes);
    History h;
    if (got) {
        if (*got) return std::move(**got);
        // Read whole and not a history: it will never read. Kept for the
        // user rather than written over.
        h.keep_aside = true;
        return h;
    }
    const IoError e = got.error();
    if (e.kind == IoError::Kind::Os && e.code == ENOENT) return h;  // no history yet
    // Too large for the reader is as final as unreadable text; anything else
    // (no descriptors left, an I/O error, no permission, not a regular file,
    // no memory left for its records) may pass, and says nothing about what
    // the file holds.
    if (e.kind == IoError::Kind::Os && e.code == EFBIG) {
        h.keep_aside = true;
    } else {
        h.unread = e;
    }
    return h;
}

// The paths of the stages of set-asides beside the file; none where the
// folder cannot be listed, or memory ran out: the next load looks again.
std::vector<std::string> stages_beside(const std::string& file) {
    try {
        const auto [folder, name] = split_path(file);
        if (name.empty()) return {};
        const file::Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dir.valid()) return {};
        const Result<std::vector<std::string>> names = names_in(dir.get());
        if (!names) return {};
        std::vector<std::string> found;
        for (const Stage& stage : stages_among(*names, name)) found.push_back(paths::join(folder, stage.name));
        return found;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

}  // namespace

std::string history_path(std::string_view data_dir) { return paths::join(data_dir, "history.json"); }

History History::load(std::string_view data_dir) { return load_from(history_path(data_dir)); }

History History::load_from(const std::string& file, const ReadFile& read, size_t max_bytes) {
    // Stages of earlier set-asides beside it: the file, or a name of it,
    // is kept there until the next set-aside settles them. Looked for
    // first, so that memory running out while the file is read is what
    // the read reports.
    const std::vector<std::string> stages = stages_beside(file);
    History h = read_history(file, read, max_bytes);
    if (stages.empty()) return h;
    h.aside_stage = true;
    h.set_aside_as = stages.front();
    h.also_set_aside_as.assign(stages.begin() + 1, stages.end());
    return h;
}

Status History::save(std::string_view data_dir) { return save_to(history_path(data_dir)); }

Status History::set_aside(const std::string& file, sys::Fs& fs) {
    if (!keep_aside && !aside_stage && !aside_unsettled) return {};
    const auto [folder, name] = split_path(file);
    if (name.empty()) return fail(IoError::invalid_input());
    file::Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) {
        if (errno != ENOENT) return fail(IoError::last());
        // No folder, so nothing to keep.
        keep_aside = aside_stage = false;
        aside_unsettled.reset();
        aside_move.reset();
        return {};
    }
    // The listing, not a look by name, tells what is there: a volume may
    // answer a look from what it held before a call whose reply was lost.
    const Result<std::vector<std::string>> names = names_in(dir.get());
    if (!names) return fail(names.error());
    const auto listed = [&](const std::string& n) { return std::ranges::find(*names, n) != names->end(); };
    const auto at = [&](const std::string& n) { return paths::join(folder, n); };
    if (aside_stage) {
        // What the load named is named afresh as it is settled.
        set_aside_as.reset();
        also_set_aside_as.clear();
        set_aside_second_names.clear();
    }

    // What this call kept, told once it ends, whichever way.
    std::vector<std::string> kept, second;
    const auto keep = [&](std::vector<std::string>& into, std::string path) {
        if (std::ranges::find(into, path) == into.end()) into.push_back(std::move(path));
    };
    const auto tell = [&] {
        if (kept.empty()) return;
        set_aside_as = kept.front();
        also_set_aside_as.assign(kept.begin() + 1, kept.end());
        set_aside_second_names = second;
    };
    // A move whose answer did not settle whether it was done: it may have
    // moved, so it stays to be settled, nothing is written meanwhile, and
    // the user hears where it is.
    const auto unsettled = [&](const sys::NotRenamed& why) -> Status {
        const sys::MaybeAt& may = *why.maybe_at;
        // A link may have given it the second name while it kept the first.
        aside_unsettled = may.linked ? "could not tell whether it moved (" + why.error.text() + "): it is at " +
                                           text::lossy_utf8(at(may.before)) + ", and may also be named " +
                                           text::lossy_utf8(at(may.after))
                                     : sys::could_not_tell(why.error, text::lossy_utf8(at(may.before)),
                                                           text::lossy_utf8(at(may.after)));
        aside_move = std::pair{may.before, may.after};
        tell();
        return fail(why.error);
    };
    // A move that ended where it began but may have left a name a step made
    // or was to remove: named until a later set-aside settles the stages
    // it left.
    const auto leaving = [&](const sys::NotRenamed& why) -> Status {
        std::string words = why.error.text();
        for (const sys::Left& left : why.left) {
            const std::string path = text::lossy_utf8(at(left.name));
            words += left.what == sys::Left::What::Placeholder ? "; " + path + " may be an empty file made for it"
                                                               : "; " + path + " may also name it";
        }
        aside_unsettled = std::move(words);
        tell();
        return fail(why.error);
    };

    if (keep_aside) {
        auto aside = move_aside(fs, dir.get(), name, name);
        if (!aside) {
            if (aside.error().maybe_at) return unsettled(aside.error());
            if (!aside.error().left.empty()) return leaving(aside.error());
            return fail(aside.error().error);
        }
        // Gone by its name, but listed: nothing is decided until the two
        // agree.
        if (!*aside && listed(name)) return fail_errno(EAGAIN);
        if (*aside) keep(kept, at(**aside));
        keep_aside = false;
    }

    // Each stage earlier set-asides left. Where the set-aside name it was
    // made for holds the same bytes, the final link was done: that name
    // keeps them, and the stage is only a second name. Anything else may
    // be the only copy (the file, moved onto it by a rename whose answer
    // was lost, or an earlier one) or an empty placeholder whose making
    // was not answered: nothing tells, so it is moved aside, which is
    // always safe.
    for (const Stage& stage : stages_among(*names, name)) {
        if (same_bytes(dir.get(), stage.name, stage.aside)) {
            keep(kept, at(stage.aside));
            const Status removed = fs.unlink_at(dir.get(), stage.name, 0);
            if (!removed &&
                sys::outcome_at(fs, dir.get(), sys::Call::Unlink, removed.error()) != sys::Outcome::AsIfDone)
                keep(second, at(stage.name));
            continue;
        }
        auto aside = move_aside(fs, dir.get(), stage.name, name);
        if (!aside) {
            if (aside.error().maybe_at) return unsettled(aside.error());
            keep(kept, at(stage.name));  // refused: it stays, and holds what it holds
        } else if (*aside) {
            keep(kept, at(**aside));
        }
    }

    // An unanswered move whose file has left the name it had: it is under
    // the set-aside name that move was giving it (a stage among them was
    // settled above).
    if (aside_move && !listed(aside_move->first) && listed(aside_move->second) &&
        is_aside_name(aside_move->second, name))
        keep(kept, at(aside_move->second));

    aside_stage = false;
    aside_unsettled.reset();
    aside_move.reset();
    tell();
    return {};
}

Status History::save_to(const std::string& file, sys::Fs& fs, const ReadFile& read, size_t max_bytes) {
    const auto [folder, name] = split_path(file);
    if (name.empty()) return fail(IoError::invalid_input());
    if (unread) {
        History earlier = load_from(file, read, max_bytes);
        if (earlier.unread) {
            unread = earlier.unread;
            return fail(*unread);
        }
        unread.reset();
        keep_aside = earlier.keep_aside;
        if (earlier.aside_stage) {
            aside_stage = true;
            set_aside_as = std::move(earlier.set_aside_as);
            also_set_aside_as = std::move(earlier.also_set_aside_as);
        }
        put_after(std::move(earlier));
    }
    if (Status aside = set_aside(file, fs); !aside) return aside;
    // Written a piece at a time from one buffer: the text of a long history
    // never lies in memory whole. A text that passes the bound is cut off
    // there, unwritten: the file it would have replaced stays, and the
    // unfinished one goes with the failed write.
    constexpr size_t PIECE = size_t{1} << 20;
    bool passed = false;
    const Status saved = sys::write_replacing(
        folder, name,
        [&](const sys::Sink& sink) -> Status {
            size_t total = 0;
            const auto hand_over = [&](std::string_view piece) -> Status {
                if (piece.size() > max_bytes - total) {
                    passed = true;
                    return fail_errno(EFBIG);
                }
                total += piece.size();
                return sink(piece);
            };
            std::string out;
            out.reserve(PIECE + (PIECE >> 2));
            Status written;
            history_io::put_history(out, *this, [&] {
                if (out.size() < PIECE) return true;
                written = hand_over(out);
                out.clear();
                return written.has_value();
            });
            if (!written) return written;
            return hand_over(out);
        },
        fs);
    if (saved) {
        full = false;
    } else if (passed) {
        full = true;
    }
    return saved;
}

}  // namespace model
