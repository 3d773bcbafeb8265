#include "app/model/history.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/model/history_io.h"
#include "base/file.h"
#include "base/paths.h"
#include "base/text.h"
#include "system/save.h"

namespace model {

namespace {

// Moves an unreadable history file out of the way under the first free name
// of name.bad, name.bad.2, ... Never replaces anything. The name it got, or
// none when nothing is left at `name` (it had gone meanwhile); where it is
// unknown whether it moved, the two names it may have.
std::expected<std::optional<std::string>, sys::NotRenamed> move_aside(sys::Fs& fs, int dir, const std::string& name) {
    auto failed = [](IoError e) { return std::unexpected(sys::NotRenamed{e, std::nullopt}); };
    auto there = fs.stat_at(dir, name, false);
    if (!there) {
        if (there.error().code == ENOENT) return std::nullopt;
        return failed(there.error());
    }
    for (int k = 1; k <= 9999; ++k) {
        // '.' as a char, not a one-character string: g++ 12 warns falsely
        // (-Wrestrict) of an overlap in the library copy it inlines.
        std::string aside = name + ".bad" + (k == 1 ? std::string() : '.' + std::to_string(k));
        auto moved = sys::rename_noreplace(fs, dir, name, dir, aside);
        if (moved) return aside;
        if (moved.error().maybe_at) return std::unexpected(std::move(moved.error()));
        int e = moved.error().error.code;
        // Gone meanwhile, unless it is still there: a rename refused for
        // another reason must not let a new history be written over it.
        if (e == ENOENT) {
            auto still = fs.stat_at(dir, name, false);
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

}  // namespace

std::string history_path(std::string_view data_dir) { return paths::join(data_dir, "history.json"); }

History History::load(std::string_view data_dir) { return load_from(history_path(data_dir)); }

History History::load_from(const std::string& file, const ReadFile& read, size_t max_bytes) {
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

Status History::save(std::string_view data_dir) { return save_to(history_path(data_dir)); }

Status History::set_aside(const std::string& file, sys::Fs& fs) {
    if (!keep_aside) return {};
    const auto [folder, name] = split_path(file);
    if (name.empty()) return fail(IoError::invalid_input());
    file::Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) {
        if (errno != ENOENT) return fail(IoError::last());
        keep_aside = false;  // no folder, so no file to keep
        return {};
    }
    auto aside = move_aside(fs, dir.get(), name);
    if (!aside) {
        if (const std::optional<sys::MaybeAt>& at = aside.error().maybe_at) {
            // It may have moved: it stays to be set aside, so no save
            // writes a new history over it unannounced, and the user hears
            // where it is.
            aside_unsettled = sys::could_not_tell(aside.error().error,
                                                  text::lossy_utf8(paths::join(folder, at->before)),
                                                  text::lossy_utf8(paths::join(folder, at->after)));
        }
        return fail(aside.error().error);
    }
    keep_aside = false;
    if (*aside) set_aside_as = paths::join(folder, **aside);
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
