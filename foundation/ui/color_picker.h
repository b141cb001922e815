// The colour picker: a full-screen dialog with a 7 x 7 grid of colour cells;
// tapping a cell returns its colour.
#pragma once

#include "foundation/ui/ce_dialog.h"
#include "foundation/ui/grid/spreadsheet.h"
#include "foundation/ui/row_colors.h"

constexpr UINT IDD_COLOR_PICKER = 4005;
constexpr int IDC_COLOR_GRID = 4000;

class CColorPickerPage : public CCeDialog {
 public:
  CColorPickerPage(CWnd* parent, COLORREF* colour);

  BOOL OnInitDialog() override;
  CSpreadSheet& Grid() { return m_grid; }

 protected:
  LRESULT OnCellButton(WPARAM row, LPARAM column);
  DECLARE_MESSAGE_MAP()

 private:
  CSpreadSheet m_grid;
  COLORREF* m_colour;
};
