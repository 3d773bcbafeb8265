// The shared view types' few operations and the one-line text helpers.

#include "app/shell/view_types.h"

#include <algorithm>

#include "app/kit/wording.h"
#include "base/text.h"

namespace app {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string_view View::name() const {
    static constexpr std::string_view NAMES[] = {"Overview", "Explore", "Search", "Reclaim", "Apps", "History"};
    // A value outside the six falls back to "Overview".
    return NAMES[value < std::size(NAMES) ? value : 0];
}

std::optional<View> View::parse(std::string_view text) {
    // Each page is tried in order; the lengths are compared first because std::equal with three
    // iterators reads as far into `text` as `name` is long.
    for (uint8_t v = Overview; v <= History; ++v) {
        const std::string_view name = View(static_cast<Value>(v)).name();
        if (name.size() != text.size()) continue;
        if (std::equal(name.begin(), name.end(), text.begin(),
                       [](char a, char b) { return ascii_lower(a) == ascii_lower(b); }))
            return View(static_cast<Value>(v));
    }
    return std::nullopt;
}

Facts Facts::read(const std::string& home) {
    Facts f;
    // When the volume cannot be read, the volume facts keep their zero defaults.
    if (Result<sys::VolumeFacts> v = sys::volume_facts(home)) f.volume = *v;
    return f;
}

void ExplorePage::reset() {
    folder = 0;
    back_stack.clear();
    drop_layout();
    map_menu_node.reset();
    list_menu_node.reset();
}

void ExplorePage::open(uint32_t node) {
    // Opening the folder already shown leaves the back stack untouched, so Back never returns to
    // the same folder.
    if (node == folder) return;
    back_stack.push_back(folder);
    folder = node;
}

void ExplorePage::drop_layout() {
    // Resetting the children list also drops the filtered children, which are keyed together with
    // it.
    children_cache.list.reset();
    tile_cache.list.reset();
}

void ExplorePage::filter_edited() { children_cache.list.reset(); }

void ExplorePage::clear_filter() {
    filter_text.clear();
    filter_edited();
}

std::string one_line(std::string_view bytes) {
    const std::string shown = text::lossy_utf8(bytes);
    std::string out;
    out.reserve(shown.size());
    // Control characters are single bytes in UTF-8; no other sequence holds
    // bytes below 0x20 or 0x7f.
    for (const char c : shown) {
        // The cast stops a signed char from making bytes of 0x80 and above count as controls;
        // those bytes belong to multi-byte sequences and are kept.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            out += "\uFFFD";
        } else {
            out += c;
        }
    }
    return out;
}

std::string fill(std::string_view templ, std::initializer_list<std::string_view> values) {
    return fill(templ, std::span<const std::string_view>(values.begin(), values.size()));
}

std::string fill(std::string_view templ, std::span<const std::string_view> values) {
    std::string out;
    auto next = values.begin();
    size_t at = 0;
    while (at < templ.size()) {
        const size_t hole = templ.find("{}", at);
        // Filling stops at the first missing hole or missing value: any extra values are ignored,
        // and any holes past the last value are copied as they are.
        if (hole == std::string_view::npos || next == values.end()) break;
        out.append(templ.substr(at, hole - at));
        out += one_line(*next++);
        at = hole + 2;
    }
    // Whatever follows the last filled hole is appended verbatim.
    out.append(templ.substr(std::min(at, templ.size())));
    return out;
}

std::string worded(std::string_view templ, std::initializer_list<std::string_view> values) {
    return worded(templ, std::span<const std::string_view>(values.begin(), values.size()));
}

std::string worded(std::string_view templ, std::span<const std::string_view> values) {
    // Only the template is reworded; the values are inserted afterwards, so they never are.
    const platform::Said said = platform::say(templ);
    return fill(said.view(), values);
}

}  // namespace app
