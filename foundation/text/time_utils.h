// Time values to and from calendar fields and texts.
//
// A time value is a signed 32-bit count of seconds since 1970-01-01 00:00:00
// UTC; 0 means no time (unset). Stamps in file names and records are local time.
#pragma once

#include <cstdint>

#include "platform/cstring.h"

using TimeValue = std::int32_t;

// A time value from its fields (year in full, month 1-12, day 1-31).
// With `fieldsAreUtc` the value is computed directly from the fields:
//   d = days before the month in a common year + year / 4 + 365 * year + day,
//       less 1 when the year is divisible by 4 and the month is January or February,
//   value = ((d - 719543) * 24 + hour) * 3600 + minute * 60 + second, modulo 2^32
// (the leap rule of divisibility by 4 is right for 1901-2099; GPS fix times are
// built this way). Otherwise the fields are local time and the system decides
// on daylight saving; fields past their range carry over as in mktime.
// A month outside 1-12 gives 0 and false.
bool MakeTime(TimeValue& out, int year, int month, int day, int hour, int minute, int second, bool fieldsAreUtc);

// The local time of day in the user's locale format without seconds; with
// `withZone`, followed by " " and the time zone's standard name (also while
// daylight saving is in effect).
CString FormatTimeText(TimeValue time, bool withZone);
// The local date in the user's locale short date format.
CString FormatDateText(TimeValue time);
// The local date as "%04d%02d%02d".
CString FormatDateStamp(TimeValue time);
// The local date and time as "%04d%02d%02d_%02d%02d%02d".
CString FormatDateTimeStamp(TimeValue time);
// The local date as the number yyyymmdd; 0 for an unset time.
int TimeToDateNumber(TimeValue time);

inline bool IsTimeUnset(TimeValue time) { return time == 0; }
inline bool TimeEquals(TimeValue time, std::int32_t seconds) { return time == seconds; }
