#pragma once
// What the benchmarks that draw the application headless share besides the
// headless harness (tests/support/headless_app.h): the median and worst of a
// run timed again and again.

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace bench {

struct Figures {
    double median_ms;
    double worst_ms;
};

// The median and worst of `runs` timed calls of `run`.
inline Figures measure(int runs, const std::function<void()>& run) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        run();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

}  // namespace bench
