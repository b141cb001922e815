#include "foundation/ui/grid/sheet_image.h"

#include "foundation/ui/bitmap_image.h"

// Sets both sizes to 0 first, so a cell without a picture reports an empty one.
HBITMAP GetSheetImageBitmap(const CBitmapImage* image, int& width, int& height) {
  width = height = 0;
  if (!image || !image->GetHandle()) return nullptr;
  const CSize size = image->GetSize();
  width = size.cx;
  height = size.cy;
  return image->GetHandle();
}
