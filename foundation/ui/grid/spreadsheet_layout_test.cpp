// The grid's geometry: bars, scroll area, visible rows, origins, hits, scrolling.
#include <gtest/gtest.h>

#include "foundation/ui/grid/sheet_test_util.h"
#include "foundation/ui/grid/spreadsheet.h"
#include "testing/test_env.h"

inline void PrintTo(const SheetArea& a, std::ostream* os) {
  *os << "(" << a.left << ", " << a.top << ", " << a.right << ", " << a.bottom << ")";
}

namespace {

TEST(SheetBarLayoutTest, PlacesCornerAndBarsForEachCombination) {
  // Client 200 x 150, vertical bar 13 wide, horizontal bar 11 high.
  const SheetBarLayout both = ComputeSheetBarLayout(200, 150, 13, 11, true, true);
  EXPECT_TRUE(both.cornerShown);
  EXPECT_EQ(both.corner, (SheetArea{185, 137, 199, 149}));      // (W-vsw-2, H-hsh-2), vsw+1 x hsh+1
  EXPECT_EQ(both.vertical, (SheetArea{186, 0, 200, 139}));      // (W-vsw-1, 0), vsw+1 x H-hsh
  EXPECT_EQ(both.horizontal, (SheetArea{0, 138, 186, 150}));    // (0, H-hsh-1), W-vsw-1 x hsh+1

  const SheetBarLayout vertical = ComputeSheetBarLayout(200, 150, 13, 11, true, false);
  EXPECT_FALSE(vertical.cornerShown);
  EXPECT_TRUE(vertical.verticalShown);
  EXPECT_FALSE(vertical.horizontalShown);
  EXPECT_EQ(vertical.vertical, (SheetArea{186, 0, 200, 150}));

  const SheetBarLayout horizontal = ComputeSheetBarLayout(200, 150, 13, 11, false, true);
  EXPECT_FALSE(horizontal.cornerShown);
  EXPECT_EQ(horizontal.horizontal, (SheetArea{0, 138, 199, 150}));  // W-1 wide

  const SheetBarLayout none = ComputeSheetBarLayout(200, 150, 13, 11, false, false);
  EXPECT_FALSE(none.cornerShown || none.verticalShown || none.horizontalShown);
}

class SheetLayoutTest : public DeviceTest {
 protected:
  // A grid of rows x columns cells of 40 x 20 in a client area of 200 x 150,
  // both bars hidden unless a test shows them.
  void Make(int rows, int columns) {
    ASSERT_TRUE(grid_.SetSize(rows, columns));
    grid_.ShowVertScrollBar(false);
    grid_.ShowHorzScrollBar(false);
    grid_.OnSize(0, 200, 150);
  }
  CountingSheet grid_;
};

TEST_F(SheetLayoutTest, WithoutBarsTheScrollAreaIsTheWholeClientArea) {
  Make(10, 3);
  EXPECT_EQ(grid_.GetScrollArea(), (SheetArea{0, 0, 200, 150}));
  grid_.SetFixedRows(2);
  EXPECT_EQ(grid_.GetScrollArea().top, 40);
}

TEST_F(SheetLayoutTest, TheVerticalBarShowsOnlyWhenTheRowsDoNotFit) {
  // 150 pixels hold 7 rows of 20.
  Make(10, 3);
  EXPECT_TRUE(grid_.FitVertScrollBar());
  EXPECT_EQ(grid_.GetVertScrollMin(), 1);
  EXPECT_EQ(grid_.GetVertScrollMax(), 4);  // 10 - 7 + 1
  for (int i = 0; i < 3; ++i) grid_.DeleteRow(0);
  EXPECT_FALSE(grid_.FitVertScrollBar());
}

TEST_F(SheetLayoutTest, LastVisibleRowCountsOnlyWholeRows) {
  Make(20, 6);
  // 150 pixels hold 7 whole rows of 20 (0..139) and part of the 8th.
  EXPECT_EQ(grid_.GetLastVisibleRow(), 6);
  grid_.SetRowHeight(7, 11, false);  // rows 0-6 end at 140, row 7 at 151: its last line 150 is on the bottom
  EXPECT_EQ(grid_.GetLastVisibleRow(), 7);
  grid_.SetRowHeight(7, 12, false);  // now its last line 151 is below
  EXPECT_EQ(grid_.GetLastVisibleRow(), 6);
  // 200 pixels: five whole columns of 40.
  EXPECT_EQ(grid_.GetLastVisibleColumn(), 4);
  grid_.SetColumnWidth(4, 41, false);  // last line 200 is on the right edge
  EXPECT_EQ(grid_.GetLastVisibleColumn(), 4);
  grid_.SetColumnWidth(4, 42, false);
  EXPECT_EQ(grid_.GetLastVisibleColumn(), 3);
}

TEST_F(SheetLayoutTest, ARowTallerThanTheBandIsShownAtTheTop) {
  Make(10, 2);
  grid_.SetRowHeight(5, 400, false);
  EXPECT_TRUE(grid_.EnsureCellVisible(5, 0));
  EXPECT_EQ(grid_.GetTopRow(), 5);
  EXPECT_EQ(grid_.GetLastVisibleRow(), 5);
  EXPECT_TRUE(grid_.EnsureCellVisible(6, 0));
  EXPECT_EQ(grid_.GetTopRow(), 6);
  EXPECT_TRUE(grid_.EnsureCellVisible(2, 0));
  EXPECT_EQ(grid_.GetTopRow(), 2);
  EXPECT_FALSE(grid_.EnsureCellVisible(10, 0));
  EXPECT_FALSE(grid_.EnsureCellVisible(0, 2));
}

TEST_F(SheetLayoutTest, EnsureCellVisibleScrollsJustEnough) {
  Make(30, 8);
  grid_.SetFixedRows(1);
  // Body: 130 pixels below the header: 6 whole rows (1..6) plus part of row 7.
  EXPECT_TRUE(grid_.EnsureCellVisible(10, 0));
  EXPECT_EQ(grid_.GetTopRow(), 5);
  EXPECT_EQ(grid_.GetLastVisibleRow(), 10);
  EXPECT_TRUE(grid_.EnsureCellVisible(7, 7));
  EXPECT_EQ(grid_.GetTopRow(), 5) << "already visible";
  EXPECT_EQ(grid_.GetLeftColumn(), 3);
  EXPECT_EQ(grid_.GetLastVisibleColumn(), 7);
  // A header row scrolls only across.
  EXPECT_TRUE(grid_.EnsureCellVisible(0, 0));
  EXPECT_EQ(grid_.GetTopRow(), 5);
  EXPECT_EQ(grid_.GetLeftColumn(), 0);
}

TEST_F(SheetLayoutTest, CellOriginsFollowTheBands) {
  Make(30, 8);
  grid_.SetFixedRows(2);
  grid_.EnsureCellVisible(20, 6);
  const int top = grid_.GetTopRow();
  const int left = grid_.GetLeftColumn();
  ASSERT_GT(top, 2);
  ASSERT_GT(left, 0);
  int x = -1, y = -1;
  grid_.GetCellOrigin(1, left, x, y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 20) << "header rows never scroll";
  grid_.GetCellOrigin(top + 2, left + 1, x, y);
  EXPECT_EQ(x, 40);
  EXPECT_EQ(y, 40 + 40);
  grid_.GetCellOrigin(top - 1, left - 1, x, y);  // above and left of the view
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 40);
}

TEST_F(SheetLayoutTest, HitTestFindsCellsAndMissesEmptySpace) {
  Make(4, 3);  // rows end at 80, columns at 120
  grid_.SetFixedRows(1);
  int row, column, left, top;
  EXPECT_TRUE(grid_.HitTest(45, 25, row, column, left, top));
  EXPECT_EQ(row, 1);
  EXPECT_EQ(column, 1);
  EXPECT_EQ(left, 40);
  EXPECT_EQ(top, 20);
  EXPECT_FALSE(grid_.HitTest(45, 85, row, column, left, top)) << "below the last row";
  EXPECT_FALSE(grid_.HitTest(125, 25, row, column, left, top)) << "right of the last column";
  EXPECT_FALSE(grid_.HitTest(-1, 5, row, column, left, top));
  EXPECT_EQ(left, 0);
  EXPECT_EQ(top, 0);
  EXPECT_FALSE(grid_.HitTest(5, -1, row, column, left, top));

  // The header row is hit as row 0 however far the body scrolled.
  grid_.DeleteAllCells();
  grid_.SetSize(100, 3);
  grid_.SetFixedRows(1);
  grid_.EnsureCellVisible(90, 0);
  ASSERT_GT(grid_.GetTopRow(), 50);
  EXPECT_TRUE(grid_.HitTest(5, 5, row, column, left, top));
  EXPECT_EQ(row, 0);
  EXPECT_TRUE(grid_.HitTest(5, 25, row, column, left, top));
  EXPECT_EQ(row, grid_.GetTopRow());
  EXPECT_EQ(top, 20);
}

TEST_F(SheetLayoutTest, HitTestOfAnEmptyGridMisses) {
  grid_.OnSize(0, 200, 150);
  int row, column, left, top;
  EXPECT_FALSE(grid_.HitTest(5, 5, row, column, left, top));
  grid_.SetSize(0, 3);
  EXPECT_FALSE(grid_.HitTest(5, 5, row, column, left, top));
}

TEST_F(SheetLayoutTest, VerticalScrollingMovesTheTopRowWithinTheRange) {
  Make(40, 2);
  grid_.SetVertScrollRange(0, 32);
  grid_.SetVertPageSize(5);  // no bar: the page stays 1
  EXPECT_EQ(grid_.GetVertPageSize(), 1);
  struct Step {
    UINT code;
    int position;
    int top;
  };
  const Step steps[] = {
      {1, 0, 1},    // line down
      {0, 0, 0},    // line up
      {0, 0, 0},    // line up at the top stays
      {5, 12, 12},  // thumb track
      {4, 30, 30},  // thumb position
      {3, 0, 31},   // page down (page 1 without a bar)
      {7, 0, 32},   // bottom
      {1, 0, 32},   // line down at the bottom stays
      {6, 0, 0},    // top
      {5, 99, 32},  // a thumb past the end is clamped
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.code);
    grid_.OnVScroll(s.code, static_cast<UINT>(s.position), nullptr);
    EXPECT_EQ(grid_.GetTopRow(), s.top);
  }
  // The thumb position counts from the minimum.
  grid_.SetVertScrollRange(2, 32);
  EXPECT_EQ(grid_.GetTopRow(), 32);
  grid_.OnVScroll(5, 3, nullptr);
  EXPECT_EQ(grid_.GetTopRow(), 5);
  // A narrower range pulls the top row into it.
  grid_.SetVertScrollRange(0, 4);
  EXPECT_EQ(grid_.GetTopRow(), 4);
}

}  // namespace
