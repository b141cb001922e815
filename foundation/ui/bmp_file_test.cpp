/*
 * Tests the bitmap header checks and the decoder on files built byte by byte in memory and on
 * files written by ImageMagick. Bmp24 and Bmp8 build valid files; the refusal tests spoil a fresh
 * copy for each case, so that a refusal comes from that case's change alone. The fixture tests
 * place files under root_ and read them through device paths, which covers ReadBmpFile too. They
 * need the convert command to run.
 */
#include "foundation/ui/bmp_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "testing/test_env.h"

namespace {

// Writes little-endian over bytes that must already exist; the string is not grown.
void Put16(std::string& s, size_t at, std::uint32_t v) {
  s[at] = static_cast<char>(v & 0xff);
  s[at + 1] = static_cast<char>((v >> 8) & 0xff);
}
void Put32(std::string& s, size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// A 24-bit bottom-up bitmap file of w x h with pixel (x, y) = RGB(x*40, y*40, 7).
std::string Bmp24(int w, int h) {
  // The division must come before the multiplication, as it does the rounding: w = 3 gives (72 +
  // 31) / 32 * 4 = 12 bytes.
  const size_t row = static_cast<size_t>((24 * w + 31) / 32 * 4);
  // The zero fill also supplies the fields not set below, among them no compression and no stated
  // image size, as well as the row padding.
  std::string s(54 + row * static_cast<size_t>(h), '\0');
  s[0] = 'B';
  s[1] = 'M';
  Put32(s, 2, static_cast<std::uint32_t>(s.size()));
  Put32(s, 10, 54);
  Put32(s, 14, 40);
  Put32(s, 18, static_cast<std::uint32_t>(w));
  Put32(s, 22, static_cast<std::uint32_t>(h));
  Put16(s, 26, 1);
  Put16(s, 28, 24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The top row is stored last: with h = 2 and 12-byte rows, y = 0 starts at byte 66 and y = 1
      // at byte 54.
      size_t at = 54 + row * static_cast<size_t>(h - 1 - y) + 3 * static_cast<size_t>(x);
      s[at] = 7;
      // Coordinates up to 6 keep these products within a byte (6 * 40 = 240).
      s[at + 1] = static_cast<char>(y * 40);
      s[at + 2] = static_cast<char>(x * 40);
    }
  return s;
}

// An 8-bit bitmap of w x h using `used` palette entries; pixel index = (x + y) % used.
std::string Bmp8(int w, int h, int used) {
  const size_t row = static_cast<size_t>((8 * w + 31) / 32 * 4);
  // The pixels follow the shortened palette directly: three entries put them at 54 + 12 = 66.
  const size_t offset = 54 + 4 * static_cast<size_t>(used);
  std::string s(offset + row * static_cast<size_t>(h), '\0');
  s[0] = 'B';
  s[1] = 'M';
  Put32(s, 10, static_cast<std::uint32_t>(offset));
  Put32(s, 14, 40);
  Put32(s, 18, static_cast<std::uint32_t>(w));
  Put32(s, 22, static_cast<std::uint32_t>(-h));  // top-down
  Put16(s, 26, 1);
  Put16(s, 28, 8);
  Put32(s, 46, static_cast<std::uint32_t>(used));
  for (int i = 0; i < used; ++i) {
    // Blue equals the entry's index, so a decoded colour tells which entry was used.
    s[54 + 4 * static_cast<size_t>(i)] = static_cast<char>(i);        // blue
    s[54 + 4 * static_cast<size_t>(i) + 2] = static_cast<char>(200);  // red
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) s[offset + row * static_cast<size_t>(y) + static_cast<size_t>(x)] = static_cast<char>((x + y) % used);
  return s;
}

// Pixel (2, 1) lies in the first stored row, so a decoder that failed to flip the rows would
// return the wrong green value.
TEST(BmpFile, DecodesTwentyFourBitBottomUpRows) {
  RasterImage img;
  ASSERT_TRUE(DecodeBmpBytes(Bmp24(3, 2), img));
  ASSERT_EQ(img.width, 3);
  ASSERT_EQ(img.height, 2);
  EXPECT_EQ(img.At(0, 0), 0x000007u);
  EXPECT_EQ(img.At(2, 1), (80u << 16) | (40u << 8) | 7u);
}

// Pixel (4, 3) has index 7 % 3 = 1. If the decoder assumed 256 entries here, the palette would run
// past the pixel offset and the file would be refused.
TEST(BmpFile, DecodesEightBitTopDownWithAShortPalette) {
  RasterImage img;
  ASSERT_TRUE(DecodeBmpBytes(Bmp8(5, 4, 3), img));
  EXPECT_EQ(img.At(0, 0), (200u << 16) | 0u);
  EXPECT_EQ(img.At(4, 3), (200u << 16) | static_cast<std::uint32_t>((4 + 3) % 3));
}

TEST(BmpFile, RefusesBadFiles) {
  struct Case {
    const char* what;
    std::function<void(std::string&)> spoil;
  };
  // The cases start from a 78-byte file: 54 bytes of headers and two 12-byte rows. With header
  // size 124 the resize lengthens it to 100 bytes, still short of the 138 needed. A stated image
  // size of 4 falls below the 24 bytes of rows.
  const Case cases[] = {
      {"no BM", [](std::string& s) { s[0] = 'X'; }},
      {"too short for the headers", [](std::string& s) { s.resize(53); }},
      {"core header (12 bytes)", [](std::string& s) { Put32(s, 14, 12); }},
      {"header size beyond the file", [](std::string& s) { Put32(s, 14, 124); s.resize(100); }},
      {"bit depth 3", [](std::string& s) { Put16(s, 28, 3); }},
      {"bit depth 0", [](std::string& s) { Put16(s, 28, 0); }},
      {"two planes", [](std::string& s) { Put16(s, 26, 2); }},
      {"run-length compression", [](std::string& s) { Put32(s, 30, 1); }},
      {"bit fields on 24 bits", [](std::string& s) { Put32(s, 30, 3); }},
      {"zero width", [](std::string& s) { Put32(s, 18, 0); }},
      {"negative width", [](std::string& s) { Put32(s, 18, static_cast<std::uint32_t>(-3)); }},
      {"zero height", [](std::string& s) { Put32(s, 22, 0); }},
      {"huge width", [](std::string& s) { Put32(s, 18, 100000); }},
      {"huge negative height", [](std::string& s) { Put32(s, 22, static_cast<std::uint32_t>(-100000)); }},
      {"width larger than the pixels held", [](std::string& s) { Put32(s, 18, 50); }},
      {"pixels cut short", [](std::string& s) { s.resize(s.size() - 1); }},
      {"pixel offset past the end", [](std::string& s) { Put32(s, 10, 0x7FFFFFF0u); }},
      {"pixel offset inside the headers", [](std::string& s) { Put32(s, 10, 20); }},
      {"stated image size too small", [](std::string& s) { Put32(s, 34, 4); }},
  };
  for (const Case& c : cases) {
    std::string file = Bmp24(3, 2);
    c.spoil(file);
    RasterImage img;
    std::string reason;
    EXPECT_FALSE(DecodeBmpBytes(file, img, &reason)) << c.what;
    // A refusal must also give its reason.
    EXPECT_FALSE(reason.empty()) << c.what;
  }
}

TEST(BmpFile, RefusesPalettesThatDoNotFit) {
  struct Case {
    const char* what;
    std::function<void(std::string&)> spoil;
  };
  // The pixels start at byte 66. A count of 257 exceeds the 8-bit maximum, 200 entries would end
  // at byte 854, and a count of 0 means 256 entries, ending at byte 1078.
  const Case cases[] = {
      {"more colours than 8 bits allow", [](std::string& s) { Put32(s, 46, 257); }},
      {"palette running into the pixels", [](std::string& s) { Put32(s, 46, 200); }},
      {"full palette assumed when none is stated", [](std::string& s) { Put32(s, 46, 0); }},
  };
  for (const Case& c : cases) {
    std::string file = Bmp8(4, 2, 3);
    c.spoil(file);
    RasterImage img;
    EXPECT_FALSE(DecodeBmpBytes(file, img)) << c.what;
  }
}

TEST(BmpFile, AcceptsAStatedImageSizeOfZeroOrMore) {
  std::string file = Bmp24(3, 2);
  Put32(file, 34, 0);
  BmpInfo info;
  ASSERT_TRUE(CheckBmpHeaders(file, info));
  EXPECT_EQ(info.imageBytes, 24u);  // rows of 9 bytes padded to 12
  // The rows' exact size is the smallest non-zero stated size that passes; imageBytes itself is
  // computed, not taken from this field.
  Put32(file, 34, 24);
  EXPECT_TRUE(CheckBmpHeaders(file, info));
}

// ImageMagick writes the files; the decoder must read back the pixels that
// went in. The source picture is a plain-text PPM with known colours.
class BmpFromImageMagick : public DeviceTest {};

TEST_F(BmpFromImageMagick, ReadsEveryDepthItWrites) {
  // A width of 7 leaves padding at the end of each row at every accepted depth except 32 bits, so
  // a wrong row size would show.
  const int w = 7, h = 5;
  // Eight distinct colours so that the palette forms keep them exactly.
  const std::uint32_t colours[] = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0x808080, 0xFFFF00, 0x00FFFF};
  // Steps of 3 modulo 8 give the seven pixels of a row different colours (indices 0, 3, 6, 1, 4,
  // 7, 2 in the first), so a shifted or swapped pixel is noticed.
  auto pixelAt = [&](int x, int y) { return colours[(x * 3 + y) % 8]; };
  std::string ppm = "P3\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint32_t p = pixelAt(x, y);
      ppm += std::to_string(p >> 16) + " " + std::to_string((p >> 8) & 0xff) + " " + std::to_string(p & 0xff) + "\n";
    }
  const std::string src = root_ + "/src.ppm";
  std::ofstream(src) << ppm;

  struct Case {
    const char* options;
    const char* name;
    // Reduced to two colours, the picture no longer matches its source, so these pixels are only
    // required to be pure black or white.
    bool bilevel;
  };
  const Case cases[] = {
      {"-type TrueColor BMP3:", "t24.bmp", false},
      {"-type Palette BMP3:", "p8.bmp", false},
      {"-define bmp:format=bmp4 -type TrueColor BMP:", "v4.bmp", false},
      {"-type TrueColorAlpha BMP:", "v5a.bmp", false},
      {"-define bmp:subtype=RGB565 -type TrueColor BMP:", "rgb565.bmp", false},
      {"-monochrome BMP3:", "mono.bmp", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string options(c.options);
    // Holds the position of the last space, not of a colon. It splits off the format prefix so
    // that the output path can be joined straight to it, as in "BMP3:" followed by root_ and
    // "/t24.bmp".
    const size_t colon = options.rfind(' ');
    const std::string cmd = "convert " + src + " " + options.substr(0, colon) + " " + options.substr(colon + 1) + root_ +
                            "/" + c.name;
    std::string output;
    ASSERT_EQ(testing_env::RunCommand(cmd, &output), 0) << cmd << "\n" << output;
    RasterImage img;
    std::string reason;
    // The file written as root_/name is opened here by its device path, a backslash and the name.
    ASSERT_TRUE(ReadBmpFile(CString(u"\\") + platform::FromUtf8(c.name), img, &reason)) << reason;
    ASSERT_EQ(img.width, w);
    ASSERT_EQ(img.height, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        std::uint32_t want = pixelAt(x, y);
        std::uint32_t got = img.At(x, y) & 0xFFFFFFu;
        if (c.bilevel) {
          EXPECT_TRUE(got == 0 || got == 0xFFFFFF) << x << "," << y;
        } else if (std::string(c.name) == "rgb565.bmp") {
          // Five and six bits per channel: within one step of the source.
          for (int shift : {16, 8, 0}) {
            // For example, 0x80 stored as 16 in five bits decodes to 132, a difference of 4, while
            // 0 and 255 come back exactly.
            int a = static_cast<int>((want >> shift) & 0xff), b = static_cast<int>((got >> shift) & 0xff);
            EXPECT_LE(std::abs(a - b), 8) << x << "," << y;
          }
        } else {
          EXPECT_EQ(got, want) << x << "," << y;
        }
      }
  }
}

TEST_F(BmpFromImageMagick, AnUnreadableOrMissingFileGivesNothing) {
  RasterImage img;
  EXPECT_FALSE(ReadBmpFile(CString(u"\\missing.bmp"), img));
  // The text is 63 bytes long, over the 54-byte minimum. A shorter one would be refused for its
  // length, and the reason would not mention "BM".
  testing_env::WriteDeviceFile(CString(u"\\text.bmp"), "hello, this is not a bitmap at all, honestly, not one bit of it");
  std::string reason;
  EXPECT_FALSE(ReadBmpFile(CString(u"\\text.bmp"), img, &reason));
  EXPECT_NE(reason.find("BM"), std::string::npos);
}

}  // namespace
