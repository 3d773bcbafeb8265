// Times Query::run over a large tree.
//
//   query_bench FOLDER [RUNS]
//
// Reads FOLDER into a Tree with the parallel scan (the reference the query
// times are set against), then runs each
// query RUNS times (default 9) with the search page's limit of 2000 and
// prints the medians and their ratio to the scan.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/portable.h"
#include "engine/query.h"
#include "bench/scan_tree.h"
#include "engine/tree.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string join(const std::string& dir, std::string_view name) {
    std::string out = dir;
    if (out.empty() || out.back() != '/') out += '/';
    out += name;
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: query_bench FOLDER [RUNS]\n");
        return 2;
    }
    const std::string root = argv[1];
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;

    std::vector<double> walks;
    Tree tree;
    for (int r = 0; r < 3; ++r) {
        auto start = Clock::now();
        tree = scan_or_exit(root);
        walks.push_back(ms_since(start));
    }
    const double walk_ms = median(walks);
    std::vector<Meaning> meanings(tree.size(), Meaning::Unknown);
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();

    // The first folder below the root that has folders of its own.
    std::string inner = root;
    const Node& top = tree.node(0);
    for (uint32_t c = top.first_child; c < top.first_child + top.child_count; ++c) {
        if (tree.node(c).is_dir()) {
            inner = join(root, tree.name(c));
            break;
        }
    }

    struct Row {
        const char* label;
        std::string text;
    };
    const std::vector<Row> rows = {
        {"size term", "size>20k"},
        {"size, every node", "size>0"},
        {"name word", "f00012"},
        {"name pattern", "name:*7.dat"},
        {"extension", "ext:dat,bin"},
        {"in term", "\"in:" + inner + "\""},
        {"in + size + kind", "\"in:" + inner + "\" size>20k kind:file"},
        {"plain words", "big files older than a year"},
    };

    std::printf("tree: %u nodes; scan %.1f ms (median of %zu)\n\n", tree.size(), walk_ms,
                walks.size());
    std::printf("%-20s %10s %10s %10s\n", "query", "matches", "median ms", "of walk");
    for (const Row& row : rows) {
        Query q = Query::parse(row.text, root);
        std::vector<double> times;
        uint64_t total = 0;
        for (int r = 0; r < runs; ++r) {
            auto start = Clock::now();
            query::Matches m = q.run(tree, meanings, now, 2000);
            times.push_back(ms_since(start));
            total = m.total;
        }
        double t = median(times);
        std::printf("%-20s %10llu %10.2f %9.3f%%\n", row.label, static_cast<unsigned long long>(total), t,
                    100.0 * t / walk_ms);
    }
    return 0;
}
