// kestrane_gui: opens the window and shows the application in it.

#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/kit/portal.h"
#include "app/kit/theme.h"
#include "app/shell/window.h"
#include "system/folders.h"

namespace {

// The window's content until the pages exist: the theme the user chose, on
// an empty page.
class Shell : public window::Client {
public:
    Shell(ImGuiContext* ctx, const std::string& data_dir) : ctx_(ctx) {
        theme::install(ctx_);
        choice_ = theme::Choice::load(data_dir);
        applied_ = choice_.palette(desktop_.scheme());
        theme::apply(ctx_, applied_);
    }

    void ui() override {
        // "system" follows the desktop while the program runs.
        const unsigned want = choice_.palette(desktop_.scheme());
        if (want != applied_) {
            theme::apply(ctx_, want);
            applied_ = want;
        }
        const ImGuiViewport* view = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(view->Pos);
        ImGui::SetNextWindowSize(view->Size);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
        ImGui::Begin("##page", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoBringToFrontOnFocus);
        ImGui::End();
        ImGui::PopStyleVar(2);
    }

private:
    ImGuiContext* ctx_;
    portal::SchemeWatcher desktop_;
    theme::Choice choice_;
    unsigned applied_ = 0;
};

}  // namespace

int main() {
    const window::Options options;
    const std::string data_dir = sys::data_dir();
    auto ran = window::run(options, [&](ImGuiContext* ctx) { return std::make_unique<Shell>(ctx, data_dir); });
    if (!ran) {
        std::fprintf(stderr, "Error: %s\n", ran.error().c_str());
        return 1;
    }
    return 0;
}
