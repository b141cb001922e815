// A plain picture in memory: rows from the top, pixels as 0x00RRGGBB (the
// platform raster's order; a COLORREF is 0x00BBGGRR). The bitmap code works on
// it before a picture becomes a bitmap of the window system.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/types.h"

struct RasterImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // width * height, row by row from the top

  RasterImage() = default;
  RasterImage(int w, int h, std::uint32_t fill = 0)
      : width(w), height(h), pixels(static_cast<size_t>(w) * static_cast<size_t>(h), fill) {}

  bool IsEmpty() const { return width <= 0 || height <= 0; }
  std::uint32_t& At(int x, int y) { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
  std::uint32_t At(int x, int y) const {
    return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
};

// COLORREF (0x00BBGGRR) to and from a raster pixel (0x00RRGGBB).
constexpr std::uint32_t PixelFromColorref(COLORREF c) {
  return (static_cast<std::uint32_t>(GetRValue(c)) << 16) | (static_cast<std::uint32_t>(GetGValue(c)) << 8) |
         GetBValue(c);
}
constexpr COLORREF ColorrefFromPixel(std::uint32_t p) {
  return RGB(static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff));
}
