#pragma once
// One way to write sizes, counts and dates wherever the desktop application
// shows them. Sizes use decimal units (1 KB = 1000 bytes).

#include <cstdint>
#include <string>

namespace model {

// "999 bytes", "1 KB", "1.5 MB" style: no thousands separator, no singular
// form, nothing above TB. Exact halves round to the even digit.
std::string bytes(uint64_t n);

// Decimal digits with "," between groups of three: 1234567 -> "1,234,567".
std::string count(uint64_t n);

// The value with `digits` places after the point ("2.3" for 2.26 and 1),
// rounded to the nearest and an exact half to the even digit, whatever the
// locale says; "?" for what cannot be written so.
std::string fixed(double x, int digits);

// The local zone's offset from UTC in seconds right now (for time 0 when the
// clock reads before 1970), as localtime_r gives it.
int64_t local_offset();

// "14 Nov 2023", or with the time "14 Nov 2023, 22:13", of t seconds since
// 1970 shifted by offset seconds, in the proleptic Gregorian calendar. Exact
// for every t and offset.
std::string date(int64_t t, bool with_time, int64_t offset);

// The same with the current local offset applied to every t.
std::string date(int64_t t, bool with_time);

}  // namespace model
