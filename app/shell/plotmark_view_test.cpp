#include "app/shell/plotmark_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "app/shell/app_startup.h"
#include "app/shell/command_line.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/app_settings.h"
#include "foundation/settings/modules.h"
#include "foundation/timers/timer_service.h"
#include "mapdoc/logging/log_bar.h"
#include "mapdoc/mapdoc_test_env.h"
#include "platform/files.h"
#include "platform/ui/help.h"
#include "platform/ui/testhooks.h"
#include "positioning/gps/gps_receiver.h"
#include "positioning/gps/gps_simulator.h"

namespace {

using platform::test::DialogDriver;
using platform::test::ScriptDialog;

struct Sent {
  int message, code;
  std::intptr_t data;
};

class Spy : public CMessageBusListener {
 public:
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override {
    if (message != BusGps || code != BusGpsFix) sent.push_back({message, code, data});
    return false;
  }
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
    ResetClientTimers();
    ResetModuleSwitches();
    platform::SetScreenSize(480, 640);
    Settings().m_gpsPort.m_Source = 2;  // no receiver port in these tests
    view = std::make_unique<CPlotmarkView>();
    view->Setup();
  }
  void TearDown() override {
    view.reset();
    ResetClientTimers();
    ResetModuleSwitches();
    ResetScreenFlags();
    MapDocTest::TearDown();
  }
  HMENU Popup(int index) { return GetSubMenu(view->GetMenu(), index); }
  std::vector<UINT> Ids(HMENU menu) {
    std::vector<UINT> ids;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) ids.push_back(GetMenuItemID(menu, i));
    return ids;
  }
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
  GetWindowRect(pages[1]->GetSafeHwnd(), &page);
  view->GetClientRect(&client);
  EXPECT_EQ(bar.bottom - bar.top, 50);
  EXPECT_EQ(page.bottom, bar.top - 1);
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
  for (size_t at = usage.find("--"); at != std::string::npos; at = usage.find("--", at + 2)) {
    const std::string option = usage.substr(at, usage.find_first_of(" \n", at) - at);
    if (option != "--help") EXPECT_NE(installed.find(option), std::string::npos) << option;
  }

  bool shown = false;
  ScriptDialog(platform::kHelpViewerTemplateId, [&](DialogDriver& d) {
    shown = true;
    auto* contents = static_cast<CListBox*>(CWnd::FromHandle(d.Control(platform::kHelpContentsId)));
    std::vector<CString> titles(static_cast<size_t>(contents->GetCount()));
    for (size_t i = 0; i < titles.size(); ++i) contents->GetText(static_cast<int>(i), titles[i]);
    for (const char16_t* topic : {u"The main window and its pages", u"Logging", u"Jobs", u"Variable rate",
                                  u"Guidance", u"Sync and the vehicle link", u"Batch commands", u"The command line"})
      EXPECT_NE(std::find(titles.begin(), titles.end(), CString(topic)), titles.end()) << CString(topic);
    const int batch = static_cast<int>(std::find(titles.begin(), titles.end(), CString(u"Batch commands")) - titles.begin());
    d.Select(platform::kHelpContentsId, batch);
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
  EXPECT_GT(closing, close);
  EXPECT_TRUE(view->IsClosed());
  EXPECT_FALSE(view->GetSafeHwnd());
  spy.sent.clear();
  view->OnFileExit();  // a second road does nothing more
  EXPECT_TRUE(spy.sent.empty());
}

TEST_F(PlotmarkViewTest, TheExitCommandAndTheConfirmedCloseSquareExit) {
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
  const size_t before = platform::test::MessageBoxes().size();
  view->StartGpsSource();
  ASSERT_EQ(platform::test::MessageBoxes().size(), before + 1);
  EXPECT_EQ(platform::test::MessageBoxes().back().text, CString(u"Unable to open comm port for output of NMEA data."));
  EXPECT_EQ(view->GetNmeaOutputPort(), nullptr);
  EXPECT_TRUE(view->GetSimulator()->IsRunning());  // the source starts without output
  view->StartGpsSource();
  EXPECT_EQ(platform::test::MessageBoxes().size(), before + 2);
}

TEST_F(PlotmarkViewTest, MenusRebuildForTheKindOfLogging) {
  HMENU log = Popup(3);
  EXPECT_EQ(Ids(log), (std::vector<UINT>{ID_AUTO_SCROLL, ID_AUTO_SCROLL_ZOOM}));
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
  Settings().m_display.m_MapMode = 0;
  SendMessageW(view->GetSafeHwnd(), WM_KEYDOWN, VK_LEFT, 0);
  EXPECT_GE(spy.Index(BusCommand, BusCmdView, 1), 0);
  Settings().m_display.m_MapMode = 1;
  SendMessageW(view->GetSafeHwnd(), WM_KEYDOWN, VK_LEFT, 0);
  EXPECT_GE(spy.Index(BusSimulator, 3, 0), 0);
  SendMessageW(view->GetSafeHwnd(), WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_GE(spy.Index(BusCommand, BusCmdStartStop, 0), 0);
  SendMessageW(view->GetSafeHwnd(), WM_KEYDOWN, 'C', 0);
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
    platform::PaintPendingWindows();
    platform::Image shot = platform::test::CaptureScreen();
    EXPECT_EQ(shot.width, size.w);
    if (const char* dir = std::getenv("PLOTMARK_GALLERY_DIR")) {
      const std::string name = "main_window_" + std::to_string(size.w) + "x" + std::to_string(size.h) + ".png";
      EXPECT_TRUE(platform::test::SaveScreenPng(std::string(dir) + "/" + name));
    }
  }
}

}  // namespace
