/*
 * Path helpers that work on strings alone: repeated slashes and inner "." components count as
 * nothing. Only resolve touches the file system, through realpath.
 */
#include "base/paths.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace paths {

std::string join(std::string_view dir, std::string_view name) {
    std::string out;
    out.reserve(dir.size() + 1 + name.size());
    out.append(dir);
    // An empty dir gives "/name".
    if (out.empty() || out.back() != '/') out.push_back('/');
    out.append(name);
    return out;
}

std::string_view last_component(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    size_t slash = path.rfind('/');
    // Trailing slashes are dropped first, so "a/b/" gives "b", and "/" gives an empty view.
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view parent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // "/a" gives "/", "a" gives empty, and "a//b" trims its head to "a".
    if (path == "/") return {};
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    std::string_view head = path.substr(0, slash);
    while (head.size() > 1 && head.back() == '/') head.remove_suffix(1);
    return head.empty() ? std::string_view("/") : head;
}

namespace {

// Walks the components of a path: empty ones (from "//") and "." after the
// first component are skipped.
struct Components {
    std::string_view rest;
    bool first = true;

    bool next(std::string_view& out) {
        while (true) {
            while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
            if (rest.empty()) return false;
            size_t end = rest.find('/');
            std::string_view c = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
            bool was_first = first;
            first = false;
            // A relative path keeps a leading ".", so "./a" and "a" differ. In an absolute path
            // every "." is skipped, so "/a/./b" equals "/a/b".
            if (c == "." && !was_first) continue;
            out = c;
            return true;
        }
    }
};

}  // namespace

int compare(std::string_view a, std::string_view b) {
    bool ra = !a.empty() && a.front() == '/';
    bool rb = !b.empty() && b.front() == '/';
    // Absolute paths order before relative ones.
    if (ra != rb) return ra ? -1 : 1;
    Components ca{a, !ra}, cb{b, !rb};
    while (true) {
        std::string_view xa, xb;
        bool ha = ca.next(xa), hb = cb.next(xb);
        // The path that runs out first is the smaller one: "a" before "a/b". Components compare
        // whole, so "a/b" sorts before "a-b", though a plain string comparison puts "-" first.
        if (!ha || !hb) return ha == hb ? 0 : (ha ? 1 : -1);
        int c = xa.compare(xb);
        if (c != 0) return c < 0 ? -1 : 1;
    }
}

void sort_unique(std::vector<std::string>& list) {
    // Because the sort is stable, std::unique keeps, of each adjacent run that same() matches, the
    // entry that came first in the input.
    std::stable_sort(list.begin(), list.end(),
                     [](const std::string& x, const std::string& y) { return less(x, y); });
    list.erase(std::unique(list.begin(), list.end(),
                           [](const std::string& x, const std::string& y) { return same(x, y); }),
               list.end());
}

bool within(std::string_view path, std::string_view base) {
    bool rp = !path.empty() && path.front() == '/';
    bool rb = !base.empty() && base.front() == '/';
    if (rp != rb) return false;
    Components cp{path, !rp}, cb{base, !rb};
    while (true) {
        std::string_view xp, xb;
        bool hb = cb.next(xb);
        // The base running out means a match: a path is within itself, and any relative path is
        // within "". Components match whole, so "/a/bc" is not within "/a/b".
        if (!hb) return true;
        if (!cp.next(xp) || xp != xb) return false;
    }
}

Result<std::string> resolve(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return fail(IoError::invalid_input());
    const std::string wanted(path);
    // realpath allocates the result with malloc when given nullptr; free releases it.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(wanted.c_str(), nullptr), &std::free);
    if (!real) return fail(IoError::last());
    return std::string(real.get());
}

// On any failure the path comes back unchanged.
std::string resolved_or_given(std::string_view path) { return resolve(path).value_or(std::string(path)); }

}  // namespace paths
