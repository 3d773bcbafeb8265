#pragma once
// The texts of history.json as they stand in the file, for whoever only
// needs to look at them (the characters its paths bring into the font
// atlas): read on a thread of its own, without the UI thread's copy of the
// history, which it keeps changing.

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include "app/model/history.h"

namespace model {

// Hands every text of the history file (its roots, paths, titles and other
// string values, decoded; not its keys) to `text`, in the order they stand.
// Reads through `read` when it is given, else the file a piece at a time.
// A file that cannot be read, or that breaks off, hands over what came
// before; reading ends early once `stop` is set.
void read_history_texts(const std::string& file, const ReadFile& read, const std::atomic<bool>& stop,
                        const std::function<void(std::string_view)>& text);

}  // namespace model
