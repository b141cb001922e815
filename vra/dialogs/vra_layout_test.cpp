// Every dialog and property sheet of variable-rate work, opened at each
// screen size the program takes: the device setup list, the device setup
// sheet with the options page of every device driver, the custom formulas,
// the real-time job sheet, the rate layers and the crop sensor status.
// Nothing lies outside its dialog or the screen, no two controls overlap,
// nothing that takes a tap is covered and no label is cut.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "foundation/formats/ini_file.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/app_settings.h"
#include "foundation/ui/ui_test_env.h"
#include "mapdoc/layers/map_document.h"
#include "testing/layout_check.h"
#include "testing/test_env.h"
#include "vra/crop_sensor_status_sheet.h"
#include "vra/dialogs/device_setup_sheet.h"
#include "vra/dialogs/device_setups_dlg.h"
#include "vra/dialogs/formula_dialogs.h"
#include "vra/dialogs/real_time_job_sheet.h"
#include "vra/dialogs/vra_layers_dlg.h"
#include "vra/rate_formula.h"
#include "vra/real_time_job.h"

namespace {

class VraLayoutTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    testing_env::MakeDeviceFolder(CString(u"\\Program Files\\Plotmark"));
    ini = std::make_unique<CIniFile>(CString(u".\\VRTSetup.ini"));
    hooks_.Keep({PM_HOOK(VrtSetupIni), PM_HOOK(CropAlgorithmLibrary)});
    SetVrtSetupIni(ini.get());
    SetCropAlgorithmLibrary(&library);
    CCustomFormula table(false, false, false);
    table.SetName(u"Table");
    table.AddBreak({0.2, 10});
    table.AddBreak({0.8, 60});
    tableFormula = library.AddCustomFormula(table);
    CCropAlgorithm wheat;
    wheat.SetName(u"Wheat");
    wheat.equation = 1;
    wheat.Ka = 100;
    wheat.Kb = 10;
    wheat.vegIndex = kVegIndexNdvi;
    wheat.nue = 0.6;
    wheatAlgorithm = library.AddTemporaryCropAlgorithm(&wheat);
  }
  void TearDown() override {
    hooks_.Restore();
    ini.reset();
    UiTest::TearDown();
  }
  HookScope hooks_;
  std::unique_ptr<CIniFile> ini;
  CCropAlgorithmLibrary library;
  const CRateFormula* tableFormula = nullptr;
  const CRateFormula* wheatAlgorithm = nullptr;
};

TEST_F(VraLayoutTest, EveryDialogFitsEveryScreen) {
  ini->WriteString(u"SetupDesc", u"Desc0", u"Rig:0");
  ini->WriteString(u"Setup0", u"ControllerType", u"13");
  int selection = 0;
  CCustomFormula formula(false, true, false);
  formula.AddBreak({0.3, 20});
  formula.AddBreak({0.6, 40});
  // Another sensor's job with a formula, and a crop sensor job (its
  // calibration and limits pages too) with a crop algorithm: every page
  // can be shown.
  CRealTimeJob job;
  job.SetSensorType(43);
  job.SetFormula(tableFormula, true);
  CRealTimeJob cropJob;
  cropJob.SetSensorType(32);  // the Verdalux crop sensor system
  cropJob.SetFormula(wheatAlgorithm, true);
  cropJob.GetCurve().nonReference = 0.5;
  cropJob.GetCurve().referenceMinimum = 0.6;
  cropJob.GetCurve().referenceAverage = 0.7;
  cropJob.GetCurve().referenceMaximum = 0.8;
  cropJob.GetCurve().nue = 0.6;
  cropJob.GetCurve().gdd = 120;
  cropJob.GetCurve().npercent = 50.0;
  CMapDocument doc(nullptr);
  const std::vector<testing_env::LayoutCase> cases = {
      {"device_setups", IDD_DEVICE_SETUPS,
       [&] { CDeviceSetupsDlg(nullptr, &selection, kSetupListControllers, false, true).DoModal(); }},
      {"custom_formulas", IDD_CUSTOM_FORMULAS, [] { CCustomFormulasDlg(nullptr).DoModal(); }},
      {"custom_formula_setup", IDD_CUSTOM_FORMULA_SETUP, [&] { CCustomFormulaSetupDlg(nullptr, formula, false).DoModal(); }},
      {"formula_graph", IDD_FORMULA_GRAPH, [&] { CFormulaGraphDlg(nullptr, job).DoModal(); }},
      {"real_time_job", IDD_RTJ_ALGORITHM, [&] { CRealTimeJobSetupSheet(nullptr, job, 0).DoModal(); }},
      {"crop_sensor_job", IDD_RTJ_CALIBRATE, [&] { CRealTimeJobSetupSheet(nullptr, cropJob, 0).DoModal(); }},
      {"vra_layers", IDD_VRA_LAYERS, [&] { CVraLayersDlg(nullptr, &doc, 0).DoModal(); }},
      {"crop_sensor_status", IDD_VERDALUX_STATUS, [] { CVerdaluxStatusSheet(nullptr, nullptr).DoModal(); }},
  };
  const std::vector<std::string> faults = testing_env::CheckAtEveryScreen(cases);
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << testing_env::JoinFaults(faults);
}

// The device setup sheet of one type of each driver's options page (and of
// one type with no options), every page of it.
TEST_F(VraLayoutTest, EveryDriversSetupPageFitsEveryScreen) {
  std::vector<testing_env::LayoutCase> cases;
  std::set<int> kinds;
  CString description = u"Rig";
  for (int type = 1; type <= 50; ++type) {
    // Kind 0: a listed type with no options of its own, whose sheet shows
    // the page that says so.
    const int kind = DevicePageKind(type);
    const bool listed =
        IsDeviceTypeListed(type, kSetupListControllers, false) || IsDeviceTypeListed(type, kSetupListSensors, false);
    if ((kind == 0 && !listed) || !kinds.insert(kind).second) continue;
    const int listMode = IsDeviceTypeListed(type, kSetupListControllers, false) ? kSetupListControllers : kSetupListSensors;
    const int setup = static_cast<int>(cases.size());
    CString section, value;
    section.Format(u"Setup%d", setup);
    value.Format(u"%d", type);
    ini->WriteString(section.GetString(), u"ControllerType", value.GetString());
    cases.push_back({"device type " + std::to_string(type), IDD_DEVICE_GENERAL, [this, setup, listMode, &description] {
                       CDeviceSetupSheet(nullptr, description, setup, ini.get(), listMode, false, true).AddCommonPages();
                     }});
  }
  ASSERT_GT(cases.size(), 10u);
  const std::vector<std::string> faults = testing_env::CheckAtEveryScreen(cases);
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << testing_env::JoinFaults(faults);
}

}  // namespace
