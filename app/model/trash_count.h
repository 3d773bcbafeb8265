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
// thread. A count still running does not make its Trash away. A watch
// wakes the window at the moment a look turns late; one rule of lateness
// (a look out for LATE) makes the Trash away, tells whether it may be asked
// (reachable), and makes a look that answers later than that late.
//
// Where a Trash's folder times do not tell every change (FUSE, NFS), a
// count lists both folders whole and judges again only what may have
// changed, and a rolling share of the rest sized by the time since the
// last count, so that every item is judged within five minutes by the
// clock (count_trash). Counts follow the periodic refresh while they are
// quick; each holds the next back to ten times its own wall time, never
// more than 30 s, so counting takes at most about a tenth of the time
// however many items the Trash holds. A look meanwhile that sees a change
// leaves a count to follow when the wait ends: a change shows within the
// wait, a refresh and a count. A count after this program moved or put
// something back judges every item at once.
//
// Until a count has answered for an item, it shows what this program last
// did to it (moved it, put it back), else nothing: never "emptied".
//
// A line whose move could not be told (ReceiptItem::untold), or whose put
// back this program could not tell, reads Untold: one look never says it
// stayed or was emptied, as a network volume may show it where it was a
// moment before. A look that finds it in the Trash shows it there at once;
// else it reads Untold until answers more than AGREED apart agree, or a
// put back settles it. While one reads so, every look at its Trash that
// finds the folders as the last count left them is followed by a look at
// those lines alone (judge_untold): where an untold move left an item
// depends on its original too.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/model/history.h"
#include "app/model/jobs.h"
#include "app/model/trash_check.h"

namespace model {

class TrashCount {
public:
    // How long a look may be out before its Trash reads away.
    static constexpr std::chrono::milliseconds LATE{1000};
    // How far apart, by the real-time clock of the looks, answers for an
    // Untold line that agree must be for it to read what they agree on.
    static constexpr std::chrono::seconds AGREED{60};

    struct Options {
        FsKindOf kind_of = fs_kind_of;
        // The real-time clock in nanoseconds, read before each look.
        std::function<int64_t()> wall_clock = wall_clock_ns;
        // Asked for a frame whenever an answer changed what is shown, and
        // at the moment a look turns late.
        RequestFrame wake;
        std::chrono::milliseconds late = LATE;
        // Told of each item a count judges (from the count's threads).
        ItemJudged judged;
    };

    TrashCount();
    explicit TrashCount(Options options);
    // Moving tells the threads of the count moved over to stop; none is
    // waited for that may be held by a volume: each ends when the kernel
    // lets it go.
    TrashCount(TrashCount&&) noexcept;
    TrashCount& operator=(TrashCount&&) noexcept;
    ~TrashCount();

    // Takes in the receipts' items as they stand, where their receipts
    // changed since the last call (added, or earlier ones joined before
    // them): copies for the threads, and the answers so far carried over to
    // the items they were for, by receipt time and Trash path. A Trash
    // handed new items is counted after its next look, or at a recount.
    void follow(const History& history);

    // Begins copying the receipts of `history`, as follow would, on a
    // thread of its own where it holds any: follow adopts nothing until
    // that is done. Until adopt_copies_ahead has returned, the caller
    // changes none of the history's receipts (the thread reads them).
    void copy_receipts_ahead(const History& history);
    // Waits for those copies and adopts them: before the receipts change.
    void adopt_copies_ahead();
    // The periodic refresh: a look at every Trash without one out. A Trash
    // that may have changed since its last count (or whose folder times do
    // not tell) is counted again after its look.
    void refresh();
    // Counts every Trash again, each judging every item.
    void recount();
    // This program moved the items of receipt `receipt` of `history` (just
    // added): they are in the Trash until a count says otherwise, their
    // Trashes answered, and every Trash is counted again.
    void moved(const History& history, size_t receipt);
    // This program put item `item` of receipt `receipt` back: it is no
    // longer looked for, its Trash answered, and every Trash is counted
    // again.
    void put_back(const History& history, size_t receipt, size_t item);
    // This program's put back of the item was answered without telling
    // where the item is; `words` say every place it may be. It reads
    // Untold, as a line whose move could not be told does, its Trash
    // answered, and every Trash is counted again. The words are kept for
    // this run only.
    void put_back_untold(const History& history, size_t receipt, size_t item, std::string words);
    // The words of the item's put back that could not be told; empty for
    // none.
    std::string_view untold_words(const History& history, size_t receipt, size_t item) const;

    // Collects what the threads answered since the last call (and marks
    // the looks out too long late); true when it, or anything adopted since
    // the last call, changed anything shown (a state, the figure, a Trash
    // away or back).
    bool collect_answers();

    // Where item `item` of receipt `receipt` of `history` is: none until a
    // count answered for it and nothing this program did tells, and none for
    // a receipt not taken in as it stands (follow). An item that did not
    // move, or was put back, is Gone; one whose Trash reads away is Away;
    // one whose move or put back could not be told, Untold (see above).
    std::optional<TrashState> state(const History& history, size_t receipt, size_t item) const;
    // The reclaimable bytes of the items in the Trash, as last collected.
    uint64_t bytes() const { return bytes_; }
    // Whether the item's Trash may be asked now: it does not read away, and
    // no look at it is late.
    bool reachable(const History& history, size_t receipt, size_t item) const;

    // Waits until no look and no count is out, for at most `max`; whether
    // none is. For tests and benchmarks.
    bool wait_idle(std::chrono::milliseconds max) const;
    // How many counts ended so far.
    size_t counts() const;

private:
    struct Shared;
    // One Trash as its threads and the UI thread share it (under the lock).
    struct SharedTrash;
    // The receipts' items as follow adopts them, worked out from the
    // history alone, so on any thread, to be adopted on the UI thread.
    struct Followed {
        int64_t at;
        size_t items;
        size_t first;  // where its items begin in the flat arrays
    };
    struct ReceiptCopies {
        struct Trash {
            std::string folder;
            std::vector<uint32_t> members;
            std::shared_ptr<CountedItems> copies;
        };
        std::vector<Followed> followed;
        size_t items = 0;
        std::vector<uint32_t> untold;  // the lines whose move could not be told
        std::vector<uint8_t> found;
        std::vector<uint32_t> trash_of;
        std::vector<uint64_t> reclaim;
        std::vector<bool> put_back;
        std::vector<Trash> trashes;
    };
    static ReceiptCopies copy_receipts(const History& history);
    // Adopts what copy_receipts worked out of the history, as follow would.
    void adopt_copies(ReceiptCopies copies);

    // The UI thread's side of one Trash.
    struct UiTrash {
        std::shared_ptr<SharedTrash> shared;
        std::vector<uint32_t> members;  // flat indices of its items, in the order of its copies
        std::shared_ptr<const CountedItems> copies;
        uint64_t collected = 0;  // the answer last collected
        bool away = false;       // as last collected
        bool unsure = false;     // as last handed to its threads: a line of it reads Untold
    };
    static constexpr uint32_t NO_TRASH = UINT32_MAX;
    static constexpr uint8_t UNKNOWN = 0xff;
    // A line whose move, or put back, could not be told: what every answer
    // for it since `since_ns` (the real-time clock of their looks) found.
    struct Unsure {
        uint8_t run = UNKNOWN;
        int64_t since_ns = 0;
        std::string words;  // of the put back; empty for a receipt's untold line
    };

    // The threads' shared state and the watch's thread: told to stop, and
    // the watch joined, when this count goes, whether by its end or by
    // another count assigned over it (as std::jthread does).
    class Stopping {
    public:
        explicit Stopping(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
        Stopping(Stopping&&) noexcept = default;
        Stopping& operator=(Stopping&& o) noexcept;
        ~Stopping();
        Shared* operator->() const { return s_.get(); }
        const std::shared_ptr<Shared>& get() const { return s_; }
        // Starts the watch, which wakes the UI thread as a look turns late.
        void start_watch();

    private:
        void stop();
        std::shared_ptr<Shared> s_;
        std::thread watch_;
    };

    // Receipts only added after those taken in: only their items are
    // copied.
    void add_receipts(const History& history);
    // Hands each Trash its copies, and collects what was answered.
    void hand_out();
    std::optional<size_t> flat(const History& history, size_t receipt, size_t item) const;
    // Every Trash after a change by this program: answered, counted again.
    void heard_from(uint32_t trash);
    void sum();
    // A line whose move could not be told, newly followed: Untold, with no
    // answer yet.
    void follow_untold(uint32_t k);
    // What an unsure line reads after an answer `s` from a look at `at_ns`,
    // `shown` being what it read before.
    static uint8_t reading(Unsure& u, uint8_t shown, TrashState s, int64_t at_ns);
    // Tells each Trash's threads whether a line of it reads Untold.
    void mark_unsure();

    Options options_;
    Stopping shared_;
    struct Ahead;
    std::unique_ptr<Ahead> ahead_;  // copy_receipts_ahead's, until adopted
    std::vector<UiTrash> trashes_;
    std::vector<Followed> followed_;
    size_t followed_items_ = 0;
    // By flat index (each receipt's items in order, receipts in order):
    std::vector<uint8_t> found_;      // a TrashState, or UNKNOWN
    std::vector<uint32_t> trash_of_;  // NO_TRASH where not looked for
    std::vector<uint64_t> reclaim_;
    std::vector<bool> put_back_;
    std::unordered_map<uint32_t, Unsure> unsure_;  // by flat index: the lines whose whereabouts went untold
    uint64_t bytes_ = 0;
    // Something shown changed while answers were collected inside follow:
    // the next collect_answers says so.
    bool changed_since_collected_ = false;
};

// Whether item `item` of receipt `receipt` lies in the Trash by this
// program's move and is not put back, as the pages beside History show it
// (the in-Trash badges, what Reclaim and Duplicates leave out, the share
// card): where its receipt says it moved there; a line whose move could
// not be told, only while `count` (where given) finds it in the Trash under
// its own record.
bool moved_to_trash(const History& history, const TrashCount* count, size_t receipt, size_t item);

}  // namespace model
