// The user's day walked by taps alone, through the program's own start-up,
// at every screen size the program takes: the map page's tools (and Start
// Guidance taken back), a path
// logged from a receiver on a loopback TCP source with the logging buttons,
// Lists, Sync Status, Help, and every edit box of the Device Setup pages
// typed on the on-screen keyboard, stored and read back. Each tap is made
// at the place the list of shown windows gives; nothing is chosen or
// selected in code.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/plotmark_app.h"
#include "foundation/settings/folders.h"
#include "jobs/current/job_neighbours.h"
#include "jobs/current/project.h"
#include "jobs/current/job.h"
#include "mapdoc/layers/layer_neighbours.h"
#include "records/resource_lists.h"
#include "foundation/formats/ini_file.h"
#include "foundation/ui/keyboard_dialog.h"
#include "foundation/ui/file_browser_dialog.h"
#include "foundation/ui/keyboard_typing.h"
#include "guidance/manager/guidance_dialogs.h"
#include "jobs/screens/job_start_page.h"
#include "mapdoc/draw/map_dc.h"
#include "mapdoc/logging/log_bar.h"
#include "mapdoc/logging/log_controller.h"
#include "mapdoc/logs/layer_log_file.h"
#include "mapdoc/logs/log_layer.h"
#include "mapdoc/objects/map_features.h"
#include "mapview/map_canvas.h"
#include "mapview/page/map_page.h"
#include "mapview/page/page_windows.h"
#include "platform/files.h"
#include "platform/hive.h"
#include "platform/registry.h"
#include "platform/ui/help.h"
#include "platform/ui/testhooks.h"
#include "platform/ui/window_list.h"
#include "records/lists_dialog.h"
#include "records/record_dialogs.h"
#include "records/list_dialogs.h"
#include "sync/sync_status_dlg.h"
#include "testing/layout_check.h"
#include "testing/loopback_server.h"
#include "testing/nmea_track.h"
#include "testing/test_env.h"
#include "testing/touch_day.h"
#include "testing/touch_driving.h"
#include "vra/dialogs/device_setup_sheet.h"
#include "vra/dialogs/device_setups_dlg.h"

namespace {

using platform::test::DialogDriver;
using platform::test::ShownItem;
using namespace touch_day;

// Lets the program's timers and what its threads posted run.
void Settle(DWORD ms = 300) { platform::test::AdvanceClock(ms); }

// A dialog that the next tap opens: its script runs inside it, and
// `opened` tells whether it came.
struct ExpectedDialog {
  bool opened = false;
};
void WhenOpens(UINT templateId, ExpectedDialog& expected, std::function<void(DialogDriver&)> script) {
  platform::test::ScriptDialog(templateId, [&expected, script](DialogDriver& d) {
    expected.opened = true;
    script(d);
  });
}


std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the walk needs from the world around the program.
struct Walk {
  testing_env::LoopbackServer* receiver = nullptr;
  std::string root;
};

// ---- the steps of the day ----

bool TapInLogBar(UINT id) { return TapChild(kLogBarWindowId, id); }

// The map window's place on the screen.
std::optional<ShownItem> MapWindow() {
  for (const ShownItem& item : platform::test::ShownWindows())
    if (item.id == kMapCanvasId && item.depth == 2) return item;
  return std::nullopt;
}

// The receiver's track: kPoints seconds north along 93 W.
constexpr int kPoints = 8;
std::vector<std::string> TrackSeconds() {
  return testing_env::SplitNmeaSeconds(testing_env::GpsbabelTrackNmea(kPoints, 0.0001));
}
// Runs the program's timers and what its threads posted until done, for at
// most `ms` of real time.
bool PumpFor(const std::function<bool()>& done, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    platform::test::AdvanceClock(100);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void Logging(Walk& walk) {
  // Automatic file naming off, by its check box: the user names the log.
  ASSERT_TRUE(TapControl(u"Use automatic file naming")) << Listing();
  ExpectedDialog newFile;
  WhenOpens(IDD_FILE_NEW, newFile, [](DialogDriver& d) {
    EXPECT_TRUE(TypeInto(d.Control(IDC_FILE_NAME), u"drive"));
    EXPECT_TRUE(platform::test::TapShown("TreeItem", u"My Documents")) << Listing();
    EXPECT_TRUE(TapControl(u"Ok")) << Listing();
  });
  ASSERT_TRUE(TapChild(kJobStartPageId, IDC_JS_NEW_MAPPING)) << Listing();
  Settle();
  ASSERT_TRUE(newFile.opened);
  // The map page shows with the new log: Path from the log type button's
  // menu, then the bar's Start button.
  ASSERT_TRUE(ChooseCommandFromMenu([] { return TapShownId("BUTTON", kCmdLogTypeButton); }, 2)) << Listing();
  ASSERT_TRUE(TapInLogBar(kCmdStartStop)) << Listing();
  Settle();
  // The receiver sends its track; every fix reaches the log on the card.
  ASSERT_TRUE(walk.receiver->Accept(20000)) << "the program did not connect to the receiver";
  for (const std::string& second : TrackSeconds()) ASSERT_TRUE(walk.receiver->Send(second));
  const std::string log = walk.root + "/My Documents/drive.vgp";
  std::error_code error;
  const auto logged = [&] {
    return std::filesystem::file_size(log, error) >= static_cast<std::uintmax_t>(kLogHeaderSize + kPoints * kLogRecordSize);
  };
  EXPECT_TRUE(PumpFor(logged, 30000)) << std::filesystem::file_size(log, error) << " bytes logged";
  // Stop ends the log.
  ASSERT_TRUE(TapInLogBar(kCmdStartStop)) << Listing();
  Settle();
}

// The map page, by the log bar's first page button; its zoom buttons and
// the tools of its tool button.
void MapTools(Walk&) {
  if (!FindShownId("BUTTON", kCmdZoomIn)) {
    ASSERT_TRUE(TapInLogBar(kCmdPageButton1)) << Listing();
    Settle();
  }
  ASSERT_TRUE(FindShownId("BUTTON", kCmdZoomIn)) << "no map page\n" << Listing();
  CMapDC* dc = GetMapDC();
  ASSERT_NE(dc, nullptr);
  const MapPoint before = dc->GetWindowExt();
  ASSERT_TRUE(TapShownId("BUTTON", kCmdZoomIn)) << Listing();
  Settle();
  const MapPoint zoomedIn = dc->GetWindowExt();
  EXPECT_LT(zoomedIn.X, before.X);
  ASSERT_TRUE(TapShownId("BUTTON", kCmdZoomOut)) << Listing();
  Settle();
  EXPECT_GT(dc->GetWindowExt().X, zoomedIn.X);
  ASSERT_TRUE(TapShownId("BUTTON", kCmdZoomAll)) << Listing();
  Settle();

  const std::optional<ShownItem> map = MapWindow();
  ASSERT_TRUE(map) << Listing();
  const int cx = (map->rect.left + map->rect.right) / 2, cy = (map->rect.top + map->rect.bottom) / 2;
  const int w = map->rect.right - map->rect.left, h = map->rect.bottom - map->rect.top;
  // The zoom tool: a tap off the centre zooms in there, a drag zooms to the
  // rectangle drawn.
  ASSERT_TRUE(ChooseCommandFromMenu([] { return TapShownId("BUTTON", kCmdToolButton); }, 3)) << Listing();
  MapPoint ext = dc->GetWindowExt(), org = dc->GetWindowOrg();
  platform::test::AdvanceClock(1000);
  platform::test::Tap(cx + w / 4, cy);
  Settle();
  EXPECT_LT(dc->GetWindowExt().X, ext.X);
  EXPECT_NE(dc->GetWindowOrg().X, org.X);
  ext = dc->GetWindowExt();
  platform::test::AdvanceClock(1000);
  platform::test::Drag(cx - w / 4, cy - h / 4, cx, cy);
  Settle();
  EXPECT_LT(dc->GetWindowExt().X, ext.X);

  // The measurement tool: its window opens over the page, and two taps on
  // the map measure a line.
  ASSERT_TRUE(ChooseCommandFromMenu([] { return TapShownId("BUTTON", kCmdToolButton); }, 10)) << Listing();
  ASSERT_TRUE(TapShownId("BUTTON", kCmdZoomAll)) << Listing();
  ASSERT_TRUE(TapControl(u"Sum")) << Listing();
  for (const POINT& p : {POINT{cx - w / 4, cy - h / 4}, POINT{cx + w / 4, cy - h / 4}, POINT{cx + w / 4, cy + h / 4}}) {
    platform::test::AdvanceClock(1000);
    platform::test::Tap(p.x, p.y);
  }
  Settle();
  const std::optional<ShownItem> measure = platform::test::FindShown("", u"MeasureWin");
  ASSERT_TRUE(measure) << Listing();
  POINT inside{measure->rect.left + 2, measure->rect.top + 2};
  auto* window = dynamic_cast<CMeasureWnd*>(CWnd::FromHandle(WindowFromPoint(inside)));
  ASSERT_NE(window, nullptr);
  EXPECT_NE(window->GetText(), u"0.00 ft");
  // Start Guidance, from the guidance strip over the map, taken back by
  // Cancel: the map stays where the user had it.
  const MapPoint extent = dc->GetWindowExt(), corner = dc->GetWindowOrg();
  ExpectedDialog guidance;
  WhenOpens(IDD_START_GUIDANCE, guidance, [](DialogDriver&) { EXPECT_TRUE(TapControl(u"Cancel")) << Listing(); });
  ASSERT_TRUE(TapControl(u"Start Guidance")) << Listing();
  Settle();
  EXPECT_TRUE(guidance.opened);
  EXPECT_EQ(dc->GetWindowExt().X, extent.X);
  EXPECT_EQ(dc->GetWindowOrg().X, corner.X);
  EXPECT_EQ(dc->GetWindowOrg().Y, corner.Y);
  // Back to the pointer tool, which takes the measure window away.
  ASSERT_TRUE(ChooseCommandFromMenu([] { return TapShownId("BUTTON", kCmdToolButton); }, 2)) << Listing();
  EXPECT_FALSE(platform::test::FindShown("", u"MeasureWin")) << Listing();
}

// The settings page's group and one of its items.
void OpenSettingsItem(const char16_t* group, const char16_t* item) {
  if (!platform::test::FindShown("BUTTON", group)) {
    if (platform::test::FindShown("BUTTON", u"Back")) {
      ASSERT_TRUE(TapControl(u"Back"));
    } else {
      ASSERT_TRUE(TapInLogBar(kCmdPageButton2)) << Listing();
    }
    Settle();
  }
  ASSERT_TRUE(TapControl(group)) << Listing();
  Settle();
  ASSERT_TRUE(TapControl(item)) << Listing();
  Settle();
}

// Lists: the settings page's Resources group, then its Lists item; Crops,
// tapped in it, opens by Add / Edit, where New makes a crop of a commodity
// chosen from its drop-down list; Ok closes each.
void Lists(Walk&) {
  ExpectedDialog lists, crops, crop;
  CString name;
  WhenOpens(IDD_LISTS, lists, [&](DialogDriver&) {
    ASSERT_TRUE(TapListEntry(u"Crops")) << Listing();
    WhenOpens(IDD_ADD_EDIT, crops, [&](DialogDriver&) {
      WhenOpens(IDD_CROP, crop, [&](DialogDriver& c) {
        ASSERT_TRUE(TapComboEntry(c.Control(102), u"Wheat")) << Listing();
        name = c.Text(103);
        EXPECT_NE(name.Find(u"Wheat"), -1) << name;
        EXPECT_TRUE(TapControl(u"Ok")) << Listing();
      });
      ASSERT_TRUE(TapControl(u"New")) << Listing();
      EXPECT_TRUE(crop.opened);
      EXPECT_TRUE(platform::test::FindShown("TreeItem", name)) << Listing();
      EXPECT_TRUE(TapControl(u"Ok")) << Listing();
    });
    ASSERT_TRUE(TapControl(u"Add / Edit")) << Listing();
    EXPECT_TRUE(crops.opened);
    EXPECT_TRUE(TapControl(u"Ok")) << Listing();
  });
  OpenSettingsItem(u"Resources", u"Lists");
  EXPECT_TRUE(lists.opened) << Listing();
}

// Sync Status, from the command bar's Sync button; its Ok closes it.
void SyncStatus(Walk&) {
  ExpectedDialog status;
  WhenOpens(CSyncStatusDlg::kTemplateId, status, [](DialogDriver&) {
    for (const char16_t* text : {u"Queued files", u"Received files", u"Update Resources/Workorders"})
      EXPECT_TRUE(platform::test::FindShown("", text)) << Listing();
    EXPECT_TRUE(TapControl(u"Ok")) << Listing();
  });
  ASSERT_TRUE(platform::test::TapShown("BarButton", u"Sync")) << Listing();
  Settle();
  EXPECT_TRUE(status.opened);
}

// Help Topics from the File menu: a topic tapped in the contents shows its
// text, which a drag scrolls; Close ends the viewer.
void Help(Walk&) {
  ExpectedDialog help;
  WhenOpens(platform::kHelpViewerTemplateId, help, [](DialogDriver& d) {
    const CString first = d.Text(platform::kHelpTextId);
    ASSERT_TRUE(TapListEntry(u"Batch commands")) << Listing();
    const CString logging = d.Text(platform::kHelpTextId);
    EXPECT_NE(logging, first);
    const int before = GetScrollPos(d.Control(platform::kHelpScrollId), SB_CTL);
    RECT text{0, 0, 0, 0};
    GetWindowRect(d.Control(platform::kHelpTextId), &text);
    const int x = (text.left + text.right) / 2;
    platform::test::AdvanceClock(1000);
    platform::test::Drag(x, text.bottom - 10, x, text.top + 10);
    // Where the topic runs past its window, the drag brings on what follows.
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    GetScrollInfo(d.Control(platform::kHelpScrollId), SB_CTL, &info);
    if (info.nMax - info.nMin + 1 > static_cast<int>(info.nPage)) {
      EXPECT_GT(info.nPos, before) << "the drag did not scroll the text";
    }
    EXPECT_TRUE(TapControl(u"Close")) << Listing();
  });
  ASSERT_TRUE(ChooseFromBar(u"File", u"Help Topics")) << Listing();
  Settle();
  EXPECT_TRUE(help.opened);
}

// The Device Setup pages' edit boxes: the page's tab, the box, what the
// user types, and the key that keeps it.
struct SetupBox {
  const char16_t* page;
  int id;
  const char16_t* typed;
  const char* key;
  const char* stored;
};
const SetupBox kSetupBoxes[] = {
    {u"General", 101, u"Sprayer 2", nullptr, nullptr},
    {u"Map", 101, u"100", "DefaultRate", "100.000000"},
    {u"Map", 201, u"2.5", "ConvertMapUnits", "2.500000"},
    {u"Map", 202, u"3", "ConvertCtrlUnits", "3.000000"},
    {u"Map", 203, u"-1.25", "MapRateAdjustment", "-1.250000"},
    {u"Applicator", 101, u"1.5", "FeedDelay", "1.500000"},
    {u"Applicator", 102, u"100", "FollowingDist", "100.000000"},
    {u"Applicator", 103, u"18.5", "SwathWidth", "18.500000"},
    {u"Notes", 101, u"seed rows", "Notes", "seed rows"},
};

// Device Setup from the settings page's Logging group: a new controller
// setup, its type chosen from the drop-down list, every edit box of its
// pages typed on the keyboard, stored by Ok; opened again by a tap on its
// entry and Edit, the pages show what was typed.
void DeviceSetup(Walk&) {
  ExpectedDialog setups, sheet;
  WhenOpens(IDD_DEVICE_SETUPS, setups, [&](DialogDriver&) {
    ASSERT_TRUE(TapControl(u"Controllers")) << Listing();
    WhenOpens(IDD_DEVICE_GENERAL, sheet, [](DialogDriver& d) {
      for (const SetupBox& box : kSetupBoxes) {
        SCOPED_TRACE(platform::ToUtf8(std::u16string_view(box.typed)));
        ASSERT_TRUE(platform::test::TapTab(box.page)) << Listing();
        EXPECT_TRUE(TypeInto(d.Control(box.id), box.typed)) << "no keyboard\n" << Listing();
        EXPECT_EQ(d.Text(box.id), box.typed);
        if (box.id == 101 && CString(box.page) == u"General") {
          // The controller's type, from the list that drops down under its box.
          ASSERT_TRUE(TapComboEntry(d.Control(201), u"Mid-Tech")) << Listing();
          EXPECT_EQ(d.Text(201), u"Mid-Tech");
        }
      }
      EXPECT_TRUE(TapControl(u"Ok")) << Listing();
    });
    ASSERT_TRUE(TapControl(u"&New")) << Listing();
    EXPECT_TRUE(sheet.opened);
    EXPECT_TRUE(platform::test::FindShown("ListItem", u"Sprayer 2")) << Listing();
    EXPECT_TRUE(TapControl(u"Ok")) << Listing();
  });
  OpenSettingsItem(u"Logging", u"Device Setup");
  ASSERT_TRUE(setups.opened);

  // Read back through the same windows.
  ExpectedDialog again, edit;
  WhenOpens(IDD_DEVICE_SETUPS, again, [&](DialogDriver&) {
    ASSERT_TRUE(TapControl(u"Controllers")) << Listing();
    ASSERT_TRUE(platform::test::TapShown("ListItem", u"Sprayer 2")) << Listing();
    WhenOpens(IDD_DEVICE_GENERAL, edit, [](DialogDriver& d) {
      EXPECT_EQ(d.Text(201), u"Mid-Tech");
      for (const SetupBox& box : kSetupBoxes) {
        SCOPED_TRACE(platform::ToUtf8(std::u16string_view(box.typed)));
        ASSERT_TRUE(platform::test::TapTab(box.page)) << Listing();
        if (box.key && std::string(box.key) != "Notes") {
          EXPECT_DOUBLE_EQ(std::stod(platform::ToUtf8(d.Text(box.id).view())), std::stod(box.stored));
        } else {
          EXPECT_EQ(d.Text(box.id), box.typed);
        }
      }
      EXPECT_TRUE(TapControl(u"Cancel")) << Listing();
    });
    ASSERT_TRUE(TapControl(u"&Edit")) << Listing();
    EXPECT_TRUE(edit.opened);
    EXPECT_TRUE(TapControl(u"Cancel")) << Listing();
  });
  OpenSettingsItem(u"Logging", u"Device Setup");
  EXPECT_TRUE(again.opened);
}

const struct {
  const char* name;
  void (*run)(Walk&);
} kDay[] = {
    {"logging", Logging},
    {"the map page's tools", MapTools},
    {"Lists", Lists},
    {"Sync Status", SyncStatus},
    {"Help", Help},
    {"Device Setup", DeviceSetup},
};

// Runs the day inside the program's own message loop, then closes the main
// window as the user ends the program.
std::function<void()> g_day;
void RunTheDay(HWND, UINT, UINT_PTR, DWORD) {
  if (std::function<void()> day = std::move(g_day)) {
    g_day = nullptr;
    day();
  }
  if (AfxGetMainWnd()) PostMessageW(AfxGetMainWnd()->GetSafeHwnd(), WM_CLOSE, 0, 0);
}

// Once the program's start-up is done (it listens for a second start on its
// socket just before its message loop), the day is posted to the
// user-interface thread as a timer message, which that loop runs.
class DayStarter {
 public:
  DayStarter(const std::string& root, DWORD uiThread)
      : thread_([this, socket = root + "/Windows/plotmark.sock", uiThread] {
          for (int waited = 0; waited < 120000 && !stop_; waited += 10) {
            if (std::filesystem::exists(socket)) {
              PostThreadMessageW(uiThread, WM_TIMER, 0, reinterpret_cast<LPARAM>(&RunTheDay));
              return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
        }) {}
  ~DayStarter() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class TouchWalkTest : public DeviceTest, public ::testing::WithParamInterface<SIZE> {};

TEST_P(TouchWalkTest, TheDayByTaps) {
  const SIZE size = GetParam();
  // The default project, named in the registry (the hive as the program
  // reads it), with a client, a farm and a field.
  ASSERT_TRUE(touch_day::StoreDefaultProjectWithOneField());
  testing_env::MakeDeviceFolder(u"\\Windows");
  platform::RegWriteString(HKEY_LOCAL_MACHINE, CString(kRecordKeepingKey), CString(kRootDirValue), u"\\KSPMData");
  platform::RegWriteString(HKEY_LOCAL_MACHINE, CString(kRecordKeepingKey), CString(kCurProjectValue), u"10000000");
  testing_env::WriteDeviceFile(u"\\Windows\\Registry.reg", platform::FormatRegistryHive());
  testing_env::LoopbackServer receiver;
  testing_env::MakeDeviceFolder(u"\\Data");
  // Field records, variable rate and mapping, and the sync.
  testing_env::WriteDeviceFile(u"\\Data\\Registry.pmb",
                               "PMB1\n"
                               "CMD_SETTING \"UserPref\" \"Modules\" 37 NUMBER\n"
                               "CMD_SETTING \"Sync\" \"UseSync\" 1 NUMBER\n"
                               "CMD_SETTING \"Log\" \"RecordingTime\" 0 NUMBER\n"
                               "CMD_SETTING \"Log\" \"RecordingDist\" 0 NUMBER\n");
  Walk walk{&receiver, root_};
  g_day = [&] {
    for (const auto& step : kDay) {
      SCOPED_TRACE(step.name);
      const size_t unscripted = platform::test::UnscriptedModals().size();
      step.run(walk);
      // Every window the step opened was one it expected and drove.
      for (size_t i = unscripted; i < platform::test::UnscriptedModals().size(); ++i)
        ADD_FAILURE() << "opened unexpectedly: " << platform::test::UnscriptedModals()[i];
      if (::testing::Test::HasFatalFailure()) break;
    }
  };
  DayStarter starter(root_, GetCurrentThreadId());
  const int status = RunPlotmark({"--headless", "--root", root_, "--screen",
                                  std::to_string(size.cx) + "x" + std::to_string(size.cy), "--gps-tcp",
                                  "127.0.0.1:" + std::to_string(receiver.port()), "C\\Data"});
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(g_day) << "the start-up never ended";

  // What the day stored, read back from the device root.
  CLogLayer back(nullptr, kLayerLog);
  back.SetFilePath(u"\\My Documents\\drive.vgp");
  CLayerLogFile& file = back.GetLogFile();
  file.SetPath(u"\\My Documents\\drive.vgp");
  ASSERT_TRUE(file.Open());
  ASSERT_TRUE(file.ReadRecords(back));
  EXPECT_EQ(file.GetReadReport().badRecords, 0);
  EXPECT_EQ(back.CountObjects(kObjectPath), 1);
  int vertices = 0;
  for (CMapObject* object : back.GetObjects())
    for (object->FirstVertex(false); object->HasVertex(); object->NextVertex()) ++vertices;
  EXPECT_EQ(vertices, kPoints);
  file.Close();
  // The device setup, as its file holds it.
  std::string setups;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_))
    if (entry.path().filename() == "VRTSetup.ini") setups = ReadText(entry.path());
  EXPECT_NE(setups.find("Sprayer 2"), std::string::npos) << setups;
  EXPECT_NE(setups.find("ControllerType=11"), std::string::npos) << setups;
  for (const SetupBox& box : kSetupBoxes)
    if (box.key) {
      EXPECT_NE(setups.find(std::string(box.key) + "=" + box.stored), std::string::npos) << box.key << "\n" << setups;
    }
  // The new crop, in the project's lists, which xmllint reads.
  const std::string lists = root_ + "/KSPMData/10000000.prj/resource.vls";
  std::string lint;
  EXPECT_EQ(testing_env::RunCommand("xmllint --noout '" + lists + "' 2>&1", &lint), 0) << lint;
  EXPECT_NE(ReadText(lists).find("Wheat"), std::string::npos);
}

std::string SizeName(const ::testing::TestParamInfo<SIZE>& info) {
  return std::to_string(info.param.cx) + "x" + std::to_string(info.param.cy);
}
INSTANTIATE_TEST_SUITE_P(EveryScreen, TouchWalkTest, ::testing::ValuesIn(testing_env::kScreenSizes), SizeName);

}  // namespace
