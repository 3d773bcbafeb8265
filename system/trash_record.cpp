// The text of a Trash record (an entry's .trashinfo file): writing and
// reading it, the percent-coding of its Path and its DeletionDate, a local
// time without a zone.

#include "system/trash_record.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>
#include <utility>

#include "base/file.h"
#include "base/paths.h"
#include "base/text.h"

namespace sys {

std::string encode(std::string_view bytes) { return text::percent_encode(bytes, "/"); }

namespace {

// The time zone as the C library holds it, read again by tzset. Its own
// lock is not one a thread checker sees; this one is, so dates written and
// read on several threads at once are seen to be safe.
std::mutex& zone_lock() {
    static std::mutex zone;
    return zone;
}

}  // namespace

std::string local_date(int64_t secs) {
    time_t t = static_cast<time_t>(secs);
    struct tm tm {};
    // localtime_r takes the zone as tzset last read it: read it again, so a
    // date is written in the zone it will be read in.
    {
        const std::lock_guard<std::mutex> hold(zone_lock());
        ::tzset();
        if (!::localtime_r(&t, &tm)) return "1970-01-01T00:00:00";
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::string local_now() { return local_date(static_cast<int64_t>(::time(nullptr))); }

namespace {

std::optional<int> hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return std::nullopt;
}

std::optional<std::string> percent_decode(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        if (i + 2 >= s.size()) return std::nullopt;
        std::optional<int> hi = hex_digit(s[i + 1]), lo = hex_digit(s[i + 2]);
        if (!hi || !lo) return std::nullopt;
        out += static_cast<char>(*hi * 16 + *lo);
        i += 2;
    }
    return out;
}

int days_in_month(int year, int month) {
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : DAYS[month - 1];
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t days_from_civil(int year, int month, int day) {
    const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                           std::chrono::day{static_cast<unsigned>(day)}};
    return std::chrono::sys_days{date}.time_since_epoch().count();
}

// The instant a local time names, read from the zone's own offsets rather
// than mktime's guess: mktime left to choose between two readings (the hour
// the clocks go back, a change between two standard or two summer times)
// or given a time the clocks skip picks by the offset of the call before
// it, so one record would read as another moment after another record.
//
// The offsets in effect at the local time read as UTC and 26 hours either
// side of it (a change may skip a whole day) are the only ones it can have
// been written under; each instant (local - offset) that the zone shows as
// the very time asked is a reading, and the earliest is kept, so a record
// is never read as a later move than it was. A time the clocks skip has no
// reading: it is read with the offset in effect before the change, as the
// clock would have gone on. Second 60 (a leap second) reads as second 59
// plus one.
std::optional<int64_t> local_instant(int year, int month, int day, int hour, int minute, int second) {
    const int leap = second == 60 ? 1 : 0;
    second -= leap;
    const int64_t local = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    // localtime_r takes the zone as tzset last read it: read it again, as
    // mktime did at every call, so a zone set since is the one used.
    const std::lock_guard<std::mutex> hold(zone_lock());
    ::tzset();
    auto offset_at = [](int64_t t) -> std::optional<int64_t> {
        const time_t at = static_cast<time_t>(t);
        struct tm tm {};
        if (!::localtime_r(&at, &tm)) return std::nullopt;
        return static_cast<int64_t>(tm.tm_gmtoff);
    };
    auto shows = [&](int64_t t) {
        const time_t at = static_cast<time_t>(t);
        struct tm tm {};
        return ::localtime_r(&at, &tm) && tm.tm_year == year - 1900 && tm.tm_mon == month - 1 && tm.tm_mday == day &&
               tm.tm_hour == hour && tm.tm_min == minute && tm.tm_sec == second;
    };
    constexpr int64_t SIDE = 26 * 3600;
    int64_t offsets[3];
    int count = 0;
    for (const int64_t at : {local - SIDE, local, local + SIDE}) {
        const std::optional<int64_t> o = offset_at(at);
        if (!o) return std::nullopt;
        if (std::find(offsets, offsets + count, *o) == offsets + count) offsets[count++] = *o;
    }
    std::optional<int64_t> earliest;
    for (int i = 0; i < count; ++i) {
        const int64_t t = local - offsets[i];
        if (shows(t) && (!earliest || t < *earliest)) earliest = t;
    }
    if (!earliest) {
        // Skipped: the clocks went forward past it. Read with the largest
        // offset, the instant lies before the change, and the offset in
        // effect there is the one before it.
        const std::optional<int64_t> before = offset_at(local - *std::max_element(offsets, offsets + count));
        if (!before) return std::nullopt;
        earliest = local - *before;
    }
    return *earliest + leap;
}

// YYYY-MM-DDThh:mm:ss in the local time zone.
std::optional<int64_t> parse_local_date(std::string_view s) {
    if (s.size() != 19 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':') return std::nullopt;
    auto number = [&](size_t at, size_t len) -> std::optional<int> {
        int v = 0;
        for (size_t i = at; i < at + len; ++i) {
            if (s[i] < '0' || s[i] > '9') return std::nullopt;
            v = v * 10 + (s[i] - '0');
        }
        return v;
    };
    auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
    auto hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    // mktime would roll a field out of its range over into the next one
    // ("2025-13-45" into 2026), so a date no clock ever showed would pass
    // for a real one. Second 60 is a leap second.
    if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month)) return std::nullopt;
    if (*hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
    return local_instant(*year, *month, *day, *hour, *minute, *second);
}

}  // namespace

std::optional<TrashRecord> parse_info(std::string_view text) {
    std::optional<std::string> path;
    std::optional<int64_t> date;
    std::string_view date_text;
    bool in_group = false, seen_group = false;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty() || line.starts_with('#')) continue;
        if (line.starts_with('[')) {
            in_group = line == "[Trash Info]" && !seen_group;
            seen_group = seen_group || in_group;
            continue;
        }
        if (!in_group) continue;
        if (line.starts_with("Path=")) {
            if (path) return std::nullopt;
            path = percent_decode(line.substr(5));
            // No path holds a NUL; the system would cut it short there.
            if (!path || path->find('\0') != std::string::npos) return std::nullopt;
        } else if (line.starts_with("DeletionDate=")) {
            if (date) return std::nullopt;
            date_text = line.substr(13);
            date = parse_local_date(date_text);
            if (!date) return std::nullopt;
        }
    }
    if (!path || !date || path->empty()) return std::nullopt;
    return TrashRecord{std::move(*path), *date, std::string(date_text)};
}

namespace {

// The record read from an info file's text, its Path made absolute: a
// top-folder trash records paths relative to the folder that holds it.
std::optional<TrashRecord> record_of(const Result<std::string>& text, std::string_view trashed) {
    if (!text) return std::nullopt;
    std::optional<TrashRecord> record = parse_info(*text);
    if (record && !record->original.starts_with('/')) {
        std::string_view top = paths::parent(paths::parent(paths::parent(trashed)));
        if (top.empty()) return std::nullopt;
        record->original = paths::join(top, record->original);
    }
    return record;
}

// The path of the record of the Trash entry `trashed`, or none when
// `trashed` is not files/N of a Trash.
std::optional<std::string> record_path(const std::string& trashed) {
    std::string_view entry = paths::last_component(trashed);
    std::string_view root = paths::parent(paths::parent(trashed));
    if (entry.empty() || root.empty()) return std::nullopt;
    return paths::join(paths::join(root, "info"), std::string(entry) + std::string(INFO_EXT));
}

}  // namespace

std::optional<TrashRecord> read_record(const std::string& trashed) {
    const std::optional<std::string> info = record_path(trashed);
    if (!info) return std::nullopt;
    // The Path may be longer than the kernel takes a path, as folders nest
    // deeper than that: the reader's usual bound is far above any real one.
    return record_of(file::read_small(*info, file::SMALL_FILE_CAP), trashed);
}

std::optional<TrashRecord> read_record_in(int info_dir, const std::string& trashed) {
    std::string_view entry = paths::last_component(trashed);
    if (entry.empty() || paths::parent(paths::parent(trashed)).empty()) return std::nullopt;
    return record_of(file::read_small_at(info_dir, std::string(entry) + std::string(INFO_EXT), file::SMALL_FILE_CAP),
                     trashed);
}

bool record_there(const std::string& trashed) {
    const std::optional<std::string> info = record_path(trashed);
    struct stat st;
    return info && ::stat(info->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string info_text(std::string_view original, std::string_view date) {
    std::string out = "[Trash Info]\nPath=";
    out += encode(original);
    out += "\nDeletionDate=";
    out += date;
    out += "\n";
    return out;
}

}  // namespace sys
