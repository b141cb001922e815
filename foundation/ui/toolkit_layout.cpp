/*
 * Works out sizes and rectangles from plain numbers and keeps no state, so the functions can be
 * called in any order. The short-screen flag picks the image button size, and both the button
 * rectangles and the sheet's tab height follow from that size. A change to it therefore moves the
 * buttons and resizes the tabs together.
 */
#include "foundation/ui/toolkit_layout.h"

namespace {

constexpr int kMargin = 8;

}  // namespace

int CeImageButtonWidth(bool shortScreen) { return shortScreen ? 16 : 80; }
int CeImageButtonHeight(bool shortScreen) { return shortScreen ? 16 : 30; }
int CeSheetButtonSpace(bool shortScreen) { return CeImageButtonHeight(shortScreen) + 15; }

CeButtonLayout LayoutCeButtons(int width, int height, bool shortScreen, UINT flags) {
  const int w = CeImageButtonWidth(shortScreen), h = CeImageButtonHeight(shortScreen);
  CeButtonLayout layout;
  // OK takes Cancel's place unless the branch below moves it left.
  int okOffset = kMargin;
  if (flags & kCeCancelButton) {
    layout.cancel = true;
    layout.cancelRect = LayoutRect{width - w - kMargin, height - h - kMargin, width - kMargin, height - kMargin};
    // Cancel's width, its margin and a gap of 8: with 80-pixel buttons OK ends 96 from the right.
    okOffset = w + 16;
  }
  if (flags & kCeOkButton) {
    layout.ok = true;
    layout.okRect = LayoutRect{width - w - okOffset, height - h - kMargin, width - okOffset, height - kMargin};
  }
  return layout;
}

int CeSheetTabHeight(int screenHeight, int tabTop, bool shortScreen) {
  const int k = CeSheetButtonSpace(shortScreen);
  int h = screenHeight - k - tabTop;
  // Takes effect only for a negative tabTop: 320 high with top -10 gives 285, cut to 275.
  if (h > screenHeight - k) h = screenHeight - k;
  return h;
}

// A NaN value fails the first comparison.
bool IsInDoubleRange(double value, double minimum, double maximum) { return minimum <= value && !(value > maximum); }

bool ImageButtonIsRaised(UINT flags) {
  return (flags & kImageButtonRaised) && !(flags & (kImageButtonNoRaise | kImageButtonNoFrame));
}

void ImageButtonSizeForImage(int imageWidth, int imageHeight, UINT flags, int& width, int& height) {
  width = imageWidth;
  height = imageHeight;
  if (!(flags & kImageButtonNoFrame)) {
    width += 2;
    height += 2;
  }
  // The raised frame adds to the plain one: 24 becomes 26, then 27.
  if (ImageButtonIsRaised(flags)) {
    width += 1;
    height += 1;
  }
}

LayoutRect AlignContent(const LayoutRect& inner, int contentWidth, int contentHeight, HAlign h, VAlign v) {
  LayoutRect r = inner;
  switch (h) {
    case HAlign::kCenter:
      // Oversized content makes the spare size negative, so it sticks out on both sides.
      r.left += (inner.Width() - contentWidth) / 2;
      r.right = r.left + contentWidth;
      break;
    case HAlign::kRight: r.left = r.right - contentWidth; break;
    case HAlign::kLeft: r.right = r.left + contentWidth; break;
  }
  switch (v) {
    case VAlign::kCenter:
      r.top += (inner.Height() - contentHeight) / 2;
      r.bottom = r.top + contentHeight;
      break;
    case VAlign::kTop: r.bottom = r.top + contentHeight; break;
    case VAlign::kBottom: r.top = r.bottom - contentHeight; break;
  }
  return r;
}

UINT NormalizeMnemonic(UINT ch) { return (ch >= 'a' && ch <= 'z') ? ch - 32 : ch; }

void MenuItemSize(int textWidth, int textHeight, int& width, int& height) {
  width = textWidth + 24;
  height = textHeight + 3;
  if (height < 18) height = 18;
}
