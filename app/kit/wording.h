#pragma once
// This system's wording. The application's texts are written in Mac words
// ("Show in Finder", "this Mac"); everything drawn goes through `say`, which
// rewrites them through one fixed table of pairs. Plain text in, plain text
// out: nothing here draws.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "system/os_release.h"

namespace platform {

struct Pair {
    std::string_view find;
    std::string_view replace;  // empty: the matched text is removed
};

// Tried in this order at every position: where one pair's text contains
// another's, the longer comes first.
extern const std::array<Pair, 25> WORDING;

// Said text: the given text itself when nothing was replaced (no copy), or
// the rewritten text. The given text must outlive a borrowed result, and the
// text is only reachable from a Said that is kept in a variable: a view of a
// temporary Said would dangle once the Said is gone, so none can be taken.
class Said {
public:
    explicit Said(std::string_view borrowed) : borrowed_(borrowed) {}
    explicit Said(std::string owned) : owned_(std::move(owned)) {}

    std::string_view view() const& { return owned_ ? std::string_view(*owned_) : borrowed_; }
    std::string_view view() const&& = delete;
    operator std::string_view() const& { return view(); }
    operator std::string_view() const&& = delete;
    const char* begin() const& { return view().data(); }
    const char* end() const& { return view().data() + view().size(); }
    bool replaced() const { return owned_.has_value(); }
    // The text as an owned string, also from a temporary.
    std::string str() const& { return std::string(view()); }
    std::string str() && { return owned_ ? std::move(*owned_) : std::string(borrowed_); }

private:
    std::string_view borrowed_;
    std::optional<std::string> owned_;
};

// The text with each matching pair replaced. A pair matches where its text
// starts, byte for byte, with no letter or number (ICU: Alphabetic, or
// general category N) right after it nor at the end of what is already
// written before it. At each position only the pairs whose text starts with
// that byte are tried, so no position costs more than WORDING.size()
// comparisons.
Said say(std::string_view text);

// The system's name for display (PRETTY_NAME of /etc/os-release), or
// "unknown".
inline std::string os_version() { return sys::os_version(); }

namespace detail {
// How many pair texts `say` compares against while rewriting the text.
size_t comparisons(std::string_view text);
}  // namespace detail

}  // namespace platform
