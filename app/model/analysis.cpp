#include "app/model/analysis.h"

#include <sys/stat.h>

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

// The user's own data inside what would otherwise count as a system folder:
// the home folder (image-based systems keep it in /var/home) and mounted
// volumes. A home of "/" (HOME unset) would exempt everything, so it
// exempts nothing.
bool users_own(std::string_view path, std::string_view home) {
    if (home != "/" && at_or_below(path, home)) return true;
    for (std::string_view m : MOUNT_FOLDERS) {
        if (path.size() > m.size() + 1 && at_or_below(path, m)) return true;
    }
    return false;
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
    const auto m = static_cast<uint8_t>(meanings[n]);
    if (m != static_cast<uint8_t>(Meaning::Unknown)) return m;
    const Node& node = tree.node(n);
    if (node.kind != kind::FOLDER) return m;
    {
        std::lock_guard lock(tint_lock);
        if (auto it = tint_cache.find(n); it != tint_cache.end()) return it->second;
    }

    // Sums wide enough that no set of 64-bit sizes can overflow them.
    __extension__ using Sum = unsigned __int128;
    std::array<Sum, 6> s{};
    for (uint32_t c = node.first_child; c < node.first_child + node.child_count; ++c) {
        check(*this, c);
        s[static_cast<size_t>(meanings[c])] += tree.node(c).alloc;
    }
    Sum total = 0;
    for (Sum v : s) total += v;
    uint8_t result = 5;
    if (total > 0) {
        size_t best = 0;
        for (size_t k = 1; k < 5; ++k) {
            if (s[k] >= s[best]) best = k;  // a tie goes to the higher number
        }
        if (5 * s[best] >= 2 * total) result = static_cast<uint8_t>(best);
    }

    std::lock_guard lock(tint_lock);
    tint_cache.emplace(n, result);
    return result;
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
    const Node& node = tree.node(n);
    if (n == 0) return "This is the folder you scanned. Pick something inside it.";
    if (node.has(flags::UNREADABLE)) return "Kestrane could not read it, so it cannot say what moving it would do.";
    if (auto f = covering(n); f && rule_of(*this, *f).rule_class == RuleClass::Managed) {
        return "Clean this up inside the tool that owns it.";
    }
    if (links.contains(n)) return "Other folders link to it, so moving it would break them too.";
    if (meanings[n] == Meaning::Protected) return "macOS or an app keeps this for you. Moving it by hand can break them.";

    const std::string p = tree.path(n);
    bool in_trash = at_or_below(p, rules::home_join(home, ".Trash")) || at_or_below(p, home_trash);
    for (uint32_t i = n; !in_trash; i = tree.node(i).parent) {
        in_trash = volume_trashes.contains(i);
        if (i == 0) break;
    }
    if (in_trash) return "This is already in the Trash.";
    if (at_or_below(p, data)) return "Kestrane keeps its history here.";

    if (auto it = finding_of.find(n); it != finding_of.end()) {
        const Rule& r = rule_of(*this, it->second);
        const uint8_t k = r.place.kind;
        if (r.rule_class != RuleClass::Managed && (k == 6 || k == 7 || k == 10)) return std::nullopt;
    }
    if (!users_own(p, home)) {
        for (std::string_view s : SYSTEM_FOLDERS) {
            if (at_or_below(p, s)) return "This belongs to macOS.";
        }
    }
    if (at_or_below(p, "/Applications")) return "Apps are removed from Apps, with the files they left behind.";
    return std::nullopt;
}

}  // namespace model
