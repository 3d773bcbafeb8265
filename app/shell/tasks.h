#pragma once
// The one-shot background jobs of the desktop application: the paths
// running programs hold, the installed applications, a search over the
// current analysis, the whole-disk name search and the duplicate finder.
//
// Each job is started by an App operation (app.cpp) on a thread of its
// own, gets everything it needs when it starts and sends exactly one of the
// answers below back; the frame function takes it without waiting. The
// bodies here are plain functions of their inputs: they never touch App or
// Dear ImGui, so they run the same on a job thread and in a test.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/model/analysis.h"
#include "app/model/jobs.h"
#include "engine/dupes.h"
#include "system/apps.h"

namespace app {

// The receiving end of a job's one message.
template <class T>
using Rx = typename model::OneShot<T>::Receiver;

// A path with its allocated bytes.
using PathBytes = std::pair<std::string, uint64_t>;

// The in-use job's answer.
struct InUseSnapshot {
    std::vector<std::string> busy;       // paths running programs hold, sorted
    std::vector<std::string> open_apps;  // lower-cased names of open applications

    bool operator==(const InUseSnapshot&) const = default;
};

// The search job's answer.
struct SearchReply {
    std::string text;               // the trimmed search text it ran
    std::vector<uint32_t> matches;  // node indices, largest first
    uint64_t total = 0;             // matches before the cut
    std::vector<std::string> problems;
    double seconds = 0;
    // The analysis whose tree `matches` index. Held weakly: a reply kept on
    // screen must not keep an old tree alive.
    std::weak_ptr<const model::Analysis> source;

    // Whether the matches name nodes of this analysis (by identity: a later
    // analysis at a freed one's address is another analysis).
    bool computed_on(const std::shared_ptr<const model::Analysis>& analysis) const;
};

// One installed application as the Apps page lists it.
struct AppRow {
    std::optional<int64_t> last_opened;
    sys::AppInfo info;
    std::vector<PathBytes> leftovers;
    uint64_t size = 0;
    bool running = false;
};

// Files done and files in total of one run of the duplicate finder,
// written by its thread. Each run gets a pair of its own, so a superseded
// run still counting cannot mix into the progress of the next.
struct DupesProgress {
    std::atomic<uint64_t> done{0};
    std::atomic<uint64_t> total{0};
};

// ---- The job bodies ------------------------------------------------------

// What one path takes on disk.
struct Measure {
    uint64_t alloc = 0;    // allocated bytes
    uint64_t reclaim = 0;  // what deleting it gives back
    int64_t mtime = 0;     // modification time, seconds since 1970
    bool operator==(const Measure&) const = default;
};

// Sizes one path without following a final symbolic link: a file (or link)
// by its own blocks, a folder by a two-thread scan that stays on the
// folder's device. Nothing is there, or it cannot be read: zeros (a folder
// that cannot be scanned keeps its time).
Measure measure(const std::string& path);

// The paths the user's running programs hold; this system knows no open
// applications by name.
InUseSnapshot in_use_snapshot();

// The installed applications of that home folder and the system's, in the
// order the system lists them, each sized with what it left behind (only
// leftovers that take space).
std::vector<AppRow> app_rows(const std::string& home);

// The most matches a search answers with; the total counts them all.
inline constexpr size_t SEARCH_LIMIT = 2000;

// Searches the analysis for `text` (already trimmed), timing the parse and
// the run. The analysis must be there.
SearchReply search(std::string text, std::shared_ptr<const model::Analysis> analysis);

// The words of a search text a name search can use: the text split at
// white space without the words that hold ':', '<' or '>' (the keys), joined
// by single spaces. Empty when no such word is left.
std::string spotlight_words(std::string_view search_text);

// What the whole-disk search found: paths and their allocated bytes, largest
// first, and for each whether it was a folder when the search looked, so
// that no frame looks at a volume to draw its icon.
struct WholeDiskFinds {
    std::vector<PathBytes> found;
    std::vector<bool> folders;  // by index of `found`
};

// Paths anywhere on the disk whose names match the words, with their
// allocated bytes, largest first. This system has no index of file names to
// ask, so nothing is found.
WholeDiskFinds whole_disk_search(const std::string& words);

// The groups of identical files of 1 MB or more below the analysis's home
// folder, storing the finder's progress into `progress`; stops early, with
// the groups confirmed so far, once `stop` is set.
std::vector<dupes::DupGroup> find_dupes(const model::Analysis& analysis, const std::atomic<bool>& stop,
                                        DupesProgress& progress);

}  // namespace app
