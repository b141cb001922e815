/*
 * Checks and decodes uncompressed Windows bitmap files held whole in memory. ReadBmpFile loads the
 * bytes and passes them to DecodeBmpBytes, which first runs CheckBmpHeaders and then works from
 * the offsets, row size and palette length in the BmpInfo it fills. The decoder has no bounds
 * checks of its own for rows and palette entries, so a limit loosened in the header check must be
 * matched in the decoder.
 */
#include "foundation/ui/bmp_file.h"

#include <cstdint>

#include "platform/files.h"

namespace {

// With these limits a row takes at most 65536 bytes and the pixels at most 256 MiB (at 32 bits),
// so the DWORD sizes in BmpInfo cannot overflow.
constexpr int kMaxSide = 16384;
constexpr std::int64_t kMaxPixels = 64ll * 1024 * 1024;
constexpr DWORD kBiRgb = 0;
constexpr DWORD kBiBitfields = 3;

// Joins little-endian bytes one at a time, so the offset need not be aligned. The unsigned char
// casts keep bytes from 0x80 up from sign-extending into the higher bits. The caller must know
// that four bytes are there.
std::uint32_t U32(std::string_view b, size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24);
}
std::uint16_t U16(std::string_view b, size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    (static_cast<unsigned char>(b[at + 1]) << 8));
}

bool Refuse(std::string* reason, const char* why) {
  if (reason) *reason = why;
  return false;
}

// A channel of a bit-field mask scaled to 8 bits.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
};
// Finds the lowest set bit and the length of the run of ones from there: 0x07E0 gives shift 5 and
// 6 bits. A zero mask must return early, since the first loop would find no bit to stop at.
Channel MakeChannel(std::uint32_t mask) {
  Channel c;
  c.mask = mask;
  if (!mask) return c;
  while (!((mask >> c.shift) & 1u)) ++c.shift;
  while (c.shift + c.bits < 32 && ((mask >> (c.shift + c.bits)) & 1u)) ++c.bits;
  return c;
}
// Channels under 8 bits are scaled with rounding, so that the full value reaches 255: 16 in five
// bits gives (16 * 255 + 15) / 31 = 132. Wider ones keep their top eight bits, and an absent
// channel gives 0.
std::uint32_t Extract(const Channel& c, std::uint32_t value) {
  if (!c.bits) return 0;
  std::uint32_t v = (value & c.mask) >> c.shift;
  if (c.bits >= 8) return v >> (c.bits - 8);
  std::uint32_t max = (1u << c.bits) - 1;
  return (v * 255 + max / 2) / max;
}

}  // namespace

bool CheckBmpHeaders(std::string_view file, BmpInfo& info, std::string* reason) {
  info = BmpInfo{};
  // Must come before the fixed-offset reads below, the last of which ends at byte 50.
  if (file.size() < 14 + 40) return Refuse(reason, "file too short for the bitmap headers");
  if (file[0] != 'B' || file[1] != 'M') return Refuse(reason, "not a bitmap file (no \"BM\")");
  info.pixelOffset = U32(file, 10);
  info.headerSize = U32(file, 14);
  if (info.headerSize != 40 && info.headerSize != 108 && info.headerSize != 124)
    return Refuse(reason, "unknown bitmap information header size");
  if (file.size() < 14 + static_cast<size_t>(info.headerSize)) return Refuse(reason, "bitmap header cut short");
  // Read as signed, because a negative height marks rows stored from the top; a negative width is
  // refused by the range check.
  const std::int32_t width = static_cast<std::int32_t>(U32(file, 18));
  const std::int32_t height = static_cast<std::int32_t>(U32(file, 22));
  const std::uint16_t planes = U16(file, 26);
  info.bitsPerPixel = U16(file, 28);
  info.compression = U32(file, 30);
  const DWORD statedImageSize = U32(file, 34);
  const DWORD coloursUsed = U32(file, 46);

  if (planes != 1) return Refuse(reason, "bitmap with more than one plane");
  switch (info.bitsPerPixel) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return Refuse(reason, "unsupported bit depth");
  }
  if (info.compression != kBiRgb &&
      !(info.compression == kBiBitfields && (info.bitsPerPixel == 16 || info.bitsPerPixel == 32)))
    return Refuse(reason, "compressed bitmaps are not supported");
  if (width <= 0 || width > kMaxSide) return Refuse(reason, "bitmap width out of range");
  if (height == 0 || height < -kMaxSide || height > kMaxSide) return Refuse(reason, "bitmap height out of range");
  // The side limits alone would admit 16384 x 16384, which is four times the pixel limit.
  if (static_cast<std::int64_t>(width) * (height < 0 ? -static_cast<std::int64_t>(height) : height) > kMaxPixels)
    return Refuse(reason, "bitmap has too many pixels");
  info.width = width;
  info.topDown = height < 0;
  info.height = height < 0 ? -height : height;

  // Rounds the row up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
  // words, so 12 bytes.
  info.rowBytes = static_cast<DWORD>(((static_cast<std::uint64_t>(info.bitsPerPixel) * static_cast<std::uint64_t>(width) + 31) / 32) * 4);
  const std::uint64_t imageBytes = static_cast<std::uint64_t>(info.rowBytes) * static_cast<std::uint64_t>(info.height);
  info.imageBytes = static_cast<DWORD>(imageBytes);
  if (statedImageSize != 0 && statedImageSize < imageBytes)
    return Refuse(reason, "bitmap image size smaller than its rows");

  // What follows the information header: the bit-field masks of a 40-byte
  // header, then the palette.
  std::uint64_t tableStart = 14 + static_cast<std::uint64_t>(info.headerSize);
  // The longer headers hold the masks within themselves, so only the 40-byte form needs 12 more
  // bytes.
  if (info.compression == kBiBitfields && info.headerSize == 40) tableStart += 12;
  if (info.bitsPerPixel <= 8) {
    const DWORD maxEntries = 1u << info.bitsPerPixel;
    // This limit also keeps the palette loop in DecodeBmpBytes within its 256 entries. A stated
    // count of zero stands for the full palette, such as 256 entries at 8 bits.
    if (coloursUsed > maxEntries) return Refuse(reason, "bitmap palette larger than its bit depth allows");
    info.paletteEntries = static_cast<int>(coloursUsed ? coloursUsed : maxEntries);
  }
  const std::uint64_t tableEnd = tableStart + 4u * static_cast<std::uint64_t>(info.paletteEntries);
  if (info.pixelOffset < tableEnd) return Refuse(reason, "bitmap pixels overlap its headers");
  // Added in 64 bits, so that an offset near the top of the DWORD range cannot wrap round to a
  // small sum and pass.
  if (static_cast<std::uint64_t>(info.pixelOffset) + imageBytes > file.size())
    return Refuse(reason, "bitmap image larger than the file");
  return true;
}

bool DecodeBmpBytes(std::string_view file, RasterImage& out, std::string* reason) {
  BmpInfo info;
  if (!CheckBmpHeaders(file, info, reason)) return false;

  // Zero-filled, so a pixel index beyond the stated entries gives black.
  std::uint32_t palette[256] = {};
  size_t tableStart = 14 + info.headerSize;
  Channel red = MakeChannel(0xFF0000u), green = MakeChannel(0xFF00u), blue = MakeChannel(0xFFu);
  // Without bit fields a 16-bit pixel holds five bits per channel, and its top bit is ignored.
  if (info.bitsPerPixel == 16) {
    red = MakeChannel(0x7C00u);
    green = MakeChannel(0x03E0u);
    blue = MakeChannel(0x001Fu);
  }
  if (info.compression == kBiBitfields) {
    // Both cases come to byte 54: the masks follow a 40-byte header directly and lie at the same
    // place inside a longer one.
    size_t masks = info.headerSize == 40 ? tableStart : 14 + 40;
    red = MakeChannel(U32(file, masks));
    green = MakeChannel(U32(file, masks + 4));
    blue = MakeChannel(U32(file, masks + 8));
    if (info.headerSize == 40) tableStart += 12;
  }
  for (int i = 0; i < info.paletteEntries; ++i) {
    size_t at = tableStart + 4 * static_cast<size_t>(i);
    // Entries are stored blue, green, red and a fourth byte that is not read; they are repacked as
    // 0xRRGGBB.
    palette[i] = (static_cast<std::uint32_t>(static_cast<unsigned char>(file[at + 2])) << 16) |
                 (static_cast<std::uint32_t>(static_cast<unsigned char>(file[at + 1])) << 8) |
                 static_cast<unsigned char>(file[at]);
  }

  // Assigned only after the checks have passed, so a refused file leaves the caller's picture as
  // it was.
  out = RasterImage(info.width, info.height);
  for (int row = 0; row < info.height; ++row) {
    // In a bottom-up file of height 2, stored row 0 becomes y = 1.
    const int y = info.topDown ? row : info.height - 1 - row;
    const unsigned char* src =
        reinterpret_cast<const unsigned char*>(file.data()) + info.pixelOffset + static_cast<size_t>(row) * info.rowBytes;
    for (int x = 0; x < info.width; ++x) {
      std::uint32_t p = 0;
      switch (info.bitsPerPixel) {
        // The leftmost pixel sits in the highest bit, or at 4 bits in the high half of the byte.
        case 1: p = palette[(src[x / 8] >> (7 - x % 8)) & 1]; break;
        case 4: p = palette[(src[x / 2] >> (x % 2 ? 0 : 4)) & 0xF]; break;
        case 8: p = palette[src[x]]; break;
        case 16: {
          std::uint32_t v = src[2 * x] | (static_cast<std::uint32_t>(src[2 * x + 1]) << 8);
          p = (Extract(red, v) << 16) | (Extract(green, v) << 8) | Extract(blue, v);
          break;
        }
        case 24: p = (static_cast<std::uint32_t>(src[3 * x + 2]) << 16) | (static_cast<std::uint32_t>(src[3 * x + 1]) << 8) | src[3 * x]; break;
        // With the default masks the fourth byte is dropped, so no alpha reaches the result.
        case 32: {
          std::uint32_t v = src[4 * x] | (static_cast<std::uint32_t>(src[4 * x + 1]) << 8) |
                            (static_cast<std::uint32_t>(src[4 * x + 2]) << 16) |
                            (static_cast<std::uint32_t>(src[4 * x + 3]) << 24);
          p = (Extract(red, v) << 16) | (Extract(green, v) << 8) | Extract(blue, v);
          break;
        }
      }
      out.At(x, y) = p;
    }
  }
  return true;
}

bool ReadBmpFile(const CString& path, RasterImage& out, std::string* reason) {
  std::string bytes;
  if (!platform::ReadWholeFile(path, bytes)) {
    if (reason) *reason = "cannot read the file";
    return false;
  }
  return DecodeBmpBytes(bytes, out, reason);
}
