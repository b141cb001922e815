/*
 * Walks one point from the antenna through a local frame in metres: fore-aft, sideways, then ahead
 * twice. The corrected position is read off after the offsets, a prediction after each step ahead.
 * Each step starts where the last one ended, so their order matters.
 */
#include "gpsif/parsimon/post_processing.h"

#include <cmath>

namespace parsimon {

namespace {
constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr double kRadiansToDegrees = 57.29577951308232;
constexpr double kKnotsToMetresPerSecond = 0.5144444444444445;
}  // namespace

void CPostProcessor::Run(PARSIMON_DATA& d, const PostSettings& s, bool positionsSeen) {
  const double course = d.courseLatched;
  const double latitude = d.latitude * kDegreesToRadians;
  const double longitude = d.longitude * kDegreesToRadians;
  if (!originSet_) {
    if (!positionsSeen) return;
    frame_.setReference(latitude, longitude);
    originSet_ = true;
  }
  // Starts again from the antenna, so the offsets of earlier calls do not add up.
  frame_.setTarget(latitude, longitude);
  if (s.foreAftOffset != 0) frame_.moveTarget(s.foreAftOffset, course * kDegreesToRadians);

  double shift = 0;
  if (s.antennaHeight != 0 && d.tiltSentences != 0)
    shift = s.antennaHeight * std::sin((d.tiltAngle - s.tiltZero) * kDegreesToRadians);
  // A tilt shift of up to 1 cm alone causes no move; with a lateral offset set, even a smaller one
  // is included.
  if (s.lateralOffset != 0 || std::fabs(shift) > 0.01) {
    double across = course + 90;
    if (across > 360) across -= 360;
    frame_.moveTarget(s.lateralOffset - shift, across * kDegreesToRadians);
  }
  auto latitudeOf = [&] { return frame_.toLatitude(frame_.targetY) * kRadiansToDegrees; };
  auto longitudeOf = [&] { return frame_.toLongitude(frame_.targetX) * kRadiansToDegrees; };
  d.correctedLatitude = latitudeOf();
  d.correctedLongitude = longitudeOf();

  if (d.speedKnots > s.courseLockSpeed) {
    const double speed = d.speedKnots * kKnotsToMetresPerSecond;
    if (s.predictionTime1 != 0) frame_.moveTarget(s.predictionTime1 * speed, course * kDegreesToRadians);
    d.predictedLatitude1 = latitudeOf();
    d.predictedLongitude1 = longitudeOf();
    // Moves on from the first prediction: times of 1 and 2 seconds give points 1 and 3 seconds
    // ahead.
    if (s.predictionTime2 != 0) frame_.moveTarget(s.predictionTime2 * speed, course * kDegreesToRadians);
    d.predictedLatitude2 = latitudeOf();
    d.predictedLongitude2 = longitudeOf();
  } else {
    d.predictedLatitude1 = d.predictedLatitude2 = d.correctedLatitude;
    d.predictedLongitude1 = d.predictedLongitude2 = d.correctedLongitude;
  }
}

}  // namespace parsimon
