/*
 * Finds a path's node index by removing the root's name, then matching each piece, in turn,
 * against the current node's children by a linear scan of their contiguous index range; home_join
 * only forwards to paths::join.
 */
#include "engine/lookup.h"

#include "base/paths.h"

namespace rules {

std::optional<uint32_t> lookup(const Tree& tree, std::string_view path) {
    std::string_view root = tree.name(0);
    if (path == root) return 0;
    if (!path.starts_with(root)) return std::nullopt;
    std::string_view rest = path.substr(root.size());
    // A root not ending in "/" must be followed by one: with root "/a", "/ab" leaves "b" and
    // fails, while root "/" takes "/x" as "x".
    if (root.empty() || root.back() != '/') {
        if (rest.empty() || rest.front() != '/') return std::nullopt;
        rest.remove_prefix(1);
    }
    uint32_t at = 0;
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string_view piece = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (piece.empty()) continue;
        const Node& n = tree.nodes[at];
        bool found = false;
        for (uint32_t c = n.first_child, end = n.first_child + n.child_count; c < end; ++c) {
            if (tree.name(c) == piece) {
                at = c;
                found = true;
                break;
            }
        }
        if (!found) return std::nullopt;
    }
    return at;
}

std::string home_join(std::string_view home, std::string_view rel) { return paths::join(home, rel); }

}  // namespace rules
