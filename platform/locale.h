// Locale date and time formatting. The user's locale is the one the C library
// gives the process for its times and dates (LC_ALL, else LC_TIME, else LANG;
// the C locale when that names none installed): its time and short date
// formats, as pictures ("h:mm:ss tt", "M/d/yyyy").
#pragma once

#include "platform/clock.h"
#include "platform/types.h"

using LCID = DWORD;
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
constexpr DWORD DATE_SHORTDATE = 0x1;
constexpr DWORD DATE_LONGDATE = 0x2;
constexpr DWORD TIME_NOMINUTESORSECONDS = 0x1;
constexpr DWORD TIME_NOSECONDS = 0x2;
constexpr DWORD TIME_NOTIMEMARKER = 0x4;
constexpr DWORD TIME_FORCE24HOURFORMAT = 0x8;
using LCTYPE = DWORD;
constexpr LCTYPE LOCALE_SSHORTDATE = 0x1F;
constexpr LCTYPE LOCALE_STIMEFORMAT = 0x1003;

// The user's locale's picture of the kind: its time format ("HH:mm:ss",
// "hh:mm:ss tt") or its short date format ("dd.MM.yyyy"). Returns the
// characters written including the terminator, 0 on failure (an unknown
// kind, a buffer too small); a size of 0 asks for the size needed.
int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR buffer, int size);

// Both return the characters written including the terminator, 0 on failure;
// a null format uses the locale's pattern; a size of 0 asks for the size needed.
int GetDateFormatW(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCWSTR format, LPWSTR buffer, int size);
int GetTimeFormatW(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR format, LPWSTR buffer, int size);

struct TIME_ZONE_INFORMATION {
  LONG Bias;
  char16_t StandardName[32];
  SYSTEMTIME StandardDate;
  LONG StandardBias;
  char16_t DaylightName[32];
  SYSTEMTIME DaylightDate;
  LONG DaylightBias;
};
constexpr DWORD TIME_ZONE_ID_UNKNOWN = 0;
constexpr DWORD TIME_ZONE_ID_STANDARD = 1;
constexpr DWORD TIME_ZONE_ID_DAYLIGHT = 2;
DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* info);

// The charset of a code page (TranslateCharsetInfo with TCI_SRCCODEPAGE).
BYTE CharsetOfCodePage(UINT codePage);
