/*
 * Checks the built-in pictures pixel by pixel, without a window, and then the lookup through added
 * providers. The picture tests call LoadBuiltInBitmap directly and so bypass the kept pictures;
 * only the last test goes through LoadBitmapResource, whose providers and pictures are shared by
 * the whole process.
 */
#include "foundation/ui/artwork.h"

#include <gtest/gtest.h>

#include "foundation/ui/image_effects.h"

namespace {

constexpr std::uint32_t kBlackPixel = 0x000000;
constexpr std::uint32_t kWhitePixel = 0xFFFFFF;
constexpr std::uint32_t kFacePixel = 0xC0C0C0;

TEST(Artwork, EveryNamedBitmapHasAPicture) {
  struct Case {
    UINT id;
    int width, height;
  };
  const Case cases[] = {
      {IDB_OK2_BIG, 78, 28},      {IDB_CANCEL_BIG, 78, 28},    {IDB_FOLDER_NEW_BTN, 26, 22},
      {IDB_FOLDER_DEL_BTN, 26, 22}, {IDB_KEY_SHIFT, 17, 17},    {IDB_KEY_BACKSPACE, 23, 15},
      {IDB_KEY_OK, 24, 20},        {IDB_KEY_CANCEL, 24, 20},     {IDB_PLUS, 16, 16},
      {IDB_MINUS, 16, 16},         {IDB_SCROLL_LEFT, 16, 16},    {IDB_SCROLL_RIGHT, 16, 16},
  };
  for (const Case& c : cases) {
    RasterImage img;
    ASSERT_TRUE(LoadBuiltInBitmap(c.id, img)) << c.id;
    EXPECT_EQ(img.width, c.width) << c.id;
    EXPECT_EQ(img.height, c.height) << c.id;
  }
  // Covers the seven icon pairs: the odd ids are pictures, the even ones their masks.
  for (UINT id = 28003; id <= 28016; ++id) {
    RasterImage img;
    ASSERT_TRUE(LoadBuiltInBitmap(id, img)) << id;
    EXPECT_EQ(img.width, kListIconSize);
    EXPECT_EQ(img.height, kListIconSize);
  }
  RasterImage none;
  EXPECT_FALSE(LoadBuiltInBitmap(12345, none));
  // The resource is found by the low 16 bits of the id.
  EXPECT_TRUE(LoadBuiltInBitmap(0x10000u | IDB_OK2_BIG, none));
  // 28 is the 12 ids of the table, the 14 icon pictures and masks, and the two check boxes.
  EXPECT_EQ(BuiltInBitmapIds().size(), 28u);
}

TEST(Artwork, ListIconsComeWithMatchingMasks) {
  for (UINT id = 28003; id <= 28015; id += 2) {
    RasterImage picture, mask;
    ASSERT_TRUE(LoadBuiltInBitmap(id, picture));
    ASSERT_TRUE(LoadBuiltInBitmap(id + 1, mask));
    int shown = 0;
    for (size_t i = 0; i < mask.pixels.size(); ++i) {
      ASSERT_TRUE(mask.pixels[i] == kBlackPixel || mask.pixels[i] == kWhitePixel) << id;
      // Where the mask is white the picture has to be black; the remaining pixels are counted as
      // shown.
      if (mask.pixels[i] == kWhitePixel) EXPECT_EQ(picture.pixels[i], kBlackPixel) << id << " pixel " << i;
      else ++shown;
    }
    // A clear icon covers a good part of its square.
    EXPECT_GT(shown, 15 * 15 / 3) << id;
  }
}

TEST(Artwork, ButtonPicturesKeepTheirColoursWhenRecoloured) {
  for (UINT id : {IDB_OK2_BIG, IDB_CANCEL_BIG, IDB_FOLDER_NEW_BTN, IDB_FOLDER_DEL_BTN, IDB_KEY_OK, IDB_KEY_CANCEL}) {
    RasterImage img;
    ASSERT_TRUE(LoadBuiltInBitmap(id, img));
    // Every colour is a palette colour, so recolouring moves only the face grey.
    const auto& palette = RecolourPalette();
    for (std::uint32_t p : img.pixels) {
      // A COLORREF holds red in its lowest byte while a pixel holds blue there, so the value is
      // converted before the palette is searched.
      COLORREF c = ColorrefFromPixel(p);
      // The nearest entry equals the colour itself only when the colour is in the palette, so any
      // blended or slightly changed shade fails here.
      ASSERT_EQ(palette[static_cast<size_t>(NearestPaletteEntry(c))], c) << id << " colour " << std::hex << p;
    }
    // The border is the face colour and the middle is not.
    EXPECT_EQ(img.At(0, 0), kFacePixel) << id;
    EXPECT_EQ(img.At(img.width - 1, img.height - 1), kFacePixel) << id;
    EXPECT_NE(img.At(img.width / 2, img.height / 2), kFacePixel) << id;
  }
}

TEST(Artwork, KeyboardPicturesAreBlackOnWhite) {
  for (UINT id : {IDB_KEY_SHIFT, IDB_KEY_BACKSPACE}) {
    RasterImage img;
    ASSERT_TRUE(LoadBuiltInBitmap(id, img));
    int black = 0;
    for (std::uint32_t p : img.pixels) {
      ASSERT_TRUE(p == kBlackPixel || p == kWhitePixel) << id;
      black += p == kBlackPixel;
    }
    // Guards against a blank picture, which would pass the two-colour check above.
    EXPECT_GT(black, 20) << id;
  }
}

// Compares the full id, so the load of 0x20000 + 40001 below succeeds only because
// LoadBitmapResource cuts the id to 16 bits first.
bool TestProvider(UINT id, RasterImage& out) {
  if (id != 40001) return false;
  out = RasterImage(3, 2, 0x123456);
  return true;
}

TEST(Artwork, OtherPartsAddTheirOwnResources) {
  RasterImage img;
  // Must run before the provider is added, as a registration lasts for the rest of the process.
  // The failed load is not remembered, so the same id is found afterwards.
  EXPECT_FALSE(LoadBitmapResource(40001, img));
  AddBitmapResourceProvider(TestProvider);
  AddBitmapResourceProvider(TestProvider);  // once is enough
  ASSERT_TRUE(LoadBitmapResource(0x20000u | 40001, img));
  EXPECT_EQ(img.width, 3);
  EXPECT_EQ(img.At(2, 1), 0x123456u);
  // The toolkit's own pictures come first.
  ASSERT_TRUE(LoadBitmapResource(IDB_OK2_BIG, img));
  EXPECT_EQ(img.width, 78);
  EXPECT_FALSE(LoadBitmapResource(40002, img));
}

}  // namespace
