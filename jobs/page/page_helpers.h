// Small pieces the job dialogs and the job page share.
#pragma once

#include "foundation/records/quantity.h"
#include "foundation/ui/grid/spreadsheet.h"
#include "platform/gdi/afxgdi.h"

class CRecord;

// A record's description, empty for none.
CString DescOf(CRecord* record);
// The value of an area in the default area unit.
double InDefaultAreaValue(const CQuantity& area);
// Arial of that height and weight in the user-interface character set.
void CreateArialFont(CFont& font, int height, int weight);
// Creates the grid over the placeholder control of the dialog, which is
// hidden; the grid reports to the dialog.
void CreateGridInPlaceOf(CWnd* dialog, int placeholderId, CSpreadSheet& grid, UINT gridId);
