#pragma once
// What a kit widget painted in one headless frame, shape by shape, and the
// measures tests compare it with.

#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <functional>
#include <ostream>
#include <string_view>
#include <vector>

#include "app/kit/widgets.h"
#include "tests/support/frame_harness.h"
#include "tests/support/recording_painter.h"

// Colours in failure messages as their four bytes.
namespace theme {
inline void PrintTo(const Rgba& c, std::ostream* os) {
    *os << "(" << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ", " << int{c.a} << ")";
}
}  // namespace theme

namespace testing_support {

// The size of the text laid out on one line in the family at the em size.
inline ImVec2 extent(theme::Family family, float em, std::string_view text) {
    const theme::Font f = theme::font(family, em);
    return f.face->CalcTextSizeA(f.size, FLT_MAX, 0, text.data(), text.data() + text.size());
}

// The texts painted, without the icons' glyphs (or only those).
inline std::vector<RecordingPainter::Shape> texts(const RecordingPainter& p, bool glyphs) {
    std::vector<RecordingPainter::Shape> out;
    for (const RecordingPainter::Shape& s : p.of(RecordingPainter::Kind::Text)) {
        if ((s.family == theme::Family::Icons) == glyphs) out.push_back(s);
    }
    return out;
}

struct Seen {
    RecordingPainter painted;
    ImGuiMouseCursor cursor = ImGuiMouseCursor_None;
};

// One frame of `draw` laid out from `at`, with the pointer at `pointer`
// (after a frame in which Dear ImGui finds the pointer there), as painted.
inline Seen seen(Frames& frames, ImVec2 at, ImVec2 pointer, const std::function<void()>& draw) {
    auto placed = [&] {
        ImGui::SetCursorScreenPos(at);
        draw();
    };
    frames.move_mouse(pointer);
    frames.frame(placed);
    Seen out;
    {
        widgets::PaintInto into(out.painted);
        frames.frame(placed);
    }
    out.cursor = ImGui::GetMouseCursor();
    return out;
}

}  // namespace testing_support
