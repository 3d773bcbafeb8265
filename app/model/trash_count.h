#pragma once
// Where each receipt item is, and the bytes of those still in the Trash:
// the one answer History's rows and summaries, the sidebar's figure and the
// receipt card all show.
//
// Every look at a Trash, listing and count runs on a thread of its own,
// one Trash apart from another, on copies of the items made on the UI
// thread when the receipts change: a volume can stop answering for seconds
// (a slow network) or for ever (a dropped server), and the window must not
// wait with it. The UI thread only hands out work and takes the answers in,
// and is woken when an answer changed what it shows.
//
// A Trash whose look has been out for a second (LATE) reads away: its
// items are "not connected", cannot be put back and are left out of the
// figure, until a look begun after that answers. While a look is out no
// other look at that Trash begins, so one that never returns costs one
// thread. A count still running does not make its Trash away.
//
// Until a count has answered for an item, it shows what this program last
// did to it (moved it, put it back), else nothing: never "emptied".

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/model/history.h"
#include "app/model/jobs.h"
#include "app/model/trash_check.h"

namespace model {

class TrashCount {
public:
    // How long a look may be out before its Trash reads away.
    static constexpr std::chrono::milliseconds LATE{1000};

    struct Options {
        FsKindOf kind_of = fs_kind;
        // The real-time clock in nanoseconds, read before each look.
        std::function<int64_t()> wall_clock = wall_clock_ns;
        // Asked for a frame whenever an answer changed what is shown.
        RequestFrame wake;
        std::chrono::milliseconds late = LATE;
    };

    TrashCount();
    explicit TrashCount(Options options);
    TrashCount(TrashCount&&) noexcept;
    TrashCount& operator=(TrashCount&&) noexcept;
    // Tells the threads to stop and waits for none that may be held by a
    // volume: each ends when the kernel lets it go.
    ~TrashCount();

    // Takes in the receipts' items as they stand, where their receipts
    // changed since the last call (added, or earlier ones joined before
    // them): copies for the threads, and the answers so far carried over to
    // the items they were for, by receipt time and Trash path. A Trash
    // handed new items is counted after its next look, or at a recount.
    void follow(const History& history);

    // Begins taking in the receipts of `history`, as follow does, on a
    // thread of its own where it holds any: follow takes in nothing until
    // that is done. Until
    // finish_taking_in has returned, the caller changes none of the
    // history's receipts (the thread reads them).
    void take_in_ahead(const History& history);
    // Waits for that, and takes in what it found: before the receipts change.
    void finish_taking_in();
    // The periodic refresh: a look at every Trash without one out. A Trash
    // that may have changed since its last count (or whose folder times do
    // not tell) is counted again after its look.
    void refresh();
    // Counts every Trash again, each after a look of its own.
    void recount();
    // This program moved the items of receipt `receipt` of `history` (just
    // added): they are in the Trash until a count says otherwise, their
    // Trashes answered, and every Trash is counted again.
    void moved(const History& history, size_t receipt);
    // This program put item `item` of receipt `receipt` back: it is no
    // longer looked for, its Trash answered, and every Trash is counted
    // again.
    void put_back(const History& history, size_t receipt, size_t item);

    // Takes in what the threads answered since the last call; true when it
    // changed anything shown (a state, the figure, a Trash away or back).
    bool take_answers();

    // Where item `item` of receipt `receipt` of `history` is: none until a
    // count answered for it and nothing this program did tells, and none for
    // a receipt not taken in as it stands (follow). An item that did not
    // move, or was put back, is Gone; one whose Trash reads away is Away.
    std::optional<TrashState> state(const History& history, size_t receipt, size_t item) const;
    // The reclaimable bytes of the items in the Trash, as last taken in.
    uint64_t bytes() const { return bytes_; }
    // Whether the item's Trash may be asked now: it does not read away, and
    // no look at it has been out longer than `late`.
    bool reachable(const History& history, size_t receipt, size_t item) const;

    // Waits until no look and no count is out, for at most `max`; whether
    // none is. For tests and benchmarks.
    bool wait_idle(std::chrono::milliseconds max) const;
    // How many counts ended so far.
    size_t counts() const;

private:
    struct Shared;
    struct Bin;
    // The receipts' items as follow takes them in, worked out from the
    // history alone, so on any thread, to be handed to take on the UI
    // thread.
    struct Followed {
        int64_t at;
        size_t items;
        size_t first;  // where its items begin in the flat arrays
    };
    struct TakenIn {
        struct Trash {
            std::string folder;
            std::vector<uint32_t> members;
            std::shared_ptr<CountedItems> copies;
        };
        std::vector<Followed> followed;
        size_t items = 0;
        std::vector<uint8_t> found;
        std::vector<uint32_t> trash_of;
        std::vector<uint64_t> reclaim;
        std::vector<bool> put_back;
        std::vector<Trash> trashes;
    };
    static TakenIn take_in(const History& history);
    // Takes in what take_in worked out of the history, as follow would.
    void take(TakenIn in);

    // The UI thread's side of one Trash.
    struct Trash {
        std::shared_ptr<Bin> bin;
        std::vector<uint32_t> members;  // flat indices of its items, in the order of its copies
        std::shared_ptr<const CountedItems> copies;
        uint64_t taken = 0;  // the answer last taken in
        bool away = false;   // as last taken in
    };
    static constexpr uint32_t NO_TRASH = UINT32_MAX;
    static constexpr uint8_t UNKNOWN = 0xff;

    void start();
    // Receipts only added after those taken in: only their items are
    // copied.
    void add_receipts(const History& history);
    // Hands each Trash its copies, and takes in what was answered.
    void hand_out();
    std::optional<size_t> flat(const History& history, size_t receipt, size_t item) const;
    // Every Trash after a change by this program: answered, counted again.
    void heard_from(uint32_t trash);
    void sum();

    Options options_;
    std::shared_ptr<Shared> shared_;
    std::thread watch_;  // marks looks that are late
    struct Ahead;
    std::unique_ptr<Ahead> ahead_;  // take_in_ahead's, until taken
    std::vector<Trash> trashes_;
    std::vector<Followed> followed_;
    size_t followed_items_ = 0;
    // By flat index (each receipt's items in order, receipts in order):
    std::vector<uint8_t> found_;      // a TrashState, or UNKNOWN
    std::vector<uint32_t> trash_of_;  // NO_TRASH where not looked for
    std::vector<uint64_t> reclaim_;
    std::vector<bool> put_back_;
    uint64_t bytes_ = 0;
};

}  // namespace model
