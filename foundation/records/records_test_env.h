// A clean start for the unit and quantity tests: the shared device fixture,
// a fresh settings record, an empty static unit table and no current job.
#pragma once

#include "foundation/records/quantity.h"
#include "foundation/records/units.h"
#include "foundation/settings/app_settings.h"
#include "testing/test_env.h"

class UnitsTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    Reset();
  }
  void TearDown() override {
    Reset();
    DeviceTest::TearDown();
  }
  static void Reset() {
    SetCurrentUnitListSource(nullptr);
    SetRecordSetupDialogRunner(nullptr);
    GetStaticUnitTable().Clear();
    DeleteAppSettings();
  }
  static CUserPrefs& Prefs() { return GetAppSettings()->m_userPrefs; }
};
