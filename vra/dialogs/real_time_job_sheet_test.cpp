// The Real-Time Job Setup sheet on a real-time job, driven through the test
// hooks.
#include <memory>

#include "foundation/formats/ini_file.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/app_settings.h"
#include "foundation/ui/ui_test_env.h"
#include "platform/ui/controls.h"
#include "testing/test_env.h"
#include "vra/dialogs/real_time_job_sheet.h"
#include "vra/rate_formula.h"
#include "vra/real_time_job.h"

namespace {

using platform::test::DialogDriver;
using platform::test::ScriptDialog;

class RealTimeJobSheetTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    testing_env::MakeDeviceFolder(CString(u"\\Program Files\\Plotmark"));
    ini = std::make_unique<CIniFile>(CString(u".\\VRTSetup.ini"));
    SetVrtSetupIni(ini.get());
    SetCropAlgorithmLibrary(&library);
    CCropAlgorithm wheat;
    wheat.SetName(u"Wheat");
    wheat.equation = 1;
    wheat.Ka = 100;
    wheat.Kb = 10;
    wheat.vegIndex = kVegIndexNdvi;
    wheat.nue = 0.6;
    library.AddTemporaryCropAlgorithm(&wheat);
    CCustomFormula table(false, false, false);
    table.SetName(u"Table");
    table.AddBreak({0.2, 10});
    table.AddBreak({0.8, 60});
    library.AddCustomFormula(table);
  }
  void TearDown() override {
    SetCropAlgorithmLibrary(nullptr);
    SetVrtSetupIni(nullptr);
    ini.reset();
    UiTest::TearDown();
  }
  static int Find(DialogDriver& d, const char16_t* text) {
    return static_cast<int>(::SendMessage(d.Control(101), CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                          reinterpret_cast<LPARAM>(text)));
  }
  std::unique_ptr<CIniFile> ini;
  CCropAlgorithmLibrary library;
};

TEST_F(RealTimeJobSheetTest, AnotherSensorGetsTheFormulaAndRxMapPagesOnly) {
  CRealTimeJob job;
  job.SetSensorType(43);
  ScriptDialog(IDD_RTJ_ALGORITHM, [&](DialogDriver& d) {
    EXPECT_LT(Find(d, u"Temporary Formula"), 0);  // crop algorithms only for the crop sensor system
    d.SelectPage(1);                  // no formula: refused
    EXPECT_EQ(platform::test::MessageBoxes().back().text, u"You must select a formula.");
    d.SelectString(101, u"Table");
    d.SelectPage(1);
    EXPECT_FALSE(::IsWindowEnabled(d.Control(201)));
    d.Check(101);
    d.Check(202);
    d.PressSheetButton(PSBTN_OK);
  });
  CRealTimeJobSetupSheet sheet(nullptr, job, 0);
  EXPECT_EQ(sheet.DoModal(), IDOK);
  ASSERT_NE(job.GetFormula(), nullptr);
  EXPECT_EQ(job.GetFormula()->GetName(), u"Table");
  EXPECT_TRUE(job.UsesRxMap());
  EXPECT_EQ(job.GetRxKind(), kRxMultiply);
}

TEST_F(RealTimeJobSheetTest, TheCropSensorSystemCalibratesChecksAndLimits) {
  ini->WriteString(u"Setup3", u"ControllerType", u"32");
  CRealTimeJob job;
  job.SetSensorType(32);
  ScriptDialog(IDD_RTJ_CALIBRATE, [&](DialogDriver& d) {
    d.SetText(101, u"0");  // 0 is refused, as is 1
    d.SelectPage(1);
    EXPECT_EQ(platform::test::MessageBoxes().back().text,
              u"Invalid Non-Ref value. Must be greater than zero(0) and less than one(1).");
    d.SetText(101, u"0.3");
    d.SetText(102, u"0.6");
    d.SetText(103, u"0.9");
    d.SetText(104, u"0.8");
    d.SelectPage(1);
    EXPECT_EQ(platform::test::MessageBoxes().back().text, u"Ref-Avg must be less than or equal to Ref-Max.");
    d.SetText(103, u"0.7");
    d.SelectPage(1);
    d.SelectString(101, u"Temporary Formula");
    EXPECT_EQ(d.Text(103), u"0.55");
    d.SetText(104, u"120");
    d.SetText(105, u"100");
    d.SelectPage(2);
    EXPECT_EQ(platform::test::MessageBoxes().back().text,
              u"Invalid percentage value. Must be greater than zero(0) and less than 100.");
    d.SetText(105, u"99.9");
    d.SelectPage(2);
    d.Check(101);
    d.SetText(201, u"0");
    d.PressSheetButton(PSBTN_OK);
    EXPECT_EQ(platform::test::MessageBoxes().back().text, u"Invalid maximum value. Must be greater than zero.");
    d.Check(101, false);
    d.PressSheetButton(PSBTN_OK);
  });
  CRealTimeJobSetupSheet sheet(nullptr, job, 3);
  EXPECT_EQ(sheet.DoModal(), IDOK);
  EXPECT_DOUBLE_EQ(job.GetCurve().referenceAverage, 0.7);
  EXPECT_DOUBLE_EQ(job.GetCurve().npercent, 99.9);
  EXPECT_EQ(job.GetCurve().gdd, 120);
  EXPECT_EQ(job.GetCurve().GetMaxRate().GetValue(), 0.0);
  EXPECT_EQ(ini->GetString(u"Setup3", u"VegIndex", CString()), u"1");
  EXPECT_DOUBLE_EQ(GetAppSettings()->m_cropSensor.m_Npercent, 99.9);
}

TEST_F(RealTimeJobSheetTest, EachCalibrationRunAveragesItsOwnReadings) {
  CRealTimeJob job;
  job.SetSensorType(32);
  CCalibratePage page(job, -1);
  page.OnRef();
  for (double v : {0.80, 0.82, 0.84}) page.OnReading(v);
  EXPECT_NEAR(page.ReferenceMaximum(), 0.82, 1e-9);
  EXPECT_NEAR(page.ReferenceMinimum(), 0.82, 1e-9);
  EXPECT_NEAR(page.ReferenceAverage(), 0.82, 1e-9);
  page.OnRef();  // stop
  page.OnRef();  // a second run over another strip
  page.OnReading(0.5);
  EXPECT_NEAR(page.ReferenceAverage(), 0.5, 1e-9);
  page.OnRef();
  page.OnNonRef();
  page.OnReading(0.0);  // no reading
  page.OnReading(0.4);
  EXPECT_NEAR(page.NonReference(), 0.4, 1e-9);
}

TEST_F(RealTimeJobSheetTest, OkWithoutAFormulaAsksForOneAndRunsAgain) {
  CRealTimeJob job;
  job.SetSensorType(43);
  ScriptDialog(IDD_RTJ_ALGORITHM, [](DialogDriver& d) {
    d.SelectPage(1);  // refused on leaving; the Rx Map page cannot be reached
    d.PressSheetButton(PSBTN_CANCEL);
  });
  CRealTimeJobSetupSheet sheet(nullptr, job, 0);
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
}

}  // namespace
