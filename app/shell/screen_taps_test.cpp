// What the screen shows and what a tap on it does, through the program's own
// start-up at the sizes where each showed wrong: the command bar's close box,
// the dialogs a dialog opens over itself, the windows a page leaves, the
// command states two places show. Every step is a tap where the window list
// shows its target; nothing is chosen or selected in code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/plotmark_app.h"
#include "app/shell/plotmark_view.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/app_settings.h"
#include "exchange/dialogs/coord_sys_dlg.h"
#include "foundation/ui/file_browser_dialog.h"
#include "guidance/manager/guidance_dialogs.h"
#include "jobs/current/project.h"
#include "jobs/page/job_dialogs.h"
#include "jobs/screens/job_dialogs.h"
#include "jobs/screens/job_start_page.h"
#include "mapdoc/layers/layer.h"
#include "mapdoc/layers/map_document.h"
#include "mapdoc/logging/log_bar.h"
#include "mapdoc/logging/log_controller.h"
#include "mapdoc/mapdoc_test_env.h"
#include "mapview/dialogs/background_layers_dlg.h"
#include "mapview/dialogs/display_dialogs.h"
#include "mapview/map_canvas.h"
#include "mapview/page/map_page.h"
#include "mapview/page/page_windows.h"
#include "mapview/tools/drag_tracker.h"
#include "platform/files.h"
#include "platform/ui/testhooks.h"
#include "platform/ui/window_list.h"
#include "positioning/coords/map_projection.h"
#include "positioning/dialogs/enter_coordinates_dlg.h"
#include "records/resource_lists.h"
#include "testing/loopback_server.h"
#include "testing/nmea_track.h"
#include "testing/prescription_zones.h"
#include "testing/swept_day.h"
#include "testing/test_env.h"
#include "testing/touch_day.h"
#include "vra/dialogs/vra_layers_dlg.h"

namespace screen_taps {

using platform::test::DialogDriver;
using platform::test::ShownItem;
using namespace touch_day;

void Settle(DWORD ms = 300) { platform::test::AdvanceClock(ms); }

class ScreenTapsTest : public MapDocTest, public ::testing::WithParamInterface<std::string> {};

// The pixel of the screen at (x, y), without its alpha.
COLORREF ScreenPixel(const platform::Image& screen, int x, int y) {
  return screen.pixels[static_cast<size_t>(y) * static_cast<size_t>(screen.width) + static_cast<size_t>(x)] & 0xFFFFFF;
}

// The command bar's last box is the close box on every page: drawn as a
// cross at the bar's right end, and a tap on it ends the program through its
// exit sequence, as closing the window does. Each screen taps it on another
// page.
TEST_P(ScreenTapsTest, TheCommandBarsCloseBoxEndsTheProgramFromEveryPage) {
  const std::vector<std::string>& sizes = ScreenSizes();
  const size_t tapOn = static_cast<size_t>(std::find(sizes.begin(), sizes.end(), GetParam()) - sizes.begin()) % 3;
  bool closed = false;
  const int status = RunProgram(root_, GetParam(), [&] {
    // The job start page, the map page and the settings page, by the log
    // bar's page buttons.
    const std::vector<std::function<void()>> pages = {
        [] {},
        [] { TapChild(kLogBarWindowId, kCmdPageButton1); },
        [] { TapChild(kLogBarWindowId, kCmdPageButton2); },
    };
    for (size_t page = 0; page < pages.size(); ++page) {
      SCOPED_TRACE("page " + std::to_string(page));
      pages[page]();
      Settle();
      const std::optional<ShownItem> box = Shown(u"Close", "BarButton");
      ASSERT_TRUE(box);
      EXPECT_FALSE(Find(u"ok", "BarButton")) << Listing();
      const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
      EXPECT_GE(box->rect.right, screenWidth - 4) << "the close box stands at the bar's right end";
      // A cross: ink on both diagonals around the box's middle, none at the
      // middle of its edges.
      platform::PaintPendingWindows();
      const platform::Image screen = platform::test::CaptureScreen();
      const int cx = (box->rect.left + box->rect.right) / 2, cy = (box->rect.top + box->rect.bottom) / 2;
      const COLORREF ink = GetSysColor(COLOR_BTNTEXT);
      for (const POINT& p : {POINT{cx - 2, cy - 2}, POINT{cx + 1, cy + 1}, POINT{cx + 1, cy - 2}, POINT{cx - 2, cy + 1}})
        EXPECT_EQ(ScreenPixel(screen, p.x, p.y), ink) << "no cross at " << p.x << "," << p.y;
      for (const POINT& p : {POINT{cx, cy - 4}, POINT{cx, cy + 3}, POINT{cx - 4, cy}, POINT{cx + 3, cy}})
        EXPECT_NE(ScreenPixel(screen, p.x, p.y), ink) << "ink off the cross at " << p.x << "," << p.y;
      if (page == tapOn) {
        TapAt(*box);
        Settle();
        closed = GetMainView() == nullptr || GetMainView()->IsClosed();
        EXPECT_TRUE(closed) << "the tap on the close box did not end the program";
        return;
      }
    }
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(WalkRan());
  EXPECT_TRUE(closed);
  EXPECT_EQ(BoxesSince(0), "");
}

// Two projects in the data folder's root, "Mobile" (10000000) with the
// unfinished job Alpha and "North Farm" (10000001) with Beta, as the program
// made them; none open.
void TwoProjectsWithAJobEach(const std::string& root) {
  namespace fs = std::filesystem;
  ASSERT_TRUE(CProject::CreateDefaultProject(u"\\KSPMData") || fs::exists(root + "/KSPMData/10000000.prj/project.xml"));
  const fs::path mobile = root + "/KSPMData/10000000.prj", north = root + "/KSPMData/10000001.prj";
  fs::copy(mobile, north, fs::copy_options::recursive);
  std::ifstream in(north / "project.xml");
  std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t at = xml.find("Mobile");
  ASSERT_NE(at, std::string::npos) << xml;
  xml.replace(at, 6, "North Farm");
  std::ofstream(north / "project.xml", std::ios::trunc) << xml;
  for (const auto& [project, job] : {std::pair{mobile, "Alpha"}, std::pair{north, "Beta"}}) {
    fs::create_directories(project / "Jobs");
    std::ofstream(project / "Jobs" / (std::string(job) + ".vop")) << "<vop></vop>\n";
  }
}

// The names Open Job lists (its hidden last column), from the top.
std::vector<std::string> ListedJobs(DialogDriver& d) {
  std::vector<std::string> names;
  auto* list = dynamic_cast<CListCtrl*>(CWnd::FromHandle(d.Control(101)));
  if (list == nullptr) return names;
  for (int i = 0; i < list->GetItemCount(); ++i) names.push_back(platform::ToUtf8(list->GetItemText(i, 5).view()));
  return names;
}

// Change Project in Open Job opens the Project dialog over it; OK there
// opens the chosen project and Open Job, still on top, lists its jobs;
// Cancel there leaves Open Job as it was.
TEST_P(ScreenTapsTest, OpenJobStaysOpenOverAChangedProjectAndListsItsJobs) {
  TwoProjectsWithAJobEach(root_);
  bool opened = false;
  const int status = RunProgram(root_, GetParam(), [&] {
    OnDialog(IDD_OPEN_JOB, [&](DialogDriver& d) {
      opened = true;
      EXPECT_EQ(ListedJobs(d), std::vector<std::string>{});  // no project open yet
      const auto changeTo = [&](const char16_t* project, bool ok) {
        bool asked = false;
        OnDialog(IDD_PROJECT, [&](DialogDriver&) {
          asked = true;
          TapText(project, "ListItem");
          TapText(ok ? u"Ok" : u"Cancel");
        });
        TapText(u"Change Project");
        Settle();
        EXPECT_TRUE(asked);
        EXPECT_TRUE(d.IsOpen()) << "Open Job closed with the Project dialog";
        const std::vector<ShownItem> shown = platform::test::ShownWindows();
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.front().text, "Open Job") << "Open Job is not on top:\n" << Listing();
        EXPECT_TRUE(IsWindowEnabled(d.Window())) << "Open Job takes no taps";
      };
      changeTo(u"North Farm", true);
      EXPECT_EQ(ListedJobs(d), std::vector<std::string>{"Beta"});
      changeTo(u"Mobile", true);
      EXPECT_EQ(ListedJobs(d), std::vector<std::string>{"Alpha"});
      changeTo(u"North Farm", false);
      EXPECT_EQ(ListedJobs(d), std::vector<std::string>{"Alpha"});
      TapText(u"Cancel");
    });
    TapText(u"Unfinished Jobs / Workorders");
    Settle();
    EXPECT_TRUE(Find(u"Field Record Job", "BUTTON")) << "the start page did not come back\n" << Listing();
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(WalkRan());
  EXPECT_TRUE(opened);
  EXPECT_EQ(BoxesSince(0), "");
  EXPECT_TRUE(platform::test::UnscriptedModals().empty()) << testing::PrintToString(platform::test::UnscriptedModals());
}

// A 4 by 4 pixel picture in the BMP format, 24 bits a pixel.
std::string SmallBitmap() {
  std::string b = "BM";
  const auto put = [&b](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  const std::uint32_t pixels = 4 * 4 * 3;
  put(54 + pixels, 4);
  put(0, 4);
  put(54, 4);
  put(40, 4);
  put(4, 4);
  put(4, 4);
  put(1, 2);
  put(24, 2);
  put(0, 4);
  put(pixels, 4);
  put(2835, 4);
  put(2835, 4);
  put(0, 4);
  put(0, 4);
  b.append(pixels, '\x40');
  return b;
}

// The names of the layers Background Layers lists, from the top.
std::vector<std::string> ListedLayers(DialogDriver& d) {
  std::vector<std::string> names;
  auto* list = dynamic_cast<CListCtrl*>(CWnd::FromHandle(d.Control(IDC_BACKGROUND_LIST)));
  if (list == nullptr) return names;
  for (int i = 0; i < list->GetItemCount(); ++i) names.push_back(platform::ToUtf8(list->GetItemText(i, 0).view()));
  return names;
}

// Background Layers' Open offers the logs and batch files, and beside them
// the shapefiles and the images that open as background layers: a shapefile
// and a picture are opened by taps, each from its own file type.
TEST_P(ScreenTapsTest, BackgroundLayersOpenTakesShapefilesAndImages) {
  std::string out;
  ASSERT_TRUE(testing_env::WriteShapefileFromGeoJson(
      u"\\My Documents\\Maps", "north",
      R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"name":"a"},)"
      R"("geometry":{"type":"Polygon","coordinates":[[[-93.3,44.5],[-93.2,44.5],[-93.2,44.6],[-93.3,44.5]]]}}]})",
      true, &out))
      << out;
  testing_env::WriteDeviceFile(u"\\My Documents\\Maps\\photo.bmp", SmallBitmap());
  std::vector<std::string> types;
  const auto chooseFile = [&types](const char16_t* type, const char16_t* file) {
    OnDialog(IDD_FILE_OPEN, [&types, type, file](DialogDriver& d) {
      HWND box = d.Control(IDC_FILE_TYPE);
      types.clear();
      for (int i = 0; i < static_cast<int>(SendMessageW(box, CB_GETCOUNT, 0, 0)); ++i) {
        char16_t text[128] = {};
        SendMessageW(box, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        types.push_back(platform::ToUtf8(CString(text).view()));
      }
      ASSERT_TRUE(ChooseEntry(box, type)) << Listing();
      std::string why;
      ASSERT_TRUE(TapTreePath({u"My Documents", u"Maps", file}, &why)) << why;
      TapControl(u"Ok");
    });
  };
  bool shown = false;
  const int status = RunProgram(root_, GetParam(), [&] {
    // The empty dialog asks for a file at once.
    chooseFile(u"Shape Files (*.shp)", u"north.shp");
    OnDialog(IDD_BACKGROUND_LAYERS, [&](DialogDriver& d) {
      shown = true;
      EXPECT_EQ(ListedLayers(d), std::vector<std::string>{"north.shp"});
      chooseFile(u"Image Files (*.bmp;*.jpg)", u"photo.bmp");
      EXPECT_TRUE(ChooseCommandFromMenu([] { return TapShownId("BUTTON", IDC_LAYER_MENU); }, ID_LAYER_OPEN)) << Listing();
      Settle();
      EXPECT_EQ(ListedLayers(d), (std::vector<std::string>{"photo.bmp", "north.shp"}));
      TapText(u"Ok");
    });
    EXPECT_TRUE(TapText(u"Open Log", "BarButton"));
    Settle();
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(WalkRan());
  EXPECT_TRUE(shown);
  // The browser lists the file types in alphabetical order.
  EXPECT_EQ(types, (std::vector<std::string>{"GPS Log (*.gpl,*.vgp)", "Image Files (*.bmp;*.jpg)", "Mobile Batch (*.pmb)",
                                             "Shape Files (*.shp)"}));
  EXPECT_EQ(BoxesSince(0), "");
  EXPECT_TRUE(platform::test::UnscriptedModals().empty()) << testing::PrintToString(platform::test::UnscriptedModals());
}

// The map window as the window list places it.
std::optional<ShownItem> MapWindow() {
  for (const ShownItem& item : platform::test::ShownWindows())
    if (item.id == kMapCanvasId && item.kind != "MenuItem" && item.rect.right > item.rect.left) return item;
  return std::nullopt;
}

// The measure window when it shows.
CMeasureWnd* ShownMeasureWindow() {
  const std::optional<ShownItem> item = platform::test::FindShown("", u"MeasureWin");
  if (!item) return nullptr;
  return dynamic_cast<CMeasureWnd*>(CWnd::FromHandle(WindowFromPoint(POINT{item->rect.left + 2, item->rect.top + 2})));
}

// The measurement tool's window goes when its page is left (for the job page
// and the settings page) and comes back with the page; in single mode, with
// the map following a moving position, the band's end stays under the
// stylus and the distance is measured to where the stylus is.
TEST_P(ScreenTapsTest, TheMeasureWindowGoesWithItsPageAndTheBandFollowsTheStylus) {
  testing_env::LoopbackServer receiver;
  // North-east, 0.0004 degrees a second: the map moves to keep up.
  std::vector<std::pair<double, double>> track;
  for (int i = 0; i < 30; ++i) track.emplace_back(45.0 + i * 0.0004, -93.0 + i * 0.0004);
  const std::vector<std::string> seconds = testing_env::SplitNmeaSeconds(testing_env::GpsbabelNmea(track));
  ASSERT_GE(seconds.size(), 30u);
  std::vector<std::string> shownOn;
  std::vector<std::string> bands;
  const int status = RunProgram(root_, GetParam(), [&] {
    TapChild(kLogBarWindowId, kCmdPageButton1);
    Settle();
    ASSERT_TRUE(ChooseCommandFromMenu([] { return TapShownId("BUTTON", kCmdToolButton); }, 10)) << Listing();
    Settle();
    const auto note = [&](const char* page) {
      if (platform::test::FindShown("", u"MeasureWin")) shownOn.push_back(page);
    };
    note("map");
    TapChild(kLogBarWindowId, kCmdPageButton1);  // the job page
    Settle();
    note("job");
    TapChild(kLogBarWindowId, kCmdPageButton2);  // the settings page
    Settle();
    note("settings");
    TapChild(kLogBarWindowId, kCmdPageButton1);  // the job page
    Settle();
    TapChild(kLogBarWindowId, kCmdPageButton1);  // the map page again
    Settle();
    note("map again");

    // The receiver's track, a fix a second.
    ASSERT_TRUE(receiver.Accept(20000)) << "the program did not connect to the receiver";
    const std::optional<ShownItem> map = MapWindow();
    ASSERT_TRUE(map) << Listing();
    auto* canvas = dynamic_cast<CMapCanvas*>(
        CWnd::FromHandle(WindowFromPoint(POINT{(map->rect.left + map->rect.right) / 2, (map->rect.top + map->rect.bottom) / 2})));
    ASSERT_NE(canvas, nullptr) << Listing();
    size_t sent = 0;
    const auto nextFix = [&] {
      if (sent >= seconds.size()) return;
      const MapPoint before = canvas->GetVehiclePosition();
      ASSERT_TRUE(receiver.Send(seconds[sent++]));
      EXPECT_TRUE(swept_day::PumpUntil([&] { return !(canvas->GetVehiclePosition() == before); }, 20000)) << "fix " << sent;
    };
    for (int i = 0; i < 3; ++i) nextFix();
    // At 240x320 the drag where it showed, from (60, 220) to (200, 100);
    // elsewhere the same across the map, clear of the measure window.
    const int w = map->rect.right - map->rect.left, h = map->rect.bottom - map->rect.top;
    POINT from{map->rect.left + w * 2 / 5, map->rect.top + h * 4 / 5};
    POINT to{map->rect.left + w * 5 / 6, map->rect.top + h * 3 / 10};
    if (GetParam() == "240x320") from = POINT{60, 220}, to = POINT{200, 100};
    platform::test::AdvanceClock(1000);
    platform::test::StylusDown(from.x, from.y);
    CMapDC* dc = GetMapDC();
    ASSERT_NE(dc, nullptr);
    for (int step = 1; step <= 12; ++step) {
      const POINT at{from.x + (to.x - from.x) * step / 12, from.y + (to.y - from.y) * step / 12};
      platform::test::AdvanceClock(100);
      platform::test::StylusMove(at.x, at.y);
      nextFix();
      platform::PaintPendingWindows();
      // Where the band ends, on the screen, after the fix moved the map.
      CDragTracker* tracker = CDragTracker::GetCurrent();
      CMeasureWnd* measure = ShownMeasureWindow();
      std::string where = tracker ? "" : "no band";
      if (tracker) {
        const RECT band = tracker->GetRect();
        POINT end{0, 0};
        dc->LPtoDP(MapPoint{band.right, band.bottom}, end);
        POINT origin{0, 0};
        ClientToScreen(canvas->GetSafeHwnd(), &origin);
        end.x += origin.x, end.y += origin.y;
        if (std::abs(end.x - at.x) > 2 || std::abs(end.y - at.y) > 2)
          where = "band ends at " + std::to_string(end.x) + "," + std::to_string(end.y) + " for the stylus at " +
                  std::to_string(at.x) + "," + std::to_string(at.y);
      }
      if (!measure || measure->GetText() == u"0.00 ft" || measure->GetText().IsEmpty())
        where += " text \"" + (measure ? platform::ToUtf8(measure->GetText().view()) : std::string("no window")) + "\"";
      if (!where.empty()) bands.push_back("step " + std::to_string(step) + ": " + where);
    }
    platform::test::AdvanceClock(100);
    platform::test::StylusUp(to.x, to.y);
    Settle();
  }, {"--gps-tcp", "127.0.0.1:" + std::to_string(receiver.port())});
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(WalkRan());
  EXPECT_EQ(shownOn, (std::vector<std::string>{"map", "map again"}));
  EXPECT_EQ(bands, std::vector<std::string>{});
  EXPECT_EQ(BoxesSince(0), "");
}

// Without the sync (UseSync off, as it starts) the command bar's Sync button
// is drawn as a disabled command: its picture in the shadow colour over a
// highlight, none of its own colours left, and a tap on it opens nothing.
TEST_P(ScreenTapsTest, TheSyncButtonIsDrawnDisabledWithoutTheSync) {
  std::string colours;
  int shadows = 0;
  const int status = RunProgram(root_, GetParam(), [&] {
    const std::optional<ShownItem> sync = Shown(u"Sync", "BarButton");
    ASSERT_TRUE(sync);
    platform::PaintPendingWindows();
    const platform::Image screen = platform::test::CaptureScreen();
    const COLORREF allowed[] = {GetSysColor(COLOR_BTNFACE) & 0xFFFFFF, GetSysColor(COLOR_BTNSHADOW) & 0xFFFFFF,
                                GetSysColor(COLOR_BTNHIGHLIGHT) & 0xFFFFFF};
    for (int y = sync->rect.top; y < sync->rect.bottom; ++y)
      for (int x = sync->rect.left; x < sync->rect.right; ++x) {
        const COLORREF c = ScreenPixel(screen, x, y);
        shadows += c == allowed[1];
        if (std::find(std::begin(allowed), std::end(allowed), c) == std::end(allowed) && colours.size() < 200)
          colours += std::to_string(x) + "," + std::to_string(y) + " ";
      }
    TapAt(*sync);
    Settle();
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(WalkRan());
  EXPECT_EQ(colours, "") << "pixels of the Sync button in its own colours";
  EXPECT_GT(shadows, 10) << "the greyed picture shows";
  EXPECT_TRUE(platform::test::UnscriptedModals().empty()) << testing::PrintToString(platform::test::UnscriptedModals());
  EXPECT_EQ(BoxesSince(0), "");
}

// Start Guidance with a swath of 30 ft makes the logged paths 30 ft wide, as
// the Path display settings then show it; not 29.999 ft, the width taken to
// metres and back.
TEST_P(ScreenTapsTest, StartGuidanceWithThirtyFeetKeepsThePathThirtyFeetWide) {
  double width = 0.0;
  CString shown;
  const int status = RunProgram(root_, GetParam(), [&] {
    ASSERT_FALSE(IsMetric());
    TapChild(kLogBarWindowId, kCmdPageButton1);
    Settle();
    bool started = false;
    OnDialog(IDD_START_GUIDANCE, [&started](DialogDriver&) {
      started = true;
      EXPECT_TRUE(TypeInto(IDC_SWATH_WIDTH, u"30"));
      TapText(u"Ok");
    });
    ASSERT_TRUE(TapControl(u"Start Guidance")) << Listing();
    Settle();
    ASSERT_TRUE(started);
    width = GetAppSettings()->m_pathDisplay.m_Width;
    OnDialog(IDD_PATH_DISPLAY, [&shown](DialogDriver& d) {
      shown = d.Text(103);
      TapText(u"Cancel");
    });
    TapChild(kLogBarWindowId, kCmdPageButton2);
    Settle();
    TapText(u"Display");
    TapText(u"Path");
    Settle();
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(WalkRan());
  EXPECT_EQ(width, 30.0);
  EXPECT_EQ(shown.Left(2), u"30") << platform::ToUtf8(shown.view());
}

// 93° 15' 0" W and 45° 30' 0" N typed in Enter Coordinates (manual
// coordinates) show as typed when the dialog opens again on that position,
// never with 60 seconds; so do their degrees and minutes.
TEST_P(ScreenTapsTest, EnterCoordinatesShowsAPositionAgainAsItWasTyped) {
  std::vector<std::string> again;
  const int status = RunProgram(root_, GetParam(), [&] {
    const auto form = [](DialogDriver& d, const char16_t* name) {
      EXPECT_TRUE(ChooseEntry(d.Control(CEnterCoordinatesDlg::kForm), name)) << Listing();
    };
    bool typed = false;
    OnDialog(IDD_ENTER_COORDINATES, [&](DialogDriver& d) {
      typed = true;
      form(d, u"Lat/Long --> Deg, Min, Sec");
      const std::pair<UINT, const char16_t*> boxes[] = {
          {CEnterCoordinatesDlg::kLonDmsDeg, u"93"}, {CEnterCoordinatesDlg::kLonDmsMin, u"15"},
          {CEnterCoordinatesDlg::kLonDmsSec, u"0"},  {CEnterCoordinatesDlg::kLatDmsDeg, u"45"},
          {CEnterCoordinatesDlg::kLatDmsMin, u"30"}, {CEnterCoordinatesDlg::kLatDmsSec, u"0"}};
      for (const auto& [id, text] : boxes) EXPECT_TRUE(TypeInto(d.Control(static_cast<int>(id)), text)) << id;
      EXPECT_TRUE(TapCheck(d, CEnterCoordinatesDlg::kWest));
      EXPECT_TRUE(TapCheck(d, CEnterCoordinatesDlg::kNorth));
      TapText(u"Ok");
    });
    ASSERT_TRUE(ChooseFromBar(u"Tools", u"Enter Coordinates")) << Listing();
    Settle();
    ASSERT_TRUE(typed);
    OnDialog(IDD_ENTER_COORDINATES, [&](DialogDriver& d) {
      for (UINT id : {CEnterCoordinatesDlg::kLonDmsDeg, CEnterCoordinatesDlg::kLonDmsMin, CEnterCoordinatesDlg::kLonDmsSec,
                      CEnterCoordinatesDlg::kLatDmsDeg, CEnterCoordinatesDlg::kLatDmsMin, CEnterCoordinatesDlg::kLatDmsSec})
        again.push_back(platform::ToUtf8(d.Text(static_cast<int>(id)).view()));
      form(d, u"Lat/Long --> Deg, Min");
      for (UINT id : {CEnterCoordinatesDlg::kLonDmDeg, CEnterCoordinatesDlg::kLonDmMin, CEnterCoordinatesDlg::kLatDmDeg,
                      CEnterCoordinatesDlg::kLatDmMin})
        again.push_back(platform::ToUtf8(d.Text(static_cast<int>(id)).view()));
      TapText(u"Cancel");
    });
    ASSERT_TRUE(ChooseFromBar(u"Tools", u"Enter Coordinates")) << Listing();
    Settle();
  }, {"--gps-source", "manual"});
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(WalkRan());
  EXPECT_EQ(again, (std::vector<std::string>{"93", "15", "0", "45", "30", "0", "93", "15", "45", "30"}));
  EXPECT_EQ(BoxesSince(0), "");
}

// Each number box of Enter Coordinates, in each of its three forms, opens
// the keyboard with the box's own label as its caption: "Deg.", "Min." or
// "Sec." over its column, never a neighbouring label or a neighbour's number.
TEST_P(ScreenTapsTest, EnterCoordinatesKeyboardsShowEachBoxsOwnLabel) {
  using Dlg = CEnterCoordinatesDlg;
  const struct {
    const char16_t* form;
    std::vector<std::pair<UINT, std::string>> boxes;
  } forms[] = {
      {u"Lat/Long --> Deg", {{Dlg::kLatDeg, "Deg."}, {Dlg::kLonDeg, "Deg."}}},
      {u"Lat/Long --> Deg, Min",
       {{Dlg::kLatDmDeg, "Deg."}, {Dlg::kLatDmMin, "Min."}, {Dlg::kLonDmDeg, "Deg."}, {Dlg::kLonDmMin, "Min."}}},
      {u"Lat/Long --> Deg, Min, Sec",
       {{Dlg::kLatDmsDeg, "Deg."},
        {Dlg::kLatDmsMin, "Min."},
        {Dlg::kLatDmsSec, "Sec."},
        {Dlg::kLonDmsDeg, "Deg."},
        {Dlg::kLonDmsMin, "Min."},
        {Dlg::kLonDmsSec, "Sec."}}},
  };
  std::vector<std::string> wrong;
  size_t tapped = 0;
  const int status = RunProgram(root_, GetParam(), [&] {
    for (const auto& f : forms) {
      OnDialog(IDD_ENTER_COORDINATES, [&](DialogDriver& d) {
        EXPECT_TRUE(ChooseEntry(d.Control(Dlg::kForm), f.form)) << Listing();
        for (const auto& [id, label] : f.boxes) {
          const std::optional<std::string> caption = KeyboardCaptionOf(d.Control(static_cast<int>(id)));
          ++tapped;
          if (caption != label)
            wrong.push_back(platform::ToUtf8(CString(f.form).view()) + ": box " + std::to_string(id) + " shows \"" +
                            caption.value_or("(no keyboard)") + "\", not \"" + label + "\"");
        }
        TapText(u"Cancel");
      });
      ASSERT_TRUE(ChooseFromBar(u"Tools", u"Enter Coordinates")) << Listing();
      Settle();
    }
  }, {"--gps-source", "manual"});
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(WalkRan());
  EXPECT_EQ(tapped, 12u);
  for (const std::string& w : wrong) ADD_FAILURE() << w;
}

// In a sensor job (its sensor set up) the log bar's Go and the Log menu's Go
// are the same command and show the same state: both enabled.
TEST_P(ScreenTapsTest, ASensorJobsGoIsEnabledInTheLogMenuAsOnTheLogBar) {
  testing_env::WriteDeviceFile(u"\\Data\\Registry.pmb",
                               "PMB1\n"
                               "CMD_SETTING \"UserPref\" \"Modules\" 36 NUMBER\n"
                               "CMD_SETTING \"Log\" \"UseAutoName\" 0 NUMBER\n"
                               "CMD_SETTING \"Log\" \"SensorSetup\" 0 NUMBER\n");
  testing_env::WriteDeviceFile(u"\\Data\\VRTSetup.ini",
                               "[SetupDesc]\r\nDesc0=Crop sensor:0\r\n[Setup0]\r\nControllerType=32\r\nControllerPort=1\r\n");
  bool barGo = false;
  int menuGo = -1;
  const int status = RunProgram(root_, GetParam(), [&] {
    OnDialog(IDD_FILE_NEW, [](DialogDriver& d) {
      EXPECT_TRUE(TypeInto(d.Control(IDC_FILE_NAME), u"sensor"));
      EXPECT_TRUE(platform::test::TapShown("TreeItem", u"My Documents")) << Listing();
      TapControl(u"Ok");
    });
    OnDialog(IDD_VRA_LAYERS, [](DialogDriver&) { TapText(u"Ok"); });
    ASSERT_TRUE(TapChild(kJobStartPageId, IDC_JS_NEW_SENSOR)) << Listing();  // New Sensor Job
    Settle();
    const std::optional<ShownItem> go = FindChild(kLogBarWindowId, kCmdStartStop);
    ASSERT_TRUE(go) << Listing();
    barGo = IsWindowEnabled(WindowFromPoint(POINT{(go->rect.left + go->rect.right) / 2, (go->rect.top + go->rect.bottom) / 2}));
    bool opened = false;
    platform::test::ScriptPopupMenu([&](HWND, HMENU menu) {
      opened = true;
      const UINT state = GetMenuState(menu, ID_LOG_GO, MF_BYCOMMAND);
      if (state != static_cast<UINT>(-1)) menuGo = (state & (MF_GRAYED | MF_DISABLED)) ? 0 : 1;
    });
    ASSERT_TRUE(platform::test::TapShown("MenuTitle", u"Log")) << Listing();
    Settle();
    EXPECT_TRUE(opened);
  }, {"C\\Data"});
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(WalkRan());
  EXPECT_TRUE(barGo) << "the log bar's Go is not enabled: the sensor was not set up";
  EXPECT_EQ(menuGo, 1) << "the Log menu's Go (-1: not in the menu, 0: grey)";
}

// In the swapped navigation layout the navigation indicator is as wide as
// the map page, and its close button stands at its right edge, where a tap
// on it ends the navigation.
TEST_P(ScreenTapsTest, TheSwappedNavigationIndicatorsCloseButtonFollowsItsRightEdge) {
  // The indicator has a close button on a large or a landscape screen and
  // swaps with the map on a portrait one: both at 480x640.
  if (GetParam() != "480x640") GTEST_SKIP() << "the swapped indicator has a close button at 480x640 only";
  std::string where;
  bool closed = false;
  const int status = RunProgram(root_, GetParam(), [&] {
    TapChild(kLogBarWindowId, kCmdPageButton1);
    Settle();
    ASSERT_TRUE(ChooseCommandFromMenu([] { return TapShownId("BUTTON", kCmdToolButton); }, 9)) << Listing();
    const std::optional<ShownItem> map = MapWindow();
    ASSERT_TRUE(map) << Listing();
    platform::test::AdvanceClock(1000);
    platform::test::Tap(map->rect.left + (map->rect.right - map->rect.left) * 3 / 4, map->rect.top + 40);
    Settle();
    std::optional<ShownItem> indicator = platform::test::FindShown("", u"NavIndicator");
    ASSERT_TRUE(indicator) << Listing();
    // The indicator's menu: Swap Navigation and Map.
    ASSERT_TRUE(ChooseFromMenu(
        [&] {
          platform::test::AdvanceClock(1000);
          platform::test::Tap(indicator->rect.left + 20, indicator->rect.bottom - 20);
          return true;
        },
        u"Swap Navigation and Map"))
        << Listing();
    Settle();
    indicator = platform::test::FindShown("", u"NavIndicator");
    ASSERT_TRUE(indicator) << Listing();
    std::optional<ShownItem> close;
    bool inIndicator = false;
    for (const ShownItem& item : platform::test::ShownWindows()) {
      if (item.depth == 0) inIndicator = item.text == "NavIndicator";
      else if (inIndicator && item.id == CNavIndicatorWnd::kCloseId) close = item;
    }
    ASSERT_TRUE(close) << Listing();
    if (close->rect.right != indicator->rect.right || close->rect.top != indicator->rect.top)
      where = "close button at " + std::to_string(close->rect.left) + "," + std::to_string(close->rect.top) +
              " in an indicator " + std::to_string(indicator->rect.left) + ".." + std::to_string(indicator->rect.right);
    TapAt(*close);
    Settle();
    closed = !platform::test::FindShown("", u"NavIndicator");
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(WalkRan());
  EXPECT_EQ(where, "");
  EXPECT_TRUE(closed);
}

// A shapefile that GDAL wrote in UTM, without its ".prj", opened from File >
// Layers... by taps: the Shape File Import dialog names the file and its
// shapes, keeps a datum across a change of system, and with UTM, the datum
// and zone 15 north tapped the well lands where it was written.
class ShapeImportWalkTest : public MapDocTest {};

TEST_F(ShapeImportWalkTest, AUtmShapefileOpensFromLayersThroughTheImportDialogByTaps) {
  testing_env::MakeDeviceFolder(u"\\My Documents\\Maps");
  testing_env::WriteDeviceFile(u"\\My Documents\\Maps\\well.geojson",
                               R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"id":1},)"
                               R"("geometry":{"type":"Point","coordinates":[-93.25,44.5]}}]})");
  std::string out;
  ASSERT_EQ(testing_env::RunCommand("cd '" + platform::DeviceToHostPath(u"\\My Documents\\Maps") +
                                        "' && ogr2ogr -f 'ESRI Shapefile' -t_srs EPSG:26915 well.shp well.geojson"
                                        " 2>&1 && rm -f well.prj well.geojson",
                                    &out),
            0)
      << out;
  std::string file, type, keptDatum, listed;
  bool imported = false;
  double lat = 0, lon = 0;
  const int status = RunProgram(root_, "240x320", [&] {
    OnDialog(IDD_FILE_OPEN, [](DialogDriver& d) {
      ASSERT_TRUE(ChooseEntry(d.Control(IDC_FILE_TYPE), u"Shape Files (*.shp)")) << Listing();
      std::string why;
      ASSERT_TRUE(TapTreePath({u"My Documents", u"Maps", u"well.shp"}, &why)) << why;
      TapControl(u"Ok");
    });
    OnDialog(IDD_SHAPE_IMPORT, [&](DialogDriver& d) {
      imported = true;
      file = platform::ToUtf8(d.Text(IDC_IMPORT_FILE).view());
      type = platform::ToUtf8(d.Text(IDC_IMPORT_TYPE).view());
      // A datum chosen under UTM stays chosen under State Plane.
      ASSERT_TRUE(ChooseEntry(d.Control(IDC_COORD_SYSTEM), u"UTM")) << Listing();
      ASSERT_TRUE(ChooseEntry(d.Control(IDC_COORD_DATUM), u"NAD 1927")) << Listing();
      ASSERT_TRUE(ChooseEntry(d.Control(IDC_COORD_SYSTEM), u"State Plane - Metric Units")) << Listing();
      keptDatum = platform::ToUtf8(d.Text(IDC_COORD_DATUM).view());
      ASSERT_TRUE(ChooseEntry(d.Control(IDC_COORD_SYSTEM), u"UTM")) << Listing();
      ASSERT_TRUE(ChooseEntry(d.Control(IDC_COORD_DATUM), u"WGS 1984 / NAD 1983")) << Listing();
      ASSERT_TRUE(ChooseEntry(d.Control(IDC_COORD_ZONE), u"15 Northern Hemisphere")) << Listing();
      TapText(u"Ok");
    });
    OnDialog(IDD_BACKGROUND_LAYERS, [&](DialogDriver& d) {
      auto* list = dynamic_cast<CListCtrl*>(CWnd::FromHandle(d.Control(IDC_BACKGROUND_LIST)));
      if (list && list->GetItemCount() > 0) listed = platform::ToUtf8(list->GetItemText(0, 0).view());
      TapText(u"Ok");
    });
    ASSERT_TRUE(ChooseFromBar(u"File", u"Layers...")) << Listing();
    Settle();
    CLayer* layer = GetMapDocument() ? GetMapDocument()->FindLayerByPath(u"\\My Documents\\Maps\\well.shp") : nullptr;
    ASSERT_NE(layer, nullptr) << Listing();
    ASSERT_EQ(layer->GetObjectCount(), 1);
    CMapObject* well = layer->GetObjects().GetHead()->value;
    well->FirstVertex(false);
    GetMapProjection()->MapToLatLong(well->CurrentVertex()->position, lat, lon);
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(WalkRan());
  EXPECT_TRUE(imported);
  EXPECT_EQ(file, "well.shp");
  EXPECT_EQ(type, "Point data");
  EXPECT_EQ(keptDatum, "NAD 1927");
  EXPECT_EQ(listed, "well.shp");
  EXPECT_NEAR(lat, 44.5, 1e-5);
  EXPECT_NEAR(lon, -93.25, 1e-5);
  EXPECT_TRUE(platform::test::UnscriptedModals().empty()) << testing::PrintToString(platform::test::UnscriptedModals());
}

INSTANTIATE_TEST_SUITE_P(Screens, ScreenTapsTest, ::testing::ValuesIn(ScreenSizes()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return "At" + info.param; });

}  // namespace screen_taps
