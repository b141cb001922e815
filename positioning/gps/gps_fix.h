// CGpsFix: the one record in which a position travels through the program.
//
// The sentence parser fills one per receiver, the receiver's post-processing
// adds the map position and the speed and heading to use, and the bus carries
// a pointer to it. g_gpsFix holds a copy of the last published fix for code
// that runs on its own timer.
#pragma once

#include <cstdint>

#include "positioning/coords/map_projection.h"

constexpr double kGpsNoValue = -999.0;         // position, speed, heading
constexpr double kGpsNoAltitude = -900000000.0;  // m_altitude: missing
constexpr double kGpsNoTime = -99.0;

class CGpsFix {
 public:
  CGpsFix();
  CGpsFix(const CGpsFix&) = default;
  // Copies every field; the coordinate texts are shared as pointers.
  CGpsFix& operator=(const CGpsFix&) = default;
  virtual ~CGpsFix() = default;

  // Every field to its empty value except the map position, the heading used
  // and the speed used.
  void Reset();
  // -90 < latitude < 90, -180 <= longitude <= 180, and not both exactly 0.
  bool IsValid() const;

  double m_latitude;
  double m_longitude;
  double m_speed;     // from the receiver: km/h when IsMetric, else mph
  double m_heading;   // from the receiver: degrees from true north
  // Metres above mean sea level less ElevOffsetDist; kGpsNoAltitude when the
  // fix's epoch gave none (no GGA, an empty or impossible field): a value
  // missing, never a height, and never the epoch before's.
  double m_altitude;
  double m_fixTime;   // seconds since 1970-01-01 UTC with the fraction
  // The fix time in whole milliseconds, 0 when the fix carries none.
  // Sentences give hundredths (some thousandths) of a second, which a double
  // near 1.8e9 s holds only to about 0.2 us: rounded, a receiver's fix times
  // compare exactly.
  std::int64_t FixTimeMs() const;
  std::int32_t m_quality;  // GGA's numbers; without a GGA what RMC or GLL says, else 0
  std::int32_t m_diffAge;  // from the GGA, or 0
  std::int32_t m_station;  // from the GGA, or 0
  const char16_t* m_coordText1;  // not owned
  const char16_t* m_coordText2;  // not owned
  // From the fix's epoch's GGA; 0 (and 0.0) when its epoch had none.
  std::int32_t m_satellites;
  double m_hdop;
  MapPoint m_mapPos;      // after the antenna offsets
  double m_headingUsed;   // 0 <= h < 360, or -999.0 none yet
  double m_speedUsed;     // km/h or mph, or -999.0 none yet
};

extern CGpsFix g_gpsFix;

// Fixes paced by their fix times (the receiver's choice of fixes for logging
// and the logging controller's): the least time between two paced fixes in
// whole milliseconds for an interval in seconds (truncated), less a
// receiver's timing jitter: epochs reach the program, and some receivers
// time them, a few milliseconds early or late, and a fix 99 ms after the
// last is the next epoch of a 10 Hz receiver. The allowance is 20 ms and
// never more than a quarter of the interval, so that a faster receiver's
// epoch in between is still refused. 0 for an interval not above 0 (or not
// a number); one too large for 32 bits is held to the largest.
std::uint32_t FixPacingIntervalMs(double seconds);
// The time from one fix time to the next in milliseconds, folded into half
// a day either way: an epoch whose time was read on the day before or after
// its own (the date changes at midnight UTC, and one sentence of the epoch
// may carry the old date) is as far from its neighbours as its time of day
// says.
std::int64_t FixTimeStepMs(std::int64_t from, std::int64_t to);

class CGpsReceiver;
class CSerialPort;

// The active receiver, or null when none exists.
CGpsReceiver* GetGpsReceiver();
// The port to which the receiver forwards its raw input, or null.
CSerialPort* GetGpsOutputPort();
