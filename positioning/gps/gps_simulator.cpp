/*
 * Moves a simulated vehicle one step per timer tick and passes its position on. Start loads the
 * settings, works out the rectangle, places the vehicle and arms the timer; OnTimer then leads to
 * Step, which moves the vehicle, converts its map position to latitude and longitude, publishes a
 * fix and, if a port is open, writes NMEA. The NMEA clock and the publishing state are file-wide,
 * so they carry on across simulator objects until ResetSimulatorProgramState.
 */
#include "positioning/gps/gps_simulator.h"

#include <cmath>
#include <string>

#include "foundation/records/units.h"
#include "foundation/settings/app_settings.h"
#include "foundation/text/text_utils.h"
#include "platform/clock.h"
#include "platform/cstring.h"
#include "positioning/coords/coord_system.h"
#include "positioning/gps/gps_fix.h"

namespace {

// Not owned. The constructor overwrites it, so the newest simulator is the one reported.
CGpsSimulator* g_simulator = nullptr;

// The simulated NMEA clock: milliseconds, 100 more with every sentence pair.
constexpr std::uint32_t kNmeaClockStart = 43200;
std::uint32_t g_nmeaClock = kNmeaClockStart;

// The built-in field used when no layer is open.
constexpr double kFieldTop = 41.516479, kFieldLeft = -84.914303;
constexpr double kFieldBottom = 41.511479, kFieldRight = -84.909303;

struct PublishState {
  bool started = false;
  CGpsFix fix;
  // Pairs with firstTicks: later fix times are this second plus the ticks elapsed, so changing the
  // system clock doesn't shift them.
  std::int64_t firstCalendar = 0;  // whole seconds
  DWORD firstTicks = 0;
  // Zero means that nothing has been published yet.
  double lastFixTime = 0.0;
  char16_t text1[32] = {};
  char16_t text2[32] = {};
};
PublishState g_publish;

// Degrees as whole degrees, whole minutes and hundred-thousandths of a minute.
struct NmeaAngle {
  int degrees;
  int minutes;
  int fraction;
  char hemisphere;
};

// The sign goes into the letter and the fraction is cut off, not rounded, so it can't carry into
// the minutes. With 'E' and 'W', -84.75390625 gives 84, 45, 23437 and 'W'. Zero takes the positive
// letter.
NmeaAngle ToNmea(double value, char positive, char negative) {
  NmeaAngle a{};
  a.hemisphere = positive;
  if (value < 0.0) {
    a.hemisphere = negative;
    value = -value;
  }
  double degrees = std::floor(value);
  double m = (value - degrees) * 60.0;
  double whole = std::floor(m);
  a.degrees = static_cast<int>(degrees);
  a.minutes = static_cast<int>(whole);
  a.fraction = static_cast<int>(std::floor((m - whole) * 100000.0));
  return a;
}

// The added 360 is needed because % keeps the sign in C++: -90 becomes 270.
int Normalise(int heading) { return ((heading % 360) + 360) % 360; }

}  // namespace

void ResetSimulatorProgramState() {
  g_nmeaClock = kNmeaClockStart;
  g_publish = PublishState{};
}

CSerialPort* GetSimulatorOutputPort() { return g_simulator ? g_simulator->GetOutputPort() : nullptr; }

CGpsSimulator::CGpsSimulator() : m_speed(50.0, unit_ids::kMile, unit_ids::kHour), m_swath(60.0, unit_ids::kFoot) {
  g_gpsFix.Reset();
  g_simulator = this;
}

CGpsSimulator::~CGpsSimulator() {
  // Stops the ticks before the object they would call is gone.
  if (m_timerId) KillClientTimer(this, m_timerId);
  m_timerId = 0;
  // A newer simulator may have taken the slot; it must stay registered.
  if (g_simulator == this) g_simulator = nullptr;
}

bool CGpsSimulator::Start() {
  const CCommSettings& s = GetAppSettings()->m_gpsPort;
  const bool metric = IsMetric();
  m_speed = CQuantity(s.m_SimSpeed, metric ? unit_ids::kKilometer : unit_ids::kMile, unit_ids::kHour);
  m_swath = CQuantity(s.m_SimSwath, GetDisplayLengthUnit(CQuantity()));
  m_clearLog = s.m_SimClearLog;

  // Needs m_swath, set above, for the inset, and must come before the vehicle is placed on a
  // corner below.
  SetBounds();

  // The travel heading runs along a pass, the pass heading is the side step from one pass to the
  // next. The circuit of pattern 0 steers by the travel heading alone.
  switch (s.m_SimPattern) {
    case 0:
      m_swathPattern = false;
      m_position = MapPoint{m_rect.left, m_rect.top};
      m_travelHeading = 90;
      m_passHeading = 180;
      break;
    case 1:
      m_swathPattern = true;
      m_position = MapPoint{m_rect.left, m_rect.bottom};
      m_travelHeading = 0;
      m_passHeading = 90;
      break;
    default:
      m_swathPattern = true;
      m_position = MapPoint{m_rect.left, m_rect.top};
      m_travelHeading = 90;
      m_passHeading = 180;
      break;
  }
  m_turning = false;
  m_fieldDone = false;

  // A second Start keeps the running timer but puts the vehicle back at its starting corner.
  if (!m_timerId) m_timerId = SetClientTimer(this, kStepMs);
  if (m_clearLog) CMessageBus::Send(BusSimulator, 2, 0);
  return true;
}

void CGpsSimulator::SetBounds() {
  // The unknown mark has to be set before the message goes out: if top still holds it afterwards,
  // nobody supplied an extent and the built-in field is used.
  m_rect = GpsSimRect{kUnknown, kUnknown, 0, 0};
  CMessageBus::Send(BusLayer, 5, &m_rect);
  CMapProjection& projection = *GetMapProjection();
  if (m_rect.top == kUnknown) {
    MapPoint topLeft{0, 0}, bottomRight{0, 0};
    projection.LatLongToMap(kFieldTop, kFieldLeft, topLeft);
    projection.LatLongToMap(kFieldBottom, kFieldRight, bottomRight);
    m_rect = GpsSimRect{topLeft.X, topLeft.Y, bottomRight.X, bottomRight.Y};
  }
  // With the inset, a swath centred on the rectangle's edge just reaches the field border: 60 feet
  // is 18.288 m, so the inset is 9.144 m.
  const double half = SwathMetres() / 2.0;
  MapPoint topLeft{m_rect.left, m_rect.top};
  MapPoint bottomRight{m_rect.right, m_rect.bottom};
  projection.OffsetNorth(topLeft, -half, false);
  projection.OffsetEast(topLeft, half, false);
  projection.OffsetNorth(bottomRight, half, false);
  projection.OffsetEast(bottomRight, -half, false);
  m_rect = GpsSimRect{topLeft.X, topLeft.Y, bottomRight.X, bottomRight.Y};
}

// Metres per tick: 50 mph is 80467.2 m/h, which over 0.1 s makes 2.2352 m.
double CGpsSimulator::StepMetres() const {
  return m_speed.ConvertTo(unit_ids::kMeter, unit_ids::kHour).GetValue() * (kStepMs / 1000.0) / 3600.0;
}

double CGpsSimulator::SwathMetres() const { return m_swath.ConvertTo(unit_ids::kMeter).GetValue(); }

void CGpsSimulator::OnTimer(std::uint32_t timerId) {
  if (timerId != m_timerId || m_timerId == 0) return;
  if (m_rect.left == kUnknown || m_rect.top == kUnknown) return;
  Step();
}

void CGpsSimulator::Step() {
  if (m_swathPattern) MoveInPasses();
  else MoveAround();
  double latitude = 0.0, longitude = 0.0;
  GetMapProjection()->MapToLatLong(m_position, latitude, longitude);
  // The speed goes out as the bare number, in the unit Start chose: km/h when metric, otherwise
  // mph.
  PublishPositionFix(latitude, longitude, m_travelHeading, m_speed.GetValue(), true);
  if (m_outputPort && m_outputPort->IsOpen()) WriteNmea(latitude, longitude);
}

void CGpsSimulator::Advance(std::int32_t heading, double metres) {
  GetMapProjection()->OffsetMapPoint(m_position, heading, metres, false);
}

// Passing an edge puts the vehicle back on it and turns it right by 90 degrees. The overshoot is
// dropped, so the next tick starts exactly from the edge.
void CGpsSimulator::MoveAround() {
  Advance(m_travelHeading, StepMetres());
  // Clockwise round the rectangle (map Y grows southwards).
  if (m_travelHeading == 0 && m_position.Y < m_rect.top) {
    m_position.Y = m_rect.top;
    m_travelHeading = 90;
  } else if (m_travelHeading == 180 && m_position.Y > m_rect.bottom) {
    m_position.Y = m_rect.bottom;
    m_travelHeading = 270;
  } else if (m_travelHeading == 270 && m_position.X < m_rect.left) {
    m_position.X = m_rect.left;
    m_travelHeading = 0;
  } else if (m_travelHeading == 90 && m_position.X > m_rect.right) {
    m_position.X = m_rect.right;
    m_travelHeading = 180;
  }
}

// A tick either drives along the pass or, with m_turning set, makes the side step. A side step cut
// short by the edge sets m_fieldDone; one last pass is then driven there before the sweep
// reverses.
void CGpsSimulator::MoveInPasses() {
  if (m_fieldDone && m_turning) {
    // Sweep back across the field.
    m_passHeading = Normalise(m_passHeading + 180);
    if (m_clearLog) CMessageBus::Send(BusSimulator, 2, 0);
    m_fieldDone = false;
    // m_turning stays set, so the vehicle stands still for this tick and the next one makes the
    // first side step back.
    return;
  }
  if (!m_turning) {
    Advance(m_travelHeading, StepMetres());
    // Side steps to the east or west mean passes running north and south, so the pass ends at a Y
    // limit.
    if (m_passHeading == 90 || m_passHeading == 270) {
      if (m_position.Y < m_rect.top) {
        m_position.Y = m_rect.top;
        m_turning = true;
      } else if (m_position.Y > m_rect.bottom) {
        m_position.Y = m_rect.bottom;
        m_turning = true;
      }
    } else {
      if (m_position.X < m_rect.left) {
        m_position.X = m_rect.left;
        m_turning = true;
      } else if (m_position.X > m_rect.right) {
        m_position.X = m_rect.right;
        m_turning = true;
      }
    }
    return;
  }
  // The end of a pass: a running log ends and a new one starts for the next.
  if (CMessageBus::Send(BusCommand, BusQueryStartStop, 2)) {
    CMessageBus::Send(BusCommand, BusCmdStartStop, 1);
    CMessageBus::Send(BusCommand, BusCmdStartStop, 1);
  }
  m_travelHeading = Normalise(m_travelHeading + 180);
  // The whole swath is crossed in a single tick, whatever the speed.
  Advance(m_passHeading, SwathMetres());
  switch (m_passHeading) {
    case 0:
      if (m_position.Y < m_rect.top) {
        m_position.Y = m_rect.top;
        m_fieldDone = true;
      }
      break;
    case 180:
      if (m_position.Y > m_rect.bottom) {
        m_position.Y = m_rect.bottom;
        m_fieldDone = true;
      }
      break;
    case 270:
      if (m_position.X < m_rect.left) {
        m_position.X = m_rect.left;
        m_fieldDone = true;
      }
      break;
    // Heading 90: Start sets only 90 or 180, and adding 180 can only lead to 270 or 0.
    default:
      if (m_position.X > m_rect.right) {
        m_position.X = m_rect.right;
        m_fieldDone = true;
      }
      break;
  }
  m_turning = false;
}

void CGpsSimulator::WriteNmea(double latitude, double longitude) {
  // A clock value of 3723400 is written as 010203.400.
  g_nmeaClock += 100;
  const double t = g_nmeaClock / 1000.0;
  const int hours = static_cast<int>(std::floor(t / 3600.0));
  const int minutes = static_cast<int>(std::floor((t - hours * 3600.0) / 60.0));
  const int seconds = static_cast<int>(std::floor(t - hours * 3600.0 - minutes * 60.0));
  const int millis = static_cast<int>(g_nmeaClock % 1000);
  const NmeaAngle lat = ToNmea(latitude, 'N', 'S');
  const NmeaAngle lon = ToNmea(longitude, 'E', 'W');

  CString gga;
  gga.Format(u"$GPGGA,%2.2d%2.2d%2.2d.%03d,%2.2d%2.2d.%5.5d,%hc,%3.3d%2.2d.%5.5d,%hc,2,10,2.0,3,M,1.0,M,3.0,111", hours,
             minutes, seconds, millis, lat.degrees, lat.minutes, lat.fraction, lat.hemisphere, lon.degrees,
             lon.minutes, lon.fraction, lon.hemisphere);
  WriteSentence(platform::ToUtf8(gga.view()).c_str());

  // Dividing mph by 1.15077945 gives knots: 50 mph is written as 43.4 knots and 80.5 km/h. The
  // same heading fills both the true and the magnetic field.
  const double mph = m_speed.ConvertTo(unit_ids::kMile, unit_ids::kHour).GetValue();
  const double kmh = m_speed.ConvertTo(unit_ids::kKilometer, unit_ids::kHour).GetValue();
  CString vtg;
  vtg.Format(u"$GPVTG,%ld,T,%ld,M,%.1lf,N,%.1lf,K", static_cast<std::int32_t>(m_travelHeading),
             static_cast<std::int32_t>(m_travelHeading), mph / 1.15077945, kmh);
  WriteSentence(platform::ToUtf8(vtg.view()).c_str());
}

void CGpsSimulator::WriteSentence(const char* sentence) {
  if (!m_outputPort || !sentence) return;
  // The leading "$" is outside the checksum. An empty sentence isn't stepped over, which would
  // pass its terminator.
  const int sum = XorChecksum(sentence + (*sentence == '$' ? 1 : 0));
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%.2x\r\n", sum);
  std::string text = std::string(sentence) + tail;
  m_outputPort->Write(text.data(), static_cast<DWORD>(text.size()));
}

void PublishPositionFix(double latitude, double longitude, double heading, double speed, bool simulated) {
  PublishState& s = g_publish;
  if (!s.started) {
    s.started = true;
    s.firstCalendar = platform::UtcNow();
    s.firstTicks = GetTickCount();
  }
  // The unsigned difference holds when the tick counter wraps: from 0xFFFFFF00 to 0x100 is 512 ms.
  double fixTime = static_cast<double>(s.firstCalendar) + static_cast<DWORD>(GetTickCount() - s.firstTicks) / 1000.0;
  // Keeps positions entered in quick succession apart: after 1000.0, one at 1000.2 is stamped
  // 1001.0. Simulated fixes are exempt, since they come every 100 ms.
  if (!simulated && s.lastFixTime > 0.0 && fixTime < s.lastFixTime + 1.0) fixTime = s.lastFixTime + 1.0;
  s.lastFixTime = fixTime;

  // Kept between calls, so a field not assigned below holds its earlier value.
  CGpsFix& fix = s.fix;
  if (simulated) {
    // The elevation offset is in feet unless metric, as for received fixes.
    double offset = GetAppSettings()->m_logging.m_ElevOffsetDist;
    if (!IsMetric()) offset *= 0.3048;
    fix.m_quality = 2;
    // Climbs from 100 to 199 m and starts again every 100 seconds, less the offset: a time ending
    // in 37 with a 10 foot offset gives 137 - 3.048 = 133.952.
    fix.m_altitude = 100.0 + static_cast<double>(static_cast<std::int64_t>(fixTime) % 100) - offset;
  } else {
    fix.m_quality = 9;
    fix.m_altitude = 0.0;
  }
  fix.m_diffAge = 0;
  fix.m_station = 0;
  fix.m_latitude = latitude;
  fix.m_longitude = longitude;
  fix.m_heading = heading;
  fix.m_speed = speed;
  fix.m_fixTime = fixTime;
  FormatFixTexts(latitude, longitude, s.text1, s.text2, 32);
  fix.m_coordText1 = s.text1;
  fix.m_coordText2 = s.text2;
  // Listeners get the fix itself and can change it, so the copy comes afterwards. While they run,
  // g_gpsFix hasn't yet received this position from here.
  CMessageBus::Send(BusGps, BusGpsRawFix, &fix);
  g_gpsFix = fix;
}
