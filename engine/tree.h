#pragma once
// The scan result: a flat array of fixed-size nodes (parents before children,
// each folder's children contiguous) and one arena holding every name.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/check.h"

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

// The kind of an entry whose status has this st_mode.
constexpr uint8_t of_mode(mode_t mode) {
    switch (mode & S_IFMT) {
        case S_IFREG: return FILE;
        case S_IFDIR: return FOLDER;
        case S_IFLNK: return SYMLINK;
        default: return OTHER;
    }
}
}  // namespace kind

inline constexpr size_t MAX_NAME = 65535;

// Node indices and name offsets are 32-bit: at most this many nodes, and this
// many bytes of names, in one tree.
inline constexpr size_t TREE_LIMIT = std::numeric_limits<uint32_t>::max();

// Address space reserved once, at the first commit, and made usable from its
// start as it fills. Growing never moves what is already there.
class Region {
public:
    Region() = default;
    Region(Region&& other) noexcept { swap(other); }
    Region& operator=(Region&& other) noexcept {
        Region gone(std::move(other));
        swap(gone);
        return *this;
    }
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;
    ~Region();

    char* data() const { return base_; }
    size_t committed() const { return committed_; }

    // Makes at least the first `bytes` usable, reserving up to `limit` bytes
    // of address space on first use. What it commits stays within twice what
    // is asked (a page at least). False when the bytes cannot be had: beyond
    // the reservation, or refused by the system.
    bool commit(size_t bytes, size_t limit);

private:
    bool reserve(size_t need, size_t limit);
    void swap(Region& other) noexcept {
        std::swap(map_, other.map_);
        std::swap(map_len_, other.map_len_);
        std::swap(base_, other.base_);
        std::swap(reserved_, other.reserved_);
        std::swap(committed_, other.committed_);
    }

    void* map_ = nullptr;  // the whole mapping, as the system gave it
    size_t map_len_ = 0;
    char* base_ = nullptr;  // its first 2 MiB boundary, where elements start
    size_t reserved_ = 0;
    size_t committed_ = 0;
};

// A growable array of at most MAX plain records in its own region: elements
// keep their addresses as it grows, and it holds no more memory than it has
// committed. Going past MAX, or past what the system will give, ends the
// program; reserve answers instead of ending it.
template <class T, size_t MAX>
class Store {
    static_assert(std::is_trivially_copyable_v<T>, "elements are moved as bytes");

public:
    Store() = default;
    Store(const Store& other) { append(other.data(), other.size()); }
    Store& operator=(const Store& other) {
        if (this != &other) {
            size_ = 0;
            append(other.data(), other.size());
        }
        return *this;
    }
    Store(Store&& other) noexcept : region_(std::move(other.region_)), size_(std::exchange(other.size_, 0)) {}
    Store& operator=(Store&& other) noexcept {
        region_ = std::move(other.region_);
        size_ = std::exchange(other.size_, 0);
        return *this;
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Elements committed: what the store holds in memory, used or not.
    size_t capacity() const { return region_.committed() / sizeof(T); }

    T* data() { return reinterpret_cast<T*>(region_.data()); }
    const T* data() const { return reinterpret_cast<const T*>(region_.data()); }
    T* begin() { return data(); }
    T* end() { return data() + size_; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size_; }
    T& operator[](size_t i) { return data()[i]; }
    const T& operator[](size_t i) const { return data()[i]; }
    T& at(size_t i) {
        must(i < size_);
        return data()[i];
    }
    const T& at(size_t i) const {
        must(i < size_);
        return data()[i];
    }

    // Commits room for n elements in all; false when that cannot be had.
    bool reserve(size_t n) { return n <= MAX && region_.commit(n * sizeof(T), MAX * sizeof(T)); }

    void push_back(const T& v) { append(&v, 1); }
    void append(const T* from, size_t n) {
        if (n == 0) return;
        must(n <= MAX - size_ && reserve(size_ + n));
        std::memcpy(data() + size_, from, n * sizeof(T));
        size_ += n;
    }
    void append(std::string_view s)
        requires std::is_same_v<T, char>
    {
        append(s.data(), s.size());
    }
    std::string_view view() const
        requires std::is_same_v<T, char>
    {
        return {data(), size_};
    }

private:
    Region region_;
    size_t size_ = 0;
};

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
    // The storage grows as the scan fills it, never copied and never reserved
    // ahead from a guess of the final size.
    Store<Node, TREE_LIMIT> nodes;
    Store<char, TREE_LIMIT> names;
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
        return names.view().substr(n.name_off, n.name_len);
    }
    const Node& node(uint32_t i) const { return nodes.at(i); }
    uint32_t size() const { return static_cast<uint32_t>(nodes.size()); }

    std::string path(uint32_t i) const;
    std::vector<uint32_t> children_by_size(uint32_t i) const;
    uint32_t common_ancestor(const std::vector<uint32_t>& list) const;
};
