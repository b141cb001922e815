// The grid's cell store, looks, values, choices and row operations.
#include "foundation/ui/grid/spreadsheet.h"

#include <gtest/gtest.h>

#include <memory>

#include "foundation/ui/grid/cell_editors.h"
#include "foundation/ui/grid/sheet_test_util.h"
#include "testing/test_env.h"

namespace {

// Drives a CountingSheet directly and reads the results from its cells. The sheet lists its
// UpdateCell calls in updates, so tests can tell a store that changed something from one that did
// not; several also clear a cell's modified flag first to see whether it is set again.
// SpreadSheetTest covers the store, types, values, choices and rows, while SheetTapTest adds an
// owner window that keeps the messages it hears and feeds presses and releases to the grid. A
// store has to be made with SetSize before rows or cells can be used.
class SpreadSheetTest : public DeviceTest {
 protected:
  CountingSheet grid_;
};

TEST_F(SpreadSheetTest, StoreIsMadeOnceAndAgainAfterDeleteAllCells) {
  EXPECT_FALSE(grid_.InsertRow(0)) << "no store yet";
  ASSERT_TRUE(grid_.SetSize(3, 2));
  // A second SetSize is refused while a store exists and leaves the size alone; DeleteAllCells has
  // to come first.
  EXPECT_FALSE(grid_.SetSize(4, 4));
  EXPECT_EQ(grid_.GetRowCount(), 3);
  grid_.DeleteAllCells();
  EXPECT_EQ(grid_.GetRowCount(), 0);
  EXPECT_EQ(grid_.GetColumnCount(), 0);
  EXPECT_EQ(grid_.GetCurrentRow(), -1);
  EXPECT_FALSE(grid_.SetCellNumber(0, 0, 1.0, false));
  ASSERT_TRUE(grid_.SetSize(4, 4));
  EXPECT_EQ(grid_.GetRowCount(), 4);
  EXPECT_FALSE(grid_.SetSize(-1, 2));
}

TEST_F(SpreadSheetTest, ANewCellIsANumberCellShowingZero) {
  ASSERT_TRUE(grid_.SetSize(1, 1));
  const CSheetCell* cell = grid_.GetCell(0, 0);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->type, kCellNumber);
  EXPECT_EQ(cell->width, 40);
  EXPECT_EQ(cell->height, 20);
  EXPECT_EQ(cell->decimals, 2);
  EXPECT_EQ(cell->backColour, 0xFFFFFFu);
  EXPECT_EQ(cell->choiceValue, kNoChoice);
  EXPECT_EQ(cell->clipText, 1);
  CString text;
  EXPECT_TRUE(grid_.GetCellString(0, 0, text, false));
  // The default of 2 decimals makes the value 0 read as 0.00.
  EXPECT_EQ(text, u"0.00");
}

TEST_F(SpreadSheetTest, GettersOutsideTheGrid) {
  ASSERT_TRUE(grid_.SetSize(2, 2));
  EXPECT_EQ(grid_.GetRowHeight(-5), -1);
  EXPECT_EQ(grid_.GetRowHeight(2), -1);
  EXPECT_EQ(grid_.GetRowHeight(1), 20);
  // Outside the grid the answer is 0, while a cell inside that has no choice gives kNoChoice; a
  // caller should not take one for the other.
  EXPECT_EQ(grid_.GetCellChoiceValue(0, 2), 0);
  EXPECT_EQ(grid_.GetCellChoiceValue(0, 1), kNoChoice);
  // The value for no cell uses the top byte, which the RGB macro leaves 0, so it differs from
  // white, 0x00FFFFFF.
  EXPECT_EQ(grid_.GetCellBackColour(5, 0), 0xFFFFFFFFu);
  double number = 1.0;
  EXPECT_FALSE(grid_.GetCellNumber(2, 0, number, true));
  CString text;
  EXPECT_FALSE(grid_.GetCellString(0, -1, text, true));
  TimeValue date = 5;
  EXPECT_FALSE(grid_.GetCellDate(-1, 0, date, true));
}

TEST_F(SpreadSheetTest, TypeChangesManageTheTextBufferAndTheDateHolder) {
  ASSERT_TRUE(grid_.SetSize(1, 1));
  CSheetCell* cell = grid_.GetCell(0, 0);
  ASSERT_TRUE(grid_.SetCellType(0, 0, kCellText, 0));
  // A requested size of 0 gives the default of 64 characters, terminator included, so 63 of the 70
  // stay.
  EXPECT_EQ(cell->textCapacity, 64);
  const CString long70(u'x', 70);
  EXPECT_TRUE(grid_.SetCellString(0, 0, long70, false));
  EXPECT_EQ(std::u16string_view(cell->GetText()).size(), 63u) << "truncated to the capacity, terminated";

  // A smaller buffer keeps the text cut to its new size.
  ASSERT_TRUE(grid_.SetCellType(0, 0, kCellChoiceOrText, 5));
  EXPECT_EQ(cell->textCapacity, 5);
  EXPECT_EQ(CString(cell->GetText()), u"xxxx");

  // A date keeps the text buffer and gets a holder with no date.
  ASSERT_TRUE(grid_.SetCellType(0, 0, kCellDate, 0));
  EXPECT_EQ(cell->type, kCellDate);
  EXPECT_EQ(cell->textCapacity, 5);
  ASSERT_NE(cell->date, nullptr);
  EXPECT_EQ(*cell->date, 0);

  // A number frees the text.
  ASSERT_TRUE(grid_.SetCellType(0, 0, kCellNumber, 64));
  // The requested 64 is ignored, because a number cell has no buffer.
  EXPECT_EQ(cell->textCapacity, 0);
  EXPECT_EQ(cell->text, nullptr);
  // GetText answers an empty string instead of null when there is no buffer. Read as char, its
  // first byte is 0, which is enough for the comparison.
  EXPECT_STREQ(reinterpret_cast<const char*>(cell->GetText()), "");
}

TEST_F(SpreadSheetTest, AttributeCodesReachTheirFields) {
  ASSERT_TRUE(grid_.SetSize(2, 2));
  int marker = 0;
  // Made-up handles: they are compared here and not used for drawing.
  HBITMAP images[3] = {reinterpret_cast<HBITMAP>(&marker), nullptr, reinterpret_cast<HBITMAP>(&images)};
  struct Case {
    int code;
    INT_PTR value;
    // A pointer to member lets one loop check a different field for each code.
    int CSheetCell::*field;
    int expected;
  };
  const Case ints[] = {
      {kAttrAlignment, 2, &CSheetCell::alignment, 2},  {kAttrDecimals, 4, &CSheetCell::decimals, 4},
      {kAttrWidth, 55, &CSheetCell::width, 55},        {kAttrHeight, 33, &CSheetCell::height, 33},
      {kAttrIndent, 7, &CSheetCell::indent, 7},        {kAttrVertAlignment, 8, &CSheetCell::verticalAlignment, 8},
  };
  for (const Case& c : ints) {
    SCOPED_TRACE(c.code);
    EXPECT_TRUE(grid_.SetCellAttribute(1, 1, c.code, c.value));
    EXPECT_EQ(grid_.GetCell(1, 1)->*c.field, c.expected);
    // This holds because every value in the table differs from a new cell's default, such as width
    // 55 against 40.
    EXPECT_NE(grid_.GetCell(0, 0)->*c.field, c.expected) << "other cells keep theirs";
  }
  CSheetCell* cell = grid_.GetCell(1, 1);
  grid_.SetCellAttribute(1, 1, kAttrBackColour, 0x123456);
  EXPECT_EQ(cell->backColour, 0x123456u);
  grid_.SetCellAttribute(1, 1, kAttrBorderColour, 0x0000FF);
  EXPECT_EQ(cell->borderColour, 0x0000FFu);
  grid_.SetCellAttribute(1, 1, kAttrChoiceValue, 42);
  EXPECT_EQ(cell->choiceValue, 42);
  grid_.SetCellStateImages(1, 1, images);
  EXPECT_EQ(cell->stateImages[0], images[0]);
  EXPECT_EQ(cell->stateImages[2], images[2]);
  images[0] = nullptr;
  EXPECT_NE(cell->stateImages[0], nullptr) << "the handles are copied";

  // Flags are stored as "value is 1".
  grid_.SetCellAttribute(1, 1, kAttrReadOnly, 2);
  // The value 2 is not 1, so the flag is stored as 0 and not as true.
  EXPECT_EQ(cell->readOnly, 0);
  grid_.SetCellReadOnly(1, 1, true);
  EXPECT_EQ(cell->readOnly, 1);
  grid_.SetCellAttribute(1, 1, kAttrClipText, 0);
  EXPECT_EQ(cell->clipText, 0);
  grid_.SetCellAttribute(1, 1, kAttrSelectable, 0x101);  // low byte 1
  EXPECT_EQ(cell->selectable, 1);

  // Codes of 30 and above and codes without a field change nothing.
  for (int code : {3, 5, 12, 30, 31, 100}) {
    // True here means that the cell exists, not that a field was changed.
    EXPECT_TRUE(grid_.SetCellAttribute(1, 1, code, 99));
  }
  EXPECT_EQ(cell->width, 55);
  EXPECT_EQ(cell->decimals, 4);
}

TEST_F(SpreadSheetTest, MinusOneMeansAllAndAnIndexPastTheSizeDoesNothing) {
  ASSERT_TRUE(grid_.SetSize(3, 4));
  EXPECT_TRUE(grid_.SetCellBackColour(-1, -1, 0x00FF00));
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_EQ(grid_.GetCellBackColour(r, c), 0x00FF00u);
  }
  // A row with column -1 colours that row alone; rows 0 and 2 keep the first colour.
  EXPECT_TRUE(grid_.SetCellBackColour(1, -1, 0x0000FF));
  EXPECT_EQ(grid_.GetCellBackColour(1, 3), 0x0000FFu);
  EXPECT_EQ(grid_.GetCellBackColour(2, 3), 0x00FF00u);
  // Three rows end at index 2, so 3 is refused, and with it the whole call: row 2 is still green
  // below.
  EXPECT_FALSE(grid_.SetCellBackColour(3, -1, 0));
  EXPECT_FALSE(grid_.SetCellBackColour(-1, 4, 0));
  EXPECT_EQ(grid_.GetCellBackColour(2, 0), 0x00FF00u);

  // The width is given as a fraction and cut, not rounded: 61.7 becomes 61. Every cell of the
  // column stores it.
  EXPECT_TRUE(grid_.SetColumnWidth(2, 61.7, false));
  for (int r = 0; r < 3; ++r) EXPECT_EQ(grid_.GetCell(r, 2)->width, 61) << "truncated";
  EXPECT_TRUE(grid_.SetRowHeight(1, 24, false));
  EXPECT_EQ(grid_.GetRowHeight(1), 24);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(grid_.GetCell(1, c)->height, 24);
  EXPECT_EQ(grid_.GetRowHeight(0), 20);

  EXPECT_TRUE(grid_.SetCellBorders(0, 0, kBorderTop, false));
  // The last argument chooses between adding and replacing: true adds bottom to top, and the false
  // below leaves nothing but left.
  EXPECT_TRUE(grid_.SetCellBorders(0, 0, kBorderBottom, true));
  EXPECT_EQ(grid_.GetCell(0, 0)->borderSides, kBorderTop | kBorderBottom);
  EXPECT_TRUE(grid_.SetCellBorders(0, 0, kBorderLeft, false));
  EXPECT_EQ(grid_.GetCell(0, 0)->borderSides, kBorderLeft);
}

TEST_F(SpreadSheetTest, NumbersRoundToTheCellDecimalsTheDeviceWay) {
  ASSERT_TRUE(grid_.SetSize(1, 2));
  EXPECT_TRUE(grid_.SetCellNumber(0, 0, 2.345, false));
  double value = 0;
  EXPECT_TRUE(grid_.GetCellNumber(0, 0, value, true));
  // The stored number is rounded, not just its text.
  EXPECT_EQ(value, 2.35);
  CString text;
  grid_.GetCellString(0, 0, text, false);
  EXPECT_EQ(text, u"2.35");
  EXPECT_EQ(grid_.GetCell(0, 0)->modified, 1);
  ASSERT_EQ(grid_.updates.size(), 1u);

  // The same value again changes nothing and calls no UpdateCell.
  grid_.GetCell(0, 0)->modified = 0;
  // The cell already holds 2.35 after rounding, so this is no change.
  EXPECT_TRUE(grid_.SetCellNumber(0, 0, 2.35, false));
  EXPECT_EQ(grid_.updates.size(), 1u);
  EXPECT_EQ(grid_.GetCell(0, 0)->modified, 0);

  // An exact half rounds away from zero, as the device's printf does.
  EXPECT_TRUE(grid_.SetCellNumber(0, 1, 0.125, false));
  grid_.GetCellNumber(0, 1, value, false);
  // 0.125 is exact in binary, so it is a real half: away from zero gives 0.13, where rounding half
  // to even would give 0.12. In the same way 2.5 gives 3 and not 2.
  EXPECT_EQ(value, 0.13);
  grid_.SetCellDecimals(0, 1, 0);
  EXPECT_TRUE(grid_.SetCellNumber(0, 1, 2.5, false));
  grid_.GetCellNumber(0, 1, value, false);
  EXPECT_EQ(value, 3.0);
  EXPECT_TRUE(grid_.SetCellNumber(0, 1, -2.5, false));
  grid_.GetCellNumber(0, 1, value, false);
  EXPECT_EQ(value, -3.0);
}

TEST_F(SpreadSheetTest, ValuesOfTheWrongTypeAreRefusedOrKept) {
  ASSERT_TRUE(grid_.SetSize(1, 3));
  grid_.SetCellType(0, 1, kCellDate, 64);
  grid_.SetCellType(0, 2, kCellText, 64);
  // Text into a number or date cell: false, nothing changes.
  grid_.GetCell(0, 0)->modified = 1;
  // The flag was set to 1 beforehand so that a refused store that clears it would show.
  EXPECT_FALSE(grid_.SetCellString(0, 0, u"abc", false));
  EXPECT_EQ(grid_.GetCell(0, 0)->modified, 1) << "the flag is put back";
  EXPECT_FALSE(grid_.SetCellString(0, 1, u"abc", false));
  EXPECT_TRUE(grid_.updates.empty());
  // A number into a text cell: true, the cell keeps its text.
  EXPECT_TRUE(grid_.SetCellString(0, 2, u"keep", false));
  EXPECT_TRUE(grid_.SetCellNumber(0, 2, 5.0, false));
  CString text;
  grid_.GetCellString(0, 2, text, false);
  EXPECT_EQ(text, u"keep");
  double value = 9;
  EXPECT_FALSE(grid_.GetCellNumber(0, 2, value, false));
  // The getter fails but still writes 0 into value, so a caller's earlier number does not survive.
  EXPECT_EQ(value, 0.0);
  // A date into a text cell is refused.
  const TimeValue when = 86400 * 365;
  EXPECT_FALSE(grid_.SetCellDate(0, 2, &when, false));
  // This cell would take a date; the null pointer alone is refused.
  EXPECT_FALSE(grid_.SetCellDate(0, 1, nullptr, false));
}

TEST_F(SpreadSheetTest, TextStoresMarkModifiedOnlyWhenTheTextChanges) {
  ASSERT_TRUE(grid_.SetSize(1, 1));
  grid_.SetCellType(0, 0, kCellText, 8);
  EXPECT_TRUE(grid_.SetCellString(0, 0, u"abc", false));
  EXPECT_EQ(grid_.GetCell(0, 0)->modified, 1);
  EXPECT_EQ(grid_.updates.size(), 1u);
  grid_.GetCell(0, 0)->modified = 0;
  EXPECT_TRUE(grid_.SetCellString(0, 0, CString(u"abc"), false));
  EXPECT_EQ(grid_.GetCell(0, 0)->modified, 0);
  EXPECT_EQ(grid_.updates.size(), 1u);
  // A long text compares before truncation: it differs, so it counts as a change
  // even when the kept part is the same.
  EXPECT_TRUE(grid_.SetCellString(0, 0, u"abcdefghijk", false));
  EXPECT_EQ(CString(grid_.GetCell(0, 0)->GetText()), u"abcdefg");
  grid_.GetCell(0, 0)->modified = 0;
  EXPECT_TRUE(grid_.SetCellString(0, 0, u"abcdefghijk", false));
  EXPECT_EQ(grid_.GetCell(0, 0)->modified, 1);
  // The cast picks the character pointer overload over the CString one; null is stored as an empty
  // text.
  EXPECT_TRUE(grid_.SetCellString(0, 0, static_cast<const char16_t*>(nullptr), false));
  EXPECT_EQ(CString(grid_.GetCell(0, 0)->GetText()), u"");

  char16_t buffer[4];
  EXPECT_TRUE(grid_.SetCellString(0, 0, u"12345", false));
  // A buffer of 4 gets three characters and the terminator.
  EXPECT_TRUE(grid_.GetCellTextBuffer(0, 0, buffer, 4, false));
  EXPECT_EQ(CString(buffer), u"123");
}

TEST_F(SpreadSheetTest, DatesAreKeptAndShownAsLocalShortDates) {
  ASSERT_TRUE(grid_.SetSize(1, 1));
  grid_.SetCellType(0, 0, kCellDate, 0);
  TimeValue when = 0;
  ASSERT_TRUE(MakeTime(when, 2024, 3, 15, 12, 0, 0, false));
  EXPECT_TRUE(grid_.SetCellDate(0, 0, &when, false));
  EXPECT_EQ(grid_.updates.size(), 1u);
  TimeValue back = 0;
  EXPECT_TRUE(grid_.GetCellDate(0, 0, back, true));
  EXPECT_EQ(back, when);
  CString text;
  grid_.GetCellString(0, 0, text, false);
  // Compared with FormatDateText and not with a fixed text, since the short date form can depend
  // on local settings.
  EXPECT_EQ(text, FormatDateText(when));
  EXPECT_FALSE(text.IsEmpty());
  grid_.GetCell(0, 0)->modified = 0;
  EXPECT_TRUE(grid_.SetCellDate(0, 0, &when, false));
  EXPECT_EQ(grid_.GetCell(0, 0)->modified, 0);
  EXPECT_EQ(grid_.updates.size(), 1u);

  // A date cell whose holder went away shows nothing and counts as changed
  // when it gets one again.
  grid_.GetCell(0, 0)->date.reset();
  grid_.GetCellString(0, 0, text, false);
  EXPECT_TRUE(text.IsEmpty());
  // A date cell without a holder still answers true, with 0 for no date.
  EXPECT_TRUE(grid_.GetCellDate(0, 0, back, false));
  EXPECT_EQ(back, 0);
  EXPECT_TRUE(grid_.SetCellDate(0, 0, &when, false));
  EXPECT_EQ(grid_.GetCell(0, 0)->modified, 1);
}

TEST_F(SpreadSheetTest, ChoiceListsOfferTheNewestEntryFirst) {
  CCellChoiceList* list = grid_.NewChoiceList();
  list->AddEntry(u"Wheat", 1);
  list->AddEntry(CCellChoice(u"Barley", 2));
  list->AddEntry(nullptr, 3);
  ASSERT_EQ(list->GetCount(), 3);
  // Each entry goes in at the front, so the order is 3, 2, 1, and a null text becomes an empty
  // one.
  EXPECT_EQ(list->GetFirst()->value.GetValue(), 3);
  EXPECT_EQ(list->GetFirst()->value.GetText(), u"");
  EXPECT_EQ(list->GetLast()->value.GetText(), u"Wheat");
  ASSERT_NE(list->FindValue(2), nullptr);
  EXPECT_EQ(list->FindValue(2)->GetText(), u"Barley");
  EXPECT_EQ(list->FindValue(9), nullptr);

  CCellChoice choice(u"Oats", 4);
  char16_t buffer[3] = {u'?', u'?', u'?'};
  choice.GetText(buffer, 3);
  // Room for 3 means two characters and the terminator.
  EXPECT_EQ(CString(buffer), u"Oa");
  choice.GetText(buffer, 0);  // no room: nothing written
  EXPECT_EQ(buffer[0], u'O');
  choice.SetText(nullptr);
  EXPECT_EQ(choice.GetText(), u"");
}

TEST_F(SpreadSheetTest, SelectCellChoiceTakesTheEntryText) {
  ASSERT_TRUE(grid_.SetSize(1, 3));
  CCellChoiceList* list = grid_.NewChoiceList();
  list->AddEntry(u"Wheat", 1);
  list->AddEntry(u"Barley", 2);
  grid_.SetCellType(0, 0, kCellChoice, 64);
  grid_.SetCellType(0, 1, kCellChoiceOrText, 4);
  EXPECT_FALSE(grid_.SelectCellChoice(0, 0, 1)) << "no list yet";
  // Column -1 gives the list to all three cells, the number cell in column 2 included, so the
  // refusal of (0, 2) below comes from its type and not from a missing list.
  EXPECT_TRUE(grid_.SetCellChoiceList(0, -1, list));
  EXPECT_FALSE(grid_.SetCellChoiceList(0, 3, list));

  EXPECT_TRUE(grid_.SelectCellChoice(0, 0, 2));
  EXPECT_EQ(CString(grid_.GetCell(0, 0)->GetText()), u"Barley");
  EXPECT_EQ(grid_.GetCellChoiceValue(0, 0), 2);
  EXPECT_EQ(grid_.GetCell(0, 0)->modified, 1);

  EXPECT_TRUE(grid_.SelectCellChoice(0, 1, 1));
  EXPECT_EQ(CString(grid_.GetCell(0, 1)->GetText()), u"Whe") << "cut to the capacity";

  // A value not in the list empties the text, keeps the value and answers false.
  EXPECT_FALSE(grid_.SelectCellChoice(0, 0, 7));
  EXPECT_EQ(CString(grid_.GetCell(0, 0)->GetText()), u"");
  EXPECT_EQ(grid_.GetCellChoiceValue(0, 0), 7);

  // kNoChoice is in no list either, yet clearing the choice counts as success, unlike the unknown
  // 7 above.
  EXPECT_TRUE(grid_.SelectCellChoice(0, 0, kNoChoice));
  EXPECT_EQ(grid_.GetCellChoiceValue(0, 0), kNoChoice);

  // Only choice cells take a choice.
  EXPECT_FALSE(grid_.SelectCellChoice(0, 2, 1));
  EXPECT_FALSE(grid_.SelectCellChoice(0, 5, 1));
}

TEST_F(SpreadSheetTest, InsertRowBoundsAndAppend) {
  // Zero rows still make a store with two columns, so InsertRow(0) works, unlike on a grid that
  // was never sized.
  ASSERT_TRUE(grid_.SetSize(0, 2));
  EXPECT_TRUE(grid_.InsertRow(0));
  EXPECT_EQ(grid_.GetRowCount(), 1);
  grid_.SetCellNumber(0, 0, 1.0, false);
  EXPECT_FALSE(grid_.InsertRow(-1));
  // With one row the allowed positions are 0 and 1.
  EXPECT_FALSE(grid_.InsertRow(2));
  EXPECT_TRUE(grid_.InsertRow(1));  // at rowCount: appends
  grid_.SetCellNumber(1, 0, 2.0, false);
  // The row holding 2.0 moves from 1 to 2, and the new one between shows 0.
  EXPECT_TRUE(grid_.InsertRow(1));  // in the middle
  ASSERT_EQ(grid_.GetRowCount(), 3);
  double v[3];
  for (int r = 0; r < 3; ++r) grid_.GetCellNumber(r, 0, v[r], false);
  EXPECT_EQ(v[0], 1.0);
  EXPECT_EQ(v[1], 0.0);
  EXPECT_EQ(v[2], 2.0);
  EXPECT_EQ(grid_.GetCell(1, 1)->type, kCellNumber) << "a new row has default cells";
}

TEST_F(SpreadSheetTest, DeleteRowKeepsTheLastRowAndLowersTheScrollMaximum) {
  ASSERT_TRUE(grid_.SetSize(1, 1));
  EXPECT_FALSE(grid_.DeleteRow(0)) << "the last row is never deleted";
  grid_.DeleteAllCells();
  ASSERT_TRUE(grid_.SetSize(6, 1));
  // Each row holds its own number, so a value shows which row moved where: after row 2 is deleted,
  // 3.0 stands there.
  for (int r = 0; r < 6; ++r) grid_.SetCellNumber(r, 0, r, false);
  EXPECT_FALSE(grid_.DeleteRow(6));
  EXPECT_FALSE(grid_.DeleteRow(-1));

  grid_.SetVertScrollRange(1, 3);
  // Each deleted row takes one off the scroll maximum, here 3 to 2 to 1; the third deletion stops
  // at the minimum of 1.
  EXPECT_TRUE(grid_.DeleteRow(2));
  EXPECT_EQ(grid_.GetRowCount(), 5);
  EXPECT_EQ(grid_.GetVertScrollMax(), 2);
  EXPECT_EQ(grid_.GetVertScrollMin(), 1);
  double v = 0;
  grid_.GetCellNumber(2, 0, v, false);
  EXPECT_EQ(v, 3.0);
  EXPECT_TRUE(grid_.DeleteRow(0));
  EXPECT_EQ(grid_.GetVertScrollMax(), 1);
  EXPECT_TRUE(grid_.DeleteRow(0));
  EXPECT_EQ(grid_.GetVertScrollMax(), 1) << "never below the minimum";
  EXPECT_LE(grid_.GetTopRow(), 1);
}

TEST_F(SpreadSheetTest, CurrentAndSelectedCellsFollowTheirRows) {
  ASSERT_TRUE(grid_.SetSize(5, 2));
  grid_.SetCellRowSelect(-1, -1, true, false);
  grid_.SetCurrentCell(3, 1);
  grid_.OnCellPressed(2, 0, 0, 0);  // selects (2, 0) and makes it current
  ASSERT_EQ(grid_.GetSelectedRow(), 2);
  // The press made (2, 0) current, so the current cell is moved back. With current row 3 and
  // selected row 2 the test can follow the two apart.
  grid_.SetCurrentCell(3, 1);

  // Inserted above both, so both move down by one: 3 to 4 and 2 to 3.
  EXPECT_TRUE(grid_.InsertRow(1));
  EXPECT_EQ(grid_.GetCurrentRow(), 4);
  EXPECT_EQ(grid_.GetSelectedRow(), 3);
  EXPECT_TRUE(grid_.InsertRow(5));  // below both: nothing moves
  EXPECT_EQ(grid_.GetCurrentRow(), 4);

  EXPECT_TRUE(grid_.DeleteRow(0));
  EXPECT_EQ(grid_.GetCurrentRow(), 3);
  EXPECT_EQ(grid_.GetSelectedRow(), 2);
  // Row 2 lies above the deleted row, so the selection stays while the current cell is cleared to
  // -1 in both parts.
  EXPECT_TRUE(grid_.DeleteRow(3));  // the current row goes
  EXPECT_EQ(grid_.GetCurrentRow(), -1);
  EXPECT_EQ(grid_.GetCurrentColumn(), -1);
  EXPECT_EQ(grid_.GetSelectedRow(), 2);
  EXPECT_TRUE(grid_.DeleteRow(2));
  EXPECT_EQ(grid_.GetSelectedRow(), -1);
  // Moves with no current cell do nothing.
  grid_.MoveDown();
  EXPECT_EQ(grid_.GetCurrentRow(), -1);
}

TEST_F(SpreadSheetTest, FixedRowsRaiseTheTopRow) {
  ASSERT_TRUE(grid_.SetSize(3, 1));
  EXPECT_FALSE(grid_.SetFixedRows(4));
  EXPECT_TRUE(grid_.SetFixedRows(1));
  // Header rows do not scroll, so the first row that does is 1, and the scroll area starts below
  // the 20 pixels of row 0.
  EXPECT_EQ(grid_.GetTopRow(), 1);
  EXPECT_EQ(grid_.GetScrollArea().top, 20);
  grid_.SetRowHeight(0, 31, false);
  EXPECT_EQ(grid_.GetScrollArea().top, 31) << "the header band follows its rows";
  EXPECT_TRUE(grid_.SetFixedRows(3));
  // Three fixed rows of three leave no body; the top row would be 3, past the last index, and is
  // held at 2.
  EXPECT_EQ(grid_.GetTopRow(), 2) << "at most the last row";
}

// ---- owner messages from the stylus -------------------------------------------

class SheetTapTest : public SpreadSheetTest {
 protected:
  void SetUp() override {
    SpreadSheetTest::SetUp();
    owner_ = std::make_unique<RecordingOwner>();
    grid_.SetOwnerWindow(owner_.get());
    ASSERT_TRUE(grid_.SetSize(3, 3));
  }
  void TearDown() override {
    owner_.reset();
    SpreadSheetTest::TearDown();
  }
  std::unique_ptr<RecordingOwner> owner_;
};

TEST_F(SheetTapTest, ATapOnOneCellTellsTheOwner) {
  grid_.OnCellPressed(1, 2, 80, 20);
  grid_.OnCellReleased(1, 2, 80, 20);
  ASSERT_EQ(owner_->heard.size(), 1u);
  EXPECT_EQ(owner_->heard[0].msg, kSheetCellTapped);
  EXPECT_EQ(owner_->heard[0].wParam, 1u);
  EXPECT_EQ(owner_->heard[0].lParam, PackCell(1, 2));
  // The row goes in the low 16 bits and the column in the high 16: 2 shifted left by 16, plus 1.
  EXPECT_EQ(owner_->heard[0].lParam, 0x20001);
  // Released on another cell: no tap.
  grid_.OnCellPressed(1, 2, 80, 20);
  grid_.OnCellReleased(2, 2, 80, 40);
  EXPECT_EQ(owner_->heard.size(), 1u);
  grid_.NotifyCellEvent(2, 1, 40, 40);
  ASSERT_EQ(owner_->heard.size(), 2u);
  EXPECT_EQ(owner_->heard[1].msg, kSheetCellDoubleTapped);
  EXPECT_EQ(owner_->heard[1].lParam, PackCell(2, 1));
}

// A tapped read-only cell that can be selected is what a screen's buttons
// act on: it becomes the current cell, with no editor over it, until a
// second tap deselects it. One that cannot be selected is never current.
TEST_F(SheetTapTest, AReadOnlyCellIsNotEnteredButIsSelectedAndTapped) {
  grid_.SetCellReadOnly(0, 0, true);
  // Only (0, 0) can be selected; (1, 0) is read-only and nothing more, which gives the test its
  // two cases.
  grid_.SetCellRowSelect(0, 0, true, false);
  grid_.SetCellReadOnly(1, 0, true);
  grid_.OnCellPressed(1, 0, 0, 20);
  EXPECT_EQ(grid_.GetCurrentRow(), -1) << "not selectable: not current";
  grid_.OnCellReleased(1, 0, 0, 20);
  // Whatever the release on (1, 0) sent is dropped, so the next count starts from zero.
  owner_->heard.clear();
  grid_.OnCellPressed(0, 0, 0, 0);
  EXPECT_EQ(grid_.GetCurrentRow(), 0);
  EXPECT_EQ(grid_.GetCurrentColumn(), 0);
  auto editorShown = [&] {
    CCellEdit* editor = grid_.GetTextEditor();
    // The editor may not exist yet, or may have no window, so both are checked before its
    // visibility.
    return editor && editor->GetSafeHwnd() && editor->IsWindowVisible();
  };
  EXPECT_FALSE(editorShown()) << "no editor opens";
  EXPECT_EQ(grid_.GetSelectedRow(), 0);
  grid_.OnCellReleased(0, 0, 0, 0);
  ASSERT_EQ(owner_->heard.size(), 1u);
  EXPECT_EQ(owner_->heard[0].msg, kSheetCellTapped);
  // A second tap deselects: nothing is current.
  grid_.OnCellPressed(0, 0, 0, 0);
  EXPECT_EQ(grid_.GetSelectedRow(), -1);
  EXPECT_EQ(grid_.GetSelectedColumn(), -1);
  EXPECT_EQ(grid_.GetCurrentRow(), -1);
  // A screen's own choice of the cell highlights it, with no editor either.
  grid_.SetCurrentCell(0, 0);
  EXPECT_EQ(grid_.GetSelectedRow(), 0);
  EXPECT_FALSE(editorShown());
}

TEST_F(SheetTapTest, TheSelectionMovesAndRepaintsWholeRows) {
  grid_.SetCellRowSelect(-1, -1, true, true);
  grid_.OnCellPressed(1, 1, 40, 20);
  EXPECT_EQ(grid_.GetSelectedRow(), 1);
  EXPECT_EQ(grid_.updates.size(), 3u) << "every cell of the selected row";
  grid_.updates.clear();
  grid_.OnCellPressed(2, 0, 0, 40);
  EXPECT_EQ(grid_.GetSelectedRow(), 2);
  ASSERT_EQ(grid_.updates.size(), 6u) << "the old row and the new row";
  // The old row is updated first: entry 0 starts row 1, which loses its highlight, and entry 3,
  // after one update for each of three columns, starts row 2.
  EXPECT_EQ(grid_.updates[0], (CountingSheet::Cell{1, 0}));
  EXPECT_EQ(grid_.updates[3], (CountingSheet::Cell{2, 0}));
}

TEST_F(SheetTapTest, ImageButtonCellsReportAReleaseInsideOnly) {
  grid_.SetCellType(1, 1, kCellImageButton, 16);
  CSheetCell* button = grid_.GetCell(1, 1);
  grid_.OnCellPressed(1, 1, 40, 20);
  EXPECT_EQ(button->pressState, 1);
  EXPECT_EQ(grid_.GetCurrentRow(), 1);
  grid_.OnCellReleased(1, 1, 40, 20);
  EXPECT_EQ(button->pressState, 0);
  // The button message comes before the ordinary tap. Its lParam is the plain number 1, not
  // PackCell(1, 1), which would be 0x10001.
  ASSERT_EQ(owner_->heard.size(), 2u);
  EXPECT_EQ(owner_->heard[0].msg, kSheetImageButton);
  EXPECT_EQ(owner_->heard[0].wParam, 1u);
  EXPECT_EQ(owner_->heard[0].lParam, 1);
  EXPECT_EQ(owner_->heard[1].msg, kSheetCellTapped);

  // Released elsewhere: the button comes up and nobody hears of it.
  owner_->heard.clear();
  grid_.OnCellPressed(1, 1, 40, 20);
  grid_.OnCellReleased(-1, -1, 0, 0);
  EXPECT_EQ(button->pressState, 0);
  EXPECT_TRUE(owner_->heard.empty());

  // A read-only image button is never pressed.
  grid_.SetCellReadOnly(1, 1, true);
  grid_.SetCurrentCell(0, 0);
  grid_.OnCellPressed(1, 1, 40, 20);
  EXPECT_EQ(button->pressState, 0);
  // A button that was not pressed still gives a plain tap, but no kSheetImageButton message.
  grid_.OnCellReleased(1, 1, 40, 20);
  ASSERT_EQ(owner_->heard.size(), 1u);
  EXPECT_EQ(owner_->heard[0].msg, kSheetCellTapped);
}

}  // namespace
