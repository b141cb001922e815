/*
 * Checks the picture decoders and the PNG writer from both sides: files built byte by byte in
 * memory must decode to known pixels, and damaged ones must be refused with a message. Bmp24
 * writes a good bitmap through Put16 and Put32, and the tests reuse it as a base to spoil one
 * field or cut the file short. The later tests run on the DeviceTest fixture, place files under
 * its root and load them by device path; the last one has ImageMagick's command-line tools confirm
 * the formats.
 */
#include "platform/gdi/image.h"

#include <cstring>
#include <fstream>
#include <functional>

#include "testing/test_env.h"

namespace {

using platform::Image;

// Stores v low byte first, as BMP headers need it, so 0x0102 becomes 02 01. The string must
// already reach o + 1, since nothing here grows it.
void Put16(std::string& b, size_t o, std::uint16_t v) {
  b[o] = static_cast<char>(v & 0xff);
  b[o + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string& b, size_t o, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[o + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// A bottom-up 24-bit bitmap file of w x h with pixel (x, y) = f(x, y).
std::string Bmp24(int w, int h, const std::function<std::uint32_t(int, int)>& f) {
  // BMP rows are padded to a multiple of four bytes: 13 pixels take 39 bytes and so a 40-byte row,
  // while 8 pixels fill 24 exactly.
  int row = ((w * 3 + 3) / 4) * 4;
  std::string b(54 + static_cast<size_t>(row) * h, '\0');
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, static_cast<std::uint32_t>(b.size()));
  Put32(b, 10, 54);
  Put32(b, 14, 40);
  Put32(b, 18, static_cast<std::uint32_t>(w));
  Put32(b, 22, static_cast<std::uint32_t>(h));
  Put16(b, 26, 1);
  Put16(b, 28, 24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint32_t p = f(x, y);
      // The positive height in the header means that the last picture row is stored first, so with
      // w = 13 and h = 7 row 0 goes to 54 + 6 * 40 = 294.
      size_t o = 54 + static_cast<size_t>(h - 1 - y) * row + x * 3;
      b[o] = static_cast<char>(p & 0xff);
      b[o + 1] = static_cast<char>((p >> 8) & 0xff);
      b[o + 2] = static_cast<char>((p >> 16) & 0xff);
    }
  return b;
}

// Four-pixel squares, green where the sum is even and red where it is odd. At height 7 the first
// and last rows differ, so a flipped picture would show, as would swapped channels.
std::uint32_t Checker(int x, int y) { return ((x / 4 + y / 4) % 2) ? 0xff0000u : 0x00ff00u; }

TEST(ImageTest, Reads24BitAndPalettedBitmaps) {
  Image img;
  std::string err;
  ASSERT_TRUE(platform::DecodeBmp(Bmp24(13, 7, Checker), img, &err)) << err;
  ASSERT_EQ(img.width, 13);
  ASSERT_EQ(img.height, 7);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 13; ++x) EXPECT_EQ(img.pixels[static_cast<size_t>(y) * 13 + x], Checker(x, y));
  // 8 bits with a two-entry palette, top-down.
  std::string b(54 + 8 + 4 * 2, '\0');
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, static_cast<std::uint32_t>(b.size()));
  // The pixels follow the 54 header bytes and two palette entries of 4 bytes each.
  Put32(b, 10, 62);
  Put32(b, 14, 40);
  Put32(b, 18, 3);
  // A negative height marks the rows as stored top-down, so the first stored row is picture row 0.
  Put32(b, 22, static_cast<std::uint32_t>(-2));
  Put16(b, 26, 1);
  Put16(b, 28, 8);
  Put32(b, 46, 2);
  Put32(b, 54, 0x000000ff);  // blue, as B G R 0
  Put32(b, 58, 0x00ff0000);  // red
  b[62] = 0;
  b[63] = 1;
  b[64] = 0;
  // Three 8-bit pixels pad to a 4-byte row, so row 1 begins at 66 and not at 65; pixels[3] is read
  // from here.
  b[66] = 1;
  ASSERT_TRUE(platform::DecodeBmp(b, img, &err)) << err;
  EXPECT_EQ(img.pixels[0], 0x0000ffu);
  EXPECT_EQ(img.pixels[1], 0xff0000u);
  EXPECT_EQ(img.pixels[3], 0xff0000u);
}

TEST(ImageTest, EveryBitmapHeaderFieldIsChecked) {
  struct Case {
    const char* what;
    std::function<void(std::string&)> spoil;
  };
  // Each entry spoils one thing in a good 8 x 8 file of 54 + 8 * 24 = 246 bytes. The case with 9
  // rows, for instance, would need 54 + 9 * 24 = 270.
  std::vector<Case> cases = {
      {"magic", [](std::string& b) { b[0] = 'X'; }},
      {"file size beyond the file", [](std::string& b) { Put32(b, 2, static_cast<std::uint32_t>(b.size() + 1)); }},
      {"pixel offset inside the headers", [](std::string& b) { Put32(b, 10, 20); }},
      {"pixel offset past the end", [](std::string& b) { Put32(b, 10, static_cast<std::uint32_t>(b.size())); }},
      {"header size", [](std::string& b) { Put32(b, 14, 41); }},
      {"planes", [](std::string& b) { Put16(b, 26, 2); }},
      {"depth", [](std::string& b) { Put16(b, 28, 7); }},
      {"compression", [](std::string& b) { Put32(b, 30, 1); }},
      {"image size too small", [](std::string& b) { Put32(b, 34, 4); }},
      {"width zero", [](std::string& b) { Put32(b, 18, 0); }},
      {"huge height", [](std::string& b) { Put32(b, 22, 0x7fffffff); }},
      {"rows past the end", [](std::string& b) { Put32(b, 22, 9); }},
      {"truncated", [](std::string& b) { b.resize(40); }},
  };
  // Every case starts from a freshly built file, so a refusal can only come from its own change.
  for (auto& c : cases) {
    std::string b = Bmp24(8, 8, Checker);
    c.spoil(b);
    Image img;
    std::string err;
    EXPECT_FALSE(platform::DecodeBmp(b, img, &err)) << c.what;
    EXPECT_FALSE(err.empty()) << c.what;
  }
}

TEST(ImageTest, PngRoundTripAndSizeCap) {
  Image img;
  img.width = 9;
  img.height = 5;
  // The largest value, at i = 44, is 0xdc842c: no channel carries into the next and the top byte
  // stays zero.
  for (int i = 0; i < 45; ++i) img.pixels.push_back(static_cast<std::uint32_t>(i * 0x050301));
  std::string png;
  ASSERT_TRUE(platform::EncodePng(img, png));
  EXPECT_EQ(platform::SniffImageFormat(png), platform::ImageFormat::Png);
  Image back;
  std::string err;
  ASSERT_TRUE(platform::DecodeImage(png, back, &err)) << err;
  EXPECT_EQ(back.width, 9);
  EXPECT_EQ(back.pixels, img.pixels);
  // A bitmap claiming more pixels than the cap is refused before any allocation.
  std::string big = Bmp24(4, 4, Checker);
  // This is over both kMaxImageSide and kMaxImagePixels. The file is also far too short for it, so
  // expecting "too large" requires the size limit to be tested before the file's length.
  Put32(big, 18, 40000);
  Put32(big, 22, 40000);
  EXPECT_FALSE(platform::DecodeBmp(big, back, &err));
  EXPECT_NE(err.find("too large"), std::string::npos) << err;
  // Built from a C literal, the string ends at the first zero byte and holds seven bytes, too few
  // for a GIF header.
  std::string junk = "GIF89a\x01\x00";
  EXPECT_FALSE(platform::DecodeImage(junk, back, &err));
  EXPECT_FALSE(platform::DecodeImage("\xff\xd8\xff\xe0garbage", back, &err));
  EXPECT_FALSE(platform::DecodeImage("hello", back, &err));
}

class ImageToolTest : public DeviceTest {};

// Damaged files of every kind, whatever their names say: each is refused
// with a message, and nothing throws or stops the program.
TEST_F(ImageToolTest, DamagedPicturesAreRefusedWithAMessage) {
  // A 26-byte GIF whose only frame is 0 pixels wide: giflib fails without an
  // error code (and so without a text of its own).
  const std::string zeroWidthGif("GIF89a\x01\x00\x01\x00\x00\x00\x00"
                                 ",\x00\x00\x00\x00\x00\x00\x01\x00\x00"
                                 "\x02\x00;",
                                 26);
  Image good;
  good.width = 4;
  good.height = 4;
  good.pixels.assign(16, 0x123456);
  std::string png;
  ASSERT_TRUE(platform::EncodePng(good, png));
  // Data with zero bytes in it is given an explicit length, as a plain literal would end at the
  // first one.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"zero.jpg", zeroWidthGif},
      {"zero.bmp", zeroWidthGif},
      {"cut.gif", zeroWidthGif.substr(0, 20)},
      {"nocolours.gif", std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14)},
      // A frame that claims 35844 x 42765 pixels in a file of 39 bytes.
      {"bigframe.gif", std::string("GIF89a\x04\x00\x04\x00\xf0\x00\x00\xff\x00\x00\x00\x00\x00!\xf9\x04\x01"
                                   "\x00\x00\x01\x00,\x00\x00\x00\x02\x04\x8c\x0d\xa7W\x00;",
                                   39)},
      {"cut.png", png.substr(0, png.size() / 2)},
      {"header.png", png.substr(0, 12)},
      {"cut.jpg", std::string("\xff\xd8\xff\xdb\x00\x43\x00", 7)},
      {"cut.bmp", Bmp24(4, 4, Checker).substr(0, 40)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CString path = CString(u"\\") + platform::FromUtf8(c.name);
    testing_env::WriteDeviceFile(path, c.bytes);
    std::string error;
    EXPECT_EQ(platform::LoadImageFile(path, &error), nullptr);
    EXPECT_FALSE(error.empty());
  }
}

// ImageMagick reads what we write, and writes what we read.

TEST_F(ImageToolTest, ImageMagickAgreesWithOurCodecs) {
  Image img;
  img.width = 32;
  img.height = 16;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) img.pixels.push_back(x < 16 ? 0xff0000u : 0x0000ffu);
  std::string png = root_ + "/a.png";
  ASSERT_TRUE(platform::WritePngFile(png, img));
  std::string out;
  ASSERT_EQ(testing_env::RunCommand("identify -format '%w %h %m' " + png, &out), 0) << out;
  EXPECT_EQ(out, "32 16 PNG");
  for (const char* ext : {"jpg", "gif", "bmp"}) {
    std::string file = root_ + "/a." + ext;
    ASSERT_EQ(testing_env::RunCommand("convert " + png + " " + file, &out), 0) << out;
    HBITMAP b = platform::LoadImageFile(CString(u"\\a.") + CString(platform::FromUtf8(ext)));
    ASSERT_NE(b, nullptr) << ext;
    EXPECT_EQ(b->width, 32) << ext;
    EXPECT_EQ(b->height, 16) << ext;
    // The samples sit in the middle of each half, far from the edge at x = 16 where JPEG mixes the
    // colours, and the limits below leave room for its losses.
    std::uint32_t left = b->Row(8)[4], right = b->Row(8)[28];
    EXPECT_GT((left >> 16) & 0xff, 200u) << ext;
    EXPECT_LT(left & 0xff, 60u) << ext;
    EXPECT_GT(right & 0xff, 200u) << ext;
    DeleteObject(b);
  }
  HBITMAP viaShell = SHLoadDIBitmap(u"\\a.png");
  ASSERT_NE(viaShell, nullptr);
  DeleteObject(viaShell);
  EXPECT_EQ(SHLoadDIBitmap(u"\\missing.png"), nullptr);
}

}  // namespace
