#pragma once
// Dear ImGui frames without a display: the headless context
// (tests/support/headless.h) with the theme installed and its fonts baked,
// input given through ImGuiIO. Widget and page tests draw in `frame` and look
// at what was drawn.

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>
#include <vector>

#include "app/kit/theme.h"
#include "tests/support/headless.h"

namespace testing_support {

class Frames {
public:
    explicit Frames(ImVec2 display = ImVec2(1360, 860)) : headless_(display) {
        ImGuiIO& io = headless_.io();
        // Dear ImGui's named keys stand for themselves in KeysDown.
        for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
        theme::install(headless_.context());
        headless_.bake_fonts();
    }
    Frames(const Frames&) = delete;
    Frames& operator=(const Frames&) = delete;

    ImGuiContext* context() const { return headless_.context(); }
    int atlas_width() const { return headless_.atlas_width(); }
    int atlas_height() const { return headless_.atlas_height(); }

    // One frame: `draw` runs inside a window that fills the display. Returns
    // the frame's draw data (valid until the next frame).
    ImDrawData* frame(const std::function<void()>& draw) {
        ImGui::SetCurrentContext(headless_.context());
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("##harness", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        draw();
        ImGui::End();
        ImGui::Render();
        return ImGui::GetDrawData();
    }

    // Input, taken in by the next frame.
    void move_mouse(ImVec2 to) { ImGui::GetIO().MousePos = to; }
    void press(int button = 0) { ImGui::GetIO().MouseDown[button] = true; }
    void release(int button = 0) { ImGui::GetIO().MouseDown[button] = false; }
    void type(const char* utf8) { ImGui::GetIO().AddInputCharactersUTF8(utf8); }
    void key_down(ImGuiKey key) { ImGui::GetIO().KeysDown[key] = true; }
    void key_up(ImGuiKey key) { ImGui::GetIO().KeysDown[key] = false; }
    // Keyboard navigation (off unless asked for, as in the window).
    void navigation(bool on) {
        ImGuiIO& io = ImGui::GetIO();
        io.ConfigFlags = on ? io.ConfigFlags | ImGuiConfigFlags_NavEnableKeyboard
                            : io.ConfigFlags & ~ImGuiConfigFlags_NavEnableKeyboard;
    }
    // Presses the key for one frame of `draw` and lets it go in the next.
    void tap(ImGuiKey key, const std::function<void()>& draw) {
        key_down(key);
        frame(draw);
        key_up(key);
        frame(draw);
    }
    // Moves there, presses and releases over two frames of `draw`.
    void click(ImVec2 at, const std::function<void()>& draw) {
        move_mouse(at);
        frame(draw);
        press();
        frame(draw);
        release();
        frame(draw);
    }

    // Every vertex drawn in the last frame's lists.
    static std::vector<ImDrawVert> vertices(const ImDrawData* data) {
        std::vector<ImDrawVert> out;
        for (int l = 0; l < data->CmdListsCount; ++l) {
            const ImDrawList* list = data->CmdLists[l];
            out.insert(out.end(), list->VtxBuffer.begin(), list->VtxBuffer.end());
        }
        return out;
    }

private:
    HeadlessContext headless_;
};

}  // namespace testing_support
