#pragma once
// A label in this system's wording: the text `platform::say` gives, styled
// by its caller (family, size, colour) and drawn as one unformatted item.

#include <optional>
#include <string>
#include <string_view>

#include "app/kit/theme.h"

namespace platform {

// A label's text in this system's wording with its own styling; callers
// style it further and draw it with `label`.
struct Rich {
    std::string text;
    std::optional<theme::Family> family;  // none: the body style's family
    float size = 0;                       // 0: the body style's size
    std::optional<theme::Rgba> colour;    // none: the style's text colour

    Rich&& in(theme::Family f) && {
        family = f;
        return std::move(*this);
    }
    Rich&& sized(float s) && {
        size = s;
        return std::move(*this);
    }
    Rich&& coloured(theme::Rgba c) && {
        colour = c;
        return std::move(*this);
    }
};
Rich rich(std::string&& text);
Rich rich(const std::string& text);
Rich rich(std::string_view text);
inline Rich rich(const char* text) { return rich(std::string_view(text)); }

// Draws the label at the cursor as one unformatted text item.
void label(const Rich& text);

}  // namespace platform
