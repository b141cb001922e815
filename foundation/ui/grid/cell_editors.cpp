#include "foundation/ui/grid/cell_editors.h"

#include "foundation/settings/app_settings.h"
#include "foundation/ui/grid/spreadsheet.h"

namespace {

// Keys the grid moves on: Tab, Enter, and an arrow key while Ctrl is held.
bool IsGridKey(UINT key) {
  if (key == VK_TAB || key == VK_RETURN) return true;
  const bool arrow = key == VK_LEFT || key == VK_UP || key == VK_RIGHT || key == VK_DOWN;
  return arrow && GetKeyState(VK_CONTROL) < 0;
}

// The editors want Tab and Enter for themselves: inside a dialog, Enter in a
// cell stores the cell (the grid's key handling) instead of pressing the
// dialog's default button, which would close a half-edited dialog with OK.
LRESULT EditorDlgCode(LRESULT standard, WPARAM key) {
  LRESULT code = standard | DLGC_WANTTAB;
  if (key == VK_RETURN) code |= DLGC_WANTALLKEYS;
  return code;
}

}  // namespace

// ---- CCellEdit -------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CCellEdit, CKeyboardEdit)
  ON_WM_KEYDOWN()
  ON_WM_CHAR()
  ON_WM_LBUTTONUP()
  ON_MESSAGE(WM_GETDLGCODE, OnGetDlgCode)
END_MESSAGE_MAP()

void CCellEdit::OnKeyDown(UINT key, UINT, UINT) {
  if (IsGridKey(key)) {
    if (m_grid && m_grid->GetSafeHwnd()) m_grid->SendMessage(kSheetEditorKey, key, 0);
    return;
  }
  Default();
}

void CCellEdit::OnChar(UINT ch, UINT, UINT) {
  // Tab and Enter were acted on as keys; their characters are not text.
  if (ch == u'\t' || ch == u'\r' || ch == u'\n') return;
  Default();
}

void CCellEdit::OnLButtonUp(UINT flags, CPoint point) {
  static const CString blankCaption(u" ");  // the keyboard shows no label of ours
  SetCaption(blankCaption);
  {
    // While the keyboard is up the editor keeps its cell: the focus it loses
    // to the keyboard stores and closes nothing.
    CSpreadSheet::SwitchGuard guard(m_grid);
    CKeyboardEdit::OnLButtonUp(flags, point);
  }
  if (GetAppSettings()->m_userPrefs.m_KeyboardType != 1 || !m_grid || !GetSafeHwnd()) return;
  CString text;
  GetWindowText(text);
  int row = -1, column = -1;
  m_grid->GetEditCell(row, column);
  m_grid->SetCurrentCell(row, column);  // stores the text into the cell
  if (!GetSafeHwnd()) return;
  SetWindowText(text);
  // As when the editor opened: what is typed next replaces the value.
  SetSel(0, -1);
}

LRESULT CCellEdit::OnGetDlgCode(WPARAM key, LPARAM) { return EditorDlgCode(Default(), key); }

// ---- CCellComboBox ---------------------------------------------------------------

BEGIN_MESSAGE_MAP(CCellComboBox, CComboBox)
  ON_WM_KEYDOWN()
  ON_WM_CHAR()
  ON_WM_SETFOCUS()
  ON_WM_KILLFOCUS()
  ON_MESSAGE(WM_GETDLGCODE, OnGetDlgCode)
END_MESSAGE_MAP()

void CCellComboBox::OnKeyDown(UINT key, UINT, UINT) {
  if (IsGridKey(key)) {
    if (m_grid && m_grid->GetSafeHwnd()) m_grid->SendMessage(kSheetEditorKey, key, 0);
    return;
  }
  Default();
}

void CCellComboBox::OnChar(UINT ch, UINT, UINT) {
  if (ch == u'\t' || ch == u'\r' || ch == u'\n') return;
  Default();
}

void CCellComboBox::OnSetFocus(CWnd*) {
  Default();
  if (m_editable) {
    const int index = InsertString(0, kAddChoiceText);
    if (index >= 0) SetItemData(index, 0);
  }
}

void CCellComboBox::OnKillFocus(CWnd*) { Default(); }

LRESULT CCellComboBox::OnGetDlgCode(WPARAM key, LPARAM) { return EditorDlgCode(Default(), key); }
