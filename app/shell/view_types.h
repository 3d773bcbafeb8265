#pragma once
// The small types and text helpers the shell's pages and their view models
// share: the application's id, the pages, rectangles, the size measure, the
// home volume's facts, the last share's outcome, the Explore page's state,
// and the helpers that put data on one line of text. Nothing here draws or needs the App, so a view model and its tests
// include this rather than the App's header.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/kit/map.h"
#include "app/model/jobs.h"
#include "system/folders.h"

namespace app {

// The application's id: the window's class on X11 and its app id on Wayland,
// by which the desktop matches it to its desktop entry.
inline constexpr std::string_view APP_ID = "org.kestrane.Kestrane";

using Instant = model::Instant;

// A rectangle in the window's pixels: minimum corner (x0, y0), maximum
// corner (x1, y1).
using Rect = map::Rect;

// The six pages, in the order of the sidebar.
struct View {
    enum Value : uint8_t { Overview = 0, Explore = 1, Search = 2, Reclaim = 3, Apps = 4, History = 5 };
    Value value = Overview;

    constexpr View() = default;
    constexpr View(Value v) : value(v) {}  // NOLINT: a View is its value
    bool operator==(const View&) const = default;

    // The page's name as the sidebar shows it: "Overview", "Explore", ...
    std::string_view name() const;
    // The page whose name ("overview", "explore", ...) equals the text, ASCII
    // letters compared without regard to case; the whole text must match.
    static std::optional<View> parse(std::string_view text);
};

// Which size the map and the lists measure.
enum class SizeMeasure : uint8_t { OnDisk = 0, ComesBack = 1 };

// What the application shows of the home folder's volume.
struct Facts {
    std::vector<std::pair<std::string, uint64_t>> system_items;  // nothing fills it on this system
    sys::VolumeFacts volume;                                    // zeros when it cannot be read
    uint64_t extra = 0;                                         // 0 on this system

    // The facts of the volume holding `home`.
    static Facts read(const std::string& home);
};

// What the last "Share the result" did: for which receipt, by its index in
// the history (two receipts can share a second, never an index), and
// whether the picture was saved and whether it reached the clipboard.
struct ShareOutcome {
    size_t receipt = 0;
    std::expected<std::string, std::string> saved;  // the picture's path, or why it was not saved
    bool copied = false;
};

// Explore's sorted children: the key (folder, measure) and the list; with
// them the children the filter leaves, under the filter's key (trimmed,
// lower-cased). Dropping `list` drops both.
struct ChildrenCache {
    uint32_t folder = 0;
    SizeMeasure measure = SizeMeasure::OnDisk;
    std::optional<std::vector<uint32_t>> list;
    std::string filter;
    std::vector<uint32_t> shown;
};

// The disk map's last layout: the key (node, rectangle, measure) and its tiles.
struct TileCache {
    uint32_t node = 0;
    Rect rect;
    SizeMeasure measure = SizeMeasure::OnDisk;
    std::optional<std::vector<map::Tile>> list;
};

// The Explore page, with the toolbar's crumbs and filter.
struct ExplorePage {
    uint32_t folder = 0;               // the folder shown; 0 is the scan root
    std::vector<uint32_t> back_stack;  // folders to go back to, the most recent last
    std::string filter_text;
    SizeMeasure size_measure = SizeMeasure::OnDisk;
    ChildrenCache children_cache;
    TileCache tile_cache;
    std::optional<uint32_t> map_menu_node;  // node of the map's open item menu
    std::optional<uint32_t> list_menu_node;  // node of the list's open item menu; none closes it

    // Back at the root of a new tree: folder, back stack, caches, menu.
    void reset();
    // Shows the folder, keeping the one shown so far on the back stack when
    // it differs.
    void open(uint32_t node);
    // Sorts the children and lays the map out again in the next frame:
    // what the tree's items show changed (moved to the Trash, put back).
    void drop_layout();
    // Filters the children again in the next frame: the filter's text was
    // edited in place.
    void filter_edited();
    // Empties the filter, as filter_edited after an edit.
    void clear_filter();
    // The filter's text as the toolbar's field edited it.
    void filter_by(std::string text) {
        filter_text = std::move(text);
        filter_edited();
    }
    // The map and the lists measure by `measure` from the next frame; the
    // caches hold the measure in their keys, so they follow by themselves.
    void measure_by(SizeMeasure measure) { size_measure = measure; }
};

// Bytes shown as text on one line: invalid UTF-8 as U+FFFD, and control
// characters (line breaks, tabs, ...) as U+FFFD too, so that a name never
// breaks a line or a layout.
std::string one_line(std::string_view bytes);

// The template with each "{}" filled by the next value as `one_line` shows
// it; a "{}" past the last value stays as it is.
std::string fill(std::string_view templ, std::initializer_list<std::string_view> values);
std::string fill(std::string_view templ, std::span<const std::string_view> values);
// fill of the template in this system's wording: the template is reworded,
// the values never are.
std::string worded(std::string_view templ, std::initializer_list<std::string_view> values);
std::string worded(std::string_view templ, std::span<const std::string_view> values);

}  // namespace app
