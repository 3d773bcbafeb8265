/*
 * Lists a scan's big folders by popping (node, depth) pairs off a stack, starting at the root, so
 * the output is in pre-order with the last child folder visited first.
 */
#include "engine/report.h"

#include <utility>

namespace report {

std::vector<FolderSize> folders(const Tree& tree, size_t max_depth, uint64_t min_alloc) {
    std::vector<FolderSize> out;
    std::vector<std::pair<uint32_t, size_t>> stack{{0, 0}};
    while (!stack.empty()) {
        auto [at, depth] = stack.back();
        stack.pop_back();
        const Node& n = tree.node(at);
        // Skipping here pushes no children, so a small folder hides its whole subtree.
        if (n.alloc < min_alloc) continue;
        out.push_back(FolderSize{tree.path(at), n.alloc, n.reclaim, n.descendants});
        if (depth >= max_depth) continue;
        for (uint32_t k = 0; k < n.child_count; ++k) {
            // A node's children sit next to each other, starting at first_child.
            uint32_t child = n.first_child + k;
            if (tree.node(child).kind == kind::FOLDER) stack.emplace_back(child, depth + 1);
        }
    }
    return out;
}

}  // namespace report
