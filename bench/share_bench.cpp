// Share picture timings: the picture is rendered and saved inside the frame
// in which the user asks for it. Prints one row per step: the first run
// (fonts opened, Cairo's caches cold), then the median and best of the
// rest, and the saved file's size. Saves into a temporary HOME.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/kit/share.h"

namespace {

constexpr int RUNS = 15;

struct Timing {
    double first_ms = 0;
    double median_ms = 0;
    double best_ms = 0;
};

Timing time_it(const std::function<void()>& step) {
    std::vector<double> ms;
    for (int i = 0; i <= RUNS; ++i) {
        const auto start = std::chrono::steady_clock::now();
        step();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    Timing t{ms.front(), 0, 0};
    std::vector<double> rest(ms.begin() + 1, ms.end());
    std::sort(rest.begin(), rest.end());
    t.median_ms = rest[rest.size() / 2];
    t.best_ms = rest.front();
    return t;
}

long peak_kib() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

}  // namespace

int main() {
    model::ReceiptItem item;
    item.original = "/home/u/cache";
    item.trashed = "/home/u/.local/share/Trash/files/cache";
    item.reclaim = 1'000'000;
    model::Receipt receipt;
    receipt.items.assign(1234, item);
    const share::Card card = *share::Card::from_receipt(receipt);

    char tmpl[] = "/tmp/kestrane-share-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;

    std::vector<uint8_t> pixels;
    size_t saved_bytes = 0;
    const Timing decode = time_it([] { (void)share::decode(share::Art::embedded().background); });
    const Timing render = time_it([&] { pixels = share::render(card); });
    const Timing save = time_it([&] {
        const auto saved = share::save(pixels, tmpl);
        if (saved) saved_bytes = std::filesystem::file_size(*saved);
    });

    std::printf("%-24s %10s %10s %10s\n", "step", "first ms", "median ms", "best ms");
    for (auto [name, t] : {std::pair<const char*, Timing>{"decode background", decode}, {"render", render},
                           {"encode and save", save}}) {
        std::printf("%-24s %10.2f %10.2f %10.2f\n", name, t.first_ms, t.median_ms, t.best_ms);
    }
    std::printf("saved PNG: %zu bytes; peak resident: %ld KiB\n", saved_bytes, peak_kib());
    std::filesystem::remove_all(tmpl);
    return 0;
}
