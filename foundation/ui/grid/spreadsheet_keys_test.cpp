// Moving the current cell with the keys.
#include <gtest/gtest.h>

#include "foundation/ui/grid/sheet_test_util.h"
#include "foundation/ui/grid/spreadsheet.h"
#include "testing/test_env.h"

namespace {

// Checks which cell becomes current when OnEditorKey gets an arrow or Tab key. The tests size a
// grid with Make, place the current cell, send keys and compare the result through Expect. Down
// and Up walk column by column, Right and Left row by row, and each walk wraps inside its own band
// of header or body rows.
constexpr UINT kTab = 0x09, kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28;

class SheetKeysTest : public DeviceTest {
 protected:
  // ASSERT_TRUE returns from Make alone, so the calling test goes on after a failure here.
  void Make(int rows, int columns, int fixedRows) {
    ASSERT_TRUE(grid_.SetSize(rows, columns));
    grid_.SetFixedRows(fixedRows);
    grid_.OnSize(0, 400, 400);
  }
  void Expect(int row, int column) {
    EXPECT_EQ(grid_.GetCurrentRow(), row);
    EXPECT_EQ(grid_.GetCurrentColumn(), column);
  }
  CountingSheet grid_;
};

TEST_F(SheetKeysTest, DownWalksColumnsAndWrapsAtTheCorner) {
  Make(4, 2, 1);  // header row 0; body rows 1-3
  grid_.SetCurrentCell(2, 0);
  // Row 3 is the last body row, so the walk goes on at row 1 of the next column; (3, 1) wraps to
  // (1, 0), not to header row 0.
  const int expected[][2] = {{3, 0}, {1, 1}, {2, 1}, {3, 1}, {1, 0}, {2, 0}};
  for (const auto& e : expected) {
    grid_.OnEditorKey(kDown);
    Expect(e[0], e[1]);
  }
}

TEST_F(SheetKeysTest, UpLeftAndRightStepTheOtherWays) {
  Make(4, 3, 1);
  grid_.SetCurrentCell(1, 0);
  grid_.OnEditorKey(kUp);
  Expect(3, 2);  // the corner: no other control, so round to the last body cell
  grid_.OnEditorKey(kUp);
  Expect(2, 2);
  grid_.OnEditorKey(kRight);
  Expect(3, 0);
  grid_.OnEditorKey(kRight);
  Expect(3, 1);
  grid_.SetCurrentCell(3, 2);
  grid_.OnEditorKey(kRight);
  Expect(1, 0);
  grid_.OnEditorKey(kLeft);
  Expect(3, 2);
  grid_.OnEditorKey(kLeft);
  Expect(3, 1);
}

TEST_F(SheetKeysTest, MovesSkipCellsThatCannotBeEntered) {
  Make(4, 4, 0);
  grid_.SetCellReadOnly(1, 0, true);
  grid_.SetCellType(2, 0, kCellImageButton, 0);
  grid_.SetColumnWidth(1, 0, false);  // a hidden column
  grid_.SetRowHeight(3, 0, false);    // a hidden row
  grid_.SetCurrentCell(0, 0);
  grid_.OnEditorKey(kDown);
  Expect(0, 2);  // rows 1-3 of column 0 and all of column 1 are skipped
  grid_.SetCurrentCell(0, 0);
  grid_.OnEditorKey(kRight);
  Expect(0, 2);
  grid_.OnEditorKey(kLeft);
  Expect(0, 0);
}

TEST_F(SheetKeysTest, TheHeaderBandAndTheBodyBandKeepToThemselves) {
  Make(5, 2, 2);
  grid_.SetCurrentCell(1, 1);
  grid_.OnEditorKey(kDown);
  Expect(0, 0);  // from the header's last cell round to its first
  grid_.OnEditorKey(kUp);
  Expect(1, 1);
  grid_.SetCurrentCell(4, 1);
  // (4, 1) is the last body cell, so the wrap lands on row 2, the first row below the two header
  // rows.
  grid_.OnEditorKey(kRight);
  Expect(2, 0);
}

TEST_F(SheetKeysTest, ABandWithoutEligibleCellsStopsAfterOnePass) {
  Make(3, 3, 1);
  // Column -1 covers the whole row. Header row 0 stays enterable, yet the walk must not leave the
  // body to reach it.
  grid_.SetCellReadOnly(1, -1, true);
  grid_.SetCellReadOnly(2, -1, true);
  grid_.SetCurrentCell(2, 1);  // a screen may make a read-only cell current
  for (UINT key : {kDown, kUp, kLeft, kRight, kTab}) {
    grid_.OnEditorKey(key);
    Expect(2, 1);
  }
}

TEST_F(SheetKeysTest, TheOnlyEnterableCellIsEnteredAgain) {
  Make(2, 2, 0);
  // The whole grid is closed first and (1, 1) reopened after; the other order would close it
  // again.
  grid_.SetCellReadOnly(-1, -1, true);
  grid_.SetCellReadOnly(1, 1, false);
  grid_.SetCurrentCell(1, 1);
  grid_.OnEditorKey(kDown);
  Expect(1, 1);
}

TEST_F(SheetKeysTest, TabMovesAcrossUnlessTheScreenAsksForDown) {
  Make(3, 3, 0);
  EXPECT_TRUE(grid_.GetTabAcross());
  grid_.SetCurrentCell(0, 0);
  grid_.OnEditorKey(kTab);
  Expect(0, 1);
  grid_.SetTabAcross(false);
  grid_.OnEditorKey(kTab);
  // Down from (0, 1); moving across would have given (0, 2).
  Expect(1, 1);
}

TEST_F(SheetKeysTest, OtherKeysAndNoCurrentCellDoNothing) {
  Make(3, 3, 0);
  grid_.OnEditorKey(kDown);
  Expect(-1, -1);
  grid_.SetCurrentCell(1, 1);
  grid_.OnEditorKey('A');
  Expect(1, 1);
  grid_.SetCurrentCell(7, 7);  // outside: nothing opens, nothing moves
  Expect(7, 7);
  grid_.OnEditorKey(kDown);
  Expect(7, 7);
}

}  // namespace
