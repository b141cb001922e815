// Guidance in the running program: the GPS simulator drives passes 20 m apart
// over its built-in field; the user starts straight A-B guidance from the map
// page's strip, marks A and B on the map's soft button along the first pass,
// and the cross-track error stays small on the passes that follow.
#include <gtest/gtest.h>

#include "app/shell/app_startup.h"
#include "foundation/hooks/hook_slot.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/shell/plotmark_view.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/app_settings.h"
#include "foundation/settings/folders.h"
#include "foundation/settings/modules.h"
#include "foundation/timers/timer_service.h"
#include "foundation/ui/toolkit_layout.h"
#include "guidance/engine/zephal_nav.h"
#include "guidance/manager/guidance_dialogs.h"
#include "guidance/manager/guidance_install.h"
#include "guidance/manager/guidance_menu_wnd.h"
#include "guidance/manager/guidance_test_env.h"
#include "mapdoc/layers/layer.h"
#include "mapdoc/layers/layer_neighbours.h"
#include "mapdoc/layers/map_document.h"
#include "mapdoc/logging/log_controller.h"
#include "mapdoc/logs/log_layer.h"
#include "mapdoc/mapdoc_test_env.h"
#include "mapview/map_canvas.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/ui/testhooks.h"
#include "positioning/gps/gps_simulator.h"
#include "testing/test_env.h"
#include "testing/touch_driving.h"

namespace {

using platform::test::DialogDriver;

class GuidanceDemoTest : public MapDocTest {
 protected:
  void SetUp() override {
    MapDocTest::SetUp();
    ResetClientTimers();
    ResetModuleSwitches();
    ResetNavEngineForTests();
    ResetSimulatorProgramState();
    platform::SetScreenSize(240, 320);
    platform::SetProgramPath(CString(u"\\Program Files\\Plotmark\\Plotmark.exe"));
    ResetApplicationFolders();
    InstallGuidanceTextTable();
    KeepGuidanceTestServices(hooks_);
    hooks_.Keep(PM_HOOK(MapPageServices));
    InstallLogLayerServices();
    InstallMapLoggingServices();
    InstallGuidanceMenu();
    testing_env::MakeDeviceFolder(u"\\KSPMData\\Jobs");
    CAppSettings& s = Settings();
    s.m_userPrefs.m_IsMetric = true;
    s.m_userPrefs.m_AskExport = 1;
    s.m_userPrefs.SetFileDir(u"\\KSPMData\\Jobs");
    s.m_gpsPort.m_Source = 1;  // the simulator
    s.m_gpsPort.m_SimPattern = 1;  // north and south, passes stepping east
    s.m_gpsPort.m_SimSpeed = 72.0;  // 2 m a step
    s.m_gpsPort.m_SimSwath = 20.0;
    s.m_gpsPort.m_MinGPSQuality = 1;
    s.m_guidance.m_SwathPatterns = 0x1;
    view = std::make_unique<CPlotmarkView>();
    view->Setup();
    CMessageBus::Send(BusShowPage, BusShowMapPage, 0);
  }
  void TearDown() override {
    view.reset();
    hooks_.Restore();
    ResetGuidanceTestServices();
    ResetModuleSwitches();
    ResetSimulatorProgramState();
    MapDocTest::TearDown();
  }
  static void Ticks(int n) {
    for (int i = 0; i < n; ++i) TickClientTimers(100);
  }
  CGuidanceMenuWnd& Strip() { return *static_cast<CGuidanceMenuWnd*>(view->GetMapPage()->GetGuidanceMenu()); }

  std::unique_ptr<CPlotmarkView> view;
  HookScope hooks_;
};

TEST_F(GuidanceDemoTest, TheSimulatorFollowsTheABPassesWithinHalfAMetre) {
  CMapPage* page = view->GetMapPage();
  ASSERT_NE(page->GetGuidanceMenu(), nullptr);
  // The strip takes a tenth of the width along the top of the map page.
  EXPECT_EQ(page->GetGuidanceRect().bottom - page->GetGuidanceRect().top, 24);
  CGpsSimulator* simulator = view->GetSimulator();
  ASSERT_TRUE(simulator && simulator->IsRunning());
  Ticks(3);

  platform::test::ScriptDialog(IDD_START_GUIDANCE, [](DialogDriver& d) {
    EXPECT_TRUE(touch_day::ChooseEntry(d.Control(IDC_SWATH_PATTERN), CString(u"Straight AB"))) << touch_day::Listing();
    d.SetText(IDC_SWATH_WIDTH, CString(u"20"));
    d.Press(static_cast<int>(kCeOkCommand));
  });
  Strip().SendMessage(WM_COMMAND, ID_START_GUIDANCE, 0);
  CGuidanceManager& manager = Strip().Manager();
  ASSERT_TRUE(manager.IsRunning());
  // The job made its path log, which logs.
  CMapDocument* document = GetMapDocument();
  ASSERT_TRUE(document && document->GetActiveLogLayer());
  EXPECT_EQ(document->GetActiveLogLayer()->GetFilePath().Right(4), CString(u".vgp"));
  ASSERT_NE(GetLogController(), nullptr);
  EXPECT_EQ(GetLogController()->GetState(), 1);

  // A and B on the map's first soft button, 100 m apart on the first pass.
  CMapCanvas* canvas = GetMapCanvas();
  ASSERT_NE(canvas, nullptr);
  Ticks(2);
  canvas->SendMessage(WM_COMMAND, kGuidanceButton1Id, 0);
  Ticks(50);
  ASSERT_FALSE(simulator->IsTurning());
  canvas->SendMessage(WM_COMMAND, kGuidanceButton1Id, 0);
  ASSERT_TRUE(zephalNav::getStateFlags() & 0x10);  // the line is ready

  // The next passes: the cross-track error, once the vehicle is on a pass.
  double worst = 0.0;
  int measured = 0, passesSeen = 0, stepsOnPass = 0;
  int lastPass = 0;
  for (int i = 0; i < 1500 && passesSeen < 3; ++i) {
    Ticks(1);
    if (simulator->IsTurning()) {
      stepsOnPass = 0;
      continue;
    }
    if (++stepsOnPass < 5) continue;
    int pass = 0;
    double xte = 0, headingError = 0;
    zephalNav::getCurrentLine(&pass, &xte, &headingError);
    if (pass != lastPass) {
      lastPass = pass;
      ++passesSeen;
    }
    worst = std::max(worst, std::fabs(xte));
    ++measured;
  }
  EXPECT_GE(passesSeen, 3);
  EXPECT_GT(measured, 300);
  EXPECT_LE(worst, 0.5);
  std::printf("cross-track error over %d fixes on %d passes: at most %.3f m\n", measured, passesSeen, worst);

  // The guidance view with the strip's lightbar above it.
  Settings().m_display.m_MapMode = 2;
  canvas->Invalidate(TRUE);
  platform::PaintPendingWindows();
  if (const char* dir = std::getenv("PLOTMARK_GALLERY_DIR")) {
    EXPECT_TRUE(platform::test::SaveScreenPng(std::string(dir) + "/guidance-view-240x320.png"));
  }
  manager.StopGuidance();
  EXPECT_TRUE(Strip().StartButton().IsWindowVisible());
}

}  // namespace
