// The derived images that a loaded picture can be turned into: transparent
// over the background colour, recoloured in the user-interface colours, and
// embossed for the disabled state.
#pragma once

#include <array>

#include "foundation/ui/raster_image.h"
#include "platform/types.h"

// Image flags given when a picture is loaded.
constexpr UINT kImageTransparent = 1;  // picture and mask side by side
constexpr UINT kImageRecoloured = 2;   // black, greys and white become the button colours
constexpr UINT kImageDisabled = 4;     // embossed two-tone image on the background

// An override entry that keeps the user-interface colour.
constexpr COLORREF kKeepUiColour = 0xFFFFFFFFu;

// The user-interface colours in force for one load, in the order of the
// override array: background, face, shadow, highlight, button text.
struct ImageColours {
  COLORREF background;
  COLORREF face;
  COLORREF shadow;
  COLORREF highlight;
  COLORREF buttonText;
};
// The current user-interface colours with the overrides (five entries, or
// null) applied.
ImageColours ResolveImageColours(const COLORREF* overrides);

// The 256-entry palette of the recolouring: greys 16 x i, white, the colours
// of the levels 0, 128, 255, 192, 160, 224 (greys left out), the (64, a, b)
// family, and black. As COLORREF values.
const std::array<COLORREF, 256>& RecolourPalette();
// The nearest palette entry (squared distance in RGB); of equal ones the lowest.
int NearestPaletteEntry(COLORREF colour);

// Half as wide (rounded down): the background colour, ANDed with the mask
// (right half), ORed with the picture (left half).
RasterImage MakeTransparentImage(const RasterImage& picture, COLORREF background);
// Every pixel becomes its nearest palette colour; black, grey 128, grey 192
// and white become button text, shadow, face and highlight.
RasterImage RecolourImage(const RasterImage& picture, const ImageColours& colours);
// On the background: the dark pixels in the highlight colour one pixel right
// and down, then in the shadow colour in place.
RasterImage MakeDisabledImage(const RasterImage& picture, const ImageColours& colours);

// The derived images of the flags, in the order transparent, recoloured,
// disabled, each on the result of the one before.
RasterImage ApplyImageFlags(RasterImage picture, UINT flags, const COLORREF* overrides);
