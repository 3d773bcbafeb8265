#include "app/model/trash_count.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "base/check.h"
#include "base/numbers.h"

namespace model {

namespace {

using Clock = std::chrono::steady_clock;

// A count of a Trash whose folder times do not tell holds the next back
// for this many times what it cost, and never longer than the wait.
constexpr int64_t COUNT_SHARE_OF_TIME = 10;
constexpr int64_t MAX_COUNT_WAIT_NS = int64_t{30} * 1'000'000'000;
using Copies = std::shared_ptr<const CountedItems>;

// Starts `body` on a thread nothing waits for: it may be held by a volume
// for as long as the volume likes. False when no thread could be had.
template <class Body>
bool detached(Body&& body) {
    try {
        std::thread(std::forward<Body>(body)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

// An item as the flat arrays key it across a change of the receipts: its
// receipt's time, its Trash path, and how many items of that time and
// path come before it (two receipts of one second can name one Trash path:
// the first item emptied, a file of the same name trashed again).
struct Key {
    int64_t at;
    std::string_view trashed;
    uint32_t nth;
    bool operator==(const Key&) const = default;
};
struct KeyHash {
    size_t operator()(const Key& k) const {
        return std::hash<std::string_view>{}(k.trashed) ^ (std::hash<int64_t>{}(k.at) * 0x9e3779b97f4a7c15ull) ^
               (static_cast<size_t>(k.nth) << 1);
    }
};

// Keys the items of one list in their order: each (time, path) numbered by
// the ones met before it.
class Keys {
public:
    Key of(int64_t at, std::string_view trashed) {
        uint32_t& before = met_[Key{at, trashed, 0}];
        return Key{at, trashed, before++};
    }

private:
    std::unordered_map<Key, uint32_t, KeyHash> met_;
};

}  // namespace

struct TrashCount::SharedTrash {
    explicit SharedTrash(std::string f) : folder(std::move(f)) {}

    const std::string folder;  // where its items' entries lie (its files/)
    Copies items;              // what to count, as the UI thread last handed it

    // The looks: one out at most.
    bool look_out = false;
    uint64_t looks_begun = 0;  // the number of the last one begun
    Clock::time_point look_began;
    // The look whose lateness made the Trash away: it stays away until a
    // look begun after that one answers (or this program moves to it).
    std::optional<uint64_t> late_look;
    std::optional<TrashLook> looked;  // the last answer of a look

    // The counts: one out at most. Each ask is numbered: a count that ends
    // finds whether another was asked for after it began.
    bool count_out = false;
    uint64_t counts_asked = 0;
    bool every_item_asked = false;          // the next count judges every item
    // The next count is a whole one; else it judges again only the lines
    // whose move could not be told (judge_untold), the rest standing as the
    // look at `recheck_ns` found them.
    bool whole_asked = false;
    int64_t recheck_ns = 0;
    // A line of it reads Untold (the UI thread sets it): a look that asks
    // for no count is followed by a look at those lines, and every answer
    // is handed over with its time.
    bool unsure = false;
    std::optional<TrashLook> counted_look;  // the look the last count rested on
    Copies counted;                         // what the last count judged
    std::vector<TrashState> states;         // where it found each, in the order of `counted`
    std::vector<uint64_t> looks;            // the entries' looks it kept (TrashVerdict::looks)
    TrashListing listing;                   // what its listing found of each
    size_t roll = 0;                        // where the next count's rolling share begins
    int64_t judged_ns = 0;                  // the real-time clock of the look `states` hold at
    int64_t began_ns = 0;                   // when the last whole count began, by that clock
    // Where the folder times do not tell, what the counts cost holds the
    // next back until then (by that clock), and a count asked for meanwhile
    // waits for it: begun by the first look after it.
    int64_t next_count_ns = 0;
    bool count_held = false;

    // Bumped whenever what the UI thread shows of this Trash may have changed.
    uint64_t answer = 0;
    // The look the watch last woke the UI thread for, as it turned late.
    uint64_t woken_late = 0;

    bool away() const { return late_look.has_value() || (looked && looked->away); }
    // The one rule of lateness: a look out for `late` or longer.
    bool late_at(Clock::time_point now, std::chrono::milliseconds late) const {
        return look_out && now - look_began >= late;
    }
    // Whether the next look should be followed by a count.
    bool wants_count(const TrashLook& look) const {
        return !counted || counted != items || !counted_look || may_have_changed(*counted_look, look);
    }
    // What a count of `now` judges again where the folder times do not
    // tell: the last count's answers set beside those copies. Only by the
    // count's thread, the one that writes what it reads.
    std::optional<EarlierCount> earlier_for(const Copies& now) const {
        if (!counted || !now || !counted_look || !judged_in_part(*counted_look) || !listing.whole) return std::nullopt;
        EarlierCount e;
        e.roll = roll;
        e.began_ns = began_ns;
        if (now == counted) {
            e.states.reserve(states.size());
            for (const TrashState s : states) e.states.push_back(static_cast<uint8_t>(s));
            e.looks = looks;
            e.listing = listing;
            return e;
        }
        // Other copies: each answer goes to the item of its receipt time and
        // Trash path; an item met nowhere before is new to the count.
        std::unordered_map<Key, uint32_t, KeyHash> was;
        Keys before;
        for (size_t i = 0; i < counted->size(); ++i)
            was.emplace(before.of(counted->at(i), counted->trashed(i)), static_cast<uint32_t>(i));
        e.states.assign(now->size(), EarlierCount::UNANSWERED);
        if (looks.size() == counted->size()) e.looks.assign(now->size(), 0);
        e.listing = listing;
        e.listing.listed.assign(now->size(), 0);
        Keys after;
        for (size_t j = 0; j < now->size(); ++j) {
            const auto had = was.find(after.of(now->at(j), now->trashed(j)));
            if (had == was.end()) continue;
            e.states[j] = static_cast<uint8_t>(states[had->second]);
            if (!e.looks.empty()) e.looks[j] = looks[had->second];
            e.listing.listed[j] = listing.listed[had->second];
        }
        return e;
    }
};

struct TrashCount::Shared {
    std::mutex lock;
    std::condition_variable changed;  // a look begun or ended, a count ended, the end
    bool stop = false;
    size_t out = 0;     // looks and counts out
    size_t counts = 0;  // counts ended
    std::vector<std::shared_ptr<SharedTrash>> watched;  // the Trashes whose looks the watch times

    FsKindOf kind_of;
    std::function<int64_t()> wall_clock;
    RequestFrame wake_ui;
    std::chrono::milliseconds late;
    ItemJudged judged;

    // Asks the UI thread for a frame, outside the lock.
    void wake() const {
        if (wake_ui) wake_ui(0);
    }
    // Begins a look at the Trash, unless one is out. Under the lock.
    static void begin_look(const std::shared_ptr<Shared>& s, const std::shared_ptr<SharedTrash>& b) {
        if (b->look_out) return;
        b->look_out = true;
        const uint64_t number = ++b->looks_begun;
        b->look_began = Clock::now();
        ++s->out;
        if (!detached([s, b, number] { s->look(b, number); })) {
            b->look_out = false;
            --s->out;
        }
        s->changed.notify_all();
    }

    // Begins a count of the Trash, or asks the one out for another; with
    // `every_item`, one that judges every item; with `recheck_ns`, one that
    // judges only the lines whose move could not be told, after a look at
    // that time found the folders as the last count left them. Under the
    // lock.
    static void begin_count(const std::shared_ptr<Shared>& s, const std::shared_ptr<SharedTrash>& b,
                            bool every_item, std::optional<int64_t> recheck_ns = std::nullopt) {
        ++b->counts_asked;
        b->every_item_asked = b->every_item_asked || every_item;
        if (recheck_ns) {
            b->recheck_ns = *recheck_ns;
        } else {
            b->whole_asked = true;
        }
        if (b->count_out) return;
        b->count_out = true;
        ++s->out;
        if (!detached([s, b] { s->count(b); })) {
            b->count_out = false;
            --s->out;
        }
    }

    // A look's thread.
    void look(const std::shared_ptr<SharedTrash>& b, uint64_t number) {
        const int64_t now_ns = wall_clock();
        const TrashLook seen = look_at_trash(b->folder, now_ns, kind_of);
        bool woken = false;
        {
            std::lock_guard guard(lock);
            // An answer later than its time is late, whether or not a frame
            // came meanwhile to mark it.
            if (!b->late_look && b->late_at(Clock::now(), late)) {
                b->late_look = number;
                ++b->answer;
                woken = true;
            }
            --out;
            b->look_out = false;
            changed.notify_all();
            if (stop) return;
            const bool was_away = b->away();
            if (b->late_look && number <= *b->late_look) {
                // It came too late to tell of now: one begun now does.
                begin_look(self(), b);
            } else {
                b->late_look.reset();
                b->looked = seen;
                // A count out rests on a look of its own, and one that
                // ended on the look before; a change this look saw leaves a
                // count to follow it: at once where the folder times tell,
                // else when what the counts cost allows.
                if (!seen.away) {
                    // A count held back is begun by a look once none is out.
                    const bool wanted = b->wants_count(seen) || (!b->count_out && b->count_held);
                    const bool wait = judged_in_part(seen) && (b->count_out || now_ns < b->next_count_ns);
                    if (wanted && wait) {
                        b->count_held = true;
                    } else if (wanted) {
                        begin_count(self(), b, false);
                    } else if (!b->count_out && b->unsure) {
                        begin_count(self(), b, false, now_ns);
                    }
                }
            }
            if (b->away() != was_away) {
                ++b->answer;
                woken = true;
            }
        }
        if (woken) wake();
    }

    // A count's thread: again as long as more is asked of it.
    void count(const std::shared_ptr<SharedTrash>& b) {
        for (;;) {
            Copies items;
            uint64_t asked = 0;
            bool every_item = false, whole = true;
            int64_t judged_at = 0, cost_ns = 0;
            std::vector<TrashState> states;
            {
                std::lock_guard guard(lock);
                items = b->items;
                asked = b->counts_asked;
                every_item = std::exchange(b->every_item_asked, false);
                whole = std::exchange(b->whole_asked, false) || every_item || !items || items != b->counted;
                // A count held back is this one; a look during it may hold
                // back another.
                if (whole) b->count_held = false;
                if (!whole) {
                    // The rest stand as the last count found them, which
                    // the look at recheck_ns found unchanged.
                    states = b->states;
                    judged_at = b->recheck_ns;
                }
            }
            // The folders' look and their listing come from one opening of
            // them: a change after it shows at the next look.
            TrashVerdict verdict;
            const bool items_counted = whole && items;
            if (!whole) {
                judge_untold(b->folder, *items, states, judged);
            } else if (items) {
                judged_at = wall_clock();
                const std::optional<EarlierCount> earlier = every_item ? std::nullopt : b->earlier_for(items);
                verdict = count_trash(b->folder, judged_at, kind_of, *items, earlier ? &*earlier : nullptr, judged);
                cost_ns = std::max<int64_t>(0, wall_clock() - judged_at);
            } else {
                verdict.look = look_at_trash(b->folder, wall_clock(), kind_of);
            }
            bool woken = false, again = false;
            {
                std::lock_guard guard(lock);
                if (stop) {
                    --out;
                    b->count_out = false;
                    changed.notify_all();
                    return;
                }
                const bool was_away = b->away();
                if (!whole) {
                    // Only this thread sets what was counted: still these
                    // copies.
                    if (states != b->states) {
                        b->states = std::move(states);
                        woken = true;
                    }
                } else {
                    ++counts;
                    b->counted_look = verdict.look;
                    if (!b->look_out) b->looked = verdict.look;
                    if (items != b->counted || verdict.states != b->states) {
                        b->counted = std::move(items);
                        b->states = std::move(verdict.states);
                        woken = true;
                    }
                    b->listing = std::move(verdict.listing);
                    b->looks = std::move(verdict.looks);
                    b->roll = verdict.roll;
                    if (items_counted) {
                        b->began_ns = judged_at;
                        // Where folder times do not tell, every count lists
                        // both folders whole: the next waits so that counts
                        // take at most a tenth of the time, and no longer
                        // than MAX_COUNT_WAIT. Elsewhere a count follows
                        // any change at once.
                        b->next_count_ns =
                            judged_in_part(verdict.look)
                                ? judged_at + std::min(COUNT_SHARE_OF_TIME * cost_ns, MAX_COUNT_WAIT_NS)
                                : 0;
                    }
                }
                b->judged_ns = judged_at;
                woken = woken || b->away() != was_away;
                // Where a line reads Untold, an answer that agrees with the
                // last is news too, by its time; the periodic refresh's own
                // frame takes it in.
                if (woken || b->unsure) ++b->answer;
                again = b->counts_asked != asked || b->items != b->counted;
                if (!again) {
                    b->count_out = false;
                    --out;
                    changed.notify_all();
                }
            }
            if (woken) wake();
            if (!again) return;
        }
    }

    // The watch's thread: wakes the UI thread at the moment a look turns
    // late, for the frame that marks it (collect_answers). It never waits
    // on a volume, and marks nothing itself.
    void watch() {
        std::unique_lock guard(lock);
        while (!stop) {
            const Clock::time_point now = Clock::now();
            Clock::time_point next = Clock::time_point::max();
            bool due = false;
            for (const std::shared_ptr<SharedTrash>& b : watched) {
                if (!b->look_out || b->woken_late == b->looks_begun) continue;
                const Clock::time_point late_from = b->look_began + late;
                if (late_from <= now) {
                    b->woken_late = b->looks_begun;
                    due = true;
                } else {
                    next = std::min(next, late_from);
                }
            }
            if (due) {
                guard.unlock();
                wake();
                guard.lock();
                continue;
            }
            if (next == Clock::time_point::max()) {
                changed.wait(guard);
            } else {
                changed.wait_until(guard, next);
            }
        }
    }

    // The shared pointer threads hold to this: set when it is made.
    std::weak_ptr<Shared> me;
    std::shared_ptr<Shared> self() const { return me.lock(); }
};

TrashCount::Stopping& TrashCount::Stopping::operator=(Stopping&& o) noexcept {
    if (this != &o) {
        stop();
        s_ = std::move(o.s_);
        watch_ = std::move(o.watch_);
    }
    return *this;
}

TrashCount::Stopping::~Stopping() { stop(); }

void TrashCount::Stopping::start_watch() {
    if (watch_.joinable() || !s_) return;
    try {
        watch_ = std::thread([s = s_] { s->watch(); });
    } catch (const std::system_error&) {
        // No thread to be had: a late look then shows as away at the next
        // frame, or once it answers.
    }
}

void TrashCount::Stopping::stop() {
    if (!s_) return;
    {
        std::lock_guard guard(s_->lock);
        s_->stop = true;
        s_->watched.clear();
    }
    s_->changed.notify_all();
    // The watch never waits on a volume; the looks and counts are left to
    // end when the kernel lets them.
    if (watch_.joinable()) watch_.join();
    s_.reset();
}

// The copies copy_receipts_ahead makes on a thread of its own, joined by
// whoever holds them last.
struct TrashCount::Ahead {
    std::atomic<bool> done{false};
    std::optional<ReceiptCopies> copies;
    std::thread thread;
    bool refresh_asked = false;  // a refresh came meanwhile: it is made once these are adopted

    ~Ahead() {
        if (thread.joinable()) thread.join();
    }
};

TrashCount::TrashCount() : TrashCount(Options{}) {}

TrashCount::TrashCount(Options options) : options_(std::move(options)), shared_(std::make_shared<Shared>()) {
    Shared& s = *shared_.get();
    s.me = shared_.get();
    s.kind_of = options_.kind_of;
    s.wall_clock = options_.wall_clock;
    s.wake_ui = options_.wake;
    s.late = options_.late;
    s.judged = options_.judged;
}

TrashCount::TrashCount(TrashCount&&) noexcept = default;
TrashCount& TrashCount::operator=(TrashCount&&) noexcept = default;
TrashCount::~TrashCount() = default;

TrashCount::ReceiptCopies TrashCount::copy_receipts(const History& history) {
    ReceiptCopies in;
    in.followed.reserve(history.receipts.size());
    size_t total = 0;
    for (const Receipt& r : history.receipts) {
        in.followed.push_back(Followed{r.at, r.items.size(), total});
        total += r.items.size();
    }
    in.items = total;
    in.found.assign(total, UNKNOWN);
    in.trash_of.assign(total, NO_TRASH);
    in.reclaim.assign(total, 0);
    in.put_back.assign(total, false);
    // Which Trash each item's entry lies in, and how much each one's copies
    // hold, so that each is made at its size at once: the copies of a long
    // history are tens of megabytes, and memory touched twice costs twice.
    std::unordered_map<std::string_view, uint32_t> index;
    std::vector<std::pair<size_t, size_t>> sizes;  // items and text, by Trash
    std::string_view last;
    uint32_t last_at = NO_TRASH;
    for (size_t r = 0; r < history.receipts.size(); ++r) {
        const Receipt& receipt = history.receipts[r];
        for (size_t j = 0; j < receipt.items.size(); ++j) {
            const ReceiptItem& item = receipt.items[j];
            const size_t k = in.followed[r].first + j;
            in.reclaim[k] = item.reclaim;
            if (!looked_for(item)) {
                in.found[k] = static_cast<uint8_t>(TrashState::Gone);
                continue;
            }
            if (!item.trashed) in.untold.push_back(static_cast<uint32_t>(k));
            const std::string_view folder = entries_folder(*item.in_trash_path());
            if (last_at == NO_TRASH || folder != last) {
                const auto [at, added] = index.try_emplace(folder, static_cast<uint32_t>(in.trashes.size()));
                if (added) {
                    in.trashes.push_back(
                        ReceiptCopies::Trash{std::string(folder), {}, std::make_shared<CountedItems>()});
                    sizes.emplace_back(0, 0);
                }
                last = folder;
                last_at = at->second;
            }
            in.trash_of[k] = last_at;
            sizes[last_at].first += 1;
            sizes[last_at].second += CountedItems::text_of_item(item);
        }
    }
    for (size_t t = 0; t < in.trashes.size(); ++t) {
        in.trashes[t].copies->reserve(sizes[t].first, sizes[t].second);
        in.trashes[t].members.reserve(sizes[t].first);
    }
    for (size_t r = 0; r < history.receipts.size(); ++r) {
        const Receipt& receipt = history.receipts[r];
        for (size_t j = 0; j < receipt.items.size(); ++j) {
            const size_t k = in.followed[r].first + j;
            const uint32_t t = in.trash_of[k];
            if (t == NO_TRASH) continue;
            in.trashes[t].copies->add(receipt.items[j], receipt.at);
            in.trashes[t].members.push_back(static_cast<uint32_t>(k));
        }
    }
    return in;
}

void TrashCount::copy_receipts_ahead(const History& history) {
    adopt_copies_ahead();
    if (history.receipts.empty()) {
        follow(history);
        return;
    }
    auto ahead = std::make_unique<Ahead>();
    try {
        ahead->thread = std::thread([a = ahead.get(), &history, wake = options_.wake] {
            a->copies = copy_receipts(history);
            a->done.store(true, std::memory_order_release);
            if (wake) wake(0);  // for the frame that adopts them
        });
    } catch (const std::system_error&) {
        follow(history);  // no thread to be had: copied here
        return;
    }
    ahead_ = std::move(ahead);
}

void TrashCount::adopt_copies_ahead() {
    if (!ahead_) return;
    ahead_->thread.join();
    const std::unique_ptr<Ahead> ahead = std::move(ahead_);
    adopt_copies(std::move(*ahead->copies));
    if (ahead->refresh_asked) refresh();
}

void TrashCount::follow(const History& history) {
    if (ahead_) {
        if (!ahead_->done.load(std::memory_order_acquire)) return;
        adopt_copies_ahead();
    }
    // The receipts that stand as they were taken in, from the first on.
    size_t kept = 0;
    while (kept < followed_.size() && kept < history.receipts.size() &&
           followed_[kept].at == history.receipts[kept].at &&
           followed_[kept].items == history.receipts[kept].items.size()) {
        ++kept;
    }
    if (kept == followed_.size() && kept == history.receipts.size()) return;  // unchanged
    if (kept == followed_.size() && kept > 0) {
        add_receipts(history);
    } else {
        adopt_copies(copy_receipts(history));
    }
}

void TrashCount::adopt_copies(ReceiptCopies in) {
    // The receipts that stand as they were taken in, from the first on,
    // keep their answers in place; any other item takes the answer its
    // receipt time and Trash path had (earlier receipts joined before the
    // ones taken in move them all).
    size_t kept = 0;
    while (kept < followed_.size() && kept < in.followed.size() && followed_[kept].at == in.followed[kept].at &&
           followed_[kept].items == in.followed[kept].items) {
        ++kept;
    }
    const size_t kept_items = kept < followed_.size() ? followed_[kept].first : followed_items_;
    std::copy_n(found_.begin(), std::min(kept_items, in.items), in.found.begin());
    std::copy_n(put_back_.begin(), std::min(kept_items, in.items), in.put_back.begin());
    std::unordered_map<uint32_t, Unsure> unsure;
    for (auto& [k, u] : unsure_) {
        if (k < kept_items && k < in.items && in.trash_of[k] != NO_TRASH) unsure.emplace(k, std::move(u));
    }
    if (kept < followed_.size()) {
        // Each Trash's items in the order of its copies, which is the order
        // of the receipts: the n-th item of a time and path before is the
        // n-th after.
        std::unordered_map<Key, uint8_t, KeyHash> was;
        std::unordered_map<Key, Unsure*, KeyHash> was_unsure;
        std::unordered_map<std::string_view, Keys> keys_before;
        for (const UiTrash& t : trashes_) {
            Keys& keys = keys_before[t.shared->folder];
            for (size_t i = 0; i < t.members.size(); ++i) {
                const uint32_t k = t.members[i];
                const Key key = keys.of(t.copies->at(i), t.copies->trashed(i));
                if (k < kept_items) continue;
                if (found_[k] != UNKNOWN) was.emplace(key, found_[k]);
                if (const auto u = unsure_.find(k); u != unsure_.end()) was_unsure.emplace(key, &u->second);
            }
        }
        for (const ReceiptCopies::Trash& t : in.trashes) {
            Keys keys;
            for (size_t i = 0; i < t.members.size(); ++i) {
                const uint32_t k = t.members[i];
                const Key key = keys.of(t.copies->at(i), t.copies->trashed(i));
                if (k < kept_items) continue;
                const auto had = was.find(key);
                if (had != was.end()) in.found[k] = had->second;
                if (const auto u = was_unsure.find(key); u != was_unsure.end()) unsure.emplace(k, std::move(*u->second));
            }
        }
    }
    unsure_ = std::move(unsure);
    // The Trashes that still hold items keep their threads and answers.
    std::unordered_map<std::string_view, const UiTrash*> before;
    for (const UiTrash& t : trashes_) before.emplace(t.shared->folder, &t);
    std::vector<UiTrash> trashes;
    trashes.reserve(in.trashes.size());
    for (ReceiptCopies::Trash& t : in.trashes) {
        UiTrash now;
        if (const auto old = before.find(t.folder); old != before.end()) {
            now.shared = old->second->shared;
            now.collected = old->second->collected;
            now.away = old->second->away;
            now.unsure = old->second->unsure;
        } else {
            now.shared = std::make_shared<SharedTrash>(std::move(t.folder));
        }
        now.members = std::move(t.members);
        now.copies = std::move(t.copies);
        trashes.push_back(std::move(now));
    }
    trashes_ = std::move(trashes);
    followed_ = std::move(in.followed);
    followed_items_ = in.items;
    found_ = std::move(in.found);
    trash_of_ = std::move(in.trash_of);
    reclaim_ = std::move(in.reclaim);
    put_back_ = std::move(in.put_back);
    for (const uint32_t k : in.untold) follow_untold(k);
    hand_out();
}

void TrashCount::follow_untold(uint32_t k) {
    unsure_.try_emplace(k);
    if (found_[k] == UNKNOWN) found_[k] = static_cast<uint8_t>(TrashState::Untold);
}

void TrashCount::hand_out() {
    {
        // A Trash handed new copies is counted after its next look.
        std::lock_guard guard(shared_->lock);
        std::vector<std::shared_ptr<SharedTrash>> watched;
        for (const UiTrash& t : trashes_) {
            t.shared->items = t.copies;
            watched.push_back(t.shared);
        }
        shared_->watched = std::move(watched);
    }
    mark_unsure();
    const uint64_t shown = bytes_;
    // What the answers collected here change is said by the next
    // collect_answers, as is a figure the new receipts change.
    if (collect_answers()) changed_since_collected_ = true;
    sum();
    if (bytes_ != shown) changed_since_collected_ = true;
}

void TrashCount::add_receipts(const History& history) {
    // Only receipts added after the ones taken in: the items taken in keep
    // their places, and a Trash that holds none of the new ones keeps its
    // copies (and so needs no count).
    std::unordered_map<std::string_view, uint32_t> index;
    for (uint32_t t = 0; t < trashes_.size(); ++t) index.emplace(trashes_[t].shared->folder, t);
    std::vector<std::shared_ptr<CountedItems>> grown(trashes_.size());
    const size_t taken_in = followed_.size();
    size_t total = followed_items_;
    for (size_t r = taken_in; r < history.receipts.size(); ++r) {
        const Receipt& receipt = history.receipts[r];
        followed_.push_back(Followed{receipt.at, receipt.items.size(), total});
        total += receipt.items.size();
    }
    found_.resize(total, static_cast<uint8_t>(TrashState::Gone));
    trash_of_.resize(total, NO_TRASH);
    reclaim_.resize(total, 0);
    put_back_.resize(total, false);
    for (size_t r = taken_in; r < history.receipts.size(); ++r) {
        const Followed& f = followed_[r];
        const Receipt& receipt = history.receipts[r];
        for (size_t j = 0; j < receipt.items.size(); ++j) {
            const ReceiptItem& item = receipt.items[j];
            const size_t k = f.first + j;
            reclaim_[k] = item.reclaim;
            if (!looked_for(item)) continue;
            const std::string_view folder = entries_folder(*item.in_trash_path());
            const auto [at, added] = index.try_emplace(folder, static_cast<uint32_t>(trashes_.size()));
            if (added) {
                UiTrash t;
                t.shared = std::make_shared<SharedTrash>(std::string(folder));
                trashes_.push_back(std::move(t));
                grown.emplace_back();
            }
            UiTrash& t = trashes_[at->second];
            std::shared_ptr<CountedItems>& copies = grown[at->second];
            if (!copies) copies = t.copies ? std::make_shared<CountedItems>(*t.copies) : std::make_shared<CountedItems>();
            copies->add(item, receipt.at);
            t.members.push_back(static_cast<uint32_t>(k));
            trash_of_[k] = at->second;
            found_[k] = UNKNOWN;
            if (!item.trashed) follow_untold(static_cast<uint32_t>(k));
        }
    }
    for (size_t t = 0; t < trashes_.size(); ++t) {
        if (grown[t]) trashes_[t].copies = std::move(grown[t]);
    }
    followed_items_ = total;
    hand_out();
}

void TrashCount::refresh() {
    if (ahead_) {
        ahead_->refresh_asked = true;
        return;
    }
    shared_.start_watch();
    std::lock_guard guard(shared_->lock);
    for (const UiTrash& t : trashes_) Shared::begin_look(shared_.get(), t.shared);
}

void TrashCount::recount() {
    std::lock_guard guard(shared_->lock);
    for (const UiTrash& t : trashes_) Shared::begin_count(shared_.get(), t.shared, true);
}

void TrashCount::heard_from(uint32_t trash) {
    UiTrash& t = trashes_[trash];
    t.away = false;
    std::lock_guard guard(shared_->lock);
    SharedTrash& b = *t.shared;
    b.late_look.reset();
    if (b.looked) b.looked->away = false;
    // A look still out is timed from now.
    if (b.look_out) {
        b.look_began = Clock::now();
        b.woken_late = 0;
    }
    shared_->changed.notify_all();
}

void TrashCount::moved(const History& history, size_t receipt) {
    follow(history);
    if (receipt < history.receipts.size()) {
        const Receipt& r = history.receipts[receipt];
        for (size_t j = 0; j < r.items.size(); ++j) {
            const std::optional<size_t> k = flat(history, receipt, j);
            if (!k || trash_of_[*k] == NO_TRASH) continue;
            // One whose move could not be told is not known to be there.
            found_[*k] = static_cast<uint8_t>(unsure_.contains(static_cast<uint32_t>(*k)) ? TrashState::Untold
                                                                                           : TrashState::InTrash);
            heard_from(trash_of_[*k]);
        }
    }
    recount();
    sum();
}

void TrashCount::put_back(const History& history, size_t receipt, size_t item) {
    follow(history);
    if (const std::optional<size_t> k = flat(history, receipt, item)) {
        put_back_[*k] = true;
        found_[*k] = static_cast<uint8_t>(TrashState::Gone);
        unsure_.erase(static_cast<uint32_t>(*k));  // settled: it is back
        if (trash_of_[*k] != NO_TRASH) heard_from(trash_of_[*k]);
    }
    mark_unsure();
    recount();
    sum();
}

void TrashCount::put_back_untold(const History& history, size_t receipt, size_t item, std::string words) {
    follow(history);
    if (const std::optional<size_t> k = flat(history, receipt, item); k && trash_of_[*k] != NO_TRASH) {
        // What the looks found before the put back tells nothing of now.
        unsure_.insert_or_assign(static_cast<uint32_t>(*k), Unsure{UNKNOWN, 0, std::move(words)});
        found_[*k] = static_cast<uint8_t>(TrashState::Untold);
        heard_from(trash_of_[*k]);
    }
    mark_unsure();
    recount();
    sum();
}

std::string_view TrashCount::untold_words(const History& history, size_t receipt, size_t item) const {
    const std::optional<size_t> k = flat(history, receipt, item);
    if (!k) return {};
    const auto u = unsure_.find(static_cast<uint32_t>(*k));
    return u == unsure_.end() ? std::string_view() : std::string_view(u->second.words);
}

uint8_t TrashCount::reading(Unsure& u, uint8_t shown, TrashState s, int64_t at_ns) {
    // An entry that cannot be looked at tells nothing of where it is.
    if (s == TrashState::Away) return shown;
    const auto v = static_cast<uint8_t>(s);
    if (v != u.run) {
        u.run = v;
        u.since_ns = at_ns;
    }
    if (s == TrashState::InTrash) return v;
    constexpr int64_t AGREED_NS = std::chrono::nanoseconds(AGREED).count();
    int64_t apart = 0;
    const bool agreed = !__builtin_sub_overflow(at_ns, u.since_ns, &apart) && apart > AGREED_NS;
    return agreed ? v : static_cast<uint8_t>(TrashState::Untold);
}

void TrashCount::mark_unsure() {
    std::vector<bool> unsure(trashes_.size(), false);
    for (const auto& [k, u] : unsure_) {
        if (found_[k] == static_cast<uint8_t>(TrashState::Untold) && trash_of_[k] != NO_TRASH)
            unsure[trash_of_[k]] = true;
    }
    std::lock_guard guard(shared_->lock);
    for (size_t t = 0; t < trashes_.size(); ++t) {
        if (trashes_[t].unsure == unsure[t]) continue;
        trashes_[t].unsure = unsure[t];
        trashes_[t].shared->unsure = unsure[t];
    }
}

bool TrashCount::collect_answers() {
    struct Answer {
        uint32_t trash;
        bool away;
        Copies counted;
        std::vector<TrashState> states;
        int64_t at_ns;
    };
    std::vector<Answer> answers;
    {
        std::lock_guard guard(shared_->lock);
        const Clock::time_point now = Clock::now();
        for (uint32_t t = 0; t < trashes_.size(); ++t) {
            UiTrash& trash = trashes_[t];
            SharedTrash& b = *trash.shared;
            // A look out past its time makes its Trash away: the watch wakes
            // the frame that marks it at that moment.
            if (!b.late_look && b.late_at(now, shared_->late)) {
                b.late_look = b.looks_begun;
                ++b.answer;
            }
            if (b.answer == trash.collected) continue;
            trash.collected = b.answer;
            answers.push_back(
                Answer{t, b.away(), b.counted, b.counted ? b.states : std::vector<TrashState>(), b.judged_ns});
        }
    }
    bool changed = std::exchange(changed_since_collected_, false);
    bool states_changed = false;
    for (Answer& a : answers) {
        UiTrash& trash = trashes_[a.trash];
        states_changed = states_changed || trash.away != a.away;
        trash.away = a.away;
        if (!a.counted) continue;
        const auto set = [&](uint32_t k, TrashState s) {
            auto v = static_cast<uint8_t>(s);
            if (const auto u = unsure_.find(k); u != unsure_.end()) v = reading(u->second, found_[k], s, a.at_ns);
            if (found_[k] == v) return;
            found_[k] = v;
            states_changed = true;
        };
        if (a.counted == trash.copies) {
            for (size_t i = 0; i < a.states.size(); ++i) set(trash.members[i], a.states[i]);
            continue;
        }
        // Counted over the copies of before a change of the receipts: each
        // answer goes to the item of its receipt time and Trash path.
        std::unordered_map<Key, uint32_t, KeyHash> member;
        Keys now;
        for (size_t i = 0; i < trash.members.size(); ++i)
            member.emplace(now.of(trash.copies->at(i), trash.copies->trashed(i)), trash.members[i]);
        Keys then;
        for (size_t i = 0; i < a.states.size(); ++i) {
            const auto m = member.find(then.of(a.counted->at(i), a.counted->trashed(i)));
            if (m != member.end()) set(m->second, a.states[i]);
        }
    }
    if (states_changed) {
        sum();
        if (!unsure_.empty() || std::ranges::any_of(trashes_, &UiTrash::unsure)) mark_unsure();
    }
    return changed || states_changed;
}

void TrashCount::sum() {
    uint64_t sum = 0;
    for (size_t k = 0; k < found_.size(); ++k) {
        const uint32_t t = trash_of_[k];
        if (t == NO_TRASH || put_back_[k] || trashes_[t].away) continue;
        if (found_[k] == static_cast<uint8_t>(TrashState::InTrash)) sum = numbers::add_sat(sum, reclaim_[k]);
    }
    bytes_ = sum;
}

std::optional<size_t> TrashCount::flat(const History& history, size_t receipt, size_t item) const {
    if (receipt >= followed_.size() || receipt >= history.receipts.size()) return std::nullopt;
    const Followed& f = followed_[receipt];
    const Receipt& r = history.receipts[receipt];
    if (f.at != r.at || f.items != r.items.size() || item >= f.items) return std::nullopt;
    return f.first + item;
}

std::optional<TrashState> TrashCount::state(const History& history, size_t receipt, size_t item) const {
    const std::optional<size_t> k = flat(history, receipt, item);
    if (!k) return std::nullopt;
    const ReceiptItem& i = history.receipts[receipt].items[item];
    const uint32_t t = trash_of_[*k];
    if (!looked_for(i) || put_back_[*k] || t == NO_TRASH) return TrashState::Gone;
    if (trashes_[t].away) return TrashState::Away;
    if (found_[*k] == UNKNOWN) return std::nullopt;
    return static_cast<TrashState>(found_[*k]);
}

bool TrashCount::reachable(const History& history, size_t receipt, size_t item) const {
    const std::optional<size_t> k = flat(history, receipt, item);
    if (!k || trash_of_[*k] == NO_TRASH) return true;
    const UiTrash& t = trashes_[trash_of_[*k]];
    if (t.away) return false;
    std::lock_guard guard(shared_->lock);
    const SharedTrash& b = *t.shared;
    return !b.away() && !b.late_at(Clock::now(), shared_->late);
}

bool TrashCount::wait_idle(std::chrono::milliseconds max) const {
    std::unique_lock guard(shared_->lock);
    return shared_->changed.wait_for(guard, max, [this] { return shared_->out == 0; });
}

size_t TrashCount::counts() const {
    std::lock_guard guard(shared_->lock);
    return shared_->counts;
}

bool moved_to_trash(const History& history, const TrashCount* count, size_t receipt, size_t item) {
    const ReceiptItem& i = history.receipts[receipt].items[item];
    if (i.put_back) return false;
    if (i.trashed) return true;
    return i.untold && count && count->state(history, receipt, item) == TrashState::InTrash;
}

}  // namespace model
