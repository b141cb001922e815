// The editors the grid lays over its current cell: a text field for text and
// number cells and a drop-down choice box for choice cells. Both hand Tab,
// Enter and Ctrl with an arrow key to the grid (message kSheetEditorKey) so
// that it moves between cells.
#pragma once

#include "foundation/ui/keyboard_dialog.h"
#include "platform/ui/controls.h"
#include "platform/window.h"

class CSpreadSheet;

// The text editor of text and number cells: a keyboard edit, so a tap on it
// opens the on-screen keyboard when the user prefers the pop-up keyboard.
class CCellEdit : public CKeyboardEdit {
 public:
  explicit CCellEdit(CSpreadSheet* grid) : m_grid(grid) {}
  // Number cells open the on-screen keyboard on its numbers page.
  void SetNumeric(bool numeric) {
    m_numeric = numeric;
    SetNumbersFirst(numeric);
  }
  bool IsNumeric() const { return m_numeric; }

  void OnKeyDown(UINT key, UINT repeat, UINT flags);
  void OnChar(UINT ch, UINT repeat, UINT flags);
  void OnLButtonUp(UINT flags, CPoint point);
  // Asked with the key the dialog is about to act on.
  LRESULT OnGetDlgCode(WPARAM key, LPARAM);

 protected:
  CSpreadSheet* m_grid;
  bool m_numeric = false;
  DECLARE_MESSAGE_MAP()
};

// The choice box: a drop-down list (fixed choices) or a drop-down box with an
// edit field (choices or free text). The editable box offers " <Add>" at the
// top of its list while it has the focus.
class CCellComboBox : public CComboBox {
 public:
  CCellComboBox(CSpreadSheet* grid, bool editable) : m_grid(grid), m_editable(editable) {}
  bool IsEditable() const { return m_editable; }

  void OnKeyDown(UINT key, UINT repeat, UINT flags);
  void OnChar(UINT ch, UINT repeat, UINT flags);
  void OnSetFocus(CWnd* old);
  void OnKillFocus(CWnd* next);
  // Asked with the key the dialog is about to act on.
  LRESULT OnGetDlgCode(WPARAM key, LPARAM);

 protected:
  CSpreadSheet* m_grid;
  bool m_editable;
  DECLARE_MESSAGE_MAP()
};

// The text of the entry that adds a choice.
inline constexpr const char16_t* kAddChoiceText = u" <Add>";
