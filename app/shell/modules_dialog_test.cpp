/*
 * Checks how a stored module mask is evaluated without a dialog, and how the Modules dialog
 * changes it when driven by touch. The dialog tests store a mask, script the taps, run the dialog
 * modally and then compare the stored mask. The script has to be set before DoModal, which returns
 * only once the dialog has ended.
 */
#include "app/shell/modules_dialog.h"

#include <gtest/gtest.h>

#include "app/shell/plotmark_view.h"
#include "foundation/settings/app_settings.h"
#include "foundation/settings/modules.h"
#include "foundation/timers/timer_service.h"
#include "mapdoc/mapdoc_test_env.h"
#include "platform/ui/testhooks.h"
#include "testing/touch_driving.h"

namespace {

// The module switches are shared by the whole program, so they are reset on both sides of a test:
// none starts from, or leaves behind, another's modules.
class ModulesDialogTest : public MapDocTest {
 protected:
  void SetUp() override {
    MapDocTest::SetUp();
    ResetModuleSwitches();
  }
  void TearDown() override {
    ResetModuleSwitches();
    MapDocTest::TearDown();
  }
  static bool Enabled(platform::test::DialogDriver& d, int id) { return IsWindowEnabled(d.Control(id)) != FALSE; }
  static bool Checked(platform::test::DialogDriver& d, int id) {
    return SendMessageW(d.Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
  }
};

TEST_F(ModulesDialogTest, TheStoredMaskIsRepairedAtStartUp) {
  struct Case {
    // With -1 stored, the result follows from the other two fields (35, 4 | 32 or 4 | 16 | 32); a
    // stored 1 stays 1 although both of them are set.
    int stored, vraSetup;
    bool remoteSensor;
    int expected;
  } cases[] = {{-1, -1, false, 35}, {2, -1, false, 34}, {-1, 0, false, 4 | 32}, {-1, -1, true, 4 | 16 | 32}, {1, 3, true, 1}};
  for (const Case& c : cases) {
    // The expected masks all differ, so this number alone tells which row failed.
    SCOPED_TRACE(c.expected);
    Settings().m_userPrefs.m_Modules = c.stored;
    Settings().m_rateLogging.m_VRASetup = c.vraSetup;
    Settings().m_userPrefs.m_UseRemoteSensor = c.remoteSensor;
    CModulesDlg::ApplyModuleSettings();
    // The Mapping bit is left out of the comparison with the table; the next check only holds it
    // to agree with the live switch.
    EXPECT_EQ(Settings().m_userPrefs.m_Modules & ~kModuleMapping, c.expected & ~kModuleMapping);
    EXPECT_EQ(IsMappingModuleOn(), (Settings().m_userPrefs.m_Modules & kModuleMapping) != 0);
  }
}

TEST_F(ModulesDialogTest, RealTimeVraLocksVraAndMappingAndOkStoresTheMask) {
  Settings().m_userPrefs.m_Modules = kModuleFieldRecords;
  // The checks inside the script would pass unnoticed if the dialog never opened; this flag shows
  // that they ran.
  bool ran = false;
  platform::test::ScriptDialog(IDD_MODULES, [&](platform::test::DialogDriver& d) {
    ran = true;
    EXPECT_TRUE(Enabled(d, IDC_MODULE_VRA));
    ASSERT_TRUE(touch_day::TapCheck(d, IDC_MODULE_REAL_TIME_VRA)) << touch_day::Listing();
    EXPECT_TRUE(Checked(d, IDC_MODULE_VRA));
    EXPECT_FALSE(Enabled(d, IDC_MODULE_VRA));
    EXPECT_TRUE(Checked(d, IDC_MODULE_MAPPING));
    EXPECT_FALSE(Enabled(d, IDC_MODULE_MAPPING));
    // Unticking frees VRA but leaves it ticked, and that tick alone keeps Mapping locked.
    ASSERT_TRUE(touch_day::TapCheck(d, IDC_MODULE_REAL_TIME_VRA, false)) << touch_day::Listing();
    EXPECT_TRUE(Enabled(d, IDC_MODULE_VRA));
    EXPECT_FALSE(Enabled(d, IDC_MODULE_MAPPING));  // VRA is still checked
    ASSERT_TRUE(touch_day::TapCheck(d, IDC_MODULE_REAL_TIME_VRA)) << touch_day::Listing();
    d.Press(IDOK);
  });
  CModulesDlg dialog(nullptr);
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(ran);
  // One tapped box adds three bits to the Field Records one: its own, VRA's and, through VRA,
  // Mapping's.
  EXPECT_EQ(Settings().m_userPrefs.m_Modules, kModuleFieldRecords | kModuleVra | kModuleRealTimeVra | kModuleMapping);
  EXPECT_TRUE(IsRealTimeVraModuleOn());
}

TEST_F(ModulesDialogTest, CancelChangesNothing) {
  Settings().m_userPrefs.m_Modules = 35;
  platform::test::ScriptDialog(IDD_MODULES, [](platform::test::DialogDriver& d) {
    ASSERT_TRUE(touch_day::TapCheck(d, IDC_MODULE_FIELD_RECORDS, false)) << touch_day::Listing();
    d.Press(IDCANCEL);
  });
  CModulesDlg dialog(nullptr);
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  // The unticked Field Records box never reaches the settings, as the dialog stores its mask in
  // OnOK.
  EXPECT_EQ(Settings().m_userPrefs.m_Modules, 35);
}

}  // namespace
