#include "foundation/ui/grid/sheet_image.h"

HBITMAP GetSheetImageBitmap(const CBitmapImage*, int& width, int& height) {
  width = height = 0;
  return nullptr;
}
