/*
 * Turns encoded picture bytes into an Image of 0xRRGGBB pixels, top row first, and turns an Image
 * back into PNG bytes or a bitmap handle. LoadImageFile reads a file, DecodeImage picks a decoder
 * from the leading bytes, and BitmapFromImage copies the result into a new bitmap. The decoders
 * check the claimed dimensions with SizeOk before they allocate pixels, and flatten transparency
 * onto white where they handle it. They report failure by returning false with a reason in the
 * optional error string. A failed JPEG or GIF decode may leave the output partly filled, so
 * callers must go by the return value.
 */
#include "platform/gdi/image.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "platform/files.h"

namespace platform {

namespace {

// Always returns false, so a caller can record the reason and leave in one statement. A null error
// just drops the text.
bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// Takes 64-bit values so that callers can pass header fields unclipped. The side limits are tested
// before the product, so w * h is computed only for sides already within bounds.
bool SizeOk(std::int64_t w, std::int64_t h, std::string* error) {
  if (w <= 0 || h <= 0) return Fail(error, "the picture has no pixels");
  if (w > kMaxImageSide || h > kMaxImageSide || w * h > kMaxImagePixels)
    return Fail(error, "the picture is too large (" + std::to_string(w) + " x " + std::to_string(h) + ")");
  return true;
}

// Each byte goes through unsigned char because plain char may be signed, and 0xff would then smear
// ones over the higher bits. The caller must have checked that o + 3 is inside the string. Bytes
// 36 00 04 00 (hex) give 0x00040036.
std::uint32_t Le32(const std::string& b, size_t o) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[o])) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b[o + 1])) << 8) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b[o + 2])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b[o + 3])) << 24);
}
std::uint16_t Le16(const std::string& b, size_t o) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[o]) |
                                    (static_cast<unsigned char>(b[o + 1]) << 8));
}

// Blends one pixel over a white background, with 127 added to round to nearest. Alpha 255 returns
// the colour unchanged and alpha 0 gives 255; a black channel at alpha 128 gives (0 + 32385 + 127)
// / 255 = 127.
std::uint32_t OverWhite(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  r = (r * a + 255 * (255 - a) + 127) / 255;
  g = (g * a + 255 * (255 - a) + 127) / 255;
  b = (b * a + 255 * (255 - a) + 127) / 255;
  return (r << 16) | (g << 8) | b;
}

}  // namespace

// Every test checks the length first, so short or empty input falls through to Unknown. The
// signatures differ in their first byte, so the order of the tests does not matter.
ImageFormat SniffImageFormat(const std::string& b) {
  if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M') return ImageFormat::Bmp;
  if (b.size() >= 8 && std::memcmp(b.data(), "\x89PNG\r\n\x1a\n", 8) == 0) return ImageFormat::Png;
  if (b.size() >= 3 && static_cast<unsigned char>(b[0]) == 0xff && static_cast<unsigned char>(b[1]) == 0xd8)
    return ImageFormat::Jpeg;
  if (b.size() >= 6 && (std::memcmp(b.data(), "GIF87a", 6) == 0 || std::memcmp(b.data(), "GIF89a", 6) == 0))
    return ImageFormat::Gif;
  return ImageFormat::Unknown;
}

// ---- BMP ------------------------------------------------------------------------

bool DecodeBmp(const std::string& b, Image& out, std::string* error) {
  const size_t size = b.size();
  // 14 bytes of file header plus the smallest info header, 12 bytes. This makes the fixed reads up
  // to offset 17 valid before the real header size is known.
  if (size < 14 + 12) return Fail(error, "the bitmap file is shorter than its headers");
  if (b[0] != 'B' || b[1] != 'M') return Fail(error, "not a bitmap file (no \"BM\")");
  std::uint32_t fileSize = Le32(b, 2);
  std::uint32_t offBits = Le32(b, 10);
  // A file size of 0 is accepted as not filled in; any other value must fit the bytes at hand.
  if (fileSize != 0 && fileSize > size) return Fail(error, "the bitmap's file size field exceeds the file");
  if (fileSize != 0 && fileSize < 14 + 12) return Fail(error, "the bitmap's file size field is too small");
  std::uint32_t hdr = Le32(b, 14);
  if (hdr != 12 && hdr != 40 && hdr != 52 && hdr != 56 && hdr != 108 && hdr != 124)
    return Fail(error, "unknown bitmap header size " + std::to_string(hdr));
  if (14 + static_cast<std::uint64_t>(hdr) > size) return Fail(error, "the bitmap header runs past the file");
  std::int64_t width, height;
  std::uint16_t planes, bpp;
  std::uint32_t compression = 0, imageSize = 0, clrUsed = 0;
  // The 12-byte header has 16-bit dimensions and no compression, image size or colour count, so
  // those three keep their zero defaults.
  if (hdr == 12) {
    width = Le16(b, 18);
    height = static_cast<std::int16_t>(Le16(b, 20));
    planes = Le16(b, 22);
    bpp = Le16(b, 24);
  } else {
    width = static_cast<std::int32_t>(Le32(b, 18));
    height = static_cast<std::int32_t>(Le32(b, 22));
    planes = Le16(b, 26);
    bpp = Le16(b, 28);
    compression = Le32(b, 30);
    imageSize = Le32(b, 34);
    clrUsed = Le32(b, 46);
  }
  if (planes != 1) return Fail(error, "the bitmap's plane count is not 1");
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
    return Fail(error, "unsupported bitmap depth " + std::to_string(bpp));
  // Only uncompressed pixels are taken, or explicit channel masks (3) at 16 or 32 bits.
  if (compression != 0 && !(compression == 3 && (bpp == 16 || bpp == 32)))
    return Fail(error, "unsupported bitmap compression " + std::to_string(compression));
  // A negative height marks rows stored top first. Negating it in 64 bits also works for the
  // lowest 32-bit value, which SizeOk then judges like any other height.
  bool topDown = height < 0;
  std::int64_t h = topDown ? -height : height;
  if (!SizeOk(width, h, error)) return false;
  std::uint32_t maxColours = bpp <= 8 ? (1u << bpp) : 0;
  if (clrUsed > maxColours && bpp <= 8) return Fail(error, "the bitmap's colour count exceeds its depth");
  // A colour count of 0 means the full table for the depth, such as 16 entries at 4 bits. Depths
  // above 8 get no table here, whatever the field says.
  std::uint32_t paletteCount = bpp <= 8 ? (clrUsed ? clrUsed : maxColours) : 0;
  std::uint32_t entry = hdr == 12 ? 3 : 4;
  // With a 40-byte header the three masks follow it and push the palette back by 12 bytes; longer
  // headers contain them.
  std::uint64_t masksBytes = (compression == 3 && hdr == 40) ? 12 : 0;
  std::uint64_t paletteEnd = 14 + static_cast<std::uint64_t>(hdr) + masksBytes + paletteCount * entry;
  if (paletteEnd > size) return Fail(error, "the bitmap's palette runs past the file");
  if (offBits < paletteEnd) return Fail(error, "the bitmap's pixel offset points into its headers");
  // Rows are padded to a multiple of 4 bytes: 3 pixels at 24 bits are 72 bits, (72 + 31) / 32 = 3
  // words, so 12 bytes for 9 bytes of data.
  std::uint64_t rowBytes = ((static_cast<std::uint64_t>(bpp) * width + 31) / 32) * 4;
  std::uint64_t need = rowBytes * h;
  if (imageSize != 0 && imageSize < need) return Fail(error, "the bitmap's image size field is too small");
  // The offset is tested first, since size - offBits is unsigned and would wrap if the offset lay
  // past the end.
  if (offBits > size || need > size - offBits) return Fail(error, "the bitmap's pixels run past the end of the file");
  // Defaults for files without masks of their own: 8 bits per channel, or 5 bits per channel at 16
  // bits per pixel.
  std::uint32_t masks[3] = {0xff0000, 0xff00, 0xff};
  if (bpp == 16) {
    masks[0] = 0x7c00;
    masks[1] = 0x03e0;
    masks[2] = 0x001f;
  }
  if (compression == 3) {
    // Offset 54 serves both layouts: just after a 40-byte header, or inside a longer one.
    size_t mo = 14 + 40;
    for (int i = 0; i < 3; ++i) masks[i] = Le32(b, mo + 4 * i);
    // The channel lambda below shifts until it meets a set bit, so a zero mask would never let it
    // finish.
    for (auto m : masks)
      if (m == 0) return Fail(error, "the bitmap's colour masks are empty");
  }
  std::vector<std::uint32_t> palette(paletteCount);
  for (std::uint32_t i = 0; i < paletteCount; ++i) {
    // Entries are stored blue, green, red; a fourth byte, where present, is skipped.
    size_t o = 14 + hdr + masksBytes + i * entry;
    palette[i] = (static_cast<unsigned char>(b[o + 2]) << 16) | (static_cast<unsigned char>(b[o + 1]) << 8) |
                 static_cast<unsigned char>(b[o]);
  }
  // Moves the masked field down to bit 0 and stretches it to 0..255. With mask 0x7c00 the shift is
  // 10 and the mask becomes 31, so a field of 31 gives 255 and 16 gives 16 * 255 / 31 = 131.
  auto channel = [](std::uint32_t v, std::uint32_t mask) -> std::uint32_t {
    int shift = 0;
    while (!(mask & 1)) {
      mask >>= 1;
      ++shift;
    }
    std::uint32_t c = (v >> shift) & mask;
    return mask ? c * 255 / mask : 0;
  };
  // The output is first touched here, after the last check that can fail, so a refused bitmap
  // leaves it as it was.
  out.width = static_cast<int>(width);
  out.height = static_cast<int>(h);
  out.pixels.assign(static_cast<size_t>(width * h), 0);
  for (std::int64_t y = 0; y < h; ++y) {
    // Bottom-up files hold the last row first, so output row 0 comes from stored row h - 1.
    const unsigned char* row =
        reinterpret_cast<const unsigned char*>(b.data()) + offBits + rowBytes * (topDown ? y : h - 1 - y);
    std::uint32_t* dst = out.pixels.data() + y * width;
    for (std::int64_t x = 0; x < width; ++x) {
      std::uint32_t v = 0;
      switch (bpp) {
        case 1: {
          // The leftmost pixel is the highest bit of its byte.
          unsigned idx = (row[x / 8] >> (7 - x % 8)) & 1;
          // A file may declare fewer colours than its depth allows, so an index can lie past the
          // table; such pixels turn black.
          v = idx < palette.size() ? palette[idx] : 0;
          break;
        }
        case 4: {
          // Even columns are in the high half of the byte, odd columns in the low half.
          unsigned idx = (row[x / 2] >> (x % 2 ? 0 : 4)) & 0xf;
          v = idx < palette.size() ? palette[idx] : 0;
          break;
        }
        case 8: {
          unsigned idx = row[x];
          v = idx < palette.size() ? palette[idx] : 0;
          break;
        }
        case 16: {
          std::uint32_t p = row[2 * x] | (row[2 * x + 1] << 8);
          v = (channel(p, masks[0]) << 16) | (channel(p, masks[1]) << 8) | channel(p, masks[2]);
          break;
        }
        case 24: v = (row[3 * x + 2] << 16) | (row[3 * x + 1] << 8) | row[3 * x]; break;
        case 32: {
          std::uint32_t p = row[4 * x] | (row[4 * x + 1] << 8) | (row[4 * x + 2] << 16) |
                            (static_cast<std::uint32_t>(row[4 * x + 3]) << 24);
          v = (channel(p, masks[0]) << 16) | (channel(p, masks[1]) << 8) | channel(p, masks[2]);
          break;
        }
      }
      dst[x] = v;
    }
  }
  return true;
}

// ---- PNG ------------------------------------------------------------------------

bool DecodePng(const std::string& bytes, Image& out, std::string* error) {
  png_image img;
  // libpng's simplified API needs a zeroed structure with the version set before the first call.
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size()))
    return Fail(error, std::string("PNG: ") + img.message);
  // Only the header has been read so far, so an oversized picture is turned away before its buffer
  // is allocated. From here on, leaving early must free the libpng state.
  if (!SizeOk(img.width, img.height, error)) {
    png_image_free(&img);
    return false;
  }
  // Must be set before PNG_IMAGE_SIZE, which works out the buffer size from the format. Whatever
  // the file's own layout, libpng then delivers 4 bytes per pixel.
  img.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> buf(PNG_IMAGE_SIZE(img));
  // A row stride of 0 means tightly packed rows, which lets the loop below index pixel i at 4 * i.
  if (!png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr)) {
    std::string why = img.message;
    png_image_free(&img);
    return Fail(error, "PNG: " + why);
  }
  out.width = static_cast<int>(img.width);
  out.height = static_cast<int>(img.height);
  out.pixels.resize(static_cast<size_t>(out.width) * out.height);
  for (size_t i = 0; i < out.pixels.size(); ++i)
    out.pixels[i] = OverWhite(buf[4 * i], buf[4 * i + 1], buf[4 * i + 2], buf[4 * i + 3]);
  return true;
}

// The image must hold width * height pixels, because the copy loop runs over the pixels while the
// buffer is sized from the dimensions. The top byte of each pixel is dropped and the PNG has no
// alpha.
bool EncodePng(const Image& image, std::string& bytes) {
  if (image.width <= 0 || image.height <= 0) return false;
  std::vector<unsigned char> rgb(static_cast<size_t>(image.width) * image.height * 3);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    rgb[3 * i] = static_cast<unsigned char>(image.pixels[i] >> 16);
    rgb[3 * i + 1] = static_cast<unsigned char>(image.pixels[i] >> 8);
    rgb[3 * i + 2] = static_cast<unsigned char>(image.pixels[i]);
  }
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(image.width);
  img.height = static_cast<png_uint_32>(image.height);
  img.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // With a null buffer this call only reports the size needed; the second call does the writing,
  // and the final resize trims to the length actually used.
  if (!png_image_write_to_memory(&img, nullptr, &size, 0, rgb.data(), 0, nullptr)) return false;
  bytes.resize(size);
  if (!png_image_write_to_memory(&img, bytes.data(), &size, 0, rgb.data(), 0, nullptr)) return false;
  bytes.resize(size);
  return true;
}

// Writes a sibling temporary file and renames it over the target, so a failure part way leaves an
// existing picture intact. The temporary is removed on each failure after it was opened.
bool WritePngFile(const std::string& hostPath, const Image& image) {
  std::string bytes;
  if (!EncodePng(image, bytes)) return false;
  std::string temp = hostPath + ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    // A write may take only part of the data, so the loop goes on from where it stopped.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      ::close(fd);
      ::unlink(temp.c_str());
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // The data is flushed before the rename, so the final name is not given to contents still
  // waiting to reach the disk.
  bool ok = ::fsync(fd) == 0;
  // close comes first in the expression so that it runs even when fsync failed.
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(temp.c_str(), hostPath.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

// ---- JPEG ---------------------------------------------------------------------------

namespace {
// mgr must stay the first member: JpegExit gets a pointer to it and casts that back to the whole
// structure.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};
// libjpeg does not expect this handler to return, so it saves the text and jumps back to the
// setjmp in DecodeJpeg.
void JpegExit(j_common_ptr info) {
  auto* e = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, e->message);
  std::longjmp(e->jump, 1);
}
// Swallows warnings and trace output, so nothing is printed and a picture with only recoverable
// damage still decodes.
void JpegQuiet(j_common_ptr, int) {}
}  // namespace

bool DecodeJpeg(const std::string& bytes, Image& out, std::string* error) {
  jpeg_decompress_struct info;
  JpegError err;
  std::memset(&err, 0, sizeof err);
  // jpeg_std_error fills in the whole table, so the two replacements must come after it.
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegExit;
  err.mgr.emit_message = JpegQuiet;
  std::vector<unsigned char> row;
  // Returns 0 on the direct call; a fatal libjpeg error in the calls below lands here again with
  // 1.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    return Fail(error, std::string("JPEG: ") + err.message);
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  if (!SizeOk(info.image_width, info.image_height, error)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // Has to sit between reading the header, which picks a default colour space, and starting
  // decompression, which fixes it.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  out.width = static_cast<int>(info.output_width);
  out.height = static_cast<int>(info.output_height);
  out.pixels.assign(static_cast<size_t>(out.width) * out.height, 0);
  row.resize(static_cast<size_t>(info.output_width) * info.output_components);
  while (info.output_scanline < info.output_height) {
    unsigned char* rp = row.data();
    // Taken before the read, because reading a scanline advances the counter.
    int y = static_cast<int>(info.output_scanline);
    jpeg_read_scanlines(&info, &rp, 1);
    std::uint32_t* dst = out.pixels.data() + static_cast<size_t>(y) * out.width;
    for (int x = 0; x < out.width; ++x) {
      const unsigned char* p = rp + x * info.output_components;
      dst[x] = info.output_components >= 3 ? (p[0] << 16) | (p[1] << 8) | p[2] : (p[0] << 16) | (p[0] << 8) | p[0];
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

// ---- GIF ----------------------------------------------------------------------------

namespace {
// Read position over a string it does not own; the string must outlive the giflib handle.
struct GifReader {
  const std::string* bytes;
  size_t pos = 0;
};
// giflib's text for an error code: it has none for some failures (an error
// without a code gives no text at all), and those still need a message.
std::string GifWhy(int code) {
  const char* text = GifErrorString(code);
  if (text && *text) return text;
  return "the file is damaged (error " + std::to_string(code) + ")";
}
// giflib's input callback. Near the end it hands over what is left and returns the shorter count,
// which giflib sees as a failed read; a negative length counts as 0.
int GifRead(GifFileType* gif, GifByteType* buf, int len) {
  auto* r = static_cast<GifReader*>(gif->UserData);
  size_t n = std::min(static_cast<size_t>(std::max(0, len)), r->bytes->size() - r->pos);
  std::memcpy(buf, r->bytes->data() + r->pos, n);
  r->pos += n;
  return static_cast<int>(n);
}
}  // namespace

// The first frame only, read record by record: giflib's DGifSlurp would
// allocate every frame at the size its header claims (up to 65535 x 65535
// bytes from a file of forty), where a row at a time is all that is needed.
bool DecodeGif(const std::string& bytes, Image& out, std::string* error) {
  GifReader reader{&bytes};
  int err = 0;
  GifFileType* gif = DGifOpen(&reader, GifRead, &err);
  if (!gif) return Fail(error, "GIF: " + GifWhy(err));
  // The reason arrives as a finished string, so text taken from gif->Error is already copied when
  // closing frees gif.
  auto fail = [&](const std::string& why) {
    DGifCloseFile(gif, &err);
    return Fail(error, "GIF: " + why);
  };
  if (!SizeOk(gif->SWidth, gif->SHeight, error)) {
    DGifCloseFile(gif, &err);
    return false;
  }
  // -1 matches no palette index, so without a transparent colour every pixel is drawn.
  int transparent = -1;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return fail(GifWhy(gif->Error));
    if (type == TERMINATE_RECORD_TYPE) return fail("the file holds no picture");
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return fail(GifWhy(gif->Error));
      GraphicsControlBlock gcb;
      // block[0] is the data length and the data starts at block + 1. The setting applies to the
      // picture that follows; with several such blocks before it, the last one wins.
      if (code == GRAPHICS_EXT_FUNC_CODE && block && DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK)
        transparent = gcb.TransparentColor;
      // The remaining sub-blocks must be read up to the null that ends them, or the next record
      // type would be read from the middle of the extension.
      while (block) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return fail(GifWhy(gif->Error));
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) return fail(GifWhy(gif->Error));
    const GifImageDesc d = gif->Image;
    if (d.Width <= 0 || d.Height <= 0) return fail("the picture's first frame has no pixels");
    std::string tooLarge;
    // The frame has its own size, apart from the canvas checked above, and the row buffer is
    // allocated from it.
    if (!SizeOk(d.Width, d.Height, &tooLarge)) return fail(tooLarge);
    // A frame's own colour table takes precedence over the shared one. If neither exists the
    // canvas stays white.
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    out.width = gif->SWidth;
    out.height = gif->SHeight;
    // The frame may cover only part of the canvas; uncovered and transparent pixels keep this
    // white.
    out.pixels.assign(static_cast<size_t>(out.width) * out.height, 0xffffff);
    std::vector<GifPixelType> row(static_cast<size_t>(d.Width));
    // Interlaced frames send every eighth row from 0, every eighth from 4,
    // every fourth from 2, then every second from 1.
    static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    const int passes = d.Interlace ? 4 : 1;
    // For an interlaced frame of 10 rows the passes deliver rows 0 8, then 4, then 2 6, then 1 3 5
    // 7 9.
    for (int pass = 0; pass < passes; ++pass) {
      const int first = d.Interlace ? kStart[pass] : 0, step = d.Interlace ? kStep[pass] : 1;
      for (int y = first; y < d.Height; y += step) {
        // A row is decoded even if it falls outside the canvas, since the compressed data can only
        // be read in sequence; clipping comes afterwards.
        if (DGifGetLine(gif, row.data(), d.Width) == GIF_ERROR) return fail(GifWhy(gif->Error));
        const int ty = d.Top + y;
        if (ty < 0 || ty >= out.height) continue;
        for (int x = 0; x < d.Width; ++x) {
          const int tx = d.Left + x;
          if (tx < 0 || tx >= out.width) continue;
          const int idx = row[static_cast<size_t>(x)];
          if (idx == transparent || !map || idx >= map->ColorCount) continue;
          const GifColorType& c = map->Colors[idx];
          out.pixels[static_cast<size_t>(ty) * out.width + tx] = (c.Red << 16) | (c.Green << 8) | c.Blue;
        }
      }
    }
    DGifCloseFile(gif, &err);
    return true;
  }
}

// Goes by content alone, so a file with the wrong extension still opens.
bool DecodeImage(const std::string& bytes, Image& out, std::string* error) {
  switch (SniffImageFormat(bytes)) {
    case ImageFormat::Bmp: return DecodeBmp(bytes, out, error);
    case ImageFormat::Png: return DecodePng(bytes, out, error);
    case ImageFormat::Jpeg: return DecodeJpeg(bytes, out, error);
    case ImageFormat::Gif: return DecodeGif(bytes, out, error);
    default: return Fail(error, "not a picture this program can read");
  }
}

// Copies the pixels, so later changes to the bitmap do not reach the Image. Row(y) must supply
// width pixels of 4 bytes; a null handle gives a default Image.
Image ImageFromBitmap(HBITMAP bitmap) {
  Image img;
  if (!bitmap) return img;
  img.width = bitmap->width;
  img.height = bitmap->height;
  img.pixels.resize(static_cast<size_t>(img.width) * img.height);
  for (int y = 0; y < img.height; ++y)
    std::memcpy(img.pixels.data() + static_cast<size_t>(y) * img.width, bitmap->Row(y), 4u * img.width);
  return img;
}

// Creates a 32-bit bitmap without initial contents and fills it row by row. Nothing here keeps the
// handle, so releasing it is up to the caller.
HBITMAP BitmapFromImage(const Image& image) {
  HBITMAP b = CreateBitmap(image.width, image.height, 1, 32, nullptr);
  if (!b) return nullptr;
  for (int y = 0; y < image.height; ++y)
    std::memcpy(b->Row(y), image.pixels.data() + static_cast<size_t>(y) * image.width, 4u * image.width);
  return b;
}

// Returns null on failure. The error text covers reading and decoding; if only the bitmap creation
// fails, it is left unset.
HBITMAP LoadImageFile(const CString& devicePath, std::string* error) {
  std::string bytes;
  if (!ReadWholeFile(devicePath, bytes)) {
    if (error) *error = "cannot read the file";
    return nullptr;
  }
  Image img;
  if (!DecodeImage(bytes, img, error)) return nullptr;
  return BitmapFromImage(img);
}

}  // namespace platform

// Accepts all the formats DecodeImage knows, not just bitmaps. The reason for a failure is not
// passed on; the caller sees only null.
HBITMAP SHLoadDIBitmap(LPCWSTR devicePath) {
  if (!devicePath) return nullptr;
  return platform::LoadImageFile(CString(devicePath));
}
