// The background jobs' bodies: in-use paths, installed applications,
// search, whole-disk search and duplicates. App starts them and polls their
// answers (app.cpp).

#include "app/shell/tasks.h"

#include <sys/stat.h>

#include <algorithm>

#include "base/check.h"
#include "base/text.h"
#include "engine/portable.h"
#include "engine/query.h"
#include "engine/scan.h"
#include "system/processes.h"

namespace app {

namespace {

// The smallest file the duplicate finder compares.
constexpr uint64_t DUPES_MIN_SIZE = 1'000'000;
// A folder is measured with this many listing threads.
constexpr size_t MEASURE_THREADS = 2;

// Whether the word is a key term (size>1g, ext:pdf, ...) rather than a
// name.
bool is_key(std::string_view word) { return word.find_first_of(":<>") != std::string_view::npos; }

}  // namespace

bool SearchReply::computed_on(const std::shared_ptr<const model::Analysis>& analysis) const {
    // A null analysis never matches.
    if (!analysis) return false;
    // Neither pointer owning before the other means they share one control block, so an expired
    // reply does not match a later analysis that happens to sit at the same address.
    return !source.owner_before(analysis) && !analysis.owner_before(source);
}

// ---- The job bodies ------------------------------------------------------

Measure measure(const std::string& path) {
    struct stat st;
    // A path that cannot be looked up yields all zeros, its time included.
    if (::lstat(path.c_str(), &st) != 0) return {};
    const int64_t mtime = st.st_mtime;
    if (!S_ISDIR(st.st_mode)) {
        // st_blocks counts 512-byte units; a negative count is clamped to 0, and for a file the
        // allocated and reclaimed bytes are the same value.
        const uint64_t alloc = static_cast<uint64_t>(std::max<blkcnt_t>(st.st_blocks, 0)) * 512;
        return {alloc, alloc, mtime};
    }
    // stay_on_device keeps the scan from crossing into other mounted volumes below the folder.
    const ScanOptions options{.threads = MEASURE_THREADS, .stay_on_device = true};
    const Result<Tree> tree = scan::scan(path, std::make_shared<const PortableReader>(), options);
    // A folder whose scan fails still reports its modification time from lstat.
    if (!tree) return {0, 0, mtime};
    const Node& root = tree->node(0);
    return {root.alloc, root.reclaim, mtime};
}

// Only busy paths are filled; the list of open applications stays empty.
InUseSnapshot in_use_snapshot() { return InUseSnapshot{sys::busy_paths(), {}}; }

std::vector<AppRow> app_rows(const std::string& home) {
    const std::vector<std::string> running = sys::running_app_paths();
    std::vector<AppRow> rows;
    for (sys::AppInfo& info : sys::installed_apps(home)) {
        AppRow row;
        // Each application is measured, and so is each of its leftover paths; only leftovers with
        // a non-zero size are kept, so missing ones drop out.
        row.size = measure(info.path).alloc;
        for (std::string& path : sys::app_leftovers(home, info)) {
            const uint64_t alloc = measure(path).alloc;
            if (alloc > 0) row.leftovers.emplace_back(std::move(path), alloc);
        }
        // Running means the exact path string appears among the running applications' paths.
        row.running = std::find(running.begin(), running.end(), info.path) != running.end();
        row.info = std::move(info);
        rows.push_back(std::move(row));
    }
    return rows;
}

SearchReply search(std::string text, std::shared_ptr<const model::Analysis> analysis) {
    // Precondition: the analysis must be non-null.
    must(analysis != nullptr);
    // The steady clock times both the parse and the run; it is read again once the run has
    // finished.
    const auto start = std::chrono::steady_clock::now();
    const Query query = Query::parse(text, analysis->home);
    const auto since_1970 = std::chrono::system_clock::now().time_since_epoch();
    // Whole seconds of wall-clock time, clamped at 0 so that a clock set before 1970 cannot give a
    // negative value; this is what query.run receives as now.
    const int64_t now = std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since_1970).count());
    query::Matches found = query.run(analysis->tree, analysis->meanings, now, SEARCH_LIMIT);
    SearchReply reply;
    reply.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    reply.text = std::move(text);
    reply.matches = std::move(found.indices);
    reply.total = found.total;
    reply.problems = query.problems;
    // Stored into a weak_ptr, so the reply does not keep the analysis alive.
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
        // next_code_point advances `next` past one code point, so the white space test is made per
        // code point rather than per byte.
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
        // Example: "  big  ext:pdf report" yields "big report": the key word is skipped and the
        // runs of white space collapse into single spaces.
        if (!is_key(word)) {
            if (!out.empty()) out += ' ';
            out += word;
        }
        at = end;
    }
    return out;
}

WholeDiskFinds whole_disk_search(const std::string& /*words*/) {
    // The candidates a system-wide index of file names would give: this
    // system has none.
    const std::vector<std::string> candidates;
    WholeDiskFinds out;
    for (const std::string& path : candidates) out.found.emplace_back(path, measure(path).alloc);
    // A stable sort keeps paths of equal size in the order the candidates gave them.
    std::stable_sort(out.found.begin(), out.found.end(),
                     [](const PathBytes& a, const PathBytes& b) { return a.second > b.second; });
    for (const PathBytes& f : out.found) {
        struct stat st;
        // Unlike measure, stat follows a final link, so a link to a folder counts as a folder; a
        // path that cannot be looked up counts as not a folder.
        out.folders.push_back(::stat(f.first.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    }
    return out;
}

std::vector<dupes::DupGroup> find_dupes(const model::Analysis& analysis, const std::atomic<bool>& stop,
                                        DupesProgress& progress) {
    // The callback runs on the finder's thread and overwrites both counters with its latest
    // counts.
    return dupes::find(analysis.tree, analysis.home, DUPES_MIN_SIZE, stop, [&progress](uint64_t done, uint64_t total) {
        progress.done.store(done);
        progress.total.store(total);
    });
}

}  // namespace app
