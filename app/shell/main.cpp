// kestrane_gui: opens the window and shows the application in it.

#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "app/kit/map_paint.h"
#include "app/model/scan_job.h"
#include "app/shell/desktop.h"
#include "app/shell/look.h"
#include "app/shell/window.h"
#include "system/folders.h"

namespace {

// The window's content until the pages exist: the theme the user chose, the
// scan of the folder given with --scan, started by the first frame and
// followed until it ends, and then the disk map of what it found: a click
// selects a tile, a double click on a folder shows that folder.
class Shell : public window::Client {
public:
    Shell(ImGuiContext* ctx, sys::Folders folders, std::optional<std::string> scan)
        : folders_(std::move(folders)), look_(ctx, folders_.data, desktop_), pending_scan_(std::move(scan)) {}

    void ui() override {
        if (pending_scan_) {
            scan_ = model::ScanJob::start(std::move(*pending_scan_), folders_, desktop_.frame_requester(),
                                          desktop_.now());
            pending_scan_.reset();
        }
        if (scan_) {
            if (auto message = scan_->rx.try_recv()) {
                if (*message) shown_ = MapShown{std::move(**message)};
                scan_.reset();
            } else if (scan_->rx.closed()) {
                scan_.reset();
            } else {
                desktop_.request_frame(120);
            }
        }
        look_.follow();
        const ImGuiViewport* view = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(view->Pos);
        ImGui::SetNextWindowSize(view->Size);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
        ImGui::Begin("##page", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoBringToFrontOnFocus);
        // What a click changed shows in the next frame.
        if (shown_ && shown_->draw()) desktop_.request_frame(0);
        ImGui::End();
        ImGui::PopStyleVar(2);
    }

private:
    const sys::Folders folders_;
    // The map of the finished scan over the page, laid out again only when
    // the folder or the page's size changes.
    struct MapShown {
        std::shared_ptr<const model::Analysis> analysis;
        uint32_t folder = 0;
        std::optional<uint32_t> selected;
        std::optional<uint32_t> laid_out;  // the folder the tiles show, in `laid_in`
        map::Rect laid_in;
        std::vector<map::Tile> tiles;

        // Whether a click changed the selection or the folder.
        bool draw() {
            const ImVec2 at = ImGui::GetCursorScreenPos();
            const ImVec2 room = ImGui::GetContentRegionAvail();
            const map::Rect area{at.x, at.y, at.x + room.x, at.y + room.y};
            if (laid_out != folder || laid_in.x0 != area.x0 || laid_in.y0 != area.y0 || laid_in.x1 != area.x1 ||
                laid_in.y1 != area.y1) {
                tiles = map::layout(analysis->tree, folder, area, map::ALLOCATED, 3);
                laid_out = folder;
                laid_in = area;
            }
            const map::MapResponse r = map::show(*analysis, tiles, selected, area);
            if (r.clicked) selected = r.clicked;
            if (r.opened) {
                folder = *r.opened;
                selected.reset();
            }
            return r.clicked || r.opened;
        }
    };

    app::SdlDesktop desktop_;
    app::Look look_;
    std::optional<std::string> pending_scan_;
    // Dropped with the window while it may still run: its thread finishes on
    // its own and its message goes nowhere.
    std::optional<model::ScanJob> scan_;
    std::optional<MapShown> shown_;
};

}  // namespace

int main(int argc, char** argv) {
    const window::Options options;
    std::optional<std::string> scan;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--scan") == 0) {
            scan = i + 1 < argc ? std::optional<std::string>(argv[++i]) : std::nullopt;
        }
    }
    // The only place the application reads the user's folders.
    const sys::Folders folders = sys::Folders::current();
    auto ran = window::run(options, [&](ImGuiContext* ctx) { return std::make_unique<Shell>(ctx, folders, scan); });
    if (!ran) {
        std::fprintf(stderr, "Error: %s\n", ran.error().c_str());
        return 1;
    }
    return 0;
}
