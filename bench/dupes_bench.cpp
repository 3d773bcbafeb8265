// Times the duplicate finder over a folder: builds the tree once, runs the
// search several times (warm cache) and writes the groups it found, one path
// per line and a blank line after each group, for comparison with peers.
//
// usage: dupes_bench DIR [--min BYTES] [--runs N] [--groups FILE]
//
// The tree comes from the parallel scan; it is built once and is not what is
// being measured here.

#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/paths.h"
#include "engine/dupes.h"
#include "engine/portable.h"
#include "bench/scan_tree.h"
#include "engine/tree.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: dupes_bench DIR [--min BYTES] [--runs N] [--groups FILE]\n");
        return 2;
    }
    uint64_t min_size = 1000000;
    int runs = 5;
    std::string groups_file;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--min") == 0) min_size = std::strtoull(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--groups") == 0) groups_file = argv[i + 1];
    }
    Result<std::string> real = paths::resolve(argv[1]);
    if (!real) {
        std::fprintf(stderr, "%s: %s\n", argv[1], real.error().text().c_str());
        return 1;
    }
    const std::string root = *real;

    auto t0 = Clock::now();
    Tree tree = scan_or_exit(root);
    double walk_secs = seconds_since(t0);

    std::vector<double> times;
    std::vector<dupes::DupGroup> groups;
    std::atomic<bool> stop{false};
    for (int r = 0; r < runs; ++r) {
        auto t = Clock::now();
        groups = dupes::find(tree, root, min_size, stop, [](uint64_t, uint64_t) {});
        times.push_back(seconds_since(t));
    }
    std::vector<double> sorted = times;
    std::ranges::sort(sorted);
    double median = sorted[sorted.size() / 2];

    uint64_t reclaim = 0, members = 0;
    for (const dupes::DupGroup& g : groups) {
        reclaim += g.reclaim;
        members += g.members.size();
    }
    struct rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    std::printf("nodes %u  files %llu  hard links %llu\n", tree.size(), static_cast<unsigned long long>(tree.files),
                static_cast<unsigned long long>(tree.hardlink_dups));
    std::printf("scan  %.3f s\n", walk_secs);
    std::printf("find  median %.3f s  min %.3f s  over %d runs\n", median, sorted.front(), runs);
    std::printf("groups %zu  members %llu  reclaim %llu bytes  peak rss %ld KiB\n", groups.size(),
                static_cast<unsigned long long>(members), static_cast<unsigned long long>(reclaim), ru.ru_maxrss);

    if (!groups_file.empty()) {
        std::ofstream out(groups_file, std::ios::binary | std::ios::trunc);
        for (const dupes::DupGroup& g : groups) {
            for (uint32_t m : g.members) out << tree.path(m) << '\n';
            out << '\n';
        }
    }
    return 0;
}
