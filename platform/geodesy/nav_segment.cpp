/*
 * Projects latitudes and longitudes into local metres and works out where a vehicle lies against a
 * line. setReference() must come before the latitude/longitude setters: they convert at once with
 * the scales of that moment, and stored points are not converted again when the reference changes.
 * Setters clear validity flags, and the getters refill the chain from delta through length and
 * heading to heading error and cross-track. DestinationPoint() goes its own way over a sphere and
 * uses none of the object's state.
 */
#include "platform/geodesy/nav_segment.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// The wrapping loops below step by whole turns. An angle that is not finite
// would never end them and a huge one would take too long: those are reduced
// here first (a non-finite angle has no direction and becomes NaN).
double ReduceFarAngle(double angle) {
  if (!std::isfinite(angle)) return std::numeric_limits<double>::quiet_NaN();
  // fmod keeps the sign and leaves less than one turn, so the loops then need at most one more
  // step. Up to 64 turns the callers step down themselves.
  if (std::fabs(angle) > 64.0 * kTwoPi) return std::fmod(angle, kTwoPi);
  return angle;
}

}  // namespace

navSegment::navSegment()
    : metresPerRadianLat(0.0),
      metresPerRadianLon(0.0),
      referenceLatitude(0.0),
      referenceLongitude(0.0),
      targetX(0.0),
      targetY(0.0),
      originX(0.0),
      originY(0.0),
      deltaX(0.0),
      deltaY(0.0),
      unitX(0.0),
      unitY(0.0),
      segmentLength(0.0),
      segmentHeading(0.0),
      vehicleX(0.0),
      vehicleY(0.0),
      vehicleHeading(0.0),
      crossTrackCache(0.0),
      headingOffset(0.0),
      sameDirection(true),
      lengthValid(false),
      deltaValid(false),
      headingValid(false),
      unitValid(false),
      referenceSet(false),
      crossTrackValid(false),
      headingErrorValid(false) {}

void navSegment::setReference(double latitude, double longitude) {
  const double s = std::sin(latitude);
  // w is 1 at the equator, where the scales become 6335439.327 and 6378137 metres per radian. Away
  // from it w shrinks, and the longitude scale also falls with the cosine of the latitude.
  const double w = std::sqrt(1.0 - kWgs84EccentricitySquared * s * s);
  metresPerRadianLat = kWgs84SemiMajorAxis * kWgs84OneMinusEccentricitySquared / (w * w * w);
  metresPerRadianLon = kWgs84SemiMajorAxis * std::cos(latitude) / w;
  referenceLatitude = latitude;
  referenceLongitude = longitude;
  referenceSet = true;
}

double navSegment::toLocalX(double longitude) const {
  return (longitude - referenceLongitude) * metresPerRadianLon;
}

double navSegment::toLocalY(double latitude) const {
  return (latitude - referenceLatitude) * metresPerRadianLat;
}

double navSegment::toLatitude(double y) const { return y / metresPerRadianLat + referenceLatitude; }

double navSegment::toLongitude(double x) const { return x / metresPerRadianLon + referenceLongitude; }

// The vehicle's results depend on the line as well, so a moved end point clears all six flags;
// setVehicleXY() clears just the last two.
void navSegment::lineChanged() {
  lengthValid = false;
  deltaValid = false;
  headingValid = false;
  unitValid = false;
  crossTrackValid = false;
  headingErrorValid = false;
}

void navSegment::setTargetXY(double x, double y) {
  targetX = x;
  targetY = y;
  lineChanged();
}

void navSegment::setTarget(double latitude, double longitude) {
  setTargetXY(toLocalX(longitude), toLocalY(latitude));
}

void navSegment::setOriginXY(double x, double y) {
  originX = x;
  originY = y;
  lineChanged();
}

void navSegment::setOrigin(double latitude, double longitude) {
  setOriginXY(toLocalX(longitude), toLocalY(latitude));
}

void navSegment::setVehicleXY(double x, double y, double heading) {
  vehicleX = x;
  vehicleY = y;
  vehicleHeading = heading;
  crossTrackValid = false;
  headingErrorValid = false;
}

void navSegment::setVehicle(double latitude, double longitude, double heading) {
  setVehicleXY(toLocalX(longitude), toLocalY(latitude), heading);
}

void navSegment::updateDelta() {
  if (deltaValid) return;
  deltaX = targetX - originX;
  deltaY = targetY - originY;
  deltaValid = true;
}

double navSegment::length() {
  if (!lengthValid) {
    updateDelta();
    segmentLength = std::sqrt(deltaX * deltaX + deltaY * deltaY);
    lengthValid = true;
  }
  return segmentLength;
}

double navSegment::heading() {
  if (!headingValid) {
    updateDelta();
    // The raw bearing runs from -pi to pi: a line due west gives -pi/2 and is stored as 3 pi/2. A
    // zero-length line gets heading 0.
    segmentHeading = WrapAnglePositive(BearingOfVector(deltaX, deltaY));
    headingValid = true;
  }
  return segmentHeading;
}

double navSegment::headingError() {
  if (!headingErrorValid) {
    // The wrap puts the difference within half a turn, so one fold by pi is enough. Against a line
    // heading of 0, a vehicle heading of pi - 0.2 becomes -0.2 with sameDirection false; exactly
    // pi/2 stays unfolded.
    double r = WrapAngleSigned(vehicleHeading - heading());
    sameDirection = true;
    if (r < -kPi / 2.0) {
      r += kPi;
      sameDirection = false;
    }
    if (r > kPi / 2.0) {
      r -= kPi;
      sameDirection = false;
    }
    headingOffset = r;
    headingErrorValid = true;
  }
  return headingOffset;
}

double navSegment::crossTrack() {
  if (!crossTrackValid) {
    if (!unitValid) {
      // length() also makes deltaX and deltaY current, because lengthValid and deltaValid are
      // cleared together. A zero-length line gets a zero unit vector instead of a division by
      // zero, so its cross-track is 0.
      const double len = length();
      if (len > 0.0) {
        unitX = deltaX / len;
        unitY = deltaY / len;
      } else {
        unitX = 0.0;
        unitY = 0.0;
      }
      unitValid = true;
    }
    // Cross product of the offset from the target with the unit vector. For a line due north (0,
    // 1) and a vehicle 3 m east of it, q is 3.
    double q = (vehicleX - targetX) * unitY - (vehicleY - targetY) * unitX;
    // Called for its side effect: sameDirection is current only after this, and the sign of q
    // depends on it.
    headingError();
    if (!sameDirection) q = -q;
    crossTrackCache = q;
    crossTrackValid = true;
  }
  return crossTrackCache;
}

void navSegment::moveTarget(double distance, double bearing) {
  setTargetXY(targetX + distance * std::sin(bearing), targetY + distance * std::cos(bearing));
}

void navSegment::moveOrigin(double distance, double bearing) {
  setOriginXY(originX + distance * std::sin(bearing), originY + distance * std::cos(bearing));
}

double BearingOfVector(double east, double north) {
  if (east == 0.0 && north == 0.0) return 0.0;
  return std::atan2(east, north);
}

double WrapAngleSigned(double angle) {
  // A NaN falls through both loops, since its comparisons are false.
  angle = ReduceFarAngle(angle);
  while (angle > kPi) angle -= kTwoPi;
  while (angle < -kPi) angle += kTwoPi;
  return angle;
}

double WrapAnglePositive(double angle) {
  angle = ReduceFarAngle(angle);
  while (angle > kTwoPi) angle -= kTwoPi;
  while (angle < 0.0) angle += kTwoPi;
  return angle;
}

double WrapAngle2Pi(double angle) {
  angle = ReduceFarAngle(angle);
  while (angle >= kTwoPi) angle -= kTwoPi;
  while (angle < 0.0) angle += kTwoPi;
  // A tiny negative angle plus a whole turn rounds to 2 pi itself.
  if (angle >= kTwoPi) angle = 0.0;
  return angle;
}

double DestinationRadius(double latitude) {
  constexpr double kSemiMinorAxis = 6356752.3142;
  constexpr double kEccentricity = 0.0818191908426;
  const double s = std::sin(latitude);
  return kSemiMinorAxis / (1.0 - kEccentricity * kEccentricity * s * s);
}

GeoPoint DestinationPoint(double latitude, double longitude, double bearing, double distance) {
  bearing = ReduceFarAngle(bearing);
  while (bearing > kPi) bearing -= kTwoPi;
  while (bearing <= -kPi) bearing += kTwoPi;
  // The longitude step below is worked out for eastward bearings and mirrored for westward ones. A
  // bearing of 3 pi/2 folds to -pi/2, is used as pi/2, and its step is then subtracted.
  const bool negative = bearing < 0.0;
  bearing = std::fabs(bearing);
  if (distance == 0.0) return {latitude, longitude};

  const double delta = distance / DestinationRadius(latitude);
  const double sinDelta = std::sin(delta);
  const double cosDelta = std::cos(delta);
  const double sinLat = std::sin(latitude);
  const double cosLat = std::cos(latitude);
  const double lat2 = std::asin(std::cos(bearing) * sinDelta * cosLat + cosDelta * sinLat);
  double dLon = std::atan(std::sin(bearing) * sinDelta / (cosDelta * cosLat - std::cos(bearing) * sinDelta * sinLat));
  if (negative) dLon = -dLon;
  return {lat2, longitude + dLon};
}
