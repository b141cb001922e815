/*
 * Turns picture files and built-in pictures into one owned GDI bitmap. Named loads funnel into
 * LoadFromFileOrResource, which looks for two files and then the built-in picture. The bitmap
 * found goes through Take, which makes it the object's own and refreshes the cached BITMAP, then
 * through ApplyFlags, which may replace it with a derived one. Both loaders call Free first, so a
 * failed load leaves the object empty instead of keeping the earlier picture.
 */
#include "foundation/ui/bitmap_image.h"

#include "foundation/settings/folders.h"
#include "foundation/text/file_utils.h"
#include "foundation/ui/artwork.h"
#include "foundation/ui/bmp_file.h"
#include "foundation/ui/image_effects.h"
#include "platform/gdi/image.h"

HBITMAP BitmapFromRaster(const RasterImage& image) {
  platform::Image img;
  img.width = image.width;
  img.height = image.height;
  img.pixels = image.pixels;
  return platform::BitmapFromImage(img);
}

RasterImage RasterFromBitmap(HBITMAP bitmap) {
  platform::Image img = platform::ImageFromBitmap(bitmap);
  RasterImage out;
  out.width = img.width;
  out.height = img.height;
  out.pixels = std::move(img.pixels);
  return out;
}

CBitmapImage::~CBitmapImage() { Free(); }

void CBitmapImage::Free() {
  if (m_bitmap) ::DeleteObject(m_bitmap);
  m_bitmap = nullptr;
  m_info = BITMAP{};
}

// Ownership passes here: the previous bitmap is deleted unless it is the same handle, and callers
// must not delete what they pass. A null handle leaves m_info zeroed, so GetSize gives 0 by 0.
void CBitmapImage::Take(HBITMAP bitmap) {
  if (m_bitmap && m_bitmap != bitmap) ::DeleteObject(m_bitmap);
  m_bitmap = bitmap;
  m_info = BITMAP{};
  if (m_bitmap) ::GetObjectW(m_bitmap, sizeof m_info, &m_info);
}

void CBitmapImage::ApplyFlags(UINT imageFlags, const COLORREF* overrides) {
  if (!m_bitmap || !(imageFlags & (kImageTransparent | kImageRecoloured | kImageDisabled))) return;
  // The picture is read out first, because Take deletes the old bitmap once the new one is made.
  RasterImage picture = RasterFromBitmap(m_bitmap);
  Take(BitmapFromRaster(ApplyImageFlags(std::move(picture), imageFlags, overrides)));
}

HBITMAP CBitmapImage::LoadFromFile(LPCWSTR path, UINT imageFlags, const COLORREF* overrides) {
  Free();
  HBITMAP loaded = SHLoadDIBitmap(path);
  if (!loaded) return nullptr;
  Take(loaded);
  ApplyFlags(imageFlags, overrides);
  return m_bitmap;
}

HBITMAP CBitmapImage::LoadFromFileOrResource(HINSTANCE, UINT id, LPCWSTR name, UINT imageFlags,
                                             const COLORREF* overrides) {
  Free();
  if (name) {
    CString inLanguage, inResources;
    inLanguage.Format(u"%s\\%s.bmp", GetLanguageFolder().GetString(), name);
    inResources.Format(u"%s\\PmRes\\%s.bmp", GetProgramFolder().GetString(), name);
    // A language file that exists but will not load does not lead to the program folder; the
    // built-in picture comes next.
    if (FileExists(inLanguage)) LoadFromFile(inLanguage, imageFlags, overrides);
    else if (FileExists(inResources)) LoadFromFile(inResources, imageFlags, overrides);
  }
  if (!m_bitmap) {
    RasterImage picture;
    if (LoadBitmapResource(id, picture)) {
      Take(BitmapFromRaster(picture));
      ApplyFlags(imageFlags, overrides);
    }
  }
  return m_bitmap;
}

HBITMAP CBitmapImage::Load(UINT id, LPCWSTR name, UINT imageFlags, const COLORREF* overrides) {
  return LoadFromFileOrResource(nullptr, id, name, imageFlags, overrides);
}

HBITMAP CBitmapImage::LoadById(UINT id, UINT imageFlags, const COLORREF* overrides) {
  return Load(id, u"", imageFlags, overrides);
}

HBITMAP LoadBmpFile(LPCWSTR path) {
  RasterImage picture;
  if (!path || !ReadBmpFile(CString(path), picture)) return nullptr;
  return BitmapFromRaster(picture);
}
