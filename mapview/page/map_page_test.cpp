/*
 * Runs a real map page on a host window at several screen sizes and checks what a user would see:
 * where the windows lie, which buttons show, which ids they carry and which colours are painted.
 * The fixture builds host, guidance strip and page in that order and takes them down page first.
 * The tests then drive the page mainly with bus messages, scripted popup menus and taps at screen
 * positions, and read the result from the page's getters or from captured pixels. Services such as
 * the dialogs are replaced by lambdas, and the fixture puts the service slot back after each test.
 */
#include "mapview/page/map_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/accessors.h"
#include "foundation/ui/image_button.h"
#include "foundation/ui/toolkit_layout.h"
#include "mapview/map_view_test_env.h"
#include "mapview/page/side_panel.h"
#include "mapview/tools/drag_tracker.h"
#include "mapview/tools/map_tools.h"
#include "platform/ui/testhooks.h"
#include "positioning/gps/gps_fix.h"

// GoogleTest compares values inside its own templates, where this operator is found only by
// argument-dependent lookup. It must therefore stay at global scope; inside the unnamed namespace
// it would not be found.
inline bool operator==(POINT a, POINT b) { return a.x == b.x && a.y == b.y; }

namespace {

// Records the code and data of each map-tool message in the order of arrival and answers false, so
// it claims none of them. The data is kept as a bare number: where it was an address, what it
// pointed to may be gone by the time a test looks.
class Spy : public CMessageBusListener {
 public:
  bool OnBusMessage(std::int32_t m, std::int32_t code, std::intptr_t data) override {
    if (m == BusMapTool) sent.push_back({code, data});
    return false;
  }
  std::vector<std::pair<int, std::intptr_t>> sent;
};

class MapPageTest : public MapViewTest {
 protected:
  // The services slot is kept before it is cleared, so that TearDown can restore it; each test
  // starts without services from elsewhere.
  void SetUp() override {
    MapViewTest::SetUp();
    pageHooks_.Keep(PM_HOOK(MapPageServices));
    pageHooks_.Clear(PM_HOOK(MapPageServices));
  }
  // The page goes first, while the strip object and the host window that it was built on still
  // exist. The base class comes last, the reverse of SetUp.
  void TearDown() override {
    page.reset();
    guidance.reset();
    pageHost.reset();
    pageHooks_.Restore();
    ResetScreenFlags();
    MapViewTest::TearDown();
  }
  HookScope pageHooks_;
  // A page of the screen's size on a host window, with a guidance strip.
  CMapPage& MakePage(int w, int h, bool withGuidance = true) {
    // The size and the flags derived from it must be set before the page is created, since the
    // layout follows the screen size.
    platform::SetScreenSize(w, h);
    SetScreenFlagsFromSize(w, h);
    pageHost = std::make_unique<mapview_test::Host>(w, h);
    if (withGuidance) {
      MapPageServices services;
      // The fixture owns the strip and the page gets a bare pointer, so the strip object has to
      // outlive the page. It is made with an empty rectangle; its place comes from the page's
      // layout.
      services.createGuidanceMenu = [this](CWnd* parent) {
        guidance = std::make_unique<CWnd>();
        guidance->Create(AfxRegisterWndClass(0), u"", WS_CHILD, RECT{0, 0, 0, 0}, parent, 0xFFFF);
        return guidance.get();
      };
      SetMapPageServices(services);
    }
    page = std::make_unique<CMapPage>();
    page->Create(pageHost.get(), RECT{0, 0, w, h});
    CMessageBus::Send(BusShowPage, BusShowMapPage, 0);
    return *page;
  }
  // GetWindowRect answers in screen coordinates. Both corners are turned into the parent's client
  // coordinates, so the expected numbers do not depend on where the host window lies.
  static RECT InParent(CWnd& w) {
    RECT r{};
    w.GetWindowRect(&r);
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ::ScreenToClient(::GetParent(w.GetSafeHwnd()), &a);
    ::ScreenToClient(::GetParent(w.GetSafeHwnd()), &b);
    return RECT{a.x, a.y, b.x, b.y};
  }
  static POINT TopLeft(CWnd& w) {
    const RECT r = InParent(w);
    return POINT{r.left, r.top};
  }
  std::unique_ptr<mapview_test::Host> pageHost;
  std::unique_ptr<CWnd> guidance;
  std::unique_ptr<CMapPage> page;
};

// The expected places follow from the button size S and a gap of one pixel. At 240 by 320 the row
// starts at 320 - 19 = 301, zoom all at 240 - 19 = 221, and the next two each 20 further left, at
// 201 and 181. At 480 by 640 the step is 31 + 1 = 32. A landscape screen stacks the zoom buttons
// in a right-hand column instead, with the tool button just below the strip. The strip is a tenth
// of the width high: 24, 32 or 48.
TEST_F(MapPageTest, ThePocketLayoutsPlaceTheButtonsByTheScreenSize) {
  struct Case {
    int w, h;
    int S;
    POINT tool, zoomAll, zoomOut, zoomIn;
    int guidanceHeight;
  } cases[] = {
      {240, 320, 19, {0, 301}, {221, 301}, {201, 301}, {181, 301}, 24},
      {320, 240, 19, {301, 32}, {301, 221}, {301, 201}, {301, 181}, 32},
      {480, 640, 31, {0, 609}, {449, 609}, {417, 609}, {385, 609}, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    CMapPage& p = MakePage(c.w, c.h);
    EXPECT_EQ(CMapPage::GetSizes().S, c.S);
    EXPECT_EQ(TopLeft(p.GetButton(kCmdToolButton)), c.tool);
    EXPECT_EQ(TopLeft(p.GetButton(kCmdZoomAll)), c.zoomAll);
    EXPECT_EQ(TopLeft(p.GetButton(kCmdZoomOut)), c.zoomOut);
    EXPECT_EQ(TopLeft(p.GetButton(kCmdZoomIn)), c.zoomIn);
    EXPECT_EQ(InParent(*guidance).bottom, c.guidanceHeight);
    const RECT canvas = InParent(p.GetCanvas());
    EXPECT_EQ(canvas.top, c.guidanceHeight);
    if (c.w > c.h) {
      EXPECT_EQ(canvas.right, c.w - 20);  // a button column at the right
      EXPECT_EQ(canvas.bottom, c.h);
    } else {
      EXPECT_EQ(canvas.bottom, c.h - c.S);  // a button row at the bottom
    }
  }
  // The state picture in the middle of the bottom row of the small portrait screen.
  CMapPage& p = MakePage(240, 320);
  p.ShowImplementState(true, true, false);
  EXPECT_EQ(TopLeft(p.GetStatePicture()), (POINT{100, 301}));
  EXPECT_TRUE(p.GetStatePicture().IsWindowVisible());
  p.ShowImplementState(false, false, false);
  EXPECT_FALSE(p.GetStatePicture().IsWindowVisible());
  // Without the guidance strip the map starts at the top.
  GetAppSettings()->m_guidance.m_ShowHolmtrack = false;
  // Changing the setting moves nothing by itself here; the layout has to run again to take it in.
  p.Layout();
  EXPECT_EQ(InParent(p.GetCanvas()).top, 0);
}

TEST_F(MapPageTest, PanesStackAndTheOneBelowComesBack) {
  CMapPage& p = MakePage(480, 640);
  CWnd* first = nullptr;
  CWnd* second = nullptr;
  // With code 2 the data is the address of a pointer that the page fills in; with code 3 it is the
  // pane itself.
  EXPECT_TRUE(CMessageBus::Send(BusLogController, 2, reinterpret_cast<std::intptr_t>(&first)));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(InParent(*first).right - InParent(*first).left, 67);
  // The map overlaps the pane by one pixel: a pane 67 wide puts its left edge at 66. Without a
  // pane the same rule gives -1, as checked at the end.
  EXPECT_EQ(InParent(p.GetCanvas()).left, 66);
  CMessageBus::Send(BusLogController, 2, reinterpret_cast<std::intptr_t>(&second));
  EXPECT_FALSE(first->IsWindowVisible());
  EXPECT_TRUE(second->IsWindowVisible());
  // Closing the first (under the second) leaves the second shown.
  CMessageBus::Send(BusLogController, 3, reinterpret_cast<std::intptr_t>(first));
  EXPECT_EQ(p.GetCurrentPane(), second);
  EXPECT_TRUE(second->IsWindowVisible());
  CMessageBus::Send(BusLogController, 3, reinterpret_cast<std::intptr_t>(second));
  // Null here also shows that the first pane left the stack when it was closed out of turn;
  // otherwise it would come back now.
  EXPECT_EQ(p.GetCurrentPane(), nullptr);
  EXPECT_EQ(InParent(p.GetCanvas()).left, -1);
}

// A tool with two buttons on the panel the map page lends it; its Cancel
// ends it as a tool's Cancel does: the panel goes back to the page (which
// destroys it with the buttons) inside the command.
class PanelTool : public CToolCommandClient {
 public:
  // The page writes the lent panel into the member during the send, and null means that there is
  // none to use. The tool then registers itself as the panel's client, cast to the base class
  // first, because the address travels as a plain number and must be that of the base part.
  PanelTool() {
    CMessageBus::Send(BusLogController, 2, &panel);
    if (!panel) return;
    ::SendMessageW(panel->GetSafeHwnd(), WMU_SET_PANEL_CLIENT, 0,
                   reinterpret_cast<LPARAM>(static_cast<CToolCommandClient*>(this)));
    for (UINT id : {static_cast<UINT>(IDOK), static_cast<UINT>(IDCANCEL)}) {
      auto button = std::make_unique<CImageButton>();
      // The buttons are 27 high and start at 0 and 30, so they do not overlap and a tap at a
      // centre hits just one.
      const int top = id == IDOK ? 0 : 30;
      button->Create(u"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{0, top, 40, top + 27}, panel, id);
      buttons.push_back(std::move(button));
    }
  }
  ~PanelTool() override { Return(); }
  bool OnToolCommand(UINT id) override {
    // The id is noted before the panel is returned, so the Cancel is on record even though its own
    // button is destroyed during this call.
    commands.push_back(id);
    if (id == IDCANCEL) Return();
    return true;
  }
  // The buttons are dropped while their parent window still exists, and only then does the panel
  // go back. Clearing the pointer makes a second call do nothing, which matters because the
  // destructor calls this again after a Cancel.
  void Return() {
    if (!panel) return;
    buttons.clear();
    CMessageBus::Send(BusLogController, 3, reinterpret_cast<std::intptr_t>(panel));
    panel = nullptr;
  }
  static void TapButton(CWnd& button) {
    RECT r{};
    button.GetWindowRect(&r);
    // The clock moves on before each tap, so that two taps in a row do not fall at the same
    // instant.
    platform::test::AdvanceClock(1000);
    platform::test::Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }

  CWnd* panel = nullptr;
  std::vector<std::unique_ptr<CImageButton>> buttons;
  std::vector<UINT> commands;
};

// Taps on the buttons of a lent panel reach the tool that took it, at both
// screen sizes; a Cancel that returns the panel ends with the panel gone and
// the page's own panel (none) back.
TEST_F(MapPageTest, TheButtonsOfALentPanelReachItsTool) {
  for (auto [w, h] : {std::pair{240, 320}, std::pair{800, 480}}) {
    SCOPED_TRACE(w);
    CMapPage& p = MakePage(w, h, false);
    PanelTool tool;
    ASSERT_NE(tool.panel, nullptr);
    EXPECT_EQ(p.GetCurrentPane(), tool.panel);
    PanelTool::TapButton(*tool.buttons[0]);
    EXPECT_EQ(tool.commands, std::vector<UINT>{kCeOkCommand});  // an OK image button's id
    PanelTool::TapButton(*tool.buttons[1]);
    EXPECT_EQ(tool.commands, (std::vector<UINT>{kCeOkCommand, IDCANCEL}));
    EXPECT_EQ(tool.panel, nullptr);
    EXPECT_EQ(p.GetCurrentPane(), nullptr);
    // The tool is destroyed only at the end of the round, after the page. That works because the
    // Cancel has already cleared its panel, so its destructor sends nothing.
    page.reset();
    pageHost.reset();
  }
}

TEST_F(MapPageTest, TheToolMenuOffersManualCoordinatesOnlyWithoutAReceiver) {
  CMapPage& p = MakePage(240, 320);
  // Only source 2 adds entry 8, between 10 and 9; the other two sources give the same list of
  // five.
  for (int source : {0, 1, 2}) {
    GetAppSettings()->m_gpsPort.m_Source = source;
    std::vector<UINT> ids;
    // The script must be in place before the menu opens, because it runs while the popup is up: it
    // reads the ids and then chooses entry 10, which ends the menu.
    platform::test::ScriptPopupMenu([&](HWND popup, HMENU menu) {
      for (int i = 0; i < GetMenuItemCount(menu); ++i) ids.push_back(GetMenuItemID(menu, i));
      platform::test::ChooseMenuCommand(popup, menu, 10);
    });
    p.ShowToolMenu();
    const std::vector<UINT> want = source == 2 ? std::vector<UINT>{2, 10, 8, 9, 3, 11} : std::vector<UINT>{2, 10, 9, 3, 11};
    EXPECT_EQ(ids, want) << source;
    // The chosen tool is selected and its picture shown.
    EXPECT_EQ(p.GetToolCode(), 10);
    ASSERT_NE(p.GetCanvas().GetTool(), nullptr);
    EXPECT_EQ(p.GetCanvas().GetTool()->GetMode(), 10);
    // Back to tool 2, so that the next round again sees a real change to tool 10.
    CMessageBus::Send(BusCommand, BusCmdSelectTool, 2);
  }
  // A code without a picture of its own shows the pointer and counts as it.
  CMessageBus::Send(BusCommand, BusCmdSelectTool, 6);
  EXPECT_EQ(p.GetToolCode(), 2);
}

// The unnamed namespace opened again further down is the same one within this source, so this
// declares the function defined there.
int CountColour(const platform::Image& image, std::uint32_t pixel);  // below

TEST_F(MapPageTest, OnALowResolutionDisplayTheToolAndLogTypeMenusShowTheirPictures) {
  CMapPage& p = MakePage(240, 320);
  // Source 2 brings the manual coordinates entry into the tool menu, which makes six entries and
  // supplies the red that is looked for below.
  GetAppSettings()->m_gpsPort.m_Source = 2;
  for (bool lowRes : {true, false}) {
    SCOPED_TRACE(lowRes);
    GetAppSettings()->m_userPrefs.m_HighResDisplay = !lowRes;
    for (bool tools : {true, false}) {
      int ownerDrawn = 0, entries = 0;
      platform::Image shot;
      platform::test::ScriptPopupMenu([&](HWND popup, HMENU menu) {
        entries = GetMenuItemCount(menu);
        for (int i = 0; i < entries; ++i) ownerDrawn += (GetMenuState(menu, i, MF_BYPOSITION) & MF_OWNERDRAW) != 0;
        // The popup has to be captured inside the script, while it is still open; the colours are
        // counted afterwards from the copy.
        shot = platform::test::CaptureWindow(popup);
        const char* dir = std::getenv("PLOTMARK_GALLERY_DIR");
        if (lowRes && !tools && dir) {
          EXPECT_TRUE(platform::test::SaveScreenPng(std::string(dir) + "/map_log_type_menu_240x320.png"));
        }
        // An entry is chosen in every round so that the menu closes: 2 in the tool menu, 1 in the
        // log-type menu.
        platform::test::ChooseMenuCommand(popup, menu, tools ? 2 : 1);
      });
      if (tools) p.ShowToolMenu();
      else p.ShowLogTypeMenu();
      EXPECT_EQ(entries, tools ? 6 : 3);
      EXPECT_EQ(ownerDrawn, lowRes ? entries : 0);
      if (tools) {
        // The manual coordinates tool's red centre, only in pictures.
        EXPECT_EQ(CountColour(shot, 0xD00000) > 0, lowRes);
      } else {
        // Boundary green, path blue, points red.
        for (std::uint32_t colour : {0x00A000u, 0x2060C0u, 0xD00000u}) EXPECT_EQ(CountColour(shot, colour) > 3, lowRes) << colour;
      }
    }
  }
  GetAppSettings()->m_userPrefs.m_HighResDisplay = true;
}

TEST_F(MapPageTest, EnterCoordinatesStartsAtTheVehicleAndPublishesTheEntry) {
  CMapPage& p = MakePage(240, 320);
  MapPoint vehicle{};
  GetMapProjection()->LatLongToMap(45.0, -93.0, vehicle);
  CGpsFix fix;
  fix.Reset();
  // Only the map position is set after the reset, so the latitude and longitude that the dialog
  // starts with must be worked back from it through the projection.
  fix.m_mapPos = vehicle;
  CMessageBus::Send(BusGps, BusGpsFix, reinterpret_cast<std::intptr_t>(&fix));
  double seenLatitude = 0, seenLongitude = 0;
  // A copy of the current services is changed and set again, so the guidance strip's function
  // stays in place.
  MapPageServices services = GetMapPageServices();
  services.runEnterCoordinates = [&](CWnd*, double& latitude, double& longitude) {
    seenLatitude = latitude, seenLongitude = longitude;
    latitude = 46.25, longitude = -94.5;
    return true;
  };
  SetMapPageServices(services);
  CMessageBus::Send(BusCommand, BusCmdEnterCoordinates, 0);
  // The start values went through map coordinates and back, so a small tolerance is needed. The
  // entered values are handed on without conversion and must match exactly.
  EXPECT_NEAR(seenLatitude, 45.0, 1e-6);
  EXPECT_NEAR(seenLongitude, -93.0, 1e-6);
  EXPECT_DOUBLE_EQ(g_gpsFix.m_latitude, 46.25);
  EXPECT_DOUBLE_EQ(g_gpsFix.m_longitude, -94.5);
  (void)p;
}

TEST_F(MapPageTest, SetupButtonsFollowTheControllersKind) {
  CMapPage& p = MakePage(240, 320);
  // The setup buttons are fetched by 1 and 2 and not by command, because their command ids change
  // with the controller's kind. The references stay good throughout, since the buttons are members
  // of the page.
  CImageButton& one = p.GetButton(1);
  CImageButton& two = p.GetButton(2);
  // Kind 3 shows both buttons, sensor setup first and rate setup second. Kind 2 has rate setup
  // alone, and it moves to the first button. Code 10 hides both and leaves the first with the id
  // 0xFFFF, which is none of the page's commands.
  CMessageBus::Send(BusLogController, 9, 3);
  EXPECT_TRUE(one.IsWindowVisible());
  EXPECT_TRUE(two.IsWindowVisible());
  EXPECT_EQ(one.GetDlgCtrlID(), static_cast<int>(kCmdSensorSetup));
  EXPECT_EQ(two.GetDlgCtrlID(), static_cast<int>(kCmdRateSetup));
  CMessageBus::Send(BusLogController, 9, 2);
  EXPECT_EQ(one.GetDlgCtrlID(), static_cast<int>(kCmdRateSetup));
  EXPECT_FALSE(two.IsWindowVisible());
  CMessageBus::Send(BusLogController, 10, 0);
  EXPECT_FALSE(one.IsWindowVisible());
  EXPECT_FALSE(two.IsWindowVisible());
  EXPECT_EQ(one.GetDlgCtrlID(), 0xFFFF);
}

TEST_F(MapPageTest, TheMeasureWindowComesWithTheToolAndForwardsSumAndReset) {
  CMapPage& p = MakePage(240, 320);
  Spy spy;
  CMessageBus::Send(BusCommand, BusCmdSelectTool, 10);
  CMeasureWnd* w = p.GetMeasureWindow();
  ASSERT_NE(w, nullptr);
  // The window places its buttons as it paints, so it must paint once before a button can be
  // tapped.
  w->UpdateWindow();
  EXPECT_FALSE(w->SumButton().GetCheck());
  EXPECT_FALSE(w->ResetButton().IsWindowVisible());
  // Selecting the tool may have sent messages of its own; from here on the list holds only what
  // the tap causes.
  spy.sent.clear();
  platform::test::DialogDriver(w->GetSafeHwnd()).Tap(CMeasureWnd::kSumId);
  EXPECT_TRUE(w->IsSumMode());
  auto sent = [&](int code, std::intptr_t data) {
    return std::count(spy.sent.begin(), spy.sent.end(), std::pair<int, std::intptr_t>{code, data});
  };
  // Exactly one message: a second would mean that the window or the tool sends the change back.
  // The tool's own sum mode, checked below, shows that the message arrived.
  EXPECT_EQ(sent(kToolMeasureSum, 1), 1);
  EXPECT_TRUE(w->ResetButton().IsWindowVisible());
  EXPECT_TRUE(static_cast<CMeasureTool*>(p.GetCanvas().GetTool())->IsSumMode());
  spy.sent.clear();
  platform::test::DialogDriver(w->GetSafeHwnd()).Tap(CMeasureWnd::kResetId);
  EXPECT_EQ(sent(kToolMeasureReset, 0), 1);
  EXPECT_TRUE(w->IsSumMode());
  // Other codes of the map-tool message leave the text alone.
  const CString before = w->GetText();
  // The handler is called directly, not through the bus, so that the answer is this window's own
  // and not another listener's.
  EXPECT_FALSE(w->OnBusMessage(BusMapTool, 15, reinterpret_cast<std::intptr_t>(u"x")));
  EXPECT_EQ(w->GetText(), before);
  // The pointer removes the tool and its window.
  CMessageBus::Send(BusCommand, BusCmdSelectTool, 2);
  EXPECT_EQ(p.GetMeasureWindow(), nullptr);
}

// The relative angle is the bearing minus the heading, in radians, while the text shows the
// bearing itself in degrees. A target due east has the bearing 90: with heading 90 the angle is 0,
// with heading 0 it is half of pi. Y falls towards the north. At the target there is no direction,
// so both read 0 even with heading 45.
TEST_F(MapPageTest, TheIndicatorPointsToTheTargetWithoutChangingTheFix) {
  CMapPage& p = MakePage(480, 640);
  const MapPoint vehicle{1040000000, 1040000000};
  struct Case {
    MapPoint target;
    double heading;
    double angle;
    const char16_t* bearing;
  } cases[] = {
      {{vehicle.X, vehicle.Y - 5000}, 0.0, 0.0, u"0.0\u00B0"},                     // north, heading north
      {{vehicle.X + 5000, vehicle.Y}, 90.0, 0.0, u"90.0\u00B0"},                   // east, heading east
      {{vehicle.X + 5000, vehicle.Y}, 0.0, 1.5707963267948966, u"90.0\u00B0"},     // east, heading north
      {vehicle, 45.0, 0.0, u"0.0\u00B0"},                                          // reached
  };
  for (const Case& c : cases) {
    MapPoint target = c.target;
    CMessageBus::Send(BusMapTool, kToolNavigate, reinterpret_cast<std::intptr_t>(&target));
    // The indicator is fetched anew after each target, so no pointer from an earlier round is
    // used.
    CNavIndicatorWnd* nav = p.GetNavigationIndicator();
    ASSERT_NE(nav, nullptr);
    CGpsFix fix = FixAt(vehicle, c.heading);
    CMessageBus::Send(BusGps, BusGpsFix, reinterpret_cast<std::intptr_t>(&fix));
    nav->UpdateWindow();
    EXPECT_NEAR(nav->GetRelativeAngle(), c.angle, 1e-12);
    EXPECT_EQ(nav->GetBearingText(), CString(c.bearing));
  }
  // A fix without heading counts as heading north, and stays as it was sent.
  CGpsFix fix = FixAt(vehicle, -999.0);
  CMessageBus::Send(BusGps, BusGpsFix, reinterpret_cast<std::intptr_t>(&fix));
  EXPECT_EQ(fix.m_headingUsed, -999.0);
  // Closing sends (10, 6, 0) after the window is gone; the page drops it.
  Spy spy;
  p.GetNavigationIndicator()->Close();
  EXPECT_EQ(p.GetNavigationIndicator(), nullptr);
  ASSERT_FALSE(spy.sent.empty());
  EXPECT_EQ(spy.sent.back(), (std::pair<int, std::intptr_t>{kToolNavigate, 0}));
}

TEST_F(MapPageTest, TheIndicatorsDistanceTakesFewerDecimalsAsItGrows) {
  CMapPage& p = MakePage(480, 640);
  GetAppSettings()->m_userPrefs.m_IsMetric = true;
  const MapPoint vehicle{1040000000, 1040000000};
  struct Case {
    double metres;
    int decimals;
  } cases[] = {{12.345, 2}, {123.45, 1}, {1234.5, 0}};
  for (const Case& c : cases) {
    // The test counts 50 map units to the metre, and the cosine of 0 is 1, so it changes nothing:
    // 12.345 m becomes 617 units to the north.
    MapPoint target{vehicle.X, vehicle.Y - static_cast<std::int32_t>(std::lround(c.metres * 50 / std::cos(0.0)))};
    CMessageBus::Send(BusMapTool, kToolNavigate, reinterpret_cast<std::intptr_t>(&target));
    CNavIndicatorWnd* nav = p.GetNavigationIndicator();
    CGpsFix fix = FixAt(vehicle, 0.0);
    nav->Update(fix);
    nav->UpdateWindow();
    const CString text = nav->GetDistanceText();
    const int dot = text.Find(u'.');
    const int space = text.ReverseFind(u' ');
    // Decimals are the characters between the point and the last space, the one before the unit.
    // For a text such as "12.34 m" the point is at 2 and the space at 5, which gives 5 - 2 - 1 =
    // 2. No point counts as none.
    EXPECT_EQ(dot < 0 ? 0 : space - dot - 1, c.decimals) << platform::ToUtf8(text.view());
  }
}

TEST_F(MapPageTest, TheOffsetWindowLightsTheSideOfAnOffset) {
  CMapPage& p = MakePage(240, 320);
  COffsetButtonsWnd& offset = p.GetOffsetButtons();
  offset.ShowWindow(SW_SHOW);
  // A side lights only when there is both a direction and a distance. Direction 1 with 0.0 lights
  // nothing, and direction 0 with 2.5 lights nothing either and shows 0.0, so a stored distance
  // without a side does not count.
  struct Case {
    int dir;
    double dist;
    UINT left, right;
    const char16_t* text;
  } cases[] = {
      {1, 0.0, IDB_OFFSET_LEFT_OFF_POCKET, IDB_OFFSET_RIGHT_OFF_POCKET, u"0.0"},
      {0, 2.5, IDB_OFFSET_LEFT_OFF_POCKET, IDB_OFFSET_RIGHT_OFF_POCKET, u"0.0"},
      {1, 2.5, IDB_OFFSET_LEFT_ON_POCKET, IDB_OFFSET_RIGHT_OFF_POCKET, u"2.5"},
      {2, 12.5, IDB_OFFSET_LEFT_OFF_POCKET, IDB_OFFSET_RIGHT_ON_POCKET, u"12.5"},
  };
  for (const Case& c : cases) {
    GetAppSettings()->m_logging.m_OffsetDir = c.dir;
    GetAppSettings()->m_logging.m_OffsetDist = c.dist;
    offset.Invalidate(TRUE);
    offset.UpdateWindow();
    EXPECT_EQ(offset.GetLeftImage(), c.left);
    EXPECT_EQ(offset.GetRightImage(), c.right);
    EXPECT_EQ(offset.GetText(), CString(c.text));
    // What the window shows: an arrow at each end, black on the offset's
    // side and grey on the other (the pictures exist from the page's first
    // paint, before any other page drew its art).
    const platform::Image shown = platform::test::CaptureWindow(offset.GetSafeHwnd());
    // Counts the pixels of one colour over the full height between two columns, without regard to
    // the top byte of each pixel.
    const auto count = [&](int from, int to, std::uint32_t colour) {
      int n = 0;
      for (int y = 0; y < shown.height; ++y)
        for (int x = from; x < to; ++x)
          n += (shown.pixels[static_cast<size_t>(y) * static_cast<size_t>(shown.width) + static_cast<size_t>(x)] &
                0xFFFFFF) == colour;
      return n;
    };
    // 10 is the width of the arrow pictures, so the first and last ten columns hold an arrow each.
    // The checks for no black on an unlit side need the text to stay out of these columns.
    const int w = shown.width, arrow = 10;
    const bool leftOn = c.left == IDB_OFFSET_LEFT_ON_POCKET, rightOn = c.right == IDB_OFFSET_RIGHT_ON_POCKET;
    EXPECT_GT(count(0, arrow, leftOn ? 0x000000 : 0x909090), 5) << c.dir << " " << c.dist;
    EXPECT_EQ(count(0, arrow, 0x000000) > 0, leftOn) << c.dir << " " << c.dist;
    EXPECT_GT(count(w - arrow, w, rightOn ? 0x000000 : 0x909090), 5) << c.dir << " " << c.dist;
    EXPECT_EQ(count(w - arrow, w, 0x000000) > 0, rightOn) << c.dir << " " << c.dist;
  }
  // A tap opens the Offset dialog.
  int dialogs = 0;
  MapPageServices services = GetMapPageServices();
  services.runOffsetDialog = [&](CWnd*) { ++dialogs; };
  SetMapPageServices(services);
  RECT r{};
  offset.GetWindowRect(&r);
  platform::test::Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  EXPECT_EQ(dialogs, 1);
}

}  // namespace

namespace {

// The top byte is masked off, so the colour to look for is given as plain 0xRRGGBB.
int CountColour(const platform::Image& image, std::uint32_t pixel) {
  int n = 0;
  for (std::uint32_t p : image.pixels) n += (p & 0xFFFFFF) == pixel;
  return n;
}

// The map page at the three screen sizes: measuring a path (the measure
// window in sum mode) and navigating to a point (the indicator with its dial),
// written to PLOTMARK_GALLERY_DIR when it is set (docs/ keeps a copy of each).
TEST_F(MapPageTest, PicturesOfThePageWhileMeasuringAndNavigating) {
  struct Size {
    int w, h;
  } sizes[] = {{240, 320}, {480, 640}, {800, 480}};
  for (Size size : sizes) {
    SCOPED_TRACE(size.w);
    CMapPage& p = MakePage(size.w, size.h);
    // The map is centred on the same position that the fix reports, so the vehicle is in the
    // middle of each picture.
    p.GetCanvas().CenterOn(MapPoint{1045000000, 1045000000});
    CGpsFix fix = FixAt(MapPoint{1045000000, 1045000000}, 30.0);
    CMessageBus::Send(BusGps, BusGpsFix, reinterpret_cast<std::intptr_t>(&fix));
    p.ShowImplementState(true, true, false);

    CMessageBus::Send(BusCommand, BusCmdSelectTool, 10);
    p.GetMeasureWindow()->UpdateWindow();  // its buttons take their places as it paints
    platform::test::DialogDriver(p.GetMeasureWindow()->GetSafeHwnd()).Tap(CMeasureWnd::kSumId);
    RECT canvas{};
    p.GetCanvas().GetWindowRect(&canvas);
    // The taps are offsets from the middle of the canvas, small enough to fall on the map at all
    // three sizes. In sum mode the three points make a path of two legs.
    const int cx = (canvas.left + canvas.right) / 2, cy = (canvas.top + canvas.bottom) / 2;
    for (POINT at : {POINT{cx - 60, cy + 40}, POINT{cx + 20, cy + 50}, POINT{cx + 50, cy - 30}})
      platform::test::Tap(at.x, at.y);
    const platform::Image measuring = platform::test::CaptureScreen();
    EXPECT_TRUE(p.GetMeasureWindow()->IsSumMode());
    EXPECT_GT(CountColour(measuring, 0x00FFFF), 50);  // the measured path (COLORREF 0xFFFF00)

    CMessageBus::Send(BusCommand, BusCmdSelectTool, 9);
    // The target lies 6000 units east and 9000 north of the vehicle, as Y falls towards the north.
    MapPoint target{1045000000 + 6000, 1045000000 - 9000};
    CMessageBus::Send(BusMapTool, kToolNavigate, reinterpret_cast<std::intptr_t>(&target));
    ASSERT_NE(p.GetNavigationIndicator(), nullptr);
    p.GetNavigationIndicator()->UpdateWindow();
    const platform::Image navigating = platform::test::CaptureScreen();
    EXPECT_GT(CountColour(navigating, 0xFFFFFF), 54 * 54 / 2);  // the dial's white face

    // Only the writing of the files depends on the variable; the colour checks above run either
    // way.
    if (const char* dir = std::getenv("PLOTMARK_GALLERY_DIR")) {
      const std::string size_ = std::to_string(size.w) + "x" + std::to_string(size.h) + ".png";
      EXPECT_TRUE(platform::WritePngFile(std::string(dir) + "/map_page_measuring_" + size_, measuring));
      EXPECT_TRUE(platform::WritePngFile(std::string(dir) + "/map_page_navigating_" + size_, navigating));
    }
    CMessageBus::Send(BusCommand, BusCmdSelectTool, 2);
  }
}

}  // namespace
