#pragma once
// Dear ImGui frames without a display: a context with the theme installed and
// its font atlas built on the CPU, input given through ImGuiIO. Widget and
// page tests draw in `frame` and look at what was drawn.

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>
#include <vector>

#include "app/kit/theme.h"

namespace testing_support {

class Frames {
public:
    explicit Frames(ImVec2 display = ImVec2(1360, 860)) : ctx_(ImGui::CreateContext()) {
        ImGui::SetCurrentContext(ctx_);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DisplaySize = display;
        io.DeltaTime = 1.0f / 60;
        // As the window's renderer: a window may hold more than 65,536
        // vertices (16-bit indices with vertex offsets).
        io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
        // Dear ImGui's named keys stand for themselves in KeysDown.
        for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
        theme::install(ctx_);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
        atlas_width_ = w;
        atlas_height_ = h;
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
    }
    ~Frames() { ImGui::DestroyContext(ctx_); }
    Frames(const Frames&) = delete;
    Frames& operator=(const Frames&) = delete;

    ImGuiContext* context() const { return ctx_; }
    int atlas_width() const { return atlas_width_; }
    int atlas_height() const { return atlas_height_; }

    // One frame: `draw` runs inside a window that fills the display. Returns
    // the frame's draw data (valid until the next frame).
    ImDrawData* frame(const std::function<void()>& draw) {
        ImGui::SetCurrentContext(ctx_);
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
    ImGuiContext* ctx_;
    int atlas_width_ = 0;
    int atlas_height_ = 0;
};

}  // namespace testing_support
