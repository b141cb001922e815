// The grid's current cell, commits, key moves, focus entry and the stylus.
#include <algorithm>

#include "foundation/ui/grid/spreadsheet.h"


// Key moves and focus entry go through this virtual call, while a tap calls ActivateCell directly,
// so an override here does not see taps.
bool CSpreadSheet::SetCurrentCell(int row, int column) { return ActivateCell(row, column); }

// Stores the pending edit, makes the given cell current, scrolls it into view and then either
// highlights it or opens the editor for its type. It returns false when the target lies outside
// the grid; by then the old edit has been committed and the current position already holds the
// outside indices, which later InGrid checks turn away.
bool CSpreadSheet::ActivateCell(int row, int column) {
  // Opening one editor takes the focus from another. While this is set, HideTextEditor and
  // HideChoiceEditor return at once, so that focus loss cannot store the old editor's value into
  // the cell that has just become current.
  m_switching = 1;
  // Taken before EnsureCellVisible can scroll, so that the Open functions receive the scroll
  // position from before the move.
  const int oldTop = m_topRow;
  const int oldLeft = m_leftColumn;
  // Must run before the current indices change, because CommitEdit stores into the current cell.
  // The result is not looked at: a value that could not be stored does not stop the move.
  CommitEdit(m_currentRow, m_currentColumn, false);
  m_currentRow = row;
  m_currentColumn = column;
  if (!InGrid(row, column)) {
    // No editor belongs to a cell outside the grid; the old one (already
    // stored) must not stay open over a cell that is no longer current.
    HideAllEditors();
    m_switching = 0;
    return false;
  }
  // Scrolling comes before GetCellOrigin, since the cell's pixel position depends on the top row
  // and left column.
  EnsureCellVisible(row, column);
  if (m_cells[row][column].readOnly && m_cells[row][column].selectable) {
    // A row the screen picks for its buttons to act on: highlighted as a tap
    // would, with no editor over its read-only text.
    HideAllEditors();
    if (row != m_selectedRow || column != m_selectedColumn) {
      const int oldRow = m_selectedRow, oldColumn = m_selectedColumn;
      m_selectedRow = row;
      m_selectedColumn = column;
      // Both selection indices are already replaced here, so the old cells are updated as no
      // longer selected. The check skips this when nothing was selected before (-1, -1).
      if (oldRow >= 0 && oldColumn >= 0) UpdateSelectionCells(oldRow, oldColumn);
      UpdateSelectionCells(row, column);
    }
    m_switching = 0;
    return true;
  }
  int x = 0, y = 0;
  GetCellOrigin(row, column, x, y);
  switch (m_cells[row][column].type) {
    case kCellText:
    case kCellNumber:
      OpenTextEditor(x, y, oldTop, oldLeft);
      break;
    case kCellDate:
      OpenDateEditor(x, y, oldTop, oldLeft);
      break;
    case kCellChoice:
    case kCellChoiceOrText:
      OpenChoiceEditor(x, y, oldTop, oldLeft);
      break;
    case kCellImageButton:
      HideAllEditors();
      break;
    default:
      break;
  }
  m_switching = 0;
  return true;
}

// Works on the current cell whatever row and column are passed. It returns false without storing
// when there is no current cell, when the type has no editor, or when the editor for that type is
// not visible. With hide set, the editor is closed even if its value could not be stored.
bool CSpreadSheet::CommitEdit(int /*row*/, int /*column*/, bool hide) {
  if (!InGrid(m_currentRow, m_currentColumn)) return false;
  const int type = m_cells[m_currentRow][m_currentColumn].type;
  if (type < 0) return false;
  bool result = false;
  switch (type) {
    case kCellText:
    case kCellNumber:
      if (!IsTextEditorVisible()) return false;
      result = CommitTextEdit(m_currentRow, m_currentColumn);
      if (hide) ShowTextEditor(false);
      break;
    case kCellDate:
      if (!IsDatePickerVisible()) return false;
      result = CommitDateEdit(m_currentRow, m_currentColumn);
      if (hide) ShowDatePicker(false);
      break;
    case kCellChoice:
    case kCellChoiceOrText:
      if (!IsChoiceEditorVisible()) return false;
      result = CommitChoiceEdit(m_currentRow, m_currentColumn);
      if (hide) ShowChoiceEditor(false);
      break;
    default:
      return false;
  }
  return result;
}

// Stores and closes the text editor, unless a cell switch or a SwitchGuard is holding focus-loss
// handling.
void CSpreadSheet::HideTextEditor() {
  if (m_switching) return;
  if (IsTextEditorVisible()) {
    CommitTextEdit(m_currentRow, m_currentColumn);
    ShowTextEditor(false);
  }
}

void CSpreadSheet::HideChoiceEditor() {
  if (m_switching) return;
  // Hiding the window can itself cause a focus loss; the flag makes a nested call return at once
  // instead of committing a second time.
  m_switching = 1;
  CommitChoiceEdit(m_currentRow, m_currentColumn);
  ShowChoiceEditor(false);
  m_switching = 0;
}

// ---- keys ------------------------------------------------------------------------

void CSpreadSheet::OnEditorKey(UINT key) {
  switch (key) {
    case VK_TAB:
      if (m_tabAcross) {
        IsShiftDown() ? MoveLeft() : MoveRight();
      } else {
        IsShiftDown() ? MoveUp() : MoveDown();
      }
      break;
    case VK_RETURN:
      // Return stores the value but leaves the editor open on the same cell.
      CommitEdit(m_currentRow, m_currentColumn, false);
      break;
    case VK_LEFT: MoveLeft(); break;
    case VK_UP: MoveUp(); break;
    case VK_RIGHT: MoveRight(); break;
    case VK_DOWN: MoveDown(); break;
    default: break;
  }
}

// Tells whether a key move may stop on the cell. The size test lets Tab and the arrows pass over
// rows or columns whose width or height is set to zero.
bool CSpreadSheet::IsEligible(int row, int column) const {
  const CSheetCell* cell = GetCell(row, column);
  return cell && !cell->readOnly && cell->type != kCellImageButton && cell->width >= 1 && cell->height >= 1;
}

void CSpreadSheet::MoveUp() { MoveCurrent(Move::Up); }
void CSpreadSheet::MoveDown() { MoveCurrent(Move::Down); }
void CSpreadSheet::MoveLeft() { MoveCurrent(Move::Left); }
void CSpreadSheet::MoveRight() { MoveCurrent(Move::Right); }

// Steps cell by cell in one direction until an eligible cell is found, and activates it. At the
// end of a row or column it carries on in the next one; at the last corner of the band it first
// offers the focus to the neighbouring tab stop and wraps round only if that fails.
void CSpreadSheet::MoveCurrent(Move move) {
  if (!InGrid(m_currentRow, m_currentColumn)) return;
  // The band of the current cell bounds the move.
  const bool header = m_currentRow < m_fixedRows;
  // With 2 fixed rows, 5 rows and 3 columns, a current cell in row 3 gives the band 2 to 4 and at
  // most 9 steps. Right from (4, 2) tries the next tab stop, then wraps to (2, 0), not into the
  // header.
  const int firstRow = header ? 0 : m_fixedRows;
  const int lastRow = header ? m_fixedRows - 1 : m_rowCount - 1;
  const int lastColumn = m_columnCount - 1;
  int r = m_currentRow;
  int c = m_currentColumn;
  // One full pass through the band at most: a band without an eligible cell
  // leaves the current cell where it is.
  const long cells = static_cast<long>(lastRow - firstRow + 1) * (lastColumn + 1);
  for (long step = 0; step < cells; ++step) {
    switch (move) {
      case Move::Down:
        if (r < lastRow) {
          ++r;
        } else if (c < lastColumn) {
          r = firstRow;
          ++c;
        } else {
          if (FocusNextTabStop()) return;
          r = firstRow;
          c = 0;
        }
        break;
      case Move::Up:
        if (r > firstRow) {
          --r;
        } else if (c > 0) {
          r = lastRow;
          --c;
        } else {
          if (FocusPrevTabStop()) return;
          r = lastRow;
          c = lastColumn;
        }
        break;
      case Move::Right:
        if (c < lastColumn) {
          ++c;
        } else if (r < lastRow) {
          c = 0;
          ++r;
        } else {
          if (FocusNextTabStop()) return;
          c = 0;
          r = firstRow;
        }
        break;
      case Move::Left:
        if (c > 0) {
          --c;
        } else if (r > firstRow) {
          c = lastColumn;
          --r;
        } else {
          if (FocusPrevTabStop()) return;
          c = lastColumn;
          r = lastRow;
        }
        break;
    }
    if (IsEligible(r, c)) {
      SetCurrentCell(r, c);
      return;
    }
  }
}

// ---- focus -----------------------------------------------------------------------

void CSpreadSheet::OnSetFocus(CWnd* previousWindow) {
  const HWND previous = previousWindow ? previousWindow->GetSafeHwnd() : nullptr;
  // During a press the stylus handler picks the cell. OnCellPressed also takes the focus itself,
  // and without this test that would jump to the first enterable cell.
  if (IsButtonDown()) return;
  // Focus coming back from one of the grid's own editors is not an entry from outside, so no cell
  // is chosen.
  if (previous && IsEditorWindow(previous)) return;
  // Focus came from another visible control: enter at the first enterable cell, or at the last one
  // when Shift is down, matching the direction of Tab.
  if (previous && previous != ParentHandle() && IsWindowShown(previous)) {
    auto enterable = [this](int r, int c) {
      const CSheetCell& cell = m_cells[r][c];
      return !cell.readOnly && cell.type != kCellImageButton;
    };
    int foundRow = -1, foundColumn = -1;
    if (m_cells) {
      if (!IsShiftDown()) {
        // The break leaves just the column loop; the foundRow test in the loop condition ends the
        // row loop.
        for (int r = 0; r < m_rowCount && foundRow < 0; ++r) {
          for (int c = 0; c < m_columnCount; ++c) {
            if (enterable(r, c)) {
              foundRow = r;
              foundColumn = c;
              break;
            }
          }
        }
      } else {
        for (int r = m_rowCount - 1; r >= 0 && foundRow < 0; --r) {
          for (int c = m_columnCount - 1; c >= 0; --c) {
            if (enterable(r, c)) {
              foundRow = r;
              foundColumn = c;
              break;
            }
          }
        }
      }
    }
    if (foundRow >= 0) {
      SetCurrentCell(foundRow, foundColumn);
    } else {
      FocusNextTabStop();
    }
    return;
  }
  SetCurrentCell(m_currentRow, m_currentColumn);
  FocusNextTabStop();
}

// ---- stylus ------------------------------------------------------------------------

void CSpreadSheet::UpdateSelectionCells(int row, int column) {
  if (m_wholeRowSelection) {
    for (int c = 0; c < m_columnCount; ++c) UpdateCell(row, c);
  } else {
    UpdateCell(row, column);
  }
}

// Here x and y are the cell's top left corner as HitTest gives it, not the stylus position. The
// pending edit is stored before the bounds check, so a press passed as (-1, -1) still commits.
void CSpreadSheet::OnCellPressed(int row, int column, int x, int y) {
  CommitCurrentEdit(true);
  if (!InGrid(row, column)) return;
  CSheetCell& cell = m_cells[row][column];
  // Has to be read before the selection is cleared below, as it decides between selecting the cell
  // and deselecting it.
  const bool wasSelected = row == m_selectedRow && column == m_selectedColumn;
  if (!cell.readOnly) {
    if (cell.type == kCellImageButton) {
      cell.pressState = 1;
      TakeFocus();
      TakeCapture();
      RepaintRect(x, y, x + cell.width, y + cell.height);
    }
    ActivateCell(row, column);
  } else if (cell.selectable) {
    // A read-only row that can be selected is what the screen's buttons act
    // on (delete it, load onto it): the tap makes it the current cell, with
    // no editor over it.
    m_currentRow = row;
    m_currentColumn = column;
  }
  // Remembered for read-only and unselectable cells too, so that OnCellReleased can report a tap
  // on them.
  m_pressedRow = row;
  m_pressedColumn = column;
  if (!cell.selectable) return;
  if (m_selectedRow >= 0 && m_selectedColumn >= 0) {
    const int oldRow = m_selectedRow;
    const int oldColumn = m_selectedColumn;
    m_selectedRow = m_selectedColumn = -1;
    UpdateSelectionCells(oldRow, oldColumn);
  }
  if (wasSelected) {
    // Tapped again, it is deselected: the buttons then have nothing to act on.
    if (cell.readOnly) m_currentRow = m_currentColumn = -1;
    return;
  }
  m_selectedRow = row;
  m_selectedColumn = column;
  UpdateSelectionCells(row, column);
}

void CSpreadSheet::OnCellReleased(int row, int column, int /*x*/, int /*y*/) {
  if (HasCapture()) ReleaseTheCapture();
  if (InGrid(m_currentRow, m_currentColumn)) {
    CSheetCell& current = m_cells[m_currentRow][m_currentColumn];
    // Sliding off the button has already set pressState to 0 in OnCellMouseMove, so a release
    // elsewhere does not fire it. The state is reset and repainted before the owner is told.
    if (current.type == kCellImageButton && current.pressState == 1) {
      current.pressState = 0;
      RepaintCell(m_currentRow, m_currentColumn);
      if (row == m_currentRow && column == m_currentColumn) NotifyOwner(row, column);
    }
  }
  // Press and release must hit the same cell: down on (3, 1) and up on (3, 2) sends no tap. An
  // image button sends its own message first and then this one.
  if (row >= 0 && column >= 0 && row == m_pressedRow && column == m_pressedColumn) {
    SendOwner(kSheetCellTapped, 1, PackCell(row, column));
  }
  m_pressedRow = m_pressedColumn = -1;
}

// Shows a captured image button as pressed while the stylus is over it and as raised while it is
// off, repainting just when the state changes.
void CSpreadSheet::OnCellMouseMove(int row, int column, int /*x*/, int /*y*/, UINT flags) {
  if (!InGrid(m_currentRow, m_currentColumn)) return;
  CSheetCell& current = m_cells[m_currentRow][m_currentColumn];
  if (current.type != kCellImageButton || !HasCapture() || !(flags & MK_LBUTTON)) return;
  const bool over = row == m_currentRow && column == m_currentColumn;
  const int state = over ? 1 : 0;
  if (current.pressState != state) {
    current.pressState = state;
    RepaintCell(m_currentRow, m_currentColumn);
  }
}

// Empty hook for derived classes, called after OnCellMouseMove.
void CSpreadSheet::OnCellMouseMoved(int /*row*/, int /*column*/, int /*x*/, int /*y*/) {}

void CSpreadSheet::NotifyCellEvent(int row, int column, int /*x*/, int /*y*/) {
  // Row 3, column 2 is packed as 3 | 2 << 16, which is 131075.
  SendOwner(kSheetCellDoubleTapped, 1, PackCell(row, column));
}

void CSpreadSheet::NotifyOwner(int row, int column) {
  SendOwner(kSheetImageButton, static_cast<WPARAM>(row), static_cast<LPARAM>(column));
}

void CSpreadSheet::OnLButtonDown(UINT /*flags*/, CPoint point) {
  const int x = point.x, y = point.y;
  m_inStylusPress = true;
  int row = -1, column = -1, left = 0, top = 0;
  if (HitTest(x, y, row, column, left, top)) {
    OnCellPressed(row, column, left, top);
  } else if (HasCapture()) {
    OnCellPressed(-1, -1, 0, 0);
  }
  m_inStylusPress = false;
}

void CSpreadSheet::OnLButtonUp(UINT /*flags*/, CPoint point) {
  const int x = point.x, y = point.y;
  int row = -1, column = -1, left = 0, top = 0;
  if (HitTest(x, y, row, column, left, top)) {
    OnCellReleased(row, column, left, top);
  } else if (HasCapture()) {
    OnCellReleased(-1, -1, 0, 0);
  }
}

void CSpreadSheet::OnMouseMove(UINT flags, CPoint point) {
  const int x = point.x, y = point.y;
  int row = -1, column = -1, left = 0, top = 0;
  if (HitTest(x, y, row, column, left, top)) {
    OnCellMouseMove(row, column, left, top, flags);
    OnCellMouseMoved(row, column, left, top);
  } else if (HasCapture()) {
    // With the capture held, moves outside the cells arrive as (-1, -1), which matches no cell and
    // so raises a pressed button.
    OnCellMouseMove(-1, -1, 0, 0, flags);
    OnCellMouseMoved(-1, -1, 0, 0);
  }
}

// Does not set the pressed cell, so the release that follows a double tap sends no second tap
// message.
void CSpreadSheet::OnLButtonDblClk(UINT /*flags*/, CPoint point) {
  const int x = point.x, y = point.y;
  int row = -1, column = -1, left = 0, top = 0;
  if (HitTest(x, y, row, column, left, top)) NotifyCellEvent(row, column, left, top);
}
