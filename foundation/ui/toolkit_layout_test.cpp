/*
 * Checks the layout arithmetic against numbers worked out by hand, without opening a window.
 * Button rectangles and image sizes run from tables with one row for each combination tried; the
 * other tests call the functions directly. The chosen inputs sit on limits, odd remainders and
 * oversized content, where a changed comparison or rounding would show first.
 */
#include "foundation/ui/toolkit_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(CeLayout, ButtonsByFlagsAndScreen) {
  struct Case {
    int w, h;
    bool shortScreen;
    UINT flags;
    bool ok, cancel;
    LayoutRect okRect, cancelRect;
  };
  // In the first row Cancel spans 240 - 80 - 8 = 152 to 232, and OK ends at 240 - 96 = 144.
  const Case cases[] = {
      {240, 320, false, 3, true, true, {64, 282, 144, 312}, {152, 282, 232, 312}},
      {480, 640, false, 3, true, true, {304, 602, 384, 632}, {392, 602, 472, 632}},
      {240, 320, false, 1, true, false, {152, 282, 232, 312}, {}},  // OK alone ends 8 from the edge
      {240, 320, false, 2, false, true, {}, {152, 282, 232, 312}},
      {240, 320, false, 0, false, false, {}, {}},
      {320, 200, true, 3, true, true, {272, 176, 288, 192}, {296, 176, 312, 192}},  // OK's right edge 32 from the edge
  };
  for (const Case& c : cases) {
    CeButtonLayout l = LayoutCeButtons(c.w, c.h, c.shortScreen, c.flags);
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " flags " << c.flags);
    EXPECT_EQ(l.ok, c.ok);
    EXPECT_EQ(l.cancel, c.cancel);
    // A rectangle is compared only when the row expects its button.
    if (c.ok) {
      EXPECT_EQ(l.okRect, c.okRect);
    }
    if (c.cancel) {
      EXPECT_EQ(l.cancelRect, c.cancelRect);
    }
  }
}

TEST(CeLayout, SheetTabHeight) {
  // The button space is 30 + 15 = 45 here and 16 + 15 = 31 on the short screen below, hence 200 -
  // 31 = 169.
  EXPECT_EQ(CeSheetTabHeight(320, 0, false), 275);
  EXPECT_EQ(CeSheetTabHeight(320, 20, false), 255);
  EXPECT_EQ(CeSheetTabHeight(320, -10, false), 275);  // at most H - K
  EXPECT_EQ(CeSheetTabHeight(200, 0, true), 169);
}

TEST(CeLayout, RangeCheckTakesBothLimits) {
  EXPECT_TRUE(IsInDoubleRange(0, 0, 100));
  EXPECT_TRUE(IsInDoubleRange(100, 0, 100));
  EXPECT_FALSE(IsInDoubleRange(100.001, 0, 100));
  EXPECT_FALSE(IsInDoubleRange(-0.001, 0, 100));
  EXPECT_FALSE(IsInDoubleRange(std::numeric_limits<double>::quiet_NaN(), 0, 100));
}

TEST(ImageButtonLayout, SizeToImage) {
  struct Case {
    UINT flags;
    int size;
  };
  // Flag 2 cancels the raise, so 3 gives 26 like 0; flag 4 drops both allowances, so 5 leaves the
  // image's 24.
  const Case cases[] = {{0, 26}, {1, 27}, {2, 26}, {3, 26}, {4, 24}, {5, 24}};
  for (const Case& c : cases) {
    int w = 0, h = 0;
    ImageButtonSizeForImage(24, 24, c.flags, w, h);
    EXPECT_EQ(w, c.size) << c.flags;
    EXPECT_EQ(h, c.size) << c.flags;
  }
}

TEST(ImageButtonLayout, AlignmentRoundsTowardsZero) {
  LayoutRect inner{1, 1, 79, 29};  // 78 x 28
  // The spare size is 54 x 7; its halves, 27 and 3, are added to the corner at 1, 1.
  EXPECT_EQ(AlignContent(inner, 24, 21, HAlign::kCenter, VAlign::kCenter), (LayoutRect{28, 4, 52, 25}));
  EXPECT_EQ(AlignContent(inner, 24, 21, HAlign::kLeft, VAlign::kTop), (LayoutRect{1, 1, 25, 22}));
  EXPECT_EQ(AlignContent(inner, 24, 21, HAlign::kRight, VAlign::kBottom), (LayoutRect{55, 8, 79, 29}));
  // Content larger than the button: the centre shows (-63 / 2 = -31).
  LayoutRect small{1, 1, 15, 15};
  // Down the height, (14 - 28) / 2 = -7 puts the top at -6.
  EXPECT_EQ(AlignContent(small, 78, 28, HAlign::kCenter, VAlign::kCenter), (LayoutRect{-31, -6, 47, 22}));
}

TEST(MenuItemLayout, SizeAndMnemonic) {
  int w = 0, h = 0;
  MenuItemSize(40, 10, w, h);
  EXPECT_EQ(w, 64);
  // 10 + 3 = 13 is lifted to the minimum of 18, while the 23 below is already above it.
  EXPECT_EQ(h, 18);
  MenuItemSize(40, 20, w, h);
  EXPECT_EQ(h, 23);
  EXPECT_EQ(NormalizeMnemonic('b'), static_cast<UINT>('B'));
  EXPECT_EQ(NormalizeMnemonic('B'), static_cast<UINT>('B'));
  EXPECT_EQ(NormalizeMnemonic('1'), static_cast<UINT>('1'));
  EXPECT_EQ(NormalizeMnemonic(0xE4), 0xE4u);  // only a to z fold
}

}  // namespace
