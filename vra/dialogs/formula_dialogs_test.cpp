// The custom formula dialogs: the break table edited in its grid, the names
// checked, and the graph's axis and drawing.
#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/accessors.h"
#include "foundation/text/file_utils.h"
#include "foundation/ui/image_button.h"
#include "foundation/ui/ui_test_env.h"
#include "platform/ui/controls.h"
#include "testing/test_env.h"
#include "testing/dialog_taps.h"
#include "testing/touch_driving.h"
#include "vra/dialogs/formula_dialogs.h"
#include "vra/rate_formula.h"

namespace {

using platform::test::DialogDriver;
using platform::test::ScriptDialog;

class FormulaDialogsTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    testing_env::MakeDeviceFolder(CString(u"\\Program Files\\Plotmark"));
    hooks_.Keep(PM_HOOK(CropAlgorithmLibrary));
    SetCropAlgorithmLibrary(&library);
    CCustomFormula other(false, false, false);
    other.SetName(u"Barley");
    library.AddCustomFormula(other);
  }
  void TearDown() override {
    hooks_.Restore();
    UiTest::TearDown();
  }
  CCropAlgorithmLibrary library;
  HookScope hooks_;
};

TEST_F(FormulaDialogsTest, TheGraphAxisFollowsTheLargestRate) {
  struct {
    double maximum, step, top;
    int precision;
  } cases[] = {
      {100, 25, 100, 0}, {37, 7.5, 37.5, 1}, {0.8, 1, 1, 1}, {1600, 250, 1750, 0},
      // No rate above 0: the axis runs 0 to 1 instead of dividing by zero.
      {0, 0.2, 1, 1},   {-5, 0.2, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maximum);
    const FormulaGraphScale s = ComputeFormulaGraphScale(c.maximum);
    EXPECT_NEAR(s.step, c.step, 1e-9);
    EXPECT_NEAR(s.top, c.top, 1e-9);
    EXPECT_EQ(s.precision, c.precision);
  }
}

TEST_F(FormulaDialogsTest, TheSetupChecksNamesAndRangesAndStoresTheTable) {
  CCustomFormula formula(false, true, false);
  formula.AddBreak({0.3, 20});
  formula.AddBreak({0.6, 40});
  formula.AddBreak({999999.0, 50});
  CCustomFormulaSetupDlg dialog(nullptr, formula, false);
  ScriptDialog(IDD_CUSTOM_FORMULA_SETUP, [&](DialogDriver& d) {
    d.Press(IDOK);
    EXPECT_EQ(platform::test::MessageBoxes().back().text, u"Please enter a formula name");
    d.SetText(101, u"BARLEY");
    d.Press(IDOK);
    EXPECT_EQ(platform::test::MessageBoxes().back().text,
              u"Duplicate formula name, please choose a new formula name");
    CSpreadSheet& grid = dialog.Grid();
    ASSERT_EQ(grid.GetRowCount(), 4);  // header, the open top, 0.6 and the last row
    double value = 0;
    grid.GetCellNumber(1, 0, value, false);
    EXPECT_DOUBLE_EQ(value, 0.6);
    grid.GetCellNumber(3, 1, value, false);
    EXPECT_DOUBLE_EQ(value, 0.3);
    d.SetText(101, u"Oats");
    // Breaks are typed on the on-screen keyboard of the tapped cell.
    auto type = [&](int row, int column, const char16_t* text) {
      EXPECT_TRUE(touch_day::TypeInGridCell(grid, row, column, text)) << row << "," << column << "\n"
                                                                       << touch_day::Listing();
    };
    type(2, 2, u"-1");
    d.Press(IDOK);
    EXPECT_EQ(platform::test::MessageBoxes().back().text, u"Invalid rate.");
    type(2, 2, u"0");
    type(2, 1, u"0.2");
    d.Press(IDOK);
    EXPECT_EQ(platform::test::MessageBoxes().back().text, u"Range values must be in decending order.");
    type(2, 1, u"0.456");
    d.Press(1024);  // the 0.456 row goes, its rate moves to the top
    EXPECT_EQ(grid.GetRowCount(), 3);
    d.Press(1024);  // nothing more to remove
    EXPECT_EQ(grid.GetRowCount(), 3);
    d.Press(1023);
    type(2, 1, u"0.456");
    type(2, 2, u"30");
    ASSERT_TRUE(touch_day::TapCheck(d, 106)) << touch_day::Listing();
    d.Press(IDOK);
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(formula.GetName(), u"Oats");
  EXPECT_TRUE(formula.interpolated);
  ASSERT_EQ(formula.GetBreaks().size(), 3u);
  EXPECT_DOUBLE_EQ(formula.GetBreaks()[0].value, 0.3);
  EXPECT_DOUBLE_EQ(formula.GetBreaks()[1].value, 0.46);  // two decimals with valid units
  EXPECT_DOUBLE_EQ(formula.GetBreaks()[1].rate, 30);
  EXPECT_TRUE(formula.GetBreaks()[2].IsUnset());
  EXPECT_DOUBLE_EQ(formula.GetBreaks()[2].rate, 0);
}

// Typing an Under value moves the Over value of the row above with it; rows
// that Add inserts line up under the header and are edited where they are
// drawn. Add and Remove show their pictures.
TEST_F(FormulaDialogsTest, AnEditedUnderValueBecomesTheOverValueAbove) {
  CCustomFormula formula(false, true, false);
  formula.SetName(u"Steps");
  formula.AddBreak({0.3, 20});
  formula.AddBreak({0.6, 40});
  formula.AddBreak({999999.0, 50});
  CCustomFormulaSetupDlg dialog(nullptr, formula, false);
  ScriptDialog(IDD_CUSTOM_FORMULA_SETUP, [&](DialogDriver& d) {
    for (int id : {1023, 1024}) {
      auto* button = dynamic_cast<CImageButton*>(CWnd::FromHandle(d.Control(id)));
      ASSERT_NE(button, nullptr) << id;
      EXPECT_NE(button->GetImage().GetHandle(), nullptr) << id;
    }
    CFormulaBreakGrid& grid = dialog.Grid();
    HWND window = grid.GetSafeHwnd();
    // Types a value into a cell with the stylus and the keys; a tap on the
    // Rate of row 1 stores it.
    auto type = [&](int row, int column, const char16_t* text) {
      int x = 0, y = 0;
      grid.GetCellOrigin(row, column, x, y);
      platform::test::TapWindow(window, x + 8, y + 6);
      EXPECT_EQ(grid.GetCurrentRow(), row);
      EXPECT_EQ(grid.GetCurrentColumn(), column);
      ::SendMessage(::GetFocus(), EM_SETSEL, 0, -1);
      platform::test::TypeText(text);
      grid.GetCellOrigin(1, 2, x, y);
      platform::test::TapWindow(window, x + 8, y + 6);
    };
    auto over = [&](int row) {
      double value = -1;
      EXPECT_TRUE(grid.GetCellNumber(row, 0, value, false)) << row;
      return value;
    };
    ASSERT_EQ(grid.GetRowCount(), 4);
    type(3, 1, u"0.25");
    EXPECT_DOUBLE_EQ(over(2), 0.25);
    type(2, 1, u"0.7");
    EXPECT_DOUBLE_EQ(over(1), 0.7);

    d.Press(1023);  // a new row 2, its Over from the row below
    ASSERT_EQ(grid.GetRowCount(), 5);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(grid.GetCell(2, c)->width, grid.GetCell(0, c)->width) << c;
    EXPECT_DOUBLE_EQ(over(2), 0.7);
    type(2, 1, u"0.9");
    EXPECT_DOUBLE_EQ(over(1), 0.9);
    type(2, 2, u"45");
    if (const char* dir = std::getenv("PLOTMARK_GALLERY_DIR")) {
      EXPECT_TRUE(platform::test::SaveScreenPng(std::string(dir) + "/custom_formula_setup.png"));
    }
    d.Press(IDOK);
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  const std::vector<FormulaBreak>& breaks = formula.GetBreaks();
  ASSERT_EQ(breaks.size(), 4u);
  const double values[] = {0.25, 0.7, 0.9};
  const double rates[] = {20, 40, 45};
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(breaks[static_cast<size_t>(i)].value, values[i]) << i;
    EXPECT_DOUBLE_EQ(breaks[static_cast<size_t>(i)].rate, rates[i]) << i;
  }
  EXPECT_TRUE(breaks[3].IsUnset());
}

TEST_F(FormulaDialogsTest, TheListAddsAndDeletesFormulas) {
  ScriptDialog(IDD_CUSTOM_FORMULA_SETUP, [](DialogDriver& d) {
    d.SetText(101, u"Wheat table");
    d.Press(IDOK);
  });
  ScriptDialog(IDD_CUSTOM_FORMULAS, [&](DialogDriver& d) {
    d.Press(102);
    EXPECT_EQ(d.Text(101), u"Wheat table");
    // Edit opens the chosen formula's set-up.
    EXPECT_TRUE(touch_day::TapOpensDialog(103, IDD_CUSTOM_FORMULA_SETUP)) << touch_day::Listing();
    platform::test::AnswerMessageBox(IDYES);
    d.Press(104);
    EXPECT_FALSE(::IsWindowEnabled(d.Control(103)));
    d.Press(IDOK);
  });
  CCustomFormulasDlg dialog(nullptr);
  dialog.DoModal();
  EXPECT_EQ(platform::test::MessageBoxes().back().text, u"Are you sure you want to delete the formula 'Wheat table'?");
  ASSERT_EQ(library.GetCustomFormulas().size(), 1u);
  EXPECT_TRUE(FileExists(CCropAlgorithmLibrary::CustomFormulasPath().GetString()));
}

TEST_F(FormulaDialogsTest, TheGraphDrawsTheJobsCurve) {
  CCustomFormula table(false, true, false);
  table.SetName(u"Steps");
  table.unitsOfProduct = false;
  table.interpolated = true;
  table.AddBreak({0.2, 10});
  table.AddBreak({0.8, 60});
  table.AddBreak({999999.0, 60});
  CRealTimeJob job;
  job.SetSensorType(32);  // the crop sensor system builds the curve
  job.SetFormula(&table);
  ScriptDialog(IDD_FORMULA_GRAPH, [&](DialogDriver& d) {
    ASSERT_TRUE(touch_day::ChooseEntryAt(d.Control(102), 1)) << touch_day::Listing();  // the nitrogen rates themselves
    ::InvalidateRect(d.Window(), nullptr, TRUE);
    ::UpdateWindow(d.Window());
    if (const char* dir = std::getenv("PLOTMARK_GALLERY_DIR")) {
      EXPECT_TRUE(platform::test::SaveScreenPng(std::string(dir) + "/formula_graph.png"));
    }
    // The curve's black line crosses the plot.
    const platform::Image screen = platform::test::CaptureScreen();
    int dark = 0;
    for (std::uint32_t p : screen.pixels) dark += (p & 0xFFFFFF) == 0;
    EXPECT_GT(dark, 500);
    d.Press(2);
  });
  CFormulaGraphDlg dialog(nullptr, job);
  dialog.DoModal();
}

}  // namespace
