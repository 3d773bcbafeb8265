// Matching and meanings on a large tree built in memory.
//
// usage: rules_bench [ENTRIES] [RUNS]
//
// The tree has ENTRIES entries below "/" (default 1,000,000): a home folder
// /home/u with developer projects (node_modules, target, build, .venv, .git),
// tool caches, application web caches, version managers and downloads, a bulk
// of plain documents laid out like the shared tree generator's (fan-out 12,
// depth 4, files spread at random, 1% further hard links), and some system
// folders. The same arguments always give the same tree. Prints the median
// of RUNS runs (default 7) of rules::find and meaning::classify.

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "engine/meaning.h"
#include "engine/rules.h"

namespace {

// One entry of the draft tree; kids holds indices into the builder's entries_, in the order the
// children were added.
struct Entry {
    std::string name;
    uint8_t kind = kind::FILE;
    uint64_t size = 0;
    uint16_t flags = 0;
    std::vector<uint32_t> kids;
};

class Builder {
public:
    // Index 0 is the root "/". It is never anyone's child, so path() can use 0 to mean no match.
    Builder() { entries_.push_back({"/", kind::FOLDER, 0, 0, {}}); }

    uint32_t folder(uint32_t parent, std::string name) { return add(parent, std::move(name), kind::FOLDER, 0, 0); }
    uint32_t file(uint32_t parent, std::string name, uint64_t size, uint16_t f = 0) {
        return add(parent, std::move(name), kind::FILE, size, f);
    }
    // A chain of folders below parent, made as needed.
    uint32_t path(uint32_t parent, std::string_view rel) {
        size_t start = 0;
        while (start < rel.size()) {
            size_t slash = rel.find('/', start);
            if (slash == std::string_view::npos) slash = rel.size();
            std::string piece(rel.substr(start, slash - start));
            // If no child has this name, found stays 0 and a new folder is made. If several
            // children share the name, the last one wins. For example, path(dir, ".git") after
            // path(dir, ".git/objects") reuses the .git folder.
            uint32_t found = 0;
            for (uint32_t k : entries_[parent].kids)
                if (entries_[k].name == piece) found = k;
            parent = found ? found : folder(parent, piece);
            start = slash + 1;
        }
        return parent;
    }
    // Leaves out the root, so this matches the ENTRIES count, which is taken below "/".
    size_t count() const { return entries_.size() - 1; }

    // Lays the entries out parents first, each folder's children contiguous,
    // and rolls the sizes up, as a scan leaves them.
    Tree finish() {
        Tree t = Tree::with_root("/", 0);
        // A breadth-first queue of (builder index, tree index) pairs. Each folder's first_child is
        // set to the tree size just before its children are pushed, so those children occupy one
        // contiguous run, and parents always come before their children.
        std::vector<std::pair<uint32_t, uint32_t>> queue{{0, 0}};
        for (size_t q = 0; q < queue.size(); ++q) {
            auto [e, idx] = queue[q];
            t.nodes[idx].first_child = t.size();
            t.nodes[idx].child_count = uint32_t(entries_[e].kids.size());
            for (uint32_t c : entries_[e].kids) {
                const Entry& ch = entries_[c];
                // Entries flagged as extra links get 0 bytes, so they add nothing to their
                // folders' totals; their drawn size is discarded. The same value is passed for all
                // three byte figures.
                uint64_t alloc = ch.flags & flags::EXTRA_LINK ? 0 : ch.size;
                uint32_t ci = t.push(idx, ch.name, ch.kind, ch.flags, alloc, alloc, alloc, 0);
                queue.emplace_back(c, ci);
            }
        }
        // Walking indices from last to first visits every child before its parent, because parents
        // were placed first. A folder's totals are therefore complete before they are added to its
        // own parent. Each child adds itself plus its descendants, so a folder holding one file
        // that itself has none gets descendants 1.
        for (uint32_t i = t.size(); i-- > 1;) {
            Node& c = t.nodes[i];
            Node& p = t.nodes[c.parent];
            p.logical += c.logical;
            p.alloc += c.alloc;
            p.reclaim += c.reclaim;
            p.descendants += c.descendants + 1;
        }
        return t;
    }

private:
    uint32_t add(uint32_t parent, std::string name, uint8_t k, uint64_t size, uint16_t f) {
        entries_.push_back({std::move(name), k, size, f, {}});
        uint32_t idx = uint32_t(entries_.size() - 1);
        entries_[parent].kids.push_back(idx);
        return idx;
    }

    std::vector<Entry> entries_;
};

// Joined with append: GCC 12 warns falsely on a literal + std::string.
std::string cat(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view p : parts) out.append(p);
    return out;
}

Tree make_tree(size_t wanted) {
    // A fixed seed makes the same arguments always give the same tree.
    std::mt19937_64 rng(1);
    // A heavy-tailed size: 300 / (1 - u)^(1/1.2), capped at 65536 and truncated. Here u is in
    // [0,1), so the minimum is 300; u = 0.5 gives about 300 / 0.561 ≈ 534.
    auto size = [&] { return uint64_t(std::min(65536.0, 300.0 / std::pow(1.0 - std::generate_canonical<double, 53>(rng), 1 / 1.2))); };
    Builder b;
    auto files = [&](uint32_t dir, std::string_view stem, int n) {
        for (int i = 0; i < n; ++i) b.file(dir, cat({stem, std::to_string(i)}), size());
    };

    // The fixed system part, which is laid out the same whatever ENTRIES is.
    files(b.path(0, "usr/bin"), "tool", 2000);
    files(b.path(0, "usr/lib"), "lib", 3000);
    files(b.path(0, "usr/local/bin"), "tool", 100);
    files(b.path(0, "opt/app"), "part", 100);
    files(b.path(0, "etc"), "conf", 300);
    files(b.path(0, "var/lib/docker/overlay2"), "layer", 1000);
    files(b.path(0, "var/log/journal"), "system@", 50);
    uint32_t home = b.path(0, "home/u");

    // Developer projects, each a git work tree.
    uint32_t projects = b.folder(home, "Projects");
    for (int p = 0; p < 3000; ++p) {
        uint32_t dir = b.folder(projects, cat({"p", std::to_string(p)}));
        files(b.path(dir, ".git/objects"), "obj", 10);
        b.file(b.path(dir, ".git"), "HEAD", 41);
        files(b.folder(dir, "src"), "file", 15);
        // p % 4 picks the project type, so each of the four layouts gets 750 of the 3000 projects.
        switch (p % 4) {
        case 0:
            b.file(dir, "package.json", 900);
            b.file(dir, "package-lock.json", 90000);
            // Makes node_modules/mod0 to mod7, each holding f0 to f5.
            for (int m = 0; m < 8; ++m) files(b.path(dir, cat({"node_modules/mod", std::to_string(m)})), "f", 6);
            files(b.path(dir, ".next/cache"), "c", 5);
            break;
        case 1:
            b.file(dir, "Cargo.toml", 400);
            files(b.path(dir, "target/debug/deps"), "d", 30);
            break;
        case 2:
            b.file(dir, "CMakeLists.txt", 2000);
            files(b.path(dir, "build/CMakeFiles"), "o", 25);
            break;
        default:
            b.file(dir, "requirements.txt", 100);
            files(b.path(dir, ".venv/lib/site-packages"), "m", 30);
            break;
        }
    }
    // Tool caches, version managers, web caches, downloads.
    for (std::string_view c : {"yarn", "pip", "go-build", "thumbnails", "torch", "mesa_shader_cache", "fontconfig"})
        files(b.path(home, cat({".cache/", c})), "e", 400);
    files(b.path(home, ".npm/_cacache/content-v2"), "blob", 2000);
    for (std::string_view v : {"v16.20.2", "v18.17.0", "v18.20.1", "v20.11.0"})
        files(b.path(home, cat({".nvm/versions/node/", v, "/lib"})), "js", 300);
    for (int a = 0; a < 40; ++a) {
        uint32_t app = b.path(home, cat({".config/app", std::to_string(a)}));
        b.file(app, "Preferences", 2000);
        files(b.folder(app, "Cache"), "data_", 60);
        files(b.folder(app, "GPUCache"), "data_", 5);
        files(b.path(app, "Default/Service Worker/CacheStorage"), "s", 10);
    }
    uint32_t downloads = b.folder(home, "Downloads");
    for (int i = 0; i < 400; ++i) b.file(downloads, cat({"file", std::to_string(i), i % 3 ? ".pdf" : ".zip"}), size());

    // The bulk: plain documents, laid out like the shared tree generator's.
    std::vector<uint32_t> dirs{b.folder(home, "Documents")};
    // dirs keeps every Documents folder, and frontier only the newest level. Levels 0 to 2 fan out
    // 12 and level 3 fans out 6, so dirs ends with 1 + 12 + 144 + 1728 + 10368 = 12265 folders.
    std::vector<uint32_t> frontier = dirs;
    for (int d = 0; d < 4; ++d) {
        std::vector<uint32_t> next;
        for (uint32_t p : frontier) {
            int fan = d < 3 ? 12 : 6;
            for (int i = 0; i < fan; ++i) {
                char name[16];
                std::snprintf(name, sizeof name, "d%d_%02d", d, i);
                next.push_back(b.folder(p, name));
            }
        }
        dirs.insert(dirs.end(), next.begin(), next.end());
        frontier = std::move(next);
    }
    std::uniform_int_distribution<size_t> pick(0, dirs.size() - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    // Documents are added until the entry count reaches wanted. If the fixed part already exceeds
    // wanted, none are added and the tree is larger than asked. A percent roll of 0 flags about 1
    // file in 100 as an extra link.
    for (size_t k = 0; b.count() < wanted; ++k) {
        char name[20];
        std::snprintf(name, sizeof name, "f%07zu.dat", k);
        b.file(dirs[pick(rng)], name, size(), percent(rng) == 0 ? flags::EXTRA_LINK : 0);
    }
    return b.finish();
}

// Sorts the run times and takes index size/2: with 7 runs that is the 4th fastest, and with an
// even count it is the upper of the two middle times. The caller must pass at least one run.
template <class F>
double median_seconds(int runs, F&& f) {
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        auto start = std::chrono::steady_clock::now();
        f();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // Text that strtoull cannot read gives 0, which leaves only the fixed part of the tree.
    size_t entries = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
    // Runs are clamped to at least 1, so median_seconds always has a time to return.
    int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    const char* home = "/home/u";

    auto built = std::chrono::steady_clock::now();
    Tree tree = make_tree(entries);
    double build_secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - built).count();

    std::vector<Finding> findings;
    // Each run overwrites findings, and the last run's findings are what classify receives.
    double find_secs = median_seconds(runs, [&] { findings = rules::find(tree, home); });
    std::vector<Meaning> meanings;
    double classify_secs = median_seconds(runs, [&] { meanings = meaning::classify(tree, home, findings); });

    std::array<uint64_t, 6> per_meaning{};
    // Each Meaning's numeric value is used as its slot in the six-entry array and in
    // MEANING_WORDS.
    for (Meaning m : meanings) per_meaning[size_t(m)]++;

    // size() - 1 leaves out the root, so this matches the ENTRIES argument.
    std::printf("tree: %u entries below the root (built in %.2f s), %zu findings\n", tree.size() - 1, build_secs,
                findings.size());
    std::printf("%-26s %12s %14s\n", "step", "median ms", "ns per node");
    auto row = [&](const char* name, double secs) {
        // The per-node figure divides by tree.size(), which counts the root too.
        std::printf("%-26s %12.2f %14.2f\n", name, secs * 1e3, secs * 1e9 / tree.size());
    };
    row("rules::find", find_secs);
    row("meaning::classify", classify_secs);
    row("both", find_secs + classify_secs);
    std::printf("nodes per meaning:");
    for (size_t m = 0; m < per_meaning.size(); ++m) std::printf(" %s %llu", MEANING_WORDS[m], (unsigned long long)per_meaning[m]);
    std::printf("\n");
    return 0;
}
