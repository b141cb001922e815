// The grid's cell store, looks, values and row operations.
#include "foundation/ui/grid/spreadsheet.h"

#include <algorithm>
#include <new>

#include "foundation/ui/grid/cell_number.h"

// The pointer stays good when other rows are inserted or deleted, because those operations move
// row pointers and not the cells themselves.
CSheetCell* CSpreadSheet::GetCell(int row, int column) const {
  return InGrid(row, column) ? &m_cells[row][column] : nullptr;
}

// ---- cell store --------------------------------------------------------------

bool CSpreadSheet::SetSize(int rows, int columns) {
  // A grid that already has cells is refused: DeleteAllCells must run before a new size can be
  // set.
  if (m_cells || rows < 0 || columns < 0) return false;
  // One extra slot so that a grid of 0 rows still has a store.
  CSheetCell** store = new (std::nothrow) CSheetCell*[static_cast<size_t>(rows) + 1]();
  if (!store) {
    ShowMemoryError();
    return false;
  }
  for (int r = 0; r < rows; ++r) {
    store[r] = new (std::nothrow) CSheetCell[static_cast<size_t>(columns)];
    if (!store[r]) {
      // Undoes the rows made so far. The members are set only after the loop, so a failed call
      // leaves the grid without cells and it can be tried again.
      for (int k = 0; k < r; ++k) delete[] store[k];
      delete[] store;
      ShowMemoryError();
      return false;
    }
  }
  m_cells = store;
  m_rowCount = rows;
  m_columnCount = columns;
  return true;
}

// Empties the grid and returns its position, selection and scroll bars to their start, after which
// SetSize works again. The number of fixed rows and the choice lists are left as they are.
void CSpreadSheet::DeleteAllCells() {
  // The editors belong to cells that go away: close them without storing.
  HideAllEditors();
  if (m_cells) {
    for (int r = 0; r < m_rowCount; ++r) delete[] m_cells[r];
    delete[] m_cells;
    m_cells = nullptr;
  }
  m_rowCount = 0;
  m_columnCount = 0;
  m_topRow = 0;
  m_leftColumn = 0;
  m_currentRow = m_currentColumn = -1;
  m_selectedRow = m_selectedColumn = -1;
  m_pressedRow = m_pressedColumn = -1;
  m_wholeRowSelection = 0;
  SetVertBarPos(m_verticalMin);
  // The horizontal minimum is not kept in a member here, so it is asked of the bar.
  int horzMin = 0, horzMax = 0, horzPos = 0;
  GetHorzBarInfo(horzMin, horzMax, horzPos);
  SetHorzBarPos(horzMin);
}

// Makes room before the given row; a row equal to the row count appends. Inserting at 2 in a grid
// of 4 rows keeps rows 0 and 1 and turns rows 2 and 3 into 3 and 4. Apart from the width, the new
// cells have the defaults of CSheetCell.
bool CSpreadSheet::InsertRow(int row) {
  if (!m_cells || row < 0 || row > m_rowCount) return false;
  // An open editor is stored first: its cell is about to move. The owner hears
  // of it and may change the grid, so the checks run again.
  CommitCurrentEdit(true);
  if (!m_cells || row > m_rowCount) return false;
  // Room for the rows after the insertion plus the extra slot that SetSize also keeps. This and
  // the new row are allocated before m_cells is touched, so running out of memory leaves the rows
  // as they were.
  CSheetCell** store = new (std::nothrow) CSheetCell*[static_cast<size_t>(m_rowCount) + 2]();
  if (!store) {
    ShowMemoryError();
    return false;
  }
  CSheetCell* newRow = new (std::nothrow) CSheetCell[static_cast<size_t>(m_columnCount)];
  if (!newRow) {
    delete[] store;
    ShowMemoryError();
    return false;
  }
  // The new row's cells take the widths of their columns, so that the row is
  // drawn and hit in line with the others.
  if (m_rowCount > 0)
    for (int c = 0; c < m_columnCount; ++c) newRow[c].width = m_cells[0][c].width;
  for (int r = 0; r < row; ++r) store[r] = m_cells[r];
  store[row] = newRow;
  for (int r = row; r < m_rowCount; ++r) store[r + 1] = m_cells[r];
  // Frees only the array of pointers; the rows now belong to the new store.
  delete[] m_cells;
  m_cells = store;
  ++m_rowCount;
  // The current, selected and pressed cells stay on their cells.
  if (m_currentRow >= row && m_currentRow >= 0) ++m_currentRow;
  if (m_selectedRow >= row && m_selectedRow >= 0) ++m_selectedRow;
  if (m_pressedRow >= row && m_pressedRow >= 0) ++m_pressedRow;

  // A row inserted above the view is scrolled to, so it becomes the top row.
  if (row < m_topRow) {
    m_topRow = row;
  } else {
    const int last = GetLastVisibleRow();
    if (last < row) m_topRow += row - last - 1;
  }
  SetVertBarPos(m_topRow);
  InvalidateCells();
  return true;
}

// Removes one row and closes the gap. The last remaining row cannot be deleted, so a grid with
// rows keeps at least one.
bool CSpreadSheet::DeleteRow(int row) {
  if (!m_cells || row < 0 || row >= m_rowCount || m_rowCount == 1) return false;
  // The open editor: dropped with its row, else stored before its cell moves
  // (the owner hears of that and may change the grid, so the checks run again).
  if (m_currentRow == row) {
    HideAllEditors();
  } else {
    CommitCurrentEdit(true);
    if (!m_cells || row >= m_rowCount || m_rowCount == 1) return false;
  }
  // Read before the range shrinks below, so that the view can return to the same place.
  const int position = GetVertBarPos();
  // One row fewer plus the extra slot gives exactly the old row count.
  CSheetCell** store = new (std::nothrow) CSheetCell*[static_cast<size_t>(m_rowCount)]();
  if (!store) {
    ShowMemoryError();
    return false;
  }
  for (int r = 0, k = 0; r < m_rowCount; ++r) {
    if (r != row) store[k++] = m_cells[r];
  }
  delete[] m_cells[row];
  delete[] m_cells;
  m_cells = store;
  --m_rowCount;
  // Keeps a remembered cell on its cell: with row 3 deleted, row 5 becomes 4, while a cell in row
  // 3 itself is forgotten by setting both its row and column to -1.
  auto follow = [row](int& r, int& c) {
    if (r == row) {
      r = -1;
      c = -1;
    } else if (r > row) {
      --r;
    }
  };
  follow(m_currentRow, m_currentColumn);
  follow(m_selectedRow, m_selectedColumn);
  // A press in progress is dropped, whichever row it was in.
  m_pressedRow = m_pressedColumn = -1;

  // The range loses one step but does not fall below its minimum. With a maximum and position of
  // 8, both end at 7.
  m_verticalMax = std::max(m_verticalMax - 1, m_verticalMin);
  SetVertBarRange(m_verticalMin, m_verticalMax);
  m_topRow = std::min(position, m_verticalMax);
  SetVertBarPos(m_topRow);
  InvalidateCells();
  return true;
}

bool CSpreadSheet::SetFixedRows(int rows) {
  if (rows < 0 || rows > m_rowCount) return false;
  m_fixedRows = rows;
  ComputeScrollArea();
  // The scrolled rows start below the fixed ones. When every row is fixed, the top row stops at
  // the last one: 5 fixed rows out of 5 give 4.
  if (m_topRow < rows) m_topRow = std::min(rows, m_rowCount - 1);
  return true;
}

// ---- looks ---------------------------------------------------------------------

template <typename Fn>
bool CSpreadSheet::ForRange(int row, int column, Fn fn) {
  // A negative row or column means all of them, so (-1, 2) in a grid of 10 rows visits 10 cells.
  // Only addresses past the end, or a grid without cells, give false.
  if (!m_cells || row >= m_rowCount || column >= m_columnCount) return false;
  const int r0 = row < 0 ? 0 : row;
  const int r1 = row < 0 ? m_rowCount : row + 1;
  const int c0 = column < 0 ? 0 : column;
  const int c1 = column < 0 ? m_columnCount : column + 1;
  for (int r = r0; r < r1; ++r) {
    for (int c = c0; c < c1; ++c) fn(m_cells[r][c], r, c);
  }
  return true;
}

// The single path by which most looks reach the cells. It changes the members and repaints nothing
// itself, so a caller that wants the change seen must see to the drawing.
bool CSpreadSheet::SetCellAttribute(int row, int column, int code, INT_PTR value, int extra) {
  // Serves the codes that hold an int. Handles and pointers must be taken from value, since an int
  // would cut a pointer wider than 32 bits.
  const int v = static_cast<int>(value);
  return ForRange(row, column, [&](CSheetCell& cell, int, int) {
    switch (code) {
      case kAttrType: cell.SetType(v, extra); break;
      case kAttrFont: cell.font = reinterpret_cast<HFONT>(value); break;
      case kAttrAlignment: cell.alignment = v; break;
      case kAttrDecimals: cell.decimals = v; break;
      case kAttrWidth: cell.width = v; break;
      case kAttrHeight: cell.height = v; break;
      case kAttrReadOnly: cell.readOnly = (value == 1) ? 1 : 0; break;
      case kAttrBackColour: cell.backColour = static_cast<COLORREF>(value); break;
      case kAttrChoiceValue: cell.choiceValue = static_cast<std::int32_t>(value); break;
      case kAttrIndent: cell.indent = v; break;
      case kAttrStateImages: {
        // The three handles are copied, so the array need not outlive the call; a null array
        // clears them.
        const HBITMAP* images = reinterpret_cast<const HBITMAP*>(value);
        for (int i = 0; i < 3; ++i) cell.stateImages[i] = images ? images[i] : nullptr;
        break;
      }
      case kAttrClipText: cell.clipText = (value == 1) ? 1 : 0; break;
      case kAttrVertAlignment: cell.verticalAlignment = v; break;
      case kAttrSelectable: cell.selectable = (static_cast<BYTE>(value) == 1) ? 1 : 0; break;
      // The cell keeps the bare pointer and does not delete it, so the image must live as long as
      // the cell may draw it.
      case kAttrImage: cell.image = reinterpret_cast<CBitmapImage*>(value); break;
      case kAttrBorderColour: cell.borderColour = static_cast<COLORREF>(value); break;
      default: break;  // unknown codes and codes of 30 and above
    }
  });
}

// The capacity counts the terminating zero and matters only to types that hold text; below 1 it
// becomes 64. Cells that change to a number lose their text.
bool CSpreadSheet::SetCellType(int row, int column, int type, int capacity) {
  return SetCellAttribute(row, column, kAttrType, type, capacity);
}
bool CSpreadSheet::SetCellFont(int row, int column, HFONT font) {
  return SetCellAttribute(row, column, kAttrFont, reinterpret_cast<INT_PTR>(font));
}
bool CSpreadSheet::SetCellAlignment(int row, int column, int alignment) {
  return SetCellAttribute(row, column, kAttrAlignment, alignment);
}
bool CSpreadSheet::SetCellVertAlignment(int row, int column, int alignment) {
  return SetCellAttribute(row, column, kAttrVertAlignment, alignment);
}
bool CSpreadSheet::SetCellClipText(int row, int column, bool clip) {
  return SetCellAttribute(row, column, kAttrClipText, clip ? 1 : 0);
}
// Does not round the stored number again. 2.3456 stored with 2 decimals is kept as 2.35, and
// raising the count to 4 then shows "2.3500", so set the decimals before the number.
bool CSpreadSheet::SetCellDecimals(int row, int column, int decimals) {
  return SetCellAttribute(row, column, kAttrDecimals, decimals);
}
bool CSpreadSheet::SetCellBackColour(int row, int column, COLORREF colour) {
  return SetCellAttribute(row, column, kAttrBackColour, static_cast<INT_PTR>(colour));
}
bool CSpreadSheet::SetCellBorderColour(int row, int column, COLORREF colour) {
  return SetCellAttribute(row, column, kAttrBorderColour, static_cast<INT_PTR>(colour));
}
bool CSpreadSheet::SetCellReadOnly(int row, int column, bool readOnly) {
  return SetCellAttribute(row, column, kAttrReadOnly, readOnly ? 1 : 0);
}
bool CSpreadSheet::SetCellStateImages(int row, int column, const HBITMAP images[3]) {
  return SetCellAttribute(row, column, kAttrStateImages, reinterpret_cast<INT_PTR>(images));
}
bool CSpreadSheet::SetCellImage(int row, int column, CBitmapImage* image) {
  return SetCellAttribute(row, column, kAttrImage, reinterpret_cast<INT_PTR>(image));
}
// Sets the value alone and leaves the cell's text as it is, returning true for every address.
// SelectCellChoice is the call that sets both together.
bool CSpreadSheet::SetCellChoiceValue(int row, int column, std::int32_t value) {
  SetCellAttribute(row, column, kAttrChoiceValue, value);
  return true;
}

// Sides are bits: with the top border (1) present, adding the bottom (2) gives 3, while setting
// without add leaves only 2.
bool CSpreadSheet::SetCellBorders(int row, int column, int sides, bool add) {
  return ForRange(row, column, [&](CSheetCell& cell, int, int) {
    cell.borderSides = add ? (cell.borderSides | sides) : sides;
  });
}

// The selectable mark belongs to the addressed cells, but wholeRow is one setting for the entire
// grid, so the latest call decides it.
bool CSpreadSheet::SetCellRowSelect(int row, int column, bool selectable, bool wholeRow) {
  const bool ok = SetCellAttribute(row, column, kAttrSelectable, selectable ? 1 : 0);
  m_wholeRowSelection = wholeRow ? 1 : 0;
  return ok;
}

bool CSpreadSheet::SetCellIndent(int row, int column, double indent, bool dialogUnits) {
  const double px = dialogUnits ? DialogUnitsToPixelsX(indent) : indent;
  // Fractions of a pixel are cut off, not rounded: 7.9 gives 7. Widths and heights below do the
  // same.
  return SetCellAttribute(row, column, kAttrIndent, static_cast<int>(px));
}

bool CSpreadSheet::SetColumnWidth(int column, double width, bool dialogUnits) {
  const double px = dialogUnits ? DialogUnitsToPixelsX(width) : width;
  const bool ok = SetCellAttribute(-1, column, kAttrWidth, static_cast<int>(px));
  // An open editor lies over the current cell, so it has to follow when that column, or every
  // column, changes width.
  if (ok && (column < 0 || column == m_currentColumn)) PlaceEditor();
  return ok;
}

bool CSpreadSheet::SetRowHeight(int row, double height, bool dialogUnits) {
  const double px = dialogUnits ? DialogUnitsToPixelsY(height) : height;
  const bool ok = SetCellAttribute(row, -1, kAttrHeight, static_cast<int>(px));
  // The header band is as tall as its rows.
  if (ok && row < m_fixedRows) ComputeScrollArea();
  return ok;
}

COLORREF CSpreadSheet::GetCellBackColour(int row, int column) const {
  const CSheetCell* cell = GetCell(row, column);
  // Outside the grid the result has its top byte set, which a colour of the form 0x00bbggrr does
  // not.
  return cell ? cell->backColour : 0xFFFFFFFFu;
}

// The row's first cell speaks for the whole row; -1 means there is no such cell.
int CSpreadSheet::GetRowHeight(int row) const {
  const CSheetCell* cell = GetCell(row, 0);
  return cell ? cell->height : -1;
}

std::int32_t CSpreadSheet::GetCellChoiceValue(int row, int column) const {
  const CSheetCell* cell = GetCell(row, column);
  // Gives 0 outside the grid, not kNoChoice, so 0 alone does not tell a missing cell from a choice
  // whose value is 0.
  return cell ? cell->choiceValue : 0;
}

// Row 0 speaks for the whole column, as in InsertRow, which copies its widths.
int CSpreadSheet::ColumnWidth(int column) const {
  return (m_cells && m_rowCount > 0 && column >= 0 && column < m_columnCount) ? m_cells[0][column].width : 0;
}

// ---- choices -------------------------------------------------------------------

CCellChoiceList* CSpreadSheet::NewChoiceList() {
  CCellChoiceList* list = new CCellChoiceList;
  // The grid keeps the list here, so callers use the returned pointer but do not delete it.
  m_choiceLists.AddHead(list);
  return list;
}

bool CSpreadSheet::SetCellChoiceList(int row, int column, CCellChoiceList* list) {
  // The addressed cells share the one list: an entry added later is offered by all of them.
  return ForRange(row, column, [&](CSheetCell& cell, int, int) { cell.choiceList = list; });
}

// Sets a choice by its value and takes the text from the cell's list. kNoChoice clears both and
// succeeds. A value that is not in the list is stored with an empty text, and the call returns
// false.
bool CSpreadSheet::SelectCellChoice(int row, int column, std::int32_t value) {
  CSheetCell* cell = GetCell(row, column);
  if (!cell || (cell->type != kCellChoice && cell->type != kCellChoiceOrText) || !cell->choiceList) return false;
  bool result = true;
  if (value == kNoChoice) {
    if (cell->choiceValue != kNoChoice) cell->modified = 1;
    cell->CopyText(u"");
    cell->choiceValue = kNoChoice;
  } else {
    // Compared before the value is replaced below. The mark is only set here, so an earlier change
    // is not forgotten.
    if (cell->choiceValue != value) cell->modified = 1;
    const CCellChoice* entry = cell->choiceList->FindValue(value);
    cell->CopyText(entry ? entry->GetText().GetString() : u"");
    cell->choiceValue = value;
    result = entry != nullptr;
  }
  if (result) {
    // An open editor covers its cell, so the new choice has to be shown in the editor rather than
    // in the cell beneath.
    if (row == m_currentRow && column == m_currentColumn && (IsTextEditorVisible() || IsChoiceEditorVisible())) {
      RefreshEditor();
    } else {
      RepaintCell(row, column);
    }
  }
  return result;
}

// ---- values ----------------------------------------------------------------------

bool CSpreadSheet::GetEditCell(int& row, int& column) const {
  row = m_currentRow;
  column = m_currentColumn;
  return IsTextEditorVisible();
}

bool CSpreadSheet::CommitCurrentEdit(bool hide) { return CommitEdit(m_currentRow, m_currentColumn, hide); }

// Reads the stored number, not the text. The value is 0 whenever the call fails, whether the cell
// is outside the grid or of another type.
bool CSpreadSheet::GetCellNumber(int row, int column, double& value, bool commit) {
  value = 0.0;
  if (!InGrid(row, column)) return false;
  // Text still being typed is not in the cell yet, so it is stored first when the caller asks for
  // that and the cell is the current one.
  if (commit && row == m_currentRow && column == m_currentColumn) CommitEdit(m_currentRow, m_currentColumn, false);
  const CSheetCell& cell = m_cells[row][column];
  if (cell.type != kCellNumber) return false;
  value = cell.number;
  return true;
}

bool CSpreadSheet::GetCellString(int row, int column, CString& value, bool commit) {
  // Unlike the number and date readers, a failed call leaves the caller's value untouched.
  if (!InGrid(row, column)) return false;
  if (commit && row == m_currentRow && column == m_currentColumn) CommitEdit(m_currentRow, m_currentColumn, false);
  value = m_cells[row][column].GetDisplayText();
  return true;
}

// Cuts the text to fit and always terminates it: with a size of 5, "Storage" becomes "Stor".
// Without a buffer the call still tells whether the cell exists.
bool CSpreadSheet::GetCellTextBuffer(int row, int column, char16_t* buffer, int size, bool commit) {
  CString text;
  if (!GetCellString(row, column, text, commit)) return false;
  if (buffer && size > 0) {
    const int n = std::min(text.GetLength(), size - 1);
    std::copy_n(text.GetString(), n, buffer);
    buffer[n] = 0;
  }
  return true;
}

bool CSpreadSheet::GetCellDate(int row, int column, TimeValue& value, bool commit) {
  value = 0;
  if (!InGrid(row, column)) return false;
  if (commit && row == m_currentRow && column == m_currentColumn) CommitEdit(m_currentRow, m_currentColumn, false);
  const CSheetCell& cell = m_cells[row][column];
  if (cell.type != kCellDate) return false;
  // A date cell without a date counts as success with 0.
  value = cell.date ? *cell.date : 0;
  return true;
}

// Stores the value as rounded to the cell's decimals. False means only that the cell is outside
// the grid; a cell of another type is left alone and gives true.
bool CSpreadSheet::SetCellNumber(int row, int column, double value, bool refresh) {
  if (!InGrid(row, column)) return false;
  CSheetCell& cell = m_cells[row][column];
  if (cell.type != kCellNumber) return true;
  const double rounded = RoundCellNumber(value, cell.decimals);
  // Compared after rounding, so with 2 decimals storing 2.351 over 2.35 is no change: the cell is
  // neither marked nor updated.
  const bool changed = rounded != cell.number;
  cell.number = rounded;
  if (changed) {
    cell.modified = 1;
    UpdateCell(row, column);
  }
  if (refresh && row == m_currentRow && column == m_currentColumn) RefreshEditor();
  return true;
}

bool CSpreadSheet::SetCellString(int row, int column, CString value, bool refresh) {
  return SetCellString(row, column, value.GetString(), refresh);
}

// Stores text in a text, choice or image-button cell, cut to the cell's capacity. Number and date
// cells refuse it with false. The choice value of a choice cell is not changed.
bool CSpreadSheet::SetCellString(int row, int column, const char16_t* value, bool refresh) {
  if (!InGrid(row, column)) return false;
  CSheetCell& cell = m_cells[row][column];
  // The flag is borrowed to tell whether this call changes anything. The earlier mark is put back
  // when it does not, so storing an equal text cannot hide a previous change.
  const BYTE kept = cell.modified;
  cell.modified = 0;
  if (cell.type == kCellNumber || cell.type == kCellDate) {
    cell.modified = kept;
    return false;
  }
  if (!value) value = u"";
  if (std::u16string_view(value) != std::u16string_view(cell.GetText())) cell.modified = 1;
  cell.CopyText(value);
  if (refresh && row == m_currentRow && column == m_currentColumn && (IsTextEditorVisible() || IsChoiceEditorVisible())) {
    RefreshEditor();
  }
  if (cell.modified) {
    UpdateCell(row, column);
  } else {
    cell.modified = kept;
  }
  return true;
}

bool CSpreadSheet::SetCellDate(int row, int column, const TimeValue* value, bool refresh) {
  // A null date is refused, so this call cannot take a date away.
  if (!InGrid(row, column) || !value) return false;
  CSheetCell& cell = m_cells[row][column];
  // As in SetCellString, the flag is cleared to detect a change and restored when there was none.
  const BYTE kept = cell.modified;
  cell.modified = 0;
  if (cell.type != kCellDate) {
    cell.modified = kept;
    return false;
  }
  if (!cell.date) {
    cell.date = std::make_unique<TimeValue>(*value);
    cell.modified = 1;
  } else if (*cell.date != *value) {
    *cell.date = *value;
    cell.modified = 1;
  }
  if (refresh && row == m_currentRow && column == m_currentColumn &&
      (IsTextEditorVisible() || IsChoiceEditorVisible() || IsDatePickerVisible())) {
    RefreshEditor();
  }
  if (cell.modified) {
    UpdateCell(row, column);
  } else {
    cell.modified = kept;
  }
  return true;
}

// The setters call this after a value has changed, not on every store, so an override such as
// CountingSheet's hears of real changes. A number cell redraws all cells, other types only their
// own area.
void CSpreadSheet::UpdateCell(int row, int column) {
  const CSheetCell* cell = GetCell(row, column);
  if (!cell) return;
  if (cell->type == kCellNumber) {
    InvalidateCells();
  } else {
    RepaintCell(row, column);
  }
}

void CSpreadSheet::OnChoiceChanged(int /*row*/, int /*column*/) {}

void CSpreadSheet::RepaintCell(int row, int column) {
  const CSheetCell* cell = GetCell(row, column);
  if (!cell) return;
  int x = 0, y = 0;
  GetCellOrigin(row, column, x, y);
  // Uses the cell's own size, not that of row 0, so a cell with a width of its own is repainted in
  // full.
  RepaintRect(x, y, x + cell->width, y + cell->height);
}
