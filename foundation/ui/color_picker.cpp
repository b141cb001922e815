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

constexpr COLORREF kGridLine = RGB(128, 128, 128);

}  // namespace

// ---- CColorCellGrid -------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CColorCellGrid, CWnd)
  ON_WM_PAINT()
  ON_WM_LBUTTONDOWN()
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

BOOL CColorCellGrid::Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
  return CWnd::CreateEx(0, AfxRegisterWndClass(0), u"", style | WS_CHILD, r, parent, id);
}

void CColorCellGrid::SetSize(int rows, int columns) {
  m_rows = rows < 0 ? 0 : rows;
  m_columns = columns < 0 ? 0 : columns;
  m_colours.assign(static_cast<size_t>(m_rows) * static_cast<size_t>(m_columns), GetBackgroundColour());
  if (m_hWnd) Invalidate();
}

void CColorCellGrid::SetCellBackColor(int row, int column, COLORREF colour) {
  if (row < 0 || row >= m_rows || column < 0 || column >= m_columns) return;
  m_colours[static_cast<size_t>(row * m_columns + column)] = colour;
  if (m_hWnd) InvalidateCell(row, column);
}

COLORREF CColorCellGrid::GetCellBackColor(int row, int column) const {
  if (row < 0 || row >= m_rows || column < 0 || column >= m_columns) return GetBackgroundColour();
  return m_colours[static_cast<size_t>(row * m_columns + column)];
}

CRect CColorCellGrid::CellRect(int row, int column) const {
  CRect client;
  GetClientRect(&client);
  if (m_rows <= 0 || m_columns <= 0) return CRect();
  const int w = client.Width() / m_columns, h = client.Height() / m_rows;
  return CRect(column * w, row * h, (column + 1) * w, (row + 1) * h);
}

bool CColorCellGrid::CellAt(CPoint point, int& row, int& column) const {
  for (row = 0; row < m_rows; ++row)
    for (column = 0; column < m_columns; ++column)
      if (CellRect(row, column).PtInRect(point)) return true;
  return false;
}

void CColorCellGrid::InvalidateCell(int row, int column) {
  CRect r = CellRect(row, column);
  InvalidateRect(&r, FALSE);
}

void CColorCellGrid::OnPaint() {
  CPaintDC dc(this);
  CPen line(PS_SOLID, 1, kGridLine);
  CPen* oldPen = dc.SelectObject(&line);
  for (int row = 0; row < m_rows; ++row)
    for (int column = 0; column < m_columns; ++column) {
      CRect r = CellRect(row, column);
      CRect inside(r.left, r.top, r.right - 1, r.bottom - 1);
      dc.FillSolidRect(&inside, GetCellBackColor(row, column));
      dc.MoveTo(r.right - 1, r.top);
      dc.LineTo(r.right - 1, r.bottom);
      dc.MoveTo(r.left, r.bottom - 1);
      dc.LineTo(r.right, r.bottom - 1);
      if (m_pressed && row == m_currentRow && column == m_currentColumn) dc.InvertRect(&inside);
    }
  dc.SelectObject(oldPen);
}

void CColorCellGrid::OnLButtonDown(UINT, CPoint point) {
  int row = 0, column = 0;
  if (CellAt(point, row, column)) {
    m_currentRow = row;
    m_currentColumn = column;
    m_pressed = true;
    SetCapture();
    InvalidateCell(row, column);
  }
}

void CColorCellGrid::OnMouseMove(UINT, CPoint point) {
  if (GetCapture() != this || m_currentRow < 0) return;
  const bool over = CellRect(m_currentRow, m_currentColumn).PtInRect(point);
  if (over != m_pressed) {
    m_pressed = over;
    InvalidateCell(m_currentRow, m_currentColumn);
  }
}

void CColorCellGrid::OnLButtonUp(UINT, CPoint point) {
  if (GetCapture() == this) ReleaseCapture();
  if (!m_pressed || m_currentRow < 0) return;
  m_pressed = false;
  InvalidateCell(m_currentRow, m_currentColumn);
  if (CellRect(m_currentRow, m_currentColumn).PtInRect(point)) {
    if (CWnd* owner = GetParent())
      owner->SendMessage(WM_GRID_IMAGE_BUTTON, static_cast<WPARAM>(m_currentRow), m_currentColumn);
  }
}

// ---- CColorPickerPage -----------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CColorPickerPage, CCeDialog)
  ON_MESSAGE(WM_GRID_IMAGE_BUTTON, OnCellButton)
END_MESSAGE_MAP()

CColorPickerPage::CColorPickerPage(CWnd* parent, COLORREF* colour)
    : CCeDialog(IDD_COLOR_PICKER, parent, 0, true), m_colour(colour) {
  SetTemplate(&kColorPickerTemplate);
}

BOOL CColorPickerPage::OnInitDialog() {
  CCeDialog::OnInitDialog();
  // The template spans the screen below the caption bar.
  StretchTemplateToClient(this, kColorPickerTemplate, GetSystemMetrics(SM_CYCAPTION));
  CRect frame;
  if (CWnd* place = GetDlgItem(IDC_COLOR_GRID)) {
    place->GetWindowRect(&frame);
    ScreenToClient(&frame);
  }
  m_grid.Create(WS_VISIBLE, frame, this, IDC_COLOR_GRID);
  m_grid.SetSize(kColorPickerRows, kColorPickerColumns);
  for (int row = 0; row < kColorPickerRows; ++row)
    for (int column = 0; column < kColorPickerColumns; ++column)
      m_grid.SetCellBackColor(row, column, ColorPickerColour(row, column));
  return TRUE;
}

LRESULT CColorPickerPage::OnCellButton(WPARAM row, LPARAM column) {
  if (m_colour) *m_colour = m_grid.GetCellBackColor(static_cast<int>(row), static_cast<int>(column));
  EndDialog(IDOK);
  return Default();
}
