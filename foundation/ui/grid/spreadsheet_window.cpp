// The grid's window-system side (placeholder until the controls land).
#include "foundation/ui/grid/spreadsheet.h"

CSpreadSheet::~CSpreadSheet() {
  if (m_cells) {
    for (int r = 0; r < m_rowCount; ++r) delete[] m_cells[r];
    delete[] m_cells;
    m_cells = nullptr;
  }
  for (CCellChoiceList* list : m_choiceLists) delete list;
  m_choiceLists.RemoveAll();
}

BOOL CSpreadSheet::Create(DWORD, int, int, int, int, CWnd* parent, UINT) {
  m_parent = parent;
  m_owner = parent;
  return FALSE;
}

void CSpreadSheet::OnSize(int width, int height) {
  m_clientWidth = width;
  m_clientHeight = height;
  Layout();
}

void CSpreadSheet::Layout() { ComputeScrollArea(); }

void CSpreadSheet::GetClientSize(int& width, int& height) const {
  width = m_clientWidth;
  height = m_clientHeight;
}
void CSpreadSheet::RepaintRect(int, int, int, int) {}
void CSpreadSheet::SetVertBarPos(int) {}
int CSpreadSheet::GetVertBarPos() const { return m_topRow; }
void CSpreadSheet::SetVertBarRange(int, int) {}
void CSpreadSheet::SetHorzBarPos(int) {}
void CSpreadSheet::GetHorzBarInfo(int& minimum, int& maximum, int& position) const {
  minimum = 0;
  maximum = 0;
  position = m_leftColumn;
}
void CSpreadSheet::SetHorzScrollRange(int, int) {}
void CSpreadSheet::ShowBar(bool, bool) {}
bool CSpreadSheet::IsTextEditorVisible() const { return false; }
bool CSpreadSheet::IsChoiceEditorVisible() const { return false; }
bool CSpreadSheet::IsDatePickerVisible() const { return false; }
void CSpreadSheet::ShowTextEditor(bool) {}
void CSpreadSheet::ShowChoiceEditor(bool) {}
void CSpreadSheet::ShowDatePicker(bool) {}
void CSpreadSheet::HideAllEditors() {}
bool CSpreadSheet::IsEditorWindow(HWND) const { return false; }
HWND CSpreadSheet::ParentHandle() const { return m_parent ? m_parent->GetSafeHwnd() : nullptr; }
bool CSpreadSheet::IsWindowShown(HWND) const { return true; }
void CSpreadSheet::OpenTextEditor(int, int, int, int) {}
void CSpreadSheet::OpenChoiceEditor(int, int, int, int) {}
void CSpreadSheet::OpenDateEditor(int, int, int, int) {}
void CSpreadSheet::FinishOpening(CWnd*, int, int) {}
void CSpreadSheet::ShowMemoryError() {}
bool CSpreadSheet::IsShiftDown() const { return false; }
bool CSpreadSheet::IsButtonDown() const { return false; }
void CSpreadSheet::SendOwner(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (m_owner && m_owner->GetSafeHwnd()) m_owner->SendMessage(msg, wParam, lParam);
}
void CSpreadSheet::PostOwner(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (m_owner && m_owner->GetSafeHwnd()) m_owner->PostMessage(msg, wParam, lParam);
}
bool CSpreadSheet::HasCapture() const { return false; }
void CSpreadSheet::TakeCapture() {}
void CSpreadSheet::ReleaseTheCapture() {}
void CSpreadSheet::TakeFocus() {}
double CSpreadSheet::DialogUnitsToPixelsX(double value) const { return value * 6 * 0.25; }
double CSpreadSheet::DialogUnitsToPixelsY(double value) const { return value * 13 * 0.125; }
void CSpreadSheet::PlaceEditor() {}
void CSpreadSheet::RefreshEditor() {}
bool CSpreadSheet::CommitTextEdit(int, int) { return false; }
bool CSpreadSheet::CommitChoiceEdit(int, int) { return false; }
bool CSpreadSheet::CommitDateEdit(int, int) { return false; }
void CSpreadSheet::OnChoiceSelChange() {}
bool CSpreadSheet::FocusNextTabStop() { return false; }
bool CSpreadSheet::FocusPrevTabStop() { return false; }
void CSpreadSheet::PaintCells(HDC) {}
void CSpreadSheet::PaintRegion(HDC, const SheetArea&, int, int, int, int) {}
void CSheetCell::DrawBackground(HDC, int, int) {}
void CSheetCell::Draw(HDC, int, int, bool, COLORREF, bool) {}
