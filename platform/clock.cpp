#include "platform/clock.h"
#include "platform/thread.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>

namespace {

std::atomic<bool> g_virtual{false};
std::atomic<std::int64_t> g_virtualUtcMs{0};
std::atomic<std::int64_t> g_virtualTickMs{0};

std::int64_t MonotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Days from 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void FillFromTm(const tm& t, SYSTEMTIME& st, int ms) {
  st.wYear = static_cast<WORD>(t.tm_year + 1900);
  st.wMonth = static_cast<WORD>(t.tm_mon + 1);
  st.wDayOfWeek = static_cast<WORD>(t.tm_wday);
  st.wDay = static_cast<WORD>(t.tm_mday);
  st.wHour = static_cast<WORD>(t.tm_hour);
  st.wMinute = static_cast<WORD>(t.tm_min);
  st.wSecond = static_cast<WORD>(t.tm_sec);
  st.wMilliseconds = static_cast<WORD>(ms);
}

}  // namespace

DWORD GetTickCount() {
  if (g_virtual) return static_cast<DWORD>(g_virtualTickMs.load());
  return static_cast<DWORD>(MonotonicMs());
}

void Sleep(DWORD ms) {
  if (g_virtual) {
    g_virtualTickMs += ms;
    g_virtualUtcMs += ms;
    return;
  }
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // The other user-interface threads run meanwhile.
  int held = platform::ReleaseUiLock();
  while (nanosleep(&ts, &ts) != 0) {
  }
  platform::ReacquireUiLock(held);
}

void GetSystemTime(SYSTEMTIME* st) {
  std::int64_t ms = platform::UtcNowMs();
  platform::UtcToFields(ms / 1000, *st);
  st->wMilliseconds = static_cast<WORD>(ms % 1000);
}

void GetLocalTime(SYSTEMTIME* st) {
  std::int64_t ms = platform::UtcNowMs();
  platform::UtcToLocalFields(ms / 1000, *st);
  st->wMilliseconds = static_cast<WORD>(ms % 1000);
}

namespace platform {

std::int64_t UtcNowMs() {
  if (g_virtual) return g_virtualUtcMs.load();
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::int64_t UtcNow() { return UtcNowMs() / 1000; }

void UtcToFields(std::int64_t seconds, SYSTEMTIME& st) {
  // The proleptic Gregorian date of the day, worked out directly (the C
  // library's gmtime takes a lock on every call).
  std::int64_t days = seconds / 86400;
  std::int64_t second = seconds % 86400;
  if (second < 0) {
    second += 86400;
    --days;
  }
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2);
  st.wYear = static_cast<WORD>(year);
  st.wMonth = static_cast<WORD>(month);
  st.wDay = static_cast<WORD>(day);
  st.wDayOfWeek = static_cast<WORD>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  st.wHour = static_cast<WORD>(second / 3600);
  st.wMinute = static_cast<WORD>(second / 60 % 60);
  st.wSecond = static_cast<WORD>(second % 60);
  st.wMilliseconds = 0;
}

std::int64_t FieldsToUtc(const SYSTEMTIME& st) {
  return DaysFromCivil(st.wYear, st.wMonth, st.wDay) * 86400 + st.wHour * 3600 + st.wMinute * 60 + st.wSecond;
}

namespace {

bool UtcToLocalFieldsUncached(std::int64_t seconds, SYSTEMTIME& st) {
  time_t t = static_cast<time_t>(seconds);
  tm out;
  if (!localtime_r(&t, &out)) return false;
  FillFromTm(out, st, 0);
  return true;
}


// The zone's offset remembered per day, so that reading or writing a million
// dates does not ask the C library (which looks at the zone file on every
// call when TZ is unset) a million times. One cache counts local days (local
// to UTC), another UTC days (UTC to local). A day is remembered only when its
// first and last second have the same offset, so every time of it converts
// without asking; a day with a daylight-saving change asks for each value.
// The days are dropped when TZ changes, and at least once a second, so a new
// system zone is seen.
struct LocalDayCache {
  static constexpr std::size_t kSize = 1024;
  std::int64_t day[kSize];
  std::int64_t offset[kSize];  // local minus UTC, in seconds
  bool used[kSize] = {};
  std::string zone;
  bool zoneSet = false;
  std::int64_t filledAtMs = -1;

  static std::int64_t DayOf(std::int64_t seconds) {
    return seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  }
  static std::size_t SlotOf(std::int64_t day) {
    return static_cast<std::size_t>(static_cast<std::uint64_t>(day) % kSize);
  }
  bool Find(std::int64_t d, std::int64_t& off) const {
    const std::size_t slot = SlotOf(d);
    if (!used[slot] || day[slot] != d) return false;
    off = offset[slot];
    return true;
  }
  void Remember(std::int64_t d, std::int64_t off) {
    const std::size_t slot = SlotOf(d);
    day[slot] = d;
    offset[slot] = off;
    used[slot] = true;
  }

  void Validate() {
    const char* tz = std::getenv("TZ");
    timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    const std::int64_t nowMs = static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    const bool sameZone = (tz != nullptr) == zoneSet && (!tz || zone == tz);
    if (sameZone && filledAtMs >= 0 && nowMs - filledAtMs < 1000) return;
    std::fill(std::begin(used), std::end(used), false);
    zoneSet = tz != nullptr;
    zone = tz ? tz : "";
    filledAtMs = nowMs;
  }
};

std::int64_t LocalFieldsToUtcUncached(const SYSTEMTIME& st) {
  tm t{};
  t.tm_year = st.wYear - 1900;
  t.tm_mon = st.wMonth - 1;
  t.tm_mday = st.wDay;
  t.tm_hour = st.wHour;
  t.tm_min = st.wMinute;
  t.tm_sec = st.wSecond;
  t.tm_isdst = -1;
  return static_cast<std::int64_t>(mktime(&t));
}

// UTC of a local time given as seconds of the naive local calendar.
std::int64_t LocalSecondsToUtcUncached(std::int64_t local) {
  SYSTEMTIME st{};
  platform::UtcToFields(local, st);
  return LocalFieldsToUtcUncached(st);
}

}  // namespace

std::int64_t LocalFieldsToUtc(const SYSTEMTIME& st) {
  static thread_local LocalDayCache cache;
  cache.Validate();
  const std::int64_t local = FieldsToUtc(st);
  const std::int64_t day = LocalDayCache::DayOf(local);
  std::int64_t offset = 0;
  if (cache.Find(day, offset)) return local - offset;
  const std::int64_t first = day * 86400;
  const std::int64_t last = first + 86399;
  const std::int64_t firstUtc = LocalSecondsToUtcUncached(first);
  const std::int64_t lastUtc = LocalSecondsToUtcUncached(last);
  if (firstUtc != -1 && lastUtc != -1 && first - firstUtc == last - lastUtc) {
    cache.Remember(day, first - firstUtc);
    return firstUtc + (local - first);
  }
  // A day with a change: the offsets before and after it give the two
  // readings. A time that exists twice (the hour repeated in autumn) is the
  // first of them; one that does not exist (the hour skipped in spring) is
  // read with the offset before the change, so it lands just after it.
  if (firstUtc == -1 || lastUtc == -1) return LocalFieldsToUtcUncached(st);
  const std::int64_t before = local - (first - firstUtc);
  const std::int64_t after = local - (last - lastUtc);
  const auto reads = [&](std::int64_t utc) {
    SYSTEMTIME back{};
    return platform::UtcToLocalFields(utc, back) && FieldsToUtc(back) == local;
  };
  const bool beforeReads = reads(before);
  const bool afterReads = reads(after);
  if (beforeReads && afterReads) return std::min(before, after);
  if (afterReads) return after;
  return before;
}

bool UtcToLocalFields(std::int64_t seconds, SYSTEMTIME& st) {
  static thread_local LocalDayCache cache;
  cache.Validate();
  const std::int64_t day = LocalDayCache::DayOf(seconds);
  std::int64_t offset = 0;
  if (!cache.Find(day, offset)) {
    const std::int64_t first = day * 86400;
    SYSTEMTIME a{}, b{};
    if (!UtcToLocalFieldsUncached(first, a) || !UtcToLocalFieldsUncached(first + 86399, b)) {
      return UtcToLocalFieldsUncached(seconds, st);
    }
    offset = FieldsToUtc(a) - first;
    if (FieldsToUtc(b) - (first + 86399) != offset) return UtcToLocalFieldsUncached(seconds, st);
    cache.Remember(day, offset);
  }
  UtcToFields(seconds + offset, st);
  return true;
}

const char* LocalZoneStandardName() {
  tzset();
  return tzname[0] ? tzname[0] : "UTC";
}

void SetVirtualClock(bool on, std::int64_t startUtcMs) {
  if (on) {
    g_virtualUtcMs = startUtcMs;
    g_virtualTickMs = 0x10000;
  }
  g_virtual = on;
}

bool IsVirtualClock() { return g_virtual; }

// Moves time to each due timer in turn so that every tick is delivered in order.
std::int64_t NextTimerDueTick(std::int64_t limit);  // window.cpp
void PumpQueue();                                   // window.cpp

void AdvanceVirtualClock(DWORD ms) {
  if (!g_virtual) return;
  const std::int64_t target = g_virtualTickMs.load() + ms;
  for (;;) {
    std::int64_t due = NextTimerDueTick(target);
    std::int64_t now = g_virtualTickMs.load();
    std::int64_t step = (due > now && due <= target) ? due : target;
    if (step > now) {
      g_virtualUtcMs += step - now;
      g_virtualTickMs = step;
    }
    PumpQueue();
    if (step >= target) break;
  }
}

}  // namespace platform
