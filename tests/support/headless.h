#pragma once
// A Dear ImGui context without a display, set up as the window sets up its
// own: no layout or log file, a 60 Hz frame, a renderer that takes more than
// 65,536 vertices in one list (16-bit indices with vertex offsets), and the
// font atlas baked on the CPU with a texture id, so frames can render. The
// tests' frame harnesses, the acceptance twin and the benchmarks all start
// from this one.
//
//   testing_support::HeadlessContext h(ImVec2(1360, 860));
//   theme::install(h.context());   // or App::create(h.context(), ...)
//   h.bake_fonts();                // after the fonts are added

#include <imgui.h>

#include <cstdint>

namespace testing_support {

class HeadlessContext {
public:
    explicit HeadlessContext(ImVec2 display = ImVec2(1360, 860)) : ctx_(ImGui::CreateContext()) {
        ImGui::SetCurrentContext(ctx_);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DisplaySize = display;
        io.DeltaTime = 1.0f / 60;
        io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    }
    ~HeadlessContext() { ImGui::DestroyContext(ctx_); }
    HeadlessContext(const HeadlessContext&) = delete;
    HeadlessContext& operator=(const HeadlessContext&) = delete;

    ImGuiContext* context() const { return ctx_; }
    // The context's input and settings, the context made current.
    ImGuiIO& io() const {
        ImGui::SetCurrentContext(ctx_);
        return ImGui::GetIO();
    }

    // Bakes the fonts added so far and gives the atlas a texture id.
    void bake_fonts() {
        ImGuiIO& in = io();
        unsigned char* pixels = nullptr;
        in.Fonts->GetTexDataAsAlpha8(&pixels, &atlas_width_, &atlas_height_);
        in.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
    }
    // The atlas's size as last baked.
    int atlas_width() const { return atlas_width_; }
    int atlas_height() const { return atlas_height_; }

private:
    ImGuiContext* ctx_;
    int atlas_width_ = 0;
    int atlas_height_ = 0;
};

}  // namespace testing_support
