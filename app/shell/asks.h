#pragma once
// What the user asked for while the pages drew: the changes to App's shared
// state and the operations with effects (the plan, the scan, the page shown,
// the history, the desktop). Pages only gather them; App applies them once
// every panel is drawn, in the order they were asked, so nothing drawn in a
// frame reads a field that changed halfway through it, and several asks of
// one frame (two adds, say) keep their order and their toasts.
//
// What only one page reads (its scroll, hover and selection, the text box's
// own buffer, a popup opening) is no ask: the page keeps that itself.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/shell/view_types.h"

namespace app {

namespace ask {

// Starts scanning the folder (nothing happens while a scan runs).
struct Scan {
    std::string root;
};
// Opens the folder picker and scans what it gives, showing Explore.
struct ChooseFolder {};
// Shows another page.
struct Go {
    View view;
};
// A fresh snapshot of what is in use.
struct RefreshInUse {};
// Loads the installed applications.
struct LoadApps {};
// Opens a mail draft of feedback or of a bug report.
struct Feedback {
    bool bug_report = false;
};
// Makes the theme choice (a theme::Choice::Value) the saved and shown one.
struct PickTheme {
    uint8_t choice = 0;
};

// Adds the nodes to the plan in order, toasts and all.
struct PlanAdd {
    std::vector<uint32_t> nodes;
};
// Takes the plan item of the path out.
struct PlanRemove {
    std::string path;
};
// Takes the plan item of the path out as the plan's own lists do: a
// receipt card on screen stays.
struct PlanErase {
    std::string path;
};
// Empties the plan.
struct ClearPlan {};
// Opens the confirm dialog for moving the plan.
struct ConfirmMove {};

// Shows the folder in Explore.
struct OpenFolder {
    uint32_t node = 0;
};
// Explore's "Back": the folder shown before.
struct GoBack {};
// Selects the item, or nothing.
struct Select {
    std::optional<uint32_t> node;
};
// Drops the search results and any on their way.
struct ClearResults {};
// Puts the text in the search box, to be searched for now.
struct SearchFor {
    std::string text;
};
// Searches the whole disk by the words of the search text.
struct SearchWholeDisk {};
// Explore's filter text, as edited.
struct Filter {
    std::string text;
};
// Empties Explore's filter.
struct ClearFilter {};
// Explore's sizes by this measure.
struct MeasureBy {
    SizeMeasure measure;
};
// A new duplicate search of the analysis.
struct FindDupes {};
// Stops the running duplicate search early.
struct StopDupes {};

// Puts item `item` of receipt `receipt` back from the Trash.
struct PutBack {
    size_t receipt = 0;
    size_t item = 0;
};
// "Share the result" of the receipt.
struct Share {
    size_t receipt = 0;
};
// Closes the receipt card.
struct CloseReceipt {};

// The desktop: shows the item in the file manager, previews it, opens a
// link, opens the Trash.
struct Reveal {
    std::string path;
};
struct Preview {
    std::string path;
};
struct OpenLink {
    std::string link;
};
struct OpenTrash {};

}  // namespace ask

using Ask = std::variant<ask::Scan, ask::ChooseFolder, ask::Go, ask::RefreshInUse, ask::LoadApps, ask::Feedback,
                         ask::PickTheme, ask::PlanAdd, ask::PlanRemove, ask::PlanErase, ask::ClearPlan,
                         ask::ConfirmMove, ask::OpenFolder, ask::GoBack, ask::Select, ask::ClearResults,
                         ask::SearchFor, ask::SearchWholeDisk, ask::Filter, ask::ClearFilter, ask::MeasureBy,
                         ask::FindDupes, ask::StopDupes, ask::PutBack, ask::Share, ask::CloseReceipt, ask::Reveal,
                         ask::Preview, ask::OpenLink, ask::OpenTrash>;

// The asks of one frame, in the order they were made.
using Asks = std::vector<Ask>;

}  // namespace app
