/*
 * Lists one folder through the environment's reader and prints one aligned row per entry: logical
 * size, allocated size, private bytes, clone id and flags in hex, clone reference count, then the
 * name. Rows come from an index permutation over the batch, so the entries themselves are never
 * moved. If the folder cannot be read, the error goes to err and the status is 1.
 */
#include <algorithm>
#include <cstdio>
#include <numeric>

#include "base/paths.h"
#include "base/text.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "engine/portable.h"

namespace kestrane {

namespace {

// Lowercase hex with no "0x" and no padding; 24 bytes hold the 16 digits of any 64-bit value.
std::string hex(uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
    return buf;
}

}  // namespace

int run_ls(const LsArgs& args, const Env& env, std::ostream& out, std::ostream& err) {
    const std::string dir = paths::resolved_or_given(args.dir);
    Batch batch;
    if (auto r = env.reader->read_dir(dir, batch); !r) {
        err << "kestrane: could not list " << text::lossy_utf8(dir) << ": " << r.error().text() << "\n";
        return 1;
    }
    std::vector<size_t> order(batch.entries.size());
    std::iota(order.begin(), order.end(), 0);
    // Largest allocation first; the stable sort keeps entries of equal allocation in the order the
    // reader gave them.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return batch.entries[a].alloc > batch.entries[b].alloc; });
    auto row = [&](std::string_view a, std::string_view b, std::string_view c, std::string_view d, std::string_view e,
                   std::string_view f) {
        out << pad_left(a, 12) << " " << pad_left(b, 12) << " " << pad_left(c, 12) << " " << pad_left(d, 18) << " "
            << pad_left(e, 4) << " " << pad_left(f, 6) << "  ";
    };
    row("logical", "on disk", "private", "clone id", "refs", "flags");
    out << "name\n";
    for (size_t k : order) {
        const RawEntry& e = batch.entries[k];
        row(std::to_string(e.logical), std::to_string(e.alloc), std::to_string(e.private_bytes), hex(e.clone_id),
            std::to_string(e.clone_refs), hex(e.flags));
        // Names that are not valid UTF-8 are shown with their bad bytes replaced; a trailing "/"
        // marks entries of kind 1.
        out << text::lossy_utf8(batch.name(e)) << (e.kind == 1 ? "/" : "") << "\n";
    }
    return 0;
}

}  // namespace kestrane
