/*
 * Reads two things from Linux /proc. The first is swap use, parsed from /proc/meminfo. The second
 * is deleted files that are still open. For these, deleted_but_open visits each of a user's
 * processes, and collect_deleted walks that process's fd directory. It keeps only links whose
 * targets carry the kernel's deleted marker and whose files have no links left. The records are
 * merged into one list, sorted largest first, and repeated process-and-path pairs are dropped.
 */
#include "cli/swap.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/file.h"
#include "base/numbers.h"
#include "base/text.h"
#include "system/processes.h"

namespace sys {

namespace {

// Linux appends this to the link target of an fd whose file has been unlinked.
constexpr std::string_view DELETED_MARKER = " (deleted)";

// Pieces of a line split at runs of white space.
std::vector<std::string_view> split_white(std::string_view s) {
    std::vector<std::string_view> out;
    size_t i = 0, start = std::string_view::npos;
    while (i < s.size()) {
        size_t at = i;
        // Advances i by one code point; `at` keeps where it began. "SwapTotal:   2048 kB" splits
        // into "SwapTotal:", "2048" and "kB".
        char32_t c = text::next_code_point(s, i);
        if (text::is_white_space(c)) {
            if (start != std::string_view::npos) out.push_back(s.substr(start, at - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = at;
        }
    }
    if (start != std::string_view::npos) out.push_back(s.substr(start));
    return out;
}

// The value on the first line that starts with key; later lines with the same
// key are not tried.
std::optional<uint64_t> meminfo_value(std::string_view text, std::string_view key) {
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.starts_with(key)) continue;
        std::vector<std::string_view> pieces = split_white(line);
        // A matching line with no value gives nothing. The search does not move on to a later
        // line.
        if (pieces.size() < 2) return std::nullopt;
        // The unit after the number ("kB") is ignored, and the value is taken as kibibytes.
        return numbers::parse_decimal(pieces[1]);
    }
    return std::nullopt;
}

// Saturates instead of wrapping on a huge value.
uint64_t kib_to_bytes(uint64_t kib) { return numbers::mul_sat(kib, 1024); }

void collect_deleted(int proc_fd, std::vector<DeletedOpen>& out) {
    // An unreadable comm leaves the process name empty, but its descriptors are still examined.
    Result<std::string> comm = file::read_small_at(proc_fd, "comm", 4096);
    std::string name = comm ? std::string(text::trim(text::lossy_utf8(*comm))) : std::string();

    int raw = ::openat(proc_fd, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (raw < 0) return;
    // On success fdopendir owns raw and closedir closes it. Only on failure must raw be closed
    // here.
    DIR* dir = ::fdopendir(raw);
    if (dir == nullptr) {
        ::close(raw);
        return;
    }
    // This descriptor anchors readlinkat and fstatat to the fd directory.
    int fds = ::dirfd(dir);
    while (dirent* e = ::readdir(dir)) {
        std::string_view entry = e->d_name;
        if (entry == "." || entry == "..") continue;
        std::optional<std::string> target = read_link_at(fds, e->d_name);
        if (!target) continue;
        std::string shown = text::lossy_utf8(*target);
        if (!shown.ends_with(DELETED_MARKER)) continue;
        shown.resize(shown.size() - DELETED_MARKER.size());
        // A target that does not start with '/' after the marker is cut is not a file path, so it
        // is skipped.
        if (shown.empty() || shown.front() != '/') continue;
        struct stat st;
        // Flag 0 follows the /proc link, so st describes the open file itself.
        if (::fstatat(fds, e->d_name, &st, 0) != 0) continue;
        // A link count of 0 tells a file that is really gone from a live one
        // whose name merely ends in the marker.
        if (!S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_nlink != 0) continue;
        out.push_back(DeletedOpen{static_cast<uint64_t>(st.st_size), name, std::move(shown)});
    }
    ::closedir(dir);
}

}  // namespace

// Takes values in KiB. Total 2048 and free 512 give (1,572,864, 2,097,152) bytes. If free exceeds
// total, used is 0.
std::optional<std::pair<uint64_t, uint64_t>> parse_swap(std::string_view meminfo) {
    std::optional<uint64_t> total = meminfo_value(meminfo, "SwapTotal:");
    std::optional<uint64_t> free = meminfo_value(meminfo, "SwapFree:");
    if (!total || !free) return std::nullopt;
    uint64_t used = *free > *total ? 0 : kib_to_bytes(*total - *free);
    return std::pair{used, kib_to_bytes(*total)};
}

std::optional<std::pair<uint64_t, uint64_t>> swap_usage() {
    // Reads at most 1 MiB. A read failure gives nothing.
    Result<std::string> text = file::read_small("/proc/meminfo", 1u << 20);
    if (!text) return std::nullopt;
    return parse_swap(*text);
}

std::vector<DeletedOpen> deleted_but_open(uid_t uid) {
    std::vector<DeletedOpen> records;
    for_each_own_process(uid, [&](int proc_fd, const std::string&) { collect_deleted(proc_fd, records); });
    // The stable sort keeps discovery order within a size. Descriptors on one file share a size
    // and so land in one run.
    std::stable_sort(records.begin(), records.end(),
                     [](const DeletedOpen& a, const DeletedOpen& b) { return a.size > b.size; });
    // std::unique drops only neighbouring duplicates. Records match on comm and path, not on
    // process id, so two processes with the same name holding one path merge.
    records.erase(std::unique(records.begin(), records.end(),
                              [](const DeletedOpen& a, const DeletedOpen& b) {
                                  return a.process == b.process && a.path == b.path;
                              }),
                  records.end());
    return records;
}

// Uses the caller's real uid.
std::vector<DeletedOpen> deleted_but_open() { return deleted_but_open(::getuid()); }

}  // namespace sys
