#pragma once
// What the inspector shows, worked out from plain values without drawing:
// which item it describes, its chip, rule id, title and path, the figures,
// which plan control and which opener its action row holds, the facts, the
// evidence and every note. The panel (inspector.cpp) paints what this gives.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/analysis.h"
#include "app/model/history.h"
#include "app/model/plan.h"
#include "app/model/reclaim.h"
#include "app/model/trash_count.h"
#include "engine/meaning.h"
#include "engine/rules.h"

namespace app {

struct InUseSnapshot;

// A text of the system and the palette colour it is drawn in.
struct Tinted {
    std::string_view text;
    size_t colour = 0;
};

// The chip of a meaning and the badge of a rule's class.
Tinted meaning_chip(Meaning meaning);
Tinted class_badge(RuleClass rule_class);

// The first element of the action row.
enum class PlanControl : uint8_t {
    None,     // a refused item: no plan control at all
    InTrash,  // the "In the Trash" badge
    Toggle,   // the plan toggle of a planned path
    State,    // the state line of an item inside a planned folder
    Add,      // "Add to plan"
};

// The last element of the action row.
enum class Opener : uint8_t {
    None,     // the folder Explore shows
    Open,     // another folder: show it in Explore
    Preview,  // anything else: open it in the default program
};

// One evidence line: a caption and the rule's text.
struct Evidence {
    std::string_view caption;
    std::string_view text;
};

// Everything the inspector shows of one node.
struct Inspected {
    uint32_t node = 0;
    std::string path;  // the full path, as stored: what the openers are given
    bool root = false;
    std::optional<Tinted> chip;  // none for the scan root
    std::string_view rule_id;    // the covering rule's id; empty when none covers it
    std::string title;           // data, on one line
    std::string shown_path;      // data, on one line: "~" for home, the root's as stored
    uint64_t on_disk = 0;
    uint64_t back = 0;
    std::string_view back_caption;  // "You'd get back" or "You'd get back, at least"
    PlanControl control = PlanControl::None;
    Opener opener = Opener::None;
    std::optional<std::string_view> refusal;  // the reason below the row
    std::optional<uint64_t> items;            // a folder's descendants
    int64_t modified = 0;
    std::optional<std::string_view> size_caption;  // the logical size's caption when it differs
    uint64_t logical = 0;
    bool unreadable = false;
    std::vector<Evidence> evidence;  // only lines with a text
    std::string_view command;        // empty: no command lines
    std::optional<Tinted> badge;     // the class badge when a rule covers it
    bool in_use = false;
    bool no_rule = false;
    std::vector<std::string> links;  // linking paths, "~" for home, one line each
};

// What the inspector area holds: the hint, one item, or nothing.
struct InspectorShown {
    bool hint = false;  // Search with nothing selected
    std::optional<Inspected> item;
};

// What the inspector reads of the App.
struct InspectorInputs {
    const model::Analysis* analysis = nullptr;
    bool search = false;              // the Search page (else Explore)
    std::optional<uint32_t> selected;
    uint32_t folder = 0;              // the folder Explore shows
    const model::Plan* plan = nullptr;  // none: an empty plan
    const model::History* history = nullptr;
    const InUseSnapshot* in_use = nullptr;  // none until the first snapshot
    // The Trash count: a line whose move could not be told is in the Trash
    // only where it finds it there. None: never.
    const model::TrashCount* trash_count = nullptr;
};

InspectorShown inspect(const InspectorInputs& in);

// Whether the history holds a receipt made at or after `scanned_at` with an
// item still in the Trash (as recorded, not looked at; a line whose move
// could not be told, where `count` finds it there) that was `path` or one
// of its folders.
bool trashed_since(const model::History& history, const model::TrashCount* count, int64_t scanned_at,
                   std::string_view path);

}  // namespace app
