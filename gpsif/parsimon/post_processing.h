// The position post-processing of a decoder record: the implement's reference
// point instead of the antenna (fore-aft and lateral offsets, the shift from
// the antenna's tilt) and two positions predicted ahead along the course.
#pragma once

#include "gpsif/parsimon/parsimon.h"
#include "platform/geodesy/nav_segment.h"

namespace parsimon {

struct PostSettings {
  double courseLockSpeed;  // knots
  double predictionTime1;  // seconds
  double predictionTime2;  // seconds
  double tiltZero;         // degrees
  double antennaHeight;    // metres
  double lateralOffset;    // metres, right of the direction of travel
  double foreAftOffset;    // metres, forwards
};

// One per process: the local frame takes its origin from the first record
// read after the process has decoded a latitude and a longitude, and keeps it.
class CPostProcessor {
 public:
  // Brings the record's corrected and predicted positions up to date. Until
  // the frame has an origin, and while positionsSeen is false, the record is
  // left as it is.
  void Run(PARSIMON_DATA& data, const PostSettings& settings, bool positionsSeen);
  bool HasOrigin() const { return originSet_; }

 private:
  navSegment frame_;
  bool originSet_ = false;
};

}  // namespace parsimon
