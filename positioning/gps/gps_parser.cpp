// The sentence parser of CGpsReceiver: NMEA 0183 position sentences of any
// talker, receiver-specific position sentences, tilt-module replies, batch
// commands, and sentences of devices that share the GPS port.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/bus/message_bus.h"
#include "foundation/settings/app_settings.h"
#include "foundation/text/text_utils.h"
#include "foundation/text/time_utils.h"
#include "foundation/text/translate.h"
#include "platform/clock.h"
#include "positioning/coords/coord_system.h"
#include "positioning/gps/gps_internal.h"
#include "positioning/gps/gps_neighbours.h"
#include "positioning/gps/gps_receiver.h"

namespace {

const char16_t kEmpty[] = u"";
constexpr int kMaxField = 30;

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The reading of ParseDecimal (digits accumulate, the first "." starts the
// fraction, a "-" anywhere negates, everything else is skipped), over a
// table of exact powers of ten.
double Decimal(const char16_t* t) {
  double value = 0.0;
  bool point = false, negative = false;
  int fraction = 0;
  for (; *t; ++t) {
    const char16_t c = *t;
    if (c >= u'0' && c <= u'9') {
      value = value * 10.0 + static_cast<double>(c - u'0');
      if (point) ++fraction;
    } else if (c == u'.') {
      point = true;
    } else if (c == u'-') {
      negative = true;
    }
  }
  if (fraction > 0) value = fraction <= 22 ? value / kPow10[fraction] : value / std::pow(10.0, fraction);
  return negative ? value * -1.0 : value;
}

// An integer field as the C library reads one: blanks, a sign, digits.
int ScanInt(const char16_t* t) {
  while (*t == u' ' || *t == u'\t') ++t;
  bool negative = false;
  if (*t == u'-' || *t == u'+') negative = *t++ == u'-';
  long v = 0;
  for (; *t >= u'0' && *t <= u'9'; ++t) {
    v = v * 10 + (*t - u'0');
    if (v > 0x7fffffffL) v = 0x7fffffffL;
  }
  return static_cast<int>(negative ? -v : v);
}

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// The text begins with the ASCII prefix, ignoring case.
bool StartsNoCase(const char16_t* t, const char* prefix) {
  for (; *prefix; ++prefix, ++t)
    if (!*t || Upper(*t) != Upper(static_cast<char16_t>(*prefix))) return false;
  return true;
}

bool Equals(const char16_t* t, const char* s) {
  for (; *s; ++s, ++t)
    if (*t != static_cast<char16_t>(*s)) return false;
  return *t == 0;
}

// One field: from the cursor to the first "," or "*" or carriage return (that
// character becomes the field's end), or to the end of the line. Fields are
// cut to 30 characters. At the end of the line: an empty field and false.
inline __attribute__((always_inline)) bool NextField(char16_t*& cursor, const char16_t*& field) {
  char16_t* q = cursor;
  // Digits, ".", "-" and letters all lie above ",", the highest end character;
  // four at a time are passed over (a character above "," is no terminator,
  // so the next one is there to read).
  for (;;) {
    if (q[0] > u',') {
      if (q[1] > u',') {
        if (q[2] > u',') {
          if (q[3] > u',') {
            q += 4;
            continue;
          }
          q += 3;
        } else {
          q += 2;
        }
      } else {
        q += 1;
      }
    }
    const char16_t c = *q;
    if (!c || c == u',' || c == u'*' || c == u'\r') break;
    ++q;
  }
  if (q - cursor > kMaxField) cursor[kMaxField] = 0;
  if (*q == 0) {
    if (q == cursor) {
      field = kEmpty;
      return false;
    }
    field = cursor;
    cursor = q;
    return true;
  }
  *q = 0;
  field = cursor;
  cursor = q + 1;
  return true;
}

inline __attribute__((always_inline)) const char16_t* Next(char16_t*& cursor) {
  const char16_t* f;
  NextField(cursor, f);
  return f;
}

// A sentence's kind as a number: its address in capitals (five characters;
// of a talker's sentence its type only, since a receiver may change its
// talker, but a satellite report's talker too, one report a constellation);
// 0 for none.
template <typename Char>
std::uint64_t SentenceKey(const Char* address) {
  char16_t text[5] = {};
  int n = 0;
  for (; n < 5 && address[n] && address[n] != ',' && address[n] != '*' && address[n] != '\r' && address[n] != '\n';
       ++n) {
    char16_t c = static_cast<char16_t>(address[n]);
    text[n] = c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
  }
  const bool talkerSentence = n == 5 && text[0] != u'P';
  const bool satellites = talkerSentence && text[2] == u'G' && text[3] == u'S' && text[4] == u'V';
  std::uint64_t key = 0;
  for (int i = talkerSentence && !satellites ? 2 : 0; i < n; ++i) key = key << 16 | text[i];
  return key;
}
// SentenceKey of a talker's sentence whose type at +2 is known to be `type`
// (three capitals), without the general scan; a satellite report keeps its
// talker, and an address that is no talker's goes the general way.
std::uint64_t TalkerSentenceKey(const char16_t* s, const char* type) {
  auto ends = [](char16_t c) { return !c || c == u',' || c == u'*' || c == u'\r' || c == u'\n'; };
  const bool satellites = type[0] == 'G' && type[1] == 'S' && type[2] == 'V';
  if (ends(s[0]) || ends(s[1]) || s[0] == u'P' || s[0] == u'p' || satellites)
    return SentenceKey(s);
  return std::uint64_t{static_cast<unsigned char>(type[0])} << 32 |
         std::uint64_t{static_cast<unsigned char>(type[1])} << 16 | static_cast<unsigned char>(type[2]);
}
// Marks a satellite report's sentence that is not its last.
constexpr std::uint64_t kNotLastPart = 1ull << 63;

bool SameText(const char16_t* a, const char16_t* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

enum class Field { Empty, Number, Bad };

// A number field, checked and read in one pass: digits with at most one "."
// and at least one digit, after a "-" where `sign` allows one. The value is
// the correctly rounded one, as "%lf" reads it.
Field ReadNumber(const char16_t* t, bool sign, double& value) {
  if (!*t) return Field::Empty;
  const char16_t* p = t;
  const bool negative = sign && *p == u'-';
  if (negative) ++p;
  // Up to 15 digits the mantissa is exact in a double (it may wrap beyond 19,
  // where it is not used).
  std::uint64_t mantissa = 0;
  const char16_t* first = p;
  unsigned d;
  while ((d = static_cast<unsigned>(*p) - u'0') <= 9) {
    mantissa = mantissa * 10 + d;
    ++p;
  }
  int digits = static_cast<int>(p - first), scale = 0;
  if (*p == u'.') {
    const char16_t* fraction = ++p;
    while ((d = static_cast<unsigned>(*p) - u'0') <= 9) {
      mantissa = mantissa * 10 + d;
      ++p;
    }
    scale = static_cast<int>(p - fraction);
    digits += scale;
  }
  if (*p || digits == 0) return Field::Bad;
  double v;
  if (digits <= 15 && scale <= 22) {
    // Both exact, so the one division rounds correctly.
    v = static_cast<double>(mantissa) / kPow10[scale];
  } else {
    char buf[kMaxField + 2];
    int n = 0;
    for (const char16_t* c = first; *c && n < kMaxField + 1; ++c) buf[n++] = static_cast<char>(*c);
    std::from_chars(buf, buf + n, v);
  }
  value = negative ? -v : v;
  return Field::Number;
}

// An altitude a receiver can report: within 100 km of sea level. Anything
// beyond is noise that kept its checksum, and is not given.
bool PossibleAltitude(double metres) { return metres > -100000.0 && metres < 100000.0; }

// A number field that may be empty; false when it is malformed.
bool ReadOptional(const char16_t* t, bool sign, double& value) { return ReadNumber(t, sign, value) != Field::Bad; }

// Digits with at most one ".", and at least one digit.
bool IsUnsignedDecimal(const char16_t* t) {
  bool digit = false, point = false;
  for (; *t; ++t) {
    if (IsDigit(*t)) digit = true;
    else if (*t == u'.' && !point) point = true;
    else return false;
  }
  return digit;
}

bool IsDigits(const char16_t* t) {
  if (!*t) return false;
  for (; *t; ++t)
    if (!IsDigit(*t)) return false;
  return true;
}

// A number field: empty, or a number of its kind.
bool Fits(const char16_t* t, bool (*kind)(const char16_t*)) { return !*t || kind(t); }

// A hemisphere field: empty, or one of its two letters in either case.
bool IsHemisphere(const char16_t* t, char16_t positive, char16_t negative) {
  return !*t || (!t[1] && (Upper(*t) == positive || Upper(*t) == negative));
}

// A coordinate: `degreeDigits` digits of degrees, then minutes below 60.
// False when a character does not belong; `out` stays not given for an
// empty or too short text. The receiver-specific form reads its numbers as
// "%lf" and divides the minutes by 60.
bool ReadCoordinate(const char16_t* text, const char16_t* hemisphere, int degreeDigits, size_t minimumLength,
                    char16_t positive, char16_t negative, double& out, bool wholeForm) {
  out = kGpsNoValue;
  if (!IsHemisphere(hemisphere, positive, negative)) return false;
  for (size_t i = 0; i < minimumLength; ++i)
    if (!text[i]) return true;
  int degrees = 0;
  for (int i = 0; i < degreeDigits; ++i) {
    if (!IsDigit(text[i])) return false;
    degrees = degrees * 10 + (text[i] - u'0');
  }
  double minutes;
  if (ReadNumber(text + degreeDigits, false, minutes) != Field::Number || !(minutes < 60.0)) return false;
  double v = wholeForm ? degrees + minutes / 60.0 : degrees + minutes * 0.016666666666666666;
  if (Upper(hemisphere[0]) == negative) v = -v;
  out = v;
  return true;
}

// ddmm.mmmm (latitude, 2 degree digits) or dddmm.mmmm (longitude, 3).
bool Latitude(const char16_t* text, const char16_t* hemisphere, double& out) {
  return ReadCoordinate(text, hemisphere, 2, 4, u'N', u'S', out, false);
}
bool Longitude(const char16_t* text, const char16_t* hemisphere, double& out) {
  return ReadCoordinate(text, hemisphere, 3, 5, u'E', u'W', out, false);
}

// hhmmss or hhmmss.ss: false when the text is not a time of day; an empty
// text gives none.
bool IsTimeText(const char16_t* t) {
  for (int i = 0; i < 6; ++i)
    if (!IsDigit(t[i])) return false;
  if (t[6] && t[6] != u'.') return false;  // the fraction is read as part of the number
  const int hours = (t[0] - u'0') * 10 + (t[1] - u'0');
  const int minutes = (t[2] - u'0') * 10 + (t[3] - u'0');
  const int seconds = (t[4] - u'0') * 10 + (t[5] - u'0');
  return hours < 24 && minutes < 60 && seconds <= 60;  // 60: a leap second
}

// hhmmss.ss as seconds of the day, with the fraction.
bool TimeOfDay(const char16_t* text, double& out) {
  out = kGpsNoTime;
  if (!*text) return true;
  if (!IsTimeText(text)) return false;
  // The number as ReadNumber reads it, from the six digits already checked.
  std::uint64_t mantissa = 0;
  for (int i = 0; i < 6; ++i) mantissa = mantissa * 10 + static_cast<unsigned>(text[i] - u'0');
  const char16_t* p = text + 6;
  int scale = 0;
  if (*p == u'.') {
    const char16_t* fraction = ++p;
    unsigned d;
    while ((d = static_cast<unsigned>(*p) - u'0') <= 9) {
      mantissa = mantissa * 10 + d;
      ++p;
    }
    scale = static_cast<int>(p - fraction);
  }
  if (*p) return false;
  double x;
  if (6 + scale <= 15) x = static_cast<double>(mantissa) / kPow10[scale];
  else if (ReadNumber(text, false, x) != Field::Number) return false;
  const long whole = static_cast<long>(std::floor(x));
  const long hours = whole / 10000;
  const long minutes = (whole - hours * 10000) / 100;
  out = static_cast<double>((hours * 60 + minutes) * 60) + (x - hours * 10000.0 - minutes * 100.0);
  return true;
}

// The receiver-specific whole-second time: hh, mm, then the whole seconds.
bool WholeSecondTime(const char16_t* text, double& out) {
  out = kGpsNoTime;
  if (!*text) return true;
  if (!IsTimeText(text)) return false;
  const char16_t h[3] = {text[0], text[1], 0}, m[3] = {text[2], text[3], 0};
  out = ScanInt(h) * 3600.0 + ScanInt(m) * 60.0 + ScanInt(text + 4);
  return true;
}

// The receiver-specific coordinate: degrees before position `digits`, then
// minutes, each "%lf".
bool WholeLatitude(const char16_t* text, const char16_t* hemisphere, double& out) {
  return ReadCoordinate(text, hemisphere, 2, 3, u'N', u'S', out, true);
}
bool WholeLongitude(const char16_t* text, const char16_t* hemisphere, double& out) {
  return ReadCoordinate(text, hemisphere, 3, 4, u'E', u'W', out, true);
}

// The quality that an RMC or GLL status and mode stand for, in the numbers
// of GGA. Only the status "A" is a valid fix.
int ModeQuality(const char16_t* status, const char16_t* mode) {
  if (Upper(status[0]) != u'A' || status[1]) return 0;
  if (!mode[0] || mode[1]) return 1;  // no mode (before NMEA 2.3): a valid fix
  switch (Upper(mode[0])) {
    case u'N': return 0;  // not valid
    case u'D': return 2;  // differential
    case u'P': return 3;  // precise
    case u'R': return 4;  // RTK fixed
    case u'F': return 5;  // RTK float
    case u'E': return 6;  // estimated (dead reckoning)
    case u'M': return 7;  // manual input
    case u'S': return 8;  // simulator
    default: return 1;    // autonomous
  }
}

// The quality a GNS mode field stands for, in the numbers of GGA: one
// character a satellite system, GPS first; the first that has a fix speaks.
int GnsQuality(const char16_t* mode) {
  for (; *mode; ++mode) {
    if (Upper(*mode) == u'N') continue;
    const char16_t one[2] = {*mode, 0};
    return ModeQuality(u"A", one);
  }
  return 0;
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// The hexadecimal number after the "*" (one or two digits) equals the XOR
// of everything between "$" and "*"; false without a "*".
bool ChecksumMatches(const char16_t* star, unsigned sum) {
  if (!star) return false;
  int hi = HexDigit(star[1]), lo = hi >= 0 ? HexDigit(star[2]) : -1;
  if (hi < 0) return false;
  const unsigned given = lo < 0 ? static_cast<unsigned>(hi) : static_cast<unsigned>(hi * 16 + lo);
  return given == (sum & 0xFFu);
}

// The sentence's checksum: XOR of everything between "$" and "*" equals the
// hexadecimal number after the "*". `star` is set to the "*", or null.
bool ChecksumValid(const char16_t* afterDollar, const char16_t*& star) {
  const char16_t* p = afterDollar;
  while (*p && *p != u'*') ++p;
  const unsigned sum = static_cast<unsigned>(XorChecksum(std::u16string_view(afterDollar, static_cast<size_t>(p - afterDollar))));
  star = *p == u'*' ? p : nullptr;
  return ChecksumMatches(star, sum);
}

// True when the "*" is followed by exactly two hexadecimal digits and the
// line's end.
bool IsTwoDigitChecksum(const char16_t* star) {
  return HexDigit(star[1]) >= 0 && HexDigit(star[2]) >= 0 && (star[3] == 0 || star[3] < u' ');
}

// Midnight (UTC) of an RMC date, as MakeTime gives it. The last one is kept:
// a receiver's date changes once a day.
std::int64_t MidnightOf(const gpsstate::RmcDate& date) {
  thread_local gpsstate::RmcDate known;
  thread_local TimeValue midnight = 0;
  if (date.day != known.day || date.month != known.month || date.year != known.year) {
    MakeTime(midnight, date.year, date.month, date.day, 0, 0, 0, true);
    known = date;
  }
  return midnight;
}

double FixTimeFromTimeOfDay(double timeOfDay) {
  const double whole = std::floor(timeOfDay);
  const int t = static_cast<int>(whole);
  const int h = t / 3600, m = (t % 3600) / 60, s = t % 60;
  const double fraction = timeOfDay - whole;
  const std::int64_t clock = static_cast<std::int64_t>(h) * 3600 + m * 60 + s;
  const gpsstate::RmcDate& date = gpsstate::g_rmcDate;
  if (date.day > 0) return static_cast<double>(MidnightOf(date) + clock) + fraction;
  // No date yet: the candidate on today's, yesterday's or tomorrow's date that
  // lies nearest to now (ties: today, then yesterday).
  const std::int64_t now = platform::UtcNow();
  const std::int64_t today = (now >= 0 ? now / 86400 : (now - 86399) / 86400) * 86400;
  const TimeValue value = today + clock;
  const double candidates[3] = {static_cast<double>(value), value - 86400.0, value + 86400.0};
  double best = candidates[0];
  for (double c : candidates)
    if (std::fabs(c - static_cast<double>(now)) < std::fabs(best - static_cast<double>(now))) best = c;
  return best + fraction;
}

// Sums the checksum over a run of characters above "*" (no field end the
// scan stops at, no star, line end or terminator among them) eight at a time,
// reading no further than `limit`; returns where the scan goes on character
// by character. Without a limit nothing is read.
char16_t* SumPlainRun(char16_t* at, const char16_t* limit, unsigned& sum) {
#if defined(__SSE2__)
  if (!limit) return at;
  const __m128i star = _mm_set1_epi16(u'*');
  const __m128i zero = _mm_setzero_si128();
  __m128i acc = zero;
  while (limit - at >= 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    // A lane not above "*" saturates to 0.
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(v, star), zero))) break;
    acc = _mm_xor_si128(acc, v);
    at += 8;
  }
  acc = _mm_xor_si128(acc, _mm_srli_si128(acc, 8));
  acc = _mm_xor_si128(acc, _mm_srli_si128(acc, 4));
  acc = _mm_xor_si128(acc, _mm_srli_si128(acc, 2));
  sum ^= static_cast<unsigned>(_mm_cvtsi128_si32(acc)) & 0xFFFFu;
#else
  (void)limit;
  (void)sum;
#endif
  return at;
}

// The shape of a field: each run of digits and each run of letters one
// mark, any other character itself. At most `cap` marks.
int FieldShape(const char16_t* from, const char16_t* to, char16_t* out, int cap) {
  int n = 0;
  for (const char16_t* c = from; c < to && n < cap; ++c) {
    const char16_t u = Upper(*c);
    const char16_t mark = IsDigit(u) ? u'9' : u >= u'A' && u <= u'Z' ? u'A' : u;
    if ((mark == u'9' || mark == u'A') && n > 0 && out[n - 1] == mark) continue;
    out[n++] = mark;
  }
  return n;
}

// Whether the line a join cut (its start lost) ended as the sentence after
// it ends: up to the "*" (both have one, or neither) the same fields, each
// of the same shape, the cut first one ending as the sentence's field does,
// and at least three whole fields to tell by. Sentences of one kind from one
// receiver end alike; its other sentences do not.
bool EndsLike(const char16_t* cut, const char16_t* sentence, const char16_t* sentenceEnd) {
  constexpr int kFieldsToTell = 3, kCap = 32;
  const char16_t* cutEnd = cut;
  while (*cutEnd) ++cutEnd;
  while (cutEnd > cut && (cutEnd[-1] == u'\r' || cutEnd[-1] == u' ')) --cutEnd;
  const auto starOf = [](const char16_t* from, const char16_t* to) {
    while (from < to && *from != u'*') ++from;
    return from;
  };
  const char16_t* a = starOf(cut, cutEnd);
  const char16_t* b = starOf(sentence, sentenceEnd);
  if ((a == cutEnd) != (b == sentenceEnd)) return false;
  for (int whole = 0;; ++whole) {
    const char16_t* aStart = a;
    while (aStart > cut && aStart[-1] != u',') --aStart;
    const char16_t* bStart = b;
    while (bStart > sentence && bStart[-1] != u',') --bStart;
    char16_t aShape[kCap], bShape[kCap];
    const int an = FieldShape(aStart, a, aShape, kCap), bn = FieldShape(bStart, b, bShape, kCap);
    if (aStart == cut) {
      // The field the join cut: the end of the sentence's.
      return whole >= kFieldsToTell && an <= bn && std::equal(aShape, aShape + an, bShape + (bn - an));
    }
    if (bStart == sentence) return false;  // more fields than the sentence has
    if (an != bn || !std::equal(aShape, aShape + an, bShape)) return false;
    a = aStart - 1;
    b = bStart - 1;
  }
}

}  // namespace

// What the parser holds while it reads one block: the values the block
// brings, the kind of the sentence being read and where its fields are.
struct CGpsReceiver::BlockParse {
  // The values one block brings; each starts as not given.
  struct Values {
    double timeOfDay = kGpsNoTime;
    double latitude = kGpsNoValue;
    double longitude = kGpsNoValue;
    double speed = kGpsNoValue;
    double heading = kGpsNoValue;
    double altitude = kGpsNoAltitude;
    int quality = -1;
    int diffAge = -1;
    int station = -1;
    int satellites = -1;
    double hdop = -1.0;
  };

  // A sentence's reader: true when the sentence belongs to an epoch (its
  // kind becomes the last sentence parsed), false when it was skipped or
  // carries no time.
  using Reader = bool (BlockParse::*)();
  // Where a row's name stands: after any two-character talker (a receiver
  // may change its talker), or right after the "$".
  enum class Address { Talker, Own };
  struct Row {
    // Right after the "$": compared ignoring case, as a prefix. After a
    // talker: a type of three capitals.
    const char* name;
    Address address;
    bool checked;  // read only with a matching checksum (when the settings ask for one)
    Reader read;
  };
  static const Row kRows[];
  // The row of the sentence after a "$", or null.
  static const Row* Find(const char16_t* s);

  BlockParse(CGpsReceiver& receiver, bool isMetric) : rx(receiver), metric(isMetric) {}

  CGpsReceiver& rx;
  const bool metric;
  Values v;
  std::uint64_t sentenceKey = 0;  // the kind of the sentence being read
  // The sentence being read: its "$", the cursor at its next field, its "*"
  // (null without one) and its end.
  char16_t* start = nullptr;
  char16_t* cur = nullptr;
  const char16_t* star = nullptr;
  const char16_t* end = nullptr;
  bool gsvPart = false;  // a satellite report of several sentences, not its last
  bool sentenceAtStart = false;  // no sentence of an epoch and nothing cut came before it
  // The line a join cut, right before it, was a sentence of its kind: the
  // epoch before ended with it.
  bool afterOwnKind = false;

  void BeginTime(double timeOfDay, unsigned kind);
  bool ReadWholePosition(double& latitude, double& longitude);
  // The fix data GGA and GNS share, read alike.
  void ReadGgaFields(CGgaRecord& r, int count);
  bool TakeFixData(const CGgaRecord& f, int quality);
  void TakePosition(double latitude, double longitude);

  bool DeviceSentence();
  bool Tilt();
  bool TiltModuleReply();
  bool BatchCommand();
  bool Gga();
  bool Gns();
  bool Vtg();
  bool Gll();
  bool Rmc();
  bool Gsv();
  bool Pashr();
  bool Gxp();
};

// The sentences the parser knows. No two rows match the same sentence but
// the first: a sentence whose address begins with "R" is a device's sharing
// the port, whatever follows.
const CGpsReceiver::BlockParse::Row CGpsReceiver::BlockParse::kRows[] = {
    {"R", Address::Own, false, &BlockParse::DeviceSentence},
    {"PQZTR,", Address::Own, false, &BlockParse::Tilt},
    {"PMDT,<,", Address::Own, false, &BlockParse::TiltModuleReply},
    {"PPMB,", Address::Own, true, &BlockParse::BatchCommand},
    {"GGA", Address::Talker, true, &BlockParse::Gga},
    {"GNS", Address::Talker, true, &BlockParse::Gns},
    {"VTG", Address::Talker, true, &BlockParse::Vtg},
    {"GLL", Address::Talker, true, &BlockParse::Gll},
    {"RMC", Address::Talker, true, &BlockParse::Rmc},
    {"GSV", Address::Talker, true, &BlockParse::Gsv},
    {"PASHR", Address::Own, true, &BlockParse::Pashr},
    {"GXP", Address::Talker, true, &BlockParse::Gxp},
};

const CGpsReceiver::BlockParse::Row* CGpsReceiver::BlockParse::Find(const char16_t* s) {
  // The rows of names right after the "$" by the first letter (five bits of
  // it; the whole name is compared), and the talkers' sentence types packed
  // as numbers of three capitals.
  struct Index {
    std::uint8_t own[32][std::size(kRows)] = {};
    std::uint8_t ownCount[32] = {};
    std::uint64_t types[std::size(kRows)] = {};
    std::uint8_t typeRows[std::size(kRows)] = {};
    std::uint8_t typeCount = 0;
    Index() {
      for (std::uint8_t i = 0; i < std::size(kRows); ++i) {
        const char* name = kRows[i].name;
        if (kRows[i].address == Address::Own) {
          const int letter = name[0] & 31;
          own[letter][ownCount[letter]++] = i;
        } else {
          types[typeCount] = Packed(static_cast<unsigned char>(name[0]), static_cast<unsigned char>(name[1]),
                                    static_cast<unsigned char>(name[2]));
          typeRows[typeCount++] = i;
        }
      }
    }
    static std::uint64_t Packed(char16_t a, char16_t b, char16_t c) {
      return std::uint64_t{a} << 32 | std::uint64_t{b} << 16 | c;
    }
  };
  static const Index index;
  if (!s[0]) return nullptr;
  const int letter = Upper(s[0]) & 31;
  for (int k = 0; k < index.ownCount[letter]; ++k) {
    const Row& row = kRows[index.own[letter][k]];
    if (StartsNoCase(s, row.name)) return &row;
  }
  // A talker's sentence: any two characters, then the three of its type.
  if (!s[1] || !s[2] || !s[3] || !s[4]) return nullptr;
  const std::uint64_t type = Index::Packed(Upper(s[2]), Upper(s[3]), Upper(s[4]));
  for (int k = 0; k < index.typeCount; ++k)
    if (index.types[k] == type) return &kRows[index.typeRows[k]];
  return nullptr;
}

// An epoch is the sentences of one time of day; a sentence with another time
// completes the epoch before it, also when that began in an earlier block (a
// receiver that sends its GGA last), so that every epoch is published with
// its own values.
void CGpsReceiver::BlockParse::BeginTime(double timeOfDay, unsigned kind) {
  if (timeOfDay == kGpsNoTime) return;
  EpochState& epoch = rx.m_epoch;
  const bool gga = kind == KindGga;
  if (epoch.timeOfDay != kGpsNoTime && timeOfDay != epoch.timeOfDay) {
    rx.StoreValues(&v);
    v = Values{};
    rx.FinishEpoch(true, sentenceKey);
    rx.LearnEpochEnd();
    // What a whole epoch of this receiver carries: one seen from its start
    // (a joined one lacks what went by before the join). A connection's
    // first epoch came whole when it began at the connection's start or
    // began as this one does; it then began as the receiver's epochs begin.
    const bool cameWhole = epoch.whole || epoch.streamStart || epoch.firstKey == sentenceKey;
    if (cameWhole) rx.m_previousKinds = epoch.kinds;
    if (rx.m_epochBegin == 0 && cameWhole) rx.m_epochBegin = epoch.firstKey;
    epoch = EpochState{};
    // It begins as the epoch before began: the receiver sends what it
    // sent then, so its last sentence is known.
    epoch.sameShape = rx.m_epochBegin != 0 && sentenceKey == rx.m_epochBegin;
    rx.m_epochBegin = sentenceKey;
    // It began after another epoch: every sentence of it comes.
    epoch.whole = true;
  }
  epoch.timeOfDay = timeOfDay;
  epoch.kinds |= kind;
  if (epoch.firstKey == 0) {
    epoch.firstKey = sentenceKey;
    epoch.streamStart = sentenceAtStart || afterOwnKind;
    // The epoch before ended with the sentence this one begins with: this
    // receiver's epochs carry that one timed sentence, until one is seen
    // whole.
    if (afterOwnKind && rx.m_previousKinds == 0) rx.m_previousKinds = kind;
  }
  v.timeOfDay = timeOfDay;
  if (gga) {
    // A GGA after another sentence of its epoch: this stream sends it
    // last. A GGA that opens its epoch shows that it comes first only in
    // an epoch seen from its start: the first one after a (re)connection
    // may have lost the sentences before its GGA.
    if (epoch.timed) rx.m_ggaOrder = GgaOrder::Last;
    else if (epoch.whole && rx.m_ggaOrder != GgaOrder::Last) rx.m_ggaOrder = GgaOrder::First;
    epoch.gga = true;
  } else {
    epoch.timed = true;
  }
}

// Latitude, N/S, longitude and E/W in the whole-degree form of PASHR and
// GXP; false when one of them is malformed.
bool CGpsReceiver::BlockParse::ReadWholePosition(double& latitude, double& longitude) {
  const char16_t* lat = Next(cur);
  const char16_t* ns = Next(cur);
  const char16_t* lon = Next(cur);
  const char16_t* ew = Next(cur);
  return WholeLatitude(lat, ns, latitude) && WholeLongitude(lon, ew, longitude);
}

void CGpsReceiver::BlockParse::TakePosition(double latitude, double longitude) {
  if (latitude != kGpsNoValue) v.latitude = latitude;
  if (longitude != kGpsNoValue) v.longitude = longitude;
}

// A device sharing the port (a rate controller): its own protocol, which
// checks its own framing; the line goes to the device drivers.
bool CGpsReceiver::BlockParse::DeviceSentence() {
  CMessageBus::Send(BusReceiver, 3, reinterpret_cast<std::intptr_t>(start));
  return false;
}

// Tilt from an interface box: "PQZTR,LBX,TLT,<degrees>"; no checksum.
bool CGpsReceiver::BlockParse::Tilt() {
  Next(cur);
  if (Equals(Next(cur), "LBX") && Equals(Next(cur), "TLT")) rx.m_tiltAngle = Decimal(Next(cur));
  return false;
}

// A tilt module's reply; no checksum.
bool CGpsReceiver::BlockParse::TiltModuleReply() {
  const char16_t* reply = start + 8;
  if (StartsNoCase(reply, "Max")) {
    ShowGpsMessageBox(TranslateText(u"#10049043:Max height of 12.7 meters (500 inches) exceeded."),
                      TranslateText(u"#10049044:GPS Tilt Compensation"));
    rx.m_tiltStatus &= ~static_cast<std::uint32_t>(TiltHeightReceived);
  } else if (StartsNoCase(reply, "GPS")) {
    const char16_t* colon = reply;
    while (*colon && *colon != u':') ++colon;
    if (*colon) {
      ++colon;
      while (*colon == u' ') ++colon;
      double feet = Decimal(colon) * 0.08333333333333333;
      rx.m_tiltAntennaHeight = metric ? feet * 0.3048 : feet;
      rx.m_tiltStatus |= TiltHeightReceived;
    }
  } else if (StartsNoCase(reply, "Level")) {
    rx.m_tiltStatus |= TiltLevelConfirmed;
  } else if (StartsNoCase(reply, "Flash")) {
    rx.m_tiltStatus |= TiltSettingsSaved;
  }
  return false;
}

// A batch command: run only with a valid checksum, which is cut off with the
// line end before the command is handed on.
bool CGpsReceiver::BlockParse::BatchCommand() {
  const char16_t* const s = start + 1;
  const char16_t* commandStar;
  if (!ChecksumValid(s, commandStar) || !IsTwoDigitChecksum(commandStar)) return false;
  *const_cast<char16_t*>(commandStar) = 0;
  if (CGpsCommandTarget* target = GetGpsCommandTarget()) {
    target->ExecuteBatchCommand(WideToAnsi(start + 6), ',',
                                rx.m_tcpSource ? GpsCommandSource::TcpStream : GpsCommandSource::SerialPort);
  }
  return false;
}

// Every field that becomes a value is checked first: a character that does
// not belong (noise that kept the checksum) makes the whole sentence
// invalid, and it changes nothing.

// GGA's fields in order into its record; GNS carries the first nine alike
// (its mode field where GGA has the quality). Those not read are empty.
void CGpsReceiver::BlockParse::ReadGgaFields(CGgaRecord& r, int count) {
  const char16_t** const slots[] = {&r.utcTime,  &r.latitude,     &r.northSouth,      &r.longitude,
                                    &r.eastWest, &r.quality,      &r.satellites,      &r.hdop,
                                    &r.altitude, &r.altitudeUnit, &r.geoidSeparation, &r.geoidUnit,
                                    &r.differentialAge, &r.station, &r.checksum};
  for (int i = 0; i < static_cast<int>(std::size(slots)); ++i) *slots[i] = i < count ? Next(cur) : kEmpty;
}

// The fix data that GGA and GNS share, checked whole before any of it is
// taken: the time begins (or continues) the epoch as its GGA, the position,
// satellites, HDOP and altitude become its values, and the quality the
// sentence stands for (-1: none given).
bool CGpsReceiver::BlockParse::TakeFixData(const CGgaRecord& f, int quality) {
  double timeOfDay, latitude, longitude, hdop = 0.0, altitude;
  Field altitudeField;
  if (!TimeOfDay(f.utcTime, timeOfDay) || !Latitude(f.latitude, f.northSouth, latitude) ||
      !Longitude(f.longitude, f.eastWest, longitude) || !Fits(f.satellites, IsDigits) ||
      !ReadOptional(f.hdop, false, hdop) || (altitudeField = ReadNumber(f.altitude, true, altitude)) == Field::Bad)
    return false;
  BeginTime(timeOfDay, KindGga);
  v.latitude = latitude;
  v.longitude = longitude;
  v.quality = quality;
  v.satellites = ParseIntegerPart(f.satellites);
  v.hdop = hdop;
  if (altitudeField == Field::Number && PossibleAltitude(altitude)) {
    v.altitude = altitude;
    rx.m_epoch.altitude = true;
  }
  return true;
}

bool CGpsReceiver::BlockParse::Gga() {
  Next(cur);
  CGgaRecord r;
  ReadGgaFields(r, 15);
  if (!Fits(r.quality, IsDigits) || !Fits(r.differentialAge, IsUnsignedDecimal) || !Fits(r.station, IsDigits) ||
      !TakeFixData(r, *r.quality ? ScanInt(r.quality) : -1))
    return false;
  v.diffAge = *r.differentialAge ? ScanInt(r.differentialAge) : -1;
  v.station = *r.station ? ScanInt(r.station) : -1;
  CMessageBus::Send(BusGps, BusGpsSentenceGga, &r);
  return true;
}

// The fix data of a receiver of several satellite systems: its epoch's GGA
// in all but the quality, which its mode field gives.
bool CGpsReceiver::BlockParse::Gns() {
  Next(cur);
  CGgaRecord r;
  ReadGgaFields(r, 9);
  const char16_t* const mode = r.quality;
  return TakeFixData(r, *mode ? GnsQuality(mode) : -1);
}

bool CGpsReceiver::BlockParse::Vtg() {
  Next(cur);
  CVtgRecord r;
  r.courseTrue = Next(cur);
  r.trueMark = Next(cur);
  r.courseMagnetic = Next(cur);
  r.magneticMark = Next(cur);
  r.speedKnots = Next(cur);
  r.knotsMark = Next(cur);
  r.speedKmh = Next(cur);
  r.kmhMark = Next(cur);
  r.last = Next(cur);
  double course, speed;
  const Field courseField = ReadNumber(r.courseTrue, false, course);
  const Field speedField = ReadNumber(r.speedKmh, false, speed);
  if (courseField == Field::Bad || speedField == Field::Bad) return false;
  if (courseField == Field::Number) v.heading = course;
  if (speedField == Field::Number) v.speed = metric ? speed : speed * 0.621371192237334;
  CMessageBus::Send(BusGps, BusGpsSentenceVtg, &r);
  return true;
}

bool CGpsReceiver::BlockParse::Gll() {
  Next(cur);
  CGllRecord r;
  r.latitude = Next(cur);
  r.northSouth = Next(cur);
  r.longitude = Next(cur);
  r.eastWest = Next(cur);
  r.utcTime = Next(cur);
  r.status = Next(cur);
  r.last = Next(cur);
  double timeOfDay, latitude, longitude;
  if (!Latitude(r.latitude, r.northSouth, latitude) || !Longitude(r.longitude, r.eastWest, longitude) ||
      !TimeOfDay(r.utcTime, timeOfDay))
    return false;
  BeginTime(timeOfDay, KindGll);
  v.latitude = latitude;
  v.longitude = longitude;
  if (timeOfDay != kGpsNoTime) rx.m_epoch.modeQuality = ModeQuality(r.status, r.last);
  CMessageBus::Send(BusGps, BusGpsSentenceGll, &r);
  return true;
}

bool CGpsReceiver::BlockParse::Rmc() {
  Next(cur);
  CRmcRecord r;
  r.utcTime = Next(cur);
  r.status = Next(cur);
  r.latitude = Next(cur);
  r.northSouth = Next(cur);
  r.longitude = Next(cur);
  r.eastWest = Next(cur);
  r.speedKnots = Next(cur);
  r.course = Next(cur);
  r.date = Next(cur);
  r.magneticVariation = Next(cur);
  r.variationEastWest = Next(cur);
  r.last = Next(cur);
  double timeOfDay, latitude, longitude, speed, course;
  Field speedField, courseField;
  if (!TimeOfDay(r.utcTime, timeOfDay) || !Latitude(r.latitude, r.northSouth, latitude) ||
      !Longitude(r.longitude, r.eastWest, longitude) ||
      (speedField = ReadNumber(r.speedKnots, false, speed)) == Field::Bad ||
      (courseField = ReadNumber(r.course, false, course)) == Field::Bad)
    return false;
  BeginTime(timeOfDay, KindRmc);
  // The status does not hold the position back: a void sentence still
  // gives it, with the quality of a void fix.
  v.latitude = latitude;
  v.longitude = longitude;
  if (timeOfDay != kGpsNoTime) rx.m_epoch.modeQuality = ModeQuality(r.status, r.last);
  if (speedField == Field::Number) {
    speed *= 1.150777140151515;
    if (metric) speed *= 1.609344;
    v.speed = speed;
  }
  if (courseField == Field::Number) v.heading = course;
  // ddmmyy; a missing, malformed or impossible date keeps the one known
  // before. It costs the date only: a receiver past a GPS week rollover
  // writes dates such as "2208-1" beside a sound position.
  const char16_t* const d = r.date;
  if (IsDigit(d[0]) && IsDigit(d[1]) && IsDigit(d[2]) && IsDigit(d[3]) && IsDigit(d[4]) && IsDigit(d[5]) && !d[6]) {
    auto two = [](const char16_t* at) { return (at[0] - u'0') * 10 + (at[1] - u'0'); };
    const int day = two(d), month = two(d + 2), year = two(d + 4) + 2000;
    // A day the month does not have (29 February 2025, 31 April) is no
    // date either: it would become the first days of the next month.
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    if (month >= 1 && month <= 12 && day >= 1 && day <= kDays[month - 1] && (month != 2 || day < 29 || leap))
      gpsstate::g_rmcDate = gpsstate::RmcDate{day, month, year};
  }
  CMessageBus::Send(BusGps, BusGpsSentenceRmc, &r);
  return true;
}

// A satellite report carries no time: it belongs to the epoch it comes in.
bool CGpsReceiver::BlockParse::Gsv() {
  Next(cur);
  CGsvRecord r{};
  r.messageCount = Next(cur);
  r.messageNumber = Next(cur);
  r.reserved = Next(cur);  // satellites in view: read, not kept
  gsvPart = !SameText(r.messageNumber, r.messageCount);
  const char16_t* const blocksEnd = star ? star : end;
  r.count = 0;
  while (cur < blocksEnd && r.count < 4) {
    r.prn[r.count] = Next(cur);
    r.elevation[r.count] = Next(cur);
    r.azimuth[r.count] = Next(cur);
    r.snr[r.count] = Next(cur);
    ++r.count;
  }
  for (int i = r.count; i < 4; ++i) r.prn[i] = r.elevation[i] = r.azimuth[i] = r.snr[i] = kEmpty;
  // The text behind the star (blocks beyond the fourth are not taken).
  r.last = *blocksEnd ? blocksEnd + 1 : kEmpty;
  CMessageBus::Send(BusGps, BusGpsSentenceGsv, &r);
  return true;
}

// "PASHR,POS": the receiver-specific position with altitude and course.
bool CGpsReceiver::BlockParse::Pashr() {
  Next(cur);
  if (!Equals(Next(cur), "POS")) return false;
  Next(cur);
  Next(cur);
  double timeOfDay, latitude, longitude;
  // Its time has hundredths: 10 Hz RTK epochs are a tenth of a second apart.
  if (!TimeOfDay(Next(cur), timeOfDay) || !ReadWholePosition(latitude, longitude)) return false;
  double altitude, course;
  const Field altitudeField = ReadNumber(Next(cur), true, altitude);
  Next(cur);
  const Field courseField = ReadNumber(Next(cur), false, course);
  if (altitudeField == Field::Bad || courseField == Field::Bad) return false;
  BeginTime(timeOfDay, KindPashr);
  TakePosition(latitude, longitude);
  if (altitudeField == Field::Number && PossibleAltitude(altitude)) {
    v.altitude = altitude;
    rx.m_epoch.altitude = true;
  }
  if (courseField == Field::Number) v.heading = course;
  for (int i = 0; i < 7; ++i) Next(cur);  // speed and six more, not used
  return true;
}

bool CGpsReceiver::BlockParse::Gxp() {
  Next(cur);
  double timeOfDay, latitude, longitude;
  if (!WholeSecondTime(Next(cur), timeOfDay) || !ReadWholePosition(latitude, longitude)) return false;
  BeginTime(timeOfDay, KindGxp);
  TakePosition(latitude, longitude);
  Next(cur);
  return true;
}

void CGpsReceiver::ParseLine(char16_t* text) {
  // The receiver's own text may be read ahead in blocks up to its end.
  const auto at = reinterpret_cast<std::uintptr_t>(text), own = reinterpret_cast<std::uintptr_t>(m_parseText);
  const char16_t* const readLimit =
      at >= own && at < own + sizeof m_parseText ? m_parseText + kLineBufferSize + 1 : nullptr;
  const bool checkChecksum = GetAppSettings()->m_gpsPort.m_CheckNmeaChecksum;
  BlockParse block(*this, IsMetric());
  // The sentence right after the line a join cut: at this text's start when
  // the text before ended with that line.
  const bool cutLineBefore = m_cutLinePending;
  NoteStreamStart(text);
  const char16_t* const afterCutLine = cutLineBefore ? text : m_cutLinePending ? m_afterCutLine : nullptr;
  const bool cutLineEndsText = !cutLineBefore && m_cutLinePending && !m_afterCutLine;
  m_cutLinePending = false;

  char16_t* p = text;
  while (*p) {
    if (*p != u'$') {
      ++p;
      continue;
    }
    char16_t* const start = p;
    char16_t* const s = start + 1;  // "+1"
    block.sentenceAtStart = m_streamStart == StreamStart::AtSentence;
    // The sentence runs to its line end; one cut short by the next "$" is
    // garbled. The same pass sums the checksum up to the first "*".
    unsigned sum = 0;
    char16_t* end = SumPlainRun(s, readLimit, sum);
    const char16_t* star = nullptr;
    for (;; ++end) {
      const char16_t c = *end;
      if (c > u'*') {
        sum ^= c;
        continue;
      }
      if (c == u'*') break;
      if (!c || c == u'\r' || c == u'\n' || c == u'$') break;
      sum ^= c;
    }
    if (*end == u'*') {
      star = end;
      while (*end && *end != u'\r' && *end != u'\n' && *end != u'$') ++end;
    }
    if (*end == u'$') {
      p = end;
      continue;
    }
    char16_t* next = end;
    if (*end) {
      *end = 0;
      next = end + 1;
    }
    p = next;

    const BlockParse::Row* row = BlockParse::Find(s);
    if (!row) continue;  // not a sentence this parser reads
    block.afterOwnKind = start == afterCutLine && EndsLike(m_cutLine, s, end);
    if (row->checked) {
      if (checkChecksum && !ChecksumMatches(star, sum)) continue;
      block.sentenceKey =
          row->address == BlockParse::Address::Talker ? TalkerSentenceKey(s, row->name) : SentenceKey(s);
    }
    block.start = start;
    block.cur = s;
    block.star = star;
    block.end = end;
    block.gsvPart = false;
    if (!(block.*row->read)()) continue;  // not a sentence of an epoch
    std::uint64_t key = block.sentenceKey;
    if (block.gsvPart) key |= kNotLastPart;
    m_lastSentence = key;
    if (key == m_epochEnd) m_epoch.lastCame = true;
    // The connection's first sentence of an epoch has come: one without a
    // time (a VTG, a satellite report) was the end of an epoch that began
    // before the connection.
    m_streamStart = StreamStart::Past;
  }

  m_cutLinePending = cutLineEndsText;
  StoreValues(&block.v);
  // An epoch that begins as the one before it did ends once the receiver's
  // last sentence has come (with what came with it), wherever a read of the
  // line ended, so that a pause inside an epoch splits nothing; else at the
  // next epoch's first sentence or after the silence that ends a source's
  // epochs. Until the receiver's epochs are known (the first two of a
  // connection) and in an epoch that begins otherwise (the receiver sends
  // other sentences now), an epoch with its GGA ends with the block, as does
  // one of a stream whose GGA comes first or never.
  if (!EpochHeld()) return;
  // The first epoch of a connection joined in the middle of a line shows
  // whether it came whole only when the next one begins.
  if (!m_epoch.whole && !m_epoch.streamStart) return;
  // A last sentence that only one epoch has shown may be a damaged epoch's
  // (its later sentences lost): until a second epoch ends with it, an epoch
  // that it ends has every timed sentence of a whole epoch as well. Once two
  // epochs in a row ended with it, an epoch that begins otherwise (a
  // damaged one's successor, a receiver that sends other sentences now)
  // ends with it too when it is complete, or at the next epoch.
  const bool endKnown = m_epochEnd != 0 && (m_epoch.sameShape || m_endConfirmed);
  if (endKnown ? m_epoch.lastCame && ((m_endConfirmed && m_epoch.sameShape) || EpochComplete())
               : m_epoch.gga || m_ggaOrder == GgaOrder::First || m_ggaOrder == GgaOrder::None)
    FinishEpoch(false);
}

CSerialPort::HandOver CGpsReceiver::HandOverAfter(const BYTE* bytes, DWORD count) const {
  // Bytes read as they come go on at once when a line among them is the
  // receiver's last sentence of an epoch, so that the fix goes on with its
  // last byte; the lines of an epoch in progress wait for it. A sentence
  // still coming waits for more. Until the receiver's epochs are known, and
  // when the first line began before these bytes (its kind is not known
  // here), the lines go on after the quiet time.
  const auto* lineEnd = static_cast<const BYTE*>(memrchr(bytes, '\n', count));
  if (!lineEnd) return HandOver::Hold;
  const std::uint64_t end = m_handOverEnd.load(std::memory_order_relaxed) & ~kNotLastPart;
  if (end == 0) return HandOver::AfterQuiet;
  const auto* firstEnd = static_cast<const BYTE*>(std::memchr(bytes, '\n', count));
  if (!std::memchr(bytes, '$', static_cast<size_t>(firstEnd - bytes))) return HandOver::AfterQuiet;
  for (const BYTE* at = bytes; at < lineEnd;) {
    const auto* dollar = static_cast<const BYTE*>(std::memchr(at, '$', static_cast<size_t>(lineEnd - at)));
    if (!dollar) break;
    if (SentenceKey(dollar + 1) == end) return HandOver::Now;
    at = dollar + 1;
  }
  return HandOver::Hold;
}

void CGpsReceiver::LearnEpochEnd() {
  // The sentence before a new time of day ended the epoch before. It is
  // taken for the receiver's last sentence when none is known yet, or when
  // that epoch began otherwise than the one before it (the receiver sends
  // others now, and the known last sentence may come anywhere among them:
  // a receiver that sent GGA and RMC and now sends RMC, VTG and GGA opens
  // its epochs with the sentence that ended them before). Else another
  // takes its place only once it ended two epochs in a row: an epoch of the
  // known shape that ends otherwise may have lost its last sentence (a GGA
  // cut by noise), and taking the sentence before it for the last would end
  // the next epochs before their GGA; a report that the receiver adds to
  // some epochs only does the same. Until then an epoch whose known last
  // sentence does not come ends with the next one.
  // It is sure once two epochs in a row ended with it.
  const std::uint64_t candidate = m_lastSentence;
  if (candidate == 0) return;
  if (candidate == m_epochEnd) {
    m_endConfirmed = true;
  } else if (m_epochEnd == 0 || !m_epoch.sameShape || candidate == m_endCandidate) {
    m_endConfirmed = candidate == m_endCandidate;
    m_epochEnd = candidate;
  }
  m_endCandidate = candidate;
  m_handOverEnd.store(m_epochEnd, std::memory_order_relaxed);
}

// Stores what a block brought into the fix.
void CGpsReceiver::StoreValues(const void* values) {
  const BlockParse::Values& v = *static_cast<const BlockParse::Values*>(values);
  const CAppSettings& settings = *GetAppSettings();
  const bool metric = IsMetric();
  const bool latGiven = v.latitude != kGpsNoValue, lonGiven = v.longitude != kGpsNoValue;
  if (latGiven && lonGiven && (v.latitude != m_fix.m_latitude || v.longitude != m_fix.m_longitude))
    FormatFixTexts(v.latitude, v.longitude, m_coordText1, m_coordText2, 32);
  m_fix.m_coordText1 = m_coordText1;
  m_fix.m_coordText2 = m_coordText2;
  if (latGiven) m_fix.m_latitude = v.latitude;
  if (lonGiven) m_fix.m_longitude = v.longitude;
  if (v.speed != kGpsNoValue) {
    m_fix.m_speed = v.speed;
    m_epoch.speed = true;
  }
  if (v.heading != kGpsNoValue) {
    m_fix.m_heading = v.heading;
    m_epoch.heading = true;
  }
  if (v.altitude != kGpsNoAltitude) {
    double offset = settings.m_logging.m_ElevOffsetDist;
    if (!metric) offset *= 0.3048;
    m_fix.m_altitude = v.altitude - offset;
  }
  if (v.quality >= 0) m_fix.m_quality = v.quality;
  if (v.diffAge >= 0) m_fix.m_diffAge = v.diffAge;
  if (v.station >= 0) m_fix.m_station = v.station;
  if (v.satellites >= 0) m_fix.m_satellites = v.satellites;
  if (v.hdop >= 0.0) m_fix.m_hdop = v.hdop;
  if (v.timeOfDay != kGpsNoTime) m_fix.m_fixTime = FixTimeFromTimeOfDay(v.timeOfDay);
}

bool CGpsReceiver::EpochHeld() const { return m_epoch.timeOfDay != kGpsNoTime && !m_epoch.finished; }

void CGpsReceiver::ForgetEpochs() {
  m_epoch = EpochState{};
  m_ggaOrder = GgaOrder::Unknown;
  m_lastSentence = m_endCandidate = m_epochEnd = m_epochBegin = 0;
  m_endConfirmed = false;
  // What the receiver's epochs carry stays known while its source is the
  // same (a connection dropped and joined again): Open and Close forget it.
  m_streamStart = StreamStart::Undecided;
  m_cutLine[0] = 0;
  m_afterCutLine = nullptr;
  m_cutLinePending = false;
  m_handOverEnd.store(0, std::memory_order_relaxed);
}

void CGpsReceiver::NoteStreamStart(const char16_t* text) {
  // The text holds complete lines only: its end is a line end too. Blank
  // lines and bytes on the first sentence's own line cut nothing.
  if (m_streamStart != StreamStart::Undecided) return;
  bool content = false;
  const char16_t* line = text;
  for (const char16_t* c = text;; ++c) {
    if (*c == u'$') {
      m_streamStart = StreamStart::AtSentence;
      return;
    }
    if (*c == 0 || *c == u'\n') {
      if (content) {
        m_streamStart = StreamStart::Past;
        // Its end is kept; the line after it begins after its line feed,
        // or with the next text.
        const char16_t* from = c - line > kCutLineKept ? c - kCutLineKept : line;
        std::copy(from, c, m_cutLine);
        m_cutLine[c - from] = 0;
        m_afterCutLine = *c == u'\n' && c[1] ? c + 1 : nullptr;
        m_cutLinePending = true;
        return;
      }
      if (*c == 0) return;
      line = c + 1;
    } else if (*c != u'\r' && *c != u' ') {
      content = true;
    }
  }
}

void CGpsReceiver::FinishEpoch(bool nextBegun, std::uint64_t nextKey) {
  // The first epoch of a connection may have been joined after its first
  // sentences went by: it shows that it came whole when it began with the
  // sentence the next one begins with.
  // Or it carries every timed sentence a whole epoch of this receiver has
  // (a GGA and an RMC while none has been seen whole): nothing with a
  // value of its own went by before the join.
  const bool joinedAtStart = m_epoch.whole || (nextBegun && m_epoch.firstKey == nextKey) || EpochComplete();
  // A whole epoch that ended without a GGA before any GGA came: a stream
  // without GGA. What is left of a joined epoch (an RMC-first receiver's
  // GSA, GSV and GLL after its GGA) shows nothing of the kind: taken for
  // one, it would publish every later epoch before its GGA.
  if (nextBegun && joinedAtStart && !m_epoch.gga && m_ggaOrder == GgaOrder::Unknown) m_ggaOrder = GgaOrder::None;
  if (!EpochHeld()) return;
  m_epoch.finished = true;
  // The first epoch of a connection is published when it came whole: it
  // began with the connection's first sentence and nothing cut came before
  // it (a receiver or a log that starts; its epoch may lack a GGA that later
  // ones have), or it began as the next one does. What is left of one
  // joined after its first sentences went by is dropped whole: it lacks
  // their values (an RMC-first receiver's speed, a GGA-first one's
  // altitude and quality).
  if (!joinedAtStart && !m_epoch.streamStart) return;
  if (m_epoch.whole || m_epoch.streamStart) m_previousKinds = m_epoch.kinds;
  if (!m_epoch.gga) {
    // No GGA for this epoch: its quality is the one its RMC or GLL states,
    // and in a stream that sends GGA an earlier epoch's quality and altitude
    // are not this one's.
    const bool streamHasGga = m_ggaOrder == GgaOrder::First || m_ggaOrder == GgaOrder::Last;
    if (m_epoch.modeQuality >= 0) m_fix.m_quality = m_epoch.modeQuality;
    else if (streamHasGga) m_fix.m_quality = 0;
    // Nor are its satellites, HDOP and correction: this epoch has none.
    m_fix.m_satellites = 0;
    m_fix.m_hdop = 0.0;
    m_fix.m_diffAge = 0;
    m_fix.m_station = 0;
  }
  // An epoch whose sentences gave no altitude (no GGA, an empty field, or one
  // no receiver reports) has none: the last epoch's is not this one's. Nor
  // a speed or course (its RMC was lost): the post-processing derives them.
  if (!m_epoch.altitude) m_fix.m_altitude = kGpsNoAltitude;
  if (!m_epoch.speed) m_fix.m_speed = kGpsNoValue;
  if (!m_epoch.heading) m_fix.m_heading = kGpsNoValue;
  if (m_epoch.timeOfDay != m_lastTimeOfDay && m_fix.IsValid()) {
    m_lastTimeOfDay = m_epoch.timeOfDay;
    m_noDataTicks = 0;
    m_published = m_fix;
    CMessageBus::Send(BusGps, BusGpsRawFix, &m_fix);
    g_gpsFix = m_fix;
  }
}

bool CGpsReceiver::EpochComplete() const {
  // Until an epoch of the receiver has been seen whole, an epoch with a GGA
  // and an RMC has every value a fix takes.
  unsigned needed = m_previousKinds != 0 ? m_previousKinds : static_cast<unsigned>(KindGga | KindRmc);
  if (needed & (KindGga | KindRmc)) needed &= ~static_cast<unsigned>(KindGll);
  return (m_epoch.kinds & needed) == needed;
}

void CGpsReceiver::PublishWaitingEpoch() {
  if (!EpochHeld()) return;
  // The line the end cut began a sentence of another time of day: the next
  // epoch had begun, so the one held was over.
  if (const std::uint64_t next = CutLineBeginsEpoch()) {
    FinishEpoch(true, next);
    return;
  }
  // A connection's only epoch, begun at its first sentence, that the end cut
  // nowhere (no line was left unfinished) is over as after a silence.
  if (EpochComplete() || (m_epoch.streamStart && !LineLeftUnfinished())) FinishEpoch(false);
}

bool CGpsReceiver::LineLeftUnfinished() const {
  for (DWORD i = 0; i < m_lineCount; ++i)
    if (m_lineBuffer[i] != '\r' && m_lineBuffer[i] != '\n' && m_lineBuffer[i] != ' ') return true;
  return false;
}

std::uint64_t CGpsReceiver::CutLineBeginsEpoch() const {
  // The talkers' sentences whose time of day comes early, and its field.
  static constexpr struct {
    const char* type;
    int timeField;
  } kTimed[] = {{"GGA", 1}, {"RMC", 1}, {"GNS", 1}, {"GLL", 5}};
  const BYTE* line = m_lineBuffer;
  const BYTE* const end = m_lineBuffer + m_lineCount;
  while (line < end && (*line == '\r' || *line == '\n')) ++line;
  if (end - line < 7 || *line != '$') return 0;
  char16_t text[80] = {};
  const int n = static_cast<int>(std::min<std::ptrdiff_t>(end - line - 1, std::size(text) - 1));
  for (int i = 0; i < n; ++i) text[i] = line[1 + i];
  for (const auto& timed : kTimed) {
    if (Upper(text[2]) != timed.type[0] || Upper(text[3]) != timed.type[1] || Upper(text[4]) != timed.type[2] ||
        text[5] != u',')
      continue;
    // Its time field, when the line holds it whole (a "," after it), tells;
    // else a second sentence of the kind the epoch began with begins the
    // next one.
    const std::uint64_t key = TalkerSentenceKey(text, timed.type);
    const char16_t* field = text + 6;
    for (int f = 1; f < timed.timeField && field; ++f) {
      while (*field && *field != u',') ++field;
      field = *field ? field + 1 : nullptr;
    }
    const char16_t* fieldEnd = field;
    while (fieldEnd && *fieldEnd && *fieldEnd != u',' && *fieldEnd != u'*') ++fieldEnd;
    if (!fieldEnd || *fieldEnd != u',' || fieldEnd - field >= 16) return key == m_epoch.firstKey ? key : 0;
    char16_t time[16] = {};
    std::copy(field, fieldEnd, time);
    double timeOfDay;
    if (!TimeOfDay(time, timeOfDay) || timeOfDay == kGpsNoTime || timeOfDay == m_epoch.timeOfDay) return 0;
    return key;
  }
  return 0;
}
