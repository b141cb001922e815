// Time values to and from calendar fields and texts.
//
// A time value is a count of seconds since 1970-01-01 00:00:00 UTC, held in 64
// bits so that times after January 2038 stay right; 0 means no time (unset).
// Files whose layout holds a 32-bit time store it unsigned (good to 2106)
// through TimeToFileSeconds and TimeFromFileSeconds. Stamps in file names and
// records are local time.
#pragma once

#include <cstdint>

#include "platform/cstring.h"

using TimeValue = std::int64_t;

// A time value from its fields (year in full, month 1-12, day 1-31).
// With `fieldsAreUtc` the value is computed directly from the fields on the
// Gregorian calendar (GPS fix times are built this way). Otherwise the fields
// are local time and the system decides on daylight saving; fields past their
// range carry over as in mktime.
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
inline bool TimeEquals(TimeValue time, std::int64_t seconds) { return time == seconds; }

// A time as a file's 32-bit field holds it: unsigned, so 1970 to 2106; a time
// outside that range is stored as 0 (no time).
inline std::uint32_t TimeToFileSeconds(TimeValue time) {
  return time > 0 && time <= 0xFFFFFFFFLL ? static_cast<std::uint32_t>(time) : 0u;
}
inline TimeValue TimeFromFileSeconds(std::uint32_t seconds) { return static_cast<TimeValue>(seconds); }
