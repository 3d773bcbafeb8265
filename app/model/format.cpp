/*
 * Turns byte counts, item counts and times into the text the application shows: bytes picks a
 * decimal unit and writes through fixed, which uses to_chars so no locale applies, and date splits
 * the shifted seconds into days and a time of day, then turns the days into a civil date in
 * 128-bit arithmetic.
 */
#include "app/model/format.h"

#include <array>
#include <charconv>
#include <ctime>

#include "base/numbers.h"

namespace model {

std::string fixed(double x, int digits) {
    std::array<char, 64> buf{};
    // to_chars fails when the fixed text does not fit the 64-char buffer, as for very large
    // magnitudes; that failure gives "?".
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::fixed, digits);
    if (ec != std::errc()) return "?";
    return std::string(buf.data(), end);
}

namespace {

__extension__ using Wide = __int128;

}  // namespace

std::string bytes(uint64_t n) {
    // Each branch ends where the next unit starts; 1,500,000 reaches the MB branch as 1.5 and
    // gives "1.5 MB".
    const double x = static_cast<double>(n);
    if (n < 1'000) return fixed(x, 0) + " bytes";
    if (n <= 999'999) return fixed(x / 1e3, 0) + " KB";
    if (n <= 999'999'999) return fixed(x / 1e6, 1) + " MB";
    if (n <= 999'999'999'999) return fixed(x / 1e9, 2) + " GB";
    return fixed(x / 1e12, 2) + " TB";
}

std::string count(uint64_t n) { return numbers::grouped(n); }

int64_t local_offset() {
    std::time_t now = std::time(nullptr);
    if (now < 0) now = 0;
    std::tm tm{};
    // A failing localtime_r gives offset 0, so dates are then written in UTC.
    if (!localtime_r(&now, &tm)) return 0;
    return tm.tm_gmtoff;
}

std::string date(int64_t t, bool with_time, int64_t offset) {
    static constexpr const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Wide enough that neither the shift nor the calendar arithmetic below
    // can overflow for any pair of 64-bit inputs.
    const Wide s = static_cast<Wide>(t) + offset;
    Wide day = s / 86'400;
    // Division truncates toward zero, so a negative remainder steps day down one: s = -1 gives day
    // -1 and sec 86,399, which is 23:59 on 31 Dec 1969.
    if (s % 86'400 < 0) --day;
    const int64_t sec = static_cast<int64_t>(s - day * 86'400);

    // Days since 1970-01-01 to a civil date: eras of 400 years (146,097 days)
    // counted from 1 March 0000, so the leap day ends each year.
    const Wide z = day + 719'468;
    const Wide era = (z >= 0 ? z : z - 146'096) / 146'097;
    const Wide doe = z - era * 146'097;                                 // 0 to 146,096
    const Wide yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;  // 0 to 399
    const Wide doy = doe - (365 * yoe + yoe / 4 - yoe / 100);          // 0 to 365
    const Wide mp = (5 * doy + 2) / 153;                                // 0 = March
    const int dom = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // Day 0 traces as z 719,468, era 4, doe 135,080, yoe 369, doy 306 and mp 10, so day 1 of month
    // 1 in year 369 + 1600 + 1 = 1970.
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // |year| stays below 2^50, so it fits 64 bits.
    const int64_t year = static_cast<int64_t>(yoe + era * 400 + (month <= 2 ? 1 : 0));

    std::string out = std::to_string(dom) + " " + MONTHS[month - 1] + " " + std::to_string(year);
    if (!with_time) return out;
    const int64_t hour = sec / 3'600;
    const int64_t minute = sec % 3'600 / 60;
    out += ", ";
    // sec lies in 0 to 86,399, so hour is 0 to 23 and each field takes exactly two digits.
    out += static_cast<char>('0' + hour / 10);
    out += static_cast<char>('0' + hour % 10);
    out += ':';
    out += static_cast<char>('0' + minute / 10);
    out += static_cast<char>('0' + minute % 10);
    return out;
}

std::string date(int64_t t, bool with_time) { return date(t, with_time, local_offset()); }

}  // namespace model
