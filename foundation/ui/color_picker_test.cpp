/*
 * Drives the colour picker and the colour swatch through real dialogs, stylus input and screen
 * captures. Each test hands ScriptDialog a lambda for a dialog id and then calls DoModal, which
 * runs modally, so the script has to be in place first. The picker tests find their tap points
 * with CellCentre and compare the caller's colour after the dialog closes. The swatch test reads
 * single pixels to check the fill, its edges and the line frame.
 */
#include "foundation/ui/color_picker.h"

#include <gtest/gtest.h>

#include "foundation/ui/color_swatch.h"
#include "foundation/ui/ui_test_env.h"

namespace {

using platform::test::DialogDriver;

// The dynamic_cast gives null when the driven window is not a picker, and the callers use the
// result unchecked, so call it only from a picker's script.
CColorPickerPage* PickerOf(DialogDriver& d) { return dynamic_cast<CColorPickerPage*>(CWnd::FromHandle(d.Window())); }

// The screen point at the centre of a picker cell.
POINT CellCentre(DialogDriver& d, int row, int column) {
  CSpreadSheet& grid = PickerOf(d)->Grid();
  int x = 0, y = 0;
  grid.GetCellOrigin(row, column, x, y);
  CRect client;
  grid.GetClientRect(&client);
  // A fourteenth of the client width is half of one of the seven columns: 140 pixels give columns
  // of 20 and an offset of 10. The height comes from the row itself.
  POINT p{x + client.Width() / 14, y + grid.GetRowHeight(row) / 2};
  // Taps and captured pixels use screen coordinates, while the cell origin is relative to the
  // grid.
  grid.ClientToScreen(&p);
  return p;
}

class ColorPickerTest : public UiTest {};

TEST_F(ColorPickerTest, TappingACellReturnsItsColour) {
  struct Case {
    int row, column;
    COLORREF colour;
  };
  const Case cases[] = {{6, 6, RGB(255, 255, 255)}, {5, 6, RGB(0, 0, 0)}, {0, 0, RGB(255, 128, 128)}, {2, 4, RGB(0, 0, 192)}};
  for (const Case& c : cases) {
    // This start value matches none of the expected colours, so a picker that wrote nothing would
    // fail the comparison.
    COLORREF picked = RGB(1, 2, 3);
    CColorPickerPage picker(nullptr, &picked);
    platform::test::ScriptDialog(IDD_COLOR_PICKER, [&](DialogDriver& d) {
      POINT p = CellCentre(d, c.row, c.column);
      platform::test::Tap(p.x, p.y);
    });
    EXPECT_EQ(picker.DoModal(), IDOK);
    EXPECT_EQ(picked, c.colour) << c.row << "," << c.column;
  }
}

TEST_F(ColorPickerTest, GridFillsTheFramesPlaceInSevenBySevenCells) {
  COLORREF picked = 0;
  CColorPickerPage picker(nullptr, &picked);
  platform::test::ScriptDialog(IDD_COLOR_PICKER, [&](DialogDriver& d) {
    CSpreadSheet& grid = PickerOf(d)->Grid();
    CRect client;
    grid.GetClientRect(&client);
    int x = 0, y = 0;
    grid.GetCellOrigin(0, 1, x, y);
    // Cell (0, 1) starts one column width from the left, so its origin shows the width that
    // OnInitDialog set; cell (1, 0) does the same for the row height.
    EXPECT_EQ(x, client.Width() / 7);
    grid.GetCellOrigin(1, 0, x, y);
    EXPECT_EQ(y, client.Height() / 7);
    EXPECT_EQ(grid.GetRowCount(), 7);
    EXPECT_EQ(grid.GetColumnCount(), 7);
    EXPECT_EQ(grid.GetCell(3, 3)->type, kCellImageButton);
    EXPECT_TRUE(grid.IsWindowVisible());
    // Below the caption bar.
    RECT wr;
    grid.GetWindowRect(&wr);
    EXPECT_GE(wr.top, GetSystemMetrics(SM_CYCAPTION));
    // Cells show their colours.
    platform::Image screen = platform::test::CaptureScreen();
    POINT p = CellCentre(d, 1, 0);
    EXPECT_EQ(ScreenPixel(screen, p.x, p.y), RGB(255, 0, 0));
    EXPECT_EQ(d.Text(IDCANCEL), u"Cancel");
    d.Press(IDCANCEL);
  });
  EXPECT_EQ(picker.DoModal(), IDCANCEL);
  EXPECT_EQ(picked, 0u);  // Cancel leaves the colour alone
}

TEST_F(ColorPickerTest, SlidingOffACellBeforeLiftingPicksNothing) {
  COLORREF picked = RGB(9, 9, 9);
  CColorPickerPage picker(nullptr, &picked);
  platform::test::ScriptDialog(IDD_COLOR_PICKER, [&](DialogDriver& d) {
    POINT a = CellCentre(d, 3, 3), b = CellCentre(d, 3, 4);
    // The stylus goes down in cell (3, 3) and lifts in its right neighbour. Neither counts as
    // tapped, so the dialog is still open and the script has to cancel it to let DoModal return.
    platform::test::StylusDown(a.x, a.y);
    platform::test::StylusMove(b.x, b.y);
    platform::test::StylusUp(b.x, b.y);
    EXPECT_TRUE(d.IsOpen());
    d.Press(IDCANCEL);
  });
  picker.DoModal();
  EXPECT_EQ(picked, RGB(9, 9, 9));
}

// ---- the swatch --------------------------------------------------------------------------------

constexpr UINT kSwatchDialog = 39003;
const DialogTemplate kSwatchTemplate{kSwatchDialog,
                                     u"Swatch",
                                     WS_POPUP,
                                     0,
                                     0,
                                     u"MS Sans Serif",
                                     8,
                                     {{201, kStatic, 0, u"", 10, 40, 40, 20}}};

class SwatchDialog : public CCeDialog {
 public:
  SwatchDialog() : CCeDialog(kSwatchDialog, nullptr, 0) { SetTemplate(&kSwatchTemplate); }
  void DoDataExchange(CDataExchange* dx) override {
    CCeDialog::DoDataExchange(dx);
    // The template gives the static a style of 0. Attaching it here leads to PreSubclassWindow,
    // which adds the bitmap and centred-image styles that the test looks for.
    DDX_Control(dx, 201, swatch);
  }
  CColorSwatch swatch;
};

TEST_F(ColorPickerTest, SwatchShowsFillSunkenOrLineAsAFrame) {
  SwatchDialog dlg;
  platform::test::ScriptDialog(kSwatchDialog, [&](DialogDriver& d) {
    CColorSwatch& s = dlg.swatch;
    EXPECT_TRUE(s.GetStyle() & SS_CENTERIMAGE);
    RECT wr;
    s.GetWindowRect(&wr);
    const int w = wr.right - wr.left, h = wr.bottom - wr.top;

    // No fill: white with a frame in the line colour, repainted on change.
    s.SetLineColor(RGB(255, 0, 0));
    platform::Image screen = platform::test::CaptureScreen();
    // OnPaint starts the two-pixel frame 2 pixels in from the left, so this point lies on the
    // line, while the corner pixel stays white.
    EXPECT_EQ(ScreenPixel(screen, wr.left + 2, wr.top + h / 2), RGB(255, 0, 0));
    EXPECT_EQ(ScreenPixel(screen, wr.left + w / 2, wr.top + h / 2), RGB(255, 255, 255));
    EXPECT_EQ(ScreenPixel(screen, wr.left, wr.top), RGB(255, 255, 255));

    // A fill: the colour with a grey top-left and a white bottom-right edge;
    // the line colour no longer changes the look.
    s.SetColor(RGB(0, 128, 0));
    // The image is dereferenced further down, so the test stops here if there is none.
    ASSERT_NE(s.GetImage(), nullptr);
    s.SetLineColor(RGB(0, 0, 255));
    screen = platform::test::CaptureScreen();
    EXPECT_EQ(ScreenPixel(screen, wr.left + w / 2, wr.top + h / 2), RGB(0, 128, 0));
    EXPECT_EQ(ScreenPixel(screen, wr.left + w / 2, wr.top), RGB(128, 128, 128));
    EXPECT_EQ(ScreenPixel(screen, wr.left, wr.top + h / 2), RGB(128, 128, 128));
    EXPECT_EQ(ScreenPixel(screen, wr.right - 1, wr.top + h / 2), RGB(255, 255, 255));
    EXPECT_EQ(ScreenPixel(screen, wr.left + w / 2, wr.bottom - 1), RGB(255, 255, 255));

    // The image bitmap holds the fill colour.
    HBITMAP image = s.GetImage();
    // With red and blue both zero, green 128 reads as 0x008000 whichever of the two comes first in
    // the pixel.
    EXPECT_EQ(image->Row(0)[0], 0x008000u);
    s.SetColor(RGB(0, 128, 0));  // the same colour: nothing happens
    // An unchanged handle alone would also hold for a new colour, since SetColor reuses its bitmap
    // once made.
    EXPECT_EQ(s.GetImage(), image);
    d.Press(IDCANCEL);
  });
  dlg.DoModal();
}

}  // namespace
