// Painting the disk map: map::show plus Dear ImGui's Render for the cached
// tiles of a scanned folder's root, in headless frames with the pointer on
// the map and a tile selected. The Explore page has 16 ms a frame in all,
// so the map should leave most of it. Prints the tree, the tiles, the
// vertices and indices of one frame, and the median and worst times.
//
//   map_show_bench FOLDER [FRAMES]    default 100 frames

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/map.h"
#include "app/kit/map_paint.h"
#include "app/kit/theme.h"
#include "app/model/analysis.h"
#include "bench/scan_tree.h"
#include "system/folders.h"
#include "tests/support/headless.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

struct Summary {
    double median;
    double worst;
};
Summary summary(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.back()};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: map_show_bench FOLDER [FRAMES]\n");
        return 2;
    }
    const std::string root = argv[1];
    const int frames = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;

    const auto analysis = model::analyse(root, scan_or_exit(root), sys::Folders::current());
    const model::Analysis& a = *analysis;

    auto headless = std::make_unique<testing_support::HeadlessContext>(ImVec2(1360, 860));
    ImGuiIO& io = headless->io();
    theme::install(headless->context());
    headless->bake_fonts();

    // The map's share of a full-size window, laid out once as the page
    // caches it.
    const map::Rect area{240, 80, 1360, 860};
    const auto t_layout = Clock::now();
    const std::vector<map::Tile> tiles = map::layout(a.tree, 0, area, map::ALLOCATED, 3);
    const double layout_ms = ms_since(t_layout);
    const std::optional<uint32_t> selected =
        tiles.empty() ? std::nullopt : std::optional<uint32_t>(tiles[tiles.size() / 2].node);
    io.MousePos = ImVec2((area.x0 + area.x1) / 2, (area.y0 + area.y1) / 2);

    std::vector<double> show_ms, frame_ms;
    int vertices = 0, indices = 0, commands = 0;
    for (int f = 0; f < frames + 5; ++f) {  // five frames to settle first
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("##page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        const auto t0 = Clock::now();
        const map::MapResponse r = map::show(a, tiles, selected, area);
        const double shown = ms_since(t0);
        ImGui::End();
        ImGui::Render();
        const double whole = ms_since(t0);
        if (f < 5) continue;
        if (!r.hovered) {
            std::fprintf(stderr, "map_show_bench: the pointer is on no tile\n");
            return 1;
        }
        show_ms.push_back(shown);
        frame_ms.push_back(whole);
        const ImDrawData* d = ImGui::GetDrawData();
        vertices = d->TotalVtxCount;
        indices = d->TotalIdxCount;
        commands = 0;
        for (int l = 0; l < d->CmdListsCount; ++l) commands += d->CmdLists[l]->CmdBuffer.Size;
    }
    headless.reset();

    const Summary s = summary(show_ms);
    const Summary t = summary(frame_ms);
    std::printf("tree: %u entries; root laid out in %.2f ms into %zu tiles (%zu open)\n", a.tree.size(), layout_ms,
                tiles.size(), static_cast<size_t>(std::count_if(tiles.begin(), tiles.end(), [](const map::Tile& x) {
                    return x.open;
                })));
    std::printf("one frame: %d vertices, %d indices, %d draw commands\n", vertices, indices, commands);
    const std::string over = "over " + std::to_string(frames) + " frames";
    std::printf("%-24s %10s %10s %10s\n", over.c_str(), "median ms", "worst ms", "median/16ms");
    std::printf("%-24s %10.3f %10.3f %9.1f%%\n", "map::show", s.median, s.worst, 100 * s.median / 16);
    std::printf("%-24s %10.3f %10.3f %9.1f%%\n", "map::show + Render", t.median, t.worst, 100 * t.median / 16);
    return 0;
}
