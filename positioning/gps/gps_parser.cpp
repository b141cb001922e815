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

// ddmm.mmmm (latitude, 2 degree digits) or dddmm.mmmm (longitude, 3).
double Coordinate(const char16_t* text, const char16_t* hemisphere, int degreeDigits, char16_t negative) {
  const size_t n = Length(text);
  if (n < static_cast<size_t>(degreeDigits + 2)) return kGpsNoValue;
  char16_t degrees[4] = {};
  for (int i = 0; i < degreeDigits; ++i) degrees[i] = text[i];
  double v = Decimal(degrees) + Decimal(text + degreeDigits) * 0.016666666666666666;
  if (Upper(hemisphere[0]) == negative) v = -v;
  return v;
}

// Seconds that a count of whole seconds holds; a field beyond that (or no
// number) gives no time.
double SecondsOrNone(double seconds) { return std::fabs(seconds) < 2147483647.0 ? seconds : kGpsNoTime; }

// hhmmss.ss as seconds of the day, with the fraction; an empty field gives none.
double TimeOfDay(const char16_t* text) {
  if (!*text) return kGpsNoTime;
  const double x = Decimal(text);
  if (!(std::fabs(x) < 1e15)) return kGpsNoTime;
  const long whole = static_cast<long>(std::floor(x));
  const long hours = whole / 10000;
  const long minutes = (whole - hours * 10000) / 100;
  return SecondsOrNone(static_cast<double>((hours * 60 + minutes) * 60) + (x - hours * 10000.0 - minutes * 100.0));
}

// The receiver-specific whole-second time: hh, mm, then the seconds from the fifth character.
double WholeSecondTime(const char16_t* text) {
  if (Length(text) < 5) return kGpsNoTime;
  const char16_t h[3] = {text[0], text[1], 0}, m[3] = {text[2], text[3], 0};
  return SecondsOrNone(ScanInt(h) * 3600.0 + ScanInt(m) * 60.0 + ScanInt(text + 4));
}

// The receiver-specific coordinate: degrees before position `digits`, then minutes, each "%lf".
double WholeCoordinate(const char16_t* text, const char16_t* hemisphere, int digits, char16_t negative) {
  if (Length(text) <= static_cast<size_t>(digits)) return kGpsNoValue;
  char16_t d[4] = {};
  for (int i = 0; i < digits; ++i) d[i] = text[i];
  double degrees = 0.0, minutes = 0.0;
  ScanDouble(d, degrees);
  ScanDouble(text + digits, minutes);
  double v = degrees + minutes / 60.0;
  if (*hemisphere && Upper(hemisphere[0]) == negative) v = -v;
  return v;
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
  // A block may hold several epochs (a fast receiver, a burst from a stream):
  // a sentence with another time of day first completes the epoch before it,
  // so that every epoch is published, not only the block's last.
  auto beginTime = [&](double timeOfDay) {
    if (timeOfDay == kGpsNoTime) return;
    if (v.timeOfDay != kGpsNoTime && timeOfDay != v.timeOfDay) {
      CompleteEpoch(&v);
      v = BlockValues{};
    }
    v.timeOfDay = timeOfDay;
  };
  // Latitude, N/S, longitude and E/W in the whole-degree form of PASHR and GXP.
  auto readWholePosition = [&v](auto& cur) {
    const char16_t* lat = Next(cur);
    const char16_t* ns = Next(cur);
    const char16_t* lon = Next(cur);
    const char16_t* ew = Next(cur);
    double value = WholeCoordinate(lat, ns, 2, u'S');
    if (value != kGpsNoValue) v.latitude = value;
    value = WholeCoordinate(lon, ew, 3, u'W');
    if (value != kGpsNoValue) v.longitude = value;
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
      beginTime(TimeOfDay(r.utcTime));
      v.latitude = Coordinate(r.latitude, r.northSouth, 2, u'S');
      v.longitude = Coordinate(r.longitude, r.eastWest, 3, u'W');
      v.quality = *r.quality ? ScanInt(r.quality) : -1;
      v.satellites = ParseIntegerPart(r.satellites);
      v.hdop = Decimal(r.hdop);
      double altitude;
      if (ScanDouble(r.altitude, altitude)) v.altitude = altitude;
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
      beginTime(TimeOfDay(r.utcTime));
      v.latitude = Coordinate(r.latitude, r.northSouth, 2, u'S');
      v.longitude = Coordinate(r.longitude, r.eastWest, 3, u'W');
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
      beginTime(TimeOfDay(r.utcTime));
      // The status is not tested: a void sentence still gives its position.
      v.latitude = Coordinate(r.latitude, r.northSouth, 2, u'S');
      v.longitude = Coordinate(r.longitude, r.eastWest, 3, u'W');
      double value;
      if (ScanDouble(r.speedKnots, value) && value >= 0.0) {
        value *= 1.150777140151515;
        if (metric) value *= 1.609344;
        v.speed = value;
      }
      if (ScanDouble(r.course, value)) v.heading = value;
      // ddmmyy; a missing or impossible date keeps the one known before.
      if (Length(r.date) == 6) {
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
      beginTime(WholeSecondTime(Next(cur)));
      readWholePosition(cur);
      double value;
      if (ScanDouble(Next(cur), value)) v.altitude = value;
      Next(cur);
      if (ScanDouble(Next(cur), value)) v.heading = value;
      for (int i = 0; i < 7; ++i) Next(cur);  // speed and six more, not used
    } else if (talker && StartsNoCase(s + 2, "GXP")) {
      Next(cur);
      beginTime(WholeSecondTime(Next(cur)));
      readWholePosition(cur);
      Next(cur);
    }
  }

  CompleteEpoch(&v);
}

// Stores what one epoch brought into the fix and publishes a new fix.
void CGpsReceiver::CompleteEpoch(const void* values) {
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
  if (v.timeOfDay == kGpsNoTime) return;
  m_fix.m_fixTime = FixTimeFromTimeOfDay(v.timeOfDay);
  if (v.timeOfDay != m_lastTimeOfDay && m_fix.IsValid()) {
    m_lastTimeOfDay = v.timeOfDay;
    m_noDataTicks = 0;
    CMessageBus::Send(BusGps, BusGpsRawFix, &m_fix);
    g_gpsFix = m_fix;
  }
}
