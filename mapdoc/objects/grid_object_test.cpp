// As-applied coverage objects: areas and lengths by display type (the boom
// strips measured against GEOS's union of the same polygons), drawing in
// each display type and in perspective, and their records in a binary log.
#include "mapdoc/objects/grid_object.h"

#include <geos_c.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/records/units.h"
#include "mapdoc/draw/view_3d.h"
#include "mapdoc/logs/layer_log_file.h"
#include "mapdoc/logs/logs_test_env.h"
#include "testing/map_ground.h"

namespace {

// The area of the union of polygons (map units²), by GEOS.
double UnionArea(const std::vector<std::vector<MapPoint>>& polygons) {
  // The calls ending in _r work on this context, so it is created first and finished last.
  GEOSContextHandle_t h = GEOS_init_r();
  std::vector<GEOSGeometry*> parts;
  for (const auto& ring : polygons) {
    // GEOS wants a linear ring closed, which the five-point strips are: their last point repeats
    // the first.
    GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, static_cast<unsigned>(ring.size()), 2);
    for (unsigned i = 0; i < ring.size(); ++i) {
      GEOSCoordSeq_setX_r(h, seq, i, ring[i].X);
      GEOSCoordSeq_setY_r(h, seq, i, ring[i].Y);
    }
    // The ring takes over the coordinate sequence and the polygon takes over the ring, so neither
    // is freed separately.
    parts.push_back(GEOSGeom_createPolygon_r(h, GEOSGeom_createLinearRing_r(h, seq), nullptr, 0));
  }
  // The collection in turn owns the polygons. Destroying it and the merged result frees
  // everything, while the vector keeps just its array of pointers.
  GEOSGeometry* all =
      GEOSGeom_createCollection_r(h, GEOS_GEOMETRYCOLLECTION, parts.data(), static_cast<unsigned>(parts.size()));
  // Ground under two overlapping strips counts once in the union, so strips that overlapped would
  // make it smaller than the object's own area.
  GEOSGeometry* merged = GEOSUnaryUnion_r(h, all);
  double area = 0.0;
  GEOSArea_r(h, merged, &area);
  GEOSGeom_destroy_r(h, merged);
  GEOSGeom_destroy_r(h, all);
  GEOS_finish_r(h);
  return area;
}

// Gives the tests an installed as-applied factory and metric units, with helpers to build a run
// and collect its strips. The display type and the section tables are globals that the tests
// change freely, so the tear-down sets them to type 1 and no sections.
class GridObjectTest : public LogsTest {
 protected:
  void SetUp() override {
    LogsTest::SetUp();
    // The slot is saved before the factory goes in, otherwise the restore would bring back the
    // factory installed here.
    kinds_.Keep(ObjectKindSlot(kObjectAsApplied));
    InstallGridObjects();
    Settings().m_userPrefs.m_IsMetric = true;
  }
  void TearDown() override {
    kinds_.Restore();
    SetLogDisplayType(1);
    BuildSectionTables(0, nullptr);
    LogsTest::TearDown();
  }
  HookScope kinds_;

  // Vertices 100 m apart eastwards with the given switch states.
  static std::unique_ptr<CGridObject> Run(const std::vector<std::int32_t>& switches) {
    auto object = std::make_unique<CGridObject>(1);
    double east = 0.0;
    for (std::int32_t s : switches) {
      CMapVertex v = mapdoc_test::Vertex(map_ground::At(east, 0.0));
      // A vertex's state describes the segment that ends there, so the state of the first vertex
      // has no effect on the section measures.
      v.switchState = s;
      v.heading = 90.0;
      object->AddVertex(v);
      east += 100.0;
    }
    return object;
  }

  // Every segment's strips, as the object draws them.
  static std::vector<std::vector<MapPoint>> Strips(CGridObject& object) {
    std::vector<std::vector<MapPoint>> out;
    const CVertexList& v = object.GetVertexList();
    const CNormalList& n = object.GetNormals();
    // Runs through the last segment even when the object is open, unlike Draw, so that the strips
    // match what the measures count.
    for (int i = 0; i + 1 < std::min(v.GetCount(), n.GetCount()); ++i) {
      MapPoint strips[kMaxBoomSections][5];
      const int k = SectionStrips(v[i].position, n[i], v[i + 1].position, n[i + 1], v[i + 1].switchState, strips);
      // This inner i counts strips and hides the segment index, which is no longer needed at this
      // point.
      for (int i = 0; i < k; ++i) out.emplace_back(strips[i], strips[i] + 5);
    }
    return out;
  }
};

TEST_F(GridObjectTest, SectionAreasAndLengthsFollowTheSectionsThatWereOn) {
  struct Case {
    const char* what;
    std::vector<std::int32_t> edges;
    std::int32_t mask;
    int runs;
    double widthCm;
  };
  // Edges come in pairs per section, left then right, in centimetres. With the gap, the sections
  // cover 200 cm each, hence two runs and 400 cm; the overlapping pair merges into one run from
  // -300 to 300. The last case has bits set only above the two sections, so nothing is on.
  const Case cases[] = {
      {"side by side, both", {-300, 0, 0, 300}, 3, 1, 600},
      {"side by side, left", {-300, 0, 0, 300}, 1, 1, 300},
      {"overlapping", {-300, 100, -100, 300}, 3, 1, 600},
      {"with a gap", {-300, -100, 100, 300}, 3, 2, 400},
      {"all on", {-300, -100, 100, 300}, -1, 2, 400},
      {"stray high bits only", {-300, -100, 100, 300}, 0x7FFFFFF0, 0, 0},
  };
  SetLogDisplayType(2);
  // Metres per map unit across and along the run, at the field.
  const MapPoint o = map_ground::At(0, 0), e = map_ground::At(100, 0), s = map_ground::At(0, -100);
  // Square metres per square map unit, needed because the union is measured in map units.
  const double perUnit2 = (100.0 / (e.X - o.X)) * (100.0 / (s.Y - o.Y));
  for (const Case& k : cases) {
    BuildSectionTables(static_cast<int>(k.edges.size() / 2), k.edges.data());
    // The segment ending at the third vertex has nothing on.
    auto object = Run({-1, k.mask, 0, k.mask});
    CQuantity length, area;
    object->GetLength(length, true);
    object->GetArea(area, true);
    // Of the three 100 m segments the middle one is off, which leaves 200 m.
    const double expected = k.widthCm > 0 ? 200.0 : 0.0;
    EXPECT_NEAR(length.ConvertTo(unit_ids::kMeter).GetValue(), expected, 0.5) << k.what;
    // For the case with a gap this is 200 m times 4 m, or 800 square metres.
    EXPECT_NEAR(area.ConvertTo(unit_ids::kSquareMeter).GetValue(), expected * k.widthCm * 0.01, 2.0) << k.what;
    const auto strips = Strips(*object);
    // Two segments are covered, each with the case's number of runs.
    EXPECT_EQ(strips.size(), static_cast<size_t>(2 * k.runs)) << k.what;
    if (!strips.empty()) {
      EXPECT_NEAR(UnionArea(strips) * perUnit2, area.ConvertTo(unit_ids::kSquareMeter).GetValue(),
                  0.01 * expected * k.widthCm * 0.01)
          << k.what;
    }
    // The width spans the outermost edges, -300 to 300 cm, whatever the mask and the gaps between.
    EXPECT_DOUBLE_EQ(object->GetWidth(), 6.0) << k.what;  // the implement, in metres
  }
  Settings().m_userPrefs.m_IsMetric = false;
  EXPECT_NEAR(Run({-1, -1})->GetWidth(), 19.685, 0.001);  // feet
}

TEST_F(GridObjectTest, CoveragePathAreaIsLengthTimesTheSwath) {
  SetLogDisplayType(1);
  auto object = Run({-1, -1, -1, -1});
  // The same object is measured at both widths, so an area remembered from the first would fail
  // the second: 300 m times 12 m must give 3600 square metres.
  for (double swath : {0.0, 12.0}) {
    Settings().m_rateLogging.m_CurrentSwathWidth = swath;
    CQuantity area, length;
    object->GetArea(area, true);
    object->GetLength(length, true);
    EXPECT_NEAR(length.ConvertTo(unit_ids::kMeter).GetValue(), 300.0, 0.5);
    EXPECT_NEAR(area.ConvertTo(unit_ids::kSquareMeter).GetValue(), 300.0 * swath, 3.0) << swath;
  }
}

TEST_F(GridObjectTest, EachDisplayTypeDrawsItsOwnFigures) {
  const std::int32_t sections[] = {-300, -100, 100, 300};
  BuildSectionTables(2, sections);
  // With a gap between the two sections, the three segments carry two strips, none and one.
  auto object = Run({-1, 3, 0, 1});
  CMapDC dc;
  dc.SetViewportOrg(0, 0);
  dc.SetViewportExt(400, 400);
  const MapPoint corner = map_ground::At(-50, 200);
  dc.SetWindowOrg(corner);
  // The window covers 400 by 400 m on 400 by 400 pixels, so a pixel is about a metre.
  dc.SetWindowExt(MapPoint{map_ground::At(350, 0).X - corner.X, map_ground::At(0, -200).Y - corner.Y});
  struct Case {
    int type;
    const char* call;
    size_t count;
  };
  // With no swath width the coverage path comes down to one thin polyline.
  Settings().m_rateLogging.m_CurrentSwathWidth = 0.0;
  // Type 0 draws a rectangle for each of the four vertices. Type 2 leaves out the last segment of
  // the open object, so its single strip is missing from the count.
  for (Case k : {Case{0, "Rectangle", 4}, Case{2, "Polygon", 2 + 0 /*nothing on*/}, Case{1, "Polyline", 1}}) {
    SetLogDisplayType(k.type);
    HDC hdc = platform::CreateRecordingDC(400, 400);
    object->Draw(dc, hdc);
    const auto calls = mapdoc_test::CallsNamed(hdc, k.call);
    EXPECT_EQ(calls.size(), k.count) << k.type;
    if (k.type == 1 && !calls.empty()) {
      EXPECT_EQ(calls[0].penColor, 0u);  // black, one pixel wide
      EXPECT_LE(calls[0].penWidth, 1);
    }
    DeleteDC(hdc);
  }
  // Closed, every segment's strips: 2 + 0 + 1.
  object->Close();
  SetLogDisplayType(2);
  HDC hdc = platform::CreateRecordingDC(400, 400);
  object->Draw(dc, hdc);
  EXPECT_EQ(mapdoc_test::CallsNamed(hdc, "Polygon").size(), 3u);
  DeleteDC(hdc);

  // The same strips in perspective, seen from behind the run looking east.
  HDC view3d = platform::CreateRecordingDC(480, 640);
  CPerspectiveView view;
  const MapPoint behind = map_ground::At(-30, 0);
  // The view works in map units, so ground distances are converted at the viewpoint; the heading
  // is 90 degrees in radians.
  view.SetViewParameters(behind, GroundDistanceToMapUnits(10.0, false, behind), 90.0 * 0.017453292519943295, 0);
  view.SetDepthRange(10, GroundDistanceToMapUnits(400.0, false, behind), 1.5707963267948966);
  view.SetViewRect(RECT{0, 0, 480, 640});
  view.SetCamera(view3d);
  object->Draw3D(view);
  view.EndPaint();
  EXPECT_EQ(mapdoc_test::CallsNamed(view3d, "Polygon").size(), 3u);
  DeleteDC(view3d);
}

TEST_F(GridObjectTest, AsAppliedRecordsOfABinaryLogLoadAsCoverage) {
  using namespace logs_test;
  const MapPoint a = map_ground::At(0, 0), b = map_ground::At(50, 0), c = map_ground::At(100, 0);
  // The three as-applied records share their second number and load as one object of three
  // vertices; the point record becomes an object of its own.
  const std::string bytes = Header() + Record(1, 1, 2, kObjectAsApplied, a) + Record(2, 1, 2, kObjectAsApplied, b) +
                            Record(3, 1, 2, kObjectAsApplied, c) + Record(4, 2, 3, kObjectPoint, a);
  testing_env::MakeDeviceFolder(u"\\Logs");
  testing_env::WriteDeviceFile(u"\\Logs\\rate.vgp", bytes);
  // The installed pass has to come first, because the cleared slot is not filled again until the
  // tear-down.
  for (bool installed : {true, false}) {
    if (!installed) kinds_.Clear(ObjectKindSlot(kObjectAsApplied));
    CLayer layer(nullptr, kLayerLog);
    CLayerLogFile file(nullptr);
    file.SetPath(u"\\Logs\\rate.vgp");
    ASSERT_TRUE(file.Open() && file.ReadRecords(layer));
    // Without the factory the as-applied records are passed over and reading still succeeds,
    // leaving the point alone.
    ASSERT_EQ(layer.GetObjectCount(), installed ? 2 : 1);
    CMapObject* first = layer.GetObjects().GetHead()->value;
    if (!installed) {
      EXPECT_EQ(first->GetType(), kObjectPoint);
      continue;
    }
    ASSERT_EQ(first->GetType(), kObjectAsApplied);
    EXPECT_NE(dynamic_cast<CGridObject*>(first), nullptr);
    EXPECT_EQ(first->GetVertexCount(), 3);
    EXPECT_TRUE(first->IsValid());
  }
}

}  // namespace
