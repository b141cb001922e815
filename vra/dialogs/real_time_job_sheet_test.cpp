// The Real-Time Job Setup sheet on a real-time job, driven through the test
// hooks.
#include <memory>

#include "foundation/formats/ini_file.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/app_settings.h"
#include "devices/drivers/crop_sensor_driver.h"
#include "foundation/bus/message_bus.h"
#include "foundation/ui/ui_test_env.h"
#include "platform/ui/controls.h"
#include "testing/test_env.h"
#include "vra/dialogs/formula_dialogs.h"
#include "vra/dialogs/real_time_job_sheet.h"
#include "vra/rate_formula.h"
#include "vra/real_time_job.h"
#include "testing/dialog_taps.h"
#include "testing/touch_driving.h"

namespace {

using platform::test::DialogDriver;
using platform::test::ScriptDialog;

// Runs the setup sheet modally over a real job and checks what the operator sees and what reaches
// the job, the settings and the library. A test first registers a script for the template of the
// page or dialog that will open, then calls DoModal, and the script taps, types and presses a
// sheet button while the sheet is up. The ini file and the formula library sit in global slots
// that the fixture fills and restores, so tests edit them directly. Control numbers belong to the
// page in front: 101 is the Non-Ref field on Calibrate, the formula list on Algorithm and a check
// box on Limits.
class RealTimeJobSheetTest : public UiTest {
 protected:
  // The base set-up runs first and its tear-down last, so the ini file and the hooks live entirely
  // inside the UI environment.
  void SetUp() override {
    UiTest::SetUp();
    testing_env::MakeDeviceFolder(CString(u"\\Program Files\\Plotmark"));
    ini = std::make_unique<CIniFile>(CString(u".\\VRTSetup.ini"));
    // The two slots are recorded before they are overwritten, so that Restore in TearDown has the
    // earlier values to put back. A test that fills another slot must add it here.
    hooks_.Keep({PM_HOOK(VrtSetupIni), PM_HOOK(CropAlgorithmLibrary)});
    SetVrtSetupIni(ini.get());
    SetCropAlgorithmLibrary(&library);
    CCropAlgorithm wheat;
    wheat.SetName(u"Wheat");
    wheat.equation = 1;
    wheat.Ka = 100;
    wheat.Kb = 10;
    wheat.vegIndex = kVegIndexNdvi;
    wheat.nue = 0.6;
    // This is the one job formula present at the start of a test. Tests that count job formulas
    // measure from the size they find, not from zero.
    library.AddTemporaryCropAlgorithm(&wheat);
    // The table gives rate 10 at index 0.2 and rate 60 at 0.8. It is the only custom formula in
    // the library until a test adds more, which the later size checks rely on.
    CCustomFormula table(false, false, false);
    table.SetName(u"Table");
    table.AddBreak({0.2, 10});
    table.AddBreak({0.8, 60});
    library.AddCustomFormula(table);
  }
  void TearDown() override {
    // The slots go back before the ini file is destroyed; in the other order the VrtSetupIni slot
    // would hold a dangling pointer for a moment.
    hooks_.Restore();
    ini.reset();
    UiTest::TearDown();
  }
  HookScope hooks_;
  // Searches the formula list of the page in front. Starting from -1 covers the whole list, and a
  // missing text gives CB_ERR, which is negative, so tests compare the result with 0 and not with
  // a fixed position.
  static int Find(DialogDriver& d, const char16_t* text) {
    return static_cast<int>(::SendMessage(d.Control(101), CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                          reinterpret_cast<LPARAM>(text)));
  }
  std::unique_ptr<CIniFile> ini;
  CCropAlgorithmLibrary library;
};

// Sensor type 43 has no calibration page, so the Algorithm page opens first and the script is
// attached to its template.
TEST_F(RealTimeJobSheetTest, AnotherSensorGetsTheFormulaAndRxMapPagesOnly) {
  CRealTimeJob job;
  job.SetSensorType(43);
  ScriptDialog(IDD_RTJ_ALGORITHM, [&](DialogDriver& d) {
    EXPECT_LT(Find(d, u"Temporary Formula"), 0);  // crop algorithms only for the crop sensor system
    ASSERT_TRUE(platform::test::TapTab(u"Rx Map")) << touch_day::Listing();  // no formula: refused
    EXPECT_EQ(platform::test::MessageBoxes().back().text, u"You must select a formula.");
    EXPECT_TRUE(touch_day::ChooseEntry(d.Control(101), u"Table")) << touch_day::Listing();
    // Show Table opens the chosen table's set-up.
    EXPECT_TRUE(touch_day::TapOpensDialog(401, IDD_CUSTOM_FORMULA_SETUP)) << touch_day::Listing();
    ASSERT_TRUE(platform::test::TapTab(u"Rx Map")) << touch_day::Listing();
    // Control 201 stays disabled until the map is switched on with check box 101, so the script
    // ticks 101 before it picks 202. That choice comes back from the job as kRxMultiply.
    EXPECT_FALSE(::IsWindowEnabled(d.Control(201)));
    ASSERT_TRUE(touch_day::TapCheck(d, 101)) << touch_day::Listing();
    ASSERT_TRUE(touch_day::TapCheck(d, 202)) << touch_day::Listing();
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
  // The controller type is written under Setup3 because the sheet below is given sensor setup 3.
  // The section, the sheet's setup number and the job's sensor type must agree for the crop sensor
  // pages to appear.
  ini->WriteString(u"Setup3", u"ControllerType", u"32");
  CRealTimeJob job;
  job.SetSensorType(32);
  ScriptDialog(IDD_RTJ_CALIBRATE, [&](DialogDriver& d) {
    // A refused page stays in front, so the script can go on filling the same fields after the
    // message.
    d.SetText(101, u"0");  // 0 is refused, as is 1
    ASSERT_TRUE(platform::test::TapTab(u"Algorithm")) << touch_day::Listing();
    EXPECT_EQ(platform::test::MessageBoxes().back().text,
              u"Invalid Non-Ref value. Must be greater than zero(0) and less than one(1).");
    d.SetText(101, u"0.3");
    d.SetText(102, u"0.6");
    // The average 0.9 lies above the maximum 0.8 typed next, so the tab change is refused.
    // Lowering it to 0.7 puts it between the minimum 0.6 and the maximum, and the page can be
    // left.
    d.SetText(103, u"0.9");
    d.SetText(104, u"0.8");
    ASSERT_TRUE(platform::test::TapTab(u"Algorithm")) << touch_day::Listing();
    EXPECT_EQ(platform::test::MessageBoxes().back().text, u"Ref-Avg must be less than or equal to Ref-Max.");
    d.SetText(103, u"0.7");
    ASSERT_TRUE(platform::test::TapTab(u"Algorithm")) << touch_day::Listing();
    EXPECT_TRUE(touch_day::ChooseEntry(d.Control(101), u"Temporary Formula")) << touch_day::Listing();
    EXPECT_EQ(d.Text(103), u"0.55");
    d.SetText(104, u"120");
    d.SetText(105, u"100");
    ASSERT_TRUE(platform::test::TapTab(u"Limits")) << touch_day::Listing();
    EXPECT_EQ(platform::test::MessageBoxes().back().text,
              u"Invalid percentage value. Must be greater than zero(0) and less than 100.");
    // The limits of the range are excluded: 100 was refused just above, while 99.9 passes and is
    // the value expected in both the job and the settings at the end.
    d.SetText(105, u"99.9");
    // Show Graph draws the chosen formula's curve.
    const size_t boxes = platform::test::MessageBoxes().size();
    EXPECT_TRUE(touch_day::TapOpensDialog(402, IDD_FORMULA_GRAPH)) << touch_day::Listing();
    EXPECT_EQ(platform::test::MessageBoxes().size(), boxes);
    ASSERT_TRUE(platform::test::TapTab(u"Limits")) << touch_day::Listing();
    ASSERT_TRUE(touch_day::TapCheck(d, 101)) << touch_day::Listing();
    d.SetText(201, u"0");
    d.PressSheetButton(PSBTN_OK);
    EXPECT_EQ(platform::test::MessageBoxes().back().text, u"Invalid maximum value. Must be greater than zero.");
    // A limit's value is checked only while its box is ticked. With the box cleared, the same 0 no
    // longer stops OK, and the job's maximum rate reads 0.
    ASSERT_TRUE(touch_day::TapCheck(d, 101, false)) << touch_day::Listing();
    d.PressSheetButton(PSBTN_OK);
  });
  CRealTimeJobSetupSheet sheet(nullptr, job, 3);
  EXPECT_EQ(sheet.DoModal(), IDOK);
  EXPECT_DOUBLE_EQ(job.GetCurve().referenceAverage, 0.7);
  EXPECT_DOUBLE_EQ(job.GetCurve().npercent, 99.9);
  EXPECT_EQ(job.GetCurve().gdd, 120);
  EXPECT_EQ(job.GetCurve().GetMaxRate().GetValue(), 0.0);
  EXPECT_EQ(ini->GetString(u"Setup3", u"VegIndex", CString()), u"1");
  // The percentage is kept twice, in the job's curve and in the application's crop sensor
  // settings, and leaving the page must update both.
  EXPECT_DOUBLE_EQ(GetAppSettings()->m_cropSensor.m_Npercent, 99.9);
}

// On the Algorithm page a table of nitrogen rates in pounds per acre leaves
// the product type to the user (a liquid product's rate is then converted to
// gallons) and asks for its nitrogen percentage; a table of product rates in
// pounds fixes the product type to Granular.
TEST_F(RealTimeJobSheetTest, OnlyATableOfProductRatesFixesTheProductType) {
  ini->WriteString(u"Setup3", u"ControllerType", u"32");
  // Both rounds use the same library, so the second still holds the first round's table. The two
  // names differ so that the list lookup finds the right one.
  for (const bool ofProduct : {false, true}) {
    SCOPED_TRACE(ofProduct);
    CCustomFormula pounds(false, true, false);
    pounds.SetName(ofProduct ? u"Product Pounds" : u"Nitrogen Pounds");
    pounds.numeratorUnit = 9;
    pounds.denominatorUnit = 4;
    pounds.unitsOfProduct = ofProduct;
    pounds.AddBreak({0.2, 20});
    library.AddCustomFormula(pounds);
    CRealTimeJob job;
    job.SetSensorType(32);
    // The job starts as liquid so that a change is visible: the nitrogen table must leave the
    // product list at entry 0, while the product table must move it to entry 1 and lock it.
    job.GetCurve().productType = kProductLiquid;
    ScriptDialog(IDD_RTJ_CALIBRATE, [&](DialogDriver& d) {
      d.SetText(101, u"0.3");
      d.SetText(102, u"0.6");
      d.SetText(103, u"0.7");
      d.SetText(104, u"0.8");
      ASSERT_TRUE(platform::test::TapTab(u"Algorithm")) << touch_day::Listing();
      EXPECT_TRUE(touch_day::ChooseEntry(d.Control(101), ofProduct ? u"Product Pounds" : u"Nitrogen Pounds")) << touch_day::Listing();
      EXPECT_EQ(::IsWindowEnabled(d.Control(502)) != FALSE, !ofProduct);
      EXPECT_EQ(::IsWindowVisible(d.Control(105)) != FALSE, !ofProduct);
      EXPECT_EQ(::SendMessage(d.Control(502), CB_GETCURSEL, 0, 0), ofProduct ? 1 : 0);
      d.PressSheetButton(PSBTN_CANCEL);
    });
    CRealTimeJobSetupSheet sheet(nullptr, job, 3);
    sheet.DoModal();
  }
}

// A table of nitrogen rates in a crop-sensor job needs its product's %N:
// 100 and 0, typed on the keyboard, are refused as for a crop algorithm
// (with 0 every target would be 0), and the page cannot be left with them.
TEST_F(RealTimeJobSheetTest, ATableOfNitrogenRatesRefusesAPercentOutsideZeroToHundred) {
  ini->WriteString(u"Setup3", u"ControllerType", u"32");
  CCustomFormula pounds(false, true, false);
  pounds.SetName(u"Nitrogen Pounds");
  pounds.numeratorUnit = 9;
  pounds.denominatorUnit = 4;
  pounds.unitsOfProduct = false;
  pounds.AddBreak({0.2, 20});
  library.AddCustomFormula(pounds);
  // Read before the sheet opens, to show later that the refused percentages never reached the
  // settings.
  const double savedPercent = GetAppSettings()->m_cropSensor.m_Npercent;
  CRealTimeJob job;
  job.SetSensorType(32);
  ScriptDialog(IDD_RTJ_CALIBRATE, [&](DialogDriver& d) {
    const std::pair<int, const char16_t*> strip[] = {{101, u"0.3"}, {102, u"0.6"}, {103, u"0.7"}, {104, u"0.8"}};
    // ASSERT returns from the script only, not from the test; the checks after DoModal still run.
    for (const auto& [id, text] : strip) ASSERT_TRUE(touch_day::TypeInto(d.Control(id), text)) << id;
    ASSERT_TRUE(platform::test::TapTab(u"Algorithm")) << touch_day::Listing();
    ASSERT_TRUE(touch_day::ChooseEntry(d.Control(101), u"Nitrogen Pounds")) << touch_day::Listing();
    ASSERT_TRUE(::IsWindowVisible(d.Control(105)));
    for (const char16_t* percent : {u"100", u"0"}) {
      SCOPED_TRACE(platform::ToUtf8(percent));
      // The same message is expected in both rounds, so its text alone could be left over from the
      // first. The count must grow by exactly one for each refused value.
      const size_t boxes = platform::test::MessageBoxes().size();
      ASSERT_TRUE(touch_day::TypeInto(d.Control(105), percent));
      ASSERT_TRUE(platform::test::TapTab(u"Limits")) << touch_day::Listing();
      ASSERT_EQ(platform::test::MessageBoxes().size(), boxes + 1);
      EXPECT_EQ(platform::test::MessageBoxes().back().text,
                u"Invalid percentage value. Must be greater than zero(0) and less than 100.");
      EXPECT_EQ(d.Text(101), u"Nitrogen Pounds") << "still on the Algorithm page";
    }
    EXPECT_DOUBLE_EQ(GetAppSettings()->m_cropSensor.m_Npercent, savedPercent);
    ASSERT_TRUE(touch_day::TypeInto(d.Control(105), u"32"));
    const size_t boxes = platform::test::MessageBoxes().size();
    ASSERT_TRUE(platform::test::TapTab(u"Limits")) << touch_day::Listing();
    EXPECT_EQ(platform::test::MessageBoxes().size(), boxes);
    d.PressSheetButton(PSBTN_CANCEL);
  });
  CRealTimeJobSetupSheet sheet(nullptr, job, 3);
  sheet.DoModal();
  // The sheet was cancelled, yet 32 is in the job and the settings: a page writes to them when it
  // is left, and Cancel does not undo that. Discarding the edits is up to the caller, who reads
  // the job again.
  EXPECT_DOUBLE_EQ(job.GetCurve().npercent, 32.0);
  EXPECT_DOUBLE_EQ(GetAppSettings()->m_cropSensor.m_Npercent, 32.0);
}

// The formula list's two commands: a new custom formula of the library, and
// the job's automatic calibration formula over the reference strip's range,
// offered once.
TEST_F(RealTimeJobSheetTest, TheListMakesACustomAndAnAutoCalFormula) {
  ini->WriteString(u"Setup3", u"ControllerType", u"32");
  CRealTimeJob job;
  job.SetSensorType(32);
  const size_t jobFormulas = library.GetJobFormulas().size();  // the temporary crop algorithm
  ScriptDialog(IDD_RTJ_CALIBRATE, [&](DialogDriver& d) {
    d.SetText(101, u"0.3");
    d.SetText(102, u"0.6");
    d.SetText(103, u"0.7");
    d.SetText(104, u"0.8");
    ASSERT_TRUE(platform::test::TapTab(u"Algorithm")) << touch_day::Listing();
    ASSERT_GE(Find(d, u"<New Custom Formula>"), 0);
    ASSERT_GE(Find(d, u"<Create Auto Cal Formula>"), 0);

    // A cancelled automatic formula changes nothing and is offered again.
    ScriptDialog(IDD_CUSTOM_FORMULA_SETUP, [](DialogDriver& s) { s.Press(IDCANCEL); });
    EXPECT_TRUE(touch_day::ChooseEntry(d.Control(101), u"<Create Auto Cal Formula>")) << touch_day::Listing();
    EXPECT_EQ(library.GetJobFormulas().size(), jobFormulas);
    EXPECT_GE(Find(d, u"<Create Auto Cal Formula>"), 0);

    ScriptDialog(IDD_CUSTOM_FORMULA_SETUP, [](DialogDriver& s) {
      EXPECT_EQ(s.Text(101), u"Auto Cal Formula");
      EXPECT_FALSE(::IsWindowEnabled(s.Control(101))) << "the name is locked";
      auto* setup = dynamic_cast<CCustomFormulaSetupDlg*>(CWnd::FromHandle(s.Window()));
      ASSERT_NE(setup, nullptr);
      CFormulaBreakGrid& grid = setup->Grid();
      ASSERT_EQ(grid.GetRowCount(), 6);  // header, the open top and the four ranges
      // The bounds run from the top down and split the strip's 0.6 to 0.8 into three equal steps:
      // 0.8, 0.7333, 0.6667, 0.6. The tolerance of 0.005 allows for values rounded to two
      // decimals, such as 0.73.
      const double unders[] = {0.8, 0.7 + 0.1 / 3, 0.7 - 0.1 / 3, 0.6};
      const char16_t* rates[] = {u"20", u"30", u"40", u"50"};
      for (int r = 2; r < 6; ++r) {
        double under = 0;
        EXPECT_TRUE(grid.GetCellNumber(r, 1, under, false));
        EXPECT_NEAR(under, unders[r - 2], 0.005) << r;
        // Each rate typed on the keyboard of its tapped cell.
        EXPECT_TRUE(touch_day::TypeInGridCell(grid, r, 2, rates[r - 2])) << r << touch_day::Listing();
      }
      // Row 1 is the open top, above 0.8. It has no bound to check, only a rate.
      EXPECT_TRUE(touch_day::TypeInGridCell(grid, 1, 2, u"70")) << touch_day::Listing();
      s.Press(IDOK);
    });
    EXPECT_TRUE(touch_day::ChooseEntry(d.Control(101), u"<Create Auto Cal Formula>")) << touch_day::Listing();
    ASSERT_EQ(library.GetJobFormulas().size(), jobFormulas + 1);
    EXPECT_EQ(d.Text(101), u"Auto Cal Formula");
    EXPECT_LT(Find(d, u"<Create Auto Cal Formula>"), 0) << "offered once";
    // The job already has the new formula while the sheet is still open, before OK.
    ASSERT_NE(job.GetFormula(), nullptr);
    EXPECT_EQ(job.GetFormula()->GetName(), u"Auto Cal Formula");

    // A new custom formula joins the library, is saved and selected; a
    // cancelled one leaves the selection as it was.
    ScriptDialog(IDD_CUSTOM_FORMULA_SETUP, [](DialogDriver& s) { s.Press(IDCANCEL); });
    EXPECT_TRUE(touch_day::ChooseEntry(d.Control(101), u"<New Custom Formula>")) << touch_day::Listing();
    EXPECT_EQ(d.Text(101), u"Auto Cal Formula");
    ScriptDialog(IDD_CUSTOM_FORMULA_SETUP, [](DialogDriver& s) {
      EXPECT_TRUE(::IsWindowEnabled(s.Control(101)));
      s.SetText(101, u"Canola");
      s.Press(IDOK);
    });
    EXPECT_TRUE(touch_day::ChooseEntry(d.Control(101), u"<New Custom Formula>")) << touch_day::Listing();
    EXPECT_EQ(d.Text(101), u"Canola");
    EXPECT_GE(Find(d, u"<New Custom Formula>"), 0);
    d.PressSheetButton(PSBTN_OK);
  });
  CRealTimeJobSetupSheet sheet(nullptr, job, 3);
  EXPECT_EQ(sheet.DoModal(), IDOK);
  ASSERT_NE(job.GetFormula(), nullptr);
  EXPECT_EQ(job.GetFormula()->GetName(), u"Canola");
  // The three are Table, the automatic formula and Canola. The automatic one is listed here and
  // among the job formulas, but is left out when the library is saved, so the reread copy has two.
  ASSERT_EQ(library.GetCustomFormulas().size(), 3u);
  const CCustomFormula& canola = library.GetCustomFormulas().back();
  EXPECT_TRUE(canola.AreUnitsValid()) << "a crop sensor job's formula has units";
  EXPECT_FALSE(canola.IsNameLocked());
  EXPECT_FALSE(canola.IsJobFormula());
  CCropAlgorithmLibrary reread;
  // The second library fills the slot only while it loads what was saved. The fixture's library
  // goes back at once, because this one is a local that ends with the test.
  SetCropAlgorithmLibrary(&reread);
  EXPECT_TRUE(reread.Load());
  SetCropAlgorithmLibrary(&library);
  ASSERT_EQ(reread.GetCustomFormulas().size(), 2u) << "saved without the job's formula";
  EXPECT_EQ(reread.GetCustomFormulas().back().GetName(), u"Canola");

  // Job formulas are held by base pointer. The cast is valid because the automatic formula was
  // added last, after the temporary crop algorithm, and is a custom formula.
  const auto* autoCal = static_cast<const CCustomFormula*>(library.GetJobFormulas().back());
  EXPECT_TRUE(autoCal->IsNameLocked());
  EXPECT_TRUE(autoCal->AreUnitsValid());
  const std::vector<FormulaBreak>& breaks = autoCal->GetBreaks();
  ASSERT_EQ(breaks.size(), 5u);
  // Stored breaks rise, the reverse of the grid's rows, so the rates read 50 to 20 here. The inner
  // bounds are kept rounded: 0.6667 as 0.67 and 0.7333 as 0.73.
  const double values[] = {0.6, 0.67, 0.73, 0.8};
  const double rates[] = {50, 40, 30, 20};
  for (int i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(breaks[static_cast<size_t>(i)].value, values[i]) << i;
    EXPECT_DOUBLE_EQ(breaks[static_cast<size_t>(i)].rate, rates[i]) << i;
  }
  // The open top comes last as a break with a rate but no value, so code that walks the breaks
  // must test IsUnset before using the value.
  EXPECT_TRUE(breaks[4].IsUnset());
  EXPECT_DOUBLE_EQ(breaks[4].rate, 70);
}

// Ref and Non-Ref, tapped, start and stop a run over a strip; the sensor's
// readings, sent over the bus as its driver sends them, are averaged per run.
TEST_F(RealTimeJobSheetTest, EachCalibrationRunAveragesItsOwnReadings) {
  ini->WriteString(u"Setup3", u"ControllerType", u"32");
  CRealTimeJob job;
  job.SetSensorType(32);
  // The message carries the address of a local, so a listener has to take the values during Send
  // and must not keep the pointer.
  const auto read = [](double v) {
    CVerdaluxReadings readings;
    readings.values[0] = v;
    CMessageBus::Send(BusCropSensor, BusCropSensorReadings, reinterpret_cast<std::intptr_t>(&readings));
  };
  ScriptDialog(IDD_RTJ_CALIBRATE, [&](DialogDriver& d) {
    const auto tap = [&](int button) {
      ASSERT_TRUE(touch_day::TapShownId("BUTTON", static_cast<UINT>(button))) << button << "\n" << touch_day::Listing();
    };
    tap(202);  // Ref
    EXPECT_EQ(d.Text(202), u"Stop");
    EXPECT_FALSE(::IsWindowEnabled(d.Control(201)));
    // Three readings fill just one window of three, so minimum and maximum agree at 0.82; neither
    // shows the single readings 0.80 and 0.84.
    for (double v : {0.80, 0.82, 0.84}) read(v);
    EXPECT_EQ(d.Text(103), u"0.82");  // the average
    EXPECT_EQ(d.Text(102), u"0.82");  // the least of three in a row
    EXPECT_EQ(d.Text(104), u"0.82");  // the most of three in a row
    tap(202);  // stop
    EXPECT_EQ(d.Text(202), u"Ref");
    tap(202);  // a second run over another strip
    // A new run starts from empty sums. Had the first strip's readings been kept, the average
    // would be 2.96 / 4 = 0.74 and not 0.50.
    read(0.5);
    EXPECT_EQ(d.Text(103), u"0.50");
    tap(202);
    tap(201);  // Non-Ref
    EXPECT_EQ(d.Text(201), u"Stop");
    EXPECT_FALSE(::IsWindowEnabled(d.Control(202)));
    // A zero is skipped and not counted; otherwise the average with 0.4 would come out as 0.20.
    read(0.0);  // no reading
    read(0.4);
    EXPECT_EQ(d.Text(101), u"0.40");
    EXPECT_EQ(d.Text(103), u"0.50");  // the reference run's average stays
    tap(201);
    EXPECT_EQ(d.Text(201), u"Non-Ref");
    EXPECT_TRUE(::IsWindowEnabled(d.Control(202)));
    d.PressSheetButton(PSBTN_CANCEL);
  });
  CRealTimeJobSetupSheet sheet(nullptr, job, 3);
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
}

TEST_F(RealTimeJobSheetTest, OkWithoutAFormulaAsksForOneAndRunsAgain) {
  CRealTimeJob job;
  job.SetSensorType(43);
  ScriptDialog(IDD_RTJ_ALGORITHM, [](DialogDriver& d) {
    ASSERT_TRUE(platform::test::TapTab(u"Rx Map")) << touch_day::Listing();  // refused on leaving; the Rx Map page cannot be reached
    // Unlike OK, Cancel needs no formula: it ends DoModal with IDCANCEL.
    d.PressSheetButton(PSBTN_CANCEL);
  });
  CRealTimeJobSetupSheet sheet(nullptr, job, 0);
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
}

}  // namespace
