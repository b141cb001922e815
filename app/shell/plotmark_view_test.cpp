/*
 * Drives a real main window on a simulated screen and checks what a user or another part of the
 * program would notice: which page shows, what the menus hold, what goes out on the bus, which
 * pixels the command bar draws. The fixture sets the screen size and GPS source, then builds and
 * sets up a fresh view for each test. Tests act through window messages, bus messages, taps or
 * direct calls, and read the result from the view, from a listener that records bus traffic, or
 * from captured pictures. Modal dialogs and message box answers are scripted before the action
 * that opens them. Where a test depends on the screen size or on first drawing, it destroys the
 * fixture's view and builds another after changing the conditions.
 */
#include "app/shell/plotmark_view.h"

#include "app/shell/composition.h"
#include "foundation/formats/ini_file.h"
#include "foundation/hooks/hook_slot.h"
#include "mapdoc/logs/log_layer.h"
#include "platform/files.h"
#include "testing/touch_driving.h"
#include "vra/vra_log_controller.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "app/shell/app_startup.h"
#include "app/shell/command_line.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/app_settings.h"
#include "foundation/settings/editions.h"
#include "foundation/settings/modules.h"
#include "foundation/settings/settings_store.h"
#include "foundation/ui/artwork.h"
#include "foundation/timers/timer_service.h"
#include "mapdoc/logging/log_bar.h"
#include "mapdoc/mapdoc_test_env.h"
#include "platform/files.h"
#include "platform/ui/help.h"
#include "platform/ui/testhooks.h"
#include "positioning/gps/gps_receiver.h"
#include "positioning/gps/gps_simulator.h"
#include "sync/service_sync.h"
#include "sync/sync_status_dlg.h"
#include "testing/test_env.h"

namespace {

// Pixels lie row by row, so with a width of 480 the point (3, 2) is element 2 * 480 + 3 = 963. The
// mask drops the top byte, which lets callers compare with a plain 0xRRGGBB value. Nothing is
// range-checked here; the caller keeps x and y inside the picture.
std::uint32_t Pixel(const platform::Image& image, int x, int y) {
  return image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)] & 0xFFFFFF;
}
using platform::test::DialogDriver;
using platform::test::ScriptDialog;

struct Sent {
  int message, code;
  std::intptr_t data;
};

// Records bus traffic in order of arrival. Declaring one is enough to start listening, so a test
// creates it just before the action it watches, or clears `sent` to forget what came earlier.
class Spy : public CMessageBusListener {
 public:
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override {
    // Only the exact pair BusGps with BusGpsFix is dropped, so position fixes cannot disturb a
    // check that nothing was sent. Other BusGps codes still get through, among them BusGpsLost,
    // which the GPS source test looks for.
    if (message != BusGps || code != BusGpsFix) sent.push_back({message, code, data});
    return false;
  }
  // Gives the position of the first exact match, so two results can be compared to prove which
  // message came first. A missing message gives -1, which is why callers test for 0 or more.
  int Index(int message, int code, std::intptr_t data) const {
    for (size_t i = 0; i < sent.size(); ++i)
      if (sent[i].message == message && sent[i].code == code && sent[i].data == data) return static_cast<int>(i);
    return -1;
  }
  std::vector<Sent> sent;
};

class PlotmarkViewTest : public MapDocTest {
 protected:
  void SetUp() override {
    MapDocTest::SetUp();
    // Timers and module switches are cleared before the view exists, because Setup registers
    // timers of its own and a reset after it would take those away.
    ResetClientTimers();
    ResetModuleSwitches();
    platform::SetScreenSize(480, 640);
    // Source 1 is the simulator, 2 manual coordinates and 0 the receiver. It must be chosen before
    // Setup, which already starts the GPS source.
    Settings().m_gpsPort.m_Source = 2;  // no receiver port in these tests
    view = std::make_unique<CPlotmarkView>();
    view->Setup();
  }
  void TearDown() override {
    // The view goes first, while the settings and folders of the base fixture still stand; the
    // shared timers and switches are reset only once nothing uses them.
    view.reset();
    ResetClientTimers();
    ResetModuleSwitches();
    ResetScreenFlags();
    MapDocTest::TearDown();
  }
  // The index counts from 0 along the menu bar: the tests use 1 for the tools, 2 for the pages and
  // 3 for logging.
  HMENU Popup(int index) { return GetSubMenu(view->GetMenu(), index); }
  // A separator has the id 0, so the zeros in the expected lists below check where the separators
  // stand as well as the order of the commands.
  std::vector<UINT> Ids(HMENU menu) {
    std::vector<UINT> ids;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) ids.push_back(GetMenuItemID(menu, i));
    return ids;
  }
  // Looks at the greyed bit alone. The state is the one last stored in the menu, so a test calls
  // UpdateMenuStates before asking.
  bool Enabled(HMENU menu, UINT id) { return !(GetMenuState(menu, id, MF_BYCOMMAND) & MF_GRAYED); }
  bool Checked(HMENU menu, UINT id) { return GetMenuState(menu, id, MF_BYCOMMAND) & MF_CHECKED; }
  std::unique_ptr<CPlotmarkView> view;
};

TEST_F(PlotmarkViewTest, SetupBuildsTheBarAndThreePagesAndThePagesFollowTheBus) {
  ASSERT_NE(view->GetLogBar(), nullptr);
  CWnd* pages[] = {view->GetJobStartPage(), view->GetMapPage(), view->GetSettingsMenu()};
  for (CWnd* page : pages) ASSERT_TRUE(page && page->GetSafeHwnd());
  EXPECT_EQ(view->GetCurrentPage(), 0);
  EXPECT_TRUE(pages[0]->IsWindowVisible());
  EXPECT_FALSE(pages[1]->IsWindowVisible());
  // The bar takes 50 pixels at the bottom of a large screen; the pages stand above it.
  RECT bar{}, page{}, client{};
  GetWindowRect(view->GetLogBar()->GetSafeHwnd(), &bar);
  // The map page is hidden at this moment, yet its rectangle must already be right: layout covers
  // all the pages, not just the visible one. On the 640-pixel screen the bar starts at 590 and the
  // page ends at 589, which leaves one pixel row between them.
  GetWindowRect(pages[1]->GetSafeHwnd(), &page);
  view->GetClientRect(&client);
  EXPECT_EQ(bar.bottom - bar.top, 50);
  EXPECT_EQ(page.bottom, bar.top - 1);
  // The view starts on page 0, so every number in this order is a real change and the last one
  // returns to the first page.
  for (int shown : {1, 5, 0}) {
    SCOPED_TRACE(shown);
    CMessageBus::Send(BusShowPage, shown, 0);
    EXPECT_EQ(view->GetCurrentPage(), shown);
    const int pageNumbers[] = {BusShowJobPage, BusShowMapPage, BusShowSettingsPage};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pages[i]->IsWindowVisible() != FALSE, pageNumbers[i] == shown);
    EXPECT_EQ(GetFocus(), view->GetSafeHwnd());  // hardware keys reach the view on every page
  }
}

// Start-up puts the help file where Help Topics looks, and the command opens
// it in the help viewer with its contents; the help's command line names
// every option the program takes.
TEST_F(PlotmarkViewTest, HelpTopicsShowsTheInstalledHelpFileInTheViewer) {
  InstallHelpFile();
  const CString path = GetHelpFilePath();
  std::string installed;
  ASSERT_TRUE(platform::ReadWholeFile(path, installed));
  EXPECT_EQ(installed, BuiltInHelpFile());
  const std::string usage = ProgramUsage();
  // Each option runs from its two dashes to the next space or line end, so "--name value" gives
  // "--name". The search resumes two characters on, past the dashes just found. An option at the
  // very end of the text is taken whole, since substr stops at the end of the string.
  for (size_t at = usage.find("--"); at != std::string::npos; at = usage.find("--", at + 2)) {
    const std::string option = usage.substr(at, usage.find_first_of(" \n", at) - at);
    if (option != "--help") { EXPECT_NE(installed.find(option), std::string::npos) << option; }
  }

  bool shown = false;
  // The script has to be in place before the command is sent, because the viewer runs inside that
  // SendMessageW call and returns only after IDOK is pressed. `shown` proves that the script
  // really ran; without it a viewer that never opened would skip all these checks unnoticed.
  ScriptDialog(platform::kHelpViewerTemplateId, [&](DialogDriver& d) {
    shown = true;
    auto* contents = static_cast<CListBox*>(CWnd::FromHandle(d.Control(platform::kHelpContentsId)));
    std::vector<CString> titles(static_cast<size_t>(contents->GetCount()));
    for (size_t i = 0; i < titles.size(); ++i) contents->GetText(static_cast<int>(i), titles[i]);
    for (const char16_t* topic : {u"The main window and its pages", u"Logging", u"Jobs", u"Variable rate",
                                  u"Guidance", u"Sync and the vehicle link", u"Batch commands", u"The command line"})
      EXPECT_NE(std::find(titles.begin(), titles.end(), CString(topic)), titles.end()) << CString(topic);
    // The titles were copied row by row, so the position found here is also the list row to tap.
    const int batch = static_cast<int>(std::find(titles.begin(), titles.end(), CString(u"Batch commands")) - titles.begin());
    ASSERT_TRUE(touch_day::ChooseEntryAt(d.Control(platform::kHelpContentsId), batch)) << touch_day::Listing();
    EXPECT_NE(d.Text(platform::kHelpTextId).Find(u"CMD_SCOUT_NEWLOG"), -1);
    // The picture goes to PLOTMARK_GALLERY_DIR when it is set (docs/ keeps one).
    const char* dir = std::getenv("PLOTMARK_GALLERY_DIR");
    EXPECT_TRUE(platform::test::SaveScreenPng((dir && *dir ? std::string(dir) : root_) + "/help_viewer_480x640.png"));
    d.Press(IDOK);
  });
  SendMessageW(view->GetSafeHwnd(), WM_COMMAND, ID_HELP_TOPICS, 0);
  EXPECT_TRUE(shown);
  EXPECT_TRUE(platform::test::MessageBoxes().empty());

  // A help file of the user's own is kept at the next start.
  ASSERT_TRUE(platform::WriteFileAtomically(path, "<h1>Ours</h1>", 13));
  InstallHelpFile();
  ASSERT_TRUE(platform::ReadWholeFile(path, installed));
  EXPECT_EQ(installed, "<h1>Ours</h1>");
}

TEST_F(PlotmarkViewTest, EveryExitRoadClosesTheLayersThenTheProgramOnce) {
  Spy spy;
  SendMessageW(view->GetSafeHwnd(), WM_CLOSE, 0, 0);
  const int close = spy.Index(BusCommand, BusCmdFile, 4);
  const int closing = spy.Index(BusApp, BusAppClosing, 0);
  ASSERT_GE(close, 0);
  // `close` is known to be 0 or more, so this also proves that the closing message was sent: a
  // missing one would give -1.
  EXPECT_GT(closing, close);
  EXPECT_TRUE(view->IsClosed());
  EXPECT_FALSE(view->GetSafeHwnd());
  spy.sent.clear();
  // The list was just cleared, so anything the second exit put on the bus would show up here.
  view->OnFileExit();  // a second road does nothing more
  EXPECT_TRUE(spy.sent.empty());
}

// The console edition goes back to its menu program when the program ends.
TEST_F(PlotmarkViewTest, TheConsoleEditionStartsItsMenuProgramAtExit) {
  const std::string menu = platform::DeviceToHostPath(u"\\FlashFx Disk\\Zephal\\menu.exe");
  const std::string said = root_ + "/menu-arguments.txt";
  testing_env::MakeDeviceFolder(u"\\FlashFx Disk\\Zephal");
  // A shell script stands in for the menu program and writes its arguments to a file the test can
  // read. The stream is a temporary, closed at the end of this statement, so the script is
  // complete on disk before it gets its execute permission and is started.
  std::ofstream(menu) << "#!/bin/sh\necho \"$@\" > '" << said << "'\n";
  ASSERT_EQ(chmod(menu.c_str(), 0700), 0);
  auto read = [&] {
    std::ifstream in(said);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  SetProgramName(u"Velmora Plotmark - Zephal");
  SendMessageW(view->GetSafeHwnd(), WM_CLOSE, 0, 0);
  // The name is put back before the assertion, because a failing ASSERT leaves the test at once
  // and the changed name would carry over to later tests.
  ResetProgramName();
  ASSERT_TRUE(view->IsClosed());
  std::string arguments;
  // The menu program is a process of its own and may write after the window has closed. The file
  // is polled every 20 ms, up to 250 times or about five seconds, and the wait ends as soon as
  // there is text.
  for (int waited = 0; waited < 5000 && arguments.empty(); waited += 20) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    arguments = read();
  }
  EXPECT_EQ(arguments, "2\n");
}

TEST_F(PlotmarkViewTest, TheExitCommandAndTheConfirmedCloseSquareExit) {
  // The answer No comes first because it must leave the window open; the same view can then be
  // asked again and closed with Yes.
  platform::test::AnswerMessageBox(IDNO);
  SendMessageW(view->GetSafeHwnd(), WMU_CONFIRM_EXIT, 0, 0);
  EXPECT_FALSE(view->IsClosed());
  ASSERT_FALSE(platform::test::MessageBoxes().empty());
  EXPECT_EQ(platform::test::MessageBoxes().back().text, CString(u"Are you sure you wish to exit?"));
  platform::test::AnswerMessageBox(IDYES);
  SendMessageW(view->GetSafeHwnd(), WMU_CONFIRM_EXIT, 0, 0);
  EXPECT_TRUE(view->IsClosed());
}

TEST_F(PlotmarkViewTest, TheGpsSourceSwitchesBetweenSimulatorManualAndReceiver) {
  Spy spy;
  Settings().m_gpsPort.m_Source = 1;
  view->StartGpsSource();
  ASSERT_NE(view->GetSimulator(), nullptr);
  EXPECT_TRUE(view->GetSimulator()->IsRunning());
  // The receiver object exists even while the simulator is the source; it is merely closed. The
  // simulator object, in contrast, is gone whenever another source is chosen.
  EXPECT_TRUE(view->GetReceiver()->IsClosed());
  EXPECT_GE(spy.Index(BusCommand, BusCmdSelectTool, 1), 0);
  EXPECT_GE(spy.Index(BusGps, BusGpsLost, 0), 0);

  spy.sent.clear();
  Settings().m_gpsPort.m_Source = 2;
  view->StartGpsSource();
  EXPECT_EQ(view->GetSimulator(), nullptr);
  EXPECT_GE(spy.Index(BusCommand, BusCmdSelectTool, 8), 0);
  // Manual coordinates: its tool and Enter Coordinates are enabled on every page.
  CMessageBus::Send(BusShowPage, BusShowJobPage, 0);
  HMENU tools = Popup(1);
  view->UpdateMenuStates(tools);
  EXPECT_TRUE(Enabled(tools, ID_MANUAL_TOOL));
  EXPECT_TRUE(Enabled(tools, ID_ENTER_COORDINATES));
  EXPECT_FALSE(Enabled(tools, ID_ZOOM_IN));  // map tools only on the map page

  // The simulator is started again on purpose. It was already gone under manual coordinates, so
  // only a switch straight from a running simulator shows that choosing the receiver removes it.
  Settings().m_gpsPort.m_Source = 1;
  view->StartGpsSource();
  Settings().m_gpsPort.m_Source = 0;
  view->StartGpsSource();
  EXPECT_EQ(view->GetSimulator(), nullptr);
  CMessageBus::Send(BusShowPage, BusShowMapPage, 0);
  view->UpdateMenuStates(tools);
  EXPECT_FALSE(Enabled(tools, ID_MANUAL_TOOL));
  EXPECT_TRUE(Enabled(tools, ID_ZOOM_IN));
}

TEST_F(PlotmarkViewTest, AnNmeaOutputPortThatDoesNotOpenIsReportedOncePerStart) {
  Settings().m_gpsPort.m_OutputNMEA = true;
  Settings().m_gpsPort.m_OutPort = 7;  // no such device
  Settings().m_gpsPort.m_Source = 1;
  // Message boxes accumulate in the list, so the test counts from the number already there: one
  // more after the first start, two more after the second.
  const size_t before = platform::test::MessageBoxes().size();
  view->StartGpsSource();
  ASSERT_EQ(platform::test::MessageBoxes().size(), before + 1);
  EXPECT_EQ(platform::test::MessageBoxes().back().text, CString(u"Unable to open comm port for output of NMEA data."));
  EXPECT_EQ(view->GetNmeaOutputPort(), nullptr);
  EXPECT_TRUE(view->GetSimulator()->IsRunning());  // the source starts without output
  view->StartGpsSource();
  EXPECT_EQ(platform::test::MessageBoxes().size(), before + 2);
}

// A variable-rate log makes the main window's Log menu the rate log menu
// for its kind through the hook start-up installs.
TEST_F(PlotmarkViewTest, AVariableRateLogShowsTheRateLogMenuOfItsKind) {
  RunInstallStep({"InstallProgramHooks", InstallProgramHooks, nullptr});
  CIniFile setups(u"\\VRTSetup.ini");
  // The hook is about to point at the local `setups`, so its earlier value is kept here and put
  // back by Restore before `setups` goes out of scope.
  HookScope hooks{PM_HOOK(VrtSetupIni)};
  SetVrtSetupIni(&setups);
  Settings().m_rateLogging.m_VRASetup = -1;
  Settings().m_rateLogging.m_SensorSetup = -1;
  testing_env::MakeDeviceFolder(u"\\Logs");
  CLogLayer layer(nullptr, kLayerLog);
  layer.SetFilePath(u"\\Logs\\rate.vgp");
  layer.CreateLogFiles();
  struct Case {
    int mode;
    std::vector<UINT> setup;
  };
  const Case cases[] = {{kRateSourceSensor, {ID_SETUP_SENSOR}},
                        {kRateSourcePrescription, {ID_SETUP_VRT}},
                        {3, {ID_REALTIME_JOB_SETUP, ID_SETUP_SENSOR, ID_SETUP_VRT}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Constructing the controller is what rebuilds the Log menu, through the installed hook, so
    // the menu is read while the controller is alive. The whole list is compared, which also shows
    // that nothing from the previous kind stays behind: the sensor case has 3 + 1 + 5 = 9 entries,
    // mode 3 has 3 + 3 + 5 = 11.
    CVraLogController controller(nullptr, &layer, nullptr, c.mode);
    std::vector<UINT> expected{ID_AUTO_SCROLL, ID_AUTO_SCROLL_ZOOM, 0};
    expected.insert(expected.end(), c.setup.begin(), c.setup.end());
    expected.insert(expected.end(), {0, ID_LOG_GO, 0, ID_VIEW_TEXT, ID_VIEW_LEGEND});
    EXPECT_EQ(Ids(Popup(3)), expected);
  }
  hooks.Restore();
  UndoInstallSteps();
  EXPECT_FALSE(GetVraLogServices().buildRateLogMenu);
}

TEST_F(PlotmarkViewTest, MenusRebuildForTheKindOfLogging) {
  // This handle is kept across the rebuilds below, so the menu must be emptied and refilled in
  // place; replacing the pop-up would leave the handle stale.
  HMENU log = Popup(3);
  EXPECT_EQ(Ids(log), (std::vector<UINT>{ID_AUTO_SCROLL, ID_AUTO_SCROLL_ZOOM}));
  // The second argument adds the crop sensor status item ahead of the sensor set-up; the rest is
  // the ordinary menu for this mode.
  view->BuildRateLogMenu(1, true);
  EXPECT_EQ(Ids(log), (std::vector<UINT>{ID_AUTO_SCROLL, ID_AUTO_SCROLL_ZOOM, 0, ID_CROP_SENSOR_STATUS, ID_SETUP_SENSOR,
                                         0, ID_LOG_GO, 0, ID_VIEW_TEXT, ID_VIEW_LEGEND}));
  view->BuildMapLogMenu();
  EXPECT_EQ(Ids(log).size(), 14u);
  // Without a log running, Pause reads "Pause" and is disabled.
  view->UpdateMenuStates(log);
  EXPECT_FALSE(Enabled(log, ID_LOG_PAUSE));
  // (22, 1) leaves one separator and one View Holmtrack item however often it comes.
  for (int i = 0; i < 3; ++i) CMessageBus::Send(BusModulesChanged, 1, 0);
  EXPECT_EQ(Ids(Popup(2)), (std::vector<UINT>{ID_VIEW_JOB, ID_VIEW_MAP, ID_VIEW_SETTINGS, 0, ID_VIEW_GUIDANCE}));
  HMENU viewMenu = Popup(2);
  view->UpdateMenuStates(viewMenu);
  EXPECT_TRUE(Checked(viewMenu, ID_VIEW_JOB));
  view->OnCommand(ID_VIEW_SETTINGS, 0);
  view->UpdateMenuStates(viewMenu);
  EXPECT_TRUE(Checked(viewMenu, ID_VIEW_SETTINGS));
  EXPECT_EQ(view->GetCurrentPage(), BusShowSettingsPage);
}

TEST_F(PlotmarkViewTest, HardwareKeysBecomeBusCommands) {
  Spy spy;
  // The map mode is read at each key press, so changing the setting is enough: in mode 0 the left
  // arrow sends a view command, in mode 1 a simulator message. The spy is not cleared between
  // keys, which works because each check looks for a different message.
  Settings().m_display.m_MapMode = 0;
  SendMessageW(view->GetSafeHwnd(), WM_KEYDOWN, VK_LEFT, 0);
  EXPECT_GE(spy.Index(BusCommand, BusCmdView, 1), 0);
  Settings().m_display.m_MapMode = 1;
  SendMessageW(view->GetSafeHwnd(), WM_KEYDOWN, VK_LEFT, 0);
  EXPECT_GE(spy.Index(BusSimulator, 3, 0), 0);
  SendMessageW(view->GetSafeHwnd(), WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_GE(spy.Index(BusCommand, BusCmdStartStop, 0), 0);
  SendMessageW(view->GetSafeHwnd(), WM_KEYDOWN, 'C', 0);
  // The C key sends the same file command that the exit sequence uses to close the layers.
  EXPECT_GE(spy.Index(BusCommand, BusCmdFile, 4), 0);
}

}  // namespace

namespace {

using platform::test::DialogDriver;
using platform::test::ScriptDialog;

TEST_F(PlotmarkViewTest, TheMainWindowFillsEachScreenSize) {
  struct Size {
    int w, h, bar;
  } sizes[] = {{240, 320, 30}, {480, 640, 50}, {800, 480, 50}};
  for (const Size& size : sizes) {
    SCOPED_TRACE(size.w);
    // The old view and its windows must be gone before the screen changes size, and the size must
    // be set before Setup, which lays the window out. The bar then starts at 290, 590 and 430 on
    // the three screens.
    view.reset();
    platform::DestroyAllWindows();
    platform::SetScreenSize(size.w, size.h);
    view = std::make_unique<CPlotmarkView>();
    view->Setup();
    CMessageBus::Send(BusShowPage, BusShowMapPage, 0);
    RECT bar{};
    GetWindowRect(view->GetLogBar()->GetSafeHwnd(), &bar);
    EXPECT_EQ(bar.bottom, size.h);
    EXPECT_EQ(bar.bottom - bar.top, size.bar);
    // Painting is normally put off until the message loop runs; here the windows are painted at
    // once so that the capture shows them finished.
    platform::PaintPendingWindows();
    platform::Image shot = platform::test::CaptureScreen();
    EXPECT_EQ(shot.width, size.w);
    if (const char* dir = std::getenv("PLOTMARK_GALLERY_DIR")) {
      const std::string name = "main_window_" + std::to_string(size.w) + "x" + std::to_string(size.h) + ".png";
      EXPECT_TRUE(platform::test::SaveScreenPng(std::string(dir) + "/" + name));
    }
  }
}

// Pixels of a colour inside a rectangle of a picture.
int CountColour(const platform::Image& shot, const RECT& r, std::uint32_t rgb) {
  int n = 0;
  // The rectangle is cut to the picture so that Pixel is never asked for a point outside it; a
  // rectangle wholly outside counts 0. Both must share one origin, as a button's rectangle and a
  // capture of its bar do.
  for (int y = std::max(0, static_cast<int>(r.top)); y < std::min(shot.height, static_cast<int>(r.bottom)); ++y)
    for (int x = std::max(0, static_cast<int>(r.left)); x < std::min(shot.width, static_cast<int>(r.right)); ++x)
      n += Pixel(shot, x, y) == rgb;
  return n;
}

TEST_F(PlotmarkViewTest, TheCommandBarButtonsCarryTheirCommandsTooltipsAndPicturesDrawnOnFirstShow) {
  // A fresh view: nothing is drawn until the bar is shown. The sync is on,
  // so that the Sync button shows its picture in its colours (without it
  // the button is drawn greyed).
  view.reset();
  platform::DestroyAllWindows();
  // Earlier tests may already have drawn the bar's pictures, and that record outlives a view.
  // Forgetting it lets the checks before and after the first capture tell whether drawing really
  // waits.
  ForgetDrawnBitmapResources();
  GetAppSettings()->m_sync.m_UseSync = true;
  view = std::make_unique<CPlotmarkView>();
  view->Setup();
  HWND bar = view->GetCommandBar();
  ASSERT_TRUE(bar);
  EXPECT_FALSE(IsBitmapResourceDrawn(2231));

  ASSERT_EQ(CommandBar_ButtonCount(bar), 4);  // the menu bar, then the three buttons
  const struct {
    int index;
    int command;
    const char16_t* tip;
  } buttons[] = {{1, ID_LAYERS, u"Open Log"}, {2, ID_GPS_STATUS, u"Open VRA"}, {3, ID_SYNC, u"Sync"}};
  EXPECT_EQ(CommandBar_GetToolTip(bar, 0), CString());
  for (const auto& b : buttons) {
    TBBUTTON button{};
    ASSERT_TRUE(CommandBar_GetButton(bar, b.index, &button));
    EXPECT_EQ(button.idCommand, b.command);
    // The Sync button takes taps only while the sync is on.
    EXPECT_EQ((button.fsState & TBSTATE_ENABLED) != 0, b.command != ID_SYNC || GetAppSettings()->m_sync.m_UseSync);
    EXPECT_EQ(CommandBar_GetToolTip(bar, b.index), CString(b.tip));
  }

  platform::Image shot = platform::test::CaptureWindow(bar);
  EXPECT_TRUE(IsBitmapResourceDrawn(2231));
  RECT sync{};
  ASSERT_TRUE(CommandBar_GetButtonRect(bar, 3, &sync));
  // The Sync button ends before the close box, even on the 240-pixel screen.
  RECT barClient{};
  GetClientRect(bar, &barClient);
  // The last 24 pixels belong to the close box, so on a bar 480 wide the button may reach 456 at
  // most.
  EXPECT_LE(sync.right, barClient.right - 24) << "screen " << GetSystemMetrics(SM_CXSCREEN);
  // Drawing details may shift a few pixels, so the colours are checked by a minimum count.
  // 0xD00000 belongs to the waiting picture alone and must be absent until a package waits.
  EXPECT_GT(CountColour(shot, sync, 0x008000), 10);  // the green arrow
  EXPECT_EQ(CountColour(shot, sync, 0xD00000), 0);

  // A received package waits: the Sync button changes its picture, and back.
  const int normal = CommandBar_GetBitmapIndex(bar, ID_SYNC);
  CMessageBus::Send(BusSync, 2, 0);
  EXPECT_NE(CommandBar_GetBitmapIndex(bar, ID_SYNC), normal);
  shot = platform::test::CaptureWindow(bar);
  EXPECT_GT(CountColour(shot, sync, 0xD00000), 4);
  CMessageBus::Send(BusSync, 1, 0);
  EXPECT_EQ(CommandBar_GetBitmapIndex(bar, ID_SYNC), normal);
  CMessageBus::Send(BusSync, 7, 0);  // other codes change nothing
  EXPECT_EQ(CommandBar_GetBitmapIndex(bar, ID_SYNC), normal);
  if (const char* dir = std::getenv("PLOTMARK_GALLERY_DIR")) {
    // The tooltip of a held button, over the job start page.
    RECT r{};
    GetWindowRect(bar, &r);
    // The button's rectangle is relative to the bar, so the bar's screen position is added to its
    // centre. The stylus stays down while the picture is taken, because the tooltip shows only for
    // a held button.
    platform::test::StylusDown(r.left + (sync.left + sync.right) / 2, r.top + (sync.top + sync.bottom) / 2);
    EXPECT_TRUE(platform::test::SaveScreenPng(std::string(dir) + "/main_window_command_bar_480x640.png"));
    platform::test::StylusUp(r.left + 479, r.top + 300);  // released elsewhere: no command
  }
}

TEST_F(PlotmarkViewTest, TheSyncButtonOpensSyncStatusWhichMarksAWaitingPackage) {
  RegWriteString(CString(kRecordKeepingKey), u"RootDir", u"\\Data", false);
  CreateDirectoryW(u"\\Data", nullptr);
  GetAppSettings()->m_sync.SetDeviceSN(u"VLM1");
  GetAppSettings()->m_sync.SetDevicePassword(u"x");
  GetServiceSync().LoadDeviceAccount();
  GetServiceSync().EnsureRootFolder();
  GetServiceSync().EnsureLocalDeviceFolder();
  // The device folder has to exist before the file is put there. Two bytes are enough for a
  // package, because it is listed without being unpacked.
  testing_env::WriteDeviceFile(GetServiceSync().LocalToDeviceFolder() + u"\\North_resources.zip", "PK");
  HWND bar = view->GetCommandBar();
  RECT sync{}, screen{};
  ASSERT_TRUE(CommandBar_GetButtonRect(bar, 3, &sync));
  GetWindowRect(bar, &screen);
  const int normal = CommandBar_GetBitmapIndex(bar, ID_SYNC);
  auto tapSync = [&] {
    platform::test::Tap(screen.left + (sync.left + sync.right) / 2, screen.top + (sync.top + sync.bottom) / 2);
  };

  // Without the sync switched on the button is greyed and does nothing.
  GetAppSettings()->m_sync.m_UseSync = false;
  // Changing the setting does not touch the button by itself; this call, or the activation message
  // further down, carries it over.
  view->UpdateSyncButtonState();
  TBBUTTON button{};
  ASSERT_TRUE(CommandBar_GetButton(bar, 3, &button));
  EXPECT_FALSE(button.fsState & TBSTATE_ENABLED);
  // A dialog opened without a script is recorded in this list, so an unchanged length shows that
  // the tap opened nothing.
  const size_t unscripted = platform::test::UnscriptedModals().size();
  tapSync();
  EXPECT_EQ(platform::test::UnscriptedModals().size(), unscripted);
  EXPECT_EQ(CommandBar_GetBitmapIndex(bar, ID_SYNC), normal);

  GetAppSettings()->m_sync.m_UseSync = true;
  // As the main window does when it is active again after the Sync page.
  view->SendMessage(WM_ACTIVATE, WA_ACTIVE, 0);
  // TBBUTTON is a copy of the button's state, so it has to be fetched again after each change.
  ASSERT_TRUE(CommandBar_GetButton(bar, 3, &button));
  EXPECT_TRUE(button.fsState & TBSTATE_ENABLED);
  // Starts at -1 so that a dialog that never opened can be told from one that opened with an empty
  // list, which would give 0.
  int listed = -1;
  platform::test::ScriptDialog(CSyncStatusDlg::kTemplateId, [&](platform::test::DialogDriver& d) {
    listed = static_cast<int>(::SendMessageW(d.Control(CSyncStatusDlg::kReceivedList), LB_GETCOUNT, 0, 0));
    EXPECT_TRUE(::IsWindowEnabled(d.Control(CSyncStatusDlg::kUpdate)));
    d.Press(IDOK);
  });
  tapSync();
  EXPECT_EQ(listed, 1);
  // The dialog found the package and told the main window.
  EXPECT_NE(CommandBar_GetBitmapIndex(bar, ID_SYNC), normal);
  GetAppSettings()->m_sync.m_UseSync = false;
}

}  // namespace
