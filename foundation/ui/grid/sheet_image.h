// The picture of a cell: the bitmap of a CBitmapImage and its size.
#pragma once

#include "foundation/ui/grid/sheet_cell.h"

// The image's bitmap (null when it has none) with its width and height.
HBITMAP GetSheetImageBitmap(const CBitmapImage* image, int& width, int& height);
