#pragma once
// What the three parts of history.json's code share, and only they include:
// the writer (history_write.cpp), the strict reader (history_read.cpp) and
// the file's loading, setting aside and saving (history_file.cpp). Callers
// include history.h.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/model/history.h"
#include "base/result.h"

namespace model::history_io {

// ---- writing ----

// The history in the file format, into `out`; `done` is called after each
// record, so that the caller can hand what is there over, and stops the
// writing when it returns false.
void put_history(std::string& out, const History& h, const std::function<bool()>& done);

// ---- reading ----

// The history in a text; none when it breaks a reading rule; ENOMEM when
// memory ran out.
Result<std::optional<History>> parse_text(std::string_view text);

// The same from an open file, read from where it stands to its end at
// most a megabyte at a time, so that a large file never lies in memory
// whole; the error when a read fails, EFBIG when more than `cap` bytes
// come.
Result<std::optional<History>> parse_file(int fd, size_t cap);

// For tests: the keys the reader has stepped over in its sets of an
// object's keys, over every read since the process began. A file's keys
// cost it time in proportion.
uint64_t key_probes();

}  // namespace model::history_io
