#pragma once
// Frames that draw one page of the App alone, across the whole window,
// recording what the kit paints, so a test finds a text where it was drawn
// and clicks it there.
//
//   PageFrames p{f, [&](app::Asks& asks) { f.app().empty_state(area, "Title", "Body.", asks); }};
//   p.frame();
//   p.click("Scan Home");   // moves the pointer there, presses, releases
//
// What the page asks for is carried out by the App right after it is drawn,
// as the frame function does. A test that reads the asks instead keeps them
// out of `draw`'s list.

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "app/kit/widgets.h"
#include "app/shell/asks.h"
#include "tests/support/app_fixture.h"
#include "tests/support/recording_painter.h"

namespace testing_support {

struct PageFrames {
    AppFixture& f;
    std::function<void(app::Asks&)> draw;
    RecordingPainter painter;

    void frame() {
        ImGui::SetCurrentContext(f.context());
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("##page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        painter.clear();
        app::Asks asks;
        {
            widgets::PaintInto into(painter);
            draw(asks);
        }
        f.app().apply(std::move(asks));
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

// Whether the ask adds to the plan or takes from it.
inline bool plan_ask(const app::Ask& a) {
    return std::holds_alternative<app::ask::PlanAdd>(a) || std::holds_alternative<app::ask::PlanRemove>(a);
}

// The nodes the asks add to the plan, in order.
inline std::vector<uint32_t> plan_adds(const app::Asks& asks) {
    std::vector<uint32_t> out;
    for (const app::Ask& a : asks) {
        if (const auto* add = std::get_if<app::ask::PlanAdd>(&a)) {
            out.insert(out.end(), add->nodes.begin(), add->nodes.end());
        }
    }
    return out;
}

// The paths the asks take out of the plan, in order.
inline std::vector<std::string> plan_removals(const app::Asks& asks) {
    std::vector<std::string> out;
    for (const app::Ask& a : asks) {
        if (const auto* removal = std::get_if<app::ask::PlanRemove>(&a)) out.push_back(removal->path);
    }
    return out;
}

}  // namespace testing_support
