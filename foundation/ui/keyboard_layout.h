// The on-screen keyboard's pages, key faces, key actions and grid geometry.
//
// Nothing here draws or needs a window: the keyboard dialog asks this module
// what each cell shows, where the cells lie and what a tapped key does.
#pragma once

#include <array>

#include "platform/types.h"

// One key of a keyboard page.
struct KeyboardKey {
  BYTE keyCode = 0;     // a virtual-key code; 1: type the Unicode character; 0 (with page 0): an empty cell
  WORD label = 0;       // the character drawn on the key; 0: draw the key code as a character
  bool shift = false;   // the key code is pressed with Shift held
  DWORD unicode = 0;    // the character typed for key code 1
  int page = 0;         // not 0: the key switches to that page
};

// Virtual-key codes used by the keyboard (the device's US layout).
constexpr BYTE kVkBack = 8;
constexpr BYTE kVkShift = 16;
constexpr BYTE kVkSpace = 32;
constexpr BYTE kVkTypeUnicode = 1;

// The pages: 1 letters, 2 accented letters, 3 symbols, 4 numbers.
constexpr int kKeyboardLettersPage = 1;
constexpr int kKeyboardAccentsPage = 2;
constexpr int kKeyboardSymbolsPage = 3;
constexpr int kKeyboardNumbersPage = 4;
constexpr int kKeyboardKeyCount = 42;

struct KeyboardPage {
  int page = 0;
  int columns = 0;
  int rows = 0;
  std::array<KeyboardKey, kKeyboardKeyCount> keys{};  // reading order, row by row
};

// The keys of a page (1 to 4); any other number gives an empty 6 x 7 page.
KeyboardPage LoadKeyboardPage(int page);

// The label a page key shows: "ABC", "áü", "!@#", "123"; empty for others.
const char16_t* KeyboardPageLabel(int page);

// The letter case rule of the keyboard: with shift off, "A" to "Z" and
// U+00C0 to U+00DE become lower case (+32) and U+0152 becomes U+0153; the
// sharp s U+00DF has no capital in this range and stays itself. With shift on
// the character is returned unchanged.
char16_t ApplyKeyboardCase(char16_t ch, bool shift);

// The character drawn on an ordinary key (not a page, Shift, Space, Backspace
// or empty key): the character it types with Shift latched or not; for a key
// without a typed character its label, else its key code, after the case rule.
char16_t KeyFaceCharacter(const KeyboardKey& key, bool shift);

// What a tapped key does.
struct KeyAction {
  enum Kind {
    kNothing,      // an empty cell without shift
    kToggleShift,  // the Shift key
    kSwitchPage,   // a page key: shift off, load `page`
    kTypeCharacter,  // send `character` to the text box as typed
    kPressKey,     // press `keyCode` (0: none), with Shift held when `withShift`
  };
  Kind kind = kNothing;
  int page = 0;
  char16_t character = 0;
  BYTE keyCode = 0;
  bool withShift = false;
};
KeyAction ResolveKeyAction(const KeyboardKey& key, bool shift);

// The character a virtual key types on the US layout, with or without Shift;
// 8 for Backspace, 0 for keys that type nothing (Shift, unknown codes).
char16_t UsLayoutCharacter(BYTE keyCode, bool shift);

// The keyboard's screen geometry. The reference layout is the 240 x 320
// screen: caption in (4, 4, 236, 20), key area (2, 70, 238, 318). On other
// screens the same layout is stretched to the dialog's client size.
struct KeyboardGeometry {
  int clientWidth = 240;
  int clientHeight = 320;
  // Scales a reference x or y (240 x 320) to this client.
  int X(int x) const { return x * clientWidth / 240; }
  int Y(int y) const { return y * clientHeight / 320; }
};

struct KeyboardGrid {
  int left = 0, top = 0, right = 0, bottom = 0;  // the grid's outer rectangle (half-open)
  int cellWidth = 0, cellHeight = 0;
  int columns = 0, rows = 0;

  // The cell rectangle of (row, column): left, top, right, bottom.
  void CellRect(int row, int column, int out[4]) const;
  // True when (x, y) lies in the grid; then row and column are set.
  bool HitTest(int x, int y, int& row, int& column) const;
};

// The key area (left, top, right, bottom) before centring.
void KeyboardKeyArea(const KeyboardGeometry& geometry, int out[4]);
// Cell width and height are the key area's size divided by the columns and
// rows, rounding down; the grid is then centred in the key area.
KeyboardGrid LayoutKeyboardGrid(const KeyboardGeometry& geometry, int columns, int rows);
