/*
 * Drives the laser range finder dialog through a scripted modal run against a simulated serial
 * peer. The fixture resets the user interface around each test and stops the range finder
 * afterwards. The test changes the choices, starts and stops the device, closes with OK and then
 * reloads the settings from storage to prove that they were saved.
 */
#include "positioning/pages/laser_setup_dlg.h"

#include <gtest/gtest.h>

#include <memory>

#include "foundation/settings/modules.h"
#include "foundation/settings/settings_store.h"
#include "platform/ui/testhooks.h"
#include "positioning/gps/gps_test_support.h"
#include "positioning/gps/laser_range_finder.h"
#include "positioning/gps/pty_peer.h"
#include "testing/touch_driving.h"

namespace {

using namespace gpstest;
using platform::test::DialogDriver;

class LaserSetupTest : public GpsTest {
 protected:
  void SetUp() override {
    GpsTest::SetUp();
    platform::test::ResetUi();
  }
  // Undoes the setup in reverse order, with the base fixture last. The range finder is stopped
  // here too, because a failed assertion can leave it running.
  void TearDown() override {
    StopLaserRangeFinder();
    SetAttributeMappingModuleOn(false);
    platform::test::ResetUi();
    GpsTest::TearDown();
  }
  // Returns the text of the chosen entry, or an empty string when the index is negative because
  // nothing is chosen.
  static CString Selected(DialogDriver& d, int id) {
    const int at = static_cast<int>(SendMessageW(d.Control(id), CB_GETCURSEL, 0, 0));
    char16_t text[32] = {};
    if (at >= 0) SendMessageW(d.Control(id), CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text));
    return CString(text);
  }
};

// The range finder on COM3 at 4800: Start saves the choices and opens it,
// Stop closes it; the button names what it will do.
TEST_F(LaserSetupTest, StartAndStopFollowTheChoicesAndSaveThem) {
  PtyPeer laser(u"COM3:");
  ASSERT_TRUE(laser.ok());
  SetAttributeMappingModuleOn(true);  // the restart is stored only with Mapping with Attributes
  // The script is registered before DoModal, which blocks until the script presses OK. A failed
  // ASSERT inside the lambda leaves only the lambda, not the test.
  platform::test::ScriptDialog(IDD_LASER_SETUP, [&](DialogDriver& d) {
    EXPECT_EQ(Selected(d, CLaserSetupDlg::kPort), CString(u"COM2"));
    EXPECT_EQ(Selected(d, CLaserSetupDlg::kBaud), CString(u"9600"));
    EXPECT_EQ(d.Text(CLaserSetupDlg::kStartStop), CString(u"Start"));
    EXPECT_TRUE(touch_day::ChooseEntry(d.Control(CLaserSetupDlg::kPort), u"COM3")) << touch_day::Listing();
    EXPECT_TRUE(touch_day::ChooseEntry(d.Control(CLaserSetupDlg::kBaud), u"4800")) << touch_day::Listing();
    ASSERT_TRUE(touch_day::TapCheck(d, CLaserSetupDlg::kRestart)) << touch_day::Listing();
    d.Press(CLaserSetupDlg::kStartStop);
    ASSERT_NE(GetLaserRangeFinder(), nullptr);
    EXPECT_EQ(GetLaserRangeFinder()->GetPortNumber(), 3);
    EXPECT_EQ(GetLaserRangeFinder()->GetBaud(), 4800u);
    EXPECT_EQ(d.Text(CLaserSetupDlg::kStartStop), CString(u"Stop"));
    d.Press(CLaserSetupDlg::kStartStop);
    EXPECT_EQ(GetLaserRangeFinder(), nullptr);
    EXPECT_EQ(d.Text(CLaserSetupDlg::kStartStop), CString(u"Start"));
    d.Press(IDOK);
  });
  CLaserSetupDlg dialog(nullptr);
  EXPECT_EQ(dialog.DoModal(), IDOK);
  // Saved to the registry: a fresh load reads the choices back.
  DeleteAppSettings();
  CSettingsStore::Load();
  // The reference is taken only after the reload, since the earlier settings object has been
  // deleted.
  const CLogSettings& log = Settings().m_logging;
  EXPECT_EQ(log.m_LaserRangeFinderPort, 3);
  EXPECT_EQ(log.m_LaserRangeFinderBaud, 4800);
  EXPECT_TRUE(log.m_LaserRangeFinderAutostart);
}

}  // namespace
