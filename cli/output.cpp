/*
 * Formatting helpers shared by the subcommands: decimal byte sizes, grouped counts, JSON string
 * bodies, padding by character count, listing rows for tree nodes, and the largest files. FdWriter
 * buffers standard output in 64 KiB and writes it to its descriptor on overflow, sync and
 * destruction, keeping the first failure. write_error flushes a stream and reports that failure,
 * and quiet_scan runs a scan with no progress, reporting failure on err.
 */
#include "cli/output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <queue>
#include <utility>

#include "base/numbers.h"
#include "base/paths.h"
#include "base/text.h"
#include "engine/portable.h"
#include "engine/scan.h"

namespace kestrane {

std::string bytes(uint64_t n) {
    if (n < 1000) return std::to_string(n) + " bytes";
    static constexpr const char* UNITS[] = {"KB", "MB", "GB", "TB", "PB"};
    double x = static_cast<double>(n) / 1000.0;
    size_t unit = 0;
    while (unit < 4 && x >= 1000.0) {
        x /= 1000.0;
        ++unit;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, x < 10.0 ? "%.2f %s" : "%.1f %s", x, UNITS[unit]);
    return buf;
}

std::string count(uint64_t n) { return numbers::grouped(n); }

std::string esc(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    for (char ch : s) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (ch == '"') {
            out += "\\\"";
        } else if (ch == '\\') {
            out += "\\\\";
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

// Canonical, as the tree names its folders, so "in my documents" and the
// rules find the home folder even when HOME goes through a symbolic link.
std::string home(std::string_view home_dir) { return text::lossy_utf8(paths::resolved_or_given(home_dir)); }

// Counting characters rather than bytes keeps names with multibyte letters aligned.
std::string pad_left(std::string_view value, size_t width) {
    size_t chars = text::char_count(value);
    std::string out;
    if (chars < width) out.assign(width - chars, ' ');
    out.append(value);
    return out;
}

std::string pad_right(std::string_view value, size_t width) {
    std::string out(value);
    size_t chars = text::char_count(value);
    if (chars < width) out.append(width - chars, ' ');
    return out;
}

// The "back" note shows only when less would come back than is allocated, and only for folders or
// for files whose private size is known. A folder with 5 MB allocated, 2 MB reclaimable and 3
// descendants ends in "(2.00 MB back, 3 items)".
void line(std::ostream& out, const Tree& tree, uint32_t i, bool full_path) {
    const Node& n = tree.node(i);
    std::vector<std::string> notes;
    if (n.reclaim < n.alloc && (n.is_dir() || n.has(flags::PRIVATE_KNOWN)))
        notes.push_back(std::string(n.has(flags::LOWER_BOUND) ? "at least " : "") + bytes(n.reclaim) + " back");
    if (n.is_dir() && n.descendants > 0) notes.push_back(count(n.descendants) + " items");
    if (n.has(flags::UNREADABLE)) notes.emplace_back("unreadable");
    if (n.has(flags::OTHER_DEVICE)) notes.emplace_back("other volume");
    std::string label = text::lossy_utf8(full_path ? tree.path(i) : std::string(tree.name(i)));
    std::string suffix;
    if (!notes.empty()) {
        suffix = "  (";
        for (size_t k = 0; k < notes.size(); ++k) suffix += (k ? ", " : "") + notes[k];
        suffix += ")";
    }
    out << "    " << pad_left(bytes(n.alloc), 10) << "  " << label << suffix << "\n";
}

// A min-heap of (alloc, index) pairs keeps at most `keep` files by dropping the smallest after
// each push. Ties compare by index, so the later node ranks higher. With n=2 and files of 5, 9 and
// 5 at nodes 1, 2 and 3, (5,1) is dropped and the result is [2, 3].
std::vector<uint32_t> top_files(const Tree& tree, uint64_t n) {
    using Pair = std::pair<uint64_t, uint32_t>;
    // Never reserve more than there are nodes: n may be as large as 2^64-1.
    size_t keep = static_cast<size_t>(std::min<uint64_t>(n, tree.nodes.size()));
    if (keep == 0) return {};
    std::vector<Pair> heap;
    // One more than keep, because each push happens before the pop that trims the heap.
    heap.reserve(keep + 1);
    auto greater = [](const Pair& a, const Pair& b) { return a > b; };  // min-heap
    for (uint32_t i = 0; i < tree.size(); ++i) {
        const Node& node = tree.nodes[i];
        if (node.kind != kind::FILE) continue;
        heap.emplace_back(node.alloc, i);
        std::push_heap(heap.begin(), heap.end(), greater);
        if (heap.size() > keep) {
            std::pop_heap(heap.begin(), heap.end(), greater);
            heap.pop_back();
        }
    }
    std::sort(heap.begin(), heap.end(), greater);
    std::vector<uint32_t> out;
    out.reserve(heap.size());
    for (const Pair& p : heap) out.push_back(p.second);
    return out;
}

FdWriter::FdWriter(int fd) : fd_(fd) { setp(buf_.data(), buf_.data() + buf_.size()); }

FdWriter::~FdWriter() { drain(); }

// A write of 0 bytes is recorded as EIO so the loop cannot spin, and EINTR is retried. After an
// error the unwritten bytes are dropped, and the put area is reset all the same, so later output
// is discarded.
bool FdWriter::drain() {
    const char* at = pbase();
    const char* end = pptr();
    while (!error_ && at < end) {
        ssize_t n = ::write(fd_, at, static_cast<size_t>(end - at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) error_ = n < 0 ? IoError::last() : IoError::os(EIO);
        else at += n;
    }
    setp(buf_.data(), buf_.data() + buf_.size());
    return !error_;
}

// After a successful drain the buffer is empty, so c always fits. Returning eof on failure makes
// the stream set badbit.
FdWriter::int_type FdWriter::overflow(int_type c) {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int FdWriter::sync() { return drain() ? 0 : -1; }

// The FdWriter's own error is preferred because it carries the real errno.
std::optional<IoError> write_error(std::ostream& out) {
    out.flush();
    if (const auto* fd = dynamic_cast<const FdWriter*>(out.rdbuf()); fd && fd->error()) return fd->error();
    if (!out) return IoError::os(EIO);
    return std::nullopt;
}

std::optional<Tree> quiet_scan(const std::string& root, const SharedReader& reader, std::ostream& err) {
    auto tree = scan::scan(root, reader, ScanOptions::defaults(), [](const Progress&) {});
    if (!tree) {
        err << "kestrane: could not scan " << text::lossy_utf8(root) << ": " << tree.error().text() << "\n";
        return std::nullopt;
    }
    return std::move(*tree);
}

}  // namespace kestrane
