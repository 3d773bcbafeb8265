#pragma once
// Saving the program's own files (history.json, settings.json) in its data
// folder: each file is replaced whole in one step, so a reader sees the old
// file or the new one and never a part, and a save killed midway leaves
// nothing that the next one does not remove.

#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "system/dir.h"

namespace sys {

// Writes `bytes` as the file `name` in `folder`, replacing any file there.
// The folder is made when missing with mode 0700 (the folders above it with
// the usual mode: they are the user's, not the program's); the file is
// private to the user (0600). The bytes are synced before the rename and
// the folder after it. A failure leaves what was at `name` as it was.
Status write_replacing(const std::string& folder, const std::string& name, std::string_view bytes,
                       Fs& fs = Fs::real());

// Hands bytes over to be written; a failure ends the writing.
using Sink = std::function<Status(std::string_view bytes)>;

// The same, with the bytes made piece by piece by `produce`, which hands
// each piece to the sink it is given and returns the sink's failure, if
// any: a large file need never lie in memory whole.
Status write_replacing(const std::string& folder, const std::string& name,
                       const std::function<Status(const Sink&)>& produce, Fs& fs = Fs::real());

}  // namespace sys
