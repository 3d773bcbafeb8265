// The desktop application's command line, read without a window: each
// option, what a bad value leaves, and the window size it comes to.

#include "app/shell/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

using app::View;
using namespace std::string_view_literals;

namespace {

// Hands the arguments straight to app::read_command_line, so each case's list is read from its
// first element as an option, with no program name in front.
app::CommandLine read(const std::vector<std::string_view>& args) { return app::read_command_line(args); }

}  // namespace

// Each case gives the expected scan folder, page, query and size, and every case is read on its
// own. The cases show a pattern: a trailing --scan, --view or --query with no value leaves that
// option unset even after a good earlier value, but a trailing --size leaves the earlier size. A
// later --size replaces only the halves it reads well, so "1600x1000" then "1200x" gives 1200 by
// 1000.
TEST(CommandLine, Options) {
    struct Case {
        const char* name;
        std::vector<std::string_view> args;
        std::optional<std::string> scan;
        std::optional<View> view;
        std::optional<std::string> query;
        // The size the command line falls back to, kept by every case that stops before giving
        // width and height.
        float width = 1360, height = 860;
    };
    const Case cases[] = {
        {"nothing", {}, {}, {}, {}},
        {"a folder", {"--scan", "/data"}, "/data", {}, {}},
        {"a later folder wins", {"--scan", "/data", "--scan", "/home"}, "/home", {}, {}},
        {"a folder named like an option", {"--scan", "--view", "reclaim"}, "--view", {}, {}},
        {"scan without a value", {"--scan", "/data", "--scan"}, {}, {}, {}},
        {"a page in any case", {"--view", "REClaim"}, {}, View::Reclaim, {}},
        {"no such page", {"--view", "settings"}, {}, {}, {}},
        {"view without a value", {"--view", "apps", "--view"}, {}, {}, {}},
        {"a query in one argument", {"--query", "videos over 1gb"}, {}, {}, "videos over 1gb"},
        {"an empty query", {"--query", ""}, {}, {}, ""},
        {"query without a value", {"--query"}, {}, {}, {}},
        {"other arguments are ignored", {"--help", "file.txt", "--Scan", "/x", "-scan", "/y"}, {}, {}, {}},
        {"options together", {"--view", "history", "--scan", "/a", "--query", "old", "--size", "1500x900"}, "/a",
         View::History, "old", 1500, 900},
        // Sizes: a half counts only when all of it is a finite number above 0.
        {"a size", {"--size", "1600x1000"}, {}, {}, {}, 1600, 1000},
        {"capital X", {"--size", "1600X1000"}, {}, {}, {}, 1360, 860},
        {"no x", {"--size", "1600"}, {}, {}, {}, 1360, 860},
        {"width not a number", {"--size", "abcx900"}, {}, {}, {}, 1360, 900},
        {"no height", {"--size", "1600x"}, {}, {}, {}, 1600, 860},
        {"smaller than the window may be", {"--size", "800x600"}, {}, {}, {}, 800, 600},
        {"infinite width", {"--size", "infx900"}, {}, {}, {}, 1360, 900},
        {"not-a-number width", {"--size", "nanx900"}, {}, {}, {}, 1360, 900},
        {"negative width", {"--size", "-5x900"}, {}, {}, {}, 1360, 900},
        {"zero width", {"--size", "0x900"}, {}, {}, {}, 1360, 900},
        {"trailing letters", {"--size", "12abcx900"}, {}, {}, {}, 1360, 900},
        {"a second x", {"--size", "1600x1000x5"}, {}, {}, {}, 1600, 860},
        {"beyond float", {"--size", "1e40x900"}, {}, {}, {}, 1360, 900},
        {"fractions and exponents", {"--size", "1.5e3x+900.5"}, {}, {}, {}, 1500, 900.5f},
        {"larger than the display", {"--size", "5000x5000"}, {}, {}, {}, 5000, 5000},
        {"size without a value", {"--size", "1600x1000", "--size"}, {}, {}, {}, 1600, 1000},
        {"a later size, half by half", {"--size", "1600x1000", "--size", "1200x"}, {}, {}, {}, 1200, 1000},
        // Arguments that are not UTF-8.
        {"a folder keeps its bytes", {"--scan", "/data/caf\xE9"}, "/data/caf\xE9", {}, {}},
        {"a query gets U+FFFD", {"--query", "caf\xE9"}, {}, {}, "caf\uFFFD"},
        {"a page name that is not UTF-8", {"--view", "\xC5xplore"}, {}, {}, {}},
    };
    // Folders keep their raw bytes, while a query has bad UTF-8 replaced with U+FFFD, so scan and
    // query are checked separately.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const app::CommandLine line = read(c.args);
        EXPECT_EQ(line.scan, c.scan);
        EXPECT_EQ(line.view, c.view);
        EXPECT_EQ(line.query, c.query);
        // Exact float comparison holds because every expected size, 900.5 included, is exactly
        // representable.
        EXPECT_EQ(line.width, c.width);
        EXPECT_EQ(line.height, c.height);
    }
}

// A page name matches only as a whole word, ignoring case. Leading or trailing spaces, prefixes,
// extra letters, a non-ASCII capital and an embedded NUL all give no page.
TEST(CommandLine, ViewNames) {
    struct Case {
        std::string_view text;
        std::optional<View> want;
    };
    // The "APPS\0"sv literal keeps the NUL inside the view's length, so the parser must see five
    // bytes rather than stop at four.
    const Case cases[] = {
        {"overview", View::Overview}, {"Explore", View::Explore}, {"SEARCH", View::Search},
        {"reClaim", View::Reclaim},   {"apps", View::Apps},       {"History", View::History},
        {"", std::nullopt},           {" apps", std::nullopt},    {"apps ", std::nullopt},
        {"app", std::nullopt},        {"appsx", std::nullopt},    {"histor", std::nullopt},
        {"\u0130tems", std::nullopt}, {"APPS\0"sv, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(View::parse(c.text), c.want);
    }
}

// The title, app id and 1080 by 750 minimum are fixed for every command line. initial_size caps
// the asked size at the display's usable area when one is known, then raises it to the minimum.
// The minimum beats the display, so 5000x5000 on a 1024 by 700 display gives 1080 by 750.
TEST(CommandLine, WindowOptionsAndTheSizeTheyGive) {
    struct Case {
        const char* name;
        std::vector<std::string_view> args;
        // With no display known, nothing caps the size, so 5000 by 5000 stays as asked.
        std::optional<window::Size> display;  // the display's usable area
        int width, height;
    };
    const Case cases[] = {
        {"default", {}, window::Size{1920, 1200}, 1360, 860},
        {"asked", {"--size", "1600x1000"}, window::Size{1920, 1200}, 1600, 1000},
        {"never below the minimum", {"--size", "800x600"}, window::Size{1920, 1200}, 1080, 750},
        {"infinite width", {"--size", "infx900"}, window::Size{1920, 1200}, 1360, 900},
        {"a second x", {"--size", "1600x1000x5"}, window::Size{1920, 1200}, 1600, 860},
        {"the display's size at most", {"--size", "5000x5000"}, window::Size{1600, 1000}, 1600, 1000},
        {"no display known", {"--size", "5000x5000"}, std::nullopt, 5000, 5000},
        {"a display below the minimum", {"--size", "5000x5000"}, window::Size{1024, 700}, 1080, 750},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The command line is read first, then turned into window options, then sized against the
        // display, as at startup.
        const window::Options o = app::window_options(read(c.args));
        EXPECT_EQ(o.title, "Kestrane");
        EXPECT_EQ(o.app_id, app::APP_ID);
        EXPECT_EQ(o.min_width, 1080);
        EXPECT_EQ(o.min_height, 750);
        const window::Size s = window::initial_size(o, c.display);
        EXPECT_EQ(s.width, c.width);
        EXPECT_EQ(s.height, c.height);
    }
}
