#pragma once
// The reclaim plan: the items picked to move to the Trash, in the order they
// were added, with an index by path and by every folder above an item.
//
// No item's path equals or lies inside another's: a path that an item is,
// or lies inside, is not added, and a folder that is added takes the items
// inside it out. Paths compare by whole components on bytes, as base/paths
// compares them: a//b and a/b/ are a/b, /a/bc does not lie inside /a/b.
//
// Every question and every change costs time that grows with the depth of
// the path concerned (and, for a folder added over planned items, with how
// many it takes in), never with the number of items planned: a plan of a
// hundred thousand items answers a finding row as fast as a plan of one.
// Items taken out leave gaps in the order that its next read closes, in one
// pass however many were taken out.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/reclaim.h"
#include "engine/tree.h"

namespace model {

// How the plan holds a path.
enum class Held : uint8_t {
    No,      // neither the path nor a folder above it is planned
    Itself,  // a plan item has this very path
    Inside,  // a folder above it is planned
};

// The nodes of a tree that plan items name.
struct PlannedNodes {
    bool everything = false;      // an item is the tree's root or a folder above it
    std::vector<uint32_t> nodes;  // the nodes whose path is a plan item's, in no order
};

class Plan {
public:
    Plan();
    Plan(const Plan& other);
    Plan& operator=(const Plan& other);
    // A plan moved from is left empty.
    Plan(Plan&& other) noexcept;
    Plan& operator=(Plan&& other) noexcept;
    ~Plan() = default;

    // ---- Reading, in the order of addition ----

    const std::vector<PlanItem>& items() const;
    // Where a list of items is wanted (the confirm dialog's copy, the move).
    operator const std::vector<PlanItem>&() const { return items(); }
    size_t size() const { return live_; }
    bool empty() const { return live_ == 0; }
    const PlanItem& operator[](size_t i) const { return items()[i]; }
    const PlanItem& back() const { return items().back(); }
    const PlanItem* begin() const { return items().data(); }
    const PlanItem* end() const { return items().data() + items().size(); }
    const PlanItem* data() const { return items().data(); }

    // A number that changes with every change of the plan, unique across
    // plans: two equal stamps mean the same items in the same order.
    uint64_t stamp() const { return stamp_; }

    // ---- Questions about a path ----

    // The item that is the path or holds it in a folder above it, or null.
    const PlanItem* holder(std::string_view path) const;
    // How the plan holds the path.
    Held held(std::string_view path) const;
    // The nodes of the tree (its root's name a full path) that items name.
    PlannedNodes nodes_in(const Tree& tree) const;

    // ---- Changes ----

    // Appends the item unless an item is its path or a folder above it
    // (holder): then nothing changes, the item is left as it was, and false
    // is returned. The items inside the new item's path leave the plan first.
    bool add(PlanItem&& item);
    bool add(const PlanItem& item) { return add(PlanItem(item)); }
    // An item add_all did not add, by its place in the list, and the name
    // of the item that held its path then.
    struct Refused {
        size_t place;
        std::string holder;
    };
    // Adds the items in order, as add() of each in turn would, and tells
    // which were not added. An empty plan takes the list's memory as its
    // own rather than moving each item into memory of its own: for a long
    // list, fresh memory is most of what adding would cost.
    std::vector<Refused> add_all(std::vector<PlanItem>&& items);
    // The memory an empty plan kept from its items, as an empty list, for
    // the list that add_all will take back: a plan cleared and filled again
    // then writes no fresh memory for its items. An empty list otherwise.
    std::vector<PlanItem> spare_items();
    // Makes room for this many items more without growing again.
    void reserve(size_t more);
    // As reserve, for the index and the order only, and writes their new
    // memory once now, so that adding the items later faults in no fresh
    // pages: for a caller with time to spare while the items are being
    // made, which add_all then takes. The items' own room is made too when
    // the plan holds items (add_all takes an empty plan's from the list).
    void ready_for(size_t more);
    // Takes out the item with exactly this path; whether there was one.
    bool remove(std::string_view path);
    // Takes out the item at this place of the order.
    void erase(size_t index);
    // Takes out every item the predicate picks; how many.
    size_t erase_if(const std::function<bool(const PlanItem&)>& pick);
    void clear();

private:
    static constexpr uint32_t NONE = UINT32_MAX;
    static constexpr uint32_t ABSOLUTE = 0;  // the entry of "/", the root of paths that begin with it
    static constexpr uint32_t RELATIVE = 1;  // the root of the others

    // One path component that is planned, or a folder above one, known by
    // its place in entries_; a folder's entries below it are linked.
    struct Entry {
        std::string name;
        size_t hash = 0;         // of the folder's entry and the name
        uint32_t parent = NONE;  // NONE for the two roots
        uint32_t first_child = NONE;
        uint32_t next = NONE;  // siblings under the same folder
        uint32_t prev = NONE;
        uint32_t children = 0;
        uint32_t slot = NONE;  // the item at this path, by its place in items_
    };

    class Parts;  // a path's components
    struct Walk;  // what a walk down a path found
    Walk walk(std::string_view path) const;
    static size_t hash_of(uint32_t parent, std::string_view name);
    uint32_t child(uint32_t parent, std::string_view name) const;
    uint32_t make_child(uint32_t parent, std::string_view name);
    void index(uint32_t e);
    void unindex(uint32_t e);
    void grow_index(size_t entries);
    void release(uint32_t e);
    void take_out(uint32_t slot);
    void drop_below(uint32_t e);
    void prune(uint32_t e);
    void restamp();
    uint32_t make_room(Walk& w);
    void reserve_entries(size_t more);
    void settle() const;

    // Every entry in one array, and an index over (folder, name) with open
    // addressing: far less memory and fewer allocations than a node per
    // entry, which is most of what adding a hundred thousand items costs.
    // An item's place is written into its entry whenever the gaps close, in
    // reads too.
    mutable std::vector<Entry> entries_;
    std::vector<uint32_t> free_;   // entries to use again
    std::vector<uint32_t> cells_;  // an entry, or NONE; a power of two long
    size_t indexed_ = 0;           // entries in cells_
    // The items in order, with gaps where items were taken out until the
    // next read closes them: taking out many costs one pass, not one each.
    mutable std::vector<PlanItem> items_;
    mutable std::vector<uint32_t> owner_;  // the entry of each place; NONE for a gap
    mutable size_t gaps_ = 0;
    size_t live_ = 0;
    uint64_t stamp_ = 0;
};

}  // namespace model
