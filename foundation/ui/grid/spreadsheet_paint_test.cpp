// What the grid paints: backgrounds, grid lines, frames and borders, the
// highlight, image buttons, texts and the white rest of the band.
#include <gtest/gtest.h>

#include <memory>

#include "foundation/ui/grid/sheet_test_util.h"
#include "foundation/ui/grid/spreadsheet.h"
#include "platform/gdi/afxgdi.h"
#include "platform/gdi/gdi.h"
#include "foundation/ui/artwork.h"
#include "foundation/ui/bitmap_image.h"
#include "foundation/ui/ui_test_env.h"
#include "testing/test_env.h"

namespace {

// Checks painting in two ways. Looks are painted into a 32-bit bitmap of 200 x 100 and single
// pixels are read back; texts go to a recording context, whose list of GDI calls gives strings,
// rectangles and flags without depending on glyph shapes. SheetPaintTest::Paint makes its bitmap
// on the first call and starts every call from the marker colour, so a test can change the grid
// and paint again. The expected coordinates mostly follow from cells of 40 x 20: column 1 covers x
// 40 to 79, and its grid line is at 79.
constexpr COLORREF kMarker = RGB(255, 0, 255);  // what the grid did not paint
constexpr COLORREF kGridGrey = 0xC0C0C0;
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);

// A grid of 3 x 3 empty text cells of 40 x 20 in a client area of 200 x 100
// without bars, painted into a memory context.
class SheetPaintTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ASSERT_TRUE(grid_.SetSize(3, 3));
    grid_.SetCellType(-1, -1, kCellText, 16);  // empty: pixels show the looks alone
    grid_.ShowVertScrollBar(false);
    grid_.ShowHorzScrollBar(false);
    grid_.OnSize(0, 200, 100);
  }
  void TearDown() override {
    // Tests that record their calls do not run Paint, so there may be no context here. The bitmap
    // has to leave the context before it can be deleted.
    if (dc_.GetSafeHdc()) {
      SelectObject(dc_.GetSafeHdc(), oldBitmap_);
      DeleteObject(bitmap_);
    }
    DeviceTest::TearDown();
  }
  void Paint() {
    if (!dc_.GetSafeHdc()) {
      dc_.CreateCompatibleDC(nullptr);
      bitmap_ = CreateBitmap(200, 100, 1, 32, nullptr);
      oldBitmap_ = SelectObject(dc_.GetSafeHdc(), reinterpret_cast<HGDIOBJ>(bitmap_));
    }
    // With magenta underneath, a white pixel proves that the grid painted white there and not that
    // it left the spot alone.
    dc_.FillSolidRect(0, 0, 200, 100, kMarker);
    grid_.PaintCells(&dc_);
  }
  COLORREF Pixel(int x, int y) { return dc_.GetPixel(x, y); }

  CountingSheet grid_;
  CDC dc_;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ oldBitmap_ = nullptr;
};

// Three columns end at x 120 and three rows at y 60, so (119, 59) is the last cell's corner, on
// both grid lines, while (150, 5), (5, 80) and (199, 99) lie in the white fill outside.
TEST_F(SheetPaintTest, CellsHaveBackgroundsAndGridLinesAndTheRestIsWhite) {
  grid_.SetCellBackColour(0, 1, kGreen);
  Paint();
  EXPECT_EQ(Pixel(5, 5), 0xFFFFFFu);
  EXPECT_EQ(Pixel(50, 5), kGreen);
  EXPECT_EQ(Pixel(39, 5), kGridGrey) << "right edge";
  EXPECT_EQ(Pixel(5, 19), kGridGrey) << "bottom edge";
  EXPECT_EQ(Pixel(119, 59), kGridGrey);
  EXPECT_EQ(Pixel(150, 5), 0xFFFFFFu) << "right of the last column";
  EXPECT_EQ(Pixel(5, 80), 0xFFFFFFu) << "below the last row";
  EXPECT_EQ(Pixel(199, 99), 0xFFFFFFu);
}

TEST_F(SheetPaintTest, AFullFrameReplacesTheGridLines) {
  // Cell (1, 1) covers x 40 to 79 and y 20 to 39; the frame's right and bottom sides lie on the
  // pixels where the grid lines would be.
  grid_.SetCellBorders(1, 1, kBorderFrame, false);
  grid_.SetCellBorderColour(1, 1, kRed);
  grid_.SetCellBackColour(1, 1, kGreen);
  Paint();
  EXPECT_EQ(Pixel(60, 30), kGreen);
  EXPECT_EQ(Pixel(79, 30), kRed) << "its right side, no grid line";
  EXPECT_EQ(Pixel(60, 39), kRed) << "its bottom side";
  EXPECT_EQ(Pixel(79, 39), kRed);
}

TEST_F(SheetPaintTest, TopAndBottomBordersComeWithTheGridLines) {
  grid_.SetCellBorders(2, 1, kBorderTop | kBorderBottom, false);
  grid_.SetCellBorderColour(2, 1, kRed);
  Paint();
  EXPECT_EQ(Pixel(60, 39), kRed) << "top: the line above the cell";
  EXPECT_EQ(Pixel(60, 59), kRed) << "bottom";
  EXPECT_EQ(Pixel(79, 50), kGridGrey) << "the grid line on the right stays";
  EXPECT_EQ(Pixel(60, 50), 0xFFFFFFu);
  // With false the new sides replace the old ones, so the bottom pixel goes back to the grey grid
  // line.
  grid_.SetCellBorders(2, 1, kBorderLeft | kBorderRight, false);
  Paint();
  EXPECT_EQ(Pixel(39, 50), kRed);
  EXPECT_EQ(Pixel(79, 50), kRed);
  EXPECT_EQ(Pixel(60, 59), kGridGrey);
}

TEST_F(SheetPaintTest, AWholeRowSelectionInvertsEveryCellOfTheRow) {
  grid_.SetCellRowSelect(-1, -1, true, true);
  grid_.SetCellReadOnly(-1, -1, true);
  grid_.OnCellPressed(1, 2, 80, 20);
  Paint();
  for (int x : {5, 45, 85}) EXPECT_EQ(Pixel(x, 30), 0u) << x;
  EXPECT_EQ(Pixel(39, 30), 0x3F3F3Fu) << "the grid line inverted too";
  EXPECT_EQ(Pixel(5, 5), 0xFFFFFFu) << "other rows stay";
  // The press is not repeated: the selection stays at (1, 2), and turning whole-row selection off
  // narrows the highlight to it.
  grid_.SetCellRowSelect(-1, -1, true, false);
  Paint();
  EXPECT_EQ(Pixel(85, 30), 0u);
  EXPECT_EQ(Pixel(5, 30), 0xFFFFFFu) << "just the cell";
}

TEST_F(SheetPaintTest, APressedImageButtonWithoutImagesShowsItsTextInverted) {
  grid_.SetCellType(0, 0, kCellImageButton, 8);
  grid_.SetCellString(0, 0, u"Go", false);
  grid_.GetCell(0, 0)->pressState = 1;
  Paint();
  // x 38 is right of the text margin and left of the grid line at 39, so no glyph or line can
  // touch it and the pixel shows the background alone.
  EXPECT_EQ(Pixel(38, 2), 0u);
  grid_.GetCell(0, 0)->pressState = 0;
  Paint();
  EXPECT_EQ(Pixel(38, 2), 0xFFFFFFu);
}

TEST_F(SheetPaintTest, AnImageButtonWithImagesShowsTheImageOfItsState) {
  grid_.SetCellType(0, 0, kCellImageButton, 8);
  HDC screen = CreateCompatibleDC(nullptr);
  HBITMAP up = CreateBitmap(10, 5, 1, 32, nullptr);
  HBITMAP down = CreateBitmap(10, 5, 1, 32, nullptr);
  for (auto [bitmap, colour] : {std::pair{up, kGreen}, std::pair{down, kRed}}) {
    HGDIOBJ old = SelectObject(screen, reinterpret_cast<HGDIOBJ>(bitmap));
    RECT all{0, 0, 10, 5};
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(screen, &all, brush);
    DeleteObject(brush);
    // A bitmap can be selected into just one context at a time, so it is released here for Draw to
    // select into its own.
    SelectObject(screen, old);
  }
  DeleteDC(screen);
  const HBITMAP images[3] = {up, down, nullptr};
  grid_.SetCellStateImages(0, 0, images);
  Paint();
  // Without stretching, the 10 x 5 image would end short of (20, 10).
  EXPECT_EQ(Pixel(20, 10), kGreen) << "stretched over the whole cell";
  grid_.GetCell(0, 0)->pressState = 1;
  Paint();
  EXPECT_EQ(Pixel(20, 10), kRed);
  // The cell holds these handles, not copies of the images, so they have to last until the last
  // Paint.
  DeleteObject(up);
  DeleteObject(down);
}

TEST_F(SheetPaintTest, TextsAreDrawnWithTheirLooks) {
  HDC recording = platform::CreateRecordingDC(200, 100);
  CDC dc;
  dc.Attach(recording);
  grid_.SetCellType(0, 0, kCellText, 16);
  grid_.SetCellString(0, 0, u"R&D", false);
  grid_.SetCellAlignment(0, 0, 2);
  grid_.SetCellIndent(0, 0, 5, false);
  grid_.SetCellClipText(0, 0, false);
  grid_.SetCellType(0, 1, kCellNumber, 0);
  grid_.SetCellNumber(0, 1, 2.5, false);
  grid_.PaintCells(&dc);
  std::vector<platform::GdiCall> texts;
  for (const platform::GdiCall& call : platform::RecordedCalls(recording)) {
    if (call.name == "DrawText") texts.push_back(call);
  }
  // "R&D" and "2.50"; the empty text cells draw nothing.
  ASSERT_EQ(texts.size(), 2u);
  // The recorded arguments are the left, top, right and bottom of the rectangle and then the
  // flags. No cell here has a vertical alignment, so DrawText is not called to measure and each
  // text counts once.
  EXPECT_EQ(texts[0].text, u"R&&D") << "the ampersand shows, nothing is underlined";
  EXPECT_EQ(texts[0].args[0], 2);
  EXPECT_EQ(texts[0].args[2], 40 - 2 - 5) << "right aligned, indented";
  EXPECT_EQ(texts[0].args[4], static_cast<long>(DT_SINGLELINE | DT_RIGHT | DT_NOCLIP));
  EXPECT_EQ(texts[1].text, u"2.50");
  EXPECT_EQ(texts[1].args[4], static_cast<long>(DT_SINGLELINE));
  // The CDC destructor would delete an attached context, so the handle is detached before it is
  // deleted here.
  dc.Detach();
  DeleteDC(recording);
}

TEST_F(SheetPaintTest, VerticalAlignmentPlacesTheTextInTheCell) {
  HDC recording = platform::CreateRecordingDC(200, 100);
  CDC dc;
  dc.Attach(recording);
  grid_.SetCellType(0, -1, kCellNumber, 0);
  grid_.SetRowHeight(0, 40, false);
  grid_.SetCellVertAlignment(0, 0, 4);
  grid_.SetCellVertAlignment(0, 1, 8);
  grid_.PaintCells(&dc);
  std::vector<platform::GdiCall> drawn;
  for (const platform::GdiCall& call : platform::RecordedCalls(recording)) {
    // Cells centred or set at the bottom first measure their text with DT_CALCRECT; that call is
    // recorded too but draws nothing.
    if (call.name == "DrawText" && !(call.args[4] & DT_CALCRECT)) drawn.push_back(call);
  }
  ASSERT_EQ(drawn.size(), 3u);
  const long centreHeight = drawn[0].args[3] - drawn[0].args[1];
  EXPECT_GT(centreHeight, 0);
  EXPECT_LT(centreHeight, 40);
  // A text 16 high, for example, would stand from 12 to 28 in the row of 40.
  EXPECT_EQ(drawn[0].args[1], (40 - centreHeight) / 2) << "centred";
  EXPECT_EQ(drawn[1].args[3], 40) << "at the bottom";
  EXPECT_EQ(drawn[2].args[1], 0) << "at the top";
  EXPECT_EQ(drawn[2].args[3], 40);
  dc.Detach();
  DeleteDC(recording);
}

TEST_F(SheetPaintTest, TheHeaderStaysWhileTheBodyScrolls) {
  // SetSize refuses while a store exists, so the 3 x 3 grid from SetUp has to go first.
  grid_.DeleteAllCells();
  ASSERT_TRUE(grid_.SetSize(30, 3));
  grid_.SetCellType(-1, -1, kCellText, 16);
  grid_.SetFixedRows(1);
  grid_.SetCellBackColour(0, -1, kGreen);
  grid_.SetCellBackColour(20, -1, kRed);
  grid_.EnsureCellVisible(20, 0);
  Paint();
  EXPECT_EQ(Pixel(5, 5), kGreen) << "the header row";
  int x = 0, y = 0;
  // Where row 20 ends up depends on the scrolling, so its place is asked for.
  grid_.GetCellOrigin(20, 0, x, y);
  EXPECT_EQ(Pixel(x + 5, y + 5), kRed);
  EXPECT_NE(Pixel(5, 25), kGreen) << "the body does not repeat the header";
}

// A list opened with no entries has its header row alone; rows added later
// line up under the header's columns, are drawn below it and are hit where
// they are drawn.
TEST_F(SheetPaintTest, AHeaderAloneAndTheRowsAddedUnderIt) {
  grid_.DeleteAllCells();
  ASSERT_TRUE(grid_.SetSize(1, 3));
  grid_.SetFixedRows(1);
  grid_.SetColumnWidth(0, 110, false);
  grid_.SetColumnWidth(1, 50, false);
  grid_.SetColumnWidth(2, 30, false);
  grid_.SetCellType(0, -1, kCellText, 16);
  grid_.SetCellBackColour(0, -1, kGridGrey);
  Paint();
  EXPECT_EQ(Pixel(5, 5), kGridGrey) << "the header row";
  EXPECT_EQ(Pixel(5, 25), RGB(255, 255, 255)) << "no grey copy of the header below it";
  int row = 0, column = 0, left = 0, top = 0;
  EXPECT_FALSE(grid_.HitTest(5, 25, row, column, left, top)) << "an empty body has nothing to hit";

  for (int r = 1; r <= 2; ++r) {
    ASSERT_TRUE(grid_.InsertRow(r));
    grid_.SetCellType(r, -1, kCellText, 16);
    grid_.SetCellBackColour(r, 1, kGreen);
  }
  // Inserted rows take the column widths over. With the default width of 40, x 115 would fall into
  // column 2 instead of column 1, which covers 110 to 159.
  for (int c = 0; c < 3; ++c) EXPECT_EQ(grid_.GetCell(2, c)->width, grid_.GetCell(0, c)->width) << c;
  Paint();
  EXPECT_EQ(Pixel(5, 5), kGridGrey);
  EXPECT_EQ(Pixel(115, 25), kGreen) << "the second column starts where its header does";
  EXPECT_EQ(Pixel(115, 45), kGreen);
  EXPECT_NE(Pixel(5, 25), kGreen);
  ASSERT_TRUE(grid_.HitTest(115, 45, row, column, left, top));
  EXPECT_EQ(row, 2);
  EXPECT_EQ(column, 1) << "a tap on the second column is not taken by the first";
  EXPECT_EQ(left, 110);
  EXPECT_EQ(top, 40);
}

}  // namespace

namespace {

class SheetImagePaintTest : public UiTest {};

TEST_F(SheetImagePaintTest, AnImageStandsBeforeTheText) {
  CBitmapImage picture;
  ASSERT_NE(picture.LoadById(IDB_LIST_FILE, 0), nullptr);
  const CSize size = picture.GetSize();
  CountingSheet grid;
  ASSERT_TRUE(grid.SetSize(1, 2));
  grid.SetColumnWidth(0, 100, false);
  grid.SetRowHeight(0, 40, false);
  grid.SetCellType(0, 0, kCellText, 16);
  grid.SetCellString(0, 0, u"Field", false);
  grid.SetCellImage(0, 0, &picture);
  grid.SetCellVertAlignment(0, 0, 4);
  grid.ShowVertScrollBar(false);
  grid.ShowHorzScrollBar(false);
  grid.OnSize(0, 200, 100);
  HDC recording = platform::CreateRecordingDC(200, 100);
  CDC dc;
  dc.Attach(recording);
  grid.PaintCells(&dc);
  const platform::GdiCall* blit = nullptr;
  const platform::GdiCall* text = nullptr;
  for (const platform::GdiCall& call : platform::RecordedCalls(recording)) {
    if (call.name == "BitBlt" && !blit) blit = &call;
    if (call.name == "DrawText" && !(call.args[4] & DT_CALCRECT) && !text) text = &call;
  }
  ASSERT_NE(blit, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(blit->args[0], 2);
  EXPECT_EQ(blit->args[1], 20 - size.cy / 2) << "centred in the row";
  EXPECT_EQ(blit->args[2], size.cx);
  // The margin of 2, the image and a gap of 2 come before the text.
  EXPECT_EQ(text->args[0], 2 + size.cx + 2);
  EXPECT_EQ(text->text, u"Field");
  dc.Detach();
  DeleteDC(recording);
}

}  // namespace
