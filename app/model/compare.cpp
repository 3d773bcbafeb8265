#include "app/model/compare.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>

namespace model {

namespace {

// Wide enough for after - before of any two sizes, and for the difference of
// two such changes.
__extension__ using Wide = __int128;

constexpr uint64_t SMALLEST = 10'000'000;
constexpr Wide CLOSE_ENOUGH = 5'000'000;

Wide magnitude(Wide d) { return d < 0 ? -d : d; }

std::unordered_map<std::string_view, uint64_t> sizes(const ScanRecord& r) {
    std::unordered_map<std::string_view, uint64_t> out;
    for (const auto& f : r.folders) out[f.path] = f.alloc;  // a later entry wins
    return out;
}

// True when below lies somewhere under above: it continues above's bytes
// with a '/'.
bool below(std::string_view below, std::string_view above) {
    return below.size() > above.size() && below.starts_with(above) && below[above.size()] == '/';
}

}  // namespace

std::vector<Change> compare(const ScanRecord& older, const ScanRecord& newer) {
    const auto before = sizes(older);
    const auto after = sizes(newer);

    std::vector<std::string_view> all;
    all.reserve(older.folders.size() + newer.folders.size());
    for (const auto& f : older.folders) all.push_back(f.path);
    for (const auto& f : newer.folders) all.push_back(f.path);
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());

    struct Moved {
        std::string_view path;
        uint64_t before;
        uint64_t after;
        Wide d;
    };
    std::vector<Moved> moved;
    for (std::string_view p : all) {
        const auto b = before.find(p);
        const auto a = after.find(p);
        Moved m{p, b == before.end() ? 0 : b->second, a == after.end() ? 0 : a->second, 0};
        m.d = static_cast<Wide>(m.after) - static_cast<Wide>(m.before);
        if (magnitude(m.d) >= SMALLEST) moved.push_back(m);
    }
    // `moved` is in path order here, where everything below a folder lies
    // in one run right after it: a folder is checked against its own run
    // only, not against the whole list (records of tens of thousands of
    // folders are compared on every frame that shows them).
    const std::vector<Moved> by_path = moved;
    std::stable_sort(moved.begin(), moved.end(),
                     [](const Moved& x, const Moved& y) { return magnitude(x.d) > magnitude(y.d); });

    // Every test reads the full list, so an entry that is itself left out
    // can still explain the folders above it.
    std::vector<Change> out;
    std::string prefix;
    for (const Moved& c : moved) {
        const Wide tolerance = std::max(magnitude(c.d) / 10, CLOSE_ENOUGH);
        prefix.assign(c.path);
        prefix.push_back('/');
        auto d = std::lower_bound(by_path.begin(), by_path.end(), std::string_view(prefix),
                                  [](const Moved& m, std::string_view p) { return m.path < p; });
        bool explained = false;
        for (; d != by_path.end() && below(d->path, c.path); ++d) {
            if (magnitude(d->d - c.d) < tolerance) {
                explained = true;
                break;
            }
        }
        if (!explained) out.push_back(Change{std::string(c.path), c.before, c.after});
    }
    return out;
}

}  // namespace model
