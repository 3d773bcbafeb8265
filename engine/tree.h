#pragma once
// The scan result: a flat array of fixed-size nodes (parents before children,
// each folder's children contiguous) and one arena holding every name.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace flags {
inline constexpr uint16_t UNREADABLE = 0x0001;
inline constexpr uint16_t OTHER_DEVICE = 0x0002;
inline constexpr uint16_t SKIPPED = 0x0004;
inline constexpr uint16_t EXTRA_LINK = 0x0008;
inline constexpr uint16_t CLONED = 0x0010;
inline constexpr uint16_t CLONE_KNOWN = 0x0020;
inline constexpr uint16_t PURGEABLE = 0x0040;
inline constexpr uint16_t DATALESS = 0x0080;
inline constexpr uint16_t PRIVATE_KNOWN = 0x0200;
inline constexpr uint16_t INCOMPLETE = 0x0800;
inline constexpr uint16_t LOWER_BOUND = 0x1000;
// The bits only a reader sets.
inline constexpr uint16_t READER_FLAGS = CLONED | CLONE_KNOWN | PURGEABLE | DATALESS | PRIVATE_KNOWN;
}  // namespace flags

namespace kind {
inline constexpr uint8_t FILE = 0;
inline constexpr uint8_t FOLDER = 1;
inline constexpr uint8_t SYMLINK = 2;
inline constexpr uint8_t OTHER = 3;
}  // namespace kind

inline constexpr size_t MAX_NAME = 65535;

struct Node {
    uint64_t logical = 0;
    uint64_t alloc = 0;
    uint64_t reclaim = 0;
    int64_t mtime = 0;
    uint32_t parent = 0;
    uint32_t first_child = 0;
    uint32_t child_count = 0;
    uint32_t name_off = 0;
    uint32_t descendants = 0;
    uint16_t name_len = 0;
    uint16_t flags = 0;
    uint8_t kind = 0;

    bool is_dir() const { return kind == kind::FOLDER; }
    bool has(uint16_t f) const { return (flags & f) != 0; }
};
static_assert(sizeof(Node) <= 64, "a node must stay a small fixed record");

struct Tree {
    std::vector<Node> nodes;
    std::string names;
    uint64_t files = 0;
    uint64_t dirs = 0;
    uint64_t symlinks = 0;
    uint64_t others = 0;
    uint64_t unreadable = 0;
    uint64_t other_device = 0;
    uint64_t skipped = 0;
    uint64_t hardlink_dups = 0;
    uint64_t shared_files = 0;
    uint64_t shared_alloc = 0;
    uint64_t shared_private = 0;
    uint64_t whole_groups = 0;
    uint64_t whole_group_bytes = 0;
    uint64_t purgeable_files = 0;
    uint64_t purgeable_alloc = 0;
    uint64_t dataless_files = 0;
    uint64_t dataless_logical = 0;
    uint64_t private_known_files = 0;
    double seconds = 0;

    static Tree with_root(std::string_view name, int64_t mtime);

    // True when one more node with a name of name_len bytes (before the cut
    // to MAX_NAME) still fits the 32-bit indices and name offsets.
    bool has_room(size_t name_len) const { return room_for(nodes.size(), names.size(), name_len); }
    static bool room_for(size_t node_count, size_t names_len, size_t name_len);

    // Appends a node; the parent's child range is the caller's to set.
    // Pushing into a tree without room is a programming error: check
    // has_room first.
    uint32_t push(uint32_t parent, std::string_view name, uint8_t kind, uint16_t flags, uint64_t logical,
                  uint64_t alloc, uint64_t reclaim, int64_t mtime);

    std::string_view name(uint32_t i) const {
        const Node& n = nodes.at(i);
        return std::string_view(names).substr(n.name_off, n.name_len);
    }
    const Node& node(uint32_t i) const { return nodes.at(i); }
    uint32_t size() const { return static_cast<uint32_t>(nodes.size()); }

    std::string path(uint32_t i) const;
    std::vector<uint32_t> children_by_size(uint32_t i) const;
    uint32_t common_ancestor(const std::vector<uint32_t>& list) const;
};
