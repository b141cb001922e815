/*
 * Gives a fix its empty values and judges its position, and turns fix times into whole
 * milliseconds so that the steps between fixes and the pacing intervals compare as exact integers.
 */
#include "positioning/gps/gps_fix.h"

#include <algorithm>
#include <cmath>

CGpsFix g_gpsFix;

std::int64_t CGpsFix::FixTimeMs() const {
  // The no-time mark -99.0 and a NaN both give 0; the upper bound keeps the product within 64
  // bits.
  return m_fixTime > 0.0 && m_fixTime < 1e15 ? std::llround(m_fixTime * 1000.0) : 0;
}

CGpsFix::CGpsFix() : m_mapPos{0, 0}, m_headingUsed(kGpsNoValue), m_speedUsed(kGpsNoValue) { Reset(); }

void CGpsFix::Reset() {
  m_latitude = kGpsNoValue;
  m_longitude = kGpsNoValue;
  m_speed = kGpsNoValue;
  m_heading = kGpsNoValue;
  m_altitude = kGpsNoAltitude;
  m_fixTime = kGpsNoTime;
  m_quality = 0;
  m_diffAge = 0;
  m_station = 0;
  m_coordText1 = u"";
  m_coordText2 = u"";
  m_satellites = 0;
  m_hdop = 0.0;
}

bool CGpsFix::IsValid() const {
  return m_latitude > -90.0 && m_latitude < 90.0 && m_longitude >= -180.0 && m_longitude <= 180.0 &&
         !(m_latitude == 0.0 && m_longitude == 0.0);
}

std::uint32_t FixPacingIntervalMs(double seconds) {
  constexpr std::uint32_t kJitterMs = 20;
  const double ms = seconds * 1000.0;
  if (!(ms > 0.0)) return 0;
  if (ms >= 4294967295.0) return 0xFFFFFFFFu;
  const auto interval = static_cast<std::uint32_t>(ms);
  // 0.1 s gives 100 - 20 = 80; 0.05 s gives 50 - 12 = 38.
  return interval - std::min(kJitterMs, interval / 4);
}

std::int64_t FixTimeStepMs(std::int64_t from, std::int64_t to) {
  constexpr std::int64_t kDay = 86400000, kHalfDay = kDay / 2;
  // The remainder keeps its sign: -86399900 folds to 100.
  std::int64_t step = (to - from) % kDay;
  if (step > kHalfDay) step -= kDay;
  else if (step <= -kHalfDay) step += kDay;
  return step;
}
