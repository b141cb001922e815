// The common controls: image lists here; the list view, tree view, tab
// control and date and time picker each in a file of its own (ctl_*.cpp).
#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/ui/ctl_util.h"

// ---- image lists -------------------------------------------------------------------------

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int, int) {
  // ImageList_Add divides by cx, so a zero or negative cell size is refused here. The caller frees
  // the list with ImageList_Destroy.
  if (cx <= 0 || cy <= 0) return nullptr;
  auto* l = new HIMAGELIST__;
  l->cx = cx;
  l->cy = cy;
  l->flags = flags;
  return l;
}

BOOL ImageList_Destroy(HIMAGELIST l) {
  if (!l) return FALSE;
  // ImageList_Add and ImageList_Replace store copies, so these bitmaps belong to the list and the
  // caller's originals are untouched.
  for (auto b : l->images) DeleteObject(b);
  for (auto b : l->masks) DeleteObject(b);
  delete l;
  return TRUE;
}

int ImageList_Add(HIMAGELIST l, HBITMAP image, HBITMAP mask) {
  if (!l || !image) return -1;
  int first = static_cast<int>(l->images.size());
  // A strip is cut into cells of cx pixels: with cx 16, a width of 64 gives four images, and 70
  // also gives four, the last 6 pixels being dropped. A bitmap narrower than one cell still adds
  // one image.
  int n = std::max(1, image->width / l->cx);
  for (int i = 0; i < n; ++i) {
    RECT r{i * l->cx, 0, (i + 1) * l->cx, l->cy};
    l->images.push_back(platform::CopyBitmapRect(image, r));
    // A null entry is stored when there is no mask, so that images and masks keep the same length
    // and one index serves both.
    l->masks.push_back(mask && (l->flags & ILC_MASK) ? platform::CopyBitmapRect(mask, r) : nullptr);
  }
  return first;
}

int ImageList_AddMasked(HIMAGELIST l, HBITMAP image, COLORREF key) {
  if (!l || !image) return -1;
  // The key colour is blacked out below, so the work is done on a copy of the caller's bitmap.
  HBITMAP img = platform::CopyBitmap(image);
  HBITMAP mask = CreateBitmap(image->width, image->height, 1, 1, nullptr);
  std::uint32_t k = platform::gdi::ToPixel(key);
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x) {
      bool transparent = img->Row(y)[x] == k;
      mask->Row(y)[x] = transparent ? 0xffffff : 0;
      // ImageList_Draw relies on this pairing: AND with a white mask pixel keeps the target, and
      // OR with a black picture pixel then leaves it unchanged.
      if (transparent) img->Row(y)[x] = 0;
    }
  UINT flags = l->flags;
  // ImageList_Add drops the mask unless ILC_MASK is set. The flag stays set for later additions.
  l->flags |= ILC_MASK;
  int r = ImageList_Add(l, img, mask);
  l->flags = flags | ILC_MASK;
  DeleteObject(img);
  DeleteObject(mask);
  return r;
}

int ImageList_AddIcon(HIMAGELIST l, HICON icon) {
  if (!l || !icon) return -1;
  UINT flags = l->flags;
  if (icon->mask) l->flags |= ILC_MASK;
  int r = ImageList_Add(l, icon->color, icon->mask);
  // An icon with a mask leaves ILC_MASK set even on a list created without it; an icon without one
  // leaves the flags as they were.
  l->flags = flags | (icon->mask ? ILC_MASK : 0);
  return r;
}

BOOL ImageList_Replace(HIMAGELIST l, int i, HBITMAP image, HBITMAP mask) {
  if (!l || i < 0 || i >= static_cast<int>(l->images.size()) || !image) return FALSE;
  DeleteObject(l->images[static_cast<size_t>(i)]);
  DeleteObject(l->masks[static_cast<size_t>(i)]);
  // Only the top left cell of the new bitmap is used. Unlike ImageList_Add, a given mask is kept
  // whatever the list's flags say.
  RECT r{0, 0, l->cx, l->cy};
  l->images[static_cast<size_t>(i)] = platform::CopyBitmapRect(image, r);
  l->masks[static_cast<size_t>(i)] = mask ? platform::CopyBitmapRect(mask, r) : nullptr;
  return TRUE;
}

BOOL ImageList_Remove(HIMAGELIST l, int i) {
  if (!l) return FALSE;
  // An index of -1 empties the list but keeps it usable.
  if (i == -1) {
    for (auto b : l->images) DeleteObject(b);
    for (auto b : l->masks) DeleteObject(b);
    l->images.clear();
    l->masks.clear();
    return TRUE;
  }
  if (i < 0 || i >= static_cast<int>(l->images.size())) return FALSE;
  DeleteObject(l->images[static_cast<size_t>(i)]);
  DeleteObject(l->masks[static_cast<size_t>(i)]);
  // Both vectors must shrink together; later images move down by one index.
  l->images.erase(l->images.begin() + i);
  l->masks.erase(l->masks.begin() + i);
  return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST l) { return l ? static_cast<int>(l->images.size()) : 0; }

BOOL ImageList_GetIconSize(HIMAGELIST l, int* cx, int* cy) {
  if (!l) return FALSE;
  if (cx) *cx = l->cx;
  if (cy) *cy = l->cy;
  return TRUE;
}

BOOL ImageList_Draw(HIMAGELIST l, int i, HDC dc, int x, int y, UINT style) {
  if (!l || !dc || i < 0 || i >= static_cast<int>(l->images.size())) return FALSE;
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP mask = l->masks[static_cast<size_t>(i)];
  // A monochrome mask takes the target's text and background colours when it
  // is blitted: black and white keep the picture's shape whatever text colour
  // the caller last drew with (a selected row's white text, say).
  const COLORREF oldText = SetTextColor(dc, RGB(0, 0, 0));
  const COLORREF oldBk = SetBkColor(dc, RGB(255, 255, 255));
  if (mask && (style & ILD_MASK)) {
    SelectObject(mem, mask);
    BitBlt(dc, x, y, l->cx, l->cy, mem, 0, 0, SRCCOPY);
  } else if (mask && (l->bk == CLR_NONE || (style & ILD_TRANSPARENT))) {
    // The mask first cuts a black hole in the picture's shape, then OR puts the picture into it.
    // The order matters, since AND would erase a picture already drawn.
    SelectObject(mem, mask);
    BitBlt(dc, x, y, l->cx, l->cy, mem, 0, 0, SRCAND);
    SelectObject(mem, l->images[static_cast<size_t>(i)]);
    BitBlt(dc, x, y, l->cx, l->cy, mem, 0, 0, SRCPAINT);
  } else {
    if (mask && l->bk != CLR_NONE) {
      RECT r{x, y, x + l->cx, y + l->cy};
      // With a background colour set, the cell is filled first, so the same two blits show that
      // colour through the transparent pixels.
      platform::ui::Fill(dc, r, l->bk);
      SelectObject(mem, mask);
      BitBlt(dc, x, y, l->cx, l->cy, mem, 0, 0, SRCAND);
      SelectObject(mem, l->images[static_cast<size_t>(i)]);
      BitBlt(dc, x, y, l->cx, l->cy, mem, 0, 0, SRCPAINT);
    } else {
      SelectObject(mem, l->images[static_cast<size_t>(i)]);
      BitBlt(dc, x, y, l->cx, l->cy, mem, 0, 0, SRCCOPY);
    }
  }
  SetTextColor(dc, oldText);
  SetBkColor(dc, oldBk);
  DeleteDC(mem);
  return TRUE;
}

COLORREF ImageList_SetBkColor(HIMAGELIST l, COLORREF c) {
  if (!l) return CLR_NONE;
  COLORREF old = l->bk;
  l->bk = c;
  return old;
}

namespace platform::ui {

void RegisterCommonControls() {
  RegisterListView();
  RegisterTreeView();
  RegisterTabControl();
  RegisterDateTimePicker();
}

}  // namespace platform::ui
