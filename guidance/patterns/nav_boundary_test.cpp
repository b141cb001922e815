/*
 * Tests the engine's work on a field boundary: finding its turn and area, resizing, trimming,
 * saving and loading, and recording one by driving around the field. Tests either write points
 * straight into the engine's buffers or feed it position fixes, call the static engine methods,
 * then read points, flags and message boxes back from the same shared state. The engine has to be
 * opened in a mode before these calls. GEOS serves as an independent reference for the resize
 * geometry.
 */
#include <geos_c.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "guidance/engine/nav_engine_internal.h"
#include "guidance/engine/nav_state_codec.h"
#include "guidance/patterns/nav_patterns_test_env.h"
#include "platform/clock.h"

namespace {

using platform::test::MessageBoxes;

class NavBoundaryTest : public NavPatternTest {
 protected:
  // Writes past the engine's own recording and loading, with no capacity check, so the points must
  // fit the boundary buffer. The turn goes back to 0 because one found for an earlier outline says
  // nothing about these points.
  void SetBoundary(const std::vector<NavPoint>& points) {
    for (std::size_t i = 0; i < points.size(); ++i) Buffers().boundaryPoints[i] = points[i];
    State().boundaryCount = static_cast<int>(points.size());
    State().boundaryTurn = 0;
  }
  std::vector<NavPoint> Boundary() {
    return std::vector<NavPoint>(Buffers().boundaryPoints, Buffers().boundaryPoints + State().boundaryCount);
  }
  // With y pointing north, up the west side and then east is clockwise. Swapping the second and
  // fourth corners reverses the direction and keeps the same start, so both variants enclose the
  // same ground.
  static std::vector<NavPoint> Square(double side, bool clockwise) {
    std::vector<NavPoint> p = {{0, 0}, {0, side}, {side, side}, {side, 0}};
    if (!clockwise) std::swap(p[1], p[3]);
    return p;
  }
  // A fix each second, so that the recorder may take a point each time.
  void Drive(double x, double y, double heading) {
    platform::AdvanceVirtualClock(1000);
    Fix(x, y, heading);
  }
  // Drives the outline of a rectangle clockwise from (0, 0), 4 m a second.
  void DriveRectangle(double width, double height) {
    // Each of the first three legs stops short of its far corner, since the next leg begins there
    // and no fix is given twice. The last leg runs on to x = 0, or ends earlier if the engine
    // closes the boundary and clears the recording flag.
    for (double y = 0; y < height; y += 4) Drive(0, y, 0);
    for (double x = 0; x < width; x += 4) Drive(x, height, 90);
    for (double y = height; y > 0; y -= 4) Drive(width, y, 180);
    for (double x = width; x > -4 && (State().stateFlags & BoundaryRecording); x -= 4) Drive(x, 0, 270);
  }
  static double MinX(const std::vector<NavPoint>& p) {
    // The start value lies far outside the test fields, so an empty boundary gives 1e9 and fails
    // the range checks instead of passing unnoticed.
    double m = 1e9;
    for (const NavPoint& q : p) m = std::min(m, q.x);
    return m;
  }
  static double MaxX(const std::vector<NavPoint>& p) {
    double m = -1e9;
    for (const NavPoint& q : p) m = std::max(m, q.x);
    return m;
  }
};

TEST_F(NavBoundaryTest, SquareTurnAreaAndResize) {
  ASSERT_EQ(Open(ModeStraightInBoundary), 0);
  // A positive distance grows the field and a negative one shrinks it, whichever way the outline
  // turns. Each edge moves by the distance, so a side changes by twice as much: 100 m with 5 gives
  // 110, with -5 gives 90.
  struct Case {
    bool clockwise;
    double metres;
    std::uint32_t turn;
    double side;
  } cases[] = {{true, 5.0, 2, 110.0}, {true, -5.0, 2, 90.0}, {false, 5.0, 1, 110.0}, {false, -5.0, 1, 90.0}};
  for (const Case& c : cases) {
    SetBoundary(Square(100, c.clockwise));
    zephalNav::findBoundaryTurn();
    EXPECT_EQ(State().boundaryTurn, c.turn);
    EXPECT_NEAR(zephalNav::boundaryArea(), 10000.0, 1e-6);
    zephalNav::resizeBoundary(c.metres);
    const std::vector<NavPoint> p = Boundary();
    ASSERT_EQ(p.size(), 4u) << c.clockwise << " " << c.metres;
    EXPECT_NEAR(zephalNav::boundaryArea(), c.side * c.side, 1e-6);
    // The square stays centred on x = 50, so growing by 5 puts its edges at 50 - 55 = -5 and 50 +
    // 55 = 105. This catches a resize that gets the area right but moves the field.
    EXPECT_NEAR(MinX(p), 50.0 - c.side / 2, 1e-9);
    EXPECT_NEAR(MaxX(p), 50.0 + c.side / 2, 1e-9);
  }
}

// Cross-check against GEOS: a field resized outward and inward has its
// corners on the edge of the GEOS mitred buffer of the same polygon, and the
// same area.
TEST_F(NavBoundaryTest, ResizedFieldMatchesTheGeosMitredBuffer) {
  ASSERT_EQ(Open(ModeStraightInBoundary), 0);
  const std::vector<NavPoint> field = {{0, 0},     {0, 150},  {60, 170}, {140, 160},
                                       {200, 120}, {190, 30}, {120, -10}, {70, 25}};
  GEOSContextHandle_t h = GEOS_init_r();
  GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, static_cast<unsigned>(field.size() + 1), 2);
  // GEOS wants a closed ring, so the loop runs one past the end and the modulo repeats the first
  // corner. That is why the sequence holds nine coordinates for eight corners.
  for (std::size_t i = 0; i <= field.size(); ++i) {
    const NavPoint& p = field[i % field.size()];
    GEOSCoordSeq_setXY_r(h, seq, static_cast<unsigned>(i), p.x, p.y);
  }
  // The ring takes over the coordinate sequence and the polygon takes over the ring, so destroying
  // the polygon frees all three. Freeing the sequence or ring separately would free them twice.
  GEOSGeometry* polygon = GEOSGeom_createPolygon_r(h, GEOSGeom_createLinearRing_r(h, seq), nullptr, 0);
  for (const double d : {5.0, -10.0}) {
    // The original field is put back for each distance, because the GEOS buffer is also computed
    // from the original polygon and not from the previous result.
    SetBoundary(field);
    zephalNav::resizeBoundary(d);
    const std::vector<NavPoint> p = Boundary();
    ASSERT_EQ(p.size(), field.size()) << d;
    // Mitred joins keep corners pointed, as the engine's resize does, and the limit of 10 leaves
    // room for sharp ones. Round joins would cut the corners and the areas would no longer agree.
    GEOSGeometry* buffer = GEOSBufferWithStyle_r(h, polygon, d, 8, GEOSBUF_CAP_FLAT, GEOSBUF_JOIN_MITRE, 10.0);
    GEOSGeometry* edge = GEOSBoundary_r(h, buffer);
    for (const NavPoint& q : p) {
      GEOSGeometry* point = GEOSGeom_createPointFromXY_r(h, q.x, q.y);
      double distance = 1e9;
      GEOSDistance_r(h, point, edge, &distance);
      EXPECT_LT(distance, 0.01) << d << ": " << q.x << " " << q.y;
      GEOSGeom_destroy_r(h, point);
    }
    double area = 0.0;
    GEOSArea_r(h, buffer, &area);
    EXPECT_NEAR(zephalNav::boundaryArea(), area, area * 1e-6) << d;
    GEOSGeom_destroy_r(h, edge);
    GEOSGeom_destroy_r(h, buffer);
  }
  GEOSGeom_destroy_r(h, polygon);
  GEOS_finish_r(h);
}

TEST_F(NavBoundaryTest, ResizeDropsSpikesAndEmptiesATriangle) {
  ASSERT_EQ(Open(ModeStraightInBoundary), 0);
  // A square with a spike out of its top edge and straight back.
  SetBoundary({{0, 0}, {0, 100}, {50, 100}, {50, 140}, {50.5, 100}, {100, 100}, {100, 0}});
  zephalNav::resizeBoundary(-5.0);
  const std::vector<NavPoint> p = Boundary();
  ASSERT_GE(p.size(), 4u);
  // Every remaining point must lie on the moved top edge, y = 95, or the moved bottom edge, y = 5.
  // A remnant of the spike would stand off both. Extra points along the top edge are allowed,
  // hence the minimum of four above.
  for (const NavPoint& q : p) EXPECT_NEAR(std::min(std::fabs(q.y - 95.0), std::fabs(q.y - 5.0)), 0.0, 1e-6);
  EXPECT_NEAR(zephalNav::boundaryArea(), 90.0 * 90.0, 1e-6);
  SetBoundary({{0, 0}, {0, 100}, {100, 0}});
  zephalNav::resizeBoundary(-5.0);
  // A triangle moved inward ends with a count of zero, so code that resizes must be ready for an
  // empty boundary.
  EXPECT_EQ(State().boundaryCount, 0);
}

TEST_F(NavBoundaryTest, TrimDropsClosePointsAndKeepsTheLargerLobe) {
  ASSERT_EQ(Open(ModeStraightInBoundary), 0);
  SetBoundary({{0, 0}, {0, 50}, {0, 50.4}, {50, 50}, {50, 0}});
  zephalNav::trimBoundary();
  ASSERT_EQ(State().boundaryCount, 4);
  // The second and third points are 0.4 m apart. The later one survives, so index 1 now holds y =
  // 50.4.
  EXPECT_DOUBLE_EQ(Boundary()[1].y, 50.4);
  // A figure-eight crossing at (37.5, 10): lobes of 225 and 625 m².
  const NavPoint x{37.5, 10.0};
  // The edges y = 4 + 0.16x and y = 16 - 0.16x meet at x = 37.5. The left lobe is 12 * 37.5 / 2 =
  // 225 and the right one 20 * 62.5 / 2 = 625. The first path starts in the lobe that is dropped,
  // so the result begins at the crossing; the second starts in the kept lobe, and the crossing
  // replaces the two dropped points in the middle.
  struct Case {
    std::vector<NavPoint> path;
    std::vector<NavPoint> kept;
  } cases[] = {
      {{{0, 4}, {100, 20}, {100, 0}, {0, 16}}, {x, {100, 20}, {100, 0}}},
      {{{100, 20}, {0, 4}, {0, 16}, {100, 0}}, {{100, 20}, x, {100, 0}}},
  };
  for (const Case& c : cases) {
    SetBoundary(c.path);
    zephalNav::trimBoundary();
    const std::vector<NavPoint> p = Boundary();
    ASSERT_EQ(p.size(), c.kept.size());
    for (std::size_t i = 0; i < p.size(); ++i) {
      EXPECT_NEAR(p[i].x, c.kept[i].x, 1e-9);
      EXPECT_NEAR(p[i].y, c.kept[i].y, 1e-9);
    }
    EXPECT_NEAR(zephalNav::boundaryArea(), 625.0, 1e-6);
  }
}

TEST_F(NavBoundaryTest, WorkFilesRoundTripInBothForms) {
  ASSERT_EQ(Open(ModeStraightInBoundary), 0);
  SetBoundary(Square(100, true));
  // An empty name stands for the default file znav.htb in the work folder, with the suffix
  // appended. The last argument picks the form: true stores latitude and longitude, false stores
  // local metres.
  ASSERT_TRUE(zephalNav::saveBoundary(u"", u"_org", true));
  ASSERT_TRUE(zephalNav::saveBoundary(u"\\Work\\field", u"_sw0", false));
  std::string bytes;
  ASSERT_TRUE(platform::ReadWholeFile(CString(u"\\Work\\znav.htb_org"), bytes));
  // The layout is a four-byte count followed by two eight-byte doubles for each point, 68 bytes
  // for four points.
  ASSERT_EQ(bytes.size(), 4u + 4 * 16);
  const auto* d = reinterpret_cast<const std::uint8_t*>(bytes.data());
  EXPECT_EQ(GetLe32(d), 4u);
  EXPECT_NEAR(GetLeDouble(d + 4 + 16), frame_.toLatitude(100.0), 1e-12);  // point 1: latitude first
  EXPECT_NEAR(GetLeDouble(d + 4 + 24), frame_.toLongitude(0.0), 1e-12);
  // Emptying the boundary first proves that the points checked below come from the file and are
  // not left over in memory.
  SetBoundary({});
  ASSERT_TRUE(zephalNav::loadBoundary(u"", u"_org", true));
  ASSERT_EQ(State().boundaryCount, 4);
  EXPECT_NEAR(Boundary()[2].x, 100.0, 1e-6);
  EXPECT_NEAR(Boundary()[2].y, 100.0, 1e-6);
  ASSERT_TRUE(zephalNav::loadBoundary(u"\\Work\\field", u"_sw0", false));
  // The local form stores the metres themselves and must come back exactly, while the other form
  // passes through a conversion and is compared with a tolerance.
  EXPECT_DOUBLE_EQ(Boundary()[2].x, 100.0);
  EXPECT_TRUE(zephalNav::isInsideBoundary(frame_.toLatitude(50), frame_.toLongitude(50)));
  // One metre beyond the east edge at x = 100 already counts as outside.
  EXPECT_FALSE(zephalNav::isInsideBoundary(frame_.toLatitude(50), frame_.toLongitude(101)));
}

TEST_F(NavBoundaryTest, FirstLatLonLoadSetsTheReferenceAndLocalLoadWarnsWithoutOne) {
  // Two points in the latitude and longitude form, built by hand: the count at offset 0, then
  // pairs at offsets 4 and 20, with the angles in radians.
  std::vector<std::uint8_t> file(4 + 2 * 16);
  PutLe32(file.data(), 2);
  PutLeDouble(file.data() + 4, NavRad(46.0));
  PutLeDouble(file.data() + 12, NavRad(-94.0));
  PutLeDouble(file.data() + 20, NavRad(46.001));
  PutLeDouble(file.data() + 28, NavRad(-94.0));
  ASSERT_TRUE(platform::WriteFileAtomically(CString(u"\\Work\\a_org"), file.data(), file.size()));
  const NavConfig c = Config(ModeStraightInBoundary);
  // No fix is given before the load, so the reference can come from the first point in the file.
  // That point becomes the local origin, and the second, 0.001 degrees further north, lies about
  // 111.2 m from it.
  ASSERT_EQ(zephalNav::open(&c, nullptr), 0);
  ASSERT_TRUE(zephalNav::loadBoundary(u"\\Work\\a", u"_org", true));
  double lat = 0, lon = 0;
  zephalNav::getReferencePoint(&lat, &lon);
  EXPECT_DOUBLE_EQ(lat, NavRad(46.0));
  EXPECT_DOUBLE_EQ(lon, NavRad(-94.0));
  EXPECT_NEAR(Boundary()[1].y, 111.2, 0.1);

  // A fresh engine is needed because the first load set a reference, which would keep the warning
  // from showing.
  ResetNavEngineForTests();
  engine_ = std::make_unique<zephalNav>();
  zephalNav::setWorkFolder(u"\\Work\\");
  ASSERT_EQ(zephalNav::open(&c, nullptr), 0);
  const std::size_t shown = MessageBoxes().size();
  // The same bytes are now read as local metres. Without a reference this warns but does not fail:
  // the call returns true and both points are loaded.
  ASSERT_TRUE(zephalNav::loadBoundary(u"\\Work\\a", u"_org", false));
  ASSERT_EQ(MessageBoxes().size(), shown + 1);
  EXPECT_EQ(MessageBoxes().back().text, u"Error: can not load boundary without a ref lat/lon");
  EXPECT_EQ(State().boundaryCount, 2);
}

TEST_F(NavBoundaryTest, ABadWorkFileIsRefusedAndChangesNothing) {
  ASSERT_EQ(Open(ModeStraightInBoundary), 0);
  SetBoundary(Square(100, true));
  State().boundaryTurn = 2;
  // The count in the header and the number of points written are separate arguments, so that a
  // file can claim more or fewer points than it holds.
  auto file = [](std::int32_t count, std::size_t points, double value = 1.0) {
    std::vector<std::uint8_t> f(4 + 16 * points);
    PutLe32(f.data(), static_cast<std::uint32_t>(count));
    for (std::size_t i = 0; i < 2 * points; ++i) PutLeDouble(f.data() + 4 + 8 * i, value);
    return f;
  };
  const std::vector<std::uint8_t> bad[] = {
      {1, 0},                              // shorter than its count
      file(-1, 0),                         // negative count
      file(14401, 0),                      // more than the buffer holds
      file(3, 2),                          // cut short
      file(2, 3),                          // grown behind its points
      file(2, 2, std::nan("")),            // not numbers
  };
  for (const auto& f : bad) {
    ASSERT_TRUE(platform::WriteFileAtomically(CString(u"\\Work\\znav.htb_bad"), f.data(), f.size()));
    // Counting the boxes before each load shows that every refused file gives exactly one message.
    // The boundary, its count and its turn must then be as they were, which means a file is
    // checked before it replaces anything.
    const std::size_t shown = MessageBoxes().size();
    EXPECT_FALSE(zephalNav::loadBoundary(u"", u"_bad", false));
    ASSERT_EQ(MessageBoxes().size(), shown + 1);
    EXPECT_EQ(MessageBoxes().back().text, u"Error: Could not load boundary work file.");
    EXPECT_EQ(State().boundaryCount, 4);
    EXPECT_EQ(State().boundaryTurn, 2u);
    EXPECT_DOUBLE_EQ(Boundary()[2].x, 100.0);
  }
  EXPECT_FALSE(zephalNav::loadBoundary(u"", u"_missing", false));
  EXPECT_EQ(State().boundaryCount, 4);
}

TEST_F(NavBoundaryTest, ADriveAroundTheFieldClosesTheBoundaryAndGuidesTheLoop) {
  ASSERT_EQ(Open(ModeBoundaryLoop, 10.0), 0);
  // The hook captures nothing, so its counter has to be static. It is set to zero again because a
  // static keeps its value when the test is repeated in one process.
  static int ready = 0;
  ready = 0;
  zephalNav::setBoundaryReadyHook([] { ++ready; });
  Drive(0, 0, 0);
  std::uint32_t code = 0;
  zephalNav::getButtonCodes(&code, nullptr);
  ASSERT_EQ(code, 2u);
  zephalNav::pressButton(0);
  ASSERT_NE(State().stateFlags & BoundaryRecording, 0u);
  // Standing still adds nothing.
  for (int i = 0; i < 5; ++i) Drive(0, 0, 0);
  // The start is recorded once. The five later fixes at the same place come a second apart, so it
  // is the missing distance and not the time that keeps them out.
  EXPECT_EQ(State().boundaryCount, 1);
  DriveRectangle(200, 120);
  ASSERT_EQ(State().stateFlags & BoundaryRecording, 0u);
  EXPECT_EQ(ready, 1);
  EXPECT_NE(State().stateFlags & BoundaryTrimmed, 0u);
  EXPECT_NE(State().stateFlags & LineReady, 0u);
  EXPECT_EQ(State().passNumber, 1);
  // Pass 1 runs one width inside the driven edge.
  EXPECT_NEAR(MinX(Boundary()), 10.0, 0.5);
  // The driven field is 200 m wide and the swath 10 m, so the east side of pass 1 lies at 200 - 10
  // = 190.
  EXPECT_NEAR(MaxX(Boundary()), 190.0, 0.5);
  for (const char16_t* name : {u"\\Work\\znav.htb_org", u"\\Work\\znav.htb_sw0", u"\\Work\\znav.htb_fld"})
    EXPECT_NE(GetFileAttributesW(name), INVALID_FILE_ATTRIBUTES) << CString(name);

  // Driving pass 1 keeps the cross-track error within a metre.
  double worst = 0.0;
  // Pass 1 runs from about y = 10 to y = 110, so this stretch stays clear of the corners, where
  // the nearest segment changes.
  for (double y = 15; y <= 105; y += 3) {
    Drive(10.6, y, 0);
    worst = std::max(worst, std::fabs(State().crossTrackError));
  }
  EXPECT_NEAR(State().crossTrackError, 0.6, 0.05);  // right of the line, driving north
  EXPECT_LE(worst, 1.0);

  // The next inner pass, then back.
  zephalNav::pressButton(0);  // action 11
  EXPECT_EQ(State().passNumber, 2);
  EXPECT_NEAR(MinX(Boundary()), 20.0, 0.5);
  zephalNav::getButtonCodes(nullptr, &code);
  EXPECT_EQ(code, 12u);
  zephalNav::pressButton(1);
  EXPECT_EQ(State().passNumber, 1);
  EXPECT_NEAR(MinX(Boundary()), 10.0, 0.5);
}

TEST_F(NavBoundaryTest, ABoundaryNeverTwoWidthsFromItsStartStaysOpen) {
  ASSERT_EQ(Open(ModeBoundaryLoop, 10.0), 0);
  Drive(0, 0, 0);
  zephalNav::pressButton(0);
  // A 14 m square, twice: never more than 20 m from the start.
  for (int lap = 0; lap < 2; ++lap) {
    // The far corner (14, 14) is 19.8 m from the start, just short of two widths. Coming back to
    // the start therefore must not close the boundary, however often it happens.
    for (double y = 0; y < 14; y += 3.5) Drive(0, y, 0);
    for (double x = 0; x < 14; x += 3.5) Drive(x, 14, 90);
    for (double y = 14; y > 0; y -= 3.5) Drive(14, y, 180);
    for (double x = 14; x > 0; x -= 3.5) Drive(x, 0, 270);
  }
  EXPECT_NE(State().stateFlags & BoundaryRecording, 0u);
  EXPECT_EQ(State().boundaryLeftStart, 0);
  // Leaving by 2 widths and a metre, then coming back within 0.9 of a width.
  Drive(0, 10.5, 0);
  Drive(0, 21, 0);
  EXPECT_EQ(State().boundaryLeftStart, 1);
  // The vehicle is 9 m from the start, exactly 0.9 of the 10 m width, which is enough now that it
  // has been far enough away.
  Drive(9, 0, 0);
  EXPECT_EQ(State().stateFlags & BoundaryRecording, 0u);
}

}  // namespace
