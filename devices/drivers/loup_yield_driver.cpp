/*
 * Turns the text lines of a yield monitor into table values and a position fix. OnReceive cuts
 * complete lines from the buffer and ParseLine converts their fields into members, but nothing is
 * published until Update copies those members to the value table and the current fix. Update also
 * derives a heading from successive monitor positions and counts how long the monitor has been
 * silent. LoadSettings supplies the crop weight and shrink that the yield formulas divide by or
 * pass on.
 */
#include "devices/drivers/loup_yield_driver.h"

#include <cmath>
#include <string>

#include "devices/drivers/driver_text.h"

#include "foundation/settings/app_settings.h"
#include "positioning/coords/map_projection.h"

namespace {

// The order must match the values array in Update, which pairs the two by index.
const char16_t* const kNames[7][2] = {{u"Cut Width", u"CUT_WIDTH"}, {u"Dry Yield", u"DRY_YIELD"},
                                      {u"Wet Yield", u"WET_YIELD"}, {u"Moisture", u"MOISTURE"},
                                      {u"Mass", u"MASS"},           {u"GPS Status", u"GPS_STATUS"},
                                      {u"Tag", u"TAG"}};

constexpr double kPi = 3.14159265358979323846;

}  // namespace

CLoupYieldDriver::CLoupYieldDriver() {
  m_values.RemoveAll();
  for (const auto& v : kNames) RegisterNumber(CString(v[0]), -1.0, CString(v[1]));
  SetLogValueName(CString(u"Dry Yield"));
}

bool CLoupYieldDriver::LoadSettings(int setupNumber) {
  m_setupNumber = setupNumber;
  int weight = 56000, shrink = 14000, type = 14000;
  ScanSettingInt(ReadSetting(setupNumber, u"CropWeight", u"56000"), weight);
  ScanSettingInt(ReadSetting(setupNumber, u"ShrinkPercent", u"14000"), shrink);
  ScanSettingInt(ReadSetting(setupNumber, u"YldType", u"14000"), type);
  ScanSettingInt(ReadSetting(setupNumber, u"Baud", u"9600"), m_baud);
  // The settings are scaled integers: 56000 gives a weight of 56.0 and 14000 a shrink of 0.14.
  m_cropWeight = weight * 0.001;
  m_shrink = shrink * 0.00001;
  m_dryYieldLogged = type == 0;
  SetLogValueName(CString(m_dryYieldLogged ? u"Dry Yield" : u"Wet Yield"));
  return true;
}

bool CLoupYieldDriver::Open(CWnd*) {
  CSerialPort::Open(m_setup.controllerPort, static_cast<DWORD>(m_baud), u'N', 8, 1, 1024, 128, FlowNone);
  if (IsOpen()) SetReadThreshold(1);
  return IsOpen();
}

void CLoupYieldDriver::OnReceive() {
  m_buffer.ReadFrom(*this);
  std::string line;
  while (TakeLine(m_buffer, "V", true, line)) ParseLine(line.c_str());
}

void CLoupYieldDriver::ParseLine(const char* line) {
  // Reset before the field check, so a line too short to use still ends the silence.
  m_updatesSinceLine = 0;
  if (m_tokenizer.Split(line) <= 10) return;
  double f[12] = {};
  for (int i = 2; i <= 11; ++i)
    if (m_tokenizer.ScanFieldDouble(i, f[i]) != 1) f[i] = 0.0;
  const bool metric = IsMetric();
  m_cutWidth = f[2] * 0.01 * (metric ? 1.0 : 3.280839895);
  m_moisture = f[4] * 0.01;
  m_mass = f[5] * 0.01 * (metric ? 1.0 : 2.204622622);
  m_latitude = f[6] * 0.000001;
  m_longitude = f[7] * 0.000001;
  m_altitude = f[8] * 0.1 * (metric ? 1.0 : 3.280839895);
  m_gpsStatus = f[9];
  m_tag = f[10];
  m_time = f[11] * 0.01;
  // A yield field of 1050 gives y = 10500; with a crop weight of 56 that is 187.5 in metric,
  // otherwise about 167.28.
  const double y = f[3] * 0.01 * 1000.0;
  m_wetYield = metric ? y / m_cropWeight : (2.204622622 / m_cropWeight) * y * 0.40468564464278356;
  // A fraction here, 1850 giving 0.185, while m_moisture holds 18.5 percent.
  const double moisture = f[4] * 0.0001;
  m_dryYield = DryYield(m_wetYield, moisture, m_shrink);
}

int CLoupYieldDriver::Update(bool stopped) {
  CDeviceDriver::Update(stopped);
  if (m_latitude != 0.0 && m_longitude != 0.0) {
    MapPoint point{0, 0};
    GetMapProjection()->LatLongToMap(m_latitude, m_longitude, point);
    double heading = -1.0;
    // A previous point of 0,0 means there is none yet, so the first position yields no heading.
    if (point.X > 0 && point.Y > 0 && m_previousPoint.X > 0 && m_previousPoint.Y > 0) {
      if (point == m_previousPoint) {
        heading = m_heading;
      } else {
        const double dx = static_cast<double>(point.X) - m_previousPoint.X;
        const double dy = static_cast<double>(point.Y) - m_previousPoint.Y;
        // The quarter turn makes north 0 and east 90, since map Y shrinks northwards: dx 0 with dy
        // negative gives -90 + 90 = 0, and northwest gives -45, which wraps to 315.
        heading = std::atan2(dy, dx) + kPi / 2.0;
        if (heading < 0.0) heading += 2.0 * kPi;
        heading *= 57.29577951308232;
        m_heading = heading;
      }
    }
    m_fix.m_latitude = m_latitude;
    m_fix.m_longitude = m_longitude;
    m_fix.m_altitude = m_altitude;
    m_fix.m_fixTime = m_time;
    m_fix.m_mapPos = point;
    if (heading >= 0.0) m_fix.m_headingUsed = heading;
    m_previousPoint = point;
  } else {
    m_fix.Reset();
  }
  const double values[7] = {m_cutWidth, m_dryYield, m_wetYield, m_moisture, m_mass, m_gpsStatus, m_tag};
  for (int i = 0; i < 7; ++i) SetNumber(CString(kNames[i][0]), values[i]);
  // Tested before the increment: the first five updates after a line see 0 to 4, the sixth sees 5
  // and reports waiting.
  m_replyState = m_updatesSinceLine >= 5 ? 1 : 0;
  ++m_updatesSinceLine;
  return 0;
}
