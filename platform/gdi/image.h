// Pictures: BMP (every header field checked against the file), JPEG, GIF and
// PNG decoding with a size cap, and PNG writing for screenshots.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/cstring.h"
#include "platform/gdi/gdi.h"

namespace platform {

// Decoded pixels, top-down rows, 0x00RRGGBB.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};

// Pictures larger than this many pixels are refused (a picture of the field
// from a storage card can be large; a broken header can claim anything).
constexpr std::int64_t kMaxImagePixels = 64LL * 1024 * 1024;
constexpr int kMaxImageSide = 32768;

enum class ImageFormat { Unknown, Bmp, Png, Jpeg, Gif };
ImageFormat SniffImageFormat(const std::string& bytes);

// Each returns false with a readable reason in *error.
bool DecodeBmp(const std::string& bytes, Image& out, std::string* error);
bool DecodePng(const std::string& bytes, Image& out, std::string* error);
bool DecodeJpeg(const std::string& bytes, Image& out, std::string* error);
bool DecodeGif(const std::string& bytes, Image& out, std::string* error);
bool DecodeImage(const std::string& bytes, Image& out, std::string* error);

bool EncodePng(const Image& image, std::string& bytes);
// Writes through a temporary file and a rename; the path is a host path.
bool WritePngFile(const std::string& hostPath, const Image& image);

Image ImageFromBitmap(HBITMAP bitmap);
HBITMAP BitmapFromImage(const Image& image);

// Reads a picture file (device path) into a new bitmap; null when it cannot.
HBITMAP LoadImageFile(const CString& devicePath, std::string* error = nullptr);

}  // namespace platform

// The shell's picture loader: any of the four formats, by content.
HBITMAP SHLoadDIBitmap(LPCWSTR devicePath);
