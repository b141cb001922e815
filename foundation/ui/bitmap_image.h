// Named pictures and the bitmap file loader.
//
// A CBitmapImage holds one bitmap and knows where to find it: a picture file
// of that name in the chosen language's folder, then in the "PmRes" folder
// under the program folder, then the program's own built-in picture of that
// resource number (foundation/ui/artwork.h). On loading it can derive the
// transparent, recoloured and disabled images (foundation/ui/image_effects.h).
#pragma once

#include "foundation/ui/raster_image.h"
#include "platform/cstring.h"
#include "platform/gdi/afxgdi.h"
#include "platform/types.h"
#include "platform/window.h"

class CBitmapImage {
 public:
  CBitmapImage() = default;
  virtual ~CBitmapImage();
  CBitmapImage(const CBitmapImage&) = delete;
  CBitmapImage& operator=(const CBitmapImage&) = delete;

  // Loads by the search order (name: file name without ".bmp"; the built-in
  // picture is found by the id's low 16 bits). Returns the bitmap or null.
  HBITMAP Load(UINT id, LPCWSTR name, UINT imageFlags, const COLORREF* overrides = nullptr);
  // The same; the program has one set of built-in pictures, so the resource
  // instance is not consulted.
  HBITMAP LoadFromFileOrResource(HINSTANCE instance, UINT id, LPCWSTR name, UINT imageFlags,
                                 const COLORREF* overrides = nullptr);
  HBITMAP LoadById(UINT id, UINT imageFlags, const COLORREF* overrides = nullptr);
  // Loads a picture file (any format the shell's loader reads) and applies
  // the derived images.
  HBITMAP LoadFromFile(LPCWSTR path, UINT imageFlags, const COLORREF* overrides = nullptr);

  void Free();
  CSize GetSize() const { return CSize(m_info.bmWidth, m_info.bmHeight); }
  HBITMAP GetHandle() const { return m_bitmap; }
  const BITMAP& GetInfo() const { return m_info; }

 private:
  void Take(HBITMAP bitmap);
  void ApplyFlags(UINT imageFlags, const COLORREF* overrides);

  HBITMAP m_bitmap = nullptr;
  BITMAP m_info{};
};

// Reads a Windows bitmap file into a new bitmap; null when the file cannot be
// read or its headers do not describe what it holds (foundation/ui/bmp_file.h).
HBITMAP LoadBmpFile(LPCWSTR path);

// Between the toolkit's plain pictures and the window system's bitmaps.
HBITMAP BitmapFromRaster(const RasterImage& image);
RasterImage RasterFromBitmap(HBITMAP bitmap);
