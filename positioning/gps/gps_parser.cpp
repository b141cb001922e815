// The sentence parser of CGpsReceiver: NMEA 0183 position sentences of any
// talker, receiver-specific position sentences, tilt-module replies, batch
// commands, and sentences of devices that share the GPS port.
#include <charconv>
#include <cmath>
#include <cstring>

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

// "%lf": leading blanks, an optional sign, a decimal number; false when no
// number starts the text.
bool ScanDouble(const char16_t* t, double& out) {
  char buf[kMaxField + 2];
  int n = 0;
  while (*t == u' ' || *t == u'\t') ++t;
  if (*t == u'+') ++t;
  for (; *t && n < kMaxField + 1; ++t) buf[n++] = *t < 128 ? static_cast<char>(*t) : '?';
  double v;
  auto r = std::from_chars(buf, buf + n, v);
  if (r.ec != std::errc()) return false;
  out = v;
  return true;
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
bool NextField(char16_t*& cursor, const char16_t*& field) {
  char16_t* q = cursor;
  while (*q && *q != u',' && *q != u'*' && *q != u'\r') ++q;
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

const char16_t* Next(char16_t*& cursor) {
  const char16_t* f;
  NextField(cursor, f);
  return f;
}

size_t Length(const char16_t* t) {
  size_t n = 0;
  while (t[n]) ++n;
  return n;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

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

bool IsSignedDecimal(const char16_t* t) { return IsUnsignedDecimal(*t == u'-' ? t + 1 : t); }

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
  const size_t n = Length(text);
  if (n < minimumLength) return true;
  for (int i = 0; i < degreeDigits; ++i)
    if (!IsDigit(text[i])) return false;
  const char16_t* minutesText = text + degreeDigits;
  if (!IsUnsignedDecimal(minutesText)) return false;
  char16_t degrees[4] = {};
  for (int i = 0; i < degreeDigits; ++i) degrees[i] = text[i];
  double v;
  if (wholeForm) {
    double d = 0.0, minutes = 0.0;
    ScanDouble(degrees, d);
    ScanDouble(minutesText, minutes);
    if (!(minutes < 60.0)) return false;
    v = d + minutes / 60.0;
  } else {
    const double minutes = Decimal(minutesText);
    if (!(minutes < 60.0)) return false;
    v = Decimal(degrees) + minutes * 0.016666666666666666;
  }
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
  if (t[6]) {
    if (t[6] != u'.') return false;
    for (const char16_t* f = t + 7; *f; ++f)
      if (!IsDigit(*f)) return false;
  }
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
  const double x = Decimal(text);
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

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// The sentence's checksum: XOR of everything between "$" and "*" equals the
// hexadecimal number after the "*". `star` is set to the "*", or null.
bool ChecksumValid(const char16_t* afterDollar, const char16_t*& star) {
  const char16_t* p = afterDollar;
  while (*p && *p != u'*') ++p;
  const unsigned sum = static_cast<unsigned>(XorChecksum(std::u16string_view(afterDollar, static_cast<size_t>(p - afterDollar))));
  star = *p == u'*' ? p : nullptr;
  if (!star) return false;
  int hi = HexDigit(p[1]), lo = hi >= 0 ? HexDigit(p[2]) : -1;
  unsigned given;
  if (hi < 0) return false;
  given = lo < 0 ? static_cast<unsigned>(hi) : static_cast<unsigned>(hi * 16 + lo);
  return given == sum;
}

// The values one block brings; each starts as not given.
struct BlockValues {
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

double FixTimeFromTimeOfDay(double timeOfDay) {
  const double whole = std::floor(timeOfDay);
  const int t = static_cast<int>(whole);
  const int h = t / 3600, m = (t % 3600) / 60, s = t % 60;
  const double fraction = timeOfDay - whole;
  const gpsstate::RmcDate& date = gpsstate::g_rmcDate;
  TimeValue value = 0;
  if (date.day > 0) {
    MakeTime(value, date.year, date.month, date.day, h, m, s, true);
    return static_cast<double>(value) + fraction;
  }
  // No date yet: the candidate on today's, yesterday's or tomorrow's date that
  // lies nearest to now (ties: today, then yesterday).
  const std::int64_t now = platform::UtcNow();
  SYSTEMTIME today;
  platform::UtcToFields(now, today);
  MakeTime(value, today.wYear, today.wMonth, today.wDay, h, m, s, true);
  const double candidates[3] = {static_cast<double>(value), value - 86400.0, value + 86400.0};
  double best = candidates[0];
  for (double c : candidates)
    if (std::fabs(c - static_cast<double>(now)) < std::fabs(best - static_cast<double>(now))) best = c;
  return best + fraction;
}

}  // namespace

void CGpsReceiver::ParseLine(char16_t* text) {
  const CAppSettings& settings = *GetAppSettings();
  const bool metric = IsMetric();
  const bool checkChecksum = settings.m_gpsPort.m_CheckNmeaChecksum;
  BlockValues v;
  // An epoch is the sentences of one time of day; a sentence with another
  // time completes the epoch before it, also when that began in an earlier
  // block (a receiver that sends its GGA last), so that every epoch is
  // published with its own values.
  auto beginTime = [&](double timeOfDay, bool gga) {
    if (timeOfDay == kGpsNoTime) return;
    if (m_epoch.timeOfDay != kGpsNoTime && timeOfDay != m_epoch.timeOfDay) {
      StoreValues(&v);
      v = BlockValues{};
      FinishEpoch(true);
      m_epoch = EpochState{};
    }
    m_epoch.timeOfDay = timeOfDay;
    v.timeOfDay = timeOfDay;
    if (gga) {
      // A GGA after another sentence of its epoch: this stream sends it last.
      if (m_epoch.timed) m_ggaOrder = GgaOrder::Last;
      else if (m_ggaOrder != GgaOrder::Last) m_ggaOrder = GgaOrder::First;
      m_epoch.gga = true;
    } else {
      m_epoch.timed = true;
    }
  };
  // Latitude, N/S, longitude and E/W in the whole-degree form of PASHR and
  // GXP; false when one of them is malformed.
  auto readWholePosition = [](auto& cur, double& latitude, double& longitude) {
    const char16_t* lat = Next(cur);
    const char16_t* ns = Next(cur);
    const char16_t* lon = Next(cur);
    const char16_t* ew = Next(cur);
    return WholeLatitude(lat, ns, latitude) && WholeLongitude(lon, ew, longitude);
  };
  auto takePosition = [&v](double latitude, double longitude) {
    if (latitude != kGpsNoValue) v.latitude = latitude;
    if (longitude != kGpsNoValue) v.longitude = longitude;
  };

  char16_t* p = text;
  while (*p) {
    if (*p != u'$') {
      ++p;
      continue;
    }
    char16_t* const start = p;
    char16_t* const s = start + 1;  // "+1"
    // The sentence runs to its line end; one cut short by the next "$" is garbled.
    char16_t* end = s;
    while (*end && *end != u'\r' && *end != u'\n' && *end != u'$') ++end;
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

    char16_t* cur = s;
    if (StartsNoCase(s, "PQZTR,")) {  // tilt from an interface box; no checksum
      Next(cur);
      if (Equals(Next(cur), "LBX") && Equals(Next(cur), "TLT")) m_tiltAngle = Decimal(Next(cur));
      continue;
    }
    if (StartsNoCase(s, "PMDT,<,")) {  // tilt-module reply; no checksum
      const char16_t* reply = start + 8;
      if (StartsNoCase(reply, "Max")) {
        ShowGpsMessageBox(TranslateText(u"#10049043:Max height of 12.7 meters (500 inches) exceeded."),
                          TranslateText(u"#10049044:GPS Tilt Compensation"));
        m_tiltStatus &= ~static_cast<std::uint32_t>(TiltHeightReceived);
      } else if (StartsNoCase(reply, "GPS")) {
        const char16_t* colon = reply;
        while (*colon && *colon != u':') ++colon;
        if (*colon) {
          ++colon;
          while (*colon == u' ') ++colon;
          double feet = Decimal(colon) * 0.08333333333333333;
          m_tiltAntennaHeight = metric ? feet * 0.3048 : feet;
          m_tiltStatus |= TiltHeightReceived;
        }
      } else if (StartsNoCase(reply, "Level")) {
        m_tiltStatus |= TiltLevelConfirmed;
      } else if (StartsNoCase(reply, "Flash")) {
        m_tiltStatus |= TiltSettingsSaved;
      }
      continue;
    }
    if (Upper(*s) == u'R') {
      // A device sharing the port (a rate controller): its own protocol, which
      // checks its own framing; the line goes to the device drivers.
      CMessageBus::Send(BusReceiver, 3, reinterpret_cast<std::intptr_t>(start));
      continue;
    }
    if (checkChecksum) {
      const char16_t* star;
      if (!ChecksumValid(s, star)) continue;
    }

    if (StartsNoCase(s, "PPMB,")) {
      // A batch command: run only with a valid checksum, which is cut off with
      // the line end before the command is handed on.
      const char16_t* star;
      if (!ChecksumValid(s, star)) continue;
      *const_cast<char16_t*>(star) = 0;
      if (CGpsCommandTarget* target = GetGpsCommandTarget()) {
        target->ExecuteBatchCommand(WideToAnsi(start + 6), ',',
                                    m_tcpSource ? GpsCommandSource::TcpStream : GpsCommandSource::SerialPort);
      }
      continue;
    }

    // Every field that becomes a value is checked first: a character that
    // does not belong (noise that kept the checksum) makes the whole
    // sentence invalid, and it changes nothing.
    const bool talker = s[0] && s[1];
    if (talker && StartsNoCase(s + 2, "GGA")) {
      Next(cur);
      CGgaRecord r;
      r.utcTime = Next(cur);
      r.latitude = Next(cur);
      r.northSouth = Next(cur);
      r.longitude = Next(cur);
      r.eastWest = Next(cur);
      r.quality = Next(cur);
      r.satellites = Next(cur);
      r.hdop = Next(cur);
      r.altitude = Next(cur);
      r.altitudeUnit = Next(cur);
      r.geoidSeparation = Next(cur);
      r.geoidUnit = Next(cur);
      r.differentialAge = Next(cur);
      r.station = Next(cur);
      r.checksum = Next(cur);
      double timeOfDay, latitude, longitude;
      if (!TimeOfDay(r.utcTime, timeOfDay) || !Latitude(r.latitude, r.northSouth, latitude) ||
          !Longitude(r.longitude, r.eastWest, longitude) || !Fits(r.quality, IsDigits) ||
          !Fits(r.satellites, IsDigits) || !Fits(r.hdop, IsUnsignedDecimal) || !Fits(r.altitude, IsSignedDecimal) ||
          !Fits(r.differentialAge, IsUnsignedDecimal) || !Fits(r.station, IsDigits))
        continue;
      beginTime(timeOfDay, true);
      v.latitude = latitude;
      v.longitude = longitude;
      v.quality = *r.quality ? ScanInt(r.quality) : -1;
      v.satellites = ParseIntegerPart(r.satellites);
      v.hdop = Decimal(r.hdop);
      double altitude;
      if (ScanDouble(r.altitude, altitude)) {
        v.altitude = altitude;
        m_epoch.altitude = true;
      }
      v.diffAge = *r.differentialAge ? ScanInt(r.differentialAge) : -1;
      v.station = *r.station ? ScanInt(r.station) : -1;
      CMessageBus::Send(BusGps, BusGpsSentenceGga, &r);
    } else if (talker && StartsNoCase(s + 2, "VTG")) {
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
      if (!Fits(r.courseTrue, IsUnsignedDecimal) || !Fits(r.speedKmh, IsUnsignedDecimal)) continue;
      double value;
      if (ScanDouble(r.courseTrue, value)) v.heading = value;
      if (ScanDouble(r.speedKmh, value) && value >= 0.0) v.speed = metric ? value : value * 0.621371192237334;
      CMessageBus::Send(BusGps, BusGpsSentenceVtg, &r);
    } else if (talker && StartsNoCase(s + 2, "GLL")) {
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
        continue;
      beginTime(timeOfDay, false);
      v.latitude = latitude;
      v.longitude = longitude;
      if (timeOfDay != kGpsNoTime) m_epoch.modeQuality = ModeQuality(r.status, r.last);
      CMessageBus::Send(BusGps, BusGpsSentenceGll, &r);
    } else if (talker && StartsNoCase(s + 2, "RMC")) {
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
      double timeOfDay, latitude, longitude;
      if (!TimeOfDay(r.utcTime, timeOfDay) || !Latitude(r.latitude, r.northSouth, latitude) ||
          !Longitude(r.longitude, r.eastWest, longitude) || !Fits(r.speedKnots, IsUnsignedDecimal) ||
          !Fits(r.course, IsUnsignedDecimal) || (*r.date && (!IsDigits(r.date) || Length(r.date) != 6)))
        continue;
      beginTime(timeOfDay, false);
      // The status does not hold the position back: a void sentence still
      // gives it, with the quality of a void fix.
      v.latitude = latitude;
      v.longitude = longitude;
      if (timeOfDay != kGpsNoTime) m_epoch.modeQuality = ModeQuality(r.status, r.last);
      double value;
      if (ScanDouble(r.speedKnots, value) && value >= 0.0) {
        value *= 1.150777140151515;
        if (metric) value *= 1.609344;
        v.speed = value;
      }
      if (ScanDouble(r.course, value)) v.heading = value;
      // ddmmyy; a missing or impossible date keeps the one known before.
      if (*r.date) {
        const int n = ScanInt(r.date);
        const int day = n / 10000, month = (n % 10000) / 100;
        if (day >= 1 && day <= 31 && month >= 1 && month <= 12)
          gpsstate::g_rmcDate = gpsstate::RmcDate{day, month, n % 100 + 2000};
      }
      CMessageBus::Send(BusGps, BusGpsSentenceRmc, &r);
    } else if (talker && StartsNoCase(s + 2, "GSV")) {
      Next(cur);
      CGsvRecord r{};
      r.messageCount = Next(cur);
      r.messageNumber = Next(cur);
      r.reserved = Next(cur);  // satellites in view: read, not kept
      const char16_t* star = cur;
      while (*star && *star != u'*') ++star;
      r.count = 0;
      while (cur < star && r.count < 4) {
        r.prn[r.count] = Next(cur);
        r.elevation[r.count] = Next(cur);
        r.azimuth[r.count] = Next(cur);
        r.snr[r.count] = Next(cur);
        ++r.count;
      }
      for (int i = r.count; i < 4; ++i) r.prn[i] = r.elevation[i] = r.azimuth[i] = r.snr[i] = kEmpty;
      // The text behind the star (blocks beyond the fourth are not taken).
      r.last = *star ? star + 1 : kEmpty;
      CMessageBus::Send(BusGps, BusGpsSentenceGsv, &r);
    } else if (StartsNoCase(s, "PASHR")) {
      Next(cur);
      if (!Equals(Next(cur), "POS")) continue;
      Next(cur);
      Next(cur);
      double timeOfDay, latitude, longitude;
      if (!WholeSecondTime(Next(cur), timeOfDay) || !readWholePosition(cur, latitude, longitude)) continue;
      const char16_t* altitudeText = Next(cur);
      Next(cur);
      const char16_t* course = Next(cur);
      if (!Fits(altitudeText, IsSignedDecimal) || !Fits(course, IsUnsignedDecimal)) continue;
      beginTime(timeOfDay, false);
      takePosition(latitude, longitude);
      double value;
      if (ScanDouble(altitudeText, value)) {
        v.altitude = value;
        m_epoch.altitude = true;
      }
      if (ScanDouble(course, value)) v.heading = value;
      for (int i = 0; i < 7; ++i) Next(cur);  // speed and six more, not used
    } else if (talker && StartsNoCase(s + 2, "GXP")) {
      Next(cur);
      double timeOfDay, latitude, longitude;
      if (!WholeSecondTime(Next(cur), timeOfDay) || !readWholePosition(cur, latitude, longitude)) continue;
      beginTime(timeOfDay, false);
      takePosition(latitude, longitude);
      Next(cur);
    }
  }

  StoreValues(&v);
  // An epoch whose GGA is still to come waits for it, or for the next epoch.
  if (EpochHeld() && (m_epoch.gga || m_ggaOrder == GgaOrder::First || m_ggaOrder == GgaOrder::None))
    FinishEpoch(false);
}

// Stores what a block brought into the fix.
void CGpsReceiver::StoreValues(const void* values) {
  const BlockValues& v = *static_cast<const BlockValues*>(values);
  const CAppSettings& settings = *GetAppSettings();
  const bool metric = IsMetric();
  const bool latGiven = v.latitude != kGpsNoValue, lonGiven = v.longitude != kGpsNoValue;
  if (latGiven && lonGiven && (v.latitude != m_fix.m_latitude || v.longitude != m_fix.m_longitude))
    FormatFixTexts(v.latitude, v.longitude, m_coordText1, m_coordText2, 32);
  m_fix.m_coordText1 = m_coordText1;
  m_fix.m_coordText2 = m_coordText2;
  if (latGiven) m_fix.m_latitude = v.latitude;
  if (lonGiven) m_fix.m_longitude = v.longitude;
  if (v.speed != kGpsNoValue) m_fix.m_speed = v.speed;
  if (v.heading != kGpsNoValue) m_fix.m_heading = v.heading;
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
}

void CGpsReceiver::FinishEpoch(bool nextBegun) {
  // An epoch that ended without a GGA before any GGA came: a stream without GGA.
  if (nextBegun && !m_epoch.gga && m_ggaOrder == GgaOrder::Unknown) m_ggaOrder = GgaOrder::None;
  if (!EpochHeld()) return;
  m_epoch.finished = true;
  if (!m_epoch.gga) {
    // No GGA for this epoch: its quality is the one its RMC or GLL states,
    // and in a stream that sends GGA an earlier epoch's quality and altitude
    // are not this one's.
    const bool streamHasGga = m_ggaOrder == GgaOrder::First || m_ggaOrder == GgaOrder::Last;
    if (m_epoch.modeQuality >= 0) m_fix.m_quality = m_epoch.modeQuality;
    else if (streamHasGga) m_fix.m_quality = 0;
    if (streamHasGga && !m_epoch.altitude) m_fix.m_altitude = kGpsNoAltitude;
  }
  if (m_epoch.timeOfDay != m_lastTimeOfDay && m_fix.IsValid()) {
    m_lastTimeOfDay = m_epoch.timeOfDay;
    m_noDataTicks = 0;
    CMessageBus::Send(BusGps, BusGpsRawFix, &m_fix);
    g_gpsFix = m_fix;
  }
}
