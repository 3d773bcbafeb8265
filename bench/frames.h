#pragma once
// What the benchmarks that draw the application headless share: the font
// atlas baked as a renderer would bake it, and the median and worst of a
// run timed again and again.

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace bench {

// Bakes the fonts added so far and gives the atlas a texture id, so frames
// can render.
inline void bake_font_atlas(ImGuiIO& io) {
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
}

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
