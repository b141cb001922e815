/*
 * Turns calendar fields into seconds since 1970 and back into locale texts, stamps and date
 * numbers. MakeTime counts days with DaysFromCivil and takes the sum as UTC, or hands the
 * normalized fields to the host's time zone rules. The formatting functions first split the time
 * into local fields through LocalFields. No state is kept here between calls.
 */
#include "foundation/text/time_utils.h"

#include <vector>

#include "platform/clock.h"
#include "platform/locale.h"

namespace {

// Days from 1970-01-01 to the date in the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  // Counts years from March, so a leap day falls at the end: February 2024 belongs to year 2023.
  y -= m <= 2;
  // The -399 makes the division round down for negative years: -1 gives era -1 and year 399 within
  // it.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // Months count from March as 0, and 153 days per five months give their starts: 1 April is (153
  // + 2) / 5 = 31.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool LocalFields(TimeValue time, SYSTEMTIME& st) { return platform::UtcToLocalFields(time, st); }

}  // namespace

bool MakeTime(TimeValue& out, int year, int month, int day, int hour, int minute, int second, bool fieldsAreUtc) {
  out = 0;
  if (month < 1 || month > 12) return false;
  std::int64_t value;
  if (fieldsAreUtc) {
    value = ((DaysFromCivil(year, month, 1) + day - 1) * 24 + hour) * 3600 + static_cast<std::int64_t>(minute) * 60 +
            second;
  } else {
    // Carry fields past their range over first, then let the host's time zone
    // turn the local fields into UTC.
    const std::int64_t naive = DaysFromCivil(year, month, 1) * 86400 + (static_cast<std::int64_t>(day) - 1) * 86400 +
                               static_cast<std::int64_t>(hour) * 3600 + static_cast<std::int64_t>(minute) * 60 + second;
    SYSTEMTIME st{};
    platform::UtcToFields(naive, st);
    value = platform::LocalFieldsToUtc(st);
  }
  out = value;
  return true;
}

CString FormatTimeText(TimeValue time, bool withZone) {
  SYSTEMTIME st{};
  if (!LocalFields(time, st)) return CString();
  CString text;
  // The call with size 0 only returns the length needed, terminating zero included.
  const int size = GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &st, nullptr, nullptr, 0);
  if (size > 0) {
    std::vector<char16_t> buffer(static_cast<size_t>(size));
    if (GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &st, nullptr, buffer.data(), size) > 0) text = buffer.data();
  }
  if (withZone) {
    TIME_ZONE_INFORMATION zone{};
    GetTimeZoneInformation(&zone);
    zone.StandardName[31] = 0;
    text += u' ';
    text += zone.StandardName;
  }
  return text;
}

CString FormatDateText(TimeValue time) {
  SYSTEMTIME st{};
  if (!LocalFields(time, st)) return CString();
  const int size = GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, nullptr, 0);
  if (size <= 0) return CString();
  std::vector<char16_t> buffer(static_cast<size_t>(size));
  if (GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, buffer.data(), size) <= 0) return CString();
  return CString(buffer.data());
}

CString FormatDateStamp(TimeValue time) {
  SYSTEMTIME st{};
  LocalFields(time, st);
  return FormatString(u"%04d%02d%02d", st.wYear, st.wMonth, st.wDay);
}

CString FormatDateTimeStamp(TimeValue time) {
  SYSTEMTIME st{};
  LocalFields(time, st);
  return FormatString(u"%04d%02d%02d_%02d%02d%02d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
}

int TimeToDateNumber(TimeValue time) {
  // Without this, the unset value 0 would give a date around 1 January 1970.
  if (IsTimeUnset(time)) return 0;
  SYSTEMTIME st{};
  LocalFields(time, st);
  return st.wYear * 10000 + st.wMonth * 100 + st.wDay;
}
