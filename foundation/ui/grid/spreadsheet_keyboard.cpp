// Adding a choice through the on-screen keyboard.
#include "foundation/ui/grid/spreadsheet.h"

bool CSpreadSheet::AddChoiceFromKeyboard() { return false; }
