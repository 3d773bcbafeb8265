#pragma once
// The texts one recorded frame painted, glyphs left out, and the questions
// page tests ask of them.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/recording_painter.h"

namespace testing_support {

struct PaintedTexts {
    std::vector<RecordingPainter::Shape> texts;

    // The painter's texts, in painting order, without the icon glyphs.
    static PaintedTexts of(const RecordingPainter& painter) {
        PaintedTexts out;
        for (const auto& s : painter.of(RecordingPainter::Kind::Text)) {
            if (s.family != theme::Family::Icons) out.texts.push_back(s);
        }
        return out;
    }

    size_t count(std::string_view text) const {
        return static_cast<size_t>(std::ranges::count_if(texts, [&](const auto& s) { return s.text == text; }));
    }
    bool has(std::string_view text) const { return count(text) > 0; }
    // Every text joined by blanks, runs of blanks made one: a wrapped
    // paragraph reads as its sentence again.
    std::string joined() const {
        std::string out;
        for (const auto& s : texts) {
            for (char c : s.text + " ") {
                if (c != ' ' || (!out.empty() && out.back() != ' ')) out += c;
            }
        }
        return out;
    }
    // Where the first text equal to `text` starts: a point on it.
    std::optional<ImVec2> at(std::string_view text) const {
        for (const auto& s : texts) {
            if (s.text == text) return ImVec2(s.from.x + 3, s.from.y + 4);
        }
        return std::nullopt;
    }
};

}  // namespace testing_support
