/*
 * Drives the Advanced VRA Options sheet as a user would, with taps, values typed into the boom
 * grid and OK or Cancel at the end. A sheet test first puts the stored settings into a known
 * state, then passes a script to Run, which opens the sheet, lets the script work on it and
 * returns the sheet's result. The stored settings are compared after that, once the sheet has
 * closed. The boom geometry is checked apart from this, by direct calls that need no sheet.
 */
#include "app/shell/settings/vra_sheet.h"

#include <gtest/gtest.h>

#include "app/shell/settings/settings_test_env.h"
#include "mapdoc/dialogs/legend_dialogs.h"
#include "testing/layout_check.h"
#include "testing/dialog_taps.h"
#include "testing/touch_driving.h"

namespace {

using platform::test::DialogDriver;
using platform::test::ScriptDialog;

class VraSheetTest : public SettingsPagesTest {
 protected:
  // The script is handed over before the sheet starts, since RunAdvancedVraOptions returns after
  // the sheet has ended. The sheet is a local, so grid points into it for the length of this call
  // and is cleared before the sheet is destroyed. The result is 1 for OK and 2 for Cancel.
  int Run(std::function<void(DialogDriver&)> script) {
    CAdvancedVraSheet sheet(nullptr);
    grid = &sheet.m_booms.Grid();
    ScriptDialog(IDD_VRA_GENERAL, std::move(script));
    const int result = RunAdvancedVraOptions(sheet);
    grid = nullptr;
    return result;
  }
  // Types the value on the on-screen keyboard of the tapped cell.
  static void TypeInCell(int row, int column, const char16_t* text) {
    EXPECT_TRUE(touch_day::TypeInGridCell(*grid, row, column, text)) << row << "," << column << "\n"
                                                                      << touch_day::Listing();
  }
  static double Cell(DialogDriver&, int row, int column) {
    // Starts at -1 so that a read that leaves the value untouched cannot pass for an expected
    // width such as 118.
    double value = -1;
    grid->GetCellNumber(row, column, value, false);
    return value;
  }
  // Static because the scripts are lambdas without captures: they have no fixture object and can
  // use just its static members. Null outside Run, so Cell and TypeInCell may be called from a
  // script alone.
  static inline CSpreadSheet* grid = nullptr;
};

TEST_F(VraSheetTest, OrderedBoomsAreLaidOutFromTheirWidthsAroundTheCentre) {
  // Three widths of 300 make 900 cm. With offset 100 the centre lies at -100, so the booms reach
  // from -100 - 450 = -550 to -100 + 450 = 350. Type 1 yields the same sections with the rightmost
  // first.
  struct Case {
    int type;
    int offset;
    std::vector<BoomEdge> edges;
  } cases[] = {
      {0, 0, {{-450, -150}, {-150, 150}, {150, 450}}},
      {1, 0, {{150, 450}, {-150, 150}, {-450, -150}}},
      {0, 100, {{-550, -250}, {-250, 50}, {50, 350}}},
      {1, 100, {{50, 350}, {-250, 50}, {-550, -250}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const std::vector<BoomEdge> edges = CVraBoomsPage::EdgesFromWidths(c.type, {300, 300, 300}, c.offset);
    // Stops the test on a wrong count, because the loop below indexes both lists by the same i.
    ASSERT_EQ(edges.size(), c.edges.size());
    for (size_t i = 0; i < edges.size(); ++i) {
      EXPECT_EQ(edges[i].left, c.edges[i].left);
      EXPECT_EQ(edges[i].right, c.edges[i].right);
    }
    // Measured again, the offset is the one the booms were laid out with.
    EXPECT_EQ(CVraBoomsPage::CentreOffset(edges), c.offset);
  }
  // Both conversions round to the nearest whole number: 300 / 2.54 is 118.11 and 118 * 2.54 is
  // 299.72, which truncation would turn into 299.
  EXPECT_EQ(CVraBoomsPage::CmToInches(300), 118);
  EXPECT_EQ(CVraBoomsPage::InchesToCm(118), 300);
}

TEST_F(VraSheetTest, TheSheetStoresItsPagesAndTheBoomGridOnOk) {
  // Without the module the sheet has no Booms page, and the tap on that tab below would fail.
  // Metric units let the edges be typed in the centimetres in which they are stored.
  SetVraModuleOn(true);
  Settings().m_userPrefs.m_IsMetric = true;
  Settings().m_rateLogging.m_DisplayType = 1;
  EXPECT_EQ(Run([](DialogDriver& d) {
              ASSERT_TRUE(touch_day::TapCheck(d, 104)) << touch_day::Listing();
              ASSERT_TRUE(platform::test::TapTab(u"Target")) << touch_day::Listing();
              EXPECT_TRUE(Checked(d, 202));  // the calculated legend
              EXPECT_FALSE(Enabled(d, 301));
              // 201 and 202 are alternatives: 201 enables 301, which opens the legend's colours,
              // and 202 enables 302, the number of colours. Both directions are tried, and the
              // last tap leaves 201 chosen, which is why m_DefaultLegend is false after OK.
              ASSERT_TRUE(touch_day::TapCheck(d, 201)) << touch_day::Listing();
              EXPECT_TRUE(Enabled(d, 301));
              EXPECT_FALSE(Enabled(d, 302));
              // A fixed legend's colours are set up in the legend's dialog.
              EXPECT_TRUE(touch_day::TapOpensDialog(301, IDD_LEGEND_COLORS)) << touch_day::Listing();
              ASSERT_TRUE(touch_day::TapCheck(d, 202)) << touch_day::Listing();
              EXPECT_FALSE(Enabled(d, 301));
              EXPECT_TRUE(Enabled(d, 302));
              ASSERT_TRUE(touch_day::TapCheck(d, 201)) << touch_day::Listing();
              ASSERT_TRUE(platform::test::TapTab(u"Log")) << touch_day::Listing();
              EXPECT_TRUE(Visible(d, 205));
              ASSERT_TRUE(touch_day::TapCheck(d, 205)) << touch_day::Listing();
              ASSERT_TRUE(platform::test::TapTab(u"Booms")) << touch_day::Listing();
              ASSERT_TRUE(touch_day::ChooseEntry(d.Control(101), u"Unordered or overlapping")) << touch_day::Listing();  // unordered: left and right edges
              EXPECT_FALSE(Enabled(d, 103));
              // Entry 0 of this list is the empty one, so an entry's position equals its number.
              // The grid has a heading row above the booms: two booms make three rows, and typing
              // starts at row 1.
              ASSERT_TRUE(touch_day::ChooseEntry(d.Control(102), u"2")) << touch_day::Listing();
              EXPECT_EQ(Selection(d, 102), 2);
              EXPECT_EQ(grid->GetRowCount(), 3);
              TypeInCell(1, 1, u"-200");
              TypeInCell(1, 2, u"10");
              TypeInCell(2, 1, u"50");
              TypeInCell(2, 2, u"20");  // right below left: raised to the left
              d.PressSheetButton(PSBTN_OK);
            }),
            1);
  const CRateLogSettings& rate = Settings().m_rateLogging;
  EXPECT_TRUE(rate.m_AsAppliedOff);
  EXPECT_FALSE(rate.m_DefaultLegend);
  EXPECT_EQ(rate.m_DisplayType, 2);
  const CAdvancedVraSettings& vra = Settings().m_advancedVra;
  EXPECT_EQ(vra.m_BoomType, 2);
  // Guards the reads of the pairs below. The second boom was typed as 50 to 20 and is stored as 50
  // to 50, while the gap between 10 and 50 stays, as unordered booms need not touch.
  ASSERT_EQ(vra.m_BoomOffsets.m_count, 2);
  EXPECT_EQ(vra.m_BoomOffsets.m_pairs[0][0], -200);
  EXPECT_EQ(vra.m_BoomOffsets.m_pairs[0][1], 10);
  EXPECT_EQ(vra.m_BoomOffsets.m_pairs[1][0], 50);
  EXPECT_EQ(vra.m_BoomOffsets.m_pairs[1][1], 50);
}

// The number of colours is stepped by taps on the arrows beside it, at
// every screen: up adds a colour, down takes one away, within 1 to 10.
TEST_F(VraSheetTest, TheNumberOfColorsGoesUpByItsUpArrow) {
  SetVraModuleOn(true);
  for (SIZE size : testing_env::kScreenSizes) {
    SCOPED_TRACE(size.cx);
    platform::SetScreenSize(size.cx, size.cy);
    // Set again for each screen, because the pass before stored 8. The default legend is the
    // choice under which the number of colours can be changed.
    Settings().m_rateLogging.m_DefaultLegend = true;
    Settings().m_rateLogging.m_AutoLegendNumColors = 5;
    EXPECT_EQ(Run([](DialogDriver& d) {
                ASSERT_TRUE(platform::test::TapTab(u"Target")) << touch_day::Listing();
                EXPECT_EQ(d.Text(302), CString(u"5"));
                ASSERT_TRUE(touch_day::TapUpDown(d.Control(303), true)) << touch_day::Listing();
                EXPECT_EQ(d.Text(302), CString(u"6"));
                // Six taps from 6 would give 12, but the number stops at 10. Two taps down then
                // give 8, so the taps beyond the limit are not remembered.
                ASSERT_TRUE(touch_day::TapUpDown(d.Control(303), true, 6));
                EXPECT_EQ(d.Text(302), CString(u"10"));
                ASSERT_TRUE(touch_day::TapUpDown(d.Control(303), false, 2));
                EXPECT_EQ(d.Text(302), CString(u"8"));
                d.PressSheetButton(PSBTN_OK);
              }),
              1);
    EXPECT_EQ(Settings().m_rateLogging.m_AutoLegendNumColors, 8);
  }
}

TEST_F(VraSheetTest, CancelChangesNothingAndTheGridShowsInchesInUsUnits) {
  Settings().m_userPrefs.m_IsMetric = false;
  SetVraModuleOn(true);
  CAdvancedVraSettings& vra = Settings().m_advancedVra;
  vra.m_BoomOffsets.m_count = 1;
  vra.m_BoomOffsets.m_pairs[0][0] = -150;
  vra.m_BoomOffsets.m_pairs[0][1] = 150;
  // Copied after the boom is set up, so the comparison at the end covers what the sheet itself
  // did. vra refers to the live settings and shows any change made to them.
  const CAppSettings before = Settings();
  EXPECT_EQ(Run([](DialogDriver& d) {
              // Control numbers repeat between pages: 102 is a check box here and the number of
              // booms on the Booms page. This tap gives Cancel a changed working copy to discard.
              ASSERT_TRUE(touch_day::TapCheck(d, 102)) << touch_day::Listing();
              ASSERT_TRUE(platform::test::TapTab(u"Booms")) << touch_day::Listing();
              // The stored edges -150 and 150 give a width of 300 cm, shown as 118 inches.
              EXPECT_EQ(Cell(d, 1, 1), 118.0);  // 300 cm
              EXPECT_EQ(Selection(d, 102), 1);
              ASSERT_TRUE(touch_day::ChooseEntry(d.Control(102), u"")) << touch_day::Listing();  // the empty entry: one boom
              EXPECT_EQ(Selection(d, 102), 0);
              EXPECT_EQ(Cell(d, 1, 1), 118.0);
              d.PressSheetButton(PSBTN_CANCEL);
            }),
            2);
  EXPECT_EQ(Settings().m_rateLogging.m_SwathSwitchEnabled, before.m_rateLogging.m_SwathSwitchEnabled);
  EXPECT_EQ(vra.m_BoomOffsets, before.m_advancedVra.m_BoomOffsets);
}

}  // namespace
