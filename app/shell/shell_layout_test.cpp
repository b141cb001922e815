// The shell's own dialogs beside the settings pages (About, the viewer of a
// recorded command file, and the GPS settings with the Comm page that the
// start-up gives them), opened at each screen size the program takes:
// nothing lies outside its dialog or the screen, no two controls overlap,
// nothing that takes a tap is covered and no label is cut.
#include <gtest/gtest.h>

#include "app/shell/about_dialog.h"
#include "app/shell/app_startup.h"
#include "app/shell/composition.h"
#include "foundation/settings/app_settings.h"
#include "mapdoc/mapdoc_test_env.h"
#include "positioning/pages/gps_settings_sheet.h"
#include "testing/layout_check.h"

namespace {

using ShellLayoutTest = MapDocTest;

TEST_F(ShellLayoutTest, EveryDialogFitsEveryScreen) {
  GetAppSettings();
  // The GPS sheet's Comm page comes from the start-up's step, undone below.
  RunInstallStep({"InstallGpsScreens", InstallGpsScreens, nullptr});
  testing_env::WriteDeviceFile(u"\\run.pmb", "PMB\nCMD_SCOUT_PATH\nCMD_SCOUT_START\n");
  const std::vector<testing_env::LayoutCase> cases = {
      {"about", IDD_ABOUTBOX, [] { CAboutDlg(nullptr).DoModal(); }},
      {"pmb_viewer", IDD_PMB_VIEWER, [] { CPmbViewerDlg(nullptr, u"\\run.pmb").DoModal(); }},
      {"gps_settings", IDD_GPS_SOURCE_PAGE, [] { CGpsSettingsSheet(nullptr).DoModal(); }},
  };
  const std::vector<std::string> faults = testing_env::CheckAtEveryScreen(cases);
  UndoInstallSteps();
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << testing_env::JoinFaults(faults);
}

}  // namespace
