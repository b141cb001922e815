// The default colours of a map layer's objects and the colour picker's table.
#pragma once

#include "platform/types.h"

// Object kind codes that map objects report.
constexpr int kObjectKindArea = 1;    // boundaries
constexpr int kObjectKindLine = 2;    // paths
constexpr int kObjectKindPoint = 4;   // points (32 counts as 4)
constexpr int kObjectKindField = 8;   // field objects
constexpr int kObjectKindGrid = 16;   // grid objects
constexpr int kObjectKindPoint2 = 32;

// A main and a second colour per object kind, taken from the display settings
// when the layer is made: the logging scheme for layer type code 0, the
// background scheme for any other code.
class CRowColors {
 public:
  explicit CRowColors(int layerType);

  // The entry of a kind code: 1 area, 2 line, 3 point (4 and 32), 4 field,
  // 5 grid, 0 for every other code.
  static int IndexOfFlag(int kind);

  int SetTextColor(int kind, COLORREF colour);
  int SetBackColor(int kind, COLORREF colour);
  COLORREF GetTextColor(int kind) const;
  COLORREF GetBackColor(int kind) const;

 private:
  static constexpr int kEntries = 6;
  COLORREF m_text[kEntries];
  COLORREF m_back[kEntries];
};

// The colour picker's 7 x 7 colours, by row and column.
constexpr int kColorPickerRows = 7;
constexpr int kColorPickerColumns = 7;
COLORREF ColorPickerColour(int row, int column);
