#pragma once
// What the one-shot background jobs of the desktop application answer: the
// paths running programs hold, a search over the current analysis, the
// installed applications. Each job is started by an App operation, runs on
// a thread of its own and sends exactly one of these back; the frame
// function takes it without waiting.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/model/jobs.h"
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
};

// The search job's answer.
struct SearchReply {
    std::string text;               // the trimmed search text it ran
    std::vector<uint32_t> matches;  // node indices, largest first
    uint64_t total = 0;             // matches before the cut
    std::vector<std::string> problems;
    double seconds = 0;
};

// One installed application as the Apps page lists it.
struct AppRow {
    std::optional<int64_t> last_opened;
    sys::AppInfo info;
    std::vector<PathBytes> leftovers;
    uint64_t size = 0;
    bool running = false;
};

}  // namespace app
