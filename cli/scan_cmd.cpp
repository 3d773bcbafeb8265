/*
 * Runs the scan subcommand. It scans a root with the environment's reader, keeps a live progress
 * line on a terminal, then prints either one JSON line or a plain report. run_scan builds the scan
 * options and calls scan::scan. print_json and print_report both read totals from the Tree and its
 * root node 0, and both add the process's peak resident memory. Item and folder counts leave out
 * the root itself.
 */
#include <sys/resource.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "base/text.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "engine/portable.h"
#include "engine/scan.h"

namespace kestrane {

namespace {

// Treats ru_maxrss as kibibytes, so 51200 gives 52,428,800 bytes. The struct is zero-initialised,
// so a getrusage that fails yields 0.
uint64_t peak_rss() {
    struct rusage ru {};
    ::getrusage(RUSAGE_SELF, &ru);
    return static_cast<uint64_t>(ru.ru_maxrss) * 1024;
}

// Formats with a fixed number of decimals, so fixed(1.23456, 3) gives "1.235".
std::string fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// Writes one JSON object on a single line. The root name goes through lossy_utf8 before esc, so
// the output stays valid UTF-8. items is nodes minus one and dirs is dirs minus one, because the
// root is node 0 and is itself a folder.
void print_json(std::ostream& out, const Tree& tree, std::string_view label, uint64_t threads) {
    const Node& root = tree.node(0);
    std::string root_text = text::lossy_utf8(tree.name(0));
    out << "{\"root\":\"" << esc(root_text) << "\""
        << ",\"reader\":\"" << esc(label) << "\""
        << ",\"threads\":" << threads << ",\"seconds\":" << fixed(tree.seconds, 3)
        << ",\"items\":" << (tree.nodes.size() - 1) << ",\"files\":" << tree.files << ",\"dirs\":" << (tree.dirs - 1)
        << ",\"alloc\":" << root.alloc << ",\"logical\":" << root.logical << ",\"reclaim\":" << root.reclaim
        << ",\"reclaim_is_lower_bound\":" << (root.has(flags::LOWER_BOUND) ? "true" : "false")
        << ",\"whole_groups\":" << tree.whole_groups << ",\"whole_group_bytes\":" << tree.whole_group_bytes
        << ",\"private_known_files\":" << tree.private_known_files << ",\"shared_files\":" << tree.shared_files
        << ",\"shared_alloc\":" << tree.shared_alloc << ",\"shared_private\":" << tree.shared_private
        << ",\"purgeable_files\":" << tree.purgeable_files << ",\"purgeable_alloc\":" << tree.purgeable_alloc
        << ",\"dataless_files\":" << tree.dataless_files << ",\"hardlink_dups\":" << tree.hardlink_dups
        << ",\"unreadable\":" << tree.unreadable << ",\"peak_rss\":" << peak_rss() << "}\n";
}

// Prints the readable report. The counts match the JSON, with the root excluded. After the totals
// it lists the `top` largest direct children of the root and the `top` largest files in the whole
// tree.
void print_report(std::ostream& out, const Tree& tree, std::string_view label, uint64_t threads, uint64_t top) {
    const Node& root = tree.node(0);
    uint64_t nodes = tree.nodes.size();
    out << text::lossy_utf8(tree.name(0)) << "\n";
    out << "  " << count(nodes - 1) << " items (" << count(tree.files) << " files, " << count(tree.dirs - 1)
        << " folders) in " << fixed(tree.seconds, 2) << " s, " << threads << " threads, " << label << "\n";
    uint64_t rss = peak_rss();
    // The tree's storage grows as it fills: what it has committed is what it holds.
    uint64_t committed = static_cast<uint64_t>(tree.nodes.capacity()) * 64 + tree.names.capacity();
    // Here the root counts among the nodes, though not among the items. A 200 MB peak over
    // 1,000,000 nodes prints 200 bytes per item.
    out << "  peak memory " << bytes(rss) << " (" << rss / nodes << " bytes per item; the tree itself "
        << bytes(committed) << ")\n";
    out << "\n";
    out << "  on disk        " << pad_left(bytes(root.alloc), 10) << "   what du counts\n";
    out << "  logical        " << pad_left(bytes(root.logical), 10) << "   what the files say they hold\n";
    // A zero count means this reader gave no file a private size. The reclaim line then reads n/a,
    // and the whole-group and shared lines are left out with it.
    if (tree.private_known_files == 0) {
        out << "  you'd get back       n/a    this reader has no APFS private size\n";
    } else {
        out << "  you'd get back " << pad_left(bytes(root.reclaim), 10) << "   "
            << (root.has(flags::LOWER_BOUND) ? "at least " : "")
            << "once all of it is trashed and the Trash emptied (APFS's own count)\n";
        if (tree.whole_groups > 0)
            out << "    of which     " << pad_left(bytes(tree.whole_group_bytes), 10)
                << "   is freed only because every clone or hard link of " << count(tree.whole_groups)
                << " files is in here\n";
        if (tree.shared_files > 0)
            out << "  shared         " << pad_left(bytes(tree.shared_alloc), 10) << "   on disk in "
                << count(tree.shared_files) << " cloned files, of which " << bytes(tree.shared_private)
                << " is theirs alone\n";
    }
    // This and the lines below appear only when their count is non-zero. A plain scan therefore
    // shows just the on-disk, logical and reclaim lines.
    if (tree.purgeable_files > 0)
        out << "  purgeable      " << pad_left(bytes(tree.purgeable_alloc), 10) << "   in " << count(tree.purgeable_files)
            << " files macOS may remove itself\n";
    if (tree.dataless_files > 0)
        out << "  cloud only     " << pad_left(bytes(tree.dataless_logical), 10) << "   logical in "
            << count(tree.dataless_files) << " files not stored on this Mac\n";
    if (tree.hardlink_dups > 0)
        out << "  hard links     " << pad_left(count(tree.hardlink_dups), 10) << "   extra names, each file counted once\n";
    if (tree.unreadable > 0)
        out << "  unreadable     " << pad_left(count(tree.unreadable), 10)
            << "   folders or items macOS would not show (Full Disk Access shows more)\n";
    // Folders on other devices and skipped folders are reported together as one count.
    uint64_t not_entered = tree.other_device + tree.skipped;
    if (not_entered > 0)
        out << "  not entered    " << pad_left(count(not_entered), 10)
            << "   other volumes and the Data volume's second view\n";

    out << "\n  largest here\n";
    // The root's children come back ordered by size, and only the first `top` are printed.
    std::vector<uint32_t> children = tree.children_by_size(0);
    for (uint64_t k = 0; k < children.size() && k < top; ++k) line(out, tree, children[k], false);
    out << "\n  largest files anywhere\n";
    for (uint32_t i : top_files(tree, top)) line(out, tree, i, true);
}

}  // namespace

// Returns 1 when the scan fails, with the root and error text on err, and 0 after printing a
// report.
int run_scan(const ScanArgs& args, const Env& env, std::ostream& out, std::ostream& err) {
    ScanOptions options = ScanOptions::defaults();
    // Without cross_volumes the scan stays on the root's device, which is what produces the "not
    // entered" count.
    options.stay_on_device = !args.cross_volumes;
    // The report names the workers actually started (0 stays 0, though one starts).
    if (args.threads) options.threads = static_cast<size_t>(std::min<uint64_t>(*args.threads, ScanOptions::max_threads()));
    const SharedReader& reader = env.reader;
    // The progress line goes only to a terminal and never in JSON mode. Redirected stderr and
    // machine output therefore carry no carriage-return lines.
    bool show_progress = env.stderr_is_terminal && !args.json;

    auto on_progress = [&](const Progress& p) {
        if (!show_progress) return;
        // The carriage return rewrites the same line each time. The trailing spaces cover the end
        // of a longer earlier line.
        err << "\r  " << count(p.items) << " items, " << bytes(p.bytes) << " so far, " << fixed(p.secs, 1) << " s   ";
        err.flush();
    };
    auto tree = scan::scan(args.root, reader, options, on_progress);
    if (show_progress) {
        // Sixty spaces blank the progress line before any error or report is written.
        err << "\r" << std::string(60, ' ') << "\r";
        err.flush();
    }
    if (!tree) {
        err << "kestrane: could not scan " << text::lossy_utf8(args.root) << ": " << tree.error().text() << "\n";
        return 1;
    }
    // This is the requested count capped at the maximum, or the default when none was given.
    uint64_t threads = options.threads;
    if (args.json) print_json(out, *tree, reader->label(), threads);
    else print_report(out, *tree, reader->label(), threads, args.top);
    return 0;
}

}  // namespace kestrane
