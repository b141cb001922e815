/*
 * Drives the map tools through simulated stylus input on a 240 by 320 canvas and checks the bus
 * messages they send. The fixture lets the canvas make the real tools, and a Spy records what goes
 * over the bus. Expected map points come from the canvas's own drawing context, so they can be
 * compared exactly with what the tools computed. The last test needs no canvas: it draws a tracker
 * into a bitmap and reads the pixels back.
 */
#include "mapview/tools/map_tools.h"

#include <gtest/gtest.h>

#include <cmath>

#include "foundation/hooks/hook_slot.h"
#include "mapdoc/layers/layer_kinds.h"
#include "mapdoc/layers/layer_neighbours.h"
#include "mapdoc/layers/map_document.h"
#include "mapdoc/objects/map_features.h"
#include "mapview/map_view_test_env.h"
#include "mapview/tools/drag_tracker.h"
#include "positioning/coords/coord_system.h"
#include "positioning/gps/gps_fix.h"
#include "platform/ui/testhooks.h"

namespace {

// Holds copies of the values, because the tools send addresses of local variables that are gone
// once the handler returns.
struct Message {
  int message, code;
  RECT rect;
  MapPoint point;
};

// Records the tools' messages with the rectangles and points they carry.
class Spy : public CMessageBusListener {
 public:
  // Returns false for the messages it records as well as for those it skips.
  bool OnBusMessage(std::int32_t m, std::int32_t code, std::intptr_t data) override {
    // Tool selections are recorded too, as the grid tools send them after their own message.
    if (m != BusMapTool && m != BusObjectSelect && !(m == BusCommand && code == BusCmdSelectTool)) return false;
    Message r{m, code, {}, {}};
    // The code decides what the data points to, so a rectangle is read for these codes alone.
    if (data && ((m == BusMapTool && (code == 1 || code == 2 || code == 7)) || m == BusObjectSelect))
      r.rect = *reinterpret_cast<const RECT*>(data);
    if (data && m == BusMapTool && (code == 4 || code == 6 || code == 8 || code == 10))
      r.point = *reinterpret_cast<const MapPoint*>(data);
    // Copied at once, since the tool reuses the same text for its next message.
    if (m == BusMapTool && code == 13) texts.push_back(CString(reinterpret_cast<const char16_t*>(data)));
    sent.push_back(r);
    return false;
  }
  std::vector<Message> sent;
  std::vector<CString> texts;
};

// Starts each test with the pointer tool on a fresh canvas, and clears the shared tracker and the
// hooks afterwards.
class MapToolsTest : public MapViewTest {
 protected:
  void SetUp() override {
    MapViewTest::SetUp();
    canvas = &MakeCanvas(240, 320, &host);
    canvas->CenterOn(MapPoint{1050000000 - 4500000, 1050000000 - 5000000});
    canvas->SetTool(2);
  }
  void TearDown() override {
    // The pointer can replace even the grid tools, so this works whichever tool a test leaves
    // behind.
    canvas->SetTool(1);
    // The current tracker is global and would otherwise carry over into the next test.
    delete CDragTracker::GetCurrent();
    toolHooks_.Restore();
    MapViewTest::TearDown();
  }
  // The canvas's host makes the real tools.
  struct RealToolsHost : mapview_test::BareHost {
    CMapTool* MakeTool(int code, CMapCanvas& c, CMapDC& dc) override { return MakeMapTool(code, c, dc); }
  } host;
  HookScope toolHooks_;
  // The simulated stylus takes screen positions, while the tests think in canvas pixels.
  POINT Screen(int x, int y) {
    POINT p{x, y};
    canvas->ClientToScreen(&p);
    return p;
  }
  void Drag(POINT a, POINT b) {
    const POINT s = Screen(a.x, a.y), e = Screen(b.x, b.y);
    platform::test::Drag(s.x, s.y, e.x, e.y);
  }
  void Tap(POINT a) {
    const POINT s = Screen(a.x, a.y);
    platform::test::Tap(s.x, s.y);
  }
  // Uses the conversion the tools use, so rounding is the same on both sides.
  MapPoint Map(POINT p) {
    MapPoint m{};
    canvas->GetDC().DPtoLP(p, m);
    return m;
  }
  double Metres(POINT a, POINT b) { return GetDisplayCoordSystem()->MapDistance(Map(a), Map(b), false); }
  // The first pixel right of the point that lies at least this far from it.
  POINT Away(POINT from, double metres) {
    POINT p = from;
    while (Metres(from, p) < metres) ++p.x;
    return p;
  }
  CMapCanvas* canvas = nullptr;
  Spy spy;
};

// The cases lie on both sides of the tap limit: 5 by 5 is still a tap, while 6 pixels along one
// axis make a box even when the other side is 0.
TEST_F(MapToolsTest, ThePointerSelectsABoxOrATapAndOffersTheCommandMenu) {
  struct Case {
    int dx, dy;
    bool box;
  } cases[] = {{5, 5, false}, {6, 0, true}, {0, 6, true}, {-5, 3, false}};
  for (const Case& c : cases) {
    spy.sent.clear();
    const POINT a{100, 100}, b{100 + c.dx, 100 + c.dy};
    platform::test::AdvanceClock(1000);  // each drag a moment after the last: no double tap
    Drag(a, b);
    // One selection and one command menu, in that order.
    ASSERT_EQ(spy.sent.size(), 2u);
    EXPECT_EQ(spy.sent[0].code, 1);
    const RECT r = spy.sent[0].rect;
    const MapPoint ma = Map(a), mb = Map(b);
    if (c.box) {
      EXPECT_EQ(r.left, std::min(ma.X, mb.X));
      EXPECT_EQ(r.right, std::max(ma.X, mb.X));
      EXPECT_EQ(r.top, std::min(ma.Y, mb.Y));
      EXPECT_EQ(r.bottom, std::max(ma.Y, mb.Y));
    } else {
      EXPECT_EQ(r.left, r.right);
      EXPECT_EQ(r.top, r.bottom);
      // For the drag by -5, 3 this shows that a tap counts at its start, not at the top left
      // corner of the drag.
      EXPECT_EQ((MapPoint{r.left, r.top}), ma);
    }
    EXPECT_EQ(spy.sent[1].code, 4);
    // The menu belongs to the release point, in the tap cases too.
    EXPECT_EQ(spy.sent[1].point, mb);
  }
  EXPECT_EQ(CDragTracker::GetCurrent(), nullptr);
  spy.sent.clear();
  const POINT s = Screen(50, 60);
  platform::test::DoubleTap(s.x, s.y);
  ASSERT_GE(spy.sent.size(), 2u);
  // The taps may send messages of their own first, so the last two are checked: the selection,
  // then the edit request.
  EXPECT_EQ(spy.sent[spy.sent.size() - 2].code, 1);
  EXPECT_EQ(spy.sent.back().code, 5);
}

TEST_F(MapToolsTest, AShortZoomDragZoomsInAtTheReleaseAndALongerOneZoomsToTheBox) {
  // Measures the map units across 100 pixels, so a smaller number means a closer view.
  auto unitsPerPixel = [&] { return Map(POINT{100, 0}).X - Map(POINT{0, 0}).X; };
  const int start = unitsPerPixel();
  canvas->SetTool(3);
  Drag(POINT{100, 100}, POINT{106, 107});  // 36 + 49 < 100: zoom in
  const int zoomedIn = unitsPerPixel();
  EXPECT_LT(zoomedIn, start);
  // Still more than a quarter of the starting width, which a zoom to so small a box would not
  // leave.
  EXPECT_GT(zoomedIn, start / 4);  // one step
  canvas->SetTool(3);
  platform::test::AdvanceClock(1000);  // a moment later: no double tap
  Drag(POINT{100, 100}, POINT{106, 108});  // 36 + 64 = 100: the box
  // A box of 6 by 8 pixels is a fortieth of the canvas each way, far beyond the factor of 4 asked
  // for here.
  EXPECT_LT(unitsPerPixel(), zoomedIn / 4);
  // The zoom tool lies over the pointer until the next selection.
  ASSERT_NE(canvas->GetTool(), nullptr);
  EXPECT_EQ(canvas->GetTool()->GetMode(), 2);
}

// Taps at the start, about 8 m and about 15 m away show that a short leg is dropped without moving
// the point the next leg is measured from.
TEST_F(MapToolsTest, SummingAddsOnlyLegsLongerThanTenMetres) {
  CMessageBus::Send(BusCommand, BusCmdSelectTool, 10);
  // Data 1 turns summing on; the tool has to be selected first to receive it.
  CMessageBus::Send(BusMapTool, kToolMeasureSum, 1);
  auto* tool = static_cast<CMeasureTool*>(canvas->GetTool());
  ASSERT_TRUE(tool && tool->IsSumMode());
  const POINT first{40, 150};
  const POINT near = Away(first, 8.0);
  const POINT far = Away(first, 15.0);
  // Makes sure the overshoot of one pixel has not carried the near point past the limit.
  ASSERT_LT(Metres(first, near), 10.0);
  Tap(first);
  Tap(near);  // 8 m: ignored
  EXPECT_DOUBLE_EQ(tool->GetTotalMetres(), 0.0);
  Tap(far);  // 15 m from the first point, the last one kept
  // Measured from the near point, the leg would be about 7 m and would not count at all.
  EXPECT_NEAR(tool->GetTotalMetres(), Metres(first, far), 1e-9);
  EXPECT_GE(tool->GetTotalMetres(), 15.0);
  ASSERT_NE(CDragTracker::GetCurrent(), nullptr);
  // The start and the far point; the ignored tap left no point in the path.
  EXPECT_EQ(CDragTracker::GetCurrent()->GetPointCount(), 2);
  // Reset from the window.
  CMessageBus::Send(BusMapTool, kToolMeasureReset, 0);
  EXPECT_DOUBLE_EQ(tool->GetTotalMetres(), 0.0);
  // The reset deletes the tracker, and the drawn path goes with it.
  EXPECT_EQ(CDragTracker::GetCurrent(), nullptr);
}

TEST_F(MapToolsTest, ASingleMeasurementShowsTheDistanceWhileDraggingAndZeroAfter) {
  CMessageBus::Send(BusCommand, BusCmdSelectTool, 10);
  const POINT a{40, 150}, b = Away(a, 25.0);
  const POINT s = Screen(a.x, a.y), e = Screen(b.x, b.y);
  // Press, move and release are sent one by one so that the text can be read while the stylus is
  // down.
  platform::test::StylusDown(s.x, s.y);
  platform::test::StylusMove(e.x, e.y);
  ASSERT_FALSE(spy.texts.empty());
  CQuantity d(Metres(a, b), unit_ids::kMeter);
  // Built the same way as the tool's text, so the check holds for whatever length unit is set.
  EXPECT_EQ(spy.texts.back(), d.FormatAutoDecimals(GetDisplayLengthUnit(d)));
  platform::test::StylusUp(e.x, e.y);
  CQuantity zero(0.0, unit_ids::kMeter);
  // The release resets the tool, which sends the text for zero.
  EXPECT_EQ(spy.texts.back(), zero.FormatAutoDecimals(GetDisplayLengthUnit(zero)));
  EXPECT_EQ(CDragTracker::GetCurrent(), nullptr);
}

TEST_F(MapToolsTest, TheGridToolsCannotBeReplacedButByThePointerAndTheZoom) {
  CMessageBus::Send(BusCommand, BusCmdSelectTool, 6);
  // The wait tool refuses the measure tool and stays in place.
  EXPECT_FALSE(canvas->SetTool(10));
  EXPECT_EQ(canvas->GetTool()->GetMode(), 6);
  EXPECT_TRUE(canvas->SetTool(3));
  // The zoom is accepted, yet the wait tool is still the one GetTool returns.
  EXPECT_EQ(canvas->GetTool()->GetMode(), 6);
  EXPECT_TRUE(canvas->SetTool(1));
  EXPECT_EQ(canvas->GetTool()->GetMode(), 2);

  // The corner tool reports the line and leaves the wait tool.
  canvas->SetTool(4);
  spy.sent.clear();
  Drag(POINT{20, 30}, POINT{120, 40});
  ASSERT_FALSE(spy.sent.empty());
  // The corner goes out before the two tool selections, so it is the first message.
  EXPECT_EQ(spy.sent[0].code, kToolGridCorner);
  const MapPoint a = Map(POINT{20, 30}), b = Map(POINT{120, 40});
  // Compared without ordering: left and top must be the start of the drag, right and bottom its
  // end.
  EXPECT_EQ(spy.sent[0].rect.left, a.X);
  EXPECT_EQ(spy.sent[0].rect.top, a.Y);
  EXPECT_EQ(spy.sent[0].rect.right, b.X);
  EXPECT_EQ(spy.sent[0].rect.bottom, b.Y);
  EXPECT_EQ(canvas->GetTool()->GetMode(), 6);

  // The move tool reports offsets step by step that add up to the drag.
  canvas->SetTool(1);
  canvas->SetTool(5);
  spy.sent.clear();
  Drag(POINT{50, 50}, POINT{90, 70});
  MapPoint total{0, 0};
  // Adds up the offsets of all moves and of the release; a step missed or counted twice would show
  // in the total.
  for (const Message& m : spy.sent)
    if (m.message == BusMapTool && m.code == kToolGridMove) total.X += m.point.X, total.Y += m.point.Y;
  EXPECT_EQ(total.X, Map(POINT{90, 70}).X - Map(POINT{50, 50}).X);
  EXPECT_EQ(total.Y, Map(POINT{90, 70}).Y - Map(POINT{50, 50}).Y);
  EXPECT_EQ(canvas->GetTool()->GetMode(), 6);
}

TEST_F(MapToolsTest, HoldingASamplePointPicksItUpAndATapSelectsIt) {
  // A sample grid's points in the map document, the grid being edited.
  toolHooks_.Keep(PM_HOOK(DocumentServices));
  DocumentServices services = GetDocumentServices();
  services.isSampleGridActive = [] { return true; };
  SetDocumentServices(services);
  CMapDocument document(nullptr);
  // Puts the previous map document back when the test ends, as the document here is a local
  // variable.
  HookScope documentHook{PM_HOOK(MapDocument)};
  SetMapDocument(&document);
  auto* layer = new CReadOnlyLayer(nullptr);
  document.SetWaypointLayer(layer);
  auto* point = static_cast<CPointObject*>(layer->CreateObject(kObjectPoint, 1, true));
  ASSERT_NE(point, nullptr);
  const POINT at{120, 160};
  point->AddPoint(1, Map(at));
  point->Close();
  canvas->SetTool(7);
  auto* tool = static_cast<CSamplePointTool*>(canvas->GetTool());

  // Released before 500 ms: selected.
  Tap(at);
  ASSERT_FALSE(spy.sent.empty());
  EXPECT_EQ(spy.sent.back().message, BusObjectSelect);
  EXPECT_EQ(spy.sent.back().code, 1);

  // Held for 500 ms: picked up and moved with the stylus.
  const POINT s = Screen(at.x, at.y), e = Screen(at.x + 30, at.y + 10);
  platform::test::AdvanceClock(1000);  // a moment after the tap: no double tap
  platform::test::StylusDown(s.x, s.y);
  // Four ticks fall short of the 500 ms hold and the fifth reaches it, so the checks close in on
  // the limit from both sides.
  Ticks(4);
  EXPECT_FALSE(tool->IsPickedUp());
  Ticks(1);
  EXPECT_TRUE(tool->IsPickedUp());
  platform::test::StylusMove(e.x, e.y);
  // The point has already moved while the stylus is still down, before the release sets its final
  // place.
  EXPECT_EQ(point->GetVertex()->position, Map(POINT{at.x + 30, at.y + 10}));
  platform::test::StylusUp(e.x, e.y);
  EXPECT_FALSE(tool->IsPickedUp());
}

TEST_F(MapToolsTest, TheManualToolPublishesTheTapAsTheCurrentPosition) {
  canvas->SetTool(8);
  const POINT at{70, 90};
  Tap(at);
  double latitude = 0, longitude = 0;
  // The expected position takes the same way as the tool's: from pixel to map point, then through
  // the projection.
  GetMapProjection()->MapToLatLong(Map(at), latitude, longitude);
  EXPECT_NEAR(g_gpsFix.m_latitude, latitude, 1e-9);
  EXPECT_NEAR(g_gpsFix.m_longitude, longitude, 1e-9);
}

TEST_F(MapToolsTest, TheNavigationAndAlignToolsSendTheTap) {
  for (int code : {9, 11}) {
    canvas->SetTool(code);
    spy.sent.clear();
    platform::test::AdvanceClock(1000);  // a moment after the last tap: no double tap
    Tap(POINT{33, 44});
    ASSERT_FALSE(spy.sent.empty());
    // Both tools act on the press, so their message is the first one after the list is cleared.
    EXPECT_EQ(spy.sent[0].code, code == 9 ? kToolNavigate : kToolAlign);
    EXPECT_EQ(spy.sent[0].point, Map(POINT{33, 44}));
  }
}

// The inverting band: drawing twice cancels, a third time leaves it.
TEST(DragTracker, InvertingTwiceCancelsAndTheNewestTrackerIsCurrent) {
  HBITMAP bitmap = CreateBitmap(40, 40, 1, 32, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  RECT all{0, 0, 40, 40};
  // A white ground makes the inversion visible: the black pen turns it black, and a second pass
  // turns it white again.
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  auto* first = new CDragTracker(5, 5, 30, 30, false, false);
  EXPECT_EQ(CDragTracker::GetCurrent(), first);
  auto* tracker = new CDragTracker(5, 5, 30, 30, false, false);  // deletes the first
  EXPECT_EQ(CDragTracker::GetCurrent(), tracker);
  tracker->Draw(dc, nullptr, CDragTracker::kDrawOnly);
  // The pixel at 5, 20 lies on the left edge of the outline, away from its corners.
  EXPECT_EQ(GetPixel(dc, 5, 20), RGB(0, 0, 0));
  // Draw-only does not erase first, so the same outline falls on itself and cancels.
  tracker->Draw(dc, nullptr, CDragTracker::kDrawOnly);
  EXPECT_EQ(GetPixel(dc, 5, 20), RGB(255, 255, 255));
  // The tracker still counts as drawn, so erasing inverts the outline a third time and leaves it
  // black.
  tracker->Draw(dc, nullptr, CDragTracker::kErase);
  EXPECT_EQ(GetPixel(dc, 5, 20), RGB(0, 0, 0));
  // A tracker in map units draws nothing without a drawing context.
  auto* map = new CDragTracker(5, 5, 30, 30, true, true);
  map->Draw(dc, nullptr, CDragTracker::kMove);
  EXPECT_FALSE(map->IsDrawn());
  delete map;
  EXPECT_EQ(CDragTracker::GetCurrent(), nullptr);
  // The bitmap must be out of the device context before it can be deleted.
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bitmap);
}

}  // namespace
