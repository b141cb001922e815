// The guidance geodesy: a flat local frame of metres around one reference
// point on the WGS-84 ellipsoid (x east, y north, bearings clockwise from the
// frame's north in radians), and the small amount of line geometry that the
// guidance engine asks for many times per fix.
//
// This file and nav_segment.cpp stand alone (the standard library only): the
// guidance engine and the sentence decoder library both use them.
#pragma once

// WGS-84 figures of the local frame.
inline constexpr double kWgs84SemiMajorAxis = 6378137.0;
inline constexpr double kWgs84EccentricitySquared = 0.0066943799901413165;
inline constexpr double kWgs84OneMinusEccentricitySquared = 0.9933056200098587;

// A line from an origin point to a target point, a vehicle point with a
// heading, and the frame they are given in. Length, heading, unit vector,
// cross-track error and heading error are computed on first request after a
// change and cached; the setters only store and clear the validity flags.
//
// Latitudes, longitudes and bearings are radians, distances metres. The object
// is not reentrant: its cached values belong to the points loaded last.
class navSegment {
 public:
  navSegment();

  // Sets the reference point of the frame (latitude, longitude).
  void setReference(double latitude, double longitude);

  double toLocalX(double longitude) const;
  double toLocalY(double latitude) const;
  double toLatitude(double y) const;
  double toLongitude(double x) const;

  void setTargetXY(double x, double y);
  void setTarget(double latitude, double longitude);
  void setOriginXY(double x, double y);
  void setOrigin(double latitude, double longitude);
  void setVehicleXY(double x, double y, double heading);
  void setVehicle(double latitude, double longitude, double heading);

  // Distance from the origin to the target.
  double length();
  // Bearing from the origin towards the target, 0 to 2 pi.
  double heading();
  // Signed distance of the vehicle from the line: positive when the vehicle is
  // right of the line as seen in its own direction of travel along the line.
  double crossTrack();
  // Vehicle heading against the line heading, folded into -pi/2 .. +pi/2;
  // `sameDirection` tells afterwards which way the vehicle drives along it.
  double headingError();

  // Move the target or the origin by a distance along a bearing.
  void moveTarget(double distance, double bearing);
  void moveOrigin(double distance, double bearing);

  // Metres per radian of latitude (M) and of longitude (N cos phi0).
  double metresPerRadianLat;
  double metresPerRadianLon;
  double referenceLatitude;
  double referenceLongitude;
  double targetX;
  double targetY;
  double originX;
  double originY;
  double deltaX;
  double deltaY;
  double unitX;
  double unitY;
  double segmentLength;
  double segmentHeading;
  double vehicleX;
  double vehicleY;
  double vehicleHeading;
  double crossTrackCache;
  double headingOffset;
  bool sameDirection;

  bool lengthValid;
  bool deltaValid;
  bool headingValid;
  bool unitValid;
  bool referenceSet;
  bool crossTrackValid;
  bool headingErrorValid;

 private:
  void lineChanged();
  void updateDelta();
};

// Bearing of the vector (east, north), clockwise from north, -pi .. +pi; 0 for
// the zero vector.
double BearingOfVector(double east, double north);

// Angle brought into -pi .. +pi by whole turns (both ends kept).
double WrapAngleSigned(double angle);
// Angle brought into 0 .. 2 pi by whole turns (2 pi itself kept).
double WrapAnglePositive(double angle);
// Angle brought into 0 (inclusive) .. 2 pi (exclusive) by whole turns.
double WrapAngle2Pi(double angle);

// Radius of the sphere that `DestinationPoint` uses at a latitude.
double DestinationRadius(double latitude);

// The point reached from (latitude, longitude) by `distance` metres along
// `bearing`, on a sphere whose radius depends on the start latitude. Meant for
// distances small against the Earth's radius.
struct GeoPoint {
  double latitude;
  double longitude;
};
GeoPoint DestinationPoint(double latitude, double longitude, double bearing, double distance);
