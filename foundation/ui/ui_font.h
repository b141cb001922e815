// The program's dialog and grid fonts.
#pragma once

#include "platform/gdi/afxgdi.h"
#include "platform/types.h"

// Creates an Arial font of the height (LOGFONT rule: negative for the
// character height, positive for the cell height) and weight, in the user
// interface's character set.
void CreateArialFont(CFont& font, int height, int weight = FW_NORMAL);
