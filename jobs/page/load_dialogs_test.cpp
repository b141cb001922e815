/*
 * Checks the arithmetic and the dialogs for loading supplies and tank mixes on a job. The first
 * test feeds plain numbers to LoadFigures; the others start the fixture's job and drive the
 * dialogs over it. A dialog's script is registered first, then the dialog object is built and run
 * with DoModal, during which the script types, presses and compares texts. Stored quantities are
 * compared after DoModal returns. Many expected figures rest on the fixture's rate of 10 and its
 * factor of 2 pounds to the gallon.
 */
#include "jobs/page/load_dialogs.h"

#include <gtest/gtest.h>

#include "jobs/page/page_test_env.h"
#include "jobs/page/supply_dialogs.h"
#include "testing/dialog_taps.h"
#include "testing/touch_driving.h"

namespace {

using platform::test::AnswerMessageBox;
using platform::test::DialogDriver;
using platform::test::ScriptDialog;

// The 25 is added to the remaining total before the area is worked out, so the first row gives (75
// + 25) / 10 * 2 = 20. The factor matters for supplies alone: the tank mix row passes 0 and still
// gets full figures.
TEST(LoadFiguresTest, RemainingTotalAndExpectedArea) {
  // S = 100, R = 10 per acre, A = 5 acres, N = 25.
  struct Case {
    bool tankMix;
    double factor;
    double remaining, expectedArea;
  } cases[] = {
      {false, 2.0, 75.0, 20.0},  // Q = 100 - (10 / 2) * 5; E = 100 / 10 * 2
      {true, 0.0, 50.0, 7.5},    // Q = 100 - 5 * 10; E = 75 / 10
      {false, 0.0, 100.0, 0.0},  // no factor: no use can be worked out
  };
  for (const Case& c : cases) {
    LoadFigures f{c.tankMix, c.factor};
    const double q = f.Remaining(100.0, 5.0, 10.0);
    EXPECT_DOUBLE_EQ(q, c.remaining) << c.tankMix << c.factor;
    EXPECT_DOUBLE_EQ(f.ExpectedArea(q + 25.0, 10.0), c.expectedArea) << c.tankMix << c.factor;
    // A rate of 0 has to give an area of 0 in each row, not an infinite or undefined quotient.
    EXPECT_DOUBLE_EQ(f.ExpectedArea(q + 25.0, 0.0), 0.0);
  }
  // The actual rate is the amount used, spread over the area: 10 used on 5 acres gives 2 for the
  // mix, and the factor of 2 doubles that for the supply. With no area the last argument, 7, comes
  // back unchanged.
  LoadFigures supply{false, 2.0};
  EXPECT_DOUBLE_EQ(supply.ActualRate(100.0, 90.0, 5.0, 7.0), 4.0);  // (100 - 90) * (2 / 5)
  EXPECT_DOUBLE_EQ(supply.ActualRate(100.0, 90.0, 0.0, 7.0), 7.0);
  LoadFigures mix{true, 0.0};
  EXPECT_DOUBLE_EQ(mix.ActualRate(100.0, 90.0, 5.0, 7.0), 2.0);
}

class LoadDialogsTest : public JobPageTest {};

TEST_F(LoadDialogsTest, FillRecordsTheTypedAreaAndQuantity) {
  CJob* job = StartJob();
  ASSERT_TRUE(job);
  CJobSupply* urea = Urea(job);
  urea->SetInitialQty(100.0);
  ASSERT_DOUBLE_EQ(urea->GetCurrentQty(), 100.0);
  // The area typed is 3 acres more than the stop area (0): A = 3, so
  // Q = 100 - (10 / 2) * 3 = 85; adding 40 leaves 125 in the container.
  ScriptDialog(IDD_FILL, [](DialogDriver& d) {
    EXPECT_EQ(d.Text(100), u"Urea");
    EXPECT_EQ(d.Text(205), u"gallons");
    d.SetText(102, u"3");
    d.SetText(105, u"40");
    d.Press(IDOK);
  });
  // Built and run only after the script is registered, since DoModal does not return until the
  // script has pressed a button.
  CFillDlg fill(nullptr, *urea, job->GetCurrentRegion(), false);
  EXPECT_EQ(fill.DoModal(), IDOK);
  EXPECT_DOUBLE_EQ(fill.GetRemaining(), 85.0);
  EXPECT_DOUBLE_EQ(urea->GetCurrentQty(), 125.0);
  ASSERT_EQ(urea->GetFills().size(), 1u);
  EXPECT_DOUBLE_EQ(urea->GetFills().back()->m_quantity, 40.0);
  // The area is kept as a quantity with a unit, so it is converted to acres and compared with a
  // small tolerance.
  EXPECT_NEAR(job->GetStopArea().ConvertTo(unit_ids::kAcre).GetValue(), 3.0, 1e-9);
  // Cancel stores nothing.
  ScriptDialog(IDD_FILL, [](DialogDriver& d) {
    d.SetText(105, u"50");
    d.Press(IDCANCEL);
  });
  CFillDlg again(nullptr, *urea, job->GetCurrentRegion(), true);
  EXPECT_EQ(again.DoModal(), IDCANCEL);
  EXPECT_DOUBLE_EQ(urea->GetCurrentQty(), 125.0);
}

TEST_F(LoadDialogsTest, AdvancedFillComputesTotalsAndKeepsTheRateWithoutArea) {
  CJob* job = StartJob();
  ASSERT_TRUE(job);
  CJobTankMix* mix = Mix(job);
  mix->SetInitialQty(100.0);
  ScriptDialog(IDD_TANK_MIX_FILL, [](DialogDriver& d) {
    // Registered inside the outer script and before button 401 is pressed, because that press
    // opens the advanced dialog and runs this inner script to its end.
    ScriptDialog(IDD_TANK_MIX_ADVANCED_FILL, [](DialogDriver& a) {
      EXPECT_EQ(a.Text(101), u"100.00");
      // No area since the last fill: a typed remaining quantity leaves the rate.
      a.SetText(104, u"60");
      EXPECT_EQ(a.Text(103), u"10.00");
      a.SetText(105, u"15");
      EXPECT_EQ(a.Text(106), u"75.00");
      EXPECT_EQ(a.Text(107), u"7.50");  // 75 / 10
      // 5 acres: Q = 100 - 5 * 10.
      a.SetText(102, u"5");
      EXPECT_EQ(a.Text(104), u"50.00");
      EXPECT_EQ(a.Text(106), u"65.00");
      a.Press(IDOK);
    });
    d.Press(401);
    // OK in the advanced dialog carries its area and added quantity back to this one. After the OK
    // here, 50 left plus 15 added makes the 65 checked below.
    EXPECT_EQ(d.Text(102), u"5.00");
    EXPECT_EQ(d.Text(105), u"15.00");
    d.Press(IDOK);
  });
  CTankMixFillDlg fill(nullptr, *mix, job->GetCurrentRegion(), false);
  EXPECT_EQ(fill.DoModal(), IDOK);
  EXPECT_DOUBLE_EQ(fill.GetRemaining(), 50.0);
  EXPECT_DOUBLE_EQ(mix->GetCurrentQty(), 65.0);
}

TEST_F(LoadDialogsTest, StatusShowsWhatIsLeftAndAFactorOfZeroUsesNothing) {
  CJob* job = StartJob();
  ASSERT_TRUE(job);
  Urea(job)->SetInitialQty(100.0);
  Mix(job)->SetInitialQty(100.0);
  // Each row rests on these 5 acres. Urea with a factor of 2 has used 10 / 2 * 5 = 25, and the 75
  // left cover 75 / 10 * 2 = 15 acres; the mix has used 50, and its remaining 50 cover 5.
  job->SetStopArea(Ac(5.0));
  struct Case {
    CJobLoad* load;
    UINT id;
    double factor;
    const char16_t* remaining;
    const char16_t* area;
  } cases[] = {
      {Urea(job), IDD_JOB_SUPPLY, 2.0, u"75.00", u"15.00"},
      {Mix(job), IDD_JOB_TANK_MIX, 0.0, u"50.00", u"5.00"},
      {Urea(job), IDD_JOB_SUPPLY, 0.0, u"100.00", u"0.00"},
  };
  for (const Case& c : cases) {
    // The factor lives on the supply record, so it is set before the dialog of each supply row
    // opens. The 0.0 of the tank mix row is not written anywhere.
    if (!c.load->IsTankMix()) lists_->GetSupplyList()->FindById(0x4001)->SetUnitConversion(c.factor);
    ScriptDialog(c.id, [&](DialogDriver& d) {
      EXPECT_EQ(d.Text(101), u"10.00");
      EXPECT_EQ(d.Text(104), c.remaining);
      EXPECT_EQ(d.Text(105), c.area);
      EXPECT_FALSE(IsWindowVisible(d.Control(303)));  // no chemical records kept
      d.Press(IDCANCEL);
    });
    CLoadStatusDlg status(nullptr, *c.load, job->GetCurrentRegion(), job);
    status.DoModal();
  }
}

TEST_F(LoadDialogsTest, FillWhileLoggingAsksAndNoOpensNothing) {
  CJob* job = StartJob();
  ASSERT_TRUE(job);
  // Plays the part of a running log: it answers true to the query that carries 2 and counts the
  // start/stop commands, so a count of 0 shows that the log was left alone.
  struct RunningLog : CMessageBusListener {
    int stops = 0;
    bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override {
      if (message == BusCommand && code == BusCmdStartStop) ++stops;
      return message == BusCommand && code == BusQueryStartStop && data == 2;  // a log runs
    }
  } log;
  // Only the message box and the status dialog get answers. A fill dialog opened despite the No
  // would turn up among the unscripted modals, which the last check requires to be empty.
  AnswerMessageBox(IDNO);
  ScriptDialog(IDD_JOB_SUPPLY, [](DialogDriver& d) {
    d.Press(301);
    d.Press(IDCANCEL);
  });
  CJobSupplyDlg status(nullptr, *Urea(job), job->GetCurrentRegion(), job);
  status.DoModal();
  EXPECT_EQ(LastMessage(), "This action will stop your current log. Do you wish to continue?");
  EXPECT_EQ(log.stops, 0);
  EXPECT_TRUE(platform::test::UnscriptedModals().empty());
}

TEST_F(LoadDialogsTest, SetupTakesInitialQuantityRateAndKeepsAFillAfterCancel) {
  CJob* job = StartJob();
  ASSERT_TRUE(job);
  CSupplyRecord* urea = lists_->GetSupplyList()->FindById(0x4001);
  urea->SetLastRate(6.0);
  CJobSupply* entry = Urea(job);
  // With the entry's own rate cleared, the dialog starts from the last rate on the supply record,
  // 6.
  entry->m_expectedRate = 0.0;
  ScriptDialog(IDD_JOB_SUPPLY_SETUP, [](DialogDriver& d) {
    EXPECT_EQ(d.Text(403), u"Initial Qty:");
    EXPECT_EQ(d.Text(104), u"6.00");  // the record's last rate
    d.SetText(103, u"100");
    d.SetText(104, u"10");
    EXPECT_EQ(d.Text(105), u"20.00");  // 100 / 10 * 2
    d.SetText(104, u"0");
    EXPECT_EQ(d.Text(105), u"");
    d.SetText(104, u"10");
    // The 100 typed above must count as the initial quantity by the time this fill is applied,
    // since 100 + 20 gives the 120 checked below.
    ScriptDialog(IDD_FILL, [](DialogDriver& f) {
      EXPECT_FALSE(IsWindowVisible(f.Control(102)));
      f.SetText(105, u"20");
      f.Press(IDOK);
    });
    d.Press(303);
    EXPECT_EQ(d.Text(403), u"Current Qty:");
    EXPECT_EQ(d.Text(103), u"120.00");
    d.Press(IDCANCEL);
  });
  CJobSupplySetupDlg setup(nullptr, *entry, job, true);
  EXPECT_EQ(setup.DoModal(), IDCANCEL);
  // Cancelling the setup does not take back the fill, which its own OK has already stored.
  EXPECT_DOUBLE_EQ(entry->GetCurrentQty(), 120.0);
  EXPECT_EQ(entry->GetFills().size(), 1u);
  // Opened again with a fill: the current quantity, read-only.
  ScriptDialog(IDD_JOB_SUPPLY_SETUP, [](DialogDriver& d) {
    EXPECT_EQ(d.Text(403), u"Current Qty:");
    EXPECT_TRUE(GetWindowLongW(d.Control(103), GWL_STYLE) & ES_READONLY);
    d.Press(IDOK);
  });
  CJobSupplySetupDlg again(nullptr, *entry, job, true);
  EXPECT_EQ(again.DoModal(), IDOK);
  EXPECT_FALSE(again.IsInitialQuantity());
}

// A supply that keeps chemical records: each button of its setup and status
// dialogs, tapped, opens its own dialog.
TEST_F(LoadDialogsTest, EachButtonOfTheSupplyDialogsOpensItsOwnDialog) {
  CJob* job = StartJob();
  ASSERT_TRUE(job);
  lists_->GetSupplyList()->FindById(0x4001)->SetKeepChemRecords(true);
  // The same button ids differ between the two dialogs: 301 opens the carrier from the setup but
  // the fill from the status dialog, and 303 the other way round.
  const struct {
    UINT dialog;
    UINT button;
    UINT opens;
  } cases[] = {{IDD_JOB_SUPPLY_SETUP, 301, IDD_SUPPLY_CARRIER}, {IDD_JOB_SUPPLY_SETUP, 302, IDD_PESTS},
               {IDD_JOB_SUPPLY_SETUP, 303, IDD_FILL},           {IDD_JOB_SUPPLY, 301, IDD_FILL},
               {IDD_JOB_SUPPLY, 302, IDD_PESTS},                {IDD_JOB_SUPPLY, 303, IDD_SUPPLY_CARRIER}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.dialog) + " " + std::to_string(c.button));
    ScriptDialog(c.dialog, [&](DialogDriver& d) {
      EXPECT_TRUE(touch_day::TapOpensDialog(c.button, c.opens)) << touch_day::Listing();
      d.Press(IDCANCEL);
    });
    if (c.dialog == IDD_JOB_SUPPLY_SETUP) {
      CJobSupplySetupDlg(nullptr, *Urea(job), job, false).DoModal();
    } else {
      CJobSupplyDlg(nullptr, *Urea(job), job->GetCurrentRegion(), job).DoModal();
    }
  }
}

TEST_F(LoadDialogsTest, TankMixSetupStartsFromItsTotal) {
  CJob* job = StartJob();
  ASSERT_TRUE(job);
  CTankMixRecord* mix = lists_->GetTankMixList()->FindById(0x5001);
  mix->SetTotalQty(80.0);
  struct Case {
    int format;
    const char16_t* quantity;
    const char16_t* rate;
  } cases[] = {{0, u"80.00", u"0.00"}, {1, u"0.00", u"80.00"}};
  for (const Case& c : cases) {
    mix->SetFormat(c.format);
    // The fixture gives the mix a rate of 10. It is cleared on each pass so that the figures come
    // from the record's total of 80, taken as a quantity in format 0 and as a rate in format 1.
    Mix(job)->m_expectedRate = 0.0;
    ScriptDialog(IDD_JOB_TANK_MIX_SETUP, [&](DialogDriver& d) {
      EXPECT_EQ(d.Text(103), c.quantity);
      EXPECT_EQ(d.Text(104), c.rate);
      EXPECT_FALSE(IsWindowVisible(d.Control(301)));
      d.Press(IDCANCEL);
    });
    CJobTankMixSetupDlg setup(nullptr, *Mix(job), job, true);
    setup.DoModal();
  }
}

}  // namespace
