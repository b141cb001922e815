// The colour picker: a full-screen dialog with a 7 x 7 grid of colour cells;
// tapping a cell returns its colour.
#pragma once

#include "foundation/ui/ce_dialog.h"
#include "foundation/ui/row_colors.h"

constexpr UINT IDD_COLOR_PICKER = 4005;
constexpr int IDC_COLOR_GRID = 4000;
// Sent to the owner when an image-button cell was tapped: wParam row, lParam column.
constexpr UINT WM_GRID_IMAGE_BUTTON = 0x6BD;

// A grid of image-button cells, each showing its background colour. A press
// inverts the cell while the stylus stays on it; lifting the stylus on the
// pressed cell tells the owner (WM_GRID_IMAGE_BUTTON). Columns are the
// client width / columns wide and rows the client height / rows high.
class CColorCellGrid : public CWnd {
 public:
  CColorCellGrid() = default;
  BOOL Create(DWORD style, const RECT& r, CWnd* parent, UINT id);
  void SetSize(int rows, int columns);
  int GetRows() const { return m_rows; }
  int GetColumns() const { return m_columns; }
  void SetCellBackColor(int row, int column, COLORREF colour);
  COLORREF GetCellBackColor(int row, int column) const;
  // The cell rectangle in client coordinates.
  CRect CellRect(int row, int column) const;
  bool IsPressed() const { return m_pressed; }

 protected:
  void OnPaint();
  void OnLButtonDown(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()

 private:
  bool CellAt(CPoint point, int& row, int& column) const;
  void InvalidateCell(int row, int column);

  int m_rows = 0;
  int m_columns = 0;
  std::vector<COLORREF> m_colours;
  int m_currentRow = -1;
  int m_currentColumn = -1;
  bool m_pressed = false;
};

class CColorPickerPage : public CCeDialog {
 public:
  CColorPickerPage(CWnd* parent, COLORREF* colour);

  BOOL OnInitDialog() override;
  CColorCellGrid& Grid() { return m_grid; }

 protected:
  LRESULT OnCellButton(WPARAM row, LPARAM column);
  DECLARE_MESSAGE_MAP()

 private:
  CColorCellGrid m_grid;
  COLORREF* m_colour;
};
