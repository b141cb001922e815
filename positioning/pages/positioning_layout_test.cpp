// Every dialog of the receiver and its positions (beside GPS Settings, which
// the settings pages' layout test opens), opened at each screen size the
// program takes: nothing lies outside its dialog or the screen, no two
// controls overlap, nothing that takes a tap is covered and no label is cut.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "positioning/dialogs/enter_coordinates_dlg.h"
#include "positioning/gps/gps_test_support.h"
#include "positioning/pages/autobaud_dlg.h"
#include "positioning/pages/gps_data_views.h"
#include "positioning/pages/laser_setup_dlg.h"
#include "positioning/pages/pilotline_lists.h"
#include "positioning/pages/tilt_compensation_dlg.h"
#include "platform/ui/testhooks.h"
#include "testing/layout_check.h"

namespace {

using gpstest::GpsTest;

class PositioningLayoutTest : public GpsTest {
 protected:
  void SetUp() override {
    GpsTest::SetUp();
    platform::test::ResetUi();
    platform::SetVirtualClock(true);
  }
  void TearDown() override {
    platform::SetVirtualClock(false);
    platform::test::ResetUi();
    GpsTest::TearDown();
  }
};

TEST_F(PositioningLayoutTest, EveryDialogFitsEveryScreen) {
  double latitude = 41.5, longitude = -93.6, heading = 90.0;
  CString name = u"North", stationId = u"7";
  int port = 1, baud = 4800;
  const std::vector<testing_env::LayoutCase> cases = {
      {"enter_coordinates", IDD_ENTER_COORDINATES,
       [&] { CEnterCoordinatesDlg(nullptr, &latitude, &longitude).DoModal(); }},
      {"autobaud", IDD_AUTOBAUD, [&] { CAutobaudDlg(nullptr, &port, &baud).DoModal(); }},
      {"gps_data", IDD_GPS_DATA, [] { CGpsDataDlg(nullptr).DoModal(); }},
      {"laser_setup", IDD_LASER_SETUP, [] { CLaserSetupDlg(nullptr).DoModal(); }},
      {"tilt_compensation", IDD_TILT_COMPENSATION, [] { CTiltCompensationDlg(nullptr).DoModal(); }},
      {"base_station_list", IDD_BASE_STATION_LIST, [] { CBaseStationListPage(nullptr).DoModal(); }},
      {"guide_path_list", IDD_GUIDE_PATH_LIST, [] { CGuidePathListPage(nullptr).DoModal(); }},
      {"base_station", IDD_BASE_STATION,
       [&] { CBaseStationDlg(nullptr, name, latitude, longitude, stationId).DoModal(); }},
      {"guide_path", IDD_GUIDE_PATH, [&] { CGuidePathDlg(nullptr, name, latitude, longitude, heading).DoModal(); }},
  };
  const std::vector<std::string> faults = testing_env::CheckAtEveryScreen(cases);
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << testing_env::JoinFaults(faults);
}

}  // namespace
