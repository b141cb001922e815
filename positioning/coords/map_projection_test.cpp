#include "positioning/coords/map_projection.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "testing/test_env.h"

namespace {

CMapProjection& P() { return *GetMapProjection(); }

MapPoint At(double lat, double lon) {
  MapPoint p{};
  P().LatLongToMap(lat, lon, p);
  return p;
}

TEST(MapProjection, KnownPointsAndRoundTrips) {
  struct Case {
    double lat, lon;
    std::int32_t x, y;
  } cases[] = {{0, 0, 1050000000, 1050000000}, {45, -93, 532943835, 769238576}};
  for (auto& c : cases) {
    MapPoint p = At(c.lat, c.lon);
    EXPECT_EQ(p.X, c.x);
    EXPECT_EQ(p.Y, c.y);
    double lat, lon;
    P().MapToLatLong(p, lat, lon);
    EXPECT_NEAR(lat, c.lat, 1e-6);
    EXPECT_NEAR(lon, c.lon, 1e-6);
  }
  EXPECT_LT(At(46, -93).Y, At(45, -93).Y);  // north is up: smaller Y
  EXPECT_GT(At(45, -92).X, At(45, -93).X);
}

// The unrounded plane agrees with PROJ's spherical Mercator to a millimetre,
// and the map integers are those coordinates × 50 rounded.
TEST(MapProjection, AgreesWithCs2cs) {
  const std::vector<std::pair<double, double>> points = {
      {0, 0}, {45, -93}, {-33.8688, 151.2093}, {84.9, 179.99}, {-84.9, -179.99}, {51.4778, -0.0015}, {12.3456789, 98.7654321}};
  std::ostringstream in;
  in.precision(12);
  for (auto& [lat, lon] : points) in << lon << ' ' << lat << "\\n";
  std::string out;
  ASSERT_EQ(testing_env::RunCommand("printf '%b' '" + in.str() +
                                        "' | cs2cs -f %.6f +proj=longlat +R=6370997 +to +proj=merc +R=6370997 +lon_0=0",
                                    &out),
            0)
      << out;
  std::istringstream lines(out);
  for (auto& [lat, lon] : points) {
    double x, y, z;
    ASSERT_TRUE(lines >> x >> y >> z) << out;
    double px, py;
    P().LatLongToPlane(lat, lon, px, py);
    EXPECT_NEAR(px, x, 0.001) << lat << ' ' << lon;
    EXPECT_NEAR(py, y, 0.001) << lat << ' ' << lon;
    MapPoint p = At(lat, lon);
    EXPECT_EQ(p.X, std::lround(x * 50 + 1050000000.0));
    EXPECT_EQ(p.Y, std::lround(1050000000.0 - y * 50));
  }
}

// Whole files go through the batch, single fixes through LatLongToMap; both
// evaluate the library's equations themselves, and every point must land
// exactly where the library puts it, including the points the library
// answers itself (beyond a half turn of longitude, at the poles) and the
// roundings of exact halves.
TEST(MapProjection, BatchGivesTheSinglePointsExactly) {
  CMapProjectionBatch batch(P());
  std::vector<std::pair<double, double>> points = {
      {0.0, 0.0}, {45.0, -93.0}, {-33.9, 151.2}, {85.0, 180.0}, {-85.0, -180.0}, {89.999, 10.0},
      {90.0, 0.0}, {-90.0, 0.0}, {10.0, 181.0}, {10.0, -540.5}, {1e-300, -1e-300}, {-0.0, 0.0}};
  // Longitudes whose map x is an exact half unit.
  for (int k = 1; k < 50; ++k) points.push_back({1.0, (k + 0.5) * 0.02 / 6370997.0 * 57.29577951308232});
  std::uint64_t s = 88172645463325252ull;  // xorshift: many positions, the same each run
  for (int i = 0; i < 200000; ++i) {
    s ^= s << 13, s ^= s >> 7, s ^= s << 17;
    const double lat = static_cast<double>(s % 170000000) / 1e6 - 85.0;
    const double lon = static_cast<double>((s >> 32) % 360000000) / 1e6 - 180.0;
    points.push_back({lat, lon});
  }
  for (auto [lat, lon] : points) {
    MapPoint single = At(lat, lon), many{}, library{};
    batch.LatLongToMap(lat, lon, many);
    P().LibraryLatLongToMap(lat, lon, library);
    ASSERT_EQ(single, library) << lat << ", " << lon;
    ASSERT_EQ(many, library) << lat << ", " << lon;
  }
}

// The inverse is the program's own evaluation of the library's equations
// (the library set up once, answering only where it must): it must give the
// library's latitude and longitude bit for bit, over the whole map plane.
TEST(MapProjection, InverseGivesTheLibrarysAnswerExactly) {
  CMapProjectionBatch batch(P());
  std::vector<MapPoint> points = {At(0, 0), At(45, -93), At(85, 180), At(-85, -180), At(89.999, 10), {1, 1},
                                  {2147483647, 2147483647}, {1050000000, 1}, {1, 1050000000}};
  std::uint64_t s = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 200000; ++i) {
    s ^= s << 13, s ^= s >> 7, s ^= s << 17;
    points.push_back(MapPoint{static_cast<std::int32_t>(s % 2147483647u), static_cast<std::int32_t>((s >> 31) % 2147483647u)});
  }
  for (MapPoint p : points) {
    double lat, lon, libLat, libLon, batchLat, batchLon;
    P().MapToLatLong(p, lat, lon);
    P().LibraryMapToLatLong(p, libLat, libLon);
    batch.MapToLatLong(p, batchLat, batchLon);
    ASSERT_EQ(lat, libLat) << p.X << ", " << p.Y;
    ASSERT_EQ(lon, libLon) << p.X << ", " << p.Y;
    ASSERT_EQ(batchLat, libLat) << p.X << ", " << p.Y;
    ASSERT_EQ(batchLon, libLon) << p.X << ", " << p.Y;
  }
  // A projection on another meridian sets the library up for itself, and the
  // map's own projection after it gets its own answers again.
  CMapProjection east(30000000.0);  // the library's packed degrees: 30°
  double lat, lon, first, firstLon, again, againLon;
  P().LibraryMapToLatLong(At(10, 20), first, firstLon);
  east.MapToLatLong(At(10, 20), lat, lon);
  EXPECT_NEAR(lon, 50.0, 1e-6);
  P().LibraryMapToLatLong(At(10, 20), again, againLon);
  EXPECT_EQ(again, first);
  EXPECT_EQ(againLon, firstLon);
}

TEST(MapProjection, Distances) {
  MapPoint a = At(45, -93), b = At(46, -93);
  EXPECT_EQ(P().Distance(a, a, false), 0.0);
  EXPECT_EQ(P().Distance(a, a, true), 0.0);
  // One degree of meridian is R × π/180.
  EXPECT_NEAR(P().Distance(a, b, false), 111194.87, 0.05);
  EXPECT_NEAR(P().Distance(a, b, true), 364812.58, 0.2);
  // Along a parallel and along a slanted rhumb line.
  MapPoint c = At(45, -92);
  EXPECT_NEAR(P().Distance(a, c, false), 111194.87 * std::cos(45 * mapplane::kDegToRad), 0.1);
  MapPoint d = a;
  P().OffsetMapPoint(d, 30, 1000, false);
  EXPECT_NEAR(P().Distance(a, d, false), 1000, 0.05);
}

TEST(MapProjection, Offsets) {
  MapPoint p = At(89.9, 10);
  P().OffsetNorth(p, 100000, false);
  double lat, lon;
  P().MapToLatLong(p, lat, lon);
  EXPECT_NEAR(lat, 85.0, 1e-6);  // passing the pole clamps
  p = At(85.5, 10);
  P().OffsetNorth(p, 55597.4, false);  // about half a degree: 86 stays
  P().MapToLatLong(p, lat, lon);
  EXPECT_NEAR(lat, 86.0, 1e-3);
  p = At(10, 179.9999);
  P().OffsetEast(p, 1000, false);
  P().MapToLatLong(p, lat, lon);
  EXPECT_LT(lon, -179.99);  // wrapped to the negative side
  // Feet on the same meridian are converted once.
  MapPoint m = At(45, -93), n = At(46, -93), f = m;
  P().MoveTowards(f, n, 1000, true);
  EXPECT_NEAR(P().Distance(m, f, false), 304.8, 0.03);
  // Zero distance or the point itself: no move; past the target: beyond it.
  MapPoint same = m;
  P().MoveTowards(same, n, 0, false);
  EXPECT_EQ(same, m);
  P().MoveTowards(same, m, 10, false);
  EXPECT_EQ(same, m);
  MapPoint slant = At(45.001, -92.999), beyond = m;
  double toTarget = P().Distance(m, slant, false);
  P().MoveTowards(beyond, slant, toTarget * 2, false);
  EXPECT_NEAR(P().Distance(m, beyond, false), toTarget * 2, 0.05);
  // Bearings: 90 east (X grows), 0 north (Y shrinks).
  MapPoint e = m, north = m;
  P().OffsetMapPoint(e, 90, 10, false);
  P().OffsetMapPoint(north, 0, 10, false);
  EXPECT_GT(e.X, m.X);
  EXPECT_NEAR(e.Y, m.Y, 1);
  EXPECT_LT(north.Y, m.Y);
  EXPECT_EQ(north.X, m.X);
}

// Positions without a place on the plane never wrap around: near a pole a
// coordinate stays at the end of the 32-bit range, one that is no number
// lands on the origin, single and batch alike; moves by no number or an
// endless distance leave the point where it is.
TEST(MapProjection, PositionsBeyondThePlaneStayAtItsEdge) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  const struct {
    double lat, lon;
    std::int32_t x, y;  // 0: any
  } cases[] = {
      {89.99999, 0, 1050000000, kMin}, {-89.99999, 0, 1050000000, kMax}, {kNaN, 0, 0, 1050000000},
      {0, kNaN, 1050000000, 0},        {kNaN, kNaN, 1050000000, 1050000000}, {kInf, 0, 0, 0},
      {0, -kInf, 0, 0},                {1e308, -1e308, 0, 0},               {91, 0, 0, 0},
  };
  CMapProjectionBatch batch(P());
  for (const auto& c : cases) {
    const MapPoint single = At(c.lat, c.lon);
    MapPoint many{};
    batch.LatLongToMap(c.lat, c.lon, many);
    EXPECT_EQ(single, many) << c.lat << ", " << c.lon;
    if (c.x) {
      EXPECT_EQ(single.X, c.x) << c.lat << ", " << c.lon;
    }
    if (c.y) {
      EXPECT_EQ(single.Y, c.y) << c.lat << ", " << c.lon;
    }
  }
  const MapPoint start = At(45, -93);
  for (double bad : {kNaN, kInf, -kInf}) {
    MapPoint p = start;
    P().OffsetEast(p, bad, false);
    P().OffsetNorth(p, bad, true);
    P().MoveTowards(p, At(46, -92), bad, false);
    P().OffsetMapPoint(p, bad, 10, false);
    P().OffsetMapPoint(p, 45, bad, false);
    EXPECT_EQ(p, start) << bad;
  }
  // Bearings from the plane's edge move without running past it.
  MapPoint edge{kMin, kMax};
  P().OffsetMapPoint(edge, 225, 10, false);
}

TEST(MapProjection, PolarForm) {
  struct Case {
    int dx, dy;
    double angle, length;
  } cases[] = {{-5, 0, 3.141592653589793, 5}, {0, -5, 4.71238898038469, 5}, {0, 0, 0, 0}, {3, 4, std::atan2(4, 3), 5}};
  for (auto& c : cases) {
    CPolar p(c.dx, c.dy);
    EXPECT_NEAR(p.m_angle, c.angle, 1e-12) << c.dx << ',' << c.dy;
    EXPECT_DOUBLE_EQ(p.m_length, c.length);
  }
}

}  // namespace
