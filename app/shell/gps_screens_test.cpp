// The GPS screens as the program reaches them: the GPS Settings command, GPS
// Status, and the settings menu's Laser Range Finder and Tilt Compensation.
#include <gtest/gtest.h>

#include "app/shell/app_startup.h"
#include "app/shell/plotmark_view.h"
#include "app/shell/settings/settings_test_env.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/app_settings.h"
#include "foundation/settings/modules.h"
#include "foundation/timers/timer_service.h"
#include "mapdoc/logging/log_bar.h"
#include "mapdoc/mapdoc_test_env.h"
#include "platform/ui/testhooks.h"
#include "positioning/gps/gps_simulator.h"
#include "positioning/pages/gps_data_views.h"
#include "positioning/pages/gps_settings_sheet.h"
#include "positioning/pages/laser_setup_dlg.h"
#include "positioning/pages/tilt_compensation_dlg.h"
#include "testing/touch_driving.h"

namespace {

using platform::test::DialogDriver;

// Gives each test a view set up on reset timers and UI, with the GPS screens installed, and undoes
// all of it afterwards.
class GpsScreensTest : public MapDocTest {
 protected:
  void SetUp() override {
    MapDocTest::SetUp();
    ResetClientTimers();
    platform::test::ResetUi();
    Settings().m_gpsPort.m_Source = 2;  // positions by hand: no port to open
    // The hooks are kept before InstallGpsScreens runs, so that Restore in TearDown puts back what
    // was there before the install.
    hooks_.Keep({PM_HOOK(GpsCommPageFactory), PM_HOOK(ComPortNamesHook)});
    InstallGpsScreens();
    view = std::make_unique<CPlotmarkView>();
    view->Setup();
  }
  void TearDown() override {
    // The view goes first, while the hooks and timers it was set up with are still in place. Left
    // to the destructors, hooks_ would go before it, as members are destroyed in reverse order of
    // declaration.
    view.reset();
    hooks_.Restore();
    ResetClientTimers();
    ResetScreenFlags();
    platform::test::ResetUi();
    MapDocTest::TearDown();
  }
  std::unique_ptr<CPlotmarkView> view;
  HookScope hooks_;
};

TEST_F(GpsScreensTest, TheGpsSettingsCommandRestartsTheSourceOnlyAfterAChange) {
  // The sheet's second page is the shell's Comm page.
  platform::test::ScriptDialog(IDD_GPS_SOURCE_PAGE, [](DialogDriver& d) {
    d.SelectPage(1);
    EXPECT_NE(d.Control(201), nullptr);  // Auto Baud
    // OK with nothing altered: the source is still the 2 from SetUp, so no simulator may appear.
    d.PressSheetButton(PSBTN_OK);
  });
  view->OnCommand(ID_GPS_SETTINGS, 0);
  EXPECT_EQ(view->GetSimulator(), nullptr);
  platform::test::ScriptDialog(IDD_GPS_SOURCE_PAGE, [](DialogDriver& d) {
    // A failed ASSERT here returns from the lambda only, so OK is not pressed but the test body
    // carries on after OnCommand.
    ASSERT_TRUE(touch_day::TapCheck(d, CGpsSourcePage::kSimulation)) << touch_day::Listing();
    d.PressSheetButton(PSBTN_OK);
  });
  view->OnCommand(ID_GPS_SETTINGS, 0);
  ASSERT_NE(view->GetSimulator(), nullptr);
  EXPECT_TRUE(view->GetSimulator()->IsRunning());
}

TEST_F(GpsScreensTest, CommandsAndMenuItemsOpenTheirDialogs) {
  std::vector<UINT> opened;
  // The scripts are registered before anything opens a dialog. Each captures its id by value,
  // because the loop variable is gone by the time the script runs.
  for (UINT id : {IDD_GPS_DATA, IDD_LASER_SETUP, IDD_TILT_COMPENSATION})
    platform::test::ScriptDialog(id, [&opened, id](DialogDriver& d) {
      opened.push_back(id);
      d.Press(IDOK);
    });
  view->OnCommand(ID_GPS_STATUS, 0);
  // The settings page by the log bar's second page button, then its items.
  ASSERT_TRUE(touch_day::TapChild(kLogBarWindowId, kCmdPageButton2)) << touch_day::Listing();
  // The items below are reached through this page, so a miss ends the test; a missed item there
  // still lets the next one be tried.
  ASSERT_TRUE(touch_day::TapControl(u"Advanced")) << touch_day::Listing();
  EXPECT_TRUE(touch_day::TapControl(u"Laser Range Finder")) << touch_day::Listing();
  EXPECT_TRUE(touch_day::TapControl(u"Tilt Compensation")) << touch_day::Listing();
  // Comparing whole vectors checks the order too: a dialog that never opened, or the last two
  // swapped, fails.
  EXPECT_EQ(opened, (std::vector<UINT>{IDD_GPS_DATA, IDD_LASER_SETUP, IDD_TILT_COMPENSATION}));
}

}  // namespace
