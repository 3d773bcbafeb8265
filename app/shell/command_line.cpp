/*
 * Reads the four options into a CommandLine and turns it into the window's options.
 * read_command_line walks the arguments once, and each option it knows takes the next argument.
 * For --size it splits that value at its first 'x' and checks each half with size_half, so a half
 * that fails keeps its default. window_options copies the size and adds the fixed title, id and
 * minimum size.
 */
#include "app/shell/command_line.h"

#include <charconv>
#include <cmath>

#include "base/text.h"

namespace app {

std::optional<float> size_half(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // from_chars alone would also take "inf", "nan" and "nan(...)"; only
    // digits, a point and an exponent make a size.
    if (text.empty() || text.find_first_not_of("0123456789.eE+-") != std::string_view::npos) return std::nullopt;
    if (text.front() == '+' || text.front() == '-') return std::nullopt;
    float v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
    // An out-of-range value such as "1e99" makes from_chars report an error, so it is rejected
    // here.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // The negated test also rejects NaN; "0" and "0.0" fail as not above 0.
    if (!std::isfinite(v) || !(v > 0)) return std::nullopt;
    return v;
}

CommandLine read_command_line(std::span<const std::string_view> args) {
    CommandLine line;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg != "--query" && arg != "--scan" && arg != "--view" && arg != "--size") continue;
        std::optional<std::string_view> value;
        // The value is taken even when it looks like an option: "--query --scan" makes "--scan"
        // the query and skips it. Without a value, query, scan and view reset to none, while
        // --size changes nothing.
        if (i + 1 < args.size()) value = args[++i];
        if (arg == "--query") {
            line.query = value ? std::optional<std::string>(text::lossy_utf8(*value)) : std::nullopt;
        } else if (arg == "--scan") {
            line.scan = value ? std::optional<std::string>(*value) : std::nullopt;
        } else if (arg == "--view") {
            line.view = value ? View::parse(*value) : std::nullopt;
        } else if (value) {
            const size_t x = value->find('x');
            // Without a lower-case 'x' both halves stay as they were. "800x" sets only the width
            // to 800; "1200x900" sets 1200 and 900.
            if (x == std::string_view::npos) continue;
            if (auto w = size_half(value->substr(0, x))) line.width = *w;
            if (auto h = size_half(value->substr(x + 1))) line.height = *h;
        }
    }
    return line;
}

window::Options window_options(const CommandLine& line) {
    window::Options o;
    o.title = "Kestrane";
    o.app_id = std::string(APP_ID);
    // The asked size is copied without clamping: "--size 800x600" passes 800 and 600 along with
    // the minimums below.
    o.width = line.width;
    o.height = line.height;
    o.min_width = 1080;
    o.min_height = 750;
    return o;
}

}  // namespace app
