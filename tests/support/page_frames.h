#pragma once
// Frames that draw one page of the App alone, across the whole window,
// recording what the kit paints, so a test finds a text where it was drawn
// and clicks it there.
//
//   PageFrames p{f, [&] { f.app().empty_state(area, "Title", "Body."); }};
//   p.frame();
//   p.click("Scan Home");   // moves the pointer there, presses, releases

#include <imgui.h>

#include <functional>
#include <optional>
#include <string_view>

#include <gtest/gtest.h>

#include "app/kit/widgets.h"
#include "tests/support/app_fixture.h"
#include "tests/support/recording_painter.h"

namespace testing_support {

struct PageFrames {
    AppFixture& f;
    std::function<void()> draw;
    RecordingPainter painter;

    void frame() {
        ImGui::SetCurrentContext(f.context());
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("##page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        painter.clear();
        {
            widgets::PaintInto into(painter);
            draw();
        }
        ImGui::End();
        ImGui::Render();
    }
    // The top-left corner of the first painting of the text, after a frame.
    std::optional<ImVec2> text_at(std::string_view text) const {
        for (const auto& s : painter.of(RecordingPainter::Kind::Text)) {
            if (s.text == text) return s.from;
        }
        return std::nullopt;
    }
    // Clicks the text where a fresh frame paints it.
    void click(std::string_view text) {
        frame();
        const std::optional<ImVec2> at = text_at(text);
        ASSERT_TRUE(at) << text;
        ImGuiIO& io = f.io();
        io.MousePos = ImVec2(at->x + 2, at->y + 4);
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
    }
};

}  // namespace testing_support
