/*
 * Checks the recolouring palette and the image effects on pictures a few pixels large, so that
 * each expected pixel can be worked out by hand. The fixture puts known colours into the global
 * g_uiColours before a test and restores the old ones afterwards, which lets a test change single
 * colours freely. Recolouring goes through the palette: a pixel is matched to its nearest entry,
 * and the entries of the key colours are then swapped for the caller's colours. The later tests
 * combine the effects through ApplyImageFlags, where the order of the steps decides the result.
 */
#include "foundation/ui/image_effects.h"

#include <gtest/gtest.h>

#include <set>

#include "foundation/text/ui_colours.h"

namespace {

class ImageEffects : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = g_uiColours;
    g_uiColours = UiColours{RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128), RGB(255, 255, 255), RGB(0, 0, 0)};
  }
  void TearDown() override { g_uiColours = saved_; }
  UiColours saved_{};
};

TEST_F(ImageEffects, PaletteHoldsTheKeyColoursOnlyAtTheirEntries) {
  const auto& p = RecolourPalette();
  std::set<COLORREF> seen;
  for (int i = 0; i < 256; ++i) {
    COLORREF c = p[static_cast<size_t>(i)];
    if (c == RGB(128, 128, 128)) {
      EXPECT_EQ(i, 8);
    }
    if (c == RGB(192, 192, 192)) {
      EXPECT_EQ(i, 12);
    }
    if (c == RGB(255, 255, 255)) {
      EXPECT_EQ(i, 16);
    }
    // Entries 254 and 255 repeat the black of entry 0, so only the first 254 have to differ.
    if (i < 254) {
      EXPECT_TRUE(seen.insert(c).second) << "entry " << i << " repeats";
    }
  }
  EXPECT_EQ(p[0], RGB(0, 0, 0));
  // The greys rise by 16 for each entry: 15 gives 240. The next step would be 256, so entry 16
  // holds 255 instead.
  EXPECT_EQ(p[15], RGB(240, 240, 240));
  EXPECT_EQ(p[17], RGB(0, 0, 128));     // red and green 0, blue at the second level
  EXPECT_EQ(p[226], RGB(224, 224, 160));  // the last non-grey of the six levels
  EXPECT_EQ(p[227], RGB(64, 0, 0));
  EXPECT_EQ(p[253], RGB(255, 255, 64));
  EXPECT_EQ(p[254], RGB(0, 0, 0));
  EXPECT_EQ(p[255], RGB(0, 0, 0));
}

TEST_F(ImageEffects, NearestEntries) {
  struct Case {
    COLORREF colour;
    // -1 means that no index is given: the entry found must then hold exactly the colour asked
    // for.
    int entry;
  };
  const Case cases[] = {
      {RGB(0, 0, 0), 0},      {RGB(127, 127, 127), 8}, {RGB(128, 128, 128), 8}, {RGB(100, 100, 100), 6},
      {RGB(192, 192, 192), 12}, {RGB(255, 255, 255), 16}, {RGB(250, 250, 250), 16}, {RGB(255, 0, 0), -1},
  };
  const auto& p = RecolourPalette();
  for (const Case& c : cases) {
    int e = NearestPaletteEntry(c.colour);
    if (c.entry >= 0) {
      EXPECT_EQ(e, c.entry) << std::hex << c.colour;
    } else {
      EXPECT_EQ(p[static_cast<size_t>(e)], c.colour);  // exact palette colours map to themselves
    }
  }
}

// Each new colour has its own number, so a wrong slot shows at once. 127 is nearest to entry 8 and
// turns into the shadow like 128. 100 lands on entry 6, which is no key colour, and comes out as
// that entry's 96.
TEST_F(ImageEffects, RecolouringReplacesTheFourKeyColours) {
  RasterImage pic(6, 1);
  const COLORREF in[] = {RGB(0, 0, 0), RGB(128, 128, 128), RGB(127, 127, 127), RGB(192, 192, 192),
                         RGB(255, 255, 255), RGB(100, 100, 100)};
  for (int x = 0; x < 6; ++x) pic.At(x, 0) = PixelFromColorref(in[x]);
  ImageColours colours{RGB(1, 1, 1), RGB(2, 2, 2), RGB(3, 3, 3), RGB(4, 4, 4), RGB(5, 5, 5)};
  RasterImage out = RecolourImage(pic, colours);
  const COLORREF expected[] = {RGB(5, 5, 5), RGB(3, 3, 3), RGB(3, 3, 3), RGB(2, 2, 2), RGB(4, 4, 4), RGB(96, 96, 96)};
  for (int x = 0; x < 6; ++x) EXPECT_EQ(ColorrefFromPixel(out.At(x, 0)), expected[x]) << x;
}

TEST_F(ImageEffects, OverridesReplaceSingleUiColoursForOneLoad) {
  // The places follow ImageColours: background, face, shadow, highlight, button text.
  // kKeepUiColour leaves the colour from g_uiColours in force.
  const COLORREF overrides[5] = {kKeepUiColour, RGB(10, 20, 30), kKeepUiColour, kKeepUiColour, RGB(40, 50, 60)};
  ImageColours c = ResolveImageColours(overrides);
  EXPECT_EQ(c.background, RGB(255, 255, 255));
  EXPECT_EQ(c.face, RGB(10, 20, 30));
  EXPECT_EQ(c.shadow, RGB(128, 128, 128));
  EXPECT_EQ(c.buttonText, RGB(40, 50, 60));
  RasterImage pic(2, 1);
  pic.At(0, 0) = PixelFromColorref(RGB(192, 192, 192));
  pic.At(1, 0) = 0;
  RasterImage out = ApplyImageFlags(pic, kImageRecoloured, overrides);
  EXPECT_EQ(ColorrefFromPixel(out.At(0, 0)), RGB(10, 20, 30));
  EXPECT_EQ(ColorrefFromPixel(out.At(1, 0)), RGB(40, 50, 60));
}

TEST_F(ImageEffects, TransparentImageIsHalfAsWideAndShowsTheBackgroundUnderTheMask) {
  // Blue occurs in neither half of the picture, so a blue result can only come from the
  // background.
  g_uiColours.background = RGB(0, 0, 255);
  // An odd width: columns 0 to 19 are the picture, 20 to 39 the mask, and column 40 belongs to
  // neither.
  RasterImage pic(41, 1, 0);
  // Picture: pixel 0 red, pixel 1 black (transparent); mask: 0 black, 1 white.
  pic.At(0, 0) = PixelFromColorref(RGB(255, 0, 0));
  pic.At(20, 0) = 0;
  pic.At(21, 0) = 0xFFFFFF;
  RasterImage out = MakeTransparentImage(pic, GetBackgroundColour());
  EXPECT_EQ(out.width, 20);
  EXPECT_EQ(ColorrefFromPixel(out.At(0, 0)), RGB(255, 0, 0));
  EXPECT_EQ(ColorrefFromPixel(out.At(1, 0)), RGB(0, 0, 255));
}

TEST_F(ImageEffects, DisabledImageIsEmbossed) {
  // One dark pixel at (1, 1) of a white 4 x 4 picture.
  RasterImage pic(4, 4, 0xFFFFFF);
  pic.At(1, 1) = PixelFromColorref(RGB(100, 100, 100));
  ImageColours colours{RGB(1, 1, 1), RGB(2, 2, 2), RGB(3, 3, 3), RGB(4, 4, 4), RGB(5, 5, 5)};
  RasterImage out = MakeDisabledImage(pic, colours);
  EXPECT_EQ(ColorrefFromPixel(out.At(1, 1)), RGB(3, 3, 3));  // shadow in place
  EXPECT_EQ(ColorrefFromPixel(out.At(2, 2)), RGB(4, 4, 4));  // highlight shifted
  EXPECT_EQ(ColorrefFromPixel(out.At(0, 0)), RGB(1, 1, 1));  // background
  // A dark pixel in the last column or row has no shifted highlight.
  RasterImage edge(2, 2, 0xFFFFFF);
  // Shifted by one, this pixel would land on (2, 2), outside the picture.
  edge.At(1, 1) = 0;
  RasterImage e = MakeDisabledImage(edge, colours);
  EXPECT_EQ(ColorrefFromPixel(e.At(1, 1)), RGB(3, 3, 3));
  EXPECT_EQ(ColorrefFromPixel(e.At(0, 0)), RGB(1, 1, 1));
}

TEST_F(ImageEffects, FlagsApplyInOrderEachOnThePreviousResult) {
  g_uiColours.background = RGB(192, 192, 192);
  RasterImage pic(4, 1, 0);
  pic.At(0, 0) = 0;         // picture pixel 0 black, shows
  pic.At(1, 0) = 0;         // picture pixel 1 black, masked away
  pic.At(2, 0) = 0;         // mask 0 black
  pic.At(3, 0) = 0xFFFFFF;  // mask 1 white
  // Transparent then recoloured: black -> button text, background grey -> face.
  g_uiColours.face = RGB(9, 9, 9);
  g_uiColours.buttonText = RGB(7, 7, 7);
  // The masked pixel first takes the grey background 192, which recolouring then turns into the
  // face colour 9. In the opposite order it would stay 192.
  RasterImage out = ApplyImageFlags(pic, kImageTransparent | kImageRecoloured, nullptr);
  // Stops here on a wrong width, before pixels are read by position.
  ASSERT_EQ(out.width, 2);
  EXPECT_EQ(ColorrefFromPixel(out.At(0, 0)), RGB(7, 7, 7));
  EXPECT_EQ(ColorrefFromPixel(out.At(1, 0)), RGB(9, 9, 9));
}

}  // namespace
