#include "app/shell/settings/guidance_pages.h"

#include <gtest/gtest.h>

#include "app/shell/settings/settings_test_env.h"
#include "foundation/settings/folders.h"
#include "guidance/engine/lightbar_output.h"
#include "guidance/engine/zephal_nav.h"
#include "guidance/manager/guidance_install.h"
#include "guidance/manager/guidance_manager.h"
#include "platform/files.h"
#include "testing/touch_driving.h"

namespace {

class GuidancePagesTest : public SettingsPagesTest {
 protected:
  // The program's guidance manager, on the engine's own text table.
  std::unique_ptr<CGuidanceManager> MakeManager() {
    ResetNavEngineForTests();
    platform::SetProgramPath(CString(u"\\Program Files\\Plotmark\\Plotmark.exe"));
    ResetApplicationFolders();
    InstallGuidanceTextTable();
    return std::make_unique<CGuidanceManager>();
  }
  void TearDown() override {
    ResetNavEngineForTests();
    SettingsPagesTest::TearDown();
  }
};
using platform::test::DialogDriver;
using platform::test::ScriptDialog;

// The brightness is stepped by taps on the arrows beside it: up raises it,
// down lowers it, within 1 to 10, and each step reaches the manager.
TEST_F(GuidancePagesTest, TheLightbarBrightnessStaysWithinItsLevelsAndReachesTheManager) {
  const std::unique_ptr<CGuidanceManager> manager = MakeManager();
  // The lightbar's output holds the level last sent, in percent.
  const auto sent = [] { return g_lightbarOutput.GetBrightness(); };
  CGuidanceSettings& g = Settings().m_guidance;
  g.m_ExternalLightbar = true;
  g.m_ExternalLBOptions = 2;
  g.m_ExternalLBBrightness = 4;  // neither the day (6) nor the night (10) level
  ScriptDialog(IDD_GUIDANCE_LIGHTBAR, [&](DialogDriver& d) {
    EXPECT_TRUE(Checked(d, 201));
    EXPECT_FALSE(Enabled(d, 203));
    EXPECT_FALSE(Checked(d, 205) || Checked(d, 206));
    ASSERT_TRUE(touch_day::TapUpDown(d.Control(208), true)) << touch_day::Listing();
    EXPECT_EQ(d.Text(207), CString(u"5"));
    EXPECT_EQ(sent(), 50);
    ASSERT_TRUE(touch_day::TapUpDown(d.Control(208), false, 3));
    EXPECT_EQ(d.Text(207), CString(u"2"));
    EXPECT_EQ(sent(), 20);
    ASSERT_TRUE(touch_day::TapUpDown(d.Control(208), false, 3));  // down past 1
    EXPECT_EQ(d.Text(207), CString(u"1"));
    EXPECT_EQ(sent(), 10);
    ASSERT_TRUE(touch_day::TapCheck(d, 206)) << touch_day::Listing();
    EXPECT_EQ(d.Text(207), CString(u"10"));
    EXPECT_EQ(sent(), 100);
    ASSERT_TRUE(touch_day::TapUpDown(d.Control(208), true));  // up past 10
    EXPECT_EQ(d.Text(207), CString(u"10"));
    EXPECT_EQ(sent(), 100);
    ASSERT_TRUE(touch_day::TapUpDown(d.Control(208), false, 2));
    EXPECT_EQ(d.Text(207), CString(u"8"));
    EXPECT_EQ(sent(), 80);
    d.Press(IDOK);
  });
  EXPECT_EQ(ShowGuidanceSettingsPage(GuidanceSettingsPage::kLightbar, nullptr), IDOK);
  EXPECT_EQ(g.m_ExternalLBOptions, 1);
  EXPECT_EQ(g.m_ExternalLBBrightness, 8);
  EXPECT_EQ(g.m_ExternalLBBrightnessNight, 8);
  EXPECT_EQ(g.m_ExternalLBBrightnessDay, 6);
}

// The page's checks and choices, tapped, enable what goes with them; Day and
// Night show their own levels; On-Screen Settings opens the thresholds.
TEST_F(GuidancePagesTest, TheLightbarChecksEnableTheirFieldsAndEachButtonDoesItsOwn) {
  CGuidanceSettings& g = Settings().m_guidance;
  g.m_ExternalLightbar = false;
  g.m_OnScreenLightbar = false;
  g.m_ExternalLBOptions = 1;  // over the receiver's port
  g.m_ExternalLBBrightness = 4;
  g.m_ExternalLBBrightnessDay = 6;
  g.m_ExternalLBBrightnessNight = 10;
  bool thresholds = false;
  ScriptDialog(IDD_GUIDANCE_LIGHTBAR, [&](DialogDriver& d) {
    EXPECT_FALSE(Enabled(d, 205));
    EXPECT_FALSE(Enabled(d, 204));
    ASSERT_TRUE(touch_day::TapCheck(d, 101)) << touch_day::Listing();  // the external lightbar
    EXPECT_TRUE(Enabled(d, 205));
    EXPECT_FALSE(Enabled(d, 203));  // a port of its own only on its own port
    ASSERT_TRUE(touch_day::TapCheck(d, 202)) << touch_day::Listing();
    EXPECT_TRUE(Enabled(d, 203));
    ASSERT_TRUE(touch_day::TapCheck(d, 201)) << touch_day::Listing();
    EXPECT_FALSE(Enabled(d, 203));
    ASSERT_TRUE(touch_day::TapCheck(d, 205)) << touch_day::Listing();  // Day
    EXPECT_EQ(d.Text(207), CString(u"6"));
    ASSERT_TRUE(touch_day::TapCheck(d, 206)) << touch_day::Listing();  // Night
    EXPECT_EQ(d.Text(207), CString(u"10"));
    ASSERT_TRUE(touch_day::TapCheck(d, 102)) << touch_day::Listing();  // the on-screen lightbar
    EXPECT_TRUE(Enabled(d, 204));
    ScriptDialog(IDD_ONSCREEN_LIGHTBAR, [&](DialogDriver& o) {
      thresholds = true;
      o.Press(IDCANCEL);
    });
    EXPECT_TRUE(touch_day::TapShownId("BUTTON", 204)) << touch_day::Listing();
    platform::test::DropDialogScripts(IDD_ONSCREEN_LIGHTBAR);
    d.Press(IDCANCEL);
  });
  ShowGuidanceSettingsPage(GuidanceSettingsPage::kLightbar, nullptr);
  EXPECT_TRUE(thresholds);
}

TEST_F(GuidancePagesTest, OnScreenThresholdsShowTheirDefaultsAndStoreThousandths) {
  Settings().m_userPrefs.m_IsMetric = false;
  ScriptDialog(IDD_ONSCREEN_LIGHTBAR, [](DialogDriver& d) {
    for (int i = 0; i < COnScreenLightbarDlg::kLights; ++i) {
      CString expected;
      expected.Format(u"%d.00", i + 1);
      EXPECT_EQ(d.Text(COnScreenLightbarDlg::kFirstValue + i), expected);
    }
    EXPECT_EQ(d.Text(4020), CString(u"Light 1"));
    EXPECT_EQ(d.Text(4030), CString(u"ft"));
    d.Press(IDOK);
  });
  COnScreenLightbarDlg dialog(nullptr);
  EXPECT_EQ(dialog.DoModal(), IDOK);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(Settings().m_guidance.m_OnScreenLBLightOffset[i], 1000 * (i + 1));
  // Metric: thousandths of a metre shown in centimetres.
  Settings().m_userPrefs.m_IsMetric = true;
  EXPECT_EQ(COnScreenLightbarDlg::ToShown(0, 0), 25.0);
  EXPECT_EQ(COnScreenLightbarDlg::ToShown(2, 250), 25.0);
  EXPECT_EQ(COnScreenLightbarDlg::ToStored(25.0), 250);
}

TEST_F(GuidancePagesTest, TheDisplayPageShowsTheLookAheadDefaultAndStoresItsFields) {
  Settings().m_userPrefs.m_IsMetric = true;
  Settings().m_guidance.m_LookAheadDist = 0;
  ScriptDialog(IDD_GUIDANCE_DISPLAY, [](DialogDriver& d) {
    EXPECT_EQ(d.Text(101), CString(u"15.00"));
    EXPECT_EQ(d.Text(201), CString(u"m"));
    EXPECT_TRUE(Enabled(d, 102));
    EXPECT_FALSE(Enabled(d, 103));
    ASSERT_TRUE(touch_day::TapCheck(d, 302)) << touch_day::Listing();
    EXPECT_FALSE(Enabled(d, 102));
    // A size in pixels is a whole number: text after it is refused.
    d.SetText(103, u"72px");
    d.Press(IDOK);
    EXPECT_TRUE(d.IsOpen());
    d.SetText(103, u"72");
    ASSERT_TRUE(touch_day::TapCheck(d, 304)) << touch_day::Listing();
    d.Press(IDOK);
  });
  EXPECT_EQ(ShowGuidanceSettingsPage(GuidanceSettingsPage::kIndicator, nullptr), IDOK);
  const CGuidanceSettings& g = Settings().m_guidance;
  EXPECT_EQ(g.m_LookAheadDist, 15.0);
  EXPECT_EQ(g.m_IndicatorSizeOption, 1);
  EXPECT_EQ(g.m_IndicatorSizePixels, 72);
  EXPECT_EQ(g.m_IndicatorMovement, 1);
}

TEST_F(GuidancePagesTest, TheSwathPatternListShowsTheManagersPatternsAndStoresTheirBits) {
  // Without a guidance manager the list is empty and the choice stays.
  Settings().m_guidance.m_SwathPatterns = 0x9041;
  ScriptDialog(IDD_SWATH_PATTERNS, [](DialogDriver& d) {
    EXPECT_EQ(SendMessageW(d.Control(101), LB_GETCOUNT, 0, 0), 0);
    d.Press(IDOK);
  });
  ShowGuidanceSettingsPage(GuidanceSettingsPage::kSwathPatterns, nullptr);
  EXPECT_EQ(Settings().m_guidance.m_SwathPatterns, 0x9041);
  // The manager's patterns, in its order.
  const std::unique_ptr<CGuidanceManager> manager = MakeManager();
  std::vector<CString> names;
  for (const SwathPatternEntry& pattern : manager->GetSwathPatterns()) names.push_back(pattern.name);
  ASSERT_GE(names.size(), 3u);
  Settings().m_guidance.m_SwathPatterns = 0b101;
  ScriptDialog(IDD_SWATH_PATTERNS, [&](DialogDriver& d) {
    HWND list = d.Control(101);
    EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), static_cast<LRESULT>(names.size()));
    EXPECT_EQ(SendMessageW(list, LB_GETSEL, 0, 0), 1);
    EXPECT_EQ(SendMessageW(list, LB_GETSEL, 1, 0), 0);
    // A tap takes the first out of the choice, another puts the second in.
    ASSERT_TRUE(touch_day::TapListEntry(names[0])) << touch_day::Listing();
    ASSERT_TRUE(touch_day::TapListEntry(names[1])) << touch_day::Listing();
    EXPECT_EQ(SendMessageW(list, LB_GETSELCOUNT, 0, 0), 2);
    d.Press(IDOK);
  });
  ShowGuidanceSettingsPage(GuidanceSettingsPage::kSwathPatterns, nullptr);
  EXPECT_EQ(Settings().m_guidance.m_SwathPatterns, 0b110);
  // A bit the list has no entry for is kept: only the listed bits change.
  ASSERT_LT(names.size(), 15u);
  Settings().m_guidance.m_SwathPatterns = 0x9041;
  ScriptDialog(IDD_SWATH_PATTERNS, [&](DialogDriver& d) {
    ASSERT_TRUE(touch_day::TapListEntry(names[0])) << touch_day::Listing();
    ASSERT_TRUE(touch_day::TapListEntry(names[1])) << touch_day::Listing();
    d.Tap(static_cast<int>(kCeOkCommand));
  });
  ShowGuidanceSettingsPage(GuidanceSettingsPage::kSwathPatterns, nullptr);
  EXPECT_EQ(Settings().m_guidance.m_SwathPatterns, 0x9042);
}

TEST_F(GuidancePagesTest, HeadlandsAndBeamrowStoreTheirChoices) {
  ScriptDialog(IDD_HEADLANDS_ALERT, [](DialogDriver& d) {
    EXPECT_EQ(d.Text(102), CString(u"50.0"));
    d.SetText(102, u"32.25");
    ASSERT_TRUE(touch_day::TapCheck(d, 103)) << touch_day::Listing();
    d.Press(IDOK);
  });
  ShowGuidanceSettingsPage(GuidanceSettingsPage::kHeadlands, nullptr);
  EXPECT_EQ(Settings().m_guidance.m_HeadlandsDistance, 32.25);
  EXPECT_TRUE(Settings().m_guidance.m_HeadlandsAudible);
  ScriptDialog(IDD_BEAMROW_LIGHTBAR, [](DialogDriver& d) {
    // The port and the speed are chosen once the lightbar is switched on.
    EXPECT_FALSE(Enabled(d, 201));
    EXPECT_TRUE(touch_day::TapControl(u"Use Beamrow Lightbar")) << touch_day::Listing();
    EXPECT_TRUE(Enabled(d, 201));
    EXPECT_TRUE(touch_day::ChooseEntry(d.Control(201), u"BSP2")) << touch_day::Listing();
    EXPECT_TRUE(touch_day::ChooseEntry(d.Control(202), u"57600")) << touch_day::Listing();
    d.Press(IDOK);
  });
  ShowGuidanceSettingsPage(GuidanceSettingsPage::kBeamrow, nullptr);
  EXPECT_EQ(Settings().m_guidance.m_BeamrowCommPort, 2002);
  EXPECT_EQ(Settings().m_guidance.m_BeamrowCommBaud, 57600);
  EXPECT_TRUE(Settings().m_guidance.m_UseBeamrow);
}

}  // namespace
