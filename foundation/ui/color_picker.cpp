/*
 * Lets the user pick one colour from a fixed grid of image-button cells. OnInitDialog stretches
 * the template below the caption bar, creates the grid under the frame's id and gives each cell
 * its colour as background. A tap comes back as kSheetImageButton, and OnCellButton reads the
 * colour from that cell, writes it through the caller's pointer and closes the dialog. That
 * pointer must therefore stay valid until the dialog ends.
 */
#include "foundation/ui/color_picker.h"

#include "foundation/text/ui_colours.h"

namespace {

const DialogTemplate kColorPickerTemplate{
    IDD_COLOR_PICKER,
    u"",
    WS_POPUP,
    156,
    151,
    u"MS Sans Serif",
    8,
    {
        {IDC_COLOR_GRID, kStatic, SS_BLACKFRAME, u"", 5, 4, 145, 126, 0, true},
        {IDCANCEL, kButton, BS_PUSHBUTTON, u"#17001:Cancel", 110, 132, 40, 13},
    }};

constexpr int kCellTextCapacity = 64;

}  // namespace

BEGIN_MESSAGE_MAP(CColorPickerPage, CCeDialog)
  ON_MESSAGE(kSheetImageButton, OnCellButton)
END_MESSAGE_MAP()

CColorPickerPage::CColorPickerPage(CWnd* parent, COLORREF* colour)
    : CCeDialog(IDD_COLOR_PICKER, parent, 0, true), m_colour(colour) {
  SetTemplate(&kColorPickerTemplate);
}

BOOL CColorPickerPage::OnInitDialog() {
  CCeDialog::OnInitDialog();
  // The template spans the screen below the caption bar.
  StretchTemplateToClient(this, kColorPickerTemplate, GetSystemMetrics(SM_CYCAPTION));
  // The grid takes the frame's place.
  m_grid.Create(WS_VISIBLE, 0, 0, 0, 0, this, IDC_COLOR_GRID);
  m_grid.SetSize(kColorPickerRows, kColorPickerColumns);
  m_grid.ShowVertScrollBar(false);
  m_grid.ShowHorzScrollBar(false);
  CRect client;
  m_grid.GetClientRect(&client);
  // Whole-number division keeps the cells equal: a client 480 wide gives columns of 68, with 4
  // pixels left over at the right.
  for (int column = 0; column < kColorPickerColumns; ++column)
    m_grid.SetColumnWidth(column, client.Width() / kColorPickerColumns, false);
  for (int row = 0; row < kColorPickerRows; ++row) m_grid.SetRowHeight(row, client.Height() / kColorPickerRows, false);
  for (int row = 0; row < kColorPickerRows; ++row)
    for (int column = 0; column < kColorPickerColumns; ++column) {
      m_grid.SetCellBackColour(row, column, GetBackgroundColour());
      m_grid.SetCellType(row, column, kCellImageButton, kCellTextCapacity);
      m_grid.SetCellBackColour(row, column, ColorPickerColour(row, column));
    }
  return TRUE;
}

LRESULT CColorPickerPage::OnCellButton(WPARAM row, LPARAM column) {
  // A null pointer skips the write, but the dialog still ends with IDOK.
  if (m_colour) *m_colour = m_grid.GetCellBackColour(static_cast<int>(row), static_cast<int>(column));
  EndDialog(IDOK);
  return Default();
}
