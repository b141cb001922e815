/*
 * Checks how line and area objects turn logged points into offset positions, normals, measures,
 * hit distances and GDI calls. At places points in metres east and north, and Make adds them to a
 * new object with an optional offset distance and side. Offsets are worked out while vertices are
 * added, so the unit setting has to be chosen before an object is built. The drawing tests read
 * their results back from a recording device context. Y grows southwards on the map, which decides
 * the signs in the expected values.
 */
#include "mapdoc/objects/map_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "foundation/records/units.h"
#include "foundation/text/text_utils.h"
#include "mapdoc/mapdoc_test_env.h"
#include "mapdoc/objects/map_features.h"
#include "testing/map_ground.h"

namespace {

using map_ground::At;
using map_ground::Metres;

using mapdoc_test::Make;
using mapdoc_test::Vertex;

class MapObjectTest : public MapSettingsTest {
 protected:
  // Walks with the object's own cursor, so the copies come in walk order, which for a closed ring
  // can be the reverse of list order. The cursor is left past the end.
  static std::vector<CMapVertex> Vertices(CShapeObject& o) {
    std::vector<CMapVertex> out;
    for (o.FirstVertex(false); o.HasVertex(); o.NextVertex()) out.push_back(*o.CurrentVertex());
    return out;
  }
};

TEST_F(MapObjectTest, EffectivePositionNeedsBothCoordinatesAboveZero) {
  CMapVertex v;
  v.position = {100, 200};
  // X is 0 in the first offset and negative in the second, so a positive Y alone must not make the
  // offset count.
  for (MapPoint offset : {MapPoint{0, 5}, MapPoint{-3, 8}}) {
    v.offsetPosition = offset;
    EXPECT_EQ(v.GetPosition(), (MapPoint{100, 200}));
  }
  v.offsetPosition = {1, 1};
  EXPECT_EQ(v.GetPosition(), (MapPoint{1, 1}));
  v.Reset();
  EXPECT_EQ(v.position, (MapPoint{0, 0}));
}

// A single vertex has no direction of travel, so even with a 2.0 offset to the right its offset
// position stays at the unset (0,0).
TEST_F(MapObjectTest, OneVertexPathHasNoNormalsNoHitAndNoLength) {
  auto path = Make<CLineObject>({At(0, 0)}, 2.0, kOffsetRight);
  EXPECT_EQ(path->GetNormals().GetCount(), 0);
  EXPECT_EQ(path->GetVertexList().GetHead()->offsetPosition, (MapPoint{0, 0}));
  EXPECT_EQ(path->HitDistance(At(0, 0)), kNoHit);
  CQuantity length;
  // A length of zero still carries a unit, here metres.
  path->GetLength(length, false);
  EXPECT_EQ(length.GetValue(), 0.0);
  EXPECT_EQ(length.GetUnitId(), unit_ids::kMeter);
}

TEST_F(MapObjectTest, NormalsPointRightOfTravelInQ14) {
  // In Q14 a unit vector has length 16384, so a full eastward or northward normal has that value
  // in one coordinate and 0 in the other.
  auto path = Make<CLineObject>({At(0, 0), At(100, 0), At(100, 100)});
  ASSERT_EQ(path->GetNormals().GetCount(), 3);
  const CNormalList& n = path->GetNormals();
  EXPECT_EQ(n[0], (MapPoint{0, 16384}));  // eastward: south on the map
  // The corner's normal is that of the bisector of east and north: south-east.
  EXPECT_NEAR(n[1].X, 11585, 2);
  // 16384 times cos 45° is about 11585, and the tolerance of 2 leaves room for rounding.
  EXPECT_NEAR(n[1].Y, 11585, 2);
  EXPECT_EQ(n[2], (MapPoint{16384, 0}));  // northward: east
  // A reversal turns the direction a quarter.
  EXPECT_EQ(VertexDirection({0, 0}, {10, 0}, {0, 0}), (CVector2{0, -1}));
  // The first two points coincide, so the direction comes from the second leg alone.
  EXPECT_EQ(VertexDirection({5, 5}, {5, 5}, {5, 9}), (CVector2{0, 1}));
}

TEST_F(MapObjectTest, OffsetsMoveSidewaysOfTravel) {
  SetMetric(true);
  struct Case {
    int side;
    double expectNorth;
  } cases[] = {{kOffsetRight, -2.0}, {kOffsetLeft, 2.0}};
  for (const Case& c : cases) {
    auto path = Make<CLineObject>({At(0, 0), At(50, 0), At(100, 0)}, 2.0, c.side);
    for (const CMapVertex& v : Vertices(*path)) {
      EXPECT_NEAR(Metres(v.position, v.offsetPosition), 2.0, 0.03);
      // Y grows southwards, so position minus offset is positive to the north. Map units are
      // stretched by 1/cos(latitude), and the cosine of 45° brings the difference back to ground
      // metres.
      double north = (double(v.position.Y) - v.offsetPosition.Y) * mapplane::kMetresPerUnit *
                     std::cos(45.0 * mapplane::kDegToRad);
      EXPECT_NEAR(north, c.expectNorth, 0.03);
      // The path runs due east, so a sideways offset leaves X alone apart from rounding.
      EXPECT_NEAR(v.offsetPosition.X, v.position.X, 1);
    }
  }
}

TEST_F(MapObjectTest, OffsetsGrowAtCornersAndStopAtThreeTimes) {
  SetMetric(true);
  auto corner = Make<CLineObject>({At(0, 0), At(100, 0), At(100, 100)}, 2.0, kOffsetRight);
  const CMapVertex& mid = corner->GetVertexList()[1];
  // To stay 2 m from both legs of a right-angle turn, the corner moves 2 / cos 45° = 2.83 m along
  // the bisector.
  EXPECT_NEAR(Metres(mid.position, mid.offsetPosition), 2.0 / std::cos(M_PI / 4), 0.03);
  EXPECT_GT(mid.offsetPosition.X, mid.position.X);  // outside the left turn: south-east
  EXPECT_GT(mid.offsetPosition.Y, mid.position.Y);

  // The path turns back almost on itself. Without the limit the same formula would push the tip
  // about 400 m out; three times 2 m caps it at 6 m.
  auto spike = Make<CLineObject>({At(0, 0), At(100, 0), At(0, 1)}, 2.0, kOffsetRight);
  const CMapVertex& tip = spike->GetVertexList()[1];
  EXPECT_NEAR(Metres(tip.position, tip.offsetPosition), 6.0, 0.03);
}

TEST_F(MapObjectTest, BearingOffsets) {
  SetMetric(true);
  struct Case {
    // For 225° both parts are 3 × -0.7071 = -2.1213, that is south-west.
    double bearing, east, north;
  } cases[] = {{90.0, 3.0, 0.0}, {0.0, 0.0, 3.0}, {225.0, -2.1213, -2.1213}};
  for (const Case& c : cases) {
    CMapVertex a = Vertex(At(0, 0), 3.0, kOffsetBearing), b = Vertex(At(10, 0), 3.0, kOffsetBearing);
    a.offsetBearing = b.offsetBearing = c.bearing;
    CLineObject path(0);
    path.AddVertex(a);
    // AddVertex returns the vertex as stored in the list, with its offset position filled in; the
    // local b is not updated.
    const CMapVertex* stored = path.AddVertex(b);
    MapPoint expected = At(c.east, c.north, stored->position);
    EXPECT_NEAR(stored->offsetPosition.X, expected.X, 1) << c.bearing;
    EXPECT_NEAR(stored->offsetPosition.Y, expected.Y, 1) << c.bearing;
  }
  // In feet when not metric.
  SetMetric(false);
  // 10 ft × 0.3048 = 3.048 m.
  CMapVertex v = Vertex(At(0, 0), 10.0, kOffsetBearing);
  v.offsetBearing = 90.0;
  CLineObject path(0);
  path.AddVertex(Vertex(At(-5, 0)));
  const CMapVertex* stored = path.AddVertex(v);
  EXPECT_NEAR(Metres(stored->position, stored->offsetPosition), 3.048, 0.03);
}

// Both cases give 0 but in different units, so a caller has to read the unit along with the value.
TEST_F(MapObjectTest, AreasOfOpenAndSmallBoundariesAreZero) {
  CQuantity area;
  auto three = Make<CAreaObject>({At(0, 0), At(10, 0), At(10, 10)});
  three->GetArea(area, false);
  EXPECT_EQ(area.GetValue(), 0.0);
  EXPECT_EQ(area.GetUnitId(), unit_ids::kSquareMeter);
  auto two = Make<CAreaObject>({At(0, 0), At(10, 0)});
  // Closing does not help here: two distinct points enclose nothing.
  two->Close();
  two->GetArea(area, false);
  EXPECT_EQ(area.GetValue(), 0.0);
  EXPECT_EQ(area.GetUnitId(), unit_ids::kSquareFoot);
}

TEST_F(MapObjectTest, PathAreaIsLengthTimesWidth) {
  SetMetric(false);
  GetAppSettings()->m_pathDisplay.m_Width = 10.0;  // feet
  auto path = Make<CLineObject>({At(0, 0), At(60, 0), At(100, 0)});
  CQuantity length, area;
  path->GetLength(length, false);
  // GetLength still answers in metres with metric off, while the area below comes in square feet.
  EXPECT_NEAR(length.GetValue(), 100.0, 0.05);
  path->GetArea(area, false);
  EXPECT_EQ(area.GetUnitId(), unit_ids::kSquareFoot);
  // 100 m is 328.084 ft, times the 10 ft width gives 3280.84 square feet. At 43560 square feet to
  // the acre that is 0.075, shown as 0.08.
  EXPECT_NEAR(area.GetValue(), 3280.84, 1.5);
  CString text;
  path->GetAreaText(text);
  EXPECT_EQ(text, CString(u"0.08 ac"));
}

TEST_F(MapObjectTest, ClosedSquareMeasuresAndOrients) {
  SetMetric(true);
  // Counter-clockwise on the map (east, north, west).
  auto square = Make<CAreaObject>({At(0, 0), At(100, 0), At(100, 100), At(0, 100)});
  square->Close();
  CQuantity area, perimeter;
  square->GetArea(area, false);
  EXPECT_NEAR(area.GetValue(), 10000.0, 10.0);
  square->GetLength(perimeter, false);
  // The 400 m include the closing side from the last corner back to the first.
  EXPECT_NEAR(perimeter.GetValue(), 400.0, 0.2);
  EXPECT_FALSE(square->IsWalkForward());
  // The walk gives the ring clockwise: from the tail backwards.
  std::vector<CMapVertex> walk = Vertices(*square);
  // Four corners plus the vertex that Close adds to complete the ring.
  ASSERT_EQ(walk.size(), 5u);
  // Walking forward would give (100, 0) here instead.
  EXPECT_EQ(walk[1].position, At(0, 100));
  CString text;
  square->GetAreaText(text);
  EXPECT_EQ(text, CString(u"1.00 ha"));
  square->GetLengthText(text, true);
  EXPECT_EQ(text.Right(2), CString(u" m"));
}

TEST_F(MapObjectTest, CustomAreaText) {
  SetMetric(true);
  auto square = Make<CAreaObject>({At(0, 0), At(0, 100), At(100, 100), At(100, 0)});
  square->Close();
  CString text;
  // Passes unless a text is produced while the custom unit has no name.
  EXPECT_FALSE(square->GetCustomAreaText(text) && GetAppSettings()->m_userPrefs.m_CustName.IsEmpty());
  GetAppSettings()->m_userPrefs.m_CustName = CString(u"plots");
  // 10000 square metres / 400 per unit = 25 plots. Just the leading "25." is compared, because the
  // projected area is not exact.
  GetAppSettings()->m_userPrefs.m_CustConversion = 400.0;
  ASSERT_TRUE(square->GetCustomAreaText(text));
  EXPECT_EQ(text.Left(3), CString(u"25."));
  EXPECT_EQ(text.Right(6), CString(u" plots"));
  // A conversion of 0 cannot be divided by. The call must fail and also clear the text left by the
  // successful call above.
  GetAppSettings()->m_userPrefs.m_CustConversion = 0.0;
  EXPECT_FALSE(square->GetCustomAreaText(text));
  EXPECT_TRUE(text.IsEmpty());
}

TEST_F(MapObjectTest, MoveByMovesEveryPositionExactly) {
  SetMetric(true);
  auto path = Make<CLineObject>({At(0, 0), At(10, 0), At(20, 5)}, 2.0, kOffsetLeft);
  path->AddVertex(Vertex(At(30, 5)));  // no offset: its effective position is its own
  std::vector<CMapVertex> before = Vertices(*path);
  RECT bounds0, bounds1;
  path->GetBounds(bounds0, false);
  // Different amounts with opposite signs would reveal swapped axes or a lost sign.
  path->MoveBy(123, -77);
  std::vector<CMapVertex> after = Vertices(*path);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].position, (MapPoint{before[i].position.X + 123, before[i].position.Y - 77}));
    MapPoint e = before[i].GetPosition();
    EXPECT_EQ(after[i].GetPosition(), (MapPoint{e.X + 123, e.Y - 77}));
  }
  path->GetBounds(bounds1, false);
  // The bounds must follow the vertices by the same shift.
  EXPECT_EQ(bounds1.left, bounds0.left + 123);
  EXPECT_EQ(bounds1.bottom, bounds0.bottom - 77);
  // An object without vertices keeps its empty bounds.
  CLineObject empty(0);
  empty.MoveBy(5, 5);
  RECT r;
  EXPECT_TRUE(IsEmptyObjectBounds(empty.GetBounds(r, false)));
}

TEST_F(MapObjectTest, HitDistanceAlongAndBeyondSegments) {
  CMapDC dc;
  dc.SetWindowOrg(At(0, 0));
  dc.SetWindowExt({1000, 1000});
  dc.SetViewportExt(100, 100);
  // HitDistance takes no device context; its reach comes from the global g_pixelSize, so this has
  // to run first. 1000 units over 100 pixels make 10 units per pixel, and 10 pixels of reach make
  // 100 units.
  UpdatePixelSize(dc);
  EXPECT_EQ(g_pixelSize, 10);
  MapPoint a = At(0, 0);
  CLineObject path(0);
  path.AddPoint(1, a);
  path.AddPoint(1, MapPoint{a.X + 1000, a.Y});
  EXPECT_DOUBLE_EQ(path.HitDistance({a.X + 500, a.Y + 40}), 40.0);
  EXPECT_DOUBLE_EQ(path.HitDistance({a.X + 1050, a.Y + 5}), 50.0);  // past the end, within reach
  EXPECT_EQ(path.HitDistance({a.X + 500, a.Y + 101}), kNoHit);       // beyond 10 pixels
  // The path was built with 0 and takes on the record id passed to AddPoint.
  EXPECT_EQ(path.recordId, 1);
}

// Adds a recording device context to the object tests, so drawing can be checked as a list of GDI
// calls with their pens, brushes and arguments.
class RecordingMapDC : public MapObjectTest {
 protected:
  void SetUp() override {
    MapObjectTest::SetUp();
    hdc = platform::CreateRecordingDC(200, 200);
    dc.SetWindowOrg(At(-50, 50));
    // 5000 units over 200 pixels make 25 map units per pixel.
    dc.SetWindowExt({5000, 5000});  // 100 m across 200 pixels
    dc.SetViewportExt(200, 200);
  }
  void TearDown() override {
    DeleteDC(hdc);
    MapObjectTest::TearDown();
  }
  // Calls pile up until ClearRecordedCalls, so a test that draws twice clears in between.
  std::vector<platform::GdiCall> Calls(const std::string& name) { return mapdoc_test::CallsNamed(hdc, name); }
  HDC hdc = nullptr;
  CMapDC dc;
};

TEST_F(RecordingMapDC, PathWithoutOffsetsDrawsOneLineInTheOffsetColour) {
  // With this display type an object that has offsets draws a logged and an offset line, but
  // without offsets a single line is left.
  GetAppSettings()->m_pathDisplay.m_DisplayType = 3;
  auto path = Make<CLineObject>({At(0, 0), At(20, 0), At(20, 20)});
  path->SetColor(RGB(0, 128, 0), false);
  path->SetOffsetColor(RGB(200, 0, 0));
  path->Draw(dc, hdc);
  auto lines = Calls("Polyline");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].penColor, RGB(200, 0, 0));
  EXPECT_EQ(lines[0].args[0], 3);  // all three logged positions
  // Highlighted, the line turns blue.
  platform::ClearRecordedCalls(hdc);
  // The highlight colour replaces the line's own colour without changing it.
  path->SetHighlight(true);
  path->Draw(dc, hdc);
  EXPECT_EQ(Calls("Polyline")[0].penColor, RGB(0, 0, 255));
}

TEST_F(RecordingMapDC, OffsetLineLeavesItsProvisionalEndUntilClosed) {
  SetMetric(true);
  GetAppSettings()->m_boundaryDisplay.m_DisplayType = 3;
  GetAppSettings()->m_boundaryDisplay.m_Width = 2.0;
  auto ring = Make<CAreaObject>({At(0, 0), At(30, 0), At(30, 30)}, 1.0, kOffsetRight);
  ring->SetColor(RGB(0, 128, 0), false);
  ring->SetOffsetColor(RGB(200, 0, 0));
  ring->Draw(dc, hdc);
  auto lines = Calls("Polyline");
  // The logged line is drawn first and the offset line second, so the second lies on top.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].penColor, RGB(0, 128, 0));
  EXPECT_EQ(lines[0].args[0], 3);
  EXPECT_EQ(lines[1].penColor, RGB(200, 0, 0));
  // A corner's offset follows the bisector of its two legs, so the newest one can still change
  // when the next vertex arrives.
  EXPECT_EQ(lines[1].args[0], 2);  // the last offset position is provisional
  EXPECT_EQ(lines[0].penWidth, ring->GetPenWidth());
  // 2 m in pixels, plus 1.
  EXPECT_EQ(ring->GetPenWidth(), RoundToInt(ring->GetMapWidth() * 200.0 / 5000.0) + 1);
  // 2 m is about 141 map units at this latitude, or 5.66 pixels, so the pen is 6 + 1 = 7 wide.
  EXPECT_GT(ring->GetPenWidth(), 5);
  platform::ClearRecordedCalls(hdc);
  ring->Close();
  ring->Draw(dc, hdc);
  lines = Calls("Polyline");
  ASSERT_EQ(lines.size(), 2u);
  // Closing makes four vertices, and with no next leg to wait for, the offset line includes them
  // all.
  EXPECT_EQ(lines[1].args[0], 4);
}

TEST_F(RecordingMapDC, DrawLastTouchesOnlyTheNewestVertices) {
  SetMetric(true);
  GetAppSettings()->m_pathDisplay.m_DisplayType = 3;
  auto path = Make<CLineObject>({At(0, 0), At(5, 0), At(10, 0), At(15, 0), At(20, 0)}, 1.0, kOffsetLeft);
  // Both lines stay at three points however long the path is; the offset line ends one vertex
  // earlier.
  path->DrawLast(dc, hdc);
  auto lines = Calls("Polyline");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].args[0], 3);  // third → previous → last
  EXPECT_EQ(lines[1].args[0], 3);  // fourth → third → previous, offset
  POINT last{};
  dc.LPtoDP(At(20, 0), last);
  // args holds the point count and then x, y pairs, so index 5 is the x of the third point.
  EXPECT_EQ(lines[0].args[5], last.x);
}

TEST_F(RecordingMapDC, MarkersDrawAsRedCircles) {
  auto path = Make<CLineObject>({At(0, 0), At(10, 0)});
  CMapVertex marked = Vertex(At(20, 0));
  marked.markers = 1;
  path->AddVertex(marked);
  // AddVertex raises the flag on the object when a vertex carries a marker.
  EXPECT_TRUE(path->hasMarkers);
  path->Draw(dc, hdc);
  auto circles = Calls("Ellipse");
  // The two unmarked vertices get no circle.
  ASSERT_EQ(circles.size(), 1u);
  EXPECT_EQ(circles[0].brushColor, RGB(255, 0, 0));
  EXPECT_EQ(circles[0].penStyle, PS_NULL);
}

TEST_F(RecordingMapDC, LabelIsCentredOnTheAnchor) {
  auto path = Make<CLineObject>({At(0, 0), At(10, 0), At(20, 0)});
  path->SetName(CString(u"North field"), false);
  path->DrawLabel(dc, hdc);
  // The anchor is set by the time DrawLabel returns.
  EXPECT_EQ(path->anchor, At(10, 0));  // the middle vertex
  auto texts = Calls("DrawText");
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back().text, u"North field");
  EXPECT_EQ(GetBkMode(hdc), OPAQUE) << "the mode is given back";
  CLineObject unnamed(0);
  // The first label's calls would otherwise still be in the record.
  platform::ClearRecordedCalls(hdc);
  unnamed.DrawLabel(dc, hdc);
  EXPECT_TRUE(Calls("DrawText").empty());
}

TEST_F(MapObjectTest, DrawBoundsGrowByHalfTheWidth) {
  SetMetric(true);
  GetAppSettings()->m_pathDisplay.m_DisplayType = 1;
  GetAppSettings()->m_pathDisplay.m_Width = 4.0;
  auto path = Make<CLineObject>({At(0, 0), At(10, 0)});
  RECT bounds, draw;
  path->GetBounds(bounds, false);
  path->GetDrawBounds(draw);
  // Halved as an integer, the same rounding the draw bounds must use. The width is about 283
  // units, so half is 141.
  int half = path->GetMapWidth() / 2;
  EXPECT_NEAR(path->GetMapWidth(), 4.0 * 50 / std::cos(45.0 * mapplane::kDegToRad), 2);
  EXPECT_EQ(draw.left, bounds.left - half);
  // Y grows southwards, so growing the bottom edge means adding.
  EXPECT_EQ(draw.bottom, bounds.bottom + half);
  CLineObject empty(0);
  // Empty bounds must not be widened, or they would stop being recognised as empty.
  EXPECT_TRUE(IsEmptyObjectBounds(empty.GetDrawBounds(draw)));
}

TEST_F(MapObjectTest, HighlightBrushLivesWithTheObjects) {
  // The count is shared by the whole process, so an object left over from an earlier test fails
  // here.
  ASSERT_EQ(CMapObject::InstanceCount(), 0);
  {
    CLineObject a(0);
    ASSERT_NE(g_highlightBrush, nullptr);
    HBRUSH first = g_highlightBrush;
    // Objects of different kinds share one count and one brush; the second does not create its
    // own.
    CPointObject b(0);
    EXPECT_EQ(g_highlightBrush, first);
    EXPECT_EQ(CMapObject::InstanceCount(), 2);
  }
  EXPECT_EQ(CMapObject::InstanceCount(), 0);
  EXPECT_EQ(g_highlightBrush, nullptr);
}

TEST_F(MapObjectTest, SwathQuadUsesFixedPointProducts) {
  MapPoint out[5];
  // Normals of a northward strip point east; w1 -50 and w2 +50 map units.
  SwathQuad({1000000000, 1000000000}, {16384, 0}, {1000000000, 999999000}, {16384, 0}, -50, 50, out);
  // Corner = point + normal × width / 16384, here -50 in X. The order is first point at w1 and w2,
  // then second point at w2 and w1, and the fifth entry closes the outline.
  EXPECT_EQ(out[0], (MapPoint{999999950, 1000000000}));
  EXPECT_EQ(out[1], (MapPoint{1000000050, 1000000000}));
  EXPECT_EQ(out[2], (MapPoint{1000000050, 999999000}));
  EXPECT_EQ(out[3], (MapPoint{999999950, 999999000}));
  EXPECT_EQ(out[4], out[0]);
  // A wide strip whose product leaves 32 bits.
  SwathQuad({0, 0}, {11585, 11585}, {0, 0}, {11585, 11585}, 0, 1000000, out);
  // 11585 × 1000000 is about 11.6 billion, so the product needs 64 bits before the division by
  // 16384 gives 707092.
  EXPECT_EQ(out[1].X, 707092);
}

}  // namespace
