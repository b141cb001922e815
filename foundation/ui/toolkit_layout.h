// The layout arithmetic of the toolkit's dialogs and controls, apart from
// any window: where the standard OK and Cancel image buttons go, how a
// sheet's tab control is fitted, how an image button sizes and aligns its
// content, how big an owner-drawn menu entry is and which letter selects it,
// and the range check of dialog numbers.
#pragma once

#include "platform/types.h"

struct LayoutRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  friend bool operator==(const LayoutRect&, const LayoutRect&) = default;
};

// Button flags of a full-screen dialog.
constexpr UINT kCeOkButton = 1;
constexpr UINT kCeCancelButton = 2;

// Command id of the standard OK image button, and its pictures.
constexpr UINT kCeOkCommand = 9901;
constexpr UINT kCeCancelCommand = 2;

// The image buttons: 80 x 30 on a normal screen, 16 x 16 on a short one.
int CeImageButtonWidth(bool shortScreen);
int CeImageButtonHeight(bool shortScreen);
// Space kept below a sheet's tab control: the button height + 15.
int CeSheetButtonSpace(bool shortScreen);

struct CeButtonLayout {
  bool ok = false;
  bool cancel = false;
  LayoutRect okRect;
  LayoutRect cancelRect;
};
// The buttons in an area of width x height: Cancel at the lower right 8
// pixels from both edges; OK to its left (right edge at width + 16 from the
// right), or in Cancel's place when alone.
CeButtonLayout LayoutCeButtons(int width, int height, bool shortScreen, UINT flags);

// The height of a sheet's tab control whose top is at `tabTop`:
// H - K - top, but at most H - K (K: the button space).
int CeSheetTabHeight(int screenHeight, int tabTop, bool shortScreen);

// The range check of a number typed into a dialog: both limits pass; a value
// that is not a number fails.
bool IsInDoubleRange(double value, double minimum, double maximum);

// ---- image buttons ---------------------------------------------------------------

// Drawing flags.
constexpr UINT kImageButtonRaised = 1;    // raised 3D frame, unless 2 or 4 is set
constexpr UINT kImageButtonNoRaise = 2;   // suppresses the raised frame
constexpr UINT kImageButtonNoFrame = 4;   // no frame and no frame allowance

bool ImageButtonIsRaised(UINT flags);
// The size of a button sized to its image: + 2 unless flag 4, + 1 more with
// the raised frame.
void ImageButtonSizeForImage(int imageWidth, int imageHeight, UINT flags, int& width, int& height);

// Alignment of a button's content (from its style): horizontally left, right
// or centred; vertically top, bottom or centred.
enum class HAlign { kLeft, kCenter, kRight };
enum class VAlign { kTop, kCenter, kBottom };
// The content's rectangle inside `inner`: centred moves by half the spare
// size (rounded towards zero).
LayoutRect AlignContent(const LayoutRect& inner, int contentWidth, int contentHeight, HAlign h, VAlign v);

// ---- owner-drawn menu entries ---------------------------------------------------------

// The mnemonic as stored: "a" to "z" in upper case, anything else as given.
UINT NormalizeMnemonic(UINT ch);
// The entry's size for a text of the given size: width + 24, height + 3 but
// at least 18.
void MenuItemSize(int textWidth, int textHeight, int& width, int& height);
