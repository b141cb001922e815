#include "platform/locale.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/cstring.h"

namespace {

// Expands a Windows date or time picture ("M/d/yyyy", "h:mm:ss tt").
std::u16string Expand(std::u16string_view pic, const SYSTEMTIME& t) {
  std::u16string out;
  auto num = [&](int v, int width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", width, v);
    for (char* c = buf; *c; ++c) out += static_cast<char16_t>(*c);
  };
  static const char16_t* kMonths[] = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                                      u"July",    u"August",   u"September", u"October", u"November", u"December"};
  static const char16_t* kDays[] = {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"};
  size_t i = 0;
  while (i < pic.size()) {
    char16_t c = pic[i];
    size_t run = 1;
    while (i + run < pic.size() && pic[i + run] == c) ++run;
    switch (c) {
      case u'\'': {
        size_t end = pic.find(u'\'', i + 1);
        if (end == std::u16string_view::npos) end = pic.size();
        out.append(pic.substr(i + 1, end - i - 1));
        i = end + 1;
        continue;
      }
      case u'y': num(run >= 3 ? t.wYear : t.wYear % 100, run >= 3 ? 4 : (run == 2 ? 2 : 1)); break;
      case u'M':
        if (run >= 4) out += kMonths[(t.wMonth + 11) % 12];
        else if (run == 3) out += std::u16string(kMonths[(t.wMonth + 11) % 12]).substr(0, 3);
        else num(t.wMonth, static_cast<int>(run));
        break;
      case u'd':
        if (run >= 4) out += kDays[t.wDayOfWeek % 7];
        else if (run == 3) out += std::u16string(kDays[t.wDayOfWeek % 7]).substr(0, 3);
        else num(t.wDay, static_cast<int>(run));
        break;
      case u'h': num(t.wHour % 12 == 0 ? 12 : t.wHour % 12, static_cast<int>(run > 2 ? 2 : run)); break;
      case u'H': num(t.wHour, static_cast<int>(run > 2 ? 2 : run)); break;
      case u'm': num(t.wMinute, static_cast<int>(run > 2 ? 2 : run)); break;
      case u's': num(t.wSecond, static_cast<int>(run > 2 ? 2 : run)); break;
      case u't':
        out += t.wHour < 12 ? u'A' : u'P';
        if (run >= 2) out += u'M';
        break;
      default: out.append(run, c); break;
    }
    i += run;
  }
  return out;
}

int Emit(const std::u16string& text, LPWSTR buffer, int size) {
  int need = static_cast<int>(text.size()) + 1;
  if (size == 0) return need;
  if (!buffer || size < need) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(buffer, text.c_str(), static_cast<size_t>(need) * sizeof(char16_t));
  return need;
}

SYSTEMTIME NowLocal() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  return st;
}

}  // namespace

int GetDateFormatW(LCID, DWORD flags, const SYSTEMTIME* date, LPCWSTR format, LPWSTR buffer, int size) {
  SYSTEMTIME t = date ? *date : NowLocal();
  if (date) {
    // The day of the week follows from the date.
    std::int64_t days = platform::FieldsToUtc(SYSTEMTIME{t.wYear, t.wMonth, 0, t.wDay, 0, 0, 0, 0}) / 86400;
    t.wDayOfWeek = static_cast<WORD>(((days % 7) + 11) % 7);
  }
  std::u16string_view pic = format ? std::u16string_view(format)
                                   : ((flags & DATE_LONGDATE) ? std::u16string_view(u"dddd, MMMM dd, yyyy")
                                                              : std::u16string_view(u"M/d/yyyy"));
  return Emit(Expand(pic, t), buffer, size);
}

int GetTimeFormatW(LCID, DWORD flags, const SYSTEMTIME* time, LPCWSTR format, LPWSTR buffer, int size) {
  SYSTEMTIME t = time ? *time : NowLocal();
  std::u16string pic;
  if (format) {
    pic = format;
  } else if (flags & TIME_FORCE24HOURFORMAT) {
    pic = (flags & TIME_NOSECONDS) ? u"H:mm" : u"H:mm:ss";
  } else {
    pic = (flags & TIME_NOSECONDS) ? u"h:mm tt" : u"h:mm:ss tt";
  }
  if (flags & TIME_NOTIMEMARKER) {
    size_t p = pic.find(u" tt");
    if (p != std::u16string::npos) pic.erase(p, 3);
  }
  return Emit(Expand(pic, t), buffer, size);
}

DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* info) {
  std::memset(info, 0, sizeof *info);
  tzset();
  info->Bias = static_cast<LONG>(timezone / 60);
  CString std_ = platform::FromUtf8(tzname[0] ? tzname[0] : "UTC");
  CString dst = platform::FromUtf8(tzname[1] ? tzname[1] : "");
  std::memcpy(info->StandardName, std_.GetString(), static_cast<size_t>(std::min(std_.GetLength(), 31)) * 2);
  std::memcpy(info->DaylightName, dst.GetString(), static_cast<size_t>(std::min(dst.GetLength(), 31)) * 2);
  info->DaylightBias = -60;
  return daylight ? TIME_ZONE_ID_STANDARD : TIME_ZONE_ID_UNKNOWN;
}

BYTE CharsetOfCodePage(UINT codePage) {
  switch (codePage) {
    case 1250: return 238;  // EASTEUROPE_CHARSET
    case 1251: return 204;  // RUSSIAN_CHARSET
    case 1253: return 161;  // GREEK_CHARSET
    case 1254: return 162;  // TURKISH_CHARSET
    case 1257: return 186;  // BALTIC_CHARSET
    case 932: return 128;   // SHIFTJIS_CHARSET
    case 936: return 134;   // GB2312_CHARSET
    default: return ANSI_CHARSET;
  }
}
