/*
 * Checks the line geometry and the angle helpers against figures worked out by hand, reading the
 * public fields and validity flags of navSegment directly. No test shares objects with another, so
 * their order does not matter. The last test differs: it writes its cases to a temporary file,
 * runs the external geod program on it and compares the answers with both DestinationPoint() and
 * the local frame, so it fails where geod cannot be run.
 */
#include "platform/geodesy/nav_segment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "testing/test_env.h"

namespace {

constexpr double kPi = std::numbers::pi;
double Rad(double degrees) { return degrees * kPi / 180.0; }

// At the equator the square root in setReference() is 1, so the longitude scale is the semi-major
// axis itself. The second call shows that a new reference replaces the old scales.
TEST(NavSegmentTest, ScaleFactorsAtTheEquatorAnd45Degrees) {
  navSegment seg;
  EXPECT_FALSE(seg.referenceSet);
  EXPECT_EQ(seg.metresPerRadianLat, 0.0);
  seg.setReference(0.0, 0.0);
  EXPECT_TRUE(seg.referenceSet);
  EXPECT_NEAR(seg.metresPerRadianLat, 6335439.327, 0.001);
  EXPECT_NEAR(seg.metresPerRadianLon, 6378137.0, 0.001);
  seg.setReference(Rad(45.0), Rad(-93.0));
  EXPECT_NEAR(seg.metresPerRadianLat, 6367381.816, 0.001);
  EXPECT_NEAR(seg.metresPerRadianLon, 4517590.879, 0.001);
  EXPECT_EQ(seg.referenceLongitude, Rad(-93.0));
}

// Exact equality holds here: the reference minus itself is 0, and 0 divided by a scale and added
// to the reference gives it back unchanged. The target, about 64 m north and somewhat west, comes
// back with rounding, hence the tolerance.
TEST(NavSegmentTest, ReferenceMapsToZeroAndBack) {
  navSegment seg;
  const double lat = Rad(41.123456789), lon = Rad(-96.987654321);
  seg.setReference(lat, lon);
  EXPECT_EQ(seg.toLocalX(lon), 0.0);
  EXPECT_EQ(seg.toLocalY(lat), 0.0);
  EXPECT_EQ(seg.toLatitude(0.0), lat);
  EXPECT_EQ(seg.toLongitude(0.0), lon);
  seg.setTarget(lat + 1e-5, lon - 2e-5);
  EXPECT_NEAR(seg.toLatitude(seg.targetY), lat + 1e-5, 1e-15);
  EXPECT_NEAR(seg.toLongitude(seg.targetX), lon - 2e-5, 1e-15);
  EXPECT_LT(seg.targetX, 0.0);
  EXPECT_GT(seg.targetY, 0.0);
}

TEST(NavSegmentTest, LineFiguresByDirection) {
  struct Case {
    double dx, dy, length, heading;
  } cases[] = {
      {0, 0, 0, 0},
      {0, 10, 10, 0},
      {10, 0, 10, kPi / 2},
      {0, -10, 10, kPi},
      {-10, 0, 10, 3 * kPi / 2},
      {3, -4, 5, kPi - std::atan(3.0 / 4.0)},
      {-3, -4, 5, kPi + std::atan(3.0 / 4.0)},
  };
  for (const Case& c : cases) {
    navSegment seg;
    // An origin away from (0, 0) makes sure the figures come from the difference of the points,
    // not from the target alone.
    seg.setOriginXY(100.0, 200.0);
    seg.setTargetXY(100.0 + c.dx, 200.0 + c.dy);
    EXPECT_NEAR(seg.length(), c.length, 1e-12) << c.dx << "," << c.dy;
    EXPECT_NEAR(seg.heading(), c.heading, 1e-12) << c.dx << "," << c.dy;
    seg.setVehicleXY(150.0, 250.0, 0.3);
    // crossTrack() is what fills unitX and unitY; length() and heading() leave them alone.
    seg.crossTrack();
    EXPECT_TRUE(seg.unitValid);
    if (c.length == 0) {
      EXPECT_EQ(seg.unitX, 0.0);
      EXPECT_EQ(seg.unitY, 0.0);
      EXPECT_EQ(seg.crossTrack(), 0.0);
    } else {
      EXPECT_NEAR(seg.unitX, c.dx / c.length, 1e-12);
      EXPECT_NEAR(seg.unitY, c.dy / c.length, 1e-12);
    }
  }
}

// The line stays and the vehicle changes, so each row also relies on setVehicleXY() dropping the
// previous result. In the fourth row the heading pi - 0.2 folds to -0.2, which marks the vehicle
// as driving against the line and turns +3 m into -3 m.
TEST(NavSegmentTest, CrossTrackIsRightOfTheVehiclesOwnDirection) {
  navSegment seg;
  seg.setOriginXY(0.0, 0.0);
  seg.setTargetXY(0.0, 100.0);  // line points north
  struct Case {
    double x, heading, xte, headingError;
    bool same;
  } cases[] = {
      {3.0, 0.1, 3.0, 0.1, true},                 // east of it, driving north: right
      {-3.0, 0.0, -3.0, 0.0, true},               // west, driving north: left
      {3.0, kPi, -3.0, 0.0, false},               // east, driving south: left
      {3.0, kPi - 0.2, -3.0, -0.2, false},
      {-2.0, 2 * kPi - 0.1, -2.0, -0.1, true},
      {1.0, kPi / 2, 1.0, kPi / 2, true},         // exactly across counts as along
      {1.0, -kPi / 2, 1.0, -kPi / 2, true},
  };
  for (const Case& c : cases) {
    seg.setVehicleXY(c.x, 40.0, c.heading);
    EXPECT_FALSE(seg.crossTrackValid);
    EXPECT_NEAR(seg.crossTrack(), c.xte, 1e-12) << c.x << " " << c.heading;
    EXPECT_NEAR(seg.headingError(), c.headingError, 1e-12) << c.heading;
    EXPECT_EQ(seg.sameDirection, c.same) << c.heading;
  }
}

TEST(NavSegmentTest, SettersClearOnlyTheirCaches) {
  navSegment seg;
  seg.setOriginXY(0, 0);
  seg.setTargetXY(10, 0);
  seg.setVehicleXY(5, 1, kPi / 2);
  seg.crossTrack();
  EXPECT_TRUE(seg.lengthValid && seg.deltaValid && seg.headingValid && seg.unitValid && seg.crossTrackValid &&
              seg.headingErrorValid);
  seg.setVehicleXY(5, -1, kPi / 2);
  EXPECT_TRUE(seg.lengthValid && seg.deltaValid && seg.headingValid && seg.unitValid);
  EXPECT_FALSE(seg.crossTrackValid || seg.headingErrorValid);
  // The vehicle at y = -1 drives east along a line on y = 0, so it is 1 m to the right.
  EXPECT_NEAR(seg.crossTrack(), 1.0, 1e-12);
  // Bearing pi/2 is east: the target goes from x = 10 to 20. The origin later goes 5 m south,
  // which gives the line legs of 20 and 5.
  seg.moveTarget(10.0, kPi / 2);
  EXPECT_FALSE(seg.lengthValid || seg.deltaValid || seg.headingValid || seg.unitValid || seg.crossTrackValid ||
               seg.headingErrorValid);
  EXPECT_NEAR(seg.targetX, 20.0, 1e-12);
  EXPECT_NEAR(seg.length(), 20.0, 1e-12);
  seg.moveOrigin(5.0, kPi);
  EXPECT_NEAR(seg.originY, -5.0, 1e-12);
  EXPECT_FALSE(seg.lengthValid);
  EXPECT_NEAR(seg.length(), std::hypot(20.0, 5.0), 1e-12);
}

// Arguments are east, then north, and the angle grows clockwise: (-1, -2) lies south-west and
// gives a - pi, not pi + a.
TEST(NavSegmentTest, BearingOfVectorQuadrants) {
  EXPECT_EQ(BearingOfVector(0, 0), 0.0);
  EXPECT_NEAR(BearingOfVector(1, 0), kPi / 2, 1e-15);
  EXPECT_NEAR(BearingOfVector(-1, 0), -kPi / 2, 1e-15);
  EXPECT_NEAR(BearingOfVector(0, -1), kPi, 1e-15);
  EXPECT_NEAR(BearingOfVector(0, 1), 0.0, 1e-15);
  const double a = std::atan(1.0 / 2.0);
  EXPECT_NEAR(BearingOfVector(1, 2), a, 1e-15);
  EXPECT_NEAR(BearingOfVector(-1, 2), -a, 1e-15);
  EXPECT_NEAR(BearingOfVector(-1, -2), a - kPi, 1e-15);
  EXPECT_NEAR(BearingOfVector(1, -2), kPi - a, 1e-15);
}

// The three wrappers differ at their ends: the signed one keeps both pi and -pi, the positive one
// keeps 2 pi, and WrapAngle2Pi() turns 2 pi into 0. An angle of -7 pi/2 needs two turns to reach
// pi/2.
TEST(NavSegmentTest, AngleWrapping) {
  EXPECT_EQ(WrapAngleSigned(kPi), kPi);
  EXPECT_EQ(WrapAngleSigned(-kPi), -kPi);
  EXPECT_NEAR(WrapAngleSigned(3 * kPi / 2), -kPi / 2, 1e-15);
  EXPECT_NEAR(WrapAngleSigned(-7 * kPi / 2), kPi / 2, 1e-14);
  EXPECT_EQ(WrapAnglePositive(2 * kPi), 2 * kPi);
  EXPECT_EQ(WrapAnglePositive(0.0), 0.0);
  EXPECT_NEAR(WrapAnglePositive(-kPi / 2), 3 * kPi / 2, 1e-15);
  EXPECT_NEAR(WrapAnglePositive(5 * kPi), kPi, 1e-14);
  EXPECT_EQ(WrapAngle2Pi(2 * kPi), 0.0);
  EXPECT_NEAR(WrapAngle2Pi(-kPi / 2), 3 * kPi / 2, 1e-15);
  // -1e-17 plus a turn rounds to 2 pi, which the last check in WrapAngle2Pi() turns into 0.
  EXPECT_LT(WrapAngle2Pi(-1e-17), 2 * kPi);
  // Far and non-finite angles end; a non-finite one has no direction.
  EXPECT_NEAR(WrapAngleSigned(1e6 * 2 * kPi + 0.5), 0.5, 1e-6);
  EXPECT_TRUE(std::isnan(WrapAngleSigned(INFINITY)));
  EXPECT_TRUE(std::isnan(WrapAnglePositive(-INFINITY)));
  EXPECT_TRUE(std::isnan(WrapAngle2Pi(NAN)));
}

TEST(NavSegmentTest, DestinationPointEdges) {
  const double lat = Rad(45.0), lon = Rad(-93.0);
  const GeoPoint same = DestinationPoint(lat, lon, 1.0, 0.0);
  EXPECT_EQ(same.latitude, lat);
  EXPECT_EQ(same.longitude, lon);
  // -pi/2 and 3 pi/2 are the same direction, so both must take the mirrored branch for westward
  // bearings.
  const GeoPoint west1 = DestinationPoint(lat, lon, -kPi / 2, 48.0);
  const GeoPoint west2 = DestinationPoint(lat, lon, 3 * kPi / 2, 48.0);
  EXPECT_NEAR(west1.latitude, west2.latitude, 1e-15);
  EXPECT_NEAR(west1.longitude, west2.longitude, 1e-15);
  EXPECT_LT(west1.longitude, lon);
  EXPECT_NEAR(DestinationRadius(0.0), 6356752.3142, 1e-6);
}

// The sphere of DestinationPoint and the local frame against PROJ's geodesics
// (geod), which no one here wrote: over field distances they agree to a
// fraction of a percent of the distance, in the same direction.
TEST(NavSegmentTest, AgreesWithGeodOverFieldDistances) {
  // The rows cover both hemispheres, the equator, and eastward and westward bearings, from 36 to
  // 1000 m.
  struct Case {
    double latDeg, lonDeg, bearingDeg, distance;
  } cases[] = {
      {45.0, -93.0, 0.0, 48.0},   {45.0, -93.0, 90.0, 100.0}, {-33.9, 151.2, 225.0, 500.0},
      {0.0, 10.0, 135.0, 1000.0}, {60.5, 25.0, 300.0, 250.0}, {52.0, -1.0, 181.0, 36.0},
  };
  std::ostringstream input;
  input.precision(12);
  for (const Case& c : cases) input << c.latDeg << ' ' << c.lonDeg << ' ' << c.bearingDeg << ' ' << c.distance << '\n';
  const std::string inputPath = testing_env::MakeTempFolder("geod") + "/in.txt";
  FILE* f = std::fopen(inputPath.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(input.str().c_str(), f);
  std::fclose(f);
  std::string output;
  ASSERT_EQ(testing_env::RunCommand("geod +ellps=WGS84 -f %.10f " + inputPath, &output), 0) << output;
  std::istringstream lines(output);
  for (const Case& c : cases) {
    double lat2 = 0, lon2 = 0, back = 0;
    // The back azimuth is not compared but must be read, or the next case would start on it.
    ASSERT_TRUE(static_cast<bool>(lines >> lat2 >> lon2 >> back)) << output;
    const GeoPoint p = DestinationPoint(Rad(c.latDeg), Rad(c.lonDeg), Rad(c.bearingDeg), c.distance);
    navSegment seg;
    seg.setReference(Rad(c.latDeg), Rad(c.lonDeg));
    const double gx = seg.toLocalX(Rad(lon2)), gy = seg.toLocalY(Rad(lat2));
    const double px = seg.toLocalX(p.longitude), py = seg.toLocalY(p.latitude);
    // Half a percent of the distance: 0.24 m for the 48 m row. The frame itself is held to a
    // tighter 0.0048 m below.
    EXPECT_LT(std::hypot(px - gx, py - gy), 0.005 * c.distance) << c.latDeg << " " << c.bearingDeg;
    // The frame itself: geod's point lies at its distance and bearing.
    EXPECT_NEAR(std::hypot(gx, gy), c.distance, 1e-4 * c.distance);
    // A bearing of 225 degrees comes out of BearingOfVector() as -135; the wrap removes the whole
    // turn between them.
    EXPECT_NEAR(WrapAngleSigned(BearingOfVector(gx, gy) - Rad(c.bearingDeg)), 0.0, 1e-4);
  }
}

}  // namespace
