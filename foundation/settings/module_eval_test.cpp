/*
 * Checks how a Modules mask is derived, completed, saved and turned into switches, and how the
 * guidance name follows the program name. The mask test reads the registry back to tell a saved
 * mask from one changed only in memory.
 */
#include "foundation/settings/module_eval.h"

#include "foundation/settings/editions.h"
#include "foundation/settings/modules.h"
#include "foundation/settings/settings_store_test_env.h"

namespace {

using ModuleEvalTest = StoreTest;

TEST_F(ModuleEvalTest, TheMaskTurnsTheSwitchesAndIsSavedWhenItChanges) {
  struct Case {
    int modules;
    int vraSetup;
    bool remoteSensor;
    int result;  // Modules afterwards
    bool saved;
  } cases[] = {
      {-1, -1, false, 35, true},  // Field Records, Mapping with Attributes, Mapping
      {-1, 3, false, 4, true},    // VRA only
      {-1, 3, true, 20, true},    // VRA and Real-Time VRA
      {-1, -1, true, 20, true},
      {2, -1, false, 34, true},   // Mapping comes with Mapping with Attributes
      {34, -1, false, 34, true},  // saved again although nothing changed
      {8, -1, false, 8, false},   // Multi-Product VRA without VRA
      {0, 3, true, 0, false},     // a mask that was set is not derived again
  };
  for (const Case& c : cases) {
    // Starts with no stored mask, so finding "Modules" afterwards proves that this row saved it.
    platform::RegClearAll();
    DeleteAppSettings();
    // Taken after the delete, so that it refers to the settings object this row works on.
    CUserPrefs& prefs = GetAppSettings()->m_userPrefs;
    prefs.m_Modules = c.modules;
    prefs.m_UseRemoteSensor = c.remoteSensor;
    GetAppSettings()->m_rateLogging.m_VRASetup = c.vraSetup;
    ApplyModuleSettings();
    const int m = c.result;
    EXPECT_EQ(prefs.m_Modules, m) << c.modules;
    DWORD stored = 0;
    EXPECT_EQ(platform::RegReadDword(SettingsRootKey(), ProgramSubKeyPath(kUserPrefSubKey), u"Modules", stored), c.saved)
        << c.modules;
    if (c.saved) {
      EXPECT_EQ(static_cast<int>(stored), m);
    }
    EXPECT_EQ(IsFieldRecordsModuleOn(), (m & 1) != 0) << c.modules;
    EXPECT_EQ(IsAttributeMappingModuleOn(), (m & 2) != 0) << c.modules;
    EXPECT_EQ(IsVraModuleOn(), (m & 4) != 0) << c.modules;
    EXPECT_EQ(IsMultiProductVraModuleOn(), (m & 8) != 0) << c.modules;
    EXPECT_EQ(IsRealTimeVraModuleOn(), (m & 16) != 0) << c.modules;
    EXPECT_EQ(IsMappingModuleOn(), (m & 32) != 0) << c.modules;
    // The count follows the Multi-Product bit alone: a mask of 8 gives 2 even with VRA off.
    EXPECT_EQ(GetVraProductCount(), (m & 8) ? 2 : 1) << c.modules;
  }
}

// The order matters: "Tarnwell" has no name of its own, so it shows the one kept from the step
// before.
TEST_F(ModuleEvalTest, TheGuidanceModuleIsNamedByTheEdition) {
  EXPECT_EQ(GetGuidanceProductName(), u"Holmtrack");
  SetProgramName(u"ostrel");
  EXPECT_EQ(GetGuidanceProductName(), u"Pelvane");
  SetProgramName(u"Tarnwell");
  EXPECT_EQ(GetGuidanceProductName(), u"Pelvane");  // kept from then on
  SetProgramName(u"morrowgps");
  EXPECT_EQ(GetGuidanceProductName(), u"MorrowGuide");
}

}  // namespace
