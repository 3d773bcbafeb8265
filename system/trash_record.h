#pragma once
// The text of a Trash record: the info file "info/N.trashinfo" that tells
// where the entry "files/N" came from and when it moved.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sys {

// What the info file of a Trash entry records.
struct TrashRecord {
    std::string original;  // the decoded Path, raw bytes
    int64_t deleted = 0;   // DeletionDate read as local time, seconds since 1970
    // DeletionDate as written: it carries no zone, so only the text itself
    // tells the record of a move whatever zone the machine is in since.
    std::string date;

    bool operator==(const TrashRecord&) const = default;
};

// The record of an info file's text: its "[Trash Info]" group with one Path
// (percent-encoded) and one DeletionDate (YYYY-MM-DDThh:mm:ss, local time,
// no zone); none when it is not that.
std::optional<TrashRecord> parse_info(std::string_view text);

// What an entry's record adds to its name: files/N is recorded in
// info/N.trashinfo.
inline constexpr std::string_view INFO_EXT = ".trashinfo";

// The record of the Trash entry `trashed` (files/N, recorded in
// info/N.trashinfo beside it), its Path made absolute: a top-folder trash
// records paths relative to the folder that holds it. None when it cannot
// be read or is not a record.
std::optional<TrashRecord> read_record(const std::string& trashed);

// The same, the info file read in `info_dir`, the info folder of the Trash
// `trashed` lies in, held open.
std::optional<TrashRecord> read_record_in(int info_dir, const std::string& trashed);

// Whether the record of the Trash entry `trashed` is there: a regular file
// (links followed, as read_record reads it), whatever it holds.
bool record_there(const std::string& trashed);

// Percent-encoding of raw bytes: A-Z a-z 0-9 - . _ ~ / stay, every other
// byte becomes %XX in upper-case hexadecimal.
std::string encode(std::string_view bytes);

// Local time as YYYY-MM-DDThh:mm:ss: now, or the given seconds since 1970.
std::string local_now();
std::string local_date(int64_t secs);

// The whole info file: "[Trash Info]", "Path=" and the encoded path,
// "DeletionDate=" and the date, each line ending in one line feed.
std::string info_text(std::string_view original, std::string_view date);

}  // namespace sys
