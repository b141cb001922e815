/*
 * Turns a loaded picture into its transparent, recoloured or embossed form by working pixel by
 * pixel on copies. ApplyImageFlags resolves the colours once and then chains the steps, each
 * taking the result of the one before. Recolouring relies on fixed positions in a shared palette,
 * so the order in which that palette is built matters to the code that uses it.
 */
#include "foundation/ui/image_effects.h"

#include <unordered_map>
#include <utility>

#include "foundation/text/ui_colours.h"

namespace {

COLORREF Override(const COLORREF* overrides, int index, COLORREF uiColour) {
  if (!overrides || overrides[index] == kKeepUiColour) return uiColour;
  return overrides[index];
}

// The greys come first so that entries 0, 8, 12 and 16 are black, grey 128, grey 192 and white,
// which RecolourImage replaces by index. The count is 16 + 1 + 210 + 27 = 254, and two black
// entries fill the rest.
std::array<COLORREF, 256> BuildPalette() {
  std::array<COLORREF, 256> p{};
  size_t n = 0;
  for (int i = 0; i < 16; ++i) p[n++] = RGB(16 * i, 16 * i, 16 * i);
  p[n++] = RGB(255, 255, 255);
  static const int kLevels[] = {0, 128, 255, 192, 160, 224};
  for (int r : kLevels)
    for (int g : kLevels)
      for (int b : kLevels)
        if (!(r == g && g == b)) p[n++] = RGB(r, g, b);
  static const int kOuter[] = {0, 128, 255};
  for (int a : kOuter)
    for (int b : kOuter) {
      p[n++] = RGB(64, a, b);
      p[n++] = RGB(a, 64, b);
      p[n++] = RGB(a, b, 64);
    }
  while (n < 256) p[n++] = RGB(0, 0, 0);
  return p;
}

int Distance(COLORREF a, COLORREF b) {
  int dr = GetRValue(a) - GetRValue(b);
  int dg = GetGValue(a) - GetGValue(b);
  int db = GetBValue(a) - GetBValue(b);
  return dr * dr + dg * dg + db * db;
}

}  // namespace

ImageColours ResolveImageColours(const COLORREF* overrides) {
  return ImageColours{Override(overrides, 0, GetBackgroundColour()), Override(overrides, 1, GetButtonFaceColour()),
                      Override(overrides, 2, GetButtonShadowColour()),
                      Override(overrides, 3, GetButtonHighlightColour()),
                      Override(overrides, 4, GetButtonTextColour())};
}

const std::array<COLORREF, 256>& RecolourPalette() {
  static const std::array<COLORREF, 256> palette = BuildPalette();
  return palette;
}

int NearestPaletteEntry(COLORREF colour) {
  const auto& palette = RecolourPalette();
  int best = 0;
  int bestDistance = Distance(colour, palette[0]);
  for (int i = 1; i < 256 && bestDistance > 0; ++i) {
    int d = Distance(colour, palette[static_cast<size_t>(i)]);
    // The strict comparison keeps the lowest of equal entries. Grey 136 is equally far from 128
    // and 144 and takes entry 8, and black takes entry 0, not one of the black fillers at the end.
    if (d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

RasterImage MakeTransparentImage(const RasterImage& picture, COLORREF background) {
  const int w = picture.width / 2;
  RasterImage out(w, picture.height, PixelFromColorref(background));
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint32_t& p = out.At(x, y);
      // A black mask pixel clears the background for the picture, and a white one keeps it, where
      // the picture has to be black to leave it unchanged.
      p = (p & picture.At(x + w, y)) | picture.At(x, y);
    }
  return out;
}

RasterImage RecolourImage(const RasterImage& picture, const ImageColours& colours) {
  // Changes go into a copy. Matching still uses the original palette, so the interface colours do
  // not affect which entry a pixel gets.
  std::array<COLORREF, 256> palette = RecolourPalette();
  palette[0] = colours.buttonText;
  palette[8] = colours.shadow;
  palette[12] = colours.face;
  palette[16] = colours.highlight;
  RasterImage out(picture.width, picture.height);
  // Remembers each colour's result, so the palette search runs once per distinct colour and not
  // once per pixel.
  std::unordered_map<std::uint32_t, std::uint32_t> seen;
  for (size_t i = 0; i < picture.pixels.size(); ++i) {
    std::uint32_t p = picture.pixels[i] & 0xFFFFFFu;
    auto it = seen.find(p);
    if (it == seen.end()) {
      int entry = NearestPaletteEntry(ColorrefFromPixel(p));
      it = seen.emplace(p, PixelFromColorref(palette[static_cast<size_t>(entry)])).first;
    }
    out.pixels[i] = it->second;
  }
  return out;
}

RasterImage MakeDisabledImage(const RasterImage& picture, const ImageColours& colours) {
  // The two-colour copy: true where the pixel is nearer black than white.
  std::vector<bool> dark(picture.pixels.size());
  for (size_t i = 0; i < picture.pixels.size(); ++i) {
    COLORREF c = ColorrefFromPixel(picture.pixels[i]);
    // Grey 127 counts as dark and grey 128 as light; a tie would count as dark.
    dark[i] = Distance(c, RGB(0, 0, 0)) <= Distance(c, RGB(255, 255, 255));
  }
  RasterImage out(picture.width, picture.height, PixelFromColorref(colours.background));
  const std::uint32_t highlight = PixelFromColorref(colours.highlight);
  const std::uint32_t shadow = PixelFromColorref(colours.shadow);
  auto isDark = [&](int x, int y) { return dark[static_cast<size_t>(y) * static_cast<size_t>(picture.width) + static_cast<size_t>(x)]; };
  // The bounds stop one short because each dark pixel writes to its lower right neighbour. This
  // pass must come before the shadow pass, which overwrites highlights that fall on dark pixels: a
  // lone dark pixel at (3, 3) ends as shadow there and highlight at (4, 4).
  for (int y = 0; y + 1 < picture.height; ++y)
    for (int x = 0; x + 1 < picture.width; ++x)
      if (isDark(x, y)) out.At(x + 1, y + 1) = highlight;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x)
      if (isDark(x, y)) out.At(x, y) = shadow;
  return out;
}

RasterImage ApplyImageFlags(RasterImage picture, UINT flags, const COLORREF* overrides) {
  const ImageColours colours = ResolveImageColours(overrides);
  // The transparent image's background is the user-interface colour itself.
  if (flags & kImageTransparent) picture = MakeTransparentImage(picture, GetBackgroundColour());
  if (flags & kImageRecoloured) picture = RecolourImage(picture, colours);
  if (flags & kImageDisabled) picture = MakeDisabledImage(picture, colours);
  return picture;
}
