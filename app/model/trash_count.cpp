#include "app/model/trash_count.h"

#include <time.h>

#include <algorithm>
#include <utility>

#include "base/numbers.h"
#include "base/paths.h"

namespace model {

namespace {

constexpr int64_t SECOND_NS = 1'000'000'000;

int64_t ns_of(const struct timespec& t) {
    int64_t ns = 0;
    if (__builtin_mul_overflow(static_cast<int64_t>(t.tv_sec), SECOND_NS, &ns) ||
        __builtin_add_overflow(ns, static_cast<int64_t>(t.tv_nsec), &ns)) {
        return t.tv_sec < 0 ? INT64_MIN : INT64_MAX;
    }
    return ns;
}

bool same_time(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Every item the count looks at in the Trash: moved, and not put back.
bool looked_at(const ReceiptItem& item) { return item.trashed && !item.put_back; }

// What the count rests on besides the folders: the receipts and their
// items. Items are only ever added with a receipt, and put back only
// through a count of its own.
std::pair<size_t, size_t> receipts_key(const History& history) {
    size_t items = 0;
    for (const Receipt& r : history.receipts) items += r.items.size();
    return {history.receipts.size(), items};
}

}  // namespace

int64_t wall_clock_ns() {
    struct timespec t {};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return ns_of(t);
}

TrashCount::Look TrashCount::look(std::string path, int64_t now_ns) {
    Look l;
    l.path = std::move(path);
    struct stat st;
    if (::stat(l.path.c_str(), &st) != 0) return l;
    l.seen = true;
    l.dev = st.st_dev;
    l.ino = st.st_ino;
    l.mtime = st.st_mtim;
    l.ctime = st.st_ctim;
    // A change made later within the same tick of the file system's clock
    // would leave these times as they are: only times well before the look
    // say that nothing changed after it.
    const int64_t latest = std::max(ns_of(st.st_mtim), ns_of(st.st_ctim));
    int64_t since = 0;
    l.settled = !__builtin_sub_overflow(now_ns, latest, &since) && since >= SECOND_NS;
    return l;
}

uint64_t TrashCount::count(const History& history, int64_t now_ns) {
    // The folders first, then the items: a change while counting shows at
    // the next refresh.
    std::vector<std::string> trashes;
    for (const Receipt& r : history.receipts) {
        for (const ReceiptItem& item : r.items) {
            if (!looked_at(item)) continue;
            std::string trash(paths::parent(paths::parent(*item.trashed)));
            if (std::find(trashes.begin(), trashes.end(), trash) == trashes.end()) trashes.push_back(std::move(trash));
        }
    }
    looks_.clear();
    for (const std::string& trash : trashes) {
        looks_.push_back(look(paths::join(trash, "files"), now_ns));
        looks_.push_back(look(paths::join(trash, "info"), now_ns));
    }
    uint64_t sum = 0;
    for (const Receipt& r : history.receipts) {
        for (const ReceiptItem& item : r.items) {
            if (item.in_trash(r.at)) sum = numbers::add_sat(sum, item.reclaim);
        }
    }
    std::tie(receipts_, items_) = receipts_key(history);
    bytes_ = sum;
    counted_ = true;
    ++counts_;
    return sum;
}

bool TrashCount::changed(const History& history, int64_t now_ns) const {
    if (!counted_ || receipts_key(history) != std::pair(receipts_, items_)) return true;
    for (const Look& was : looks_) {
        if (!was.seen || !was.settled) return true;
        const Look now = look(was.path, now_ns);
        if (!now.seen || now.dev != was.dev || now.ino != was.ino || !same_time(now.mtime, was.mtime) ||
            !same_time(now.ctime, was.ctime)) {
            return true;
        }
    }
    return false;
}

uint64_t TrashCount::refresh(const History& history, int64_t now_ns) {
    if (changed(history, now_ns)) return count(history, now_ns);
    return bytes_;
}

}  // namespace model
