// Adding a choice through the on-screen keyboard.
#include <algorithm>

#include "foundation/ui/grid/cell_editors.h"
#include "foundation/ui/grid/spreadsheet.h"
#include "foundation/ui/keyboard_dialog.h"

// Asks for text on the on-screen keyboard and, once it is confirmed and not empty, adds it to the
// current cell's choice list and selects choice 0.
bool CSpreadSheet::AddChoiceFromKeyboard() {
  if (!InGrid(m_currentRow, m_currentColumn)) return false;
  CSheetCell& cell = m_cells[m_currentRow][m_currentColumn];
  CString text;
  bool confirmed = false;
  {
    SwitchGuard guard(this);
    // One below the cell's capacity but at least 1, so a capacity of 0 still gives a limit of 1.
    const UINT limit = static_cast<UINT>(std::max(1, cell.textCapacity - 1));
    confirmed = PromptKeyboardText(this, text, u"<Add>", limit, false, false);
  }
  if (!confirmed || text.IsEmpty() || !cell.choiceList) {
    if (IsChoiceEditorVisible()) m_choiceEditor->SetFocus();
    return false;
  }
  cell.choiceList->AddEntry(text, 0);
  SelectCellChoice(m_currentRow, m_currentColumn, 0);
  if (IsChoiceEditorVisible()) m_choiceEditor->SetFocus();
  return true;
}
