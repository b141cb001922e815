// Windows bitmap files: the header checks and the decoder behind LoadBmpFile.
//
// A file is accepted only when its headers describe a picture that the file
// actually holds: "BM", an information header of 40, 108 or 124 bytes, one
// plane, 1, 4, 8, 16, 24 or 32 bits per pixel without compression (16 and 32
// also with bit fields), a width and height within 1 to 16384 pixels, a
// palette that fits before the pixels, and the pixel rows (whose size follows
// from width, height and depth, and which a stated image size must cover)
// inside the file.
#pragma once

#include <string>
#include <string_view>

#include "foundation/ui/raster_image.h"
#include "platform/cstring.h"

struct BmpInfo {
  int width = 0;
  int height = 0;       // always positive
  bool topDown = false;  // rows stored from the top (negative height in the file)
  int bitsPerPixel = 0;
  DWORD compression = 0;
  DWORD pixelOffset = 0;
  DWORD headerSize = 0;
  DWORD rowBytes = 0;     // one stored row, padded to 4 bytes
  DWORD imageBytes = 0;   // rowBytes * height
  int paletteEntries = 0;
};

// Checks the headers of a whole file's bytes; false with the reason when the
// file is refused.
bool CheckBmpHeaders(std::string_view file, BmpInfo& info, std::string* reason = nullptr);

// Decodes a checked file into 32-bit pixels (rows from the top).
bool DecodeBmpBytes(std::string_view file, RasterImage& out, std::string* reason = nullptr);

// Reads and decodes the file at a device path; false when it cannot be read
// or is refused.
bool ReadBmpFile(const CString& path, RasterImage& out, std::string* reason = nullptr);
