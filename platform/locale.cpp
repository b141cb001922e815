/*
 * Writes dates and times as text from Windows-style pictures. The formatting calls pick a picture
 * (the caller's, a fixed one or the locale's), fill it in with Expand and hand the text to Emit,
 * which applies the rules for buffer sizes. The locale's pictures are translated from the C
 * library's formats by PictureOf and kept by CurrentPictures, behind a mutex, until the
 * environment changes. The LCID arguments are not looked at. Time zone data and the charset of a
 * code page are answered here too.
 */
#include "platform/locale.h"

#include <langinfo.h>
#include <locale.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/cstring.h"

namespace {

// Expands a Windows date or time picture ("M/d/yyyy", "h:mm:ss tt").
std::u16string Expand(std::u16string_view pic, const SYSTEMTIME& t) {
  // Works on runs of one repeated character, since the length of a run selects the form. For
  // 13:05, "h:mm tt" splits into h, a colon, mm, a space and tt, and gives "1:05 PM".
  std::u16string out;
  // The width is a minimum filled with zeros: 5 gives "05" at width 2 and "5" at width 1.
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
      // Quoted text is copied as it stands, and an unclosed quote takes the rest of the picture.
      // The index is moved past the closing quote here, so the step by run below must be skipped.
      case u'\'': {
        size_t end = pic.find(u'\'', i + 1);
        if (end == std::u16string_view::npos) end = pic.size();
        out.append(pic.substr(i + 1, end - i - 1));
        i = end + 1;
        continue;
      }
      // For 2005, y gives "5", yy gives "05", and three or more give "2005".
      case u'y': num(run >= 3 ? t.wYear : t.wYear % 100, run >= 3 ? 4 : (run == 2 ? 2 : 1)); break;
      case u'M':
        // Adding 11 modulo 12 turns months 1 to 12 into indexes 0 to 11 and keeps a month of 0
        // inside the table.
        if (run >= 4) out += kMonths[(t.wMonth + 11) % 12];
        else if (run == 3) out += std::u16string(kMonths[(t.wMonth + 11) % 12]).substr(0, 3);
        else num(t.wMonth, static_cast<int>(run));
        break;
      case u'd':
        if (run >= 4) out += kDays[t.wDayOfWeek % 7];
        else if (run == 3) out += std::u16string(kDays[t.wDayOfWeek % 7]).substr(0, 3);
        else num(t.wDay, static_cast<int>(run));
        break;
      // Hours 0 and 12 both show as 12, and 13 shows as 1. Runs longer than two count as two.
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

// The picture of a C library time or date format ("%H:%M:%S" gives
// "HH:mm:ss", "%I:%M:%S %p" gives "hh:mm:ss tt"), in UTF-8. Letters outside
// the conversions are quoted; the time zone and what a picture cannot say
// are left out.
std::string PictureOf(const char* format, locale_t locale, int depth = 0) {
  std::string out;
  // Each letter gets its own quotes so that Expand does not read it as a field. Bytes of
  // multi-byte UTF-8 characters pass through unchanged.
  auto literal = [&out](char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) out += std::string("'") + c + "'";
    else if (c == '\'') out += "''";
    else out += c;
  };
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      literal(*p);
      continue;
    }
    ++p;
    // Of the flags just '-' has an effect: %d gives "dd" and %-d gives "d". Other flags, a width
    // and the E and O modifiers are skipped.
    bool unpadded = false;
    while (*p == '-' || *p == '_' || *p == '0' || *p == '^' || *p == '#') unpadded |= *p++ == '-';
    while (*p >= '0' && *p <= '9') ++p;
    if (*p == 'E' || *p == 'O') ++p;
    // The format ended inside a conversion; going on would move the pointer past the terminator.
    if (!*p) break;
    // Some conversions stand for another format of the locale. From the fourth level on the
    // fallback is used, and as no fallback holds such a conversion, a locale whose formats refer
    // to each other cannot recurse forever.
    auto nested = [&](nl_item item, const char* fallback) {
      const char* inner = nl_langinfo_l(item, locale);
      if (!inner || !*inner || depth > 2) inner = fallback;
      out += PictureOf(inner, locale, depth + 1);
    };
    switch (*p) {
      case 'H': out += unpadded ? "H" : "HH"; break;
      case 'k': out += "H"; break;
      case 'I': out += unpadded ? "h" : "hh"; break;
      case 'l': out += "h"; break;
      case 'M': out += unpadded ? "m" : "mm"; break;
      case 'S': out += unpadded ? "s" : "ss"; break;
      case 'p':
      case 'P': out += "tt"; break;
      case 'd': out += unpadded ? "d" : "dd"; break;
      case 'e': out += "d"; break;
      case 'm': out += unpadded ? "M" : "MM"; break;
      case 'y': out += "yy"; break;
      case 'Y':
      case 'G': out += "yyyy"; break;
      case 'b':
      case 'h': out += "MMM"; break;
      case 'B': out += "MMMM"; break;
      case 'a': out += "ddd"; break;
      case 'A': out += "dddd"; break;
      case 'T': out += "HH:mm:ss"; break;
      case 'R': out += "HH:mm"; break;
      case 'D': out += "MM/dd/yy"; break;
      case 'F': out += "yyyy-MM-dd"; break;
      case 'r': nested(T_FMT_AMPM, "%I:%M:%S %p"); break;
      case 'X': nested(T_FMT, "%H:%M:%S"); break;
      case 'x': nested(D_FMT, "%m/%d/%y"); break;
      case 'n':
      case 't': out += ' '; break;
      case '%': out += '%'; break;
      default: break;  // the zone (%Z, %z), week numbers and the like
    }
  }
  return out;
}

struct UserPictures {
  std::u16string time;
  std::u16string shortDate;
};

// The pictures of the locale the C library gives the process for LC_TIME
// now, read again when LC_ALL, LC_TIME or LANG changes.
UserPictures CurrentPictures() {
  static std::mutex lock;
  // A key built below holds three separators and this one a single one, so the first call always
  // reads the locale.
  static std::string key = "\x01";
  static UserPictures pictures;
  std::string now;
  // The separator keeps a value in LC_ALL apart from the same value in LANG. Unset and empty
  // variables give the same key, as the C library treats them alike.
  for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(name);
    now += value ? value : "";
    now += '\x01';
  }
  std::lock_guard<std::mutex> guard(lock);
  if (now != key) {
    // The empty name asks for the locale of the environment. A separate locale object is used, so
    // the locale set for the process stays as it is.
    locale_t user = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    if (!user) user = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
    if (user) {
      pictures.time = platform::FromUtf8(PictureOf(nl_langinfo_l(T_FMT, user), user)).str();
      pictures.shortDate = platform::FromUtf8(PictureOf(nl_langinfo_l(D_FMT, user), user)).str();
      freelocale(user);
    } else {
      pictures = UserPictures{u"HH:mm:ss", u"MM/dd/yy"};
    }
    // Stored last: if the translation throws, the old key remains and the next call tries again.
    key = now;
  }
  return pictures;
}

bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// The picture without its seconds and the separator before them
// ("hh:mm:ss tt" gives "hh:mm tt").
std::u16string WithoutSeconds(std::u16string pic) {
  // In "hh:mm:ss tt" the s run starts at 6, the search backwards takes in the colon at 5 and stops
  // at the m, so three characters go. Stopping at a quote too keeps quoted text closed. Just the
  // first unquoted run is removed.
  bool quoted = false;
  for (size_t i = 0; i < pic.size(); ++i) {
    if (pic[i] == u'\'') quoted = !quoted;
    if (quoted || pic[i] != u's') continue;
    size_t end = i;
    while (end < pic.size() && pic[end] == u's') ++end;
    size_t begin = i;
    while (begin > 0 && !IsLetter(pic[begin - 1]) && pic[begin - 1] != u'\'') --begin;
    pic.erase(begin, end - begin);
    break;
  }
  return pic;
}

// Sizes count the terminator: "13:05" needs 6. On failure nothing is written to the buffer.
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
    // Day 0 counts as a Thursday (4). 29 February 2000 is day 11016, with remainder 5, and (5 +
    // 11) % 7 is 2, a Tuesday. Adding 11 rather than 4 keeps the index from going negative for
    // days before day 0.
    t.wDayOfWeek = static_cast<WORD>(((days % 7) + 11) % 7);
  }
  // The caller's format wins over the flags, and the short date is the default when no long date
  // is asked for.
  const std::u16string pic = format                      ? std::u16string(format)
                             : (flags & DATE_LONGDATE) ? std::u16string(u"dddd, MMMM dd, yyyy")
                                                       : CurrentPictures().shortDate;
  return Emit(Expand(pic, t), buffer, size);
}

int GetTimeFormatW(LCID, DWORD flags, const SYSTEMTIME* time, LPCWSTR format, LPWSTR buffer, int size) {
  SYSTEMTIME t = time ? *time : NowLocal();
  std::u16string pic;
  if (format) {
    pic = format;
  } else if (flags & TIME_FORCE24HOURFORMAT) {
    pic = u"H:mm:ss";
  } else {
    pic = CurrentPictures().time;
  }
  // The two removals also apply to a format given by the caller. With both flags "hh:mm:ss tt"
  // becomes "hh:mm tt" and then "hh:mm".
  if (flags & TIME_NOSECONDS) pic = WithoutSeconds(pic);
  if (flags & TIME_NOTIMEMARKER) {
    size_t p = pic.find(u" tt");
    if (p != std::u16string::npos) pic.erase(p, 3);
  }
  return Emit(Expand(pic, t), buffer, size);
}

int GetLocaleInfoW(LCID, LCTYPE type, LPWSTR buffer, int size) {
  if (type == LOCALE_STIMEFORMAT) return Emit(CurrentPictures().time, buffer, size);
  if (type == LOCALE_SSHORTDATE) return Emit(CurrentPictures().shortDate, buffer, size);
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* info) {
  std::memset(info, 0, sizeof *info);
  // Fills timezone, tzname and daylight, which are read below. timezone counts seconds west of
  // UTC, so one hour east is -3600 and gives a Bias of -60.
  tzset();
  info->Bias = static_cast<LONG>(timezone / 60);
  CString std_ = platform::FromUtf8(tzname[0] ? tzname[0] : "UTC");
  CString dst = platform::FromUtf8(tzname[1] ? tzname[1] : "");
  // At most 31 characters are copied, so the last element keeps the zero from the memset as
  // terminator.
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
