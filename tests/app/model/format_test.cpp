/*
 * Checks the text formatters model::bytes, model::count and model::date against fixed tables, then
 * cross-checks date against the C library's gmtime_r over a wide range of times. The tables fix
 * where each unit starts, how rounding and half-way values behave, comma grouping, and that a time
 * offset at the extremes of int64_t shifts the date and does not wrap.
 */
#include "app/model/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <limits>
#include <string>

namespace {

// Sizes use decimal units: whole KB, MB to one place, GB and TB to two. The unit is picked from
// the unrounded value, so 999,999 bytes rounds up to "1000 KB" and stays in KB. TB is the last
// unit, so the largest value reads 18446744.07 TB.
TEST(Bytes, EachUnitAndItsEdges) {
    struct Case {
        uint64_t n;
        const char* text;
    };
    const Case cases[] = {
        {0, "0 bytes"},
        {1, "1 bytes"},
        {999, "999 bytes"},
        {1'000, "1 KB"},
        {1'500, "2 KB"},  // an exact half goes to the even digit
        {2'500, "2 KB"},
        {999'999, "1000 KB"},
        {1'000'000, "1.0 MB"},
        {999'999'999, "1000.0 MB"},
        {1'500'000'000, "1.50 GB"},
        {999'999'999'999, "1000.00 GB"},
        {1'000'000'000'000, "1.00 TB"},
        {std::numeric_limits<uint64_t>::max(), "18446744.07 TB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(model::bytes(c.n), c.text);
    }
}

// Digits are grouped in threes from the right with commas, up to the full 20 digits of the largest
// uint64_t.
TEST(Count, GroupsOfThree) {
    struct Case {
        uint64_t n;
        const char* text;
    };
    const Case cases[] = {
        {0, "0"},
        {999, "999"},
        {1'000, "1,000"},
        {100'000, "100,000"},
        {1'234'567, "1,234,567"},
        {std::numeric_limits<uint64_t>::max(), "18,446,744,073,709,551,615"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(model::count(c.n), c.text);
    }
}

// The offset is added to t in seconds before the calendar is worked out. Seconds are dropped, not
// rounded, so -1 reads 23:59 on the day before. Years past 9999 and below zero print in full.
TEST(Date, TextsWithAndWithoutTime) {
    constexpr int64_t MAX = std::numeric_limits<int64_t>::max();
    constexpr int64_t MIN = std::numeric_limits<int64_t>::min();
    struct Case {
        const char* name;
        int64_t t;
        int64_t offset;
        bool with_time;
        const char* text;
    };
    const Case cases[] = {
        {"epoch", 0, 0, false, "1 Jan 1970"},
        {"epoch with time", 0, 0, true, "1 Jan 1970, 00:00"},
        {"recent", 1'700'000'000, 0, true, "14 Nov 2023, 22:13"},
        {"an hour east", 1'700'000'000, 3'600, true, "14 Nov 2023, 23:13"},
        {"west across midnight", 1'700'000'000, -23 * 3'600, true, "13 Nov 2023, 23:13"},
        {"a second before 1970", -1, 0, true, "31 Dec 1969, 23:59"},
        {"leap day", 951'782'400, 0, false, "29 Feb 2000"},
        {"day after a century leap day", 951'868'800, 0, false, "1 Mar 2000"},
        {"1900 is no leap year", -2'203'891'200, 0, false, "1 Mar 1900"},
        {"largest time", MAX, 0, true, "4 Dec 292277026596, 15:30"},
        {"smallest time", MIN, 0, true, "27 Jan -292277022657, 08:29"},
        // The shift must not wrap: one day past the largest time.
        {"largest time shifted", MAX, 86'400, true, "5 Dec 292277026596, 15:30"},
        {"smallest time shifted back", MIN, -86'400, true, "26 Jan -292277022657, 08:29"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(model::date(c.t, c.with_time, c.offset), c.text);
    }
}

// Across sixty thousand years either side of 1970, the calendar agrees with
// the C library's own conversion.
TEST(Date, AgreesWithTheLibraryCalendar) {
    static constexpr const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // About sixty thousand years either side of 1970, in seconds.
    constexpr int64_t SPAN = 60'000LL * 366 * 86'400;
    constexpr int64_t STEP = 7'777'777'777;  // not a whole number of days
    // Because STEP is not a whole number of days, successive samples land on different hours and
    // minutes, so the time of day is checked along with the date.
    for (int64_t t = -SPAN; t <= SPAN; t += STEP) {
        std::time_t tt = static_cast<std::time_t>(t);
        std::tm tm{};
        ASSERT_NE(gmtime_r(&tt, &tm), nullptr);
        char hm[8];
        // "HH:MM" plus its terminating NUL needs 6 bytes, which fits in hm.
        std::snprintf(hm, sizeof hm, "%02d:%02d", tm.tm_hour, tm.tm_min);
        // tm_year counts from 1900; the sum is done in 64 bits before it is printed.
        const std::string want = std::to_string(tm.tm_mday) + " " + MONTHS[tm.tm_mon] + " " +
                                 std::to_string(static_cast<int64_t>(tm.tm_year) + 1900) + ", " + hm;
        SCOPED_TRACE(t);
        ASSERT_EQ(model::date(t, true, 0), want);
    }
}

}  // namespace
