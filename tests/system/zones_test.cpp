// A record's date read in every zone of the system's database: every local
// time within two hours of every change of offset from 1970 to 2037, read
// after a record dated a day before the change and after one dated a day
// after it, must name the same instant both times.

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "system/trash.h"
#include "tests/support/fixtures.h"

namespace {

// The zones of zone1970.tab, one per region that has kept its own clocks
// since 1970.
std::vector<std::string> zones() {
    std::vector<std::string> out;
    std::ifstream tab("/usr/share/zoneinfo/zone1970.tab");
    std::string line;
    while (std::getline(tab, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string codes, place, zone;
        if (fields >> codes >> place >> zone) out.push_back(zone);
    }
    return out;
}

long offset_at(time_t t) {
    struct tm tm {};
    if (!::localtime_r(&t, &tm)) return 0;
    return tm.tm_gmtoff;
}

// The first instant of each change of offset in the zone tzset last read.
std::vector<time_t> changes(time_t from, time_t to) {
    constexpr time_t STEP = 6 * 3600;
    std::vector<time_t> out;
    long before = offset_at(from);
    for (time_t t = from + STEP; t <= to; t += STEP) {
        const long now = offset_at(t);
        if (now == before) continue;
        time_t lo = t - STEP, hi = t;  // offset_at(lo) == before, offset_at(hi) != before
        while (hi - lo > 1) {
            const time_t mid = lo + (hi - lo) / 2;
            (offset_at(mid) == before ? lo : hi) = mid;
        }
        out.push_back(hi);
        before = now;
    }
    return out;
}

// A wall-clock time written as a record writes it.
std::string text_of(time_t wall) {
    struct tm tm {};
    ::gmtime_r(&wall, &tm);
    // Room for every field at any int's width, so that nothing can be cut.
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::optional<int64_t> record_reading(const std::string& date) {
    auto record = sys::parse_info("[Trash Info]\nPath=/a\nDeletionDate=" + date + "\n");
    if (!record) return std::nullopt;
    return record->deleted;
}

// What mktime alone makes of the text, for comparison.
std::optional<int64_t> mktime_reading(const std::string& date) {
    struct tm tm {};
    if (std::sscanf(date.c_str(), "%d-%d-%dT%d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
                    &tm.tm_sec) != 6)
        return std::nullopt;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    tm.tm_isdst = -1;
    return static_cast<int64_t>(::mktime(&tm));
}

struct Count {
    size_t zones = 0, texts = 0;
};

template <class Read>
Count depending(const std::vector<std::string>& names, Read&& reading, size_t& checked) {
    Count count;
    checked = 0;
    const time_t from = 0, to = 2'145'916'800;  // 1970 to the start of 2038
    for (const std::string& zone : names) {
        testing_support::ScopedEnv tz("TZ", zone);
        ::tzset();
        bool hit = false;
        for (const time_t change : changes(from, to)) {
            const time_t wall = change + offset_at(change - 1);  // the clock as the change came
            const std::string day_before = text_of(wall - 86400), day_after = text_of(wall + 86400);
            for (int k = -8; k <= 8; ++k) {
                const std::string text = text_of(wall + k * 900);
                (void)reading(day_before);
                const std::optional<int64_t> first = reading(text);
                (void)reading(day_after);
                const std::optional<int64_t> second = reading(text);
                ++checked;
                if (first != second) {
                    ++count.texts;
                    hit = true;
                }
            }
        }
        if (hit) ++count.zones;
    }
    ::tzset();
    return count;
}

}  // namespace

TEST(ZoneSweep, EveryChangeOfEveryZoneReadsTheSameWhateverCameBefore) {
    const std::vector<std::string> names = zones();
    if (names.empty()) GTEST_SKIP() << "no zone1970.tab here";
    size_t checked = 0;
    const Count ours = depending(names, record_reading, checked);
    size_t checked_mktime = 0;
    const Count by_mktime = depending(names, mktime_reading, checked_mktime);
    std::printf("%zu zones, %zu texts read twice: %zu zones and %zu texts read otherwise after another record "
                "(mktime alone: %zu zones, %zu texts)\n",
                names.size(), checked, ours.zones, ours.texts, by_mktime.zones, by_mktime.texts);
    EXPECT_GT(checked, 100'000u);
    EXPECT_EQ(ours.zones, 0u);
    EXPECT_EQ(ours.texts, 0u);
}
