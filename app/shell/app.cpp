// App's state and the operations on it: creation, the frame's steps that
// draw nothing, the toast, the scan's start and end, the background jobs'
// start and the frame's polls of their answers (the jobs' bodies are in
// tasks.cpp). Nothing here draws.

#include "app/shell/app.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <functional>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <type_traits>
#include <variant>

#include "app/kit/wording.h"
#include "app/model/format.h"
#include "app/model/history_texts.h"
#include "app/shell/history_view.h"
#include "app/shell/reclaim_view.h"
#include "app/shell/toolbar_view.h"
#include "base/check.h"
#include "base/text.h"

namespace app {

namespace {

// The volume figures and the Trash total are refreshed once more than this
// has passed since the last time.
constexpr auto REFRESH_PERIOD = std::chrono::seconds(5);
// How long the start waits for the home volume's figures before the first
// frame: a volume that answers draws them in it, one that does not holds
// nothing up.
constexpr auto FIRST_FACTS = std::chrono::milliseconds(100);
constexpr auto SCANNING_FRAMES = std::chrono::milliseconds(120);
// While a job is open the frame function looks for its answer this often
// (a job also asks for a frame once it has answered).
constexpr auto JOB_FRAMES = std::chrono::milliseconds(150);
// A due search is looked at this long after its instant.
constexpr auto DUE_SLACK = std::chrono::milliseconds(10);

// The palette a theme choice shows; the desktop's preference is asked only
// where the choice follows it.
unsigned palette_of(theme::Choice choice, platform::Desktop& desktop) {
    return choice.palette(choice.value == theme::Choice::System ? desktop.scheme() : theme::Scheme::Unknown);
}

// Whether something exists at the path, following symbolic links: a link
// whose target is gone does not count.
bool resolves(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The paths and titles of records added while the program runs, for the
// font atlas.
std::vector<std::string> scan_texts(const model::ScanRecord& scan) {
    std::vector<std::string> out{scan.root};
    for (const model::FolderRecord& folder : scan.folders) out.push_back(folder.path);
    return out;
}

std::vector<std::string> receipt_texts(std::span<const model::Receipt> receipts) {
    std::vector<std::string> out;
    for (const model::Receipt& receipt : receipts) {
        out.push_back(receipt.title);
        for (const model::ReceiptItem& item : receipt.items) {
            out.push_back(item.original);
            if (const std::string* in_trash = item.in_trash_path()) out.push_back(*in_trash);
        }
    }
    return out;
}

// The texts of the records read from history.json, for the font atlas:
// the growth job reads them from the file itself, since the history in
// memory is the UI thread's and copying it would cost the first frame as
// much as reading it.
glyphs::Source history_file_texts(std::string file, model::ReadFile read) {
    return [file = std::move(file), read = std::move(read)](const std::function<void(std::string_view)>& text,
                                                            const std::atomic<bool>& stop) {
        model::read_history_texts(file, read, stop, text);
    };
}

// The job's answer, once it is there; the receiving end goes with it. A job
// that ended without answering (its thread failed, or could not start)
// counts as finished too, so its end goes as well: nothing would ever come,
// and an open end would keep asking for frames and keep the job from being
// started again.
template <class Receiver>
auto take(std::optional<Receiver>& rx) -> decltype(rx->try_recv()) {
    if (!rx) return std::nullopt;
    auto answer = rx->try_recv();
    if (answer || rx->closed()) rx.reset();
    return answer;
}

}  // namespace

// ---- Small types ---------------------------------------------------------

void SearchPage::reset(Instant now) {
    search_rx.reset();
    search_result.reset();
    if (!text::trim(search_text).empty()) search_due = now;
}

void SearchPage::clear_results() {
    search_result.reset();
    search_rx.reset();
    whole_disk_results.clear();
    whole_disk_folders.clear();
    whole_disk_rx.reset();
}

void SearchPage::search_for(std::string text, Instant now) {
    search_text = std::move(text);
    search_due = now;
}

ReclaimPage::ReclaimPage() : groups(std::make_unique<ReclaimGroups>()) {}
ReclaimPage::ReclaimPage(ReclaimPage&&) noexcept = default;
ReclaimPage& ReclaimPage::operator=(ReclaimPage&&) noexcept = default;
ReclaimPage::~ReclaimPage() = default;

void ReclaimPage::reset() {
    // The running search keeps its flag, now set; the next one gets its own.
    dupes_stop->store(true);
    dupes_stop = std::make_shared<std::atomic<bool>>(false);
    dupes_rx.reset();
    dupe_groups.reset();
    open_dupe_group.reset();
    moved_paths.forget_tree();
    groups->forget();
}

Panels panel_layout(float width, float height, View view, bool has_analysis, bool has_apps) {
    const float w = std::max(width, 0.0f);
    const float h = std::max(height, 0.0f);
    const float left = std::min(SIDE_WIDTH, w);
    const float top = std::min(TOOLBAR_HEIGHT, h);
    const float bottom = std::max(top, h - STATUS_HEIGHT);
    Panels p;
    p.side = {0, 0, left, h};
    p.status = {left, bottom, w, h};
    p.toolbar = {left, 0, w, top};
    if ((view == View::Explore || view == View::Search) && has_analysis) {
        p.right_panel = RightPanel::Inspector;
    } else if (view == View::Apps && has_apps) {
        p.right_panel = RightPanel::AppDetail;
    }
    float right_edge = w;
    if (p.right_panel != RightPanel::None) {
        right_edge = std::max(left, w - RIGHT_WIDTH);
        p.right = {right_edge, top, w, bottom};
    }
    p.central = {left, top, right_edge, bottom};
    return p;
}

bool show_scanning(bool scanning, bool has_analysis, View view) {
    return scanning && (!has_analysis || view == View::Overview);
}

// ---- App's own state ----------------------------------------------------

FactsShown facts_shown(const sys::VolumeFacts& v, std::span<const float> bar_widths) {
    FactsShown shown{model::bytes(v.free), model::bytes(v.total), model::bytes(v.used), {}};
    const double total = static_cast<double>(std::max<uint64_t>(v.total, 1));
    for (const float width : bar_widths) {
        const double w = std::max(0.0f, width);
        shown.fills.push_back(std::llround(static_cast<double>(v.used) / total * w));
        shown.fills.push_back(std::llround(static_cast<double>(v.free) / total * w));
    }
    return shown;
}

void Figures::reset(const std::string& home, Instant now, model::RequestFrame wake) {
    facts = Facts{};
    facts_rx.reset();
    trash_bytes = 0;
    last_refresh = now - std::chrono::seconds(60);
    model::TrashCount::Options options;
    options.wake = wake;
    trash_count = model::TrashCount(std::move(options));
    read_facts(home, true, std::move(wake));
}

void Figures::read_facts(const std::string& home, bool whole, model::RequestFrame wake) {
    if (facts_rx) {
        // One read at a time: a volume that does not answer holds one.
        facts_whole = facts_whole || whole;
        return;
    }
    facts_whole = whole;
    // A whole read (after a move, a put back or a scan) wakes the window
    // once it is there to take. The periodic one wakes it only when what
    // the figures show changed since it began, so the new ones show at once
    // and an idle window draws no frame for figures it already shows, even
    // where other programs write and free space all the time.
    const std::optional<FactsShown> held =
        whole ? std::nullopt : std::optional(facts_shown(facts.volume, bar_widths));
    auto differs = std::make_shared<std::atomic<bool>>(whole);
    facts_rx = model::start_job<std::optional<sys::VolumeFacts>>(
        [home, read = read_volume, held, differs, widths = bar_widths] {
            const Result<sys::VolumeFacts> v = read(home);
            if (v && held && facts_shown(*v, widths) != *held) differs->store(true);
            return v ? std::optional<sys::VolumeFacts>(*v) : std::nullopt;
        },
        [wake = std::move(wake), differs](uint32_t after_ms) {
            if (wake && differs->load()) wake(after_ms);
        });
}

bool Figures::take_facts() {
    if (!facts_rx) return false;
    std::optional<std::optional<sys::VolumeFacts>> read = facts_rx->try_recv();
    if (read || facts_rx->closed()) facts_rx.reset();
    if (!read) return false;
    // A whole read that failed leaves zeros, as at start; a periodic one
    // keeps the last figures.
    if (facts_whole) facts = Facts{};
    if (*read) facts.volume = **read;
    return *read || facts_whole;
}

bool Figures::take(const model::History& history) {
    trash_count.follow(history);
    bool changed = trash_count.collect_answers();
    if (changed) trash_bytes = trash_count.bytes();
    return take_facts() || changed;
}

void Figures::wait_for_facts(std::chrono::milliseconds max) {
    const auto until = std::chrono::steady_clock::now() + max;
    while (facts_rx && std::chrono::steady_clock::now() < until && !take_facts()) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

void Figures::refresh(Refresh kind, const model::History& history, const std::string& home, Instant now,
                      model::RequestFrame wake) {
    trash_count.follow(history);
    if (kind == Refresh::Periodic) {
        // Each Trash is looked at, and counted again only when it may have
        // changed: a long history costs no more than a short one.
        trash_count.refresh();
    } else {
        trash_count.recount();
    }
    read_facts(home, kind == Refresh::AfterChange, std::move(wake));
    trash_bytes = trash_count.bytes();
    last_refresh = now;
}

// ---- Creation ------------------------------------------------------------

App::App(ImGuiContext* context, platform::Desktop& d, texture::Factory& t, sys::Folders f,
         ScanStarter start_scan_job, model::ReadFile read_history, appicons::Icons loader)
    : desktop(d),
      textures(t),
      folders(std::move(f)),
      ctx(context),
      icons(std::move(loader)),
      glyph_growth(d.frame_requester()),
      start_scan_job_(std::move(start_scan_job)),
      read_history_(std::move(read_history)) {}

App::~App() = default;

std::unique_ptr<App> App::create(ImGuiContext* ctx, platform::Desktop& desktop, texture::Factory& textures,
                                 sys::Folders folders, Startup startup, ScanStarter start_scan_job,
                                 model::ReadFile read_history) {
    // 1. Fonts, text styles and spacing.
    //    The history of step 3 is read meanwhile on a thread of the
    //    program's own priority: neither needs the other, and a long
    //    history would otherwise add its whole read to the wait for the
    //    first frame.
    const std::string history_file = model::history_path(folders.data);
    std::optional<model::History> read_ahead;
    std::jthread reader;
    try {
        reader = std::jthread([&read_ahead, &history_file, &read_history] {
            read_ahead = model::History::load_from(history_file, read_history);
        });
    } catch (const std::system_error&) {
        // No thread to be had: step 3 reads it.
    }
    theme::install(ctx);
    // 2. The theme choice and its palette.
    const theme::Choice choice = theme::Choice::load(folders.data);
    const unsigned palette = palette_of(choice, desktop);
    theme::apply(ctx, palette);
    // 3. The history. A file that will never read is set aside at once, and
    //    what earlier set-asides whose answers were lost left beside it is
    //    settled, so the user hears of it now rather than at some later
    //    save; one that failed to read for a passing reason stays where it
    //    is.
    if (reader.joinable()) reader.join();
    model::History history =
        read_ahead ? std::move(*read_ahead) : model::History::load_from(history_file, read_history);
    (void)history.set_aside(history_file);  // on failure the next save tries again
    // 4. The home volume: read with the figures below.
    // 5. The application-icon loader, which starts its index thread. The
    //    logo tiles (`brands`) start empty: each logo is made on first use.
    appicons::Icons icons = appicons::Icons::create(desktop.frame_requester());

    std::unique_ptr<App> app(
        new App(ctx, desktop, textures, std::move(folders), std::move(start_scan_job), std::move(read_history),
                std::move(icons)));
    App& a = *app;
    a.theme_choice = choice;
    a.palette = palette;
    a.history = std::move(history);
    // 6. The first frame runs the periodic refresh. The volume's facts
    //    are read off the frame from here; the first frame shows them when
    //    the volume answers soon, and does not wait for one that does not.
    const Instant now = a.now();
    a.figures.reset(a.folders.home, now, desktop.frame_requester());
    // 7. What the command line asked for.
    a.scan.pending_scan = startup.scan ? std::move(*startup.scan) : std::string("/");
    a.search_page.search_text = startup.query.value_or(std::string());
    if (startup.query) a.search_page.search_due = now;
    // 8. The duplicate finder's shared counters and stop flag are made with
    //    its page's state.
    // 9. The first page.
    a.view = startup.view.value_or(View::Overview);
    a.tell_set_aside();
    // 10. The characters of the home path and the history's paths, for the
    //     font atlas: the latter read from the file on the growth's job.
    a.glyph_growth.notice_text(a.folders.home);
    if (!a.history.scans.empty() || !a.history.receipts.empty()) {
        a.glyph_growth.notice(history_file_texts(history_file, a.read_history_));
    }
    a.noticed_receipts_ = a.history.receipts.size();
    // The copies of the receipts' items the Trash count works on are made
    // beside the first frames (a long history holds hundreds of thousands);
    // the count begins once they are.
    a.figures.trash_count.copy_receipts_ahead(a.history);
    a.figures.wait_for_facts(FIRST_FACTS);
    return app;
}

// ---- Operations ----------------------------------------------------------

Instant App::now() const { return desktop.now(); }

void App::frame_after(std::chrono::milliseconds after) {
    const Instant at = now() + after;
    if (!deadline_ || at < *deadline_) deadline_ = at;
}

void App::say(std::string_view text) { toast = Toast{platform::say(text).str(), now()}; }

void App::say(std::string_view templ, std::initializer_list<std::string_view> values) {
    say(templ, std::span<const std::string_view>(values.begin(), values.size()));
}

void App::say(std::string_view templ, std::span<const std::string_view> values) {
    toast = Toast{worded(templ, values), now()};
}

bool App::start_scan(std::string root) {
    if (scan.scan_job) return false;
    scan.scan_error.reset();
    if (start_scan_job_) {
        scan.scan_job.emplace(start_scan_job_(std::move(root), desktop.frame_requester(), now()));
    } else {
        scan.scan_job.emplace(model::ScanJob::start(std::move(root), folders, desktop.frame_requester(), now()));
    }
    return true;
}

void App::open_folder(uint32_t node) {
    explore_page.open(node);
    view = View::Explore;
}

void App::clear_results() { search_page.clear_results(); }

void App::apply(Asks&& asks) {
    if (asks.empty()) return;
    for (Ask& asked : asks) {
        std::visit(
            [this]<class A>(A& a) {
                if constexpr (std::is_same_v<A, ask::Scan>) {
                    start_scan(std::move(a.root));
                } else if constexpr (std::is_same_v<A, ask::ChooseFolder>) {
                    choose_folder();
                } else if constexpr (std::is_same_v<A, ask::Go>) {
                    view = a.view;
                } else if constexpr (std::is_same_v<A, ask::RefreshInUse>) {
                    refresh_in_use();
                } else if constexpr (std::is_same_v<A, ask::LoadApps>) {
                    load_apps();
                } else if constexpr (std::is_same_v<A, ask::Feedback>) {
                    feedback(a.bug_report);
                } else if constexpr (std::is_same_v<A, ask::PickTheme>) {
                    pick_theme(theme::Choice{static_cast<theme::Choice::Value>(a.choice)});
                } else if constexpr (std::is_same_v<A, ask::PlanAdd>) {
                    plan_add_all(a.nodes);
                } else if constexpr (std::is_same_v<A, ask::PlanRemove>) {
                    plan_remove(a.path);
                } else if constexpr (std::is_same_v<A, ask::PlanErase>) {
                    plan.remove(a.path);
                } else if constexpr (std::is_same_v<A, ask::ClearPlan>) {
                    clear_plan();
                } else if constexpr (std::is_same_v<A, ask::ConfirmMove>) {
                    confirm_dialog.pending_confirm = PendingAction::MovePlan;
                } else if constexpr (std::is_same_v<A, ask::OpenFolder>) {
                    open_folder(a.node);
                } else if constexpr (std::is_same_v<A, ask::GoBack>) {
                    go_back(explore_page, analysis ? &analysis->tree : nullptr);
                } else if constexpr (std::is_same_v<A, ask::Select>) {
                    selected = a.node;
                } else if constexpr (std::is_same_v<A, ask::ClearResults>) {
                    clear_results();
                } else if constexpr (std::is_same_v<A, ask::SearchFor>) {
                    search_page.search_for(std::move(a.text), now());
                } else if constexpr (std::is_same_v<A, ask::SearchWholeDisk>) {
                    run_spotlight();
                } else if constexpr (std::is_same_v<A, ask::Filter>) {
                    explore_page.filter_by(std::move(a.text));
                } else if constexpr (std::is_same_v<A, ask::ClearFilter>) {
                    explore_page.clear_filter();
                } else if constexpr (std::is_same_v<A, ask::MeasureBy>) {
                    explore_page.measure_by(a.measure);
                } else if constexpr (std::is_same_v<A, ask::FindDupes>) {
                    if (analysis) start_dupes(analysis);
                } else if constexpr (std::is_same_v<A, ask::StopDupes>) {
                    // The search ends early and answers with the groups it
                    // has confirmed; until then the section shows it running.
                    reclaim_page.dupes_stop->store(true);
                } else if constexpr (std::is_same_v<A, ask::PutBack>) {
                    put_back(a.receipt, a.item);
                } else if constexpr (std::is_same_v<A, ask::Share>) {
                    share_result(a.receipt);
                } else if constexpr (std::is_same_v<A, ask::CloseReceipt>) {
                    shown_receipt.reset();
                } else if constexpr (std::is_same_v<A, ask::Reveal>) {
                    desktop.reveal(a.path);
                } else if constexpr (std::is_same_v<A, ask::Preview>) {
                    desktop.preview(a.path);
                } else if constexpr (std::is_same_v<A, ask::OpenLink>) {
                    desktop.open_link(a.link);
                } else if constexpr (std::is_same_v<A, ask::OpenTrash>) {
                    desktop.open_trash();
                } else {
                    static_assert(sizeof(A) == 0, "an ask App does not carry out");
                }
            },
            asked);
    }
    // What the panels drew this frame was drawn before the asks: the next
    // frame shows what they changed.
    frame_after(std::chrono::milliseconds(0));
}

uint64_t App::refresh_trash() {
    figures.take(history);
    return figures.trash_bytes;
}

void App::refresh_figures(Refresh kind) {
    figures.refresh(kind, history, folders.home, now(), desktop.frame_requester());
}

Status App::save_history() {
    // A save may put earlier receipts before this run's.
    figures.trash_count.adopt_copies_ahead();
    const bool was_unread = history.unread.has_value();
    const size_t receipts = history.receipts.size();
    const size_t scans = history.scans.size();
    const Status saved =
        history.save_to(model::history_path(folders.data), *history_fs, read_history_, history_limit);
    if (was_unread && !history.unread) {
        // This run's records are the last ones now: whatever names one of
        // them by its index follows it.
        const size_t receipts_before = history.receipts.size() - receipts;
        const size_t scans_before = history.scans.size() - scans;
        noticed_receipts_ += receipts_before;
        glyph_growth.notice(history_file_texts(model::history_path(folders.data), read_history_));
        shown_receipt.shift(receipts_before);
        if (history_page.selected_scan) *history_page.selected_scan += scans_before;
    }
    if (noticed_receipts_ < history.receipts.size()) {
        glyph_growth.notice(receipt_texts(std::span(history.receipts).subspan(noticed_receipts_)));
        noticed_receipts_ = history.receipts.size();
    }
    if (refused_as_full(saved)) say("The history file has reached its size limit, so this change was not saved.");
    tell_set_aside();
    return saved;
}

bool App::refused_as_full(const Status& saved) const {
    return !saved && saved.error() == IoError::os(EFBIG) && history.full;
}

void App::tell_set_aside() {
    // The paths' characters go to the font atlas: the page shows them too.
    if (std::optional<std::string> words = set_aside_words(history)) {
        glyph_growth.notice_text(*words);
        history_page.set_aside_note = words;
        toast = Toast{std::move(*words), now()};
    }
    history.set_aside_as.reset();
    history.also_set_aside_as.clear();
    history.set_aside_second_names.clear();
    // Told after where something was kept: nothing is saved until it is
    // settled, which matters more.
    if (history.aside_unsettled != told_unsettled_) {
        told_unsettled_ = history.aside_unsettled;
        if (std::optional<std::string> words = aside_unsettled_note(history)) {
            glyph_growth.notice_text(*words);
            toast = Toast{std::move(*words), now()};
        }
    }
}

// ---- Starting the background jobs ---------------------------------------------------

void App::refresh_in_use() {
    in_use_rx = model::start_job<InUseSnapshot>(in_use_snapshot, desktop.frame_requester());
}

void App::load_apps() {
    if (apps_page.apps_rx) return;
    apps_page.apps_rx =
        model::start_job<std::vector<AppRow>>([home = folders.home] { return app_rows(home); }, desktop.frame_requester());
}

void App::run_search(std::string text) {
    must(analysis != nullptr);
    search_page.search_rx = model::start_job<SearchReply>(
        [text = std::move(text), searched = analysis]() mutable { return search(std::move(text), std::move(searched)); },
        desktop.frame_requester());
}

void App::run_spotlight() {
    std::string words = spotlight_words(search_page.search_text);
    if (words.empty()) {
        say("Type a name for Spotlight to look for.");
        return;
    }
    search_page.whole_disk_rx = model::start_job<WholeDiskFinds>(
        [words = std::move(words)] { return whole_disk_search(words); }, desktop.frame_requester());
}

void App::start_dupes(std::shared_ptr<const model::Analysis> searched) {
    must(searched != nullptr);
    ReclaimPage& r = reclaim_page;
    // A search still running stops and its answer goes nowhere; it keeps
    // its own flag and counters, so it cannot stop or count for this one.
    r.dupes_stop->store(true);
    r.dupes_stop = std::make_shared<std::atomic<bool>>(false);
    r.dupes_progress = std::make_shared<DupesProgress>();
    r.dupes_rx = model::start_job<std::vector<dupes::DupGroup>>(
        [searched = std::move(searched), stop = r.dupes_stop, progress = r.dupes_progress] {
            return find_dupes(*searched, *stop, *progress);
        },
        desktop.frame_requester());
    r.dupe_groups.reset();
    r.open_dupe_group.reset();
}

// ---- The frame's polls ---------------------------------------------------

// The frame's steps 3 to 5: each job's answer taken without waiting, the
// debounced search started when due, and a frame every 150 ms while a job
// is open.
void App::poll_jobs() {
    const Instant t = now();
    SearchPage& s = search_page;

    if (std::optional<InUseSnapshot> snapshot = take(in_use_rx)) in_use = std::move(*snapshot);
    if (std::optional<SearchReply> reply = take(s.search_rx)) {
        const std::string_view wanted = text::trim(s.search_text);
        if (!reply->computed_on(analysis)) {
            // Its indices name nodes of another tree: it is never shown, and
            // the text runs again on this one.
            if (!wanted.empty()) s.search_due = t;
        } else {
            // Shown even when the text changed meanwhile; the current text
            // then runs next, unless a run is already due.
            if (text::trim(reply->text) != wanted && !wanted.empty() && !s.search_due) s.search_due = t;
            s.search_result = std::move(*reply);
        }
    }
    if (std::optional<WholeDiskFinds> found = take(s.whole_disk_rx)) {
        s.whole_disk_results = std::move(found->found);
        s.whole_disk_folders = std::move(found->folders);
    }
    if (std::optional<std::vector<AppRow>> rows = take(apps_page.apps_rx)) apps_page.apps = std::move(*rows);
    if (std::optional<std::vector<dupes::DupGroup>> groups = take(reclaim_page.dupes_rx))
        reclaim_page.dupe_groups = std::move(*groups);

    // The debounced search: once due and no search runs, on a finished
    // analysis while no scan runs (else it stays due).
    if (s.search_due && t >= *s.search_due && !s.search_rx && analysis && !scan.scan_job) {
        s.search_due.reset();
        const std::string_view text = text::trim(s.search_text);
        if (text.empty()) {
            clear_results();
        } else {
            run_search(std::string(text));
            s.whole_disk_results.clear();
            s.whole_disk_folders.clear();
            selected.reset();
        }
    }
    if (s.search_due) {
        const auto left = std::max(Instant::duration::zero(), *s.search_due - t);
        frame_after(std::chrono::ceil<std::chrono::milliseconds>(left) + DUE_SLACK);
    }

    if (in_use_rx || s.search_rx || s.whole_disk_rx || apps_page.apps_rx || reclaim_page.dupes_rx)
        frame_after(JOB_FRAMES);
}

// ---- The frame's steps that draw nothing --------------------------------

void App::start_pending_scan() {
    std::optional<std::string> root = std::exchange(scan.pending_scan, std::nullopt);
    if (root) start_scan(std::move(*root));
}

void App::poll_scan() {
    if (!scan.scan_job) return;
    std::optional<model::ScanMessage> message = scan.scan_job->rx.try_recv();
    if (!message) {
        if (scan.scan_job->rx.closed()) {
            scan.reset();  // the scan thread ended without a word
        } else {
            frame_after(SCANNING_FRAMES);
        }
        return;
    }
    if (!*message) {
        scan.fail(std::move(message->error()));
        return;
    }
    if (!**message) {  // no analysis in it: as if the thread had ended
        scan.reset();
        return;
    }
    take_analysis(std::move(**message));
}

void App::take_analysis(std::shared_ptr<const model::Analysis> a) {
    history.add_scan(model::ScanRecord::of(*a));
    glyph_growth.notice(scan_texts(history.scans.back()));
    // On failure the scan is kept in memory and written with the next save.
    // Only a history file that could not be read is worth a word here (the
    // user's earlier records wait for it); save_history tells of one that
    // has reached its size limit.
    if (const Status saved = save_history(); !saved && history.unread) {
        say("This scan is not saved yet: the history file could not be read ({}).", {saved.error().text()});
    }
    analysis = std::move(a);
    // Nothing that names a node of the old tree survives it.
    selected.reset();
    explore_page.reset();
    search_page.reset(now());
    reclaim_page.reset();
    apps_page.reset();
    history_page.reset();
    prune_plan();
    scan.reset();
    figures.read_facts(folders.home, true, desktop.frame_requester());
    refresh_in_use();
}

void App::prune_plan() {
    if (plan.empty()) return;
    // The items as they are now: only these are looked at, and only what
    // was found gone of them leaves.
    std::vector<model::PlanItem> items = plan.items();
    prune_rx = model::start_job<std::vector<model::PlanItem>>(
        [items = std::move(items)]() mutable {
            std::vector<model::PlanItem> gone;
            for (model::PlanItem& item : items) {
                if (!resolves(item.path)) gone.push_back(std::move(item));
            }
            return gone;
        },
        desktop.frame_requester());
}

void App::poll_prune() {
    std::optional<std::vector<model::PlanItem>> gone = take(prune_rx);
    if (!gone || gone->empty()) return;
    plan.erase_if([&](const model::PlanItem& item) {
        return std::find(gone->begin(), gone->end(), item) != gone->end();
    });
}

void App::follow_palette() {
    const unsigned want = palette_of(theme_choice, desktop);
    if (want == palette) return;
    palette = want;
    theme::apply(ctx, want);
}

void App::periodic_refresh() {
    const Instant t = now();
    // What was answered off the frame since the last one; the thread that
    // answered asked for this frame.
    figures.take(history);
    if (t - figures.last_refresh > REFRESH_PERIOD) {
        refresh_figures(Refresh::Periodic);
        frame_after(REFRESH_PERIOD);
    } else {
        // The first instant that counts as "more than 5 s": a frame that
        // came exactly on the period's end would otherwise ask for none.
        const Instant due = figures.last_refresh + REFRESH_PERIOD + std::chrono::milliseconds(1);
        frame_after(std::chrono::duration_cast<std::chrono::milliseconds>(due - t));
    }
}

Deadline App::ui(const window::Input& input) {
    deadline_.reset();
    drag_regions.clear();
    start_pending_scan();  // 1
    poll_scan();           // 2
    poll_jobs();           // 3-5
    poll_prune();
    icons.poll(textures);  // 6
    follow_palette();      // 7
    for (const window::KeyPress& k : input.keys) {  // 8
        // The confirm dialog takes every key while it is open.
        if (k.key == 'f' && k.ctrl && !confirm_dialog.pending_confirm) view = View::Search;
    }
    periodic_refresh();  // 9
    Asks asks;
    draw_panels(asks);  // 10
    apply(std::move(asks));
    confirm_modal();     // 11
    show_toast();        // 12
    notice_names();
    return deadline_;
}

void App::notice_names() {
    if (analysis != noticed_analysis_) {
        noticed_analysis_ = analysis;
        if (analysis) glyph_growth.notice(analysis);
    }
    const AppRow* apps = apps_page.apps ? apps_page.apps->data() : nullptr;
    const size_t count = apps_page.apps ? apps_page.apps->size() : 0;
    if (apps != noticed_apps_ || count != noticed_app_count_) {
        noticed_apps_ = apps;
        noticed_app_count_ = count;
        std::vector<std::string> texts;
        for (size_t i = 0; i < count; ++i) {
            const AppRow& row = apps[i];
            texts.push_back(row.info.name);
            texts.push_back(row.info.path);
            for (const PathBytes& left : row.leftovers) texts.push_back(left.first);
        }
        if (!texts.empty()) glyph_growth.notice(std::move(texts));
    }
    if (search_page.search_text != noticed_search_) {
        noticed_search_ = search_page.search_text;
        glyph_growth.notice_text(noticed_search_);
    }
    if (explore_page.filter_text != noticed_filter_) {
        noticed_filter_ = explore_page.filter_text;
        glyph_growth.notice_text(noticed_filter_);
    }
}

bool App::between_frames() {
    if (!glyph_growth.between_frames(ctx)) return false;
    // Widths measured with the old atlas's glyphs no longer hold.
    plan_card_rows = CardRows{};
    explore_page.children_cache.list.reset();
    explore_page.tile_cache.list.reset();
    return true;
}

}  // namespace app
