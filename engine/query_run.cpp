// Running a query over a finished tree: one pass over the nodes, the cheap
// terms first, the name lower-cased once per node and only when a name term
// needs it, then the largest matches first.

#include <algorithm>
#include <optional>
#include <utility>

#include "base/text.h"
#include "engine/lookup.h"
#include "engine/query.h"

namespace query {

namespace {

// A term reduced to what the node loop needs: numbers copied out, texts
// borrowed from the query, `In` paths already looked up.
struct Test {
    Tag tag;
    uint64_t bytes = 0;        // sizes
    int64_t cut = 0;           // ages: now minus the age
    uint32_t folder = 0;       // In
    uint8_t value = 0;         // kind, meaning
    const Term* term = nullptr;  // name terms
};

// The name as the name terms compare it: lossy UTF-8, full lower-casing.
// A pure-ASCII name without capitals is its own lower case and is used as
// it is; other ASCII names are lowered into `buf`, which keeps its capacity
// from node to node. Only non-ASCII names take the Unicode path.
std::string_view lowered(std::string_view name, std::string& buf) {
    size_t k = 0;
    while (k < name.size() && static_cast<unsigned char>(name[k]) < 0x80 && !(name[k] >= 'A' && name[k] <= 'Z')) ++k;
    if (k == name.size()) return name;
    buf.assign(name);
    for (; k < name.size(); ++k) {
        char c = name[k];
        if (static_cast<unsigned char>(c) >= 0x80) {
            buf = text::lower(name);
            return buf;
        }
        if (c >= 'A' && c <= 'Z') buf[k] = static_cast<char>(c - 'A' + 'a');
    }
    return buf;
}

bool has_ext(std::string_view name, const std::vector<std::string>& exts) {
    for (const std::string& e : exts) {
        if (name.size() > e.size() && name.ends_with(e) && name[name.size() - e.size() - 1] == '.') return true;
    }
    return false;
}

// True when `folder` is a proper ancestor of node i. Parents come before
// children, so the walk stops as soon as it passes below `folder`.
bool below(const Tree& tree, uint32_t i, uint32_t folder) {
    uint32_t at = tree.nodes[i].parent;
    while (at > folder) at = tree.nodes[at].parent;
    return at == folder;
}

bool cheap_holds(const Test& t, const Node& n, uint32_t i, std::span<const Meaning> meanings) {
    switch (t.tag) {
        case SIZE_OVER:
            return n.alloc > t.bytes;
        case SIZE_UNDER:
            return n.alloc < t.bytes;
        case BACK_OVER:
            return n.reclaim > t.bytes;
        case BACK_UNDER:
            return n.reclaim < t.bytes;
        case KIND:
            return n.kind != kind::OTHER && n.kind == t.value;
        case OLDER:
            return n.mtime < t.cut;
        case NEWER:
            return n.mtime >= t.cut;
        case IS:
            return i < meanings.size() && static_cast<uint8_t>(meanings[i]) == t.value;
        default:
            return true;
    }
}

bool name_holds(const Test& t, std::string_view name) {
    switch (t.tag) {
        case NAME_HAS:
            return name.find(std::get<NameHas>(*t.term).text) != std::string_view::npos;
        case NAME_LIKE:
            return like(std::get<NameLike>(*t.term).pattern, name);
        case EXT:
            return has_ext(name, std::get<Ext>(*t.term).exts);
        default:
            return true;
    }
}

}  // namespace

bool like(std::string_view p, std::string_view n) {
    size_t pi = 0;
    size_t ni = 0;
    std::optional<size_t> star;
    size_t mark = 0;
    while (ni < n.size()) {
        if (pi < p.size() && (p[pi] == '?' || p[pi] == n[ni])) {
            ++pi;
            ++ni;
        } else if (pi < p.size() && p[pi] == '*') {
            star = pi;
            mark = ni;
            ++pi;
        } else if (star) {
            pi = *star + 1;
            ni = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

}  // namespace query

query::Matches Query::run(const Tree& tree, std::span<const Meaning> meanings, int64_t now, size_t limit) const {
    using namespace query;
    Matches out;
    if (terms.empty() || tree.nodes.empty()) return out;

    std::vector<Test> cheap;
    std::vector<Test> named;
    std::vector<uint32_t> folders;
    for (const Term& term : terms) {
        Test t{tag(term)};
        switch (t.tag) {
            case SIZE_OVER:
                t.bytes = std::get<SizeOver>(term).bytes;
                break;
            case SIZE_UNDER:
                t.bytes = std::get<SizeUnder>(term).bytes;
                break;
            case BACK_OVER:
                t.bytes = std::get<BackOver>(term).bytes;
                break;
            case BACK_UNDER:
                t.bytes = std::get<BackUnder>(term).bytes;
                break;
            case KIND:
                t.value = std::get<Kind>(term).kind;
                break;
            case OLDER:
            case NEWER: {
                int64_t age = t.tag == OLDER ? std::get<Older>(term).secs : std::get<Newer>(term).secs;
                if (__builtin_sub_overflow(now, age, &t.cut)) {
                    // Now minus the age lies beyond every time a node can
                    // carry: the term holds for all nodes or for none.
                    bool before_all = age > 0;
                    if (before_all == (t.tag == OLDER)) return out;
                    continue;
                }
                break;
            }
            case IS:
                t.value = static_cast<uint8_t>(std::get<Is>(term).meaning);
                break;
            case NAME_HAS:
            case NAME_LIKE:
            case EXT:
                t.term = &term;
                named.push_back(t);
                continue;
            case IN: {
                std::optional<uint32_t> at = rules::lookup(tree, std::get<In>(term).path);
                if (!at) return out;  // a place that is not in the tree: nothing lies below it
                if (*at != 0) folders.push_back(*at);
                continue;
            }
        }
        cheap.push_back(t);
    }

    // (alloc, index) pairs: sorting them needs no look-ups into the tree.
    std::vector<std::pair<uint64_t, uint32_t>> found;
    std::string buf;
    const uint32_t count = tree.size();
    for (uint32_t i = 1; i < count; ++i) {
        const Node& n = tree.nodes[i];
        bool ok = true;
        for (const Test& t : cheap) {
            if (!cheap_holds(t, n, i, meanings)) {
                ok = false;
                break;
            }
        }
        for (size_t k = 0; ok && k < folders.size(); ++k) ok = below(tree, i, folders[k]);
        if (ok && !named.empty()) {
            std::string_view name = lowered(tree.name(i), buf);
            for (const Test& t : named) {
                if (!name_holds(t, name)) {
                    ok = false;
                    break;
                }
            }
        }
        if (ok) found.emplace_back(n.alloc, i);
    }

    // Largest first; indices are unique, so ordering ties by index is the
    // same as a stable sort and lets a partial sort serve a small limit.
    auto first = [](const std::pair<uint64_t, uint32_t>& a, const std::pair<uint64_t, uint32_t>& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    };
    out.total = found.size();
    size_t keep = std::min(limit, found.size());
    if (keep < found.size())
        std::partial_sort(found.begin(), found.begin() + static_cast<ptrdiff_t>(keep), found.end(), first);
    else
        std::sort(found.begin(), found.end(), first);
    out.indices.reserve(keep);
    for (size_t k = 0; k < keep; ++k) out.indices.push_back(found[k].second);
    return out;
}
