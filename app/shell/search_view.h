#pragma once
// What the Search page and its results list show, worked out from plain
// values: the conditions the text was read as, the completions and their
// caption, the status line, the marks after a result's name and its
// figures. Nothing here draws (but `pill`); the page (search.cpp,
// results_list.cpp) paints what these give.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/kit/widgets.h"
#include "app/model/analysis.h"
#include "app/model/history.h"
#include "app/model/plan.h"
#include "app/model/reclaim.h"
#include "app/shell/page_caches.h"
#include "engine/query.h"

namespace app {
struct SearchReply;
}

namespace app::search_view {

// An example offered under an empty box: what it reads, and the search text
// it sets.
struct Example {
    std::string_view label;
    std::string_view text;
};
inline constexpr std::array<Example, 8> EXAMPLES = {{
    {"Large files", "files over 1gb"},
    {"Videos over 500 MB", "videos over 500mb"},
    {"Old downloads", "in downloads older than 6 months"},
    {"Installers", "installers"},
    {"Archives", "archives over 50mb"},
    {"Not opened in a year", "files over 100mb older than a year"},
    {"Screenshots", "name:screenshot*"},
    {"Project folders", "is:developer kind:folder size>500m"},
}};

// One line of the help box under an empty box.
struct HelpLine {
    std::string_view name;
    std::string_view text;
};
inline constexpr std::array<HelpLine, 5> HELP = {{
    {"Kinds", "videos, photos, audio, archives, installers, documents, screenshots, folders"},
    {"Size", "big, huge, over 1gb, under 10mb, size>500m"},
    {"Age", "old, recent, older than 6 months, not opened in a year, older:1y"},
    {"Place", "in downloads, on the desktop, in documents, in:~/code"},
    {"Keys", "ext:mov,mp4  kind:folder  is:developer  name:*.dmg  back>1g"},
}};

// A problem of the parse as shown: the key the user typed, quoted at its
// start, stays as typed; only the explanation after it is in this system's
// wording.
std::string problem_text(std::string_view problem);

// What the status strip says, from the first that applies: a search
// running, the whole-disk search running or its answer, the reply's first
// problem, its count, text, place and time. In this system's wording, the
// user's text and the place as they are.
struct StatusFacts {
    bool searching = false;          // the search job runs
    bool asking = false;             // the whole-disk search runs
    size_t whole_disk_found = 0;     // entries of its answer
    const SearchReply* reply = nullptr;  // the last reply on this analysis
    uint64_t node_count = 0;         // of the analysis's tree
    std::string_view place;          // place_name of the scanned folder
};
std::string status(const StatusFacts& facts);

// The mark after a result's name: "  · in the Trash" when a receipt made
// since the scan moved it or a folder holding it to the Trash and it was
// not put back (moved_within, `count` being the Trash count), else
// "  · in plan" when it or a folder holding it is planned, else nothing. In
// this system's wording.
std::string mark(const model::Analysis& analysis, const model::History& history, const model::TrashCount* count,
                 const model::Plan& plan, std::string_view path);

// The four figures of a result row.
struct Figures {
    std::string on_disk;
    std::string comes_back;
    std::string items;  // a folder's descendants, "1" for anything else
    std::string modified;
};
Figures figures(const Node& node);

// What the page asks of its own box and results while it draws, carried
// out once the page is drawn in the order of the fields. What it asks of
// the rest of the application goes with the frame's other asks.
struct Asked {
    std::optional<std::string> new_text;  // replaces the search text
    bool run_now = false;                 // search without waiting
    bool clear = false;                   // the results list's Clear
};

// The clickable pill of conditions, completions and examples at the layout
// cursor: the text in proportional 13 (drawn as it stands), the icon at its
// right end when given, accent colours for conditions. Its identity is the
// text under the ID stack.
widgets::Response pill(std::string_view text, Icon icon, bool accent);

}  // namespace app::search_view
