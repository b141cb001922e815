/*
 * Holds small helpers for record descriptions, default areas, the question asked before a running
 * log is stopped, and placing a grid in a dialog.
 */
#include "jobs/page/page_helpers.h"

#include <string>

#include "foundation/bus/message_bus.h"
#include "foundation/records/record.h"
#include "foundation/records/units.h"
#include "foundation/text/translate.h"

CString DescOf(CRecord* record) { return record ? record->GetDesc() : CString(); }

CQuantity DefaultArea(double value) { return CQuantity(value, GetDefaultAreaUnit()); }

bool ConfirmStopRunningLog(CWnd* owner, const char16_t* question, const char16_t* caption) {
  if (!CMessageBus::Send(BusCommand, BusQueryStartStop, 2)) return true;
  if (owner->MessageBox(TranslateText(question), TranslateText(caption), MB_YESNO) != IDYES) return false;
  // Sent only after a Yes; any other answer has already returned false with the log untouched.
  CMessageBus::Send(BusCommand, BusCmdStartStop, 0);
  return true;
}

void CreateGridInPlaceOf(CWnd* dialog, int placeholderId, CSpreadSheet& grid, UINT gridId) {
  CWnd* place = dialog->GetDlgItem(placeholderId);
  CRect r;
  // Window rectangles are in screen coordinates, while a child window is placed in its parent's
  // client coordinates.
  place->GetWindowRect(&r);
  dialog->ScreenToClient(&r);
  place->ShowWindow(SW_HIDE);
  grid.Create(WS_CHILD | WS_VISIBLE | WS_BORDER, r.left, r.top, r.right, r.bottom, dialog, gridId);
  grid.SetOwnerWindow(dialog);
}
