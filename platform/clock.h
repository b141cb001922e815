// One clock for tick counts, local and UTC time, with a virtual mode for tests
// in which time moves only when a test advances it.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/types.h"

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

DWORD GetTickCount();
void Sleep(DWORD ms);
void GetSystemTime(SYSTEMTIME* st);
void GetLocalTime(SYSTEMTIME* st);

namespace platform {

// Seconds since 1970-01-01 UTC, from the real or the virtual clock.
std::int64_t UtcNow();
// Milliseconds since 1970-01-01 UTC.
std::int64_t UtcNowMs();

// Calendar fields of a UTC time value, and back (proleptic Gregorian).
void UtcToFields(std::int64_t seconds, SYSTEMTIME& st);
std::int64_t FieldsToUtc(const SYSTEMTIME& st);
// Local time through the host's time zone (TZ).
bool UtcToLocalFields(std::int64_t seconds, SYSTEMTIME& st);
// Local calendar fields to UTC; the host decides on daylight saving.
std::int64_t LocalFieldsToUtc(const SYSTEMTIME& st);
// The standard name of the local time zone ("UTC", "CET" ...).
const char* LocalZoneStandardName();

// Virtual mode: time stands still until AdvanceVirtualClock.
void SetVirtualClock(bool on, std::int64_t startUtcMs = 1'700'000'000'000LL);
bool IsVirtualClock();
// Moves virtual time forward to each due system timer in turn and dispatches
// the waiting messages at every step, so that each tick arrives in order.
// Call it on the user-interface thread.
void AdvanceVirtualClock(DWORD ms);

}  // namespace platform
