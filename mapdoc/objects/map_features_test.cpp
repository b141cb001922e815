/*
 * Checks boundaries, paths, points and waypoints through their public calls, from building the
 * vertices to the Properties rows, menus, commands and GDI calls they produce. Small fakes stand
 * in for the dialog, the layer, the logging controller and a bus listener, and they record what
 * the objects send or answer with set values. One fixture owns the recorded rows and swaps in the
 * dialog factory, and a second adds a recording DC for the drawing tests. Ground positions come
 * from At(east, north) in metres, while map coordinates are whole units whose Y grows southward.
 * Many expectations therefore depend on the unit mode or display width set earlier in the same
 * test.
 */
#include "mapdoc/objects/map_features.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "foundation/bus/message_bus.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/records/units.h"
#include "foundation/settings/modules.h"
#include "mapdoc/mapdoc_test_env.h"
#include "mapdoc/objects/object_services.h"
#include "platform/ui/menu.h"
#include "platform/ui/testhooks.h"
#include "testing/map_ground.h"

namespace {

using map_ground::At;
using map_ground::Metres;

// The Properties dialog as the objects fill it.
struct FakeProperties : CObjectPropertiesDlg {
  struct Row {
    CString label, value;
    int id;
  };
  // Both vectors belong to the fixture. The dialog is handed over in a unique_ptr and may be gone
  // by the time a test looks, so nothing worth checking is kept in the dialog itself.
  std::vector<Row>* rows;
  std::vector<std::pair<CString, int>>* records;
  explicit FakeProperties(std::vector<Row>* r, std::vector<std::pair<CString, int>>* rec) : rows(r), records(rec) {}
  void SetAttribute(const CString& label, const CString& value, int id) override {
    for (Row& row : *rows)
      if (row.label == label) {
        // A repeated label overwrites its row in place, so the row order is that of first
        // appearance and rows.size() counts distinct labels.
        row = Row{label, value, id};
        return;
      }
    rows->push_back(Row{label, value, id});
  }
  void LoadRecord(const CString& table, int record) override { records->emplace_back(table, record); }
  // Answers as if OK had been pressed, so ShowProperties runs through without waiting for a user.
  int DoModal() override { return IDOK; }
};

// A layer as the objects see it.
struct FakeLayer : CObjectLayer {
  int kind = 0;
  bool shapefile = false;
  CString vsn;
  int GetTypeCode() const override { return kind; }
  bool IsShapefile() const override { return shapefile; }
  const CString& GetVsnFileName() override { return vsn; }
  COLORREF GetLegendColour(double) const override { return 0; }
  void NoteMeasures(const CMapObject*) override {}
};

// The logging controller as the objects see it, while it lives.
struct FakeLog : CLogActivity {
  bool logging = false;
  bool IsLogging() const override { return logging; }
};

// What the commands send on the bus.
struct BusSpy : CMessageBusListener {
  struct Sent {
    std::int32_t message, code;
    // Kept as a raw number that is only compared with an address afterwards; it is not followed
    // once the message has been handled.
    std::intptr_t data;
  };
  std::vector<Sent> sent;
  MapPoint navigateTo{0, 0};
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override {
    sent.push_back({message, code, data});
    // The point is copied while the message is being handled, because the sender's MapPoint need
    // not outlive the call.
    if (message == BusMapTool && code == kMapToolNavigateToPoint) navigateTo = *reinterpret_cast<MapPoint*>(data);
    return true;
  }
};

using mapdoc_test::Make;
using mapdoc_test::Vertex;

class MapFeaturesTest : public MapSettingsTest {
 protected:
  void SetUp() override {
    MapSettingsTest::SetUp();
    // The slot has to be kept before the next statement replaces it, or Restore would have the
    // fake factory to put back. The lambda captures this fixture, so it must not stay installed
    // after the test ends.
    hooks_.Keep({PM_HOOK(PropertiesDlgFactory)});
    SetPropertiesDlgFactory([this](CWnd*, CLayer*, std::int32_t, int) {
      return std::make_unique<FakeProperties>(&rows, &records);
    });
  }
  void TearDown() override {
    ResetModuleSwitches();
    // Undone in reverse order of SetUp: the fixture's own hook goes back first, then the base
    // class cleans up.
    hooks_.Restore();
    MapSettingsTest::TearDown();
  }
  static std::unique_ptr<CPointObject> MakePoint(MapPoint p, int type = kObjectPoint) {
    std::unique_ptr<CPointObject> o;
    if (type == kObjectWaypoint)
      o = std::make_unique<CWaypointObject>(0);
    else
      o = std::make_unique<CPointObject>(0);
    // The vertex goes in through the virtual AddVertex, so the point has its effective position
    // and is valid before a test sees it.
    o->AddVertex(Vertex(p));
    return o;
  }
  static std::vector<UINT> MenuIds(CMenu& menu) {
    std::vector<UINT> ids;
    // A separator has the id 0, which is why zeros appear in the expected id lists.
    for (UINT i = 0; i < menu.GetMenuItemCount(); ++i) ids.push_back(menu.GetMenuItemID(static_cast<int>(i)));
    return ids;
  }
  CString Row(const char16_t* label) {
    for (auto& r : rows)
      if (r.label == CString(label)) return r.value;
    // A missing label gives a text no real row uses, so a test can assert that a row is absent.
    return CString(u"<none>");
  }

  std::vector<FakeProperties::Row> rows;
  std::vector<std::pair<CString, int>> records;
  HookScope hooks_;
};

// Four open corners become five vertices, the last equal to the first in both logged and offset
// position. The second ring already ends on its first vertex and stays at four.
TEST_F(MapFeaturesTest, ClosingAppendsTheFirstVertexOnlyWhenNeeded) {
  SetMetric(true);
  auto open = Make<CAreaObject>({At(0, 0), At(0, 50), At(50, 50), At(50, 0)}, 1.0, kOffsetRight);
  RECT repaint{};
  open->Close(&repaint);
  ASSERT_EQ(open->GetVertexCount(), 5);
  const CMapVertex& head = *open->GetVertexList().GetHead();
  const CMapVertex& tail = *open->GetVertexList().GetTail();
  EXPECT_EQ(tail.position, head.position);
  EXPECT_EQ(tail.offsetPosition, head.offsetPosition);
  // With a 1.0 offset the two positions must differ; otherwise the comparison of offset positions
  // above would prove nothing beyond the logged ones.
  EXPECT_NE(head.offsetPosition, head.position);
  EXPECT_EQ(open->GetNormals().GetCount(), 5);
  EXPECT_TRUE(open->IsValid());
  EXPECT_LE(repaint.left, head.position.X);
  EXPECT_GE(repaint.bottom, head.position.Y);

  auto closed = Make<CAreaObject>({At(0, 0), At(0, 50), At(50, 50), At(0, 0)});
  closed->Close();
  EXPECT_EQ(closed->GetVertexCount(), 4);
}

TEST_F(MapFeaturesTest, CounterClockwiseRingSwapsOffsetSides) {
  SetMetric(true);
  // East, north, west: counter-clockwise on the north-up map.
  auto ring = Make<CAreaObject>({At(0, 0), At(50, 0), At(50, 50), At(0, 50)}, 1.0, kOffsetLeft);
  // Close leaves the vertices in logged order and reverses only the direction of the walk, so left
  // and right change places for every vertex, the closing one included.
  ring->Close();
  EXPECT_FALSE(ring->IsWalkForward());
  for (const CMapVertex& v : ring->GetVertexList()) EXPECT_EQ(v.offsetSide, kOffsetRight);
  ring->FirstVertex(false);
  // On a reversed walk the "first" vertex is the list's tail. Code that needs the logged order
  // must read the list, not the cursor.
  EXPECT_EQ(ring->CurrentVertex(), ring->GetVertexList().GetTail());
  // The offsets stay where they were logged: left of the counter-clockwise
  // travel, inside the ring, now on the right of the clockwise walk.
  const CMapVertex& corner = ring->GetVertexList()[1];
  // Vertex 1 is the south-east corner, so inside the ring means west (smaller X) and north
  // (smaller Y).
  EXPECT_LT(corner.offsetPosition.X, corner.position.X);
  EXPECT_LT(corner.offsetPosition.Y, corner.position.Y);

  auto clockwise = Make<CAreaObject>({At(0, 0), At(0, 50), At(50, 50), At(50, 0)}, 1.0, kOffsetLeft);
  clockwise->Close();
  EXPECT_TRUE(clockwise->IsWalkForward());
  EXPECT_EQ(clockwise->GetVertexList().GetHead()->offsetSide, kOffsetLeft);
}

TEST_F(MapFeaturesTest, ReopenTakesTheClosingVertexOffAndKeepsTheLength) {
  SetMetric(true);
  auto ring = Make<CAreaObject>({At(0, 0), At(0, 100), At(100, 100)});
  ring->Close();
  ASSERT_EQ(ring->GetVertexCount(), 4);
  // Closing this triangle added a diagonal of about 141 m. Reopen has to take that length off
  // again along with the vertex, or the sum below would come to about 441 m.
  ring->Reopen();
  EXPECT_EQ(ring->GetVertexCount(), 3);
  EXPECT_FALSE(ring->IsClosed());
  ring->AddVertex(Vertex(At(100, 0)));
  EXPECT_EQ(ring->GetNormals().GetCount(), 4);
  // After the new corner is added, the previous vertex must be the old third corner and not the
  // closing vertex that was removed.
  EXPECT_EQ(ring->GetPreviousVertex()->position, At(100, 100));
  CQuantity length;
  ring->GetLength(length, false);
  // Three sides of 100 m are left: north, east and south. The second Close supplies the fourth
  // side and gives 100 x 100 = 10000 square metres.
  EXPECT_NEAR(length.GetValue(), 300.0, 0.2);
  ring->Close();
  CQuantity area;
  ring->GetArea(area, false);
  EXPECT_NEAR(area.GetValue(), 10000.0, 10.0);
  // Nothing to take off when the ends differ.
  auto open = Make<CAreaObject>({At(0, 0), At(0, 100)});
  open->Reopen();
  EXPECT_EQ(open->GetVertexCount(), 2);
}

TEST_F(MapFeaturesTest, ContainsByWinding) {
  GetAppSettings()->m_boundaryDisplay.m_DisplayType = 1;
  MapPoint a = At(0, 0);
  auto ring = std::make_unique<CAreaObject>(0);
  // Raw map units keep the edge cases exact, which rounded metres would not. Y grows southward, so
  // this order runs east, then south: clockwise on the map.
  const MapPoint corners[] = {{a.X, a.Y}, {a.X + 100, a.Y}, {a.X + 100, a.Y + 100}, {a.X, a.Y + 100}};
  ring->AddPoints(corners, 4);
  ring->Close();
  EXPECT_TRUE(ring->Contains({a.X + 50, a.Y + 50}, false, false));
  EXPECT_FALSE(ring->Contains({a.X + 150, a.Y + 50}, false, false));
  // Vertical edges never count: on the western one the point is outside, on
  // the eastern one the northern edge above it still counts.
  EXPECT_FALSE(ring->Contains({a.X, a.Y + 50}, false, false));
  EXPECT_TRUE(ring->Contains({a.X + 100, a.Y + 50}, false, false));
  // One edge of each opposite pair counts as inside and the other as outside, so a point on the
  // border shared by two such squares falls in just one of them.
  EXPECT_FALSE(ring->Contains({a.X + 50, a.Y}, false, false));  // on the northern edge
  EXPECT_TRUE(ring->Contains({a.X + 50, a.Y + 100}, false, false));  // on the southern edge
  // Two vertices enclose nothing, and Contains must answer false even for a point between them.
  auto two = Make<CAreaObject>({At(0, 0), At(10, 10)});
  EXPECT_FALSE(two->Contains(At(5, 5), false, false));
}

TEST_F(MapFeaturesTest, BoundaryPropertiesShowToleranceInMetricMode) {
  SetMetric(true);
  auto& boundary = GetAppSettings()->m_boundaryDisplay;
  boundary.m_DisplayTolerance = true;
  boundary.m_ToleranceMult = 1.5;
  MapPoint a = At(0, 0);
  // A 100 m square, to the map unit.
  std::int32_t side = TruncToInt32(100.0 * 50 / std::cos(45.0 * mapplane::kDegToRad) + 0.5);
  auto ring = std::make_unique<CAreaObject>(0);
  const MapPoint corners[] = {a, {a.X, a.Y + side}, {a.X + side, a.Y + side}, {a.X + side, a.Y}};
  ring->AddPoints(corners, 4);
  ring->Close();
  ring->ShowProperties(nullptr, nullptr);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].label, CString(u"Perimeter (calc)"));
  EXPECT_EQ(rows[0].id, -3);
  // The perimeter of 400 m times 1.5 is 600 square metres, or 0.06 ha.
  EXPECT_EQ(Row(u"Tolerance"), CString(u"\u00B1 0.06 ha"));
  EXPECT_EQ(Row(u"Area (calc)"), CString(u"1.00 ha"));

  // Cleared first, because the fake keeps old rows: the metric Tolerance row would otherwise
  // survive and hide its absence outside metric mode.
  rows.clear();
  SetMetric(false);
  ring->ShowProperties(nullptr, nullptr);
  EXPECT_EQ(Row(u"Tolerance"), CString(u"<none>"));
  EXPECT_EQ(Row(u"Area (calc)"), CString(u"2.47 ac"));
}

TEST_F(MapFeaturesTest, PathPropertiesShowAreaOnlyWithAWidth) {
  SetMetric(true);
  auto path = Make<CLineObject>({At(0, 0), At(100, 0)});
  path->ShowProperties(nullptr, nullptr);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].label, CString(u"Length (calc)"));
  rows.clear();
  // 100 m of path at a width of 10 m covers 1000 square metres, the 0.10 ha expected below. With
  // no width there is no area to show, so the first call gave the length alone.
  GetAppSettings()->m_pathDisplay.m_Width = 10.0;
  path->ShowProperties(nullptr, nullptr);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, -2);
  EXPECT_EQ(rows[0].value, CString(u"0.10 ha"));
  // A background layer's path takes the background line width.
  FakeLayer background;
  background.kind = 1;
  path->layer = &background;
  EXPECT_EQ(path->GetWidth(), GetAppSettings()->m_display.m_BkLineWidth);
}

TEST_F(MapFeaturesTest, PointPropertiesSkipAltitudeForShapefilesAndLoadChannels) {
  auto point = MakePoint(At(0, 0));
  // Altitude is stored in metres whatever the display units: 250 / 0.3048 = 820.21 ft.
  point->GetVertex()->altitude = 250.0;
  point->GetVertex()->pointNumber = 7;
  FakeLayer log, shapes;
  testing_env::WriteDeviceFile(u"\\Logs\\field.vsn", "x");
  log.vsn = CString(u"\\Logs\\field.vsn");
  shapes.shapefile = true;

  point->layer = &log;
  point->ShowProperties(nullptr, nullptr);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].label, CString(u"Altitude"));
  EXPECT_EQ(rows[0].value, CString(u"820.21 ft"));
  EXPECT_EQ(rows[1].label, CString(u"Longitude"));
  EXPECT_EQ(rows[2].label, CString(u"Latitude"));
  ASSERT_EQ(records.size(), 1u);
  // The record loaded for the point is picked by the vertex's pointNumber.
  EXPECT_EQ(records[0].second, 7);

  rows.clear();
  records.clear();
  point->layer = &shapes;
  point->ShowProperties(nullptr, nullptr);
  // The vertex still has its altitude of 250; it is the layer being a shapefile that drops the
  // row, leaving longitude and latitude.
  EXPECT_EQ(Row(u"Altitude"), CString(u"<none>"));
  EXPECT_EQ(rows.size(), 2u);
  EXPECT_TRUE(records.empty());
}

TEST_F(MapFeaturesTest, MenusFollowSelectionModulesAndLogging) {
  // In these rows Attributes (101) needs a single selection and Delete (102) a layer of kind 0.
  // Add to Field Boundary (403) is missing while logging, and the totals (402, 501) need a
  // multiple selection. Grid Area (401) and Navigate to Point (201) are listed where the
  // attribute-mapping module is on.
  struct Case {
    int kind;  // object type
    bool multiple;
    bool attributes;
    bool logging;
    int layerKind;
    std::vector<UINT> ids;
  } cases[] = {
      {kObjectBoundary, false, false, false, 0, {101, 0, 102, 403}},
      {kObjectBoundary, true, true, true, 0, {102, 401, 402}},
      {kObjectBoundary, false, false, true, 1, {101}},
      {kObjectPath, true, false, false, 3, {501}},
      {kObjectPath, true, false, false, 0, {102, 501}},
      {kObjectPath, false, false, false, 2, {101}},
      {kObjectPoint, false, true, false, 2, {101, 201}},
      {kObjectWaypoint, true, true, false, 2, {}},
  };
  for (const Case& c : cases) {
    SetAttributeMappingModuleOn(c.attributes);
    FakeLog log;
    log.logging = c.logging;
    CMenu menu;
    menu.CreatePopupMenu();
    std::unique_ptr<CMapObject> object;
    if (c.kind == kObjectBoundary) {
      auto o = std::make_unique<CAreaObject>(0);
      // The feature's own BuildMenu does not add the common items, so the base version is called
      // by its qualified name, and called first because ids are compared in menu order.
      o->CMapObject::BuildMenu(menu, c.multiple, c.layerKind);
      o->BuildMenu(menu, c.multiple);
    } else if (c.kind == kObjectPath) {
      auto o = std::make_unique<CLineObject>(0);
      o->CMapObject::BuildMenu(menu, c.multiple, c.layerKind);
      o->BuildMenu(menu, c.multiple, c.layerKind);
    } else {
      auto o = MakePoint(At(0, 0), c.kind);
      o->CMapObject::BuildMenu(menu, c.multiple, c.layerKind);
      o->BuildMenu(menu, c.multiple);
    }
    EXPECT_EQ(MenuIds(menu), c.ids) << c.kind << " " << c.multiple;
  }
  // The path's area item comes with a width, after a separator.
  GetAppSettings()->m_pathDisplay.m_Width = 5.0;
  CMenu menu;
  menu.CreatePopupMenu();
  CLineObject(0).BuildMenu(menu, true, 0);
  EXPECT_EQ(MenuIds(menu), (std::vector<UINT>{0, 501, 502}));
  CString text;
  // Position 2 because the separator takes position 0 and Total Length position 1.
  menu.GetMenuString(2, text, MF_BYPOSITION);
  EXPECT_EQ(text, CString(u"Total Area"));
}

TEST_F(MapFeaturesTest, CommandsSendOnTheBusAndAnswerWithFlags) {
  BusSpy spy;
  auto ring = Make<CAreaObject>({At(0, 0), At(0, 10), At(10, 10)});
  auto point = MakePoint(At(5, 5));
  CMapObjectSelection selection{ring.get()};
  EXPECT_EQ(ring->OnCommand(kCmdGridArea, selection), kCommandClearSelection);
  EXPECT_EQ(ring->OnCommand(kCmdAddToFieldBoundary, selection), kCommandClearSelection);
  ASSERT_EQ(spy.sent.size(), 2u);
  EXPECT_EQ(spy.sent[0].message, BusFieldBoundary);
  EXPECT_EQ(spy.sent[0].code, 4);
  EXPECT_EQ(spy.sent[1].code, 7);
  // The bus carries the address of the caller's own vector, not of a copy, so a listener has to
  // use it during the message.
  EXPECT_EQ(spy.sent[1].data, reinterpret_cast<std::intptr_t>(&selection));
  // An empty selection or an unknown id must answer 0 and send nothing, hence the unchanged count
  // of two messages below.
  EXPECT_EQ(ring->OnCommand(kCmdGridArea, {}), 0);
  EXPECT_EQ(ring->OnCommand(999, selection), 0);
  EXPECT_EQ(spy.sent.size(), 2u);

  CMapObjectSelection points{point.get()};
  EXPECT_EQ(point->OnCommand(kCmdNavigateToPoint, points), kCommandClearSelection);
  EXPECT_EQ(spy.sent.back().message, BusMapTool);
  EXPECT_EQ(spy.sent.back().code, 6);
  EXPECT_EQ(spy.navigateTo, At(5, 5));
  EXPECT_EQ(point->OnCommand(kCmdDelete, points), kCommandDeleteSelection);
  EXPECT_EQ(ring->CMapObject::OnCommand(kCmdAttributes), kCommandEditAttributes);
  EXPECT_EQ(ring->CMapObject::OnCommand(kCmdDelete), kCommandDeleteSelection);
  EXPECT_EQ(ring->CMapObject::OnCommand(7), 0);
}

TEST_F(MapFeaturesTest, TotalLengthSumsOnlyPaths) {
  SetMetric(true);
  auto ring = Make<CAreaObject>({At(0, 0), At(0, 100), At(100, 100)});
  ring->Close();
  auto a = Make<CLineObject>({At(0, 0), At(300, 0)});
  auto b = Make<CLineObject>({At(0, 0), At(0, 200)});
  CMapObjectSelection selection{ring.get(), a.get(), b.get()};
  // Answers 0 rather than a flag, so showing a total leaves the selection as it is.
  EXPECT_EQ(a->OnCommand(kCmdTotalLength, selection), 0);
  ASSERT_FALSE(platform::test::MessageBoxes().empty());
  const auto& box = platform::test::MessageBoxes().back();
  EXPECT_EQ(box.caption, CString(u"Total Length"));
  // 300 + 200 m, with the boundary left out. Vertices are rounded to whole map units of about 1.4
  // cm, so the sum may fall just short and show as 499.99.
  EXPECT_TRUE(box.text == CString(u"500.00 m\r\n0.50 km") || box.text == CString(u"499.99 m\r\n0.50 km"))
      << box.text;
  EXPECT_TRUE(box.type & MB_ICONINFORMATION);

  // Total Area takes every selected object; feet and acres outside metric mode.
  SetMetric(false);
  ring->OnCommand(kCmdBoundaryTotalArea, selection);
  const auto& area = platform::test::MessageBoxes().back();
  EXPECT_EQ(area.caption, CString(u"Total Area"));
  // The triangle is half of 100 x 100 m: 5000 square metres, or 1.24 acres. The selected paths add
  // nothing here.
  EXPECT_EQ(area.text.Right(9), CString(u"\r\n1.24 ac"));
}

TEST_F(MapFeaturesTest, PointStoresItsOneVertex) {
  SetMetric(true);
  CPointObject point(12);
  CMapVertex v = Vertex(At(0, 0), 5.0, kOffsetBearing);
  v.offsetBearing = 180.0;
  v.recordId = 3;
  v.markers = 2;
  CMapVertex* stored = point.AddVertex(v);
  EXPECT_EQ(stored, point.GetVertex());
  // The object's own record id, 12, replaces the 3 that came with the vertex.
  EXPECT_EQ(stored->recordId, 12);
  EXPECT_TRUE(point.hasMarkers);
  EXPECT_NEAR(Metres(stored->position, stored->offsetPosition), 5.0, 0.03);
  EXPECT_GT(stored->offsetPosition.Y, stored->position.Y);  // south
  // The effective position is the offset one, 5 m south of where the vertex was logged, and the
  // anchor follows it.
  EXPECT_EQ(point.GetPosition(), stored->offsetPosition);
  EXPECT_EQ(point.GetAnchor(), stored->offsetPosition);
  EXPECT_EQ(point.GetVertexCount(), 1);
  point.FirstVertex(false);
  EXPECT_TRUE(point.HasVertex());
  point.NextVertex();
  EXPECT_FALSE(point.HasVertex());

  // Moving moves what is drawn.
  MapPoint before = point.GetPosition();
  point.MoveBy(10, -4);
  EXPECT_EQ(point.GetPosition(), (MapPoint{before.X + 10, before.Y - 4}));

  // Validity needs both coordinates above zero. Without a vertex the point must report empty
  // bounds, no hit and no vertices, so callers can pass over it.
  CPointObject unset(0);
  RECT r;
  EXPECT_FALSE(unset.IsValid());
  EXPECT_TRUE(IsEmptyObjectBounds(unset.GetBounds(r, true)));
  EXPECT_EQ(unset.HitDistance(At(0, 0)), kNoHit);
  EXPECT_EQ(unset.GetVertexCount(), 0);
}

TEST_F(MapFeaturesTest, PointHitsInsideItsSquare) {
  SetMetric(true);
  GetAppSettings()->m_pointDisplay.m_Width = 2.0;  // metres
  auto point = MakePoint(At(0, 0));
  RECT box;
  point->GetBounds(box, false);
  int r = point->SymbolRadius();
  // Half of the 2 m width is 1 m, about 71 map units.
  EXPECT_NEAR(r, 50 / std::cos(45.0 * mapplane::kDegToRad), 1);
  MapPoint p = point->GetPosition();
  EXPECT_EQ(box.left, p.X - r);
  EXPECT_EQ(box.bottom, p.Y + r);
  // The hit distance is squared: 3 x 3 + 4 x 4 = 25. One unit beyond the square's half width there
  // is no hit at all.
  EXPECT_DOUBLE_EQ(point->HitDistance({p.X + 3, p.Y + 4}), 25.0);
  EXPECT_EQ(point->HitDistance({p.X + r + 1, p.Y}), kNoHit);
}

class PointDrawing : public MapFeaturesTest {
 protected:
  void SetUp() override {
    MapFeaturesTest::SetUp();
    hdc = platform::CreateRecordingDC(100, 100);
  }
  void TearDown() override {
    DeleteDC(hdc);
    MapFeaturesTest::TearDown();
  }
  std::vector<platform::GdiCall> Calls(const std::string& name) { return mapdoc_test::CallsNamed(hdc, name); }
  // A view `metres` across 100 pixels, centred on the point.
  CMapDC View(MapPoint centre, double metres) {
    CMapDC dc;
    // At about 70.7 map units to the metre, 100 m gives an extent of 7071. Setting the origin back
    // by half of that puts the centre at pixel 50 of 100.
    std::int32_t ext = TruncToInt32(metres * 50 / std::cos(45.0 * mapplane::kDegToRad));
    dc.SetWindowOrg({centre.X - ext / 2, centre.Y - ext / 2});
    dc.SetWindowExt({ext, ext});
    dc.SetViewportExt(100, 100);
    return dc;
  }
  HDC hdc = nullptr;
};

TEST_F(PointDrawing, PlainPointIsASquareOfItsGroundSize) {
  SetMetric(true);
  GetAppSettings()->m_pointDisplay.m_Width = 10.0;
  auto point = MakePoint(At(0, 0));
  point->SetColor(RGB(0, 0, 200), false);
  CMapDC dc = View(point->GetPosition(), 100.0);
  point->Draw(dc, hdc);
  auto squares = Calls("Rectangle");
  ASSERT_EQ(squares.size(), 1u);
  // The view shows one metre per pixel, so a 10 m square reaches 5 pixels to each side of pixel
  // 50.
  EXPECT_EQ(squares[0].args, (std::vector<long>{45, 45, 55, 55}));
  EXPECT_EQ(squares[0].brushColor, RGB(0, 0, 200));
  EXPECT_EQ(squares[0].penColor, RGB(0, 0, 0));
}

TEST_F(PointDrawing, MarkerKeepsFivePixelsAtAnyZoom) {
  SetMetric(true);
  GetAppSettings()->m_pointDisplay.m_Width = 1.0;
  auto point = std::make_unique<CPointObject>(0);
  CMapVertex v = Vertex(At(0, 0));
  v.markers = 1;
  point->AddVertex(v);
  CMapDC dc = View(point->GetPosition(), 1000.0);  // 1 m is a tenth of a pixel here
  point->Draw(dc, hdc);
  auto circles = Calls("Ellipse");
  ASSERT_EQ(circles.size(), 1u);
  // The true radius would be a twentieth of a pixel; the five-pixel minimum applies instead and
  // gives 50 - 5 to 50 + 5.
  EXPECT_EQ(circles[0].args, (std::vector<long>{45, 45, 55, 55}));
  EXPECT_EQ(circles[0].brushColor, RGB(255, 0, 0));
  EXPECT_TRUE(Calls("Rectangle").empty());
}

TEST_F(PointDrawing, WaypointIsAHollowCircleUnlessHighlighted) {
  SetMetric(true);
  auto waypoint = MakePoint(At(0, 0), kObjectWaypoint);
  waypoint->SetColor(RGB(0, 160, 0), false);
  CMapDC dc = View(waypoint->GetPosition(), 100.0);
  waypoint->Draw(dc, hdc);
  auto circles = Calls("Ellipse");
  ASSERT_EQ(circles.size(), 1u);
  EXPECT_EQ(circles[0].penWidth, 2);
  EXPECT_EQ(circles[0].penColor, RGB(0, 160, 0));
  EXPECT_EQ(circles[0].brushStyle, BS_NULL);
  // Without clearing, index 0 below would still be the hollow circle from the first Draw.
  platform::ClearRecordedCalls(hdc);
  waypoint->SetHighlight(true);
  waypoint->Draw(dc, hdc);
  EXPECT_EQ(Calls("Ellipse")[0].brushStyle, BS_PATTERN);
}

}  // namespace
