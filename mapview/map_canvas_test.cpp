/*
 * Checks how the map canvas behaves rather than how it looks: the map window's origin and extent
 * after zooming, panning and following fixes, then the message line, tools, buttons, bus messages
 * and installed hooks. The tests drive it by direct calls, bus messages, timer ticks or simulated
 * taps, and read the result back from the canvas, the settings or a log kept by a fake. MakeCanvas
 * hands out the canvas, which the fixture holds in canvas_ and which therefore outlives a test's
 * locals unless the test resets it. Buttons have to be placed by an UpdateWindow before their
 * rectangles are read or tapped.
 */
#include "mapview/map_canvas.h"

#include "foundation/formats/dbf_file.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/modules.h"
#include "mapview/items/data_item_catalog.h"
#include "mapdoc/layers/map_document.h"
#include "mapdoc/logs/log_layer.h"
#include "mapview/items/data_item_catalog_test_env.h"
#include "mapview/map_view_test_env.h"
#include "positioning/gps/gps_neighbours.h"
#include "platform/registry.h"
#include "mapdoc/layers/layer_neighbours.h"
#include "mapdoc/objects/object_services.h"
#include "testing/touch_driving.h"

using mapview_test::FakeGuidance;
using mapview_test::FakeTool;
using mapview_test::BareHost;

namespace {

// Map units across and down the client area; divided by the client size in pixels, this gives the
// scale the zoom tests reason about.
MapPoint Ext(CMapCanvas& c) { return c.GetDC().GetWindowExt(); }
MapPoint Org(CMapCanvas& c) { return c.GetDC().GetWindowOrg(); }

}  // namespace

// SetScale takes the width in map units and derives the height from the client's shape: 480 on 240
// x 320 pixels gives 480 x 640, two units a pixel. Halving 480 would land exactly on the client's
// 240 pixels and is refused with a beep, while 482 halves to 241 and passes quietly, so the limit
// itself is already out of reach.
TEST_F(MapViewTest, ZoomInStopsAtOneMapUnitPerPixel) {
  CMapCanvas& c = MakeCanvas(240, 320);
  c.SetScale(480);
  EXPECT_EQ(Ext(c).X, 480);
  EXPECT_EQ(Ext(c).Y, 640);
  const int beeps = platform::BeepCount();
  c.ZoomIn();
  EXPECT_EQ(platform::BeepCount(), beeps + 1);
  EXPECT_EQ(platform::BeepTypes().back(), 0xFFFFFFFFu);
  EXPECT_EQ(Ext(c).X, 480);
  c.SetScale(482);
  c.ZoomIn();
  EXPECT_EQ(Ext(c).X, 241);
  EXPECT_EQ(platform::BeepCount(), beeps + 1);
}

// The extents are set on the DC directly, so that one axis is at the limit while the other stays
// small: either axis alone must stop the zoom. A refusal beeps and leaves the extent as it was;
// from 1000 the width simply doubles to 2000.
TEST_F(MapViewTest, ZoomOutRefusesBeyondTheLargestExtent) {
  CMapCanvas& c = MakeCanvas(240, 320);
  c.GetDC().SetWindowExt(MapPoint{0x1FFFFFFF, 1000});
  const int beeps = platform::BeepCount();
  c.ZoomOut();
  EXPECT_EQ(platform::BeepCount(), beeps + 1);
  EXPECT_EQ(Ext(c).X, 0x1FFFFFFF);
  c.GetDC().SetWindowExt(MapPoint{1000, 0x1FFFFFFF});
  c.ZoomOut();
  EXPECT_EQ(platform::BeepCount(), beeps + 2);
  c.SetScale(1000);
  c.ZoomOut();
  EXPECT_EQ(Ext(c).X, 2000);
  EXPECT_EQ(platform::BeepCount(), beeps + 2);
}

TEST_F(MapViewTest, ZoomKeepsTheAnchorOrTheCentre) {
  CMapCanvas& c = MakeCanvas(100, 50);
  c.GetDC().SetWindowOrg(MapPoint{1000, 1000});
  c.SetScale(400);  // 400 x 200
  // At 4 units a pixel the anchor is 25 pixels from the left edge. Zooming in halves the window to
  // 200 x 100, so the origin must move to 1100 - 25 * 2 = 1050 across, and likewise to 1025 down,
  // for the anchor to stay on its pixel.
  const MapPoint anchor{1100, 1050};
  POINT before;
  c.GetDC().LPtoDP(anchor, before);
  c.ZoomIn(&anchor);
  POINT after;
  c.GetDC().LPtoDP(anchor, after);
  EXPECT_EQ(Ext(c).X, 200);
  EXPECT_EQ(before.x, after.x);
  EXPECT_EQ(before.y, after.y);
  // Without an anchor the centre is held: 1050 + 200 / 2 = 1150 and 1025 + 100 / 2 = 1075, the
  // same before and after the window doubles.
  c.ZoomOut();
  EXPECT_EQ(Org(c).X + Ext(c).X / 2, 1150);
  EXPECT_EQ(Org(c).Y + Ext(c).Y / 2, 1075);
}

// A rectangle with no width or height has no extent to scale by, so the window falls back to one
// unit per pixel around the point. The odd client width shows the rounding: 241 / 2 = 120 units on
// each side make an extent of 240, with the origin at 4880.
TEST_F(MapViewTest, ZoomToRectOnOnePointGivesOneUnitPerPixel) {
  struct Case {
    int w, h;
    int expectW, expectH;
  };
  for (Case k : {Case{240, 320, 240, 320}, Case{241, 320, 240, 320}}) {
    CMapCanvas& c = MakeCanvas(k.w, k.h);
    RECT r{5000, 7000, 5000, 7000};
    c.ZoomToRect(r, true);
    EXPECT_EQ(Ext(c).X, k.expectW) << k.w;
    EXPECT_EQ(Ext(c).Y, k.expectH) << k.w;
    EXPECT_EQ(Org(c).X, 5000 - k.w / 2);
    EXPECT_EQ(Org(c).Y, 7000 - k.h / 2);
  }
  // A wide rectangle gets 5 % on each side and the client's aspect ratio.
  CMapCanvas& c = MakeCanvas(200, 100);
  // The margin is 10000 / 20 = 500 on each side and is written back into the caller's rectangle,
  // which is why r itself is checked. The width of 11000 decides the scale, and the height follows
  // from the 200 x 100 client as 5500, far more than the 1000 asked for.
  RECT r{0, 0, 10000, 1000};
  c.ZoomToRect(r, true);
  EXPECT_EQ(r.left, -500);
  EXPECT_EQ(r.right, 10500);
  EXPECT_EQ(Ext(c).X, 11000);
  EXPECT_EQ(Ext(c).Y, 5500);
}

// A canvas without a window has no client size to derive an aspect ratio from, so each of the
// three calls must return with the starting origin and extent untouched.
TEST_F(MapViewTest, ClientOfNoSizeLeavesTheWindow) {
  CMapCanvas canvas;  // not created
  canvas.SetScale(100);
  canvas.ZoomTo(100);
  RECT r{0, 0, 10, 10};
  canvas.ZoomToRect(r, false);
  EXPECT_EQ(canvas.GetDC().GetWindowExt().X, kMapStartWidth);
  EXPECT_EQ(canvas.GetDC().GetWindowOrg().X, kMapStartOrigin);
}

TEST_F(MapViewTest, FirstFixShowsOneHundredMetresAndFollowModeFiveRecentres) {
  Settings().m_logging.m_ScrollStyle = kFollowScroll;
  CMapCanvas& c = MakeCanvas(250, 200);
  CGpsFix fix = FixAt(MapPoint{1000000, 2000000});
  c.OnFix(&fix);
  // The first fix sets a width of 5000 units; the 250 x 200 client makes that 4000 high, so the
  // origin lies 2500 and 2000 units before the fix. The same fix also becomes the reference point,
  // as none was set before.
  EXPECT_EQ(Ext(c).X, 5000);
  EXPECT_EQ(Org(c).X, 1000000 - 2500);
  EXPECT_EQ(Org(c).Y, 2000000 - 2000);
  EXPECT_EQ(c.GetReferencePoint(), (MapPoint{1000000, 2000000}));
  EXPECT_EQ(c.GetVehicleMarker()->GetPosition(), (MapPoint{1000000, 2000000}));

  // The follow-5 example: a 1000 x 800 window at (0, 0).
  c.GetDC().SetWindowOrg(MapPoint{0, 0});
  c.SetScale(1000);
  ASSERT_EQ(Ext(c).Y, 800);
  // At 95 % of the width the vehicle is too near the edge, and the window is centred on it: 950 -
  // 500 = 450 across, 400 - 400 = 0 down. The later fix at 90 % of both width and height is still
  // far enough inside to move nothing.
  fix = FixAt(MapPoint{950, 400});
  c.OnFix(&fix);
  EXPECT_EQ(Org(c), (MapPoint{450, 0}));
  c.GetDC().SetWindowOrg(MapPoint{0, 0});
  fix = FixAt(MapPoint{900, 720});
  c.OnFix(&fix);
  EXPECT_EQ(Org(c), (MapPoint{0, 0}));
}

TEST_F(MapViewTest, FollowModeSixFitsTheLoggedObjectAndTheMarker) {
  Settings().m_logging.m_ScrollStyle = kFollowScrollZoom;
  CMapDocument document(nullptr);
  // Declared after the document, so it is destroyed first, while the document it concerns still
  // exists.
  HookScope documentHook{PM_HOOK(MapDocument)};
  SetMapDocument(&document);
  auto* log = new CLogLayer(nullptr, kLayerLog);
  document.SetActiveLogLayer(log);
  CMapCanvas& c = MakeCanvas(200, 100);
  CGpsFix fix = FixAt(MapPoint{10000, 10000});
  c.OnFix(&fix);  // first fix, nothing logged: 5000 x 2500 around the vehicle
  // The window now covers 7500 to 12500 by 8750 to 11250. The first path lies wholly within it, so
  // origin and extent must stay exactly as noted here.
  const MapPoint o = Org(c), e = Ext(c);

  // The log's path so far spans 9000-11000 by 9500-10500: it fits, nothing moves.
  CMapObject* path = log->CreateObject(kObjectPath, -1, true);
  ASSERT_NE(path, nullptr);
  path->AddVertex(mapdoc_test::Vertex(MapPoint{9000, 9500}));
  path->AddVertex(mapdoc_test::Vertex(MapPoint{11000, 10500}));
  fix = FixAt(MapPoint{10100, 10000});
  c.OnFix(&fix);
  EXPECT_EQ(Org(c), o);
  EXPECT_EQ(Ext(c), e);

  // It runs out to the west (4000-11000 by 9000-11000).
  path->AddVertex(mapdoc_test::Vertex(MapPoint{4000, 9000}));
  path->AddVertex(mapdoc_test::Vertex(MapPoint{11000, 11000}));
  RECT logged{};
  // Confirms that the log's extent takes in the new western vertex, because the figures expected
  // below start from 4000.
  ASSERT_EQ(log->GetLogExtent(logged).left, 4000);
  fix = FixAt(MapPoint{10200, 10000});
  c.OnFix(&fix);
  const RECT marker = c.GetVehicleMarker()->GetRect();  // at the previous fix
  const int left = 4000, right = std::max<int>(11000, marker.right);
  // With the marker inside the path's extent the width is 7000. A twentieth, 350, goes on each
  // side, giving 7700 units from 3650 on, and the 2:1 client makes the height 3850.
  const int width = right - left;
  EXPECT_EQ(Ext(c).X, width + 2 * (width / 20));
  EXPECT_EQ(Ext(c).Y, Ext(c).X / 2);
  EXPECT_EQ(Org(c).X, left - width / 20);
}

// View commands go unanswered until the map page has been shown. Sending 5 a second time switches
// following off again, whereas the query reports the mode without changing it. The mode is kept in
// the logging settings, so command 6 is checked there.
TEST_F(MapViewTest, FollowCommandTogglesAndAnswersTheQuery) {
  Settings().m_logging.m_ScrollStyle = 0;
  CMapCanvas& c = MakeCanvas(240, 320);
  EXPECT_FALSE(CMessageBus::Send(BusCommand, BusCmdView, 5));  // not shown yet
  CMessageBus::Send(BusShowPage, BusShowMapPage, 0);
  EXPECT_TRUE(CMessageBus::Send(BusCommand, BusCmdView, 5));
  EXPECT_EQ(c.GetFollowMode(), 5);
  EXPECT_EQ(Settings().m_logging.m_ScrollStyle, 5);
  EXPECT_TRUE(CMessageBus::Send(BusCommand, BusQueryViewMode, 5));
  CMessageBus::Send(BusCommand, BusCmdView, 5);
  EXPECT_EQ(c.GetFollowMode(), 0);
  EXPECT_FALSE(CMessageBus::Send(BusCommand, BusQueryViewMode, 5));
  CMessageBus::Send(BusCommand, BusCmdView, 6);
  EXPECT_EQ(Settings().m_logging.m_ScrollStyle, 6);

  // Pan commands move a quarter of the window; north is up.
  c.GetDC().SetWindowOrg(MapPoint{1000, 1000});
  // A width of 400 on the 240 x 320 client gives a height of 533, so a quarter is 133 units
  // vertically, rounded down, and 100 horizontally.
  c.SetScale(400);
  CMessageBus::Send(BusCommand, BusCmdView, 3);
  EXPECT_EQ(Org(c), (MapPoint{1000, 1000 - 133}));
  CMessageBus::Send(BusCommand, BusCmdView, 2);
  EXPECT_EQ(Org(c).X, 1100);
}

// The point (-1, -1) stands for no position, in the canvas and in its marker alike. With the
// vehicle forgotten and no objects added by this test, ZoomAll has nothing to centre on: it sets
// the width to 5000 and leaves the origin.
TEST_F(MapViewTest, GpsLossForgetsTheVehicleAndZoomAllOnlyScales) {
  CMapCanvas& c = MakeCanvas(240, 320);
  CGpsFix fix = FixAt(MapPoint{100000, 100000});
  CMessageBus::Send(BusGps, BusGpsFix, &fix);
  EXPECT_EQ(c.GetVehiclePosition(), (MapPoint{100000, 100000}));
  CMessageBus::Send(BusGps, BusGpsLost, 0);
  EXPECT_EQ(c.GetVehiclePosition(), (MapPoint{-1, -1}));
  EXPECT_EQ(c.GetVehicleMarker()->GetPosition(), (MapPoint{-1, -1}));
  // Moves the width away from 5000 first, so that the value found after ZoomAll can't be left over
  // from the fix.
  c.SetScale(20000);
  const MapPoint o = Org(c);
  c.ZoomAll();
  EXPECT_EQ(Ext(c).X, 5000);
  EXPECT_EQ(Org(c), o);
}

// The message beeps once when it is set and four more times within twelve ticks, as often as the
// flash phase changes in them: at ticks 3, 6, 9 and 12. An empty text neither starts a message nor
// clears the one showing. After 12 + 47 = 59 ticks the text is still there; the sixtieth removes
// it and stops the timer.
TEST_F(MapViewTest, MessageLineBeepsFiveTimesAndClearsAtTheSixtiethTick) {
  SetMappingModuleOn(true);
  CMapCanvas& c = MakeCanvas(240, 320);
  ASSERT_TRUE(Settings().m_userPrefs.BeepOnWarning());
  const int beeps = platform::BeepCount();
  ShowMapMessage(u"");  // through the receiver's hook: nothing
  EXPECT_EQ(platform::BeepCount(), beeps);
  ShowMapMessage(u"No GPS data received.");
  EXPECT_EQ(c.GetMessageText(), CString(u"No GPS data received."));
  EXPECT_EQ(platform::BeepCount(), beeps + 1);
  std::vector<bool> phases;
  for (int tick = 1; tick <= 12; ++tick) {
    Ticks(1);
    phases.push_back(c.GetFlashPhase());
  }
  EXPECT_EQ(platform::BeepCount(), beeps + 5);
  EXPECT_EQ(phases, (std::vector<bool>{false, false, true, true, true, false, false, false, true, true, true, false}));
  ShowMapMessage(u"");
  EXPECT_FALSE(c.GetMessageText().IsEmpty());
  Ticks(47);
  EXPECT_EQ(c.GetFlashCount(), 59);
  EXPECT_FALSE(c.GetMessageText().IsEmpty());
  Ticks(1);
  EXPECT_TRUE(c.GetMessageText().IsEmpty());
  EXPECT_FALSE(c.IsFlashTimerRunning());
  EXPECT_EQ(platform::BeepCount(), beeps + 5);
  SetMappingModuleOn(false);
}

// With both warning settings off, the twelve ticks that would otherwise bring four beeps and four
// phase changes bring none, though the message is still shown and its ticks are still counted.
TEST_F(MapViewTest, MessageLineIsQuietWithoutWarnings) {
  Settings().m_userPrefs.m_WarnBeep = false;
  Settings().m_userPrefs.m_WarnFlash = false;
  CMapCanvas& c = MakeCanvas(240, 320);
  const int beeps = platform::BeepCount();
  ShowMapCanvasMessage(u"Unable to open comm port for GPS data.");
  Ticks(12);
  EXPECT_EQ(platform::BeepCount(), beeps);
  EXPECT_FALSE(c.GetFlashPhase());
  // A new message restarts the count.
  ShowMapCanvasMessage(u"again");
  EXPECT_EQ(c.GetFlashCount(), 0);
}

// The canvas holds a base tool and, on top of it, a temporary one. The fakes write their making,
// deletion and stylus events to a shared log, so the test can check the order as well as the
// outcome.
TEST_F(MapViewTest, ToolSelectionFollowsReplaceability) {
  std::vector<std::string> log;
  struct ToolHost : BareHost {
    std::vector<std::string>* log;
    CMapTool* MakeTool(int code, CMapCanvas&, CMapDC&) override {
      log->push_back("make " + std::to_string(code));
      // Code 6 yields the one tool that refuses replacement, and codes above 11 yield none, which
      // the request for 99 below relies on.
      return code <= 11 ? new FakeTool(code, code != 6, log) : nullptr;
    }
  } host;
  host.log = &log;
  int measureStarts = 0;
  struct Listener : CMessageBusListener {
    int* count;
    bool OnBusMessage(std::int32_t m, std::int32_t code, std::intptr_t) override {
      if (m == BusMapTool && code == 12) ++*count;
      return false;
    }
  } listener;
  listener.count = &measureStarts;
  CMapCanvas& c = MakeCanvas(240, 320, &host);

  EXPECT_TRUE(CMessageBus::Send(BusCommand, BusCmdSelectTool, 10));
  EXPECT_EQ(measureStarts, 1);
  EXPECT_TRUE(c.SetTool(3));
  EXPECT_EQ(static_cast<FakeTool*>(c.GetTool())->code_, 10);
  EXPECT_EQ(static_cast<FakeTool*>(c.GetTemporaryTool())->code_, 3);
  log.clear();
  EXPECT_TRUE(c.SetTool(2));
  // The temporary tool goes first, then the base tool under it, and both are gone before the new
  // one is made.
  EXPECT_EQ(log, (std::vector<std::string>{"delete 3", "delete 10", "make 2"}));
  EXPECT_EQ(c.GetTemporaryTool(), nullptr);

  c.SetTool(6);  // the grid wait tool is not replaceable
  c.SetTool(3);
  log.clear();
  // The refused request still costs the temporary tool: 3 is deleted, 6 stays, and the host isn't
  // asked to make 2.
  EXPECT_FALSE(c.SetTool(2));
  EXPECT_EQ(log, (std::vector<std::string>{"delete 3"}));
  EXPECT_EQ(static_cast<FakeTool*>(c.GetTool())->code_, 6);
  // Code 1 gets past the tool that has just refused code 2. Code 99 also succeeds, but leaves the
  // canvas with no tool, since the host returns null for it.
  EXPECT_TRUE(c.SetTool(1));
  EXPECT_EQ(static_cast<FakeTool*>(c.GetTool())->code_, 1);
  EXPECT_TRUE(c.SetTool(99));
  EXPECT_EQ(c.GetTool(), nullptr);

  // The stylus reaches the zoom tool on top, in the plan view only.
  c.SetTool(2);
  c.SetTool(3);
  log.clear();
  platform::test::TapWindow(c.GetSafeHwnd(), 120, 200);
  EXPECT_EQ(log, (std::vector<std::string>{"down 3 120,200", "up 3"}));
  Settings().m_display.m_MapMode = 1;
  log.clear();
  platform::test::TapWindow(c.GetSafeHwnd(), 120, 200);
  EXPECT_TRUE(log.empty());
  canvas_.reset();  // its tools note their end in the log, which ends with this test
}

// Without guidance the button goes 0, 1, 0; with active guidance mode 2 joins the cycle, giving 0,
// 1, 2, 0. The taps at (15, 15) fall inside the button, whose corner is at (5, 5).
TEST_F(MapViewTest, ViewModeButtonCyclesAndGuidanceModeNeedsActiveGuidance) {
  CMapCanvas& c = MakeCanvas(240, 320);
  c.UpdateWindow();  // places the buttons
  const RECT r = c.GetButtonRect(CMapCanvas::kViewButton);
  ASSERT_EQ(r.left, 5);
  ASSERT_EQ(r.top, 5);
  auto tap = [&] { platform::test::TapWindow(c.GetSafeHwnd(), 15, 15); };
  tap();
  EXPECT_EQ(Settings().m_display.m_MapMode, 1);
  tap();
  EXPECT_EQ(Settings().m_display.m_MapMode, 0);
  FakeGuidance guidance;
  guidance.state.active = true;
  SetMapGuidance(&guidance);
  tap();
  tap();
  EXPECT_EQ(Settings().m_display.m_MapMode, 2);
  tap();
  EXPECT_EQ(Settings().m_display.m_MapMode, 0);
  EXPECT_EQ(c.GetButtonState(CMapCanvas::kViewButton), 1);
}

TEST_F(MapViewTest, FlagAndCameraButtonsFollowTheLog) {
  // A path logged in automatic mode into a log whose table has an image column.
  int photos = 0;
  // Keeps the hook before it is replaced: the new dialog callback refers to the local counter, so
  // it must not stay installed after the test.
  hooks_.Keep(PM_HOOK(LogControllerServices));
  LogControllerServices services = GetLogControllerServices();
  services.runImageDialog = [&](CWnd*, CLogLayer&, CString&) {
    ++photos;
    return false;
  };
  SetLogControllerServices(services);
  HoldLogging(kLogStateLogging, 1, kLogTypePath);
  testing_env::MakeDeviceFolder(u"\\Logs");
  CDbfFile table(u"\\Logs\\photo.vdt");
  table.AddField(DBF_CHARACTER, 60, u"__IMAGE");
  ASSERT_TRUE(table.Create());
  // The table is closed before the log layer is given the path with the same base name.
  table.Close();
  CMapDocument document(nullptr);
  HookScope documentHook{PM_HOOK(MapDocument)};
  SetMapDocument(&document);
  auto* log = new CLogLayer(nullptr, kLayerLog);
  log->SetFilePath(u"\\Logs\\photo.vgp");
  document.SetActiveLogLayer(log);
  ASSERT_NE(document.GetLogController(), nullptr);
  // Both registry values are set to 1 before UpdateCameraButton is called, since the button is
  // expected to show from then on.
  HKEY key;
  RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"System\\State\\Hardware", 0, nullptr, 0, 0, nullptr, &key, nullptr);
  DWORD one = 1;
  RegSetValueExW(key, u"Camera", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
  RegSetValueExW(key, u"CameraEnabled", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
  RegCloseKey(key);

  CMapCanvas& c = MakeCanvas(240, 320);
  Settings().m_userPrefs.m_UseFlags = false;
  c.UpdateCameraButton();
  c.UpdateFlagButton();
  c.UpdateWindow();
  EXPECT_EQ(c.GetButtonState(CMapCanvas::kFlagButton), 0);
  EXPECT_EQ(c.GetButtonState(CMapCanvas::kCameraButton), 1);
  // Buttons are stacked 35 pixels apart, at 5, 40 and 75, and a hidden one takes no slot. The
  // camera therefore moves from 40 to 75 once the flag button appears, and the taps at 50 and 85
  // below hit the flag and the camera in turn.
  EXPECT_EQ(c.GetButtonRect(CMapCanvas::kCameraButton).top, 40);  // second slot
  Settings().m_userPrefs.m_UseFlags = true;
  c.UpdateFlagButton();
  c.UpdateWindow();
  EXPECT_EQ(c.GetButtonRect(CMapCanvas::kFlagButton).top, 40);
  EXPECT_EQ(c.GetButtonRect(CMapCanvas::kCameraButton).top, 75);
  platform::test::TapWindow(c.GetSafeHwnd(), 15, 50);
  EXPECT_EQ(log->GetMarkerWord(), 1);  // the next logged position carries a flag
  EXPECT_EQ(photos, 0);
  platform::test::TapWindow(c.GetSafeHwnd(), 15, 85);
  EXPECT_EQ(photos, 1);

}

// The status is polled by a timer, so active guidance shows its buttons after 30 ticks rather than
// at once. A guidance bus message takes effect without that wait: with the return mark set, code 5
// hides them immediately.
TEST_F(MapViewTest, GuidanceButtonsShowTheStatusTexts) {
  FakeGuidance guidance;
  SetMapGuidance(&guidance);
  CMapCanvas& c = MakeCanvas(240, 320);
  EXPECT_FALSE(c.GetGuidanceButton(0).IsWindowVisible());
  guidance.state.active = true;
  guidance.textCount = 2;
  guidance.texts[0] = u"Set A";
  guidance.texts[1] = u"Set B";
  Ticks(30);  // the 3 s status timer
  RECT r;
  c.GetGuidanceButton(0).GetWindowRect(&r);
  c.ScreenToClient(&r);
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.top, 320 - 45);
  EXPECT_EQ(r.bottom, 320 - 5);
  EXPECT_TRUE(c.GetGuidanceButton(0).IsWindowVisible());
  EXPECT_TRUE(c.GetGuidanceButton(1).IsWindowVisible());
  CString text;
  c.GetGuidanceButton(0).GetWindowText(text);
  EXPECT_EQ(text, CString(u"Set A"));
  // Each button, tapped, presses its own guidance button.
  EXPECT_TRUE(touch_day::TapShownId("BUTTON", kGuidanceButton2Id)) << touch_day::Listing();
  EXPECT_TRUE(touch_day::TapShownId("BUTTON", kGuidanceButton1Id)) << touch_day::Listing();
  // The second button is tapped first, so the order {1, 0} would expose buttons wired to each
  // other's index.
  EXPECT_EQ(guidance.presses, (std::vector<int>{1, 0}));
  guidance.state.returnMarkSet = true;
  CMessageBus::Send(BusGuidance, 5, 0);
  EXPECT_FALSE(c.GetGuidanceButton(0).IsWindowVisible());

  // Each fix refreshes the guidance overlay and publishes the pass number
  // while the guidance menu is hidden.
  CDataItemCatalog& catalog = UseCatalog(DisplayTemplate{{0, 0, 0, 0, 0, kItemPassSwath}});
  CGpsFix fix = FixAt(MapPoint{5000, 5000});
  c.OnFix(&fix);
  EXPECT_EQ(guidance.overlays, 1);
  EXPECT_EQ(catalog.GetItemText(kItemPassSwath), CString(u"7"));
  guidance.menuVisible = true;
  c.OnFix(nullptr);
  EXPECT_EQ(guidance.overlays, 1);
}

TEST_F(MapViewTest, BusMessagesForTheReferencePointAndTheTarget) {
  CMapCanvas& c = MakeCanvas(240, 320);
  // An X of 0x7FFFFFFF isn't accepted as a reference point, which stays at the unset (-1, -1).
  const MapPoint far{0x7FFFFFFF, 10};
  CMessageBus::Send(BusMapReferencePoint, 0, &far);
  EXPECT_EQ(c.GetReferencePoint(), (MapPoint{-1, -1}));
  const MapPoint ref{2000, 3000};
  CMessageBus::Send(BusMapReferencePoint, 0, &ref);
  EXPECT_EQ(c.GetReferencePoint(), ref);

  // Taken from the window's origin, so the target lies inside the visible map. Code 6 with a point
  // sets the target marker, and the same code with null removes it.
  const MapPoint target{c.GetDC().GetWindowOrg().X + 100, c.GetDC().GetWindowOrg().Y + 100};
  EXPECT_TRUE(CMessageBus::Send(BusMapTool, 6, &target));
  ASSERT_NE(c.GetTargetMarker(), nullptr);
  EXPECT_EQ(c.GetTargetMarker()->GetShape(), 6);
  EXPECT_EQ(c.GetTargetMarker()->GetPosition(), target);
  CMessageBus::Send(BusMapTool, 6, 0);
  EXPECT_EQ(c.GetTargetMarker(), nullptr);
  EXPECT_FALSE(CMessageBus::Send(BusMapTool, 15, 0));

  CMessageBus::Send(BusLayer, 2, u"a.vgp");
  EXPECT_TRUE(c.IsFileBusy());
  CMessageBus::Send(BusLayer, 3, 0);
  EXPECT_FALSE(c.IsFileBusy());
  // The canvas acts on this message and still answers false, so the return value doesn't tell
  // whether the page was shown.
  EXPECT_FALSE(CMessageBus::Send(BusShowPage, BusShowMapPage, 0));
  EXPECT_TRUE(c.IsShown());
  CMessageBus::Send(BusShowPage, BusShowJobPage, 0);
  EXPECT_FALSE(c.IsShown());
}

// The canvas puts itself into the global hooks when made and takes itself out when destroyed. The
// inner block ends the reference c before the reset, so it can't be used once the canvas is gone.
TEST_F(MapViewTest, InstallsTheHooksLeftForTheMapView) {
  {
    CMapCanvas& c = MakeCanvas(240, 320);
    EXPECT_EQ(GetMapCanvas(), &c);
    EXPECT_EQ(GetMapDC(), &c.GetDC());
    EXPECT_EQ(GetMapCanvasWindow(), c.GetSafeHwnd());
    EXPECT_EQ(GetMessageOwner(), &c);
  }
  canvas_.reset();
  EXPECT_EQ(GetMapCanvas(), nullptr);
  EXPECT_EQ(GetMapDC(), nullptr);
  EXPECT_EQ(GetMessageOwner(), nullptr);
  ShowMapMessage(u"nobody listens");  // no canvas: nothing happens
}

TEST_F(MapViewTest, FixesReachTheDataItemCatalog) {
  HookScope hooks;
  // The hooks are kept before RegisterDataItemCatalog changes them. The scope is also declared
  // before catalogs, so it is destroyed after it.
  hooks.Keep({PM_HOOK(DataItemCatalogFactory), PM_HOOK(LogLayerServices)});
  DataItemCatalogScope catalogs;
  RegisterDataItemCatalog();
  CDataItemCatalog* catalog = GetDataItemCatalog();
  ASSERT_NE(catalog, nullptr);
  // A zero leaves its slot empty. The template has to be selected before the overlays are drawn,
  // because the panel shows the current template's items.
  catalog->m_templates[0] = DisplayTemplate{{kItemGpsSpeed, kItemSatellites, kItemLatitude, 0, kItemPassSwath, 0}};
  catalog->SelectTemplate(0);
  CMapCanvas& c = MakeCanvas(240, 320);
  CGpsFix fix = FixAt(MapPoint{5000, 5000});
  fix.m_coordText1 = u"N 44.95";
  c.OnFix(&fix);
  // Code 4 carries the pass number as its parameter; the other values come from the fix.
  CMessageBus::Send(BusGuidance, 4, 12);
  EXPECT_EQ(catalog->GetItemText(kItemGpsSpeed), CString(u"10.00"));
  EXPECT_EQ(catalog->GetItemText(kItemSatellites), CString(u"9"));
  EXPECT_EQ(catalog->GetItemText(kItemLatitude), CString(u"N 44.95"));
  EXPECT_EQ(catalog->GetItemText(kItemPassSwath), CString(u"12"));
  // The panel shows the current template's items.
  HDC dc = platform::CreateRecordingDC(240, 320);
  c.DrawOverlays(dc, RECT{0, 0, 240, 320});
  int values = 0;
  for (const platform::GdiCall& call : mapdoc_test::CallsNamed(dc, "DrawText")) values += call.text == u"10.00";
  EXPECT_EQ(values, 2);  // shadow and ink
  DeleteDC(dc);
  // Destroys the canvas while the catalog set up by this test's locals still exists; left to the
  // fixture, it would outlive them.
  canvas_.reset();
}
