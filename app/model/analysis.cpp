#include "app/model/analysis.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "base/check.h"
#include "base/numbers.h"
#include "base/paths.h"
#include "engine/lookup.h"
#include "system/folders.h"

namespace model {

namespace {

// Checked on every entry point: an index from another tree is a bug.
void check(const Analysis& a, uint32_t n) {
    must(n < a.tree.size() && n < a.meanings.size());
}

const Rule& rule_of(const Analysis& a, size_t finding) { return rules::RULES.at(a.findings.at(finding).rule); }

// path is base itself or continues it with a '/', byte for byte.
bool at_or_below(std::string_view path, std::string_view base) {
    if (base.empty() || !path.starts_with(base)) return false;
    return path.size() == base.size() || path[base.size()] == '/' || base.back() == '/';
}

bool trash_name(std::string_view name) {
    if (name == ".Trash") return true;
    if (!name.starts_with(".Trash-") || name.size() == 7) return false;
    for (char c : name.substr(7)) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

constexpr std::string_view SYSTEM_FOLDERS[] = {
    "/System", "/usr",  "/Library", "/private", "/bin",  "/sbin", "/etc",  "/boot",
    "/dev",    "/proc", "/sys",     "/run",     "/var",  "/lib",  "/lib32", "/lib64", "/libx32",
};

// Where removable drives and other volumes of the user's are mounted; what
// lies on them is the user's, even below a system folder such as /run.
constexpr std::string_view MOUNT_FOLDERS[] = {"/media", "/run/media", "/mnt"};

// What the refusals depend on, as bits of a node. The first five hold for
// everything below a node they hold for, IN_TOOL down to the next finding,
// the last two for the node alone.
enum Place : uint8_t {
    IN_TRASH = 1 << 0,     // in a Trash folder
    IN_DATA = 1 << 1,      // in the program's own data folder
    USERS_OWN = 1 << 2,    // in the home folder or on a mounted volume
    IN_SYSTEM = 1 << 3,    // in a system folder
    IN_APPS = 1 << 4,      // in /Applications
    IN_TOOL = 1 << 5,      // the finding it lies in is of something a tool manages
    FINDING = 1 << 6,      // a finding's node
    LINK_TARGET = 1 << 7,  // a finding's node that links lead to
};

// A folder whose path, and every path below it, earns a place bit: a path
// at or below `path` (byte for byte, as paths continue with a '/'), or with
// `strictly`, only what lies below it.
struct Anchor {
    std::string path;
    uint8_t bit;
    bool strictly = false;

    bool holds(std::string_view p) const {
        if (!at_or_below(p, path)) return false;
        return !strictly || p.size() > path.size() + 1;
    }
};

// The anchors of an analysis, from its folders. The user's own data inside
// what would otherwise count as a system folder: the home folder
// (image-based systems keep it in /var/home) and mounted volumes. A home of
// "/" (HOME unset) would exempt everything, so it exempts nothing.
std::vector<Anchor> anchors_of(const Analysis& a) {
    std::vector<Anchor> out = {
        {rules::home_join(a.home, ".Trash"), IN_TRASH},
        {a.home_trash, IN_TRASH},
        {a.data, IN_DATA},
        {"/Applications", IN_APPS},
    };
    if (a.home != "/") out.push_back({a.home, USERS_OWN});
    for (std::string_view m : MOUNT_FOLDERS) out.push_back({std::string(m), USERS_OWN, true});
    for (std::string_view s : SYSTEM_FOLDERS) out.push_back({std::string(s), IN_SYSTEM});
    std::erase_if(out, [](const Anchor& x) { return x.path.empty(); });
    return out;
}

// The place bits of every node, in three steps:
// - the bits of paths. An anchor's test that holds for a node holds for
//   everything below it, and starts to hold only at a child of a node whose
//   path the anchor begins with; so only the paths of those few nodes and
//   their children are built;
// - the marks of single nodes, from the small sets that name them;
// - one pass in node order, parents before their children, that hands
//   every node what its parent's bits say of everything below.
std::vector<uint8_t> places_of(const Analysis& a) {
    const Tree& tree = a.tree;
    const std::vector<Anchor> anchors = anchors_of(a);
    auto bits_of = [&](std::string_view p) {
        uint8_t bits = 0;
        for (const Anchor& x : anchors)
            if (x.holds(p)) bits |= x.bit;
        return bits;
    };
    auto leads_on = [&](std::string_view p) {
        return std::ranges::any_of(anchors, [&](const Anchor& x) { return x.path.starts_with(p); });
    };

    std::vector<uint8_t> places(tree.size(), 0);
    std::vector<std::pair<uint32_t, std::string>> open;
    std::string root(tree.name(0));
    places[0] = bits_of(root);
    if (leads_on(root)) open.emplace_back(0, std::move(root));
    while (!open.empty()) {
        auto [i, path] = std::move(open.back());
        open.pop_back();
        if (path.empty() || path.back() != '/') path += '/';
        const Node& node = tree.node(i);
        for (uint32_t c = node.first_child; c < node.first_child + node.child_count; ++c) {
            std::string p = path + std::string(tree.name(c));
            places[c] = bits_of(p);
            if (leads_on(p)) open.emplace_back(c, std::move(p));
        }
    }

    for (uint32_t j : a.volume_trashes) places.at(j) |= IN_TRASH;
    for (const Finding& f : a.findings) {
        places.at(f.node) |= FINDING;
        if (rules::RULES.at(f.rule).rule_class == RuleClass::Managed) places[f.node] |= IN_TOOL;
    }
    for (const auto& [j, _] : a.links) places.at(j) |= LINK_TARGET;

    constexpr uint8_t BELOW = IN_TRASH | IN_DATA | USERS_OWN | IN_SYSTEM | IN_APPS;
    for (uint32_t i = 1; i < tree.size(); ++i) {
        const uint8_t up = places[tree.node(i).parent];
        // A finding's own class decides for it and what lies below it.
        places[i] |= up & (places[i] & FINDING ? BELOW : BELOW | IN_TOOL);
    }
    return places;
}

// The category of node n (Analysis::tint) from its meaning and, for a
// folder of unknown meaning, its children's.
uint8_t tint_of(const Analysis& a, uint32_t n) {
    const auto m = static_cast<uint8_t>(a.meanings[n]);
    if (m != static_cast<uint8_t>(Meaning::Unknown)) return m;
    const Node& node = a.tree.node(n);
    if (node.kind != kind::FOLDER) return m;
    // Sums wide enough that no set of 64-bit sizes can overflow them.
    __extension__ using Sum = unsigned __int128;
    std::array<Sum, 6> s{};
    for (uint32_t c = node.first_child; c < node.first_child + node.child_count; ++c) {
        check(a, c);
        s[static_cast<size_t>(a.meanings[c])] += a.tree.node(c).alloc;
    }
    Sum total = 0;
    for (Sum v : s) total += v;
    if (total == 0) return 5;
    size_t best = 0;
    for (size_t k = 1; k < 5; ++k) {
        if (s[k] >= s[best]) best = k;  // a tie goes to the higher number
    }
    return 5 * s[best] >= 2 * total ? static_cast<uint8_t>(best) : 5;
}

// The reasons of REFUSALS, numbered from 1 in their order.
enum Refusal : uint8_t { NONE, SCANNED, UNREADABLE, TOOL, LINKED, PROTECTED, TRASH, DATA, SYSTEM, APPS };
static_assert(std::size(REFUSALS) == APPS);

// The refusal of node n (Analysis::refuse), in the order of the checks.
Refusal refusal_of(const Analysis& a, uint32_t n, uint8_t place) {
    if (n == 0) return SCANNED;
    if (a.tree.node(n).has(flags::UNREADABLE)) return UNREADABLE;
    if (place & IN_TOOL) return TOOL;
    if (place & LINK_TARGET) return LINKED;
    if (a.meanings[n] == Meaning::Protected) return PROTECTED;
    if (place & IN_TRASH) return TRASH;
    if (place & IN_DATA) return DATA;
    if (place & FINDING) {
        const Rule& r = rule_of(a, a.finding_of.at(n));
        const uint8_t k = r.place.kind;
        if (r.rule_class != RuleClass::Managed && (k == 6 || k == 7 || k == 10)) return NONE;
    }
    if (!(place & USERS_OWN) && (place & IN_SYSTEM)) return SYSTEM;
    if (place & IN_APPS) return APPS;
    return NONE;
}

}  // namespace

namespace detail {

bool volume_top(const std::string& path) {
    struct stat self {};
    struct stat up {};
    if (::stat(path.c_str(), &self) != 0 || !S_ISDIR(self.st_mode)) return false;
    if (::stat((path + "/..").c_str(), &up) != 0) return false;
    return self.st_dev != up.st_dev || self.st_ino == up.st_ino;
}

void index(Analysis& a) {
    const Tree& tree = a.tree;
    for (size_t j = 0; j < a.findings.size(); ++j) a.finding_of.emplace(a.findings[j].node, j);

    a.totals = {};
    for (uint32_t i = 0; i < tree.size(); ++i) {
        const Node& n = tree.node(i);
        if (n.kind == kind::FOLDER) continue;
        const auto m = static_cast<size_t>(a.meanings.at(i));
        a.totals.at(m) = numbers::add_sat(a.totals.at(m), n.alloc);
    }

    // Only a link named like some finding is resolved: resolving is a system
    // call per link, and a tree can hold millions of them.
    std::unordered_set<std::string_view> names;
    for (const auto& f : a.findings) names.insert(tree.name(f.node));
    for (uint32_t j = 0; j < tree.size(); ++j) {
        if (tree.node(j).kind != kind::SYMLINK || !names.contains(tree.name(j))) continue;
        std::string p = tree.path(j);
        const auto real = paths::resolve(p);
        if (!real) continue;
        const auto t = rules::lookup(tree, *real);
        if (!t || !a.finding_of.contains(*t)) continue;
        a.links[*t].push_back(std::move(p));
    }

    // The root's name is its whole canonical path, so a scan of a trash
    // folder itself is recognised by its last component.
    for (uint32_t j = 0; j < tree.size(); ++j) {
        if (tree.node(j).kind != kind::FOLDER) continue;
        const std::string_view name = tree.name(j);
        if (!trash_name(j == 0 ? paths::last_component(name) : name)) continue;
        if (volume_top(j == 0 ? std::string(paths::parent(name)) : tree.path(tree.node(j).parent))) {
            a.volume_trashes.insert(j);
        }
    }

    a.tints.resize(tree.size());
    for (uint32_t i = 0; i < tree.size(); ++i) a.tints[i] = tint_of(a, i);

    const std::vector<uint8_t> places = places_of(a);
    a.refusals.resize(tree.size());
    for (uint32_t i = 0; i < tree.size(); ++i) a.refusals[i] = refusal_of(a, i, places[i]);
}

}  // namespace detail

std::shared_ptr<const Analysis> analyse(std::string root, Tree tree, const sys::Folders& folders) {
    auto a = std::make_shared<Analysis>();
    a->root = std::move(root);
    a->tree = std::move(tree);
    // The tree names everything by canonical paths; so are these compared.
    a->home = paths::resolved_or_given(folders.home);
    a->home_trash = paths::resolved_or_given(rules::home_join(folders.xdg, "Trash"));
    a->data = paths::resolved_or_given(folders.data);
    a->findings = rules::find(a->tree, a->home);
    a->meanings = meaning::classify(a->tree, a->home, a->findings);
    detail::index(*a);
    const std::time_t now = std::time(nullptr);
    a->scanned_at = now > 0 ? static_cast<uint64_t>(now) : 0;
    return a;
}

uint8_t Analysis::tint(uint32_t n) const {
    check(*this, n);
    must(n < tints.size());
    return tints[n];
}

std::optional<size_t> Analysis::covering(uint32_t n) const {
    check(*this, n);
    for (;;) {
        if (auto it = finding_of.find(n); it != finding_of.end()) return it->second;
        if (n == 0) return std::nullopt;
        n = tree.node(n).parent;
    }
}

std::optional<std::string_view> Analysis::refuse(uint32_t n) const {
    check(*this, n);
    must(n < refusals.size());
    const uint8_t r = refusals[n];
    if (r == NONE) return std::nullopt;
    return REFUSALS[r - 1];
}

}  // namespace model
