// How soon an entry removed from a large Trash shows: the Trash count of a
// history (as bench/idle_cpu.sh writes it with history_file_bench --write
// ... full ITEMS), driven as the window drives it (a refresh every 5 s,
// answers taken in as they come), and once its first count has answered
// and WARM seconds passed, one entry after another removed from the Trash
// with its record; the time from each removal to its item no longer
// reading in the Trash.
//
//   trash_removed_bench HISTORY [ROUNDS [WARM]]    default 3 rounds, 60 s
//
// Prints each round's time and the median, in seconds.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/model/history.h"
#include "app/model/trash_count.h"
#include "base/paths.h"

namespace {

using Clock = std::chrono::steady_clock;

// The window's periodic refresh, and taking the answers in between.
struct Driver {
    model::TrashCount count;
    const model::History& history;
    Clock::time_point last = Clock::now() - std::chrono::seconds(60);

    explicit Driver(const model::History& h) : history(h) { count.follow(history); }
    void step() {
        if (Clock::now() - last >= std::chrono::seconds(5)) {
            count.refresh();
            last = Clock::now();
        }
        count.collect_answers();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: trash_removed_bench HISTORY [ROUNDS [WARM]]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const int warm = argc > 3 ? std::max(0, std::atoi(argv[3])) : 60;
    const model::History h = model::History::load_from(argv[1]);
    // The items still in the Trash, spread over the receipts.
    std::vector<std::pair<size_t, size_t>> in_trash;
    for (size_t r = 0; r < h.receipts.size(); ++r)
        for (size_t j = 0; j < h.receipts[r].items.size(); ++j)
            if (h.receipts[r].items[j].trashed && !h.receipts[r].items[j].put_back) in_trash.emplace_back(r, j);
    if (in_trash.size() < static_cast<size_t>(rounds)) {
        std::fprintf(stderr, "trash_removed_bench: %zu items in the Trash\n", in_trash.size());
        return 1;
    }
    Driver d(h);
    const auto first = Clock::now();
    while (!d.count.state(h, in_trash[0].first, in_trash[0].second)) d.step();
    std::printf("first count answered after %.1f s; warming for %d s\n",
                std::chrono::duration<double>(Clock::now() - first).count(), warm);
    const auto warmed = Clock::now() + std::chrono::seconds(warm);
    while (Clock::now() < warmed) d.step();

    std::vector<double> took;
    for (int k = 0; k < rounds; ++k) {
        const auto [r, j] = in_trash[(k + 1) * in_trash.size() / (rounds + 1)];
        const model::ReceiptItem& item = h.receipts[r].items[j];
        while (d.count.state(h, r, j) != model::TrashState::InTrash) d.step();
        const std::string entry = *item.trashed;
        const std::string record = std::string(paths::parent(paths::parent(entry))) + "/info/" +
                                   std::string(paths::last_component(entry)) + ".trashinfo";
        const auto removed = Clock::now();
        if (::unlink(entry.c_str()) != 0 || ::unlink(record.c_str()) != 0) {
            std::fprintf(stderr, "trash_removed_bench: cannot remove %s\n", entry.c_str());
            return 1;
        }
        while (d.count.state(h, r, j) == model::TrashState::InTrash) d.step();
        took.push_back(std::chrono::duration<double>(Clock::now() - removed).count());
        std::printf("round %d: shown after %.1f s\n", k + 1, took.back());
    }
    std::sort(took.begin(), took.end());
    std::printf("median %.1f s, longest %.1f s\n", took[took.size() / 2], took.back());
    return 0;
}
