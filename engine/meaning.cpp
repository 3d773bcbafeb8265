#include "engine/meaning.h"

#include <cstring>

#include "base/check.h"
#include "base/paths.h"

namespace meaning {
namespace {

struct Seed {
    std::string_view path;
    bool under_home;  // home-relative; else absolute
    Meaning meaning;
};

// Applied in order, a later seed replacing an earlier one on the same node.
constexpr Seed SEEDS[] = {
    {"/System", false, Meaning::Protected},
    {"/Library", false, Meaning::Protected},
    {"/private", false, Meaning::Protected},
    {"/usr", false, Meaning::Protected},
    {"/bin", false, Meaning::Protected},
    {"/sbin", false, Meaning::Protected},
    {"/cores", false, Meaning::Protected},
    {"/Volumes", false, Meaning::Protected},
    {"/opt", false, Meaning::Developer},
    {"/usr/local", false, Meaning::Developer},
    {"/Applications", false, Meaning::Personal},
    {"Library/Containers", true, Meaning::Protected},
    {"Library/Group Containers", true, Meaning::Protected},
    {"Library/Application Support", true, Meaning::Protected},
    {"Library/Mail", true, Meaning::Protected},
    {"Library/Messages", true, Meaning::Protected},
    {"Library/Keychains", true, Meaning::Protected},
    {"Library/Photos", true, Meaning::Protected},
    {"Library/Metadata", true, Meaning::Protected},
    {".cargo", true, Meaning::Developer},
    {".rustup", true, Meaning::Developer},
    {".npm", true, Meaning::Developer},
    {".nvm", true, Meaning::Developer},
    {".pyenv", true, Meaning::Developer},
    {".local", true, Meaning::Developer},
    {".gradle", true, Meaning::Developer},
    {".cache", true, Meaning::Developer},
    {"Library/Developer", true, Meaning::Developer},
    {"Library/pnpm", true, Meaning::Developer},
    {"Documents", true, Meaning::Personal},
    {"Desktop", true, Meaning::Personal},
    {"Downloads", true, Meaning::Personal},
    {"Pictures", true, Meaning::Personal},
    {"Movies", true, Meaning::Personal},
    {"Music", true, Meaning::Personal},
    {"Library/Mobile Documents", true, Meaning::Personal},
};
static_assert(std::size(SEEDS) == 36);

// Marks a node with no seed or finding of its own while seeds are laid out.
constexpr auto UNSET = static_cast<Meaning>(0xFF);

bool holds_git(const Tree& tree, const Node& n) {
    const Node* nodes = tree.nodes.data();
    for (uint32_t c = n.first_child, end = c + n.child_count; c < end; ++c)
        if (nodes[c].name_len == 4 && std::memcmp(tree.names.data() + nodes[c].name_off, ".git", 4) == 0) return true;
    return false;
}

}  // namespace

std::vector<Meaning> classify(const Tree& tree, std::string_view home, std::span<const Finding> findings) {
    const uint32_t count = tree.size();
    // Seeds and findings are written straight into the result; the pass
    // below fills every other node from its parent, which always comes
    // first in the node array.
    std::vector<Meaning> out(count, UNSET);
    // The tree names folders by their canonical paths: a home reached through
    // a symbolic link is compared as the folder it resolves to.
    const std::string real_home = paths::resolved_or_given(home);
    for (const Seed& s : SEEDS) {
        auto n = s.under_home ? rules::lookup(tree, rules::home_join(real_home, s.path)) : rules::lookup(tree, s.path);
        if (n) out[*n] = s.meaning;
    }
    for (const Finding& f : findings) {
        must(f.rule < rules::RULE_COUNT && f.node < count);
        out[f.node] = rules::RULES[f.rule].rule_class == RuleClass::Managed ? Meaning::Protected : Meaning::Reviewable;
    }

    const Node* nodes = tree.nodes.data();
    for (uint32_t i = 0; i < count; ++i) {
        const Node& n = nodes[i];
        Meaning m = out[i];
        if (m == UNSET) m = i == 0 ? Meaning::Unknown : out[n.parent];
        if (m != Meaning::Reviewable && m != Meaning::Protected) {
            if (n.kind == kind::FILE && n.has(flags::EXTRA_LINK | flags::CLONE_KNOWN)) m = Meaning::Shared;
            else if (n.kind == kind::FOLDER && holds_git(tree, n)) m = Meaning::Developer;
        }
        out[i] = m;
    }
    return out;
}

}  // namespace meaning
