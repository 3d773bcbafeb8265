// The background jobs: in-use paths, installed applications, search,
// whole-disk search and duplicates; and the frame's polls of their answers.

#include "app/shell/app.h"

namespace app {

// The frame's steps 3 to 5: each job's answer taken without waiting, the
// debounced search started when due, and a frame every 150 ms while a job
// is open.
void App::poll_jobs() {}

void App::refresh_in_use() {}

void App::load_apps() {}

void App::run_search(std::string) {}

void App::run_spotlight() {}

void App::start_dupes(std::shared_ptr<const model::Analysis>) {}

}  // namespace app
