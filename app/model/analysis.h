#pragma once
// What the desktop application knows about one finished scan: the tree, the
// rule findings, one meaning per node, lookup maps and byte totals. Built
// once on the scan thread, then shared read-only and never changed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/meaning.h"
#include "engine/rules.h"
#include "engine/tree.h"
#include "system/folders.h"

namespace model {

struct Analysis {
    std::string root;  // the folder as the scan was asked for, not canonical
    std::string home;  // the home folder at analysis time, canonical when it resolves
    Tree tree;
    std::vector<Finding> findings;                                    // as rules::find returned them
    std::vector<Meaning> meanings;                                    // one per node
    std::unordered_map<uint32_t, size_t> finding_of;                  // finding's node -> its index
    std::unordered_map<uint32_t, std::vector<std::string>> links;     // finding's node -> links to it
    std::array<uint64_t, 6> totals{};                                 // alloc per meaning, folders excluded
    uint64_t scanned_at = 0;                                          // seconds since 1970, 0 before

    // Where the user's own files should not be touched by a plan, fixed at
    // analysis time: the home trash in the XDG data folder, the program's
    // own data folder (history.json), and the ".Trash" and ".Trash-<uid>"
    // folders of the tree that sit in a volume's top folder. The folders are
    // canonical when they resolve, like the tree's own paths.
    std::string home_trash;
    std::string data;
    std::unordered_set<uint32_t> volume_trashes;

    // What tint and refuse answer, for every node, worked out once when the
    // analysis is built: the map asks for every tile and the Reclaim view for
    // every row, in every frame, from any thread, so an answer is one read.
    std::vector<uint8_t> tints;     // category per node
    std::vector<uint8_t> refusals;  // per node: 0 for none, else 1 + the reason's place in REFUSALS

    // Category 0 to 5 (the meaning numbering) for painting node n: its
    // meaning, except that a folder of unknown meaning takes the category
    // holding at least 40 % of its children's bytes, when one does.
    uint8_t tint(uint32_t n) const;

    // Why node n may not go into a reclaim plan, or nothing. The texts are
    // static and returned as stored; rewording is the caller's. Nothing in
    // the home folder or on a volume mounted below /media, /run/media or /mnt
    // is refused as a system folder's.
    std::optional<std::string_view> refuse(uint32_t n) const;

    // The finding that node n lies in (n itself or its nearest ancestor that
    // is a finding's node).
    std::optional<size_t> covering(uint32_t n) const;
};

// The reasons Analysis::refuse gives, in the order it tests them.
inline constexpr std::string_view REFUSALS[] = {
    "This is the folder you scanned. Pick something inside it.",
    "Kestrane could not read it, so it cannot say what moving it would do.",
    "Clean this up inside the tool that owns it.",
    "Other folders link to it, so moving it would break them too.",
    "macOS or an app keeps this for you. Moving it by hand can break them.",
    "This is already in the Trash.",
    "Kestrane keeps its history here.",
    "This belongs to macOS.",
    "Apps are removed from Apps, with the files they left behind.",
};

// Takes the root and the tree over; matches the rules against the user's
// folders, classifies every node, resolves the symbolic links that bear a
// finding's name and works out what each node shows and whether it may be
// planned. Never fails.
std::shared_ptr<const Analysis> analyse(std::string root, Tree tree, const sys::Folders& folders);

namespace detail {
// The lookup maps, totals, link lists, tints and refusals of an Analysis
// whose tree, folders, findings and meanings are already set.
void index(Analysis& a);
// Whether the folder at path is the top folder of its volume.
bool volume_top(const std::string& path);
}  // namespace detail

}  // namespace model
