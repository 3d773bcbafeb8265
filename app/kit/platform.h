#pragma once
// This system's wording. The application's texts are written in Mac words
// ("Show in Finder", "this Mac"); everything drawn goes through `say`, which
// rewrites them through one fixed table of pairs.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "app/kit/theme.h"

namespace platform {

struct Pair {
    std::string_view find;
    std::string_view replace;  // empty: the matched text is removed
};

// Tried in this order at every position: where one pair's text contains
// another's, the longer comes first.
extern const std::array<Pair, 20> WORDING;

// Said text: the given text itself when nothing was replaced (no copy), or
// the rewritten text. The given text must outlive a borrowed result.
class Said {
public:
    explicit Said(std::string_view borrowed) : borrowed_(borrowed) {}
    explicit Said(std::string owned) : owned_(std::move(owned)) {}

    std::string_view view() const { return owned_ ? std::string_view(*owned_) : borrowed_; }
    operator std::string_view() const { return view(); }
    const char* begin() const { return view().data(); }
    const char* end() const { return view().data() + view().size(); }
    bool replaced() const { return owned_.has_value(); }

private:
    std::string_view borrowed_;
    std::optional<std::string> owned_;
};

// The text with each matching pair replaced. A pair matches where its text
// starts, byte for byte, with no letter or number (ICU: Alphabetic, or
// general category N) right after it nor at the end of what is already
// written before it.
Said say(std::string_view text);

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

// The system's name for display: PRETTY_NAME of the os-release file without
// its surrounding double quotes, or "unknown".
std::string os_version(const std::string& os_release = "/etc/os-release");

}  // namespace platform
