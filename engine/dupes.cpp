#include "engine/dupes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "base/file.h"
#include "base/long_path.h"
#include "base/numbers.h"
#include "base/paths.h"
#include "base/siphash.h"
#include "base/text.h"
#include "engine/lookup.h"

namespace dupes {

namespace {

// Files compared against one first member at a time: every one of them
// holds an open descriptor for the length of the comparison.
constexpr size_t MAX_OPEN_PER_PASS = 64;

// A file by device and inode: one file, whatever names it is reached by.
using Ident = std::pair<dev_t, ino_t>;

struct Opened {
    file::Fd fd;
    Ident id;
};

// Opens a path only when it names a regular file, without following a final
// symbolic link and without blocking: a file replaced since the scan by a
// FIFO, a device or a link to one is unreadable, never a hang.
std::optional<Opened> open_regular(const std::string& path) {
    auto fd = file::open_path(AT_FDCWD, path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (!fd) return std::nullopt;
    Opened out{std::move(*fd)};
    struct stat st;
    if (::fstat(out.fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    out.id = {st.st_dev, st.st_ino};
    return out;
}

// Reads until `cap` bytes are in or the file ends; none on a read error.
std::optional<size_t> fill(int fd, char* buf, size_t cap) {
    size_t have = 0;
    while (have < cap) {
        ssize_t n = ::read(fd, buf + have, cap - have);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        have += static_cast<size_t>(n);
    }
    return have;
}

std::unique_ptr<char[]> chunk_buffer() { return std::make_unique_for_overwrite<char[]>(CHUNK_BYTES); }

struct Matches {
    std::vector<bool> equal;                 // per file of `others`
    std::vector<std::optional<Ident>> ids;   // per file of `others`, when it was opened
    std::optional<Ident> first;              // the file `first` named when it was opened
};

// Compares every file of `others` with `first`, reading `first` once for a
// whole batch instead of once per pair. equal[k] tells whether others[k]
// holds the same bytes; the outcome for each pair is that of same_contents,
// except that a further name of a file already met counts as different.
Matches match_first(const std::string& first, const std::vector<const std::string*>& others,
                    const std::atomic<bool>& stop) {
    Matches m{std::vector<bool>(others.size(), false), std::vector<std::optional<Ident>>(others.size()), {}};
    std::unique_ptr<char[]> a, b;
    // The files met so far, the first one included. Two names of one file
    // are never copies of each other, and neither may both join one set:
    // keeping one of them and trashing the other would trash the kept file.
    std::set<Ident> seen;
    for (size_t start = 0; start < others.size(); start += MAX_OPEN_PER_PASS) {
        if (stop.load(std::memory_order_relaxed)) break;
        std::optional<Opened> pivot = open_regular(first);
        if (!pivot) break;
        // Another file under the first name since the last batch: what the
        // batches matched would be copies of two different files.
        if (m.first && *m.first != pivot->id) break;
        m.first = pivot->id;
        seen.insert(pivot->id);
        std::vector<std::pair<size_t, file::Fd>> files;
        size_t end = std::min(others.size(), start + MAX_OPEN_PER_PASS);
        for (size_t k = start; k < end; ++k) {
            if (stop.load(std::memory_order_relaxed)) return m;
            std::optional<Opened> o = open_regular(*others[k]);
            if (!o) continue;
            if (!seen.insert(o->id).second) continue;
            m.ids[k] = o->id;
            files.emplace_back(k, std::move(o->fd));
        }
        if (!a) {
            a = chunk_buffer();
            b = chunk_buffer();
        }
        while (!files.empty()) {
            if (stop.load(std::memory_order_relaxed)) return m;
            std::optional<size_t> n = fill(pivot->fd.get(), a.get(), CHUNK_BYTES);
            if (!n) break;
            size_t kept = 0;
            for (auto& [k, fd] : files) {
                std::optional<size_t> got = fill(fd.get(), b.get(), CHUNK_BYTES);
                if (!got || *got != *n || std::memcmp(a.get(), b.get(), *n) != 0) continue;
                if (*n == 0) {
                    m.equal[k] = true;
                    continue;
                }
                files[kept++] = {k, std::move(fd)};
            }
            files.resize(kept);
        }
    }
    return m;
}

struct Head {
    uint64_t hash;
    Ident id;
};

// The head hash of a file, and which file it was.
std::optional<Head> head_of(const std::string& path) {
    std::optional<Opened> f = open_regular(path);
    if (!f) return std::nullopt;
    auto buf = std::make_unique_for_overwrite<char[]>(HEAD_BYTES);
    std::optional<size_t> n = fill(f->fd.get(), buf.get(), HEAD_BYTES);
    if (!n) return std::nullopt;
    return Head{siphash::hash13(std::string_view(buf.get(), *n)), f->id};
}

// SipHash-1-3 of the whole file; none when unreadable or stopped.
std::optional<uint64_t> hash_all(const std::string& path, const std::atomic<bool>& stop) {
    if (stop.load(std::memory_order_relaxed)) return std::nullopt;
    std::optional<Opened> f = open_regular(path);
    if (!f) return std::nullopt;
    std::unique_ptr<char[]> buf = chunk_buffer();
    siphash::Hasher13 h;
    while (true) {
        if (stop.load(std::memory_order_relaxed)) return std::nullopt;
        std::optional<size_t> n = fill(f->fd.get(), buf.get(), CHUNK_BYTES);
        if (!n) return std::nullopt;
        if (*n == 0) break;
        h.write(buf.get(), *n);
    }
    return h.finish();
}

bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Whether a folder of this name hides its contents from the search.
bool skips_contents(std::string_view name) {
    if (!name.empty() && name.front() == '.') return true;
    if (std::ranges::find(SKIPPED_FOLDERS, name) != SKIPPED_FOLDERS.end()) return true;
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    // The table is ASCII, so a match implies the extension is valid UTF-8.
    std::string_view ext = name.substr(dot + 1);
    return std::ranges::any_of(BUNDLE_EXTENSIONS, [&](std::string_view b) { return ascii_iequal(ext, b); });
}

using numbers::add_sat;

struct Candidate {
    uint64_t size;
    uint32_t node;
};

// One forward pass over the nodes (parents come first): a folder's files
// may take part when the folder is the scope, or lies below it and neither
// it nor any folder between it and the scope hides its contents, and the
// folder directly below the scope is not "Library".
std::vector<Candidate> candidates(const Tree& tree, uint32_t scope, uint64_t min_size) {
    constexpr uint16_t barred = flags::UNREADABLE | flags::EXTRA_LINK | flags::DATALESS;
    std::vector<Candidate> out;
    std::vector<uint8_t> admits(tree.size(), 0);
    for (uint32_t i = 0; i < tree.size(); ++i) {
        const Node& n = tree.nodes[i];
        if (n.kind == kind::FILE) {
            if (i != 0 && admits[n.parent] && n.logical >= min_size && (n.flags & barred) == 0)
                out.push_back({n.logical, i});
        } else if (n.kind == kind::FOLDER) {
            if (i == scope) {
                admits[i] = 1;
            } else if (i != 0 && admits[n.parent]) {
                std::string_view name = tree.name(i);
                admits[i] = !skips_contents(name) && !(n.parent == scope && name == "Library");
            }
        }
    }
    return out;
}

class Search {
public:
    Search(const Tree& tree, const std::atomic<bool>& stop) : tree_(tree), stop_(stop) {}

    bool stopped() const { return stop_.load(std::memory_order_relaxed); }

    // Head-hashes one size group and splits it into sets of identical files.
    // False when the stop flag ended it.
    bool size_group(std::vector<uint32_t> nodes, uint64_t size, uint64_t done, uint64_t total,
                    const ProgressFn& on_progress) {
        nodes_ = std::move(nodes);
        size_ = size;
        paths_.clear();
        for (uint32_t n : nodes_) paths_.push_back(tree_.path(n));
        // One file reached by several names (through bind mounts, say)
        // takes part under one of them only: the smallest path by
        // components, so the choice does not hang on the order in which the
        // scan met the names.
        std::map<Ident, std::pair<uint64_t, size_t>> by_file;
        for (size_t k = 0; k < nodes_.size(); ++k) {
            if (stopped()) return false;
            std::optional<Head> h = head_of(paths_[k]);
            if (!h) continue;
            auto [it, fresh] = by_file.try_emplace(h->id, h->hash, k);
            if (!fresh && paths::less(paths_[k], paths_[it->second.second])) it->second = {h->hash, k};
        }
        if (on_progress) on_progress(done, total);
        std::vector<std::pair<uint64_t, size_t>> heads;
        for (const auto& [id, head] : by_file) heads.push_back(head);
        std::ranges::sort(heads);
        for (size_t i = 0; i < heads.size();) {
            size_t j = i;
            std::vector<size_t> same;
            while (j < heads.size() && heads[j].first == heads[i].first) same.push_back(heads[j++].second);
            if (same.size() >= 2) head_group(std::move(same));
            if (stopped()) return false;
            i = j;
        }
        return true;
    }

    std::vector<DupGroup> take() { return std::move(groups_); }

private:
    // The first pass compares every member with the first one, which finds
    // the common case (all copies) reading each file once. Members left
    // over are split by a hash of their whole contents before any further
    // pass, so many different files sharing a head cost a linear number of
    // reads rather than one pass per distinct content.
    void head_group(std::vector<size_t> members) {
        std::vector<size_t> rest = pass(members);
        if (rest.size() < 3) {
            passes(std::move(rest));
            return;
        }
        std::vector<std::pair<uint64_t, size_t>> wholes;
        for (size_t k : rest) {
            if (stopped()) return;
            if (std::optional<uint64_t> h = hash_all(paths_[k], stop_)) wholes.emplace_back(*h, k);
        }
        std::ranges::stable_sort(wholes, {}, &std::pair<uint64_t, size_t>::first);
        for (size_t i = 0; i < wholes.size();) {
            size_t j = i;
            std::vector<size_t> same;
            while (j < wholes.size() && wholes[j].first == wholes[i].first) same.push_back(wholes[j++].second);
            passes(std::move(same));
            i = j;
        }
    }

    void passes(std::vector<size_t> members) {
        while (members.size() >= 2 && !stopped()) members = pass(members);
    }

    // Separates the members equal to the first one; when they number two or
    // more with it, they form a group. Returns the members found different.
    std::vector<size_t> pass(const std::vector<size_t>& members) {
        std::vector<const std::string*> others;
        for (size_t i = 1; i < members.size(); ++i) others.push_back(&paths_[members[i]]);
        Matches m = match_first(paths_[members[0]], others, stop_);
        std::vector<std::pair<uint32_t, Ident>> group;
        if (m.first) group.emplace_back(nodes_[members[0]], *m.first);
        std::vector<size_t> rest;
        for (size_t i = 1; i < members.size(); ++i) {
            if (m.equal[i - 1]) group.emplace_back(nodes_[members[i]], *m.ids[i - 1]);
            else rest.push_back(members[i]);
        }
        // A file already in an earlier set (under another name) stays out:
        // a file kept in one set must never be a copy to remove in another.
        std::erase_if(group, [&](const auto& e) { return claimed_.contains(e.second); });
        if (group.size() >= 2) {
            std::vector<uint32_t> nodes;
            for (const auto& [node, id] : group) {
                claimed_.insert(id);
                nodes.push_back(node);
            }
            emit(std::move(nodes));
        }
        return rest;
    }

    void emit(std::vector<uint32_t> members) {
        DupGroup g;
        g.keep = pick_keep(tree_, members);
        for (uint32_t m : members)
            if (m != g.keep) g.reclaim = add_sat(g.reclaim, tree_.node(m).reclaim);
        g.size = size_;
        g.members = std::move(members);
        groups_.push_back(std::move(g));
    }

    const Tree& tree_;
    const std::atomic<bool>& stop_;
    std::vector<DupGroup> groups_;
    std::set<Ident> claimed_;  // the files in the sets found so far
    // The size group being split: nodes in ascending order and their paths.
    std::vector<uint32_t> nodes_;
    std::vector<std::string> paths_;
    uint64_t size_ = 0;
};

}  // namespace

std::vector<DupGroup> find(const Tree& tree, std::string_view start, uint64_t min_size,
                           const std::atomic<bool>& stop, const ProgressFn& on_progress) {
    Search search(tree, stop);
    if (!search.stopped()) {
        uint32_t scope = rules::lookup(tree, start).value_or(0);
        std::vector<Candidate> cands = candidates(tree, scope, min_size);
        // Largest sizes first, so a search stopped early has found the
        // biggest sets; node order is kept within a size.
        std::ranges::stable_sort(cands, std::greater<>{}, &Candidate::size);
        std::vector<std::pair<size_t, size_t>> runs;  // [begin, end) of each size group
        uint64_t total = 0;
        for (size_t i = 0; i < cands.size();) {
            size_t j = i;
            while (j < cands.size() && cands[j].size == cands[i].size) ++j;
            if (j - i >= 2) {
                runs.emplace_back(i, j);
                total += j - i;
            }
            i = j;
        }
        uint64_t done = 0;
        for (auto [b, e] : runs) {
            if (search.stopped()) break;
            done += e - b;
            std::vector<uint32_t> nodes;
            for (size_t k = b; k < e; ++k) nodes.push_back(cands[k].node);
            if (!search.size_group(std::move(nodes), cands[b].size, done, total, on_progress)) break;
        }
    }
    std::vector<DupGroup> groups = search.take();
    std::ranges::stable_sort(groups, [](const DupGroup& x, const DupGroup& y) {
        if (x.reclaim != y.reclaim) return x.reclaim > y.reclaim;
        return x.size > y.size;
    });
    return groups;
}

bool eligible(const Tree& tree, uint32_t node, uint32_t scope) {
    uint32_t p = tree.node(node).parent;
    if (p == scope) return true;
    if (p == 0) return scope == 0;
    uint32_t a = p;
    while (true) {
        if (skips_contents(tree.name(a))) return false;
        uint32_t q = tree.node(a).parent;
        if (q == 0 && scope != 0) return false;
        if (q == scope || q == 0) break;
        a = q;
    }
    return tree.name(a) != "Library";
}

std::optional<uint64_t> hash_head(const std::string& path) {
    std::optional<Head> h = head_of(path);
    if (!h) return std::nullopt;
    return h->hash;
}

bool same_contents(const std::string& a, const std::string& b, const std::atomic<bool>& stop) {
    return match_first(a, {&b}, stop).equal[0];
}

uint32_t pick_keep(const Tree& tree, const std::vector<uint32_t>& members) {
    auto key = [&](uint32_t m) {
        std::string p = text::lossy_utf8(tree.path(m));
        bool away = p.find("/Downloads/") != std::string::npos || p.find("/Desktop/") != std::string::npos ||
                    p.find("/.Trash/") != std::string::npos;
        return std::pair<int, int64_t>(away ? 1 : 0, tree.node(m).mtime);
    };
    uint32_t best = members.at(0);
    auto best_key = key(best);
    for (size_t i = 1; i < members.size(); ++i) {
        auto k = key(members[i]);
        if (k < best_key) {
            best = members[i];
            best_key = k;
        }
    }
    return best;
}

}  // namespace dupes
