/*
 * Keeps two colours for each kind of map object in parallel arrays, with one function turning a
 * kind code into the index that all setters and getters use. The constructor copies the colours
 * out of the application settings, so later changes to the settings do not reach an existing
 * object. The colour picker's table is separate and shares no state with it.
 */
#include "foundation/ui/row_colors.h"

#include "foundation/settings/app_settings.h"

namespace {

constexpr COLORREF kUnsetGrey = RGB(192, 192, 192);

}  // namespace

CRowColors::CRowColors(int layerType) {
  // Grey goes in first because the schemes below leave gaps: entry 0 and the second colours of
  // points, fields and grids are not set by either.
  for (int i = 0; i < kEntries; ++i) m_text[i] = m_back[i] = kUnsetGrey;
  const CAppSettings& s = *GetAppSettings();
  if (layerType != 0) {
    SetTextColor(kObjectKindField, s.m_display.m_BkPolyColor);
    SetTextColor(kObjectKindLine, s.m_display.m_BkLineColor);
    SetTextColor(kObjectKindPoint, s.m_display.m_BkPointColor);
    SetTextColor(kObjectKindGrid, RGB(0, 0, 0));
    SetTextColor(kObjectKindArea, s.m_boundaryDisplay.m_Color);
    SetBackColor(kObjectKindArea, s.m_boundaryDisplay.m_OffsetColor);
    // In this scheme a line's second colour equals its main colour; the logging scheme has a
    // separate offset colour.
    SetBackColor(kObjectKindLine, s.m_display.m_BkLineColor);
  } else {
    SetTextColor(kObjectKindArea, s.m_boundaryDisplay.m_Color);
    SetTextColor(kObjectKindLine, s.m_pathDisplay.m_Color);
    SetTextColor(kObjectKindPoint, s.m_pointDisplay.m_Color);
    SetTextColor(kObjectKindGrid, RGB(0, 0, 0));
    SetBackColor(kObjectKindArea, s.m_boundaryDisplay.m_OffsetColor);
    SetBackColor(kObjectKindLine, s.m_pathDisplay.m_OffsetColor);
    SetTextColor(kObjectKindField, s.m_display.m_BkPolyColor);
  }
}

// The code is compared whole, not tested bit by bit: 3, which is area and line together, gives 0
// and not 1 or 2.
int CRowColors::IndexOfFlag(int kind) {
  switch (kind) {
    case kObjectKindArea: return 1;
    case kObjectKindLine: return 2;
    case kObjectKindPoint:
    case kObjectKindPoint2: return 3;
    case kObjectKindField: return 4;
    case kObjectKindGrid: return 5;
    default: return 0;
  }
}

// Returns the entry written. Codes that share an entry change together: setting 32 also changes 4,
// and setting an unlisted code such as 64 changes what every other unlisted code reads.
int CRowColors::SetTextColor(int kind, COLORREF colour) {
  int i = IndexOfFlag(kind);
  m_text[i] = colour;
  return i;
}

int CRowColors::SetBackColor(int kind, COLORREF colour) {
  int i = IndexOfFlag(kind);
  m_back[i] = colour;
  return i;
}

COLORREF CRowColors::GetTextColor(int kind) const { return m_text[IndexOfFlag(kind)]; }
COLORREF CRowColors::GetBackColor(int kind) const { return m_back[IndexOfFlag(kind)]; }

COLORREF ColorPickerColour(int row, int column) {
  // Rows 0 to 4 run from pale to dark in the same hue order and rows 5 and 6 hold in-between hues.
  // The last column holds greys, ending with black at (5, 6) and white at (6, 6).
  static const COLORREF kColours[kColorPickerRows][kColorPickerColumns] = {
      {RGB(255, 128, 128), RGB(255, 255, 128), RGB(128, 255, 128), RGB(128, 255, 255), RGB(128, 128, 255),
       RGB(255, 128, 255), RGB(224, 224, 224)},
      {RGB(255, 0, 0), RGB(255, 255, 0), RGB(0, 255, 0), RGB(0, 255, 255), RGB(0, 0, 255), RGB(255, 0, 255),
       RGB(192, 192, 192)},
      {RGB(192, 0, 0), RGB(192, 192, 0), RGB(0, 192, 0), RGB(0, 192, 192), RGB(0, 0, 192), RGB(192, 0, 192),
       RGB(160, 160, 160)},
      {RGB(128, 0, 0), RGB(128, 128, 0), RGB(0, 128, 0), RGB(0, 128, 128), RGB(0, 0, 128), RGB(128, 0, 128),
       RGB(128, 128, 128)},
      {RGB(64, 0, 0), RGB(64, 64, 0), RGB(0, 64, 0), RGB(0, 64, 64), RGB(0, 0, 64), RGB(64, 0, 64),
       RGB(64, 64, 64)},
      {RGB(128, 64, 0), RGB(64, 128, 0), RGB(0, 128, 64), RGB(0, 64, 128), RGB(64, 0, 128), RGB(128, 0, 64),
       RGB(0, 0, 0)},
      {RGB(255, 128, 0), RGB(128, 255, 0), RGB(0, 255, 128), RGB(0, 128, 255), RGB(128, 0, 255), RGB(255, 0, 128),
       RGB(255, 255, 255)},
  };
  // A position outside the table gives black, which a caller can't tell from the real black at (5,
  // 6).
  if (row < 0 || row >= kColorPickerRows || column < 0 || column >= kColorPickerColumns) return RGB(0, 0, 0);
  return kColours[row][column];
}
