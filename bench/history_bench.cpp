// What the History page costs a frame with a long history: 60 scans of one
// folder and 60 receipts, the newest of 10,000 items that all still lie in
// a real Trash (each a file and its info record), the others of 5 items.
// Prints the median and worst time of the whole page drawn in a headless
// frame, at the top of the page and scrolled into the middle of the large
// receipt, each also as a share of a frame at 60 Hz.
//
//   history_bench [FRAMES]    default 200

#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/frames.h"
#include "app/shell/app.h"
#include "tests/support/headless_app.h"

namespace {

constexpr double FRAME_MS = 1000.0 / 60.0;

using bench::Figures;
using bench::measure;

void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    char dir[] = "/tmp/kestrane-history-bench-XXXXXX";
    if (!::mkdtemp(dir)) return 1;
    const std::string root(dir);
    const std::string home = root + "/home";
    const std::string trash = root + "/xdg/Trash";
    std::filesystem::create_directories(home + "/work");
    std::filesystem::create_directories(trash + "/files");
    std::filesystem::create_directories(trash + "/info");
    const sys::Folders folders{home, root + "/xdg", root + "/data"};

    const int64_t now = ::time(nullptr);
    model::History history;
    for (int64_t i = 0; i < 60; ++i) {
        model::ScanRecord s;
        s.root = home;
        s.at = now - (60 - i) * 3600;
        s.alloc = 50'000'000'000 + static_cast<uint64_t>(i) * 100'000'000;
        for (int f = 0; f < 200; ++f) {
            s.folders.push_back({home + "/work/f" + std::to_string(f), 30'000'000 + static_cast<uint64_t>(f * i) * 1'000'000, 0});
        }
        history.scans.push_back(std::move(s));
    }
    auto item_at = [&](const std::string& name) {
        model::ReceiptItem item;
        item.original = home + "/work/" + name;
        item.trashed = trash + "/files/" + name;
        item.reclaim = 1'000'000;
        item.alloc = 1'000'000;
        item.outcome = "Moved to the Trash";
        return item;
    };
    for (int r = 0; r < 59; ++r) {
        model::Receipt receipt{now - 7200 + r, "Reclaim", {}};
        for (int i = 0; i < 5; ++i) receipt.items.push_back(item_at("old" + std::to_string(r * 5 + i)));
        history.receipts.push_back(std::move(receipt));
    }
    model::Receipt large{now, "Reclaim", {}};
    for (int i = 0; i < 10'000; ++i) {
        const std::string name = "item" + std::to_string(i);
        write(trash + "/files/" + name, "x");
        write(trash + "/info/" + name + ".trashinfo",
              "[Trash Info]\nPath=" + home + "/work/" + name + "\nDeletionDate=2025-03-07T09:05:00\n");
        large.items.push_back(item_at(name));
    }
    history.receipts.push_back(std::move(large));

    auto h = std::make_unique<testing_support::HeadlessApp>(
        testing_support::HeadlessApp::Start{folders, app::App::Startup{}});
    ImGuiIO& io = h->io();
    app::App* app = &h->app();
    app->history = std::move(history);
    // The page draws where the Trash count found each item: counted once,
    // as after a move, before any frame is measured.
    app->refresh_figures(app::Figures::Refresh::AfterChange);
    if (!app->figures.trash_count.wait_idle(std::chrono::minutes(5))) {
        std::fprintf(stderr, "history_bench: the Trash count never ended\n");
        return 1;
    }
    app->figures.take(app->history);
    if (app->figures.trash_count.state(app->history, app->history.receipts.size() - 1, 0) !=
        model::TrashState::InTrash) {
        std::fprintf(stderr, "history_bench: the large receipt's items are not found in the Trash\n");
        return 1;
    }

    float scroll = 0;
    float content = 0;
    const auto frame = [&] {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::SetNextWindowScroll(ImVec2(0, scroll));
        ImGui::Begin("##page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        app::Asks asks;  // none: nothing is clicked
        app->history_view(app::Rect{0, 0, io.DisplaySize.x, io.DisplaySize.y}, asks);
        content = ImGui::GetCurrentWindow()->ContentSize.y;
        ImGui::End();
        ImGui::Render();
    };
    frame();
    frame();
    const Figures top = measure(frames, frame);
    scroll = 150'000;
    frame();
    const Figures middle = measure(frames, frame);

    std::printf("history page, 60 scans, 60 receipts (10,000 + 59 x 5 items), content %.0f high\n", content);
    std::printf("%-26s %9s %9s %9s\n", "frame", "median ms", "worst ms", "of 60 Hz");
    std::printf("%-26s %9.3f %9.3f %8.1f%%\n", "top of the page", top.median_ms, top.worst_ms,
                100 * top.median_ms / FRAME_MS);
    std::printf("%-26s %9.3f %9.3f %8.1f%%\n", "inside the large receipt", middle.median_ms, middle.worst_ms,
                100 * middle.median_ms / FRAME_MS);

    h.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return 0;
}
