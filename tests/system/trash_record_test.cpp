// The text of a Trash record: its Path's percent-coding, its date written
// and read in the local zone, and what is and is not a record.

#include "system/trash_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"

using testing_support::ScopedEnv;
using testing_support::TempDir;

TEST(TrashInfo, Encoding) {
    struct Case {
        const char* name;
        std::string in;
        const char* want;
    };
    const Case cases[] = {
        {"kept bytes", "/Az09-._~/x", "/Az09-._~/x"},
        {"space", "/home/u/a b", "/home/u/a%20b"},
        {"e acute as its two UTF-8 bytes", "/home/u/\xc3\xa9t\xc3\xa9", "/home/u/%C3%A9t%C3%A9"},
        {"percent", "/a%20b", "/a%2520b"},
        {"plus", "/a+b", "/a%2Bb"},
        {"invalid UTF-8 and control bytes", "/\xff\x01\n", "/%FF%01%0A"},
        {"reserved characters", "/a?b#c&d=e:f@g!h'(i)*,;[]", "/a%3Fb%23c%26d%3De%3Af%40g%21h%27%28i%29%2A%2C%3B%5B%5D"},
        {"relative", "dir/file.txt", "dir/file.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sys::encode(c.in), c.want);
    }
}

TEST(TrashInfo, DateAndLayout) {
    ScopedEnv tz("TZ", "UTC");
    ::tzset();
    struct Case {
        const char* name;
        int64_t secs;
        const char* want;
    };
    const Case cases[] = {
        {"epoch", 0, "1970-01-01T00:00:00"},
        {"every field padded", 1741338300, "2025-03-07T09:05:00"},
        {"end of a leap day", 951868799, "2000-02-29T23:59:59"},
        {"three-digit year is padded", -30610310400, "0999-12-31T00:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sys::local_date(c.secs), c.want);
    }
    {
        // The local zone, not UTC, and no zone suffix.
        ScopedEnv east("TZ", "XYZ-5:30");
        ::tzset();
        EXPECT_EQ(sys::local_date(1741338300), "2025-03-07T14:35:00");
    }
    ::tzset();
    EXPECT_EQ(sys::info_text("/home/u/a b", "2025-03-07T09:05:00"),
              "[Trash Info]\nPath=/home/u/a%20b\nDeletionDate=2025-03-07T09:05:00\n");
    std::string now = sys::local_now();
    ASSERT_EQ(now.size(), 19u);
    EXPECT_EQ(now[4], '-');
    EXPECT_EQ(now[10], 'T');
    EXPECT_EQ(now[16], ':');
}

TEST(TrashInfo, RecordsReadBack) {
    ScopedEnv tz("TZ", "UTC");
    ::tzset();
    const int64_t date = 1741338300;  // 2025-03-07T09:05:00
    struct Case {
        const char* name;
        std::string text;
        std::optional<sys::TrashRecord> want;
    };
    const Case cases[] = {
        {"as written", sys::info_text("/home/u/a b\xff", "2025-03-07T09:05:00"),
         sys::TrashRecord{"/home/u/a b\xff", date, "2025-03-07T09:05:00"}},
        {"relative, keys in another order, other keys and comments",
         "# note\n[Trash Info]\nDeletionDate=2025-03-07T09:05:00\nX=1\nPath=d/x%2Fy\n",
         sys::TrashRecord{"d/x/y", date, "2025-03-07T09:05:00"}},
        {"line ends of another system", "[Trash Info]\r\nPath=/a\r\nDeletionDate=2025-03-07T09:05:00\r\n",
         sys::TrashRecord{"/a", date, "2025-03-07T09:05:00"}},
        {"another group first", "[Other]\nPath=/b\n[Trash Info]\nPath=/a\nDeletionDate=2025-03-07T09:05:00\n",
         sys::TrashRecord{"/a", date, "2025-03-07T09:05:00"}},
        {"no group", "Path=/a\nDeletionDate=2025-03-07T09:05:00\n", std::nullopt},
        {"no date", "[Trash Info]\nPath=/a\n", std::nullopt},
        {"no path", "[Trash Info]\nDeletionDate=2025-03-07T09:05:00\n", std::nullopt},
        {"two paths", "[Trash Info]\nPath=/a\nPath=/b\nDeletionDate=2025-03-07T09:05:00\n", std::nullopt},
        {"a broken escape", "[Trash Info]\nPath=/a%2\nDeletionDate=2025-03-07T09:05:00\n", std::nullopt},
        {"a date with a zone", "[Trash Info]\nPath=/a\nDeletionDate=2025-03-07T09:05:00Z\n", std::nullopt},
        {"a date of words", "[Trash Info]\nPath=/a\nDeletionDate=yesterday\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sys::parse_info(c.text), c.want);
    }
    // A volume's trash records paths relative to the folder that holds it.
    TempDir t;
    t.write(".Trash-1/info/x.trashinfo", "[Trash Info]\nPath=d/x\nDeletionDate=2025-03-07T09:05:00\n");
    EXPECT_EQ(sys::read_record(t / ".Trash-1/files/x"), (sys::TrashRecord{t / "d/x", date, "2025-03-07T09:05:00"}));
    EXPECT_EQ(sys::read_record(t / ".Trash-1/files/y"), std::nullopt);
    ::tzset();
}

// mktime would roll a field out of its range over into the next one, so an
// impossible date would pass for a real one; a path holding a NUL names
// nothing the system can reach.
TEST(TrashInfo, ImpossibleDatesAndPathsAreNoRecord) {
    ScopedEnv tz("TZ", "UTC");
    ::tzset();
    struct Case {
        const char* name;
        const char* path;
        const char* date;
        std::optional<int64_t> want;  // the date read, none when no record
    };
    const Case cases[] = {
        {"the last moment of a year", "/a", "2024-12-31T23:59:59", 1735689599},
        {"a leap second", "/a", "2024-12-31T23:59:60", 1735689600},
        {"29 February in a leap year", "/a", "2024-02-29T00:00:00", 1709164800},
        {"29 February in a year divisible by 400", "/a", "2000-02-29T00:00:00", 951782400},
        {"29 February in a year that is not a leap year", "/a", "2023-02-29T00:00:00", std::nullopt},
        {"29 February in a century that is not a leap year", "/a", "1900-02-29T00:00:00", std::nullopt},
        {"month 13", "/a", "2025-13-01T00:00:00", std::nullopt},
        {"month 0", "/a", "2025-00-01T00:00:00", std::nullopt},
        {"day 0", "/a", "2025-01-00T00:00:00", std::nullopt},
        {"day 32 of January", "/a", "2025-01-32T00:00:00", std::nullopt},
        {"day 31 of April", "/a", "2025-04-31T00:00:00", std::nullopt},
        {"hour 24", "/a", "2025-01-01T24:00:00", std::nullopt},
        {"minute 60", "/a", "2025-01-01T00:60:00", std::nullopt},
        {"second 61", "/a", "2025-01-01T00:00:61", std::nullopt},
        {"every field rolled over", "/a", "2025-13-45T99:99:99", std::nullopt},
        {"all zeros", "/a", "2025-00-00T00:00:00", std::nullopt},
        {"a NUL in the path", "/a%00b", "2025-01-01T00:00:00", std::nullopt},
        {"a NUL at the end of the path", "/a%00", "2025-01-01T00:00:00", std::nullopt},
        {"an escaped percent before 00", "/a%2500b", "2025-01-01T00:00:00", 1735689600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = std::string("[Trash Info]\nPath=") + c.path + "\nDeletionDate=" + c.date + "\n";
        std::optional<sys::TrashRecord> got = sys::parse_info(text);
        EXPECT_EQ(got.has_value(), c.want.has_value());
        if (got && c.want) {
            EXPECT_EQ(got->deleted, *c.want);
        }
    }
    ::tzset();
}

// mktime answers -1 both when it fails and for the second before 1970 began
// in UTC; the local time that names that second reads like any other, in
// every zone, also where that local time is ambiguous or skipped.
TEST(TrashInfo, TheSecondBefore1970Reads) {
    struct Case {
        const char* name;
        const char* tz;
        const char* date;
        std::vector<int64_t> readings;  // what it may read as: two where the zone gives the time twice or never
    };
    const Case cases[] = {
        {"UTC, the second before", "UTC", "1969-12-31T23:59:58", {-2}},
        {"UTC", "UTC", "1969-12-31T23:59:59", {-1}},
        {"UTC, the second after", "UTC", "1970-01-01T00:00:00", {0}},
        {"half an hour east", "XYZ-5:30", "1970-01-01T05:29:59", {-1}},
        {"west", "ABC+8", "1969-12-31T15:59:59", {-1}},
        // Summer time ends at 23:00 UTC: 23:59:59 comes once in summer
        // time, then again in winter time.
        {"a local time that comes twice", "AAA0BBB-1,J300/2,J1/0", "1969-12-31T23:59:59", {-3601, -1}},
        // Summer time begins at 23:00 UTC: the clock goes from 23:59:59
        // to 01:00:00, and 00:59:59 never shows.
        {"a local time the clock skips", "AAA-1BBB-2,J1/0,J300/2", "1970-01-01T00:59:59", {-3601, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv tz("TZ", c.tz);
        ::tzset();
        std::optional<sys::TrashRecord> got =
            sys::parse_info(std::string("[Trash Info]\nPath=/a\nDeletionDate=") + c.date + "\n");
        ASSERT_TRUE(got.has_value());
        EXPECT_NE(std::find(c.readings.begin(), c.readings.end(), got->deleted), c.readings.end()) << got->deleted;
    }
    ::tzset();
}

// A record's date carries no zone, and a local time can name two instants
// (the hour the clocks go back, a change between two standard or two summer
// times) or none (the time skipped going forward, a whole day in Apia).
// Each reads the same whatever was read before it, a record on either side
// of the change: the earlier of two instants, so a record is never taken
// for a later move than it was, and for a skipped time the offset before
// the change. Second 60 is second 59 and one more.
TEST(TrashInfo, ADateReadsTheSameWhateverCameBeforeInAnyZone) {
    struct Case {
        const char* name;
        const char* tz;
        const char* date;
        int64_t want;
    };
    const Case cases[] = {
        {"Almaty, two standard times: the hour twice", "Asia/Almaty", "2024-02-29T23:30:00", 1709227800},
        {"Almaty, the hour before it", "Asia/Almaty", "2024-02-29T22:30:00", 1709224200},
        {"Moscow, the hour skipped in 2011", "Europe/Moscow", "2011-03-27T02:30:00", 1301182200},
        {"Moscow, the hour twice in 2014", "Europe/Moscow", "2014-10-26T01:30:00", 1414272600},
        {"Volgograd, the hour twice in 2020", "Europe/Volgograd", "2020-12-27T01:30:00", 1609018200},
        {"Apia, the day skipped", "Pacific/Apia", "2011-12-30T12:00:00", 1325282400},
        {"Apia, the last second before it", "Pacific/Apia", "2011-12-29T23:59:59", 1325239199},
        {"Apia, the first second after it", "Pacific/Apia", "2011-12-31T00:00:00", 1325239200},
        {"Berlin, the hour twice", "Europe/Berlin", "2024-10-27T02:30:00", 1729989000},
        {"Berlin, its first second", "Europe/Berlin", "2024-10-27T02:00:00", 1729987200},
        {"Berlin, second 60 of its last minute", "Europe/Berlin", "2024-10-27T02:59:60", 1729990800},
        {"Berlin, the hour after", "Europe/Berlin", "2024-10-27T03:00:00", 1729994400},
        {"Berlin, the hour skipped", "Europe/Berlin", "2024-03-31T02:30:00", 1711848600},
        {"Berlin, the hour twice in 2025", "Europe/Berlin", "2025-10-26T02:30:00", 1761438600},
        {"Berlin, the hour skipped in 2025", "Europe/Berlin", "2025-03-30T02:30:00", 1743298200},
        {"New York, the hour twice", "America/New_York", "2025-11-02T01:30:00", 1762061400},
        {"New York, the hour skipped", "America/New_York", "2025-03-09T02:30:00", 1741505400},
        // Dublin's summer time is its standard time, its winter time the
        // other.
        {"Dublin, the hour twice", "Europe/Dublin", "2025-10-26T01:30:00", 1761438600},
        {"Dublin, the hour skipped", "Europe/Dublin", "2025-03-30T01:30:00", 1743298200},
        {"Lord Howe, the half hour twice", "Australia/Lord_Howe", "2025-04-06T01:45:00", 1743864300},
        {"Lord Howe, the half hour skipped", "Australia/Lord_Howe", "2025-10-05T02:15:00", 1759592700},
    };
    auto read = [](const std::string& date) {
        return sys::parse_info("[Trash Info]\nPath=/a\nDeletionDate=" + date + "\n");
    };
    // Noon two days before and two days after the date.
    auto noon_beside = [](const char* date, int days) {
        using namespace std::chrono;
        const year_month_day ymd{year{std::atoi(date)}, month{unsigned(std::atoi(date + 5))},
                                 day{unsigned(std::atoi(date + 8))}};
        const year_month_day other{sys_days{ymd} + std::chrono::days{days}};
        char buf[32];
        std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT12:00:00", int(other.year()), unsigned(other.month()),
                      unsigned(other.day()));
        return std::string(buf);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv tz("TZ", c.tz);
        for (const int side : {-2, 2, -2}) {
            const std::string before = noon_beside(c.date, side);
            SCOPED_TRACE("read after " + before);
            ASSERT_TRUE(read(before).has_value());
            std::optional<sys::TrashRecord> got = read(c.date);
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(got->deleted, c.want);
        }
    }
}
