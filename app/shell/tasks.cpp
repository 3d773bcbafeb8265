// The background jobs: in-use paths, installed applications, search,
// whole-disk search and duplicates; and the frame's polls of their answers.

#include "app/shell/tasks.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include "app/shell/app.h"
#include "base/check.h"
#include "base/text.h"
#include "engine/portable.h"
#include "engine/query.h"
#include "engine/scan.h"
#include "system/processes.h"

namespace app {

namespace {

using namespace std::chrono_literals;

// While a job is open the frame function looks for its answer this often
// (a job also asks for a frame once it has answered).
constexpr auto JOB_FRAMES = 150ms;
// A due search is looked at this long after its instant.
constexpr auto DUE_SLACK = 10ms;
// The smallest file the duplicate finder compares.
constexpr uint64_t DUPES_MIN_SIZE = 1'000'000;
// A folder is measured with this many listing threads.
constexpr size_t MEASURE_THREADS = 2;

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

// Whether the word is a key term (size>1g, ext:pdf, ...) rather than a
// name.
bool is_key(std::string_view word) { return word.find_first_of(":<>") != std::string_view::npos; }

}  // namespace

bool SearchReply::computed_on(const std::shared_ptr<const model::Analysis>& analysis) const {
    if (!analysis) return false;
    return !source.owner_before(analysis) && !analysis.owner_before(source);
}

// ---- The job bodies ------------------------------------------------------

Measure measure(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return {};
    const int64_t mtime = st.st_mtime;
    if (!S_ISDIR(st.st_mode)) {
        const uint64_t alloc = static_cast<uint64_t>(std::max<blkcnt_t>(st.st_blocks, 0)) * 512;
        return {alloc, alloc, mtime};
    }
    const ScanOptions options{.threads = MEASURE_THREADS, .stay_on_device = true};
    const Result<Tree> tree = scan::scan(path, std::make_shared<const PortableReader>(), options);
    if (!tree) return {0, 0, mtime};
    const Node& root = tree->node(0);
    return {root.alloc, root.reclaim, mtime};
}

InUseSnapshot in_use_snapshot() { return InUseSnapshot{sys::busy_paths(), {}}; }

std::vector<AppRow> app_rows(const std::string& home) {
    const std::vector<std::string> running = sys::running_app_paths();
    std::vector<AppRow> rows;
    for (sys::AppInfo& info : sys::installed_apps(home)) {
        AppRow row;
        row.size = measure(info.path).alloc;
        for (std::string& path : sys::app_leftovers(home, info)) {
            const uint64_t alloc = measure(path).alloc;
            if (alloc > 0) row.leftovers.emplace_back(std::move(path), alloc);
        }
        row.running = std::find(running.begin(), running.end(), info.path) != running.end();
        row.info = std::move(info);
        rows.push_back(std::move(row));
    }
    return rows;
}

SearchReply search(std::string text, std::shared_ptr<const model::Analysis> analysis) {
    must(analysis != nullptr);
    const auto start = std::chrono::steady_clock::now();
    const Query query = Query::parse(text, analysis->home);
    const auto since_1970 = std::chrono::system_clock::now().time_since_epoch();
    const int64_t now = std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since_1970).count());
    query::Matches found = query.run(analysis->tree, analysis->meanings, now, SEARCH_LIMIT);
    SearchReply reply;
    reply.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    reply.text = std::move(text);
    reply.matches = std::move(found.indices);
    reply.total = found.total;
    reply.problems = query.problems;
    reply.source = analysis;
    return reply;
}

std::string spotlight_words(std::string_view search_text) {
    std::string out;
    size_t at = 0;
    while (at < search_text.size()) {
        // Skip white space, then take the word up to the next white space,
        // keeping its bytes as they are.
        size_t next = at;
        if (text::is_white_space(text::next_code_point(search_text, next))) {
            at = next;
            continue;
        }
        const size_t begin = at;
        size_t end = next;
        while (end < search_text.size()) {
            size_t after = end;
            if (text::is_white_space(text::next_code_point(search_text, after))) break;
            end = after;
        }
        const std::string_view word = search_text.substr(begin, end - begin);
        if (!is_key(word)) {
            if (!out.empty()) out += ' ';
            out += word;
        }
        at = end;
    }
    return out;
}

std::vector<PathBytes> whole_disk_search(const std::string& /*words*/) {
    // The candidates a system-wide index of file names would give: this
    // system has none.
    const std::vector<std::string> candidates;
    std::vector<PathBytes> found;
    for (const std::string& path : candidates) found.emplace_back(path, measure(path).alloc);
    std::stable_sort(found.begin(), found.end(), [](const PathBytes& a, const PathBytes& b) { return a.second > b.second; });
    return found;
}

std::vector<dupes::DupGroup> find_dupes(const model::Analysis& analysis, const std::atomic<bool>& stop,
                                        DupesProgress& progress) {
    return dupes::find(analysis.tree, analysis.home, DUPES_MIN_SIZE, stop, [&progress](uint64_t done, uint64_t total) {
        progress.done.store(done);
        progress.total.store(total);
    });
}

// ---- Starting the jobs ---------------------------------------------------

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
    search_page.whole_disk_rx = model::start_job<std::vector<PathBytes>>(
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
    if (std::optional<std::vector<PathBytes>> found = take(s.whole_disk_rx)) s.whole_disk_results = std::move(*found);
    if (std::optional<std::vector<AppRow>> rows = take(apps_page.apps_rx)) apps_page.apps = std::move(*rows);
    if (std::optional<std::vector<dupes::DupGroup>> groups = take(reclaim_page.dupes_rx))
        reclaim_page.dupe_groups = std::move(*groups);

    // The debounced search: once due and no search runs, on a finished
    // analysis while no scan runs (else it stays due).
    if (s.search_due && t >= *s.search_due && !s.search_rx && analysis && !scan_job) {
        s.search_due.reset();
        const std::string_view text = text::trim(s.search_text);
        if (text.empty()) {
            clear_results();
        } else {
            run_search(std::string(text));
            s.whole_disk_results.clear();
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

}  // namespace app
