// The grid's geometry: scroll area, cell origins, hit testing, visible rows
// and columns, and scrolling. Nothing is cached: every walk adds the row
// heights and column widths from the first row or column it shows.
#include <algorithm>

#include "foundation/ui/grid/spreadsheet.h"


// Works out where the bars sit, which rows and columns are shown, where a cell starts and which
// cell a point hits. Fixed rows are laid out from y 0 and body rows from m_scrollArea.top, so
// ComputeScrollArea has to run after a change of fixed rows, bars or client size, before the walks
// read the area. Scrolling changes m_topRow or m_leftColumn, then repaints the part that moved.
// The visible-row and visible-column walks also steer EnsureCellVisible, which advances the first
// row or column until the target is in view.
SheetBarLayout ComputeSheetBarLayout(int width, int height, int vsw, int hsh, bool vertical, bool horizontal) {
  SheetBarLayout out;
  if (vertical && horizontal) {
    out.cornerShown = true;
    // The corner starts one pixel left of and above the bars: for 200 x 150 with vsw 13 and hsh 11
    // it is {185, 137, 199, 149}, while the vertical bar starts at x 186.
    out.corner = {width - vsw - 2, height - hsh - 2, width - vsw - 2 + vsw + 1, height - hsh - 2 + hsh + 1};
    out.vertical = {width - vsw - 1, 0, width - vsw - 1 + vsw + 1, height - hsh};
    out.horizontal = {0, height - hsh - 1, width - vsw - 1, height - hsh - 1 + hsh + 1};
  } else if (vertical) {
    out.vertical = {width - vsw - 1, 0, width - vsw - 1 + vsw + 1, height};
  } else if (horizontal) {
    out.horizontal = {0, height - hsh - 1, width - 1, height - hsh - 1 + hsh + 1};
  }
  out.verticalShown = vertical;
  out.horizontalShown = horizontal;
  return out;
}

void CSpreadSheet::ComputeScrollArea() {
  int width = 0, height = 0;
  GetClientSize(width, height);
  m_scrollArea.left = 0;
  int top = 0;
  for (int r = 0; r < m_fixedRows && r < m_rowCount; ++r) top += GetRowHeight(r);
  m_scrollArea.top = top;
  m_scrollArea.right = m_verticalBarShown ? width - m_verticalBarWidth : width;
  // The bottom gives up one pixel more than the bar's height: 150 with a bar of 11 leaves 138. The
  // right edge gives up just the bar's width.
  m_scrollArea.bottom = m_horizontalBarShown ? height - m_horizontalBarHeight - 1 : height;
}

// Adds row heights from the first body row until the bottom is reached, then drops the last row
// added if it is cut off. The result is at least the first body row, even when that row is taller
// than the band or the grid has no rows, so callers still compare it with m_rowCount.
int CSpreadSheet::GetLastVisibleRow() const {
  int y = m_scrollArea.top;
  const int first = FirstBodyRow();
  int r = first;
  while (y < m_scrollArea.bottom && r < m_rowCount) {
    y += GetRowHeight(r);
    ++r;
  }
  int last = r - 1;
  // One pixel of overhang is allowed. With bottom 150, a row ending at y 151 still counts; rows of
  // 20 reach 160, so row 7 is dropped and row 6 is the last.
  if (y - 1 > m_scrollArea.bottom) last = r - 2;
  return std::max(last, first);
}

int CSpreadSheet::GetLastVisibleColumn() const {
  int x = m_scrollArea.left;
  int c = m_leftColumn;
  while (x < m_scrollArea.right && c < m_columnCount) {
    x += ColumnWidth(c);
    ++c;
  }
  int last = c - 1;
  if (x - 1 > m_scrollArea.right) last = c - 2;
  return std::max(last, m_leftColumn);
}

// A cell above or left of the view gets the start of its band, because the loops add nothing for
// it. Coordinates beyond the right or bottom edge are not clipped.
void CSpreadSheet::GetCellOrigin(int row, int column, int& x, int& y) const {
  if (row < m_fixedRows) {
    y = 0;
    for (int r = 0; r < row && r < m_rowCount; ++r) y += GetRowHeight(r);
  } else {
    y = m_scrollArea.top;
    for (int r = FirstBodyRow(); r < row && r < m_rowCount; ++r) y += GetRowHeight(r);
  }
  x = m_scrollArea.left;
  for (int c = m_leftColumn; c < column && c < m_columnCount; ++c) x += ColumnWidth(c);
}

std::vector<CWnd::ShownPart> CSpreadSheet::GetShownParts() const {
  std::vector<ShownPart> parts;
  if (!m_cells || m_rowCount == 0 || m_columnCount == 0) return parts;
  const int lastRow = GetLastVisibleRow(), lastColumn = GetLastVisibleColumn();
  auto add = [&](int row) {
    // The check against m_columnCount is needed because GetLastVisibleColumn returns m_leftColumn
    // at the least, whether or not that column exists.
    for (int c = m_leftColumn; c <= lastColumn && c < m_columnCount; ++c) {
      int x = 0, y = 0;
      GetCellOrigin(row, c, x, y);
      const int h = GetRowHeight(row), w = ColumnWidth(c);
      if (h <= 0 || w <= 0) continue;
      parts.push_back({"GridCell", static_cast<UINT>(row),
                       RECT{x, y, std::min(x + w, static_cast<int>(m_scrollArea.right)), std::min(y + h, static_cast<int>(m_scrollArea.bottom))},
                       m_cells[row][c].GetDisplayText()});
    }
  };
  for (int r = 0; r < m_fixedRows && r < m_rowCount; ++r) add(r);
  for (int r = FirstBodyRow(); r <= lastRow && r < m_rowCount; ++r) add(r);
  return parts;
}

// On a miss, row and column are -1 and cellLeft and cellTop are 0. An edge belongs to the next
// cell: with columns of 40, x 39 is in the first and x 40 in the second. A column of width 0
// cannot be hit, since it does not move the edge.
bool CSpreadSheet::HitTest(int x, int y, int& row, int& column, int& cellLeft, int& cellTop) const {
  row = column = -1;
  cellLeft = cellTop = 0;
  if (x < 0 || y < 0 || m_rowCount == 0 || m_columnCount == 0 || !m_cells) return false;
  int hitColumn = -1, right = 0;
  if (x <= m_scrollArea.right) {
    int edge = m_scrollArea.left;
    for (int c = m_leftColumn; c < m_columnCount; ++c) {
      edge += ColumnWidth(c);
      if (edge > x) {
        hitColumn = c;
        right = edge;
        break;
      }
    }
  }
  int hitRow = -1, bottom = 0;
  auto walk = [&](int edge, int first) {
    for (int r = first; r < m_rowCount; ++r) {
      edge += GetRowHeight(r);
      if (edge > y) {
        hitRow = r;
        bottom = edge;
        return;
      }
    }
  };
  // The area's top is the sum of the fixed row heights, so a y above it ends the walk inside the
  // fixed rows.
  if (y < m_scrollArea.top) {
    walk(0, 0);
  } else if (y <= m_scrollArea.bottom) {
    walk(m_scrollArea.top, FirstBodyRow());
  }
  if (hitRow < 0 || hitColumn < 0) return false;
  row = hitRow;
  column = hitColumn;
  // Worked back from the far edge: x 45 in columns of 40 stops at right edge 80, which gives
  // cellLeft 40.
  cellLeft = right - m_cells[hitRow][hitColumn].width;
  cellTop = bottom - m_cells[hitRow][hitColumn].height;
  return true;
}

bool CSpreadSheet::EnsureCellVisible(int row, int column) {
  if (!InGrid(row, column)) return false;
  const int oldTop = m_topRow;
  const int oldLeft = m_leftColumn;
  if (row >= m_fixedRows) {
    if (row < m_topRow) {
      m_topRow = row;
    } else {
      // Rows can differ in height, so one jump may not be enough and the last visible row is
      // measured again after each. The loop ends because GetLastVisibleRow never returns less than
      // the first body row.
      for (int last = GetLastVisibleRow(); row > last; last = GetLastVisibleRow()) m_topRow += row - last;
    }
  }
  if (column < m_leftColumn) {
    m_leftColumn = column;
  } else {
    for (int last = GetLastVisibleColumn(); column > last; last = GetLastVisibleColumn()) {
      m_leftColumn += column - last;
    }
  }
  int width = 0, height = 0;
  GetClientSize(width, height);
  if (m_topRow != oldTop) {
    SetVertBarPos(m_topRow);
    RepaintRect(0, m_scrollArea.top, width - m_verticalBarInUse, m_scrollArea.bottom);
  }
  if (m_leftColumn != oldLeft) {
    SetHorzBarPos(m_leftColumn);
    // Starts at y 0 because the header rows move sideways with the body; a vertical move repaints
    // from the area's top only.
    RepaintRect(m_scrollArea.left, 0, m_scrollArea.right, height - m_horizontalBarInUse);
  }
  return true;
}

void CSpreadSheet::ShowVertScrollBar(bool show) {
  if ((m_verticalBarShown != 0) == show) return;
  m_verticalBarShown = show ? 1 : 0;
  // The in-use width is 0 while the bar is hidden, so repaints can subtract it without asking
  // whether the bar is shown.
  m_verticalBarInUse = show ? m_verticalBarWidth : 0;
  ShowBar(true, show);
  ComputeScrollArea();
  Layout();
}

void CSpreadSheet::ShowHorzScrollBar(bool show) {
  if ((m_horizontalBarShown != 0) == show) return;
  m_horizontalBarShown = show ? 1 : 0;
  m_horizontalBarInUse = show ? m_horizontalBarHeight : 0;
  ShowBar(false, show);
  ComputeScrollArea();
  Layout();
}

void CSpreadSheet::SetVertScrollRange(int minimum, int maximum) {
  m_verticalMin = minimum;
  m_verticalMax = maximum;
  const int oldTop = m_topRow;
  if (m_topRow < minimum) m_topRow = minimum;
  // Tested after the minimum, so the maximum wins if the two ever cross.
  if (m_topRow > maximum) m_topRow = maximum;
  SetVertBarRange(minimum, maximum);
  if (m_topRow != oldTop) {
    // The rows shown changed: the bar and the body follow.
    SetVertBarPos(m_topRow);
    int width = 0, height = 0;
    GetClientSize(width, height);
    RepaintRect(0, m_scrollArea.top, width - m_verticalBarInUse, m_scrollArea.bottom);
  }
}

void CSpreadSheet::SetVertPageSize(int rows) {
  if (m_verticalBar) m_verticalPageSize = rows;
}

bool CSpreadSheet::FitVertScrollBar() {
  int width = 0, height = 0;
  GetClientSize(width, height);
  // Row 0's height stands for all rows, and both lower limits of 1 keep the division and the count
  // valid. A height of 150 with rows of 20 shows 7; 10 rows then give the range 1 to 4 and a page
  // of 6.
  const int visible = std::max(1, height / std::max(1, GetRowHeight(0)));
  const bool show = visible < m_rowCount;
  ShowVertScrollBar(show);
  if (show) {
    SetVertScrollRange(1, std::max(1, m_rowCount - visible + 1));
    SetVertPageSize(std::max(1, visible - 1));
  }
  return show;
}

void CSpreadSheet::SetHorzPageSize(int columns) {
  if (m_horizontalBar) m_horizontalPageSize = columns;
}

void CSpreadSheet::InvalidateCells() {
  int width = 0, height = 0;
  GetClientSize(width, height);
  RepaintRect(0, 0, width - m_verticalBarInUse, height - m_horizontalBarInUse);
}

void CSpreadSheet::OnVScroll(UINT code, UINT thumb, CScrollBar*) {
  const int position = static_cast<int>(thumb);
  // Both editors are hidden for every scroll code, even one that leaves the rows where they are.
  HideTextEditor();
  HideChoiceEditor();
  const int current = GetVertBarPos();
  int next = current;
  switch (code) {
    case SB_LINEUP: next = current - 1; break;
    case SB_LINEDOWN: next = current + 1; break;
    case SB_PAGEUP: next = current - m_verticalPageSize; break;
    case SB_PAGEDOWN: next = current + m_verticalPageSize; break;
    case SB_THUMBPOSITION:
    // The thumb counts from the minimum: with minimum 2, thumb 3 means row 5.
    case SB_THUMBTRACK: next = m_verticalMin + position; break;
    case SB_TOP: next = m_verticalMin; break;
    case SB_BOTTOM: next = m_verticalMax; break;
    case SB_ENDSCROLL:
    default: next = current; break;
  }
  if (next <= m_verticalMin) next = m_verticalMin;
  if (next >= m_verticalMax) next = m_verticalMax;
  // While the thumb is being dragged the rows follow it, but the bar's position is left alone.
  if (code != SB_THUMBTRACK) SetVertBarPos(next);
  if (next != m_topRow) {
    m_topRow = next;
    int width = 0, height = 0;
    GetClientSize(width, height);
    RepaintRect(0, m_scrollArea.top, width - m_verticalBarInUse, m_scrollArea.bottom);
  }
}

void CSpreadSheet::OnHScroll(UINT code, UINT thumb, CScrollBar*) {
  const int position = static_cast<int>(thumb);
  HideTextEditor();
  HideChoiceEditor();
  int minimum = 0, maximum = 0, current = 0;
  GetHorzBarInfo(minimum, maximum, current);
  int next = current;
  switch (code) {
    case SB_LINELEFT:
    // Line and page steps are the same here: both move by the horizontal page size.
    case SB_PAGELEFT: next = current - m_horizontalPageSize; break;
    case SB_LINERIGHT:
    case SB_PAGERIGHT: next = current + m_horizontalPageSize; break;
    case SB_THUMBTRACK: next = position; break;
    case SB_TOP: next = minimum; break;  // left end
    case SB_BOTTOM: next = maximum; break;  // right end
    case SB_THUMBPOSITION:
    case SB_ENDSCROLL:
    default: next = current; break;
  }
  SetHorzBarPos(next);
  int dummyMin = 0, dummyMax = 0;
  // Reads the position back into next, so m_leftColumn follows what the bar reports, not what was
  // asked for.
  GetHorzBarInfo(dummyMin, dummyMax, next);
  if (next != m_leftColumn) {
    m_leftColumn = next;
    int width = 0, height = 0;
    GetClientSize(width, height);
    RepaintRect(m_scrollArea.left, 0, m_scrollArea.right, height - m_horizontalBarInUse);
  }
}
