// Pictures of a grid screen at the small and the large screen size, written
// to PLOTMARK_SCREENSHOT_DIR when it is set (docs/ keeps a copy of each).
// Each test also checks that the picture shows what it should.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/settings/app_settings.h"
#include "foundation/ui/artwork.h"
#include "foundation/ui/bitmap_image.h"
#include "foundation/ui/grid/cell_editors.h"
#include "foundation/ui/grid/sheet_test_util.h"
#include "foundation/ui/grid/spreadsheet.h"
#include "foundation/ui/ui_test_env.h"

namespace {

// Builds one filled grid screen at each of two sizes, works it with taps, saves a picture and
// compares chosen pixels with known colours. GridScreen multiplies its layout by a whole-number
// scale, so the same row and column numbers serve both sizes: row 0 is the header, 1 to 6 are
// products, 7 the total and 8 the button. The tests set the screen size before they build a
// GridScreen, and leave its block, which destroys it, before ResetUi.
constexpr COLORREF kHeaderColour = RGB(176, 196, 222);
constexpr COLORREF kBandColour = RGB(232, 240, 255);

// A tank-mix entry screen: a header row, product names, rates with their
// decimals, a unit choice, a date, a read-only total and an image button.
class GridScreen {
 public:
  // 240 gives scale 1 and 480 gives 2. The division drops the remainder, so a width under 240
  // would give scale 0.
  explicit GridScreen(int width, int height) : scale_(width / 240) {
    owner_ = std::make_unique<RecordingOwner>(width, height);
    // A negative height asks for the height of the characters, without the internal leading.
    headerFont_.CreateFont(-13 * scale_, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS, u"Arial");
    bodyFont_.CreateFont(-12 * scale_, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS, u"Arial");
    picture_.LoadById(IDB_LIST_FILE, 0);

    const int rows = 9;
    grid_.Create(WS_VISIBLE | WS_BORDER, 4 * scale_, 24 * scale_, width - 4 * scale_, height - 4 * scale_,
                 owner_.get(), 0);
    grid_.SetSize(rows, 4);
    grid_.SetTabAcross(false);
    grid_.SetRowHeight(-1, 22 * scale_, false);
    grid_.SetCellFont(-1, -1, bodyFont_);
    grid_.ShowHorzScrollBar(false);
    RECT client{};
    grid_.GetClientRect(&client);
    // Needs the row height set above. If 13 rows fit, 9 - 13 + 1 is -3 and max raises it to 1, so
    // the range is 1 to 1 and there is nothing to scroll; with 5 visible it would be 1 to 5.
    const int visible = client.bottom / grid_.GetRowHeight(0);
    grid_.SetVertScrollRange(1, std::max(1, rows - visible + 1));
    grid_.SetVertPageSize(visible - 1);
    // The widths add up to 208 of the 240 pixels at scale 1.
    const int widths[] = {74, 38, 40, 56};
    for (int c = 0; c < 4; ++c) grid_.SetColumnWidth(c, widths[c] * scale_, false);
    grid_.SetFixedRows(1);

    const char16_t* headers[] = {u"Product", u"Rate", u"Unit", u"Date"};
    for (int c = 0; c < 4; ++c) {
      grid_.SetCellType(0, c, kCellText, 64);
      grid_.SetCellString(0, c, headers[c], false);
      grid_.SetCellReadOnly(0, c, true);
      grid_.SetCellFont(0, c, headerFont_);
      grid_.SetCellBackColour(0, c, kHeaderColour);
      grid_.SetCellAlignment(0, c, 1);
      grid_.SetCellVertAlignment(0, c, 4);
    }
    // One list serves the unit cells of all product rows; its pointer comes from the grid and is
    // not deleted here.
    units_ = grid_.NewChoiceList();
    units_->AddEntry(u"gal/ac", 1);
    units_->AddEntry(u"l/ha", 2);
    units_->AddEntry(u"oz/ac", 3);
    const struct {
      const char16_t* product;
      double rate;
      int decimals;
      int unit;
    } lines[] = {{u"Glyphosate", 0.75, 2, 1}, {u"2,4-D & MCPA", 1.5, 1, 1}, {u"Water", 12.0, 0, 1},
                 {u"Surfactant", 0.125, 2, 3},  {u"Nitrogen 28%", 20.5, 1, 2}, {u"Dicamba", 0.25, 2, 3}};
    TimeValue when = 0;
    MakeTime(when, 2024, 4, 18, 9, 0, 0, false);
    int r = 1;
    for (const auto& line : lines) {
      grid_.SetCellType(r, 0, kCellText, 64);
      grid_.SetCellString(r, 0, line.product, false);
      grid_.SetCellIndent(r, 0, 2 * scale_, false);
      // Decimals go in before the number, because SetCellNumber rounds to them: the rate 0.125
      // with 2 decimals is kept as 0.13. The column needs no SetCellType, as a new cell is a
      // number cell.
      grid_.SetCellDecimals(r, 1, line.decimals);
      grid_.SetCellNumber(r, 1, line.rate, false);
      grid_.SetCellAlignment(r, 1, 2);
      grid_.SetCellType(r, 2, kCellChoice, 64);
      // SelectCellChoice looks the value up in the cell's list and fails without one, so the list
      // is set first.
      grid_.SetCellChoiceList(r, 2, units_);
      grid_.SelectCellChoice(r, 2, line.unit);
      grid_.SetCellType(r, 3, kCellDate, 0);
      grid_.SetCellDate(r, 3, &when, false);
      // Rows 2, 4 and 6 get the band colour; the tests read rows 2 and 4.
      if (r % 2 == 0) grid_.SetCellBackColour(r, -1, kBandColour);
      for (int c = 0; c < 4; ++c) grid_.SetCellVertAlignment(r, c, 4);
      ++r;
    }
    // The total: read-only, framed.
    grid_.SetCellType(r, 0, kCellText, 64);
    grid_.SetCellString(r, 0, u"Total", false);
    grid_.SetCellImage(r, 0, &picture_);
    grid_.SetCellReadOnly(r, -1, true);
    grid_.SetCellNumber(r, 1, 35.35, false);
    grid_.SetCellAlignment(r, 1, 2);
    grid_.SetCellBorders(r, 1, kBorderFrame, false);
    grid_.SetCellBorderColour(r, 1, RGB(200, 0, 0));
    grid_.SetCellType(r, 2, kCellText, 8);
    grid_.SetCellType(r, 3, kCellText, 8);
    for (int c = 0; c < 4; ++c) grid_.SetCellVertAlignment(r, c, 4);
    ++r;
    grid_.SetCellType(r, 0, kCellImageButton, 32);
    grid_.SetCellString(r, 0, u"Add product", false);
    grid_.SetCellAlignment(r, 0, 1);
    grid_.SetCellVertAlignment(r, 0, 4);
    grid_.SetCellBorders(r, 0, kBorderTop | kBorderBottom | kBorderLeft | kBorderRight, false);
    for (int c = 1; c < 4; ++c) grid_.SetCellType(r, c, kCellText, 8);
    grid_.SetCellReadOnly(r, 1, true);
    grid_.SetCellReadOnly(r, 2, true);
    grid_.SetCellReadOnly(r, 3, true);
    grid_.SetCellRowSelect(2, -1, true, true);
  }

  CSpreadSheet& Grid() { return grid_; }
  int Scale() const { return scale_; }
  // A tap at a cell's centre.
  void Tap(int row, int column) {
    int x = 0, y = 0;
    grid_.GetCellOrigin(row, column, x, y);
    const CSheetCell* cell = grid_.GetCell(row, column);
    platform::test::TapWindow(grid_.GetSafeHwnd(), x + cell->width / 2, y + cell->height / 2);
  }
  // A cell's origin in screen coordinates.
  POINT ScreenOrigin(int row, int column) {
    int x = 0, y = 0;
    grid_.GetCellOrigin(row, column, x, y);
    POINT p{x, y};
    grid_.ClientToScreen(&p);
    return p;
  }

 private:
  int scale_;
  std::unique_ptr<RecordingOwner> owner_;
  CFont headerFont_;
  CFont bodyFont_;
  CBitmapImage picture_;
  // Declared after the owner, the fonts and the picture: members are destroyed in reverse order,
  // so the grid goes while the things its window and cells refer to still exist.
  CSpreadSheet grid_;
  CCellChoiceList* units_ = nullptr;
};

struct ScreenSize {
  int width, height;
  std::string Name() const { return std::to_string(width) + "x" + std::to_string(height); }
};
const ScreenSize kSizes[] = {{240, 320}, {480, 640}};

class GridScreenshots : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    GetAppSettings()->m_userPrefs.SetKeyboardType(2);
  }
};

TEST_F(GridScreenshots, TankMixWithAnOpenNumberEditor) {
  for (const ScreenSize& size : kSizes) {
    SCOPED_TRACE(size.Name());
    ASSERT_TRUE(platform::SetScreenSize(size.width, size.height));
    {
      GridScreen screen(size.width, size.height);
      CSpreadSheet& grid = screen.Grid();
      screen.Tap(2, 0);  // selects the row (whole-row selection)
      // Row selection was turned on for row 2 alone, so that row stays selected while the editor
      // is open over (4, 1).
      screen.Tap(4, 1);  // opens the editor on a rate
      platform::test::TypeText(u"0.3");
      SaveScreenshot("grid_tank_mix_" + size.Name());
      const platform::Image picture = platform::test::CaptureScreen();

      const POINT header = screen.ScreenOrigin(0, 0);
      // Three pixels in from the corner is clear of the grid lines and of the text, which is
      // centred vertically.
      EXPECT_EQ(ScreenPixel(picture, header.x + 3, header.y + 3), kHeaderColour);
      const POINT selected = screen.ScreenOrigin(2, 3);
      // 255 minus each part of (232, 240, 255) is (23, 15, 0). Column 3 was not tapped, so this
      // shows that the whole row is highlighted.
      EXPECT_EQ(ScreenPixel(picture, selected.x + 3, selected.y + 3), RGB(23, 15, 0)) << "the band colour inverted";
      EXPECT_EQ(grid.GetSelectedRow(), 2);
      const POINT band = screen.ScreenOrigin(4, 3);
      EXPECT_EQ(ScreenPixel(picture, band.x + 3, band.y + 3), kBandColour);
      const POINT frame = screen.ScreenOrigin(7, 1);
      const CSheetCell* total = grid.GetCell(7, 1);
      EXPECT_EQ(ScreenPixel(picture, frame.x + total->width - 1, frame.y + 5), RGB(200, 0, 0));
      EXPECT_TRUE(grid.GetTextEditor()->IsWindowVisible());
      CString typed;
      grid.GetTextEditor()->GetWindowText(typed);
      EXPECT_EQ(typed, u"0.3");
    }
    platform::test::ResetUi();
  }
}

TEST_F(GridScreenshots, ScrolledWithAChoiceOpen) {
  for (const ScreenSize& size : kSizes) {
    SCOPED_TRACE(size.Name());
    ASSERT_TRUE(platform::SetScreenSize(size.width, size.height));
    {
      GridScreen screen(size.width, size.height);
      CSpreadSheet& grid = screen.Grid();
      // Nine rows of 40 take 360 pixels at scale 1, more than the screen's 320, so showing row 8
      // has to scroll.
      grid.SetRowHeight(-1, 40 * screen.Scale(), false);
      grid.EnsureCellVisible(8, 0);
      screen.Tap(6, 2);
      CCellComboBox* box = grid.GetChoiceEditor();
      ASSERT_TRUE(box->IsWindowVisible());
      box->ShowDropDown(TRUE);
      SaveScreenshot("grid_choice_" + size.Name());
      const platform::Image picture = platform::test::CaptureScreen();
      const POINT header = screen.ScreenOrigin(0, 1);
      EXPECT_EQ(ScreenPixel(picture, header.x + 3, header.y + 3), kHeaderColour) << "the header stays";
      EXPECT_GT(grid.GetTopRow(), 1);
      CString text;
      box->GetWindowText(text);
      // Row 6 is Dicamba, whose unit value 3 is oz/ac.
      EXPECT_EQ(text, u"oz/ac");
      box->ShowDropDown(FALSE);
    }
    platform::test::ResetUi();
  }
}

}  // namespace
