// The perspective renderer: where ground points land on the screen, the clip
// planes, the ground rectangle and quadrilateral clipping of polygons, and
// the signed distance to the view.
#include "mapdoc/draw/view_3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mapdoc/mapdoc_test_env.h"

namespace {

constexpr MapPoint kVehicle{5'000'000, 5'000'000};
constexpr double kDegrees = 0.017453292519943295;

// A 480 x 640 view: camera 500 units up, far edge 5000 units away.
struct Camera {
  HDC dc = platform::CreateRecordingDC(480, 640);
  CPerspectiveView view;
  explicit Camera(double headingDegrees = 0.0, std::int32_t offset = 0, std::int32_t height = 500,
                  std::int32_t far = 5000) {
    view.SetViewParameters(kVehicle, height, headingDegrees * kDegrees, offset);
    view.SetDepthRange(25, far, 1.5707963267948966);
    view.SetViewRect(RECT{0, 0, 480, 640});
    view.SetCamera(dc);
  }
  ~Camera() {
    view.EndPaint();
    DeleteDC(dc);
  }
  std::vector<platform::GdiCall> Calls(const std::string& name) const { return mapdoc_test::CallsNamed(dc, name); }
  POINT At(std::int64_t east, std::int64_t south) const {
    return view.GroundToScreen(MapPoint{static_cast<std::int32_t>(kVehicle.X + east),
                                        static_cast<std::int32_t>(kVehicle.Y + south)});
  }
};

// The closed ring of a box ahead of the vehicle: half its width either side,
// from `near` to `far` units ahead.
std::vector<MapPoint> Box(std::int32_t half, std::int32_t near, std::int32_t far) {
  const std::int32_t l = kVehicle.X - half, r = kVehicle.X + half, n = kVehicle.Y - near, f = kVehicle.Y - far;
  return {{l, n}, {r, n}, {r, f}, {l, f}, {l, n}};
}

}  // namespace

TEST(PerspectiveViewTest, GroundPointsLandWhereTheCameraLooks) {
  Camera north;
  // Straight ahead: the vertical centre line; to the east: the right half.
  EXPECT_EQ(north.At(0, -1000).x, 240);
  EXPECT_EQ(north.At(0, -4000).x, 240);
  EXPECT_GT(north.At(300, -1000).x, 240);
  EXPECT_LT(north.At(-300, -1000).x, 240);
  // Nearer points lie lower on the screen.
  EXPECT_GT(north.At(0, -500).y, north.At(0, -2000).y);
  // With offset 0 the vehicle sits on the bottom edge.
  EXPECT_NEAR(north.At(0, 0).y, 640, 1);

  // The ground point at depth far on the centre line: the top edge.
  const double e = std::asin(500 * std::cos(0.7853981633974483) / 5000) + 0.7853981633974483;
  const double forward = (5000 - std::sin(e) * 500) / std::cos(e) - north.view.GetBackDistance();
  EXPECT_NEAR(north.At(0, -std::llround(forward)).y, 0, 2);

  // Heading east: ahead is east, and south is to the right.
  Camera east(90.0);
  EXPECT_EQ(east.At(1000, 0).x, 240);
  EXPECT_GT(east.At(1000, 300).x, 240);

  // An offset puts the vehicle above the bottom edge.
  Camera offset(0.0, 400);
  EXPECT_LT(offset.At(0, 0).y, 630);
  EXPECT_NEAR(offset.At(0, 400).y, 640, 1);
}

TEST(PerspectiveViewTest, GeometryKilometresAwayKeepsItsSide) {
  // Products of a 32-bit fixed-point step overflow past 131,072 units.
  Camera north;
  EXPECT_GT(north.At(2'000'000, -3'000'000).x, 240);
  EXPECT_LT(north.At(-2'000'000, -3'000'000).x, 240);
  const CameraPoint c = north.view.ToCamera(MapPoint{kVehicle.X, kVehicle.Y - 3'000'000});
  EXPECT_EQ(c.x, 0);
  // Depth along the camera's axis, pitched down by e.
  const double e = std::asin(500 * std::cos(0.7853981633974483) / 5000) + 0.7853981633974483;
  const double forward = 3'000'000.0 + north.view.GetBackDistance();
  EXPECT_NEAR(static_cast<double>(c.z), std::cos(e) * forward + std::sin(e) * 500, 200.0);
  EXPECT_NEAR(static_cast<double>(c.y), std::sin(e) * forward - std::cos(e) * 500, 200.0);
}

TEST(PerspectiveViewTest, DepthOfOneOrLessProjectsAsOne) {
  Camera north;
  const POINT one = north.view.CameraToScreen(CameraPoint{7, 3, 1});
  for (std::int64_t z : {0, -1, -500}) {
    const POINT p = north.view.CameraToScreen(CameraPoint{7, 3, z});
    EXPECT_EQ(p.x, one.x) << z;
    EXPECT_EQ(p.y, one.y) << z;
  }
}

TEST(PerspectiveViewTest, SettingsOutsideTheCameraRangeDrawWithoutFault) {
  // No height, a far distance of 0, a height beyond the far distance: the
  // pitch is held at the edge of its range, and drawing stays defined.
  for (auto [height, far] : {std::pair{0, 5000}, std::pair{500, 0}, std::pair{9000, 5000}, std::pair{-10, 5000}}) {
    Camera c(0.0, 0, height, far);
    c.view.DrawSegment(MapPoint{kVehicle.X, kVehicle.Y - 100}, MapPoint{kVehicle.X, kVehicle.Y - 200}, true);
    c.view.FillGroundRect(RECT{kVehicle.X - 50, kVehicle.Y - 300, kVehicle.X + 50, kVehicle.Y - 200}, true);
    (void)c.view.DistanceToView(kVehicle);
  }
}

TEST(PerspectiveViewTest, SegmentsAreClippedToTheViewPyramid) {
  struct Case {
    const char* what;
    std::int64_t a, b;  // metres south of the vehicle (negative: ahead)
    bool drawn;
  };
  for (Case k : {Case{"behind the camera", 3000, 5000, false}, Case{"beyond far", -9000, -12000, false},
                 Case{"crossing the bottom edge", 1500, -1000, true}, Case{"inside", -500, -1500, true},
                 Case{"crossing the far edge", -1000, -20000, true}}) {
    Camera north;
    north.view.DrawSegment(MapPoint{kVehicle.X, static_cast<std::int32_t>(kVehicle.Y + k.a)},
                           MapPoint{kVehicle.X, static_cast<std::int32_t>(kVehicle.Y + k.b)}, true);
    const auto moves = north.Calls("MoveToEx");
    const auto lines = north.Calls("LineTo");
    ASSERT_EQ(lines.size(), k.drawn ? 1u : 0u) << k.what;
    if (!k.drawn) continue;
    const long y0 = moves[0].args[1], y1 = lines[0].args[1];
    EXPECT_GE(std::min(y0, y1), -1) << k.what;
    EXPECT_LE(std::max(y0, y1), 641) << k.what;
    if (k.a > 0) {
      EXPECT_NEAR(y0, 640, 2) << k.what;  // cut at the bottom edge
    }
    if (k.b < -10000) {
      EXPECT_NEAR(y1, 0, 2) << k.what;  // cut at the far edge
    }
  }
}

TEST(PerspectiveViewTest, PolygonsAreCulledAndClippedOnTheGround) {
  Camera north;
  const RECT g = north.view.GetGroundRect();
  // Wholly outside the ground rectangle: nothing.
  north.view.FillGroundRect(RECT{g.right + 10, g.top, g.right + 500, g.top + 500}, true);
  EXPECT_TRUE(north.Calls("Polygon").empty());

  // Inside the quadrilateral: drawn as given, every point projected.
  const std::vector<MapPoint> inside = Box(100, 1000, 1200);
  north.view.FillPolygon(inside.data(), 5, true);
  auto polygons = north.Calls("Polygon");
  ASSERT_EQ(polygons.size(), 1u);
  ASSERT_EQ(polygons[0].args[0], 5);
  for (int i = 0; i < 5; ++i) {
    const POINT p = north.view.GroundToScreen(inside[i]);
    EXPECT_EQ(polygons[0].args[1 + 2 * i], p.x);
    EXPECT_EQ(polygons[0].args[2 + 2 * i], p.y);
  }

  // Across the far edge: cut along it, closed, and within the view.
  const std::vector<MapPoint> across = Box(200, 3000, 30000);
  north.view.FillPolygon(across.data(), 5, true);
  polygons = north.Calls("Polygon");
  ASSERT_EQ(polygons.size(), 2u);
  const std::vector<long>& a = polygons[1].args;
  const long n = a[0];
  ASSERT_GE(n, 4);
  EXPECT_EQ(a[1], a[2 * n - 1]);
  EXPECT_EQ(a[2], a[2 * n]);
  long top = 1000;
  for (long i = 0; i < n; ++i) top = std::min(top, a[2 + 2 * i]);
  EXPECT_NEAR(top, 0, 3);

  // Without the test the same polygon is projected whole.
  north.view.FillPolygon(across.data(), 5, false);
  EXPECT_EQ(north.Calls("Polygon")[2].args[0], 5);
}

TEST(PerspectiveViewTest, HolesAndRingsGoThroughPolyPolygon) {
  Camera north;
  const MapPoint rings[10] = {
      {kVehicle.X - 400, kVehicle.Y - 800},  {kVehicle.X + 400, kVehicle.Y - 800},
      {kVehicle.X + 400, kVehicle.Y - 1600}, {kVehicle.X - 400, kVehicle.Y - 1600},
      {kVehicle.X - 400, kVehicle.Y - 800},  {kVehicle.X - 100, kVehicle.Y - 1000},
      {kVehicle.X + 100, kVehicle.Y - 1000}, {kVehicle.X + 100, kVehicle.Y - 1200},
      {kVehicle.X - 100, kVehicle.Y - 1200}, {kVehicle.X - 100, kVehicle.Y - 1000}};
  const std::int16_t counts[2] = {5, 5};
  north.view.FillPolyPolygon(rings, counts, 2, true);
  const auto calls = north.Calls("PolyPolygon");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args[1], 2);  // rings
  EXPECT_EQ(calls[0].args[0], 10);
}

TEST(PerspectiveViewTest, DistanceToViewIsSignedAndMeasuresToCorners) {
  Camera north;
  const MapPoint* quad = north.view.GetGroundQuad();
  EXPECT_GT(north.view.DistanceToView(MapPoint{kVehicle.X, kVehicle.Y - 1500}), 0);
  EXPECT_LT(north.view.DistanceToView(MapPoint{kVehicle.X, kVehicle.Y + 3000}), 0);
  // Beyond the far-left corner: minus the squared distance to it.
  const MapPoint beyond{quad[0].X - 300, quad[0].Y - 400};
  EXPECT_EQ(north.view.DistanceToView(beyond), -(300LL * 300 + 400LL * 400));
  // Beside one edge only: minus the square of the distance to that edge.
  const MapPoint right{kVehicle.X + 20000, kVehicle.Y - 1500};
  const std::int64_t d = north.view.DistanceToView(right);
  EXPECT_LT(d, 0);
  EXPECT_GT(d, -(20000LL * 20000));
}
