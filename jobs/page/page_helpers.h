// Small pieces the job dialogs and the job page share.
#pragma once

#include "foundation/records/quantity.h"
#include "foundation/ui/grid/spreadsheet.h"
#include "foundation/ui/ui_font.h"
#include "platform/gdi/afxgdi.h"

class CRecord;

// A record's description, empty for none.
CString DescOf(CRecord* record);
// An area of that value in the default area unit.
CQuantity DefaultArea(double value);
// Before an action that ends a running log: when a log is running, suspended
// or paused, asks the question; Yes stops the log. False when the user said
// No (with no log running nothing is asked).
bool ConfirmStopRunningLog(CWnd* owner, const char16_t* question, const char16_t* caption);
// Creates the grid over the placeholder control of the dialog, which is
// hidden; the grid reports to the dialog.
void CreateGridInPlaceOf(CWnd* dialog, int placeholderId, CSpreadSheet& grid, UINT gridId);
