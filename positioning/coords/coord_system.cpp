/*
 * Turns WGS 1984 positions into a chosen system's x and y, turns them back, and writes both
 * coordinates as text. Forward shifts the datum where needed and then projects, while Inverse
 * undoes those steps in the opposite order. The text writer calls Forward for projected systems
 * and splits the angles itself for latitude/longitude, sending characters through a bounded writer
 * that rounds in integer arithmetic. One system for the display is kept in file-wide state and
 * replaced when the settings differ, so a pointer to it lasts only until then.
 */
#include "positioning/coords/coord_system.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "foundation/settings/app_settings.h"
#include "positioning/coords/datum_shift.h"
#include "positioning/coords/further_systems.h"
#include "positioning/coords/gctp.h"

using namespace mapplane;

namespace {

std::string g_dataFolder;

// GCTP's spheroid for a datum: Clarke 1866 for NAD 1927, GRS 1980 otherwise.
long SpheroidOf(int datum) { return datum == kDatumNad1927 ? 0 : 8; }

// Takes radians. for_init puts the transformation for UTM into the table, which is then called
// through its slot; on a bad status x and y keep the caller's values.
void UtmForward(int zone, int datum, double lon, double lat, double& x, double& y) {
  double parm[COEFCT] = {};
  long (*table[MAXPROJ + 1])() = {};
  long status = 0;
  char none[1] = "";
  for_init(UTM, zone, parm, SpheroidOf(datum), none, none, &status, table);
  if (status == 0) gctplib::At(table, UTM)(lon, lat, &x, &y);
}

void UtmInverse(int zone, int datum, double x, double y, double& lon, double& lat) {
  double parm[COEFCT] = {};
  long (*table[MAXPROJ + 1])() = {};
  long status = 0;
  char none[1] = "";
  inv_init(UTM, zone, parm, SpheroidOf(datum), none, none, &status, table);
  if (status == 0) gctplib::At(table, UTM)(x, y, &lon, &lat);
}

// Appends 8-bit text (each byte its own character) and then a wide letter.
struct TextOut {
  char16_t* out;
  size_t size;
  // Characters written so far; with a nonzero size it stays below size, so the terminator has a
  // place.
  size_t n = 0;
  void Put(char16_t c) {
    if (n + 1 < size) out[n++] = c;
  }
  void Put(const char* s) {
    // Going through unsigned char keeps bytes from 0x80 up from turning negative and widening to a
    // wrong character.
    for (; *s; ++s) Put(static_cast<char16_t>(static_cast<unsigned char>(*s)));
  }
  void Put(const char16_t* s) {
    for (; *s; ++s) Put(*s);
  }
  void Put(const char16_t* s, size_t count) {
    // The block copy is taken only if a place for the terminator remains; otherwise the text goes
    // in one by one and is cut at the limit.
    if (n + count < size) {
      std::memcpy(out + n, s, count * sizeof *s);
      n += count;
    } else {
      for (size_t i = 0; i < count; ++i) Put(s[i]);
    }
  }
  // A whole number of at least `digits` digits, as "%*.*d" writes it.
  void PutNumber(std::uint32_t value, int digits) {
    char text[12];
    int i = sizeof text;
    // Digits are filled in from the right, at least one even for zero: 45 with three digits
    // becomes "045".
    do {
      text[--i] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0 || static_cast<int>(sizeof text) - i < digits);
    for (; i < static_cast<int>(sizeof text); ++i) Put(static_cast<char16_t>(text[i]));
  }
  // A number with `decimals` digits after the point, as "%.*f" writes it
  // (correctly rounded), without the cost of the printf machinery.
  void PutFixed(double value, int decimals) {
    char text[64];
    char* end = ShortFixed(value, decimals, text);
    // Numbers that ShortFixed turns down, such as those from 2^52 up, take this slower way.
    if (!end) end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals).ptr;
    for (const char* c = text; c < end; ++c) Put(static_cast<char16_t>(static_cast<unsigned char>(*c)));
  }
  // "%.*f" of a coordinate-sized number with up to 9 decimals, in integers:
  // the value is an integer times a power of two, so the value times
  // 10^decimals is exact in 128 bits and is rounded half to even at the
  // binary point, as printf rounds the exact value. Null for a number it
  // does not take (not finite, too large, too many decimals).
  static char* ShortFixed(double value, int decimals, char* out) {
    static constexpr std::uint64_t kScale[] = {1,         10,         100,         1000,       10000,
                                               100000,    1000000,    10000000,    100000000,  1000000000};
    // The comparison with 2^52 is negated so that NaN, which fails every comparison, is turned
    // down too.
    if (decimals < 0 || decimals > 9 || !(std::fabs(value) < 4503599627370496.0)) return nullptr;
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int biased = static_cast<int>(bits >> 52 & 0x7FF);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    // Below 2^52 the exponent is negative: value = mantissa / 2^shift.
    int shift = 1074;
    if (biased != 0) {
      // Normal numbers have an implied top bit; subnormals do not and keep the shift of 1074. For
      // 0.5 the biased exponent is 1022, so the shift is 53 and 2^52 / 2^53 gives the value back.
      // Below 2^52 the shift is at least 1, which the half below relies on.
      mantissa |= std::uint64_t{1} << 52;
      shift = 1075 - biased;
    }
    const unsigned __int128 product = static_cast<unsigned __int128>(mantissa) * kScale[decimals];
    unsigned __int128 scaled = 0;
    // The product is below 2^83: from a shift of 84 on it is below a half.
    if (shift < 84) {
      scaled = product >> shift;
      const unsigned __int128 rest = product - (scaled << shift);
      const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
      // With 8 decimals 1/512 scales to 195312.5, a tie that stays at the even 195312, while 3/512
      // scales to 585937.5 and goes up to 585938.
      if (rest > half || (rest == half && (scaled & 1))) ++scaled;
    }
    // The digit loop works in 64 bits, so a larger result goes to the caller's fallback; with 9
    // decimals that begins near 1.8e10.
    if (scaled >> 64) return nullptr;
    std::uint64_t digits = static_cast<std::uint64_t>(scaled);
    char reversed[24];
    int n = 0;
    // Runs until there is one digit more than the decimals, so a number below one gets its leading
    // zero: 5 with two decimals gives "0.05".
    do {
      reversed[n++] = static_cast<char>('0' + digits % 10);
      digits /= 10;
    } while (digits != 0 || n <= decimals);
    char* p = out;
    // The sign bit is tested rather than value < 0, so that negative zero gets its minus as in
    // printf.
    if (std::signbit(value)) *p++ = '-';
    while (n > decimals) *p++ = reversed[--n];
    if (decimals > 0) {
      *p++ = '.';
      while (n > 0) *p++ = reversed[--n];
    }
    // The end of the text; no terminator is written.
    return p;
  }
  void End() {
    if (size) out[n < size ? n : size - 1] = 0;
  }
};

// Gives a space when the translation is null or empty, so a letter's place is always filled.
char16_t FirstLetter(const char16_t* translatable) {
  const char16_t* t = TranslateText(translatable);
  return t && *t ? t[0] : u' ';
}

// The hemisphere letters; a text's translation stays the same for the run.
struct HemisphereLetters {
  char16_t south, north, west, east;
};
// The letters are looked up once, at the first call, so the translations must be ready before the
// first text is formatted.
const HemisphereLetters& Letters() {
  static const HemisphereLetters letters{FirstLetter(u"#10006601:S"), FirstLetter(u"#10006602:N"),
                                         FirstLetter(u"#10006603:W"), FirstLetter(u"#10006604:E")};
  return letters;
}

// The cached system, owned here, with the three settings it was built from.
struct DisplaySystem {
  CCoordSystem* system = nullptr;
  int type = 0, datum = 0, zone = 0;
};
DisplaySystem g_display;

}  // namespace

CCoordSystem::CCoordSystem(int systemType, int datum, int zone) {
  // Leaves the member defaults: type 0 and handle -1, for which no text is written.
  if (systemType == -1) return;
  m_datum = datum;
  m_zone = zone;
  m_systemType = systemType;
  // A further system's handle is its zone's place in the program's list.
  m_handle = systemType >= kFirstLibrarySystem ? FindFurtherSystem(systemType, zone) : -1;
}

// The position is passed by value, so the datum shifts, which take latitude first and change both
// in place, do not reach the caller's variables.
void CCoordSystem::Forward(double longitude, double latitude, double& x, double& y) const {
  switch (m_systemType) {
    case kLatLongDegrees:
    case kLatLongDegMin:
    case kLatLongDegMinSec:
      if (m_datum == kDatumNad1927) ShiftToNad1927(latitude, longitude);
      x = longitude;
      y = latitude;
      return;
    case kUtm:
      if (m_datum == kDatumNad1927) ShiftToNad1927(latitude, longitude);
      UtmForward(m_zone, m_datum, longitude * kDegToRad, latitude * kDegToRad, x, y);
      return;
    case kStatePlaneFeet:
    case kStatePlaneMetres:
      if (m_datum == kDatumNad1927) ShiftToNad1927(latitude, longitude);
      // Feet are made only after a successful projection; without one, the caller's x and y must
      // not be scaled.
      if (StatePlaneForward(m_zone, m_datum, longitude * kDegToRad, latitude * kDegToRad, x, y) &&
          m_systemType == kStatePlaneFeet) {
        x *= kMetresToFeet;
        y *= kMetresToFeet;
      }
      return;
    default:
      // A further system, on its own datum: shifted from WGS 1984, or taken as it.
      if (const StatePlaneProjection* p = FurtherSystemProjection(m_handle)) {
        if (const DatumShift* shift = FurtherSystemDatumShift(m_handle)) ShiftFromWgs84(*shift, latitude, longitude);
        ProjectionForward(*p, longitude * kDegToRad, latitude * kDegToRad, x, y);
      }
      return;
  }
}

void CCoordSystem::Inverse(double x, double y, double& longitude, double& latitude) const {
  switch (m_systemType) {
    case kLatLongDegrees:
    case kLatLongDegMin:
    case kLatLongDegMinSec:
      longitude = x;
      latitude = y;
      // Leaves the switch instead of returning, since a NAD 1927 position still has to be shifted
      // after it.
      break;
    case kUtm: {
      double lon = 0.0, lat = 0.0;
      UtmInverse(m_zone, m_datum, x, y, lon, lat);
      longitude = lon * kRadToDeg;
      latitude = lat * kRadToDeg;
      break;
    }
    case kStatePlaneFeet:
    case kStatePlaneMetres: {
      if (m_systemType == kStatePlaneFeet) {
        // The State Plane projection works in metres for both unit types.
        x *= kFeetToMetres;
        y *= kFeetToMetres;
      }
      double lon = 0.0, lat = 0.0;
      StatePlaneInverse(m_zone, m_datum, x, y, lon, lat);
      longitude = lon * kRadToDeg;
      latitude = lat * kRadToDeg;
      break;
    }
    default:
      if (const StatePlaneProjection* p = FurtherSystemProjection(m_handle)) {
        double lon = 0.0, lat = 0.0;
        ProjectionInverse(*p, x, y, lon, lat);
        longitude = lon * kRadToDeg;
        latitude = lat * kRadToDeg;
        if (const DatumShift* shift = FurtherSystemDatumShift(m_handle)) ShiftToWgs84(*shift, latitude, longitude);
      }
      // Returns past the NAD 1927 shift below: a further system has its own shift, and its m_datum
      // may be 0 without meaning NAD 1927.
      return;
  }
  if (m_datum == kDatumNad1927) ShiftFromNad1927(latitude, longitude);
}

// Types 1 to 5 and -6 are measured by the map projection itself; for the others both points go
// back to latitude/longitude and are measured in the system's own plane.
double CCoordSystem::MapDistance(MapPoint a, MapPoint b, bool feet) const {
  if ((m_systemType >= 1 && m_systemType <= 5) || m_systemType == kStatePlaneMetres)
    return GetMapProjection()->Distance(a, b, feet);
  double lat1, lon1, lat2, lon2;
  GetMapProjection()->MapToLatLong(a, lat1, lon1);
  GetMapProjection()->MapToLatLong(b, lat2, lon2);
  return Distance(lon1, lat1, lon2, lat2, feet);
}

double CCoordSystem::Distance(double lon1, double lat1, double lon2, double lat2, bool feet) const {
  double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;
  Forward(lon1, lat1, x1, y1);
  Forward(lon2, lat2, x2, y2);
  double d = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
  return feet ? d * kMetresToFeet : d;
}

int CCoordSystem::FormatLatLong(double latitude, double longitude, char16_t* text1, char16_t* text2,
                                size_t size) const {
  const int type = m_systemType;
  TextOut t1{text1, size}, t2{text2, size};
  if (type == kUtm || type == kStatePlaneFeet || type == kStatePlaneMetres || type >= kFirstLibrarySystem) {
    double x = 0.0, y = 0.0;
    Forward(longitude, latitude, x, y);
    // Infinity and NaN fail this test as well. The bound also limits a number to 24 characters,
    // which fits the 64-character buffers of the CString overload.
    if (std::fabs(x) < 1e20 && std::fabs(y) < 1e20) {
      t1.PutFixed(y, 2);
      t1.Put(u' ');
      t1.Put(Letters().north);
      t2.PutFixed(x, 2);
      t2.Put(u' ');
      t2.Put(Letters().east);
    } else {
      t1.Put("Invalid");
      t2.Put("Invalid");
    }
    t1.End();
    t2.End();
    return 1;
  }
  // Returns without terminating anything, which is how the buffers keep their contents for types
  // that have no text.
  if (type < kLatLongDegrees || type > kLatLongDegMinSec) return 1;
  // A position off the globe (a receiver's garbage, NaN) is no position: it
  // shows as invalid rather than overflow the conversion to milliseconds.
  if (!(std::fabs(latitude) <= 90.0) || !(std::fabs(longitude) <= 180.0)) {
    t1.Put("Invalid");
    t2.Put("Invalid");
    t1.End();
    t2.End();
    return 1;
  }

  auto one = [&](TextOut& t, double value, char16_t negative, char16_t positive) {
    // At most 648,000,000 in size for 180 degrees, so it fits 32 bits. The cast drops fractions
    // toward zero, and the letter follows the result: -0.0000001 degrees becomes 0 and reads as
    // north or east.
    const std::int32_t ms = static_cast<std::int32_t>(value * 3600000.0);
    const char16_t letter = ms < 0 ? negative : positive;
    const std::int32_t a = std::abs(ms);
    // For -12.3456789 the count is 44444444, which splits into 12 degrees, 20 minutes, 44 seconds
    // and 444 thousandths.
    const int degrees = a / 3600000, minutes = (a % 3600000) / 60000, seconds = (a % 60000) / 1000,
              thousandths = a % 1000;
    // "%.8f° ", "%3.3d° %.5f " and "%3.3d° %2.2d' %2.2d.%3.3d\" ", each then the letter.
    if (type == kLatLongDegrees) {
      // Uses the value itself, because eight decimals of a degree are finer than a millisecond.
      t.PutFixed(std::fabs(value), 8);
      t.Put(u"\u00b0 ");
      t.Put(letter);
    } else if (type == kLatLongDegMin) {
      // The minutes also come from the value, to keep five decimals: 93.25 leaves 0.25, which
      // gives 15.00000.
      const double whole = std::fabs(std::trunc(value));
      t.PutNumber(static_cast<std::uint32_t>(degrees), 3);
      t.Put(u"\u00b0 ");
      t.PutFixed((std::fabs(value) - whole) * 60.0, 5);
      t.Put(u' ');
      t.Put(letter);
      t.Put(u'\'');
    } else {
      // Every field fits its width (the degrees are at most 180).
      auto digit = [](int value) { return static_cast<char16_t>(u'0' + value); };
      const char16_t text[] = {digit(degrees / 100),    digit(degrees / 10 % 10), digit(degrees % 10),
                               u'\u00b0',               u' ',                     digit(minutes / 10),
                               digit(minutes % 10),     u'\'',                    u' ',
                               digit(seconds / 10),     digit(seconds % 10),      u'.',
                               digit(thousandths / 100), digit(thousandths / 10 % 10), digit(thousandths % 10),
                               u'"',                    u' ',                     letter};
      // The array has no terminator, so its length must be passed.
      t.Put(text, std::size(text));
    }
    t.End();
  };
  one(t1, latitude, Letters().south, Letters().north);
  one(t2, longitude, Letters().west, Letters().east);
  return 1;
}

int CCoordSystem::FormatLatLong(double latitude, double longitude, CString& text1, CString& text2) const {
  char16_t a[64] = {}, b[64] = {};
  // Has to name the same types as the buffer overload writes; if it named more, the caller's
  // strings would be replaced by empty ones.
  const bool writes = (m_systemType >= 1 && m_systemType <= 5) || m_systemType == kStatePlaneMetres ||
                      m_systemType >= kFirstLibrarySystem;
  FormatLatLong(latitude, longitude, a, b, 64);
  if (writes) {
    text1 = a;
    text2 = b;
  }
  return 1;
}

CCoordSystem* GetDisplayCoordSystem() {
  const CDisplaySettings& d = GetAppSettings()->m_display;
  // The same object is handed out while all three settings match. After a change the old one is
  // deleted, so callers should ask again rather than keep the pointer.
  if (g_display.system && g_display.type == d.m_LatLongStyle && g_display.datum == d.m_GCTPDatum &&
      g_display.zone == d.m_GCTPZone)
    return g_display.system;
  g_display.type = d.m_LatLongStyle;
  g_display.datum = d.m_GCTPDatum;
  g_display.zone = d.m_GCTPZone;
  delete g_display.system;
  g_display.system = new CCoordSystem(g_display.type, g_display.datum, g_display.zone);
  return g_display.system;
}

void DeleteDisplayCoordSystem() {
  delete g_display.system;
  // Cleared so that a later request builds a new system and a second delete does nothing.
  g_display.system = nullptr;
}

void FormatFixTexts(double latitude, double longitude, char16_t* text1, char16_t* text2, size_t size) {
  GetDisplayCoordSystem()->FormatLatLong(latitude, longitude, text1, text2, size);
}

// Copies the text, taking null as empty; a pointer from the getter may go stale at the next call
// here.
void SetProjectionDataFolder(const char* folder) { g_dataFolder = folder ? folder : ""; }
const char* GetProjectionDataFolder() { return g_dataFolder.c_str(); }
