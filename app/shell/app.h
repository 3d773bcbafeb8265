#pragma once
// The desktop application's one object, App, and its frame function.
//
// App owns everything kept from one frame to the next: the running scan and
// the last finished Analysis, the plan, the history, the background jobs'
// receiving ends, the pages' selections and caches, the theme choice, the
// volume facts and the toast. It lives on the UI thread while the window is
// open; the window calls `ui` once per frame.
//
// Fields keep the names the rest of the application uses for them. What
// every page reads lies in App itself; what one page owns lies in that
// page's group (explore_page, search_page, reclaim_page, apps_page,
// history_page), each with one `reset` that a new Analysis calls, so the
// new tree never meets an index of the old one. A page reads and writes its
// own group and reaches the rest through App's operations. The state of the
// confirm dialog, the receipt card, the scan and the figures is grouped the
// same way, each group with a `reset` for the places that clear it.
//
// One file per page or panel defines that page's App member functions
// (sidebar.cpp, explore.cpp, ...); this header declares them, grouped by
// page. App's state and its operations (app.cpp) do no drawing and read the
// clock only through the Desktop, so tests run frames on a fake clock; the
// drawing steps of the frame are in frame.cpp.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <memory>
#include <array>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/kit/appicons.h"
#include "app/kit/brands.h"
#include "app/kit/glyphs.h"
#include "app/kit/icons.h"
#include "app/kit/map.h"
#include "app/kit/platform.h"
#include "app/kit/texture.h"
#include "app/kit/theme.h"
#include "app/model/analysis.h"
#include "app/model/history.h"
#include "app/model/plan.h"
#include "app/model/reclaim.h"
#include "app/model/scan_job.h"
#include "app/model/trash_count.h"
#include "app/shell/asks.h"
#include "app/shell/page_caches.h"
#include "app/shell/tasks.h"
#include "app/shell/view_types.h"
#include "app/shell/window.h"
#include "engine/dupes.h"
#include "system/folders.h"

namespace app {

namespace search_view {
struct Asked;
}
struct SystemPart;
class ReclaimGroups;

using Deadline = window::Deadline;

// The one action that waits for the confirm dialog.
enum class PendingAction : uint8_t { MovePlan };

// A message to the user and the instant it was shown.
struct Toast {
    std::string text;  // already in this system's wording
    Instant shown;
};

// ---- The pages' own state ------------------------------------------------

// The Search page and its results.
struct SearchPage {
    std::string search_text;
    std::optional<Instant> search_due;  // when the debounced search starts
    std::optional<Rx<SearchReply>> search_rx;
    std::optional<SearchReply> search_result;
    std::optional<Rx<WholeDiskFinds>> whole_disk_rx;
    std::vector<PathBytes> whole_disk_results;
    std::vector<bool> whole_disk_folders;  // which results were folders when the search looked
    // The box takes the keyboard focus in the next frame, its cursor after
    // the last character: its text was replaced by a click elsewhere.
    bool focus_box = false;
    search_view::HeadCache head;  // what the header shows for the text

    // Drops the running search and its result, which name nodes of the old
    // tree; the search text, when not blank, runs again on the new one.
    void reset(Instant now);
    // Drops both kinds of results and any answer of either on its way.
    void clear_results();
    // Puts the text in the box, to be searched for from `now` on.
    void search_for(std::string text, Instant now);
};

// The Reclaim page and its duplicates section.
struct ReclaimPage {
    std::set<uint8_t> expanded_groups;          // reclaim groups shown in full
    std::optional<Rx<std::vector<dupes::DupGroup>>> dupes_rx;
    std::optional<std::vector<dupes::DupGroup>> dupe_groups;
    std::optional<size_t> open_dupe_group;
    // The counters and the stop flag of the latest duplicate search; each
    // search gets its own.
    std::shared_ptr<DupesProgress> dupes_progress = std::make_shared<DupesProgress>();
    std::shared_ptr<std::atomic<bool>> dupes_stop = std::make_shared<std::atomic<bool>>(false);
    MovedPaths moved_paths;      // what receipts since the scan moved, built again when they change
    // The groups as shown, built again when what they show changes; behind
    // a pointer so that only the Reclaim page's files need their header.
    std::unique_ptr<ReclaimGroups> groups;

    ReclaimPage();
    ReclaimPage(ReclaimPage&&) noexcept;
    ReclaimPage& operator=(ReclaimPage&&) noexcept;
    ~ReclaimPage();

    // Stops the duplicate finder and drops its groups, which name nodes of
    // the old tree. The expanded groups stay.
    void reset();
};

// The Apps page and the app detail panel.
struct AppsPage {
    std::optional<Rx<std::vector<AppRow>>> apps_rx;
    std::optional<std::vector<AppRow>> apps;  // once loaded
    std::optional<size_t> selected_app;
    // The page saw a job running before any list came. Should that job end
    // without an answer, the page takes an empty list for it instead of
    // starting a new job every frame.
    bool awaiting_apps = false;

    // Whether the sidebar's Apps button asks for the list (again): none is
    // loaded, or an empty one, which a job that ended without an answer
    // also leaves.
    bool wants_list() const { return !apps || apps->empty(); }

    // Nothing here depends on a scan: the list and the selection stay.
    void reset() {}
};

// The History page.
struct HistoryPage {
    std::optional<size_t> selected_scan;  // none: the latest
    // Where history.json was last set aside this run, as the toast said it
    // (set_aside_words): shown until the program ends, as a toast may be
    // gone before it is read. Not reset: it is about the file, not a tree.
    std::optional<std::string> set_aside_note;

    void reset() { selected_scan.reset(); }
};

// ---- App's own state, in groups ------------------------------------------

// The confirm dialog: the action that waits for it and its guard.
struct ConfirmDialog {
    std::optional<PendingAction> pending_confirm;
    // Whether a frame has drawn the dialog, when the first such frame was on
    // screen (read in the frame after it), and whether the press now held
    // on its confirm button began too soon after that to be deliberate.
    struct Guard {
        bool drawn = false;
        std::optional<Instant> shown;
        bool press_early = true;
    };
    Guard guard;

    // Nothing waits for the dialog; the next one starts its guard afresh.
    void reset() {
        pending_confirm.reset();
        guard = {};
    }
};

// The receipt card that shows after a move, and the outcome of the last
// "Share the result".
struct ShownReceipt {
    std::optional<size_t> open_receipt;         // receipt of `history` whose card is shown
    std::optional<ShareOutcome> share_outcome;  // the last "Share the result"

    // Closes the card. The share's outcome stays: the History page's card
    // of the same receipt still tells it.
    void reset() { open_receipt.reset(); }
    // The history's receipts moved up by `receipts_before` (earlier records
    // read in front of them): both indices follow their receipt.
    void shift(size_t receipts_before) {
        if (open_receipt) *open_receipt += receipts_before;
        if (share_outcome) share_outcome->receipt += receipts_before;
    }
};

// The scan: the one running, the folder the next frame starts, and how the
// last one failed.
struct ScanState {
    std::optional<model::ScanJob> scan_job;
    std::optional<std::string> pending_scan;  // started by the next frame
    std::optional<std::string> scan_error;    // the last scan's failure

    // The running scan is over: its job goes. The last failure stays for
    // the status bar, as does a folder waiting for the next frame.
    void reset() { scan_job.reset(); }
    // The running scan failed: its job goes and the failure is kept.
    void fail(std::string error) {
        scan_error = std::move(error);
        scan_job.reset();
    }
};

// The figures every page shows of the disk: the home volume's facts, the
// bytes of receipt items still in the Trash, and when they were last read.
// Both are read off the frame (a volume may stop answering); the frame only
// starts the reads and takes their answers in.
// What the home volume's figures show: the texts the sidebar, Overview and
// the receipt card draw of them, and the used part of each bar in whole
// pixels at the widths the bars were last drawn. Figures that change below
// one shown step (a hundredth of a GB, a pixel) show nothing new.
struct FactsShown {
    std::string free, total, used;
    std::vector<int64_t> fills;

    bool operator==(const FactsShown&) const = default;
};
FactsShown facts_shown(const sys::VolumeFacts& v, std::span<const float> bar_widths);

struct Figures {
    Facts facts;
    uint64_t trash_bytes = 0;
    // The widths the volume's bars were drawn at last, the sidebar's and
    // Overview's (0 where not drawn yet): what a change of the figures must
    // move by a pixel to be seen.
    std::array<float, 2> bar_widths{};
    Instant last_refresh;
    // Where each receipt item is, counted on threads of its own, and what
    // it rests on.
    model::TrashCount trash_count;
    // The volume's figures being read, and whether that read replaces all
    // of `facts` (else only its figures, the last ones kept on a failure).
    std::optional<Rx<std::optional<sys::VolumeFacts>>> facts_rx;
    bool facts_whole = false;
    // Reads the figures of the volume holding a folder, on the read's own
    // thread: sys::volume_facts, or a test's.
    std::function<Result<sys::VolumeFacts>(const std::string& folder)> read_volume = sys::volume_facts;

    // How much of the figures a refresh reads again.
    enum class Refresh : uint8_t {
        // After a move or a put back: every receipt item counted, the
        // volume's facts read whole.
        AfterChange,
        // Every 5 s: each Trash looked at, and counted again only when what
        // its count rests on may have changed; only the volume's figures
        // read, the last ones kept when they cannot be.
        Periodic,
    };

    // The figures at start: nothing read yet, the facts of the volume
    // holding `home` being read, the Trash count waking the window through
    // `wake`, and a last refresh long enough before `now` that the first
    // frame refreshes.
    void reset(const std::string& home, Instant now, model::RequestFrame wake);
    // Starts reading the facts of the volume holding `home`, unless a read
    // is out; `whole` as for facts_whole. A whole read wakes the window
    // through `wake` when it answers; another only when what its figures
    // show differs from what those held when it began showed (facts_shown).
    void read_facts(const std::string& home, bool whole, model::RequestFrame wake);
    // Takes in the receipts as they stand and what the Trash count and the
    // facts' read answered; true when anything shown changed.
    bool take(const model::History& history);
    // Waits at most `max` for the facts' read to answer, and takes it in.
    void wait_for_facts(std::chrono::milliseconds max);
    // Takes in the facts' read where it answered; true when that changed
    // `facts`.
    bool take_facts();
    // Starts a refresh as `kind` says and sets `last_refresh` to `now`,
    // which restarts the period.
    void refresh(Refresh kind, const model::History& history, const std::string& home, Instant now,
                 model::RequestFrame wake);
};

// ---- The application ---------------------------------------------------

class App final : public window::Client {
public:
    // What the command line asked for.
    struct Startup {
        std::optional<std::string> scan;   // the folder to scan first; none: "/"
        std::optional<View> view;          // the first page; none: Overview
        std::optional<std::string> query;  // the search text to start with
    };

    // Starts a scan in place of model::ScanJob::start: a stand-in in tests.
    using ScanStarter = std::function<model::ScanJob(std::string root, model::RequestFrame, Instant now)>;

    // Installs the theme on the context, applies the chosen palette, loads
    // the history, reads the volume facts, starts the application-icon
    // loader and keeps what the command line asked for. Starts no scan: the
    // first frame does. Scans run as model::ScanJob::start runs them unless
    // `start_scan_job` is given. The texture factory must outlive the App.
    // history.json is read through `read_history` when given (a test's
    // failing reader), else from the file system.
    static std::unique_ptr<App> create(ImGuiContext* ctx, platform::Desktop& desktop, texture::Factory& textures,
                                       sys::Folders folders, Startup startup, ScanStarter start_scan_job = {},
                                       model::ReadFile read_history = {});

    App(const App&) = delete;
    App& operator=(const App&) = delete;
    ~App() override;

    // The frame function: takes the scan's and the jobs' answers without
    // waiting, refreshes the figures every 5 s, lays out the panels, then
    // the confirm dialog and the toast. Returns when the next frame is due.
    Deadline ui(const window::Input& input) override;

    // ---- Operations every page may call ----

    // A toast of the text in this system's wording. It replaces any toast
    // on screen and shows for 6 seconds.
    void say(std::string_view text);
    // A toast of the template in this system's wording with each "{}" filled
    // by the next value, in order. Values are data (names, paths, the
    // user's text): never reworded, shown on one line.
    void say(std::string_view templ, std::initializer_list<std::string_view> values);
    void say(std::string_view templ, std::span<const std::string_view> values);

    // Starts scanning the folder, unless a scan runs (then nothing happens
    // and false is returned). Clears the last scan error.
    bool start_scan(std::string root);

    // Shows the folder in Explore, keeping the folder shown so far on the
    // back stack when it differs. Leaves `selected` alone.
    void open_folder(uint32_t node);

    // Drops the search result and the whole-disk results, and any answer of
    // either still on its way.
    void clear_results();

    // Reclaimable bytes of the receipt items that still lie in the Trash,
    // as the Trash count last answered.
    uint64_t refresh_trash();

    // How much of the figures a refresh reads again.
    using Refresh = Figures::Refresh;
    // Starts a refresh of the figures as `kind` says (Figures::refresh) at
    // the frame's instant, which restarts the period.
    void refresh_figures(Refresh kind);

    // Writes the history to history.json in the data folder; a failure
    // leaves the previous file and says why. While the file could not be
    // read it is read again first, and nothing is written until it reads;
    // once it does, its records come before this run's, and the indices
    // kept of this run's receipts and scans move with them. A file found
    // unreadable is set aside, with a toast that names where it went (and
    // the History page, for the rest of the run); while setting it aside
    // is not answered, nothing is written and the History page says where
    // it may be. A save refused because the file would pass
    // `history_limit` says so in a toast.
    Status save_history();

    // The frame's instant, from the Desktop's clock.
    Instant now() const;
    // Asks for a frame within `after` (pages that animate or wait for time).
    void frame_after(std::chrono::milliseconds after);

    // Carries out what the pages asked for in a frame, in order, once every
    // panel is drawn; when anything was asked, the next frame comes at once
    // to show it.
    void apply(Asks&& asks);

    // ---- Panels and pages: each defined in its own file ----

    // sidebar.cpp (the mail link's parts in sidebar_view.h)
    void sidebar(const Rect& area, Asks& asks);
    void nav(View page, std::optional<size_t> count, Asks& asks);
    bool place(Icon icon, std::string_view label);
    void choose_folder();
    void feedback(bool bug_report);
    // Saves the theme choice and shows its palette.
    void pick_theme(theme::Choice choice);
    // toolbar.cpp
    void toolbar(const Rect& area, Asks& asks);
    // status.cpp
    void status(const Rect& area);
    // central.cpp: the scanning page or the page of `view`.
    void central(const Rect& area, bool show_scanning, Asks& asks);
    // empty_state.cpp
    void empty_state(const Rect& area, std::string_view title, std::string_view body, Asks& asks);
    // scanning.cpp
    void scanning(const Rect& area);
    // overview.cpp
    void overview(const Rect& area, Asks& asks);
    void overview_body(float width, Asks& asks);
    std::vector<SystemPart> system_parts(const model::Analysis& analysis) const;
    // explore.cpp
    void explore(const Rect& area, Asks& asks);
    void map_tip(const model::Analysis& analysis, uint32_t node, ImVec2 pointer, const Rect& map);
    // search.cpp
    void search_view(const Rect& area, Asks& asks);
    // results_list.cpp: below the Search page's header; what the user asks
    // of the page's own box goes into `asked`, the rest into `asks`.
    void results_list(const Rect& area, search_view::Asked& asked, Asks& asks);
    // inspector.cpp: the inspector above the plan box.
    void inspector(const Rect& area, Asks& asks);
    // reclaim.cpp
    void reclaim(const Rect& area, Asks& asks);
    // finding.cpp
    void finding_row(const model::Analysis& analysis, const Finding& finding, bool first, bool in_tool,
                     Asks& asks);
    void finding_tile(paint::Painter& painter, const Rect& rect, const model::Analysis& analysis, const Finding& finding);
    bool launcher_button(std::string_view path, Asks& asks);
    // dupes.cpp
    void dupes_section(float width, Asks& asks);
    // apps.cpp
    void apps_view(const Rect& area, Asks& asks);
    // app_detail.cpp
    void app_detail(const Rect& area, Asks& asks);
    // history.cpp
    void history_view(const Rect& area, Asks& asks);
    // Moves item `item` of receipt `receipt` back from the Trash to where it
    // was, never over anything now there; a toast tells how it went.
    void put_back(size_t receipt, size_t item);
    // plan.cpp
    void plan_add(uint32_t node);
    // plan_add of each node in order, toasts and all.
    void plan_add_all(std::span<const uint32_t> nodes);
    void plan_remove(std::string_view path);
    // Empties the plan ("Clear plan"); the plan card comes back.
    void clear_plan();
    void item_menu(const model::Analysis& analysis, uint32_t node, Asks& asks);
    void plan_box(const Rect& area, Asks& asks);
    void plan_card(float width, float height, Asks& asks);
    // confirm.cpp
    void confirm_modal();
    // receipt.cpp
    // Stores the receipt of a move, saves the history, opens its card and
    // tells the result in a toast.
    void finish_receipt(model::Receipt receipt);
    // The card of a receipt, at most `width` wide: the one `open_receipt`
    // names when it is that receipt, else the last equal one in the history.
    void receipt_card(const model::Receipt& receipt, float width, Asks& asks);
    // The card of receipt `index` of the history; nothing for an index the
    // history does not hold.
    void receipt_card(size_t index, float width, Asks& asks);
    // "Share the result" of receipt `index`: the picture drawn, put on the
    // clipboard and saved, the outcome kept in share_outcome.
    void share_result(size_t index);
    // Whether item j of receipt `receipt` lies in the Trash by the move, as
    // model::moved_to_trash tells it with the Trash count: for the share
    // card.
    std::function<bool(size_t)> moved_in(size_t receipt) const;
    // The background jobs (their bodies in tasks.cpp). Each starts a thread
    // that answers once; the frame takes the answer in.
    // A new in-use job; the answer of one still running is dropped.
    void refresh_in_use();
    // The installed-apps job, unless one runs.
    void load_apps();
    // Searches the current analysis for the trimmed text. The frame's
    // debounce calls it: a text, an analysis, no scan, no search running.
    void run_search(std::string text);
    // Searches the whole disk by the words of the search text that are not
    // keys; with no such word, a toast says so and nothing starts.
    void run_spotlight();
    // A new duplicate search of the analysis: the one running is told to
    // stop, the groups and the opened group go, the counters start from 0.
    void start_dupes(std::shared_ptr<const model::Analysis> analysis);

    // ---- State every page reads ----

    platform::Desktop& desktop;
    texture::Factory& textures;  // pictures drawn from memory: icons, logos
    const sys::Folders folders;  // the user's folders, read once at start
    ImGuiContext* const ctx;

    View view;
    ScanState scan;
    std::shared_ptr<const model::Analysis> analysis;
    std::optional<uint32_t> selected;  // the selected tree item (Explore, Search, inspector)
    model::History history;
    // The largest history.json a save writes (and reads again first while
    // the file is unread); tests lower it.
    size_t history_limit = model::MAX_HISTORY_BYTES;
    // The file system History's put back goes through; tests fail its calls.
    sys::Fs* trash_fs = &sys::Fs::real();
    // The file system saves write history.json and set it aside through;
    // tests fail its calls too.
    sys::Fs* history_fs = &sys::Fs::real();
    Figures figures;
    model::Plan plan;
    // The plan's items found gone after a scan, on their way.
    std::optional<Rx<std::vector<model::PlanItem>>> prune_rx;
    CardRows plan_card_rows;  // where the plan card lists each item
    ConfirmDialog confirm_dialog;
    ShownReceipt shown_receipt;
    std::optional<Rx<InUseSnapshot>> in_use_rx;
    std::optional<InUseSnapshot> in_use;
    std::optional<Toast> toast;
    theme::Choice theme_choice;
    unsigned palette = 0;  // the palette applied last
    appicons::Icons icons;  // the application-icon loader
    brands::Brands brands;  // logo tiles, each texture made on first use
    // Where a press drags the window: emptied as each frame starts, filled
    // by the panels as they lay out (the sidebar's top band, the toolbar's
    // empty parts); the window answers presses from the last frame's copy.
    std::vector<ImRect> drag_regions;
    std::span<const ImRect> draggable() const override { return drag_regions; }
    // The font atlas, grown with the characters of what is shown.
    glyphs::Growth glyph_growth;
    // Takes a grown font atlas in between two frames; true when it did, and
    // then nothing measured with the old one is kept.
    bool between_frames() override;

    // ---- The pages' own state ----

    ExplorePage explore_page;
    SearchPage search_page;
    ReclaimPage reclaim_page;
    AppsPage apps_page;
    HistoryPage history_page;

private:
    App(ImGuiContext* ctx, platform::Desktop& desktop, texture::Factory& textures, sys::Folders folders,
        ScanStarter start_scan_job, model::ReadFile read_history, appicons::Icons icons);

    // A toast that names where an unreadable history file was set aside,
    // when one just was, or that setting it aside was not answered, when
    // that is new.
    void tell_set_aside();
    // Whether a failed save wrote nothing because history.json would have
    // passed its size limit (save_history has then said so).
    bool refused_as_full(const Status& saved) const;

    // The frame's steps, in order.
    void start_pending_scan();
    void poll_scan();
    void poll_jobs();  // the jobs' answers, the search debounce, their frames
    void follow_palette();
    void periodic_refresh();
    void draw_panels(Asks& asks);
    void show_toast();
    // Hands the growing atlas what the frame showed that it has not seen:
    // a new analysis, the applications, what was typed.
    void notice_names();

    // Takes a finished scan in.
    void take_analysis(std::shared_ptr<const model::Analysis> a);
    // Starts looking, off the frame, for the plan's items whose paths no
    // longer resolve; the frame takes those out when the answer comes
    // (poll_prune), and leaves any item added since.
    void prune_plan();
    void poll_prune();

    ScanStarter start_scan_job_;
    model::ReadFile read_history_;
    // The words of the unsettled set-aside last told in a toast: the page
    // shows them for as long as they hold, the toast only when they change.
    std::optional<std::string> told_unsettled_;
    Deadline deadline_;
    // What notice_names last handed on.
    std::shared_ptr<const model::Analysis> noticed_analysis_;
    const AppRow* noticed_apps_ = nullptr;
    size_t noticed_app_count_ = 0;
    std::string noticed_search_;
    std::string noticed_filter_;
    // The receipts of `history` whose texts went to the glyph growth.
    size_t noticed_receipts_ = 0;
};

// ---- Layout ------------------------------------------------------------

// Which panel sits on the right.
enum class RightPanel : uint8_t { None, Inspector, AppDetail };

// The window's panels: the sidebar the full height on the left, the status
// bar and the toolbar across the rest at the bottom and the top, the right
// panel between them, the central panel in what is left.
struct Panels {
    Rect side, status, toolbar, right, central;
    RightPanel right_panel = RightPanel::None;
};

inline constexpr float SIDE_WIDTH = 224;
inline constexpr float STATUS_HEIGHT = 30;
inline constexpr float TOOLBAR_HEIGHT = 52;
inline constexpr float RIGHT_WIDTH = 316;

// The panels of a window of that size: the inspector on Explore and Search
// once an analysis exists, the app detail on Apps once the list is loaded.
Panels panel_layout(float width, float height, View view, bool has_analysis, bool has_apps);

// Whether the central panel shows the scanning page: while a scan runs,
// before any analysis exists or on the Overview.
bool show_scanning(bool scanning, bool has_analysis, View view);

// What the central panel draws: the scanning page, the page of a view, or
// the empty state in place of a page that needs an analysis.
enum class CentralPage : uint8_t { Scanning, Overview, Explore, Search, Reclaim, Apps, History, Empty };
CentralPage central_page(View view, bool has_analysis, bool show_scanning);

// The title and text of the empty state a page shows before any scan; none
// for the pages that need no analysis.
struct EmptyTexts {
    std::string_view title;
    std::string_view body;
};
std::optional<EmptyTexts> empty_texts(View view);

// ---- Small helpers for the pages ----------------------------------------

// Paints the background of one list row, under what the row draws next:
// the selection colour when selected, else the hover colour when hovered.
void row_bg(ImDrawList* painter, const Rect& row, bool hovered, bool selected);

}  // namespace app
