// A clean start for the unit and quantity tests: the shared device fixture,
// a fresh settings record, an empty static unit table and no current job.
#pragma once

#include "foundation/hooks/hook_slot.h"
#include "foundation/records/quantity.h"
#include "foundation/records/units.h"
#include "foundation/settings/app_settings.h"
#include "testing/test_env.h"

class UnitsTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    hooks_.Clear(PM_EXCHANGED_HOOK(CurrentUnitListSource, SetCurrentUnitListSource));
    hooks_.Clear(PM_EXCHANGED_HOOK(RecordSetupDialogRunner, SetRecordSetupDialogRunner));
    Reset();
  }
  void TearDown() override {
    hooks_.Restore();
    Reset();
    DeviceTest::TearDown();
  }
  static void Reset() {
    GetStaticUnitTable().Clear();
    DeleteAppSettings();
  }
  static CUserPrefs& Prefs() { return GetAppSettings()->m_userPrefs; }
  HookScope hooks_;
};
