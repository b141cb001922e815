/*
 * Builds the key tables of the keyboard pages, decides what a key shows and does, and lays the
 * cells out on the screen. The current page and the latched Shift are not kept here: callers pass
 * them in with each question. What a key shows and what it types both rest on ApplyKeyboardCase
 * and UsLayoutCharacter, so the codes in the tables must match those two functions.
 */
#include "foundation/ui/keyboard_layout.h"

namespace {

KeyboardKey CodeKey(BYTE code, WORD label = 0, bool shift = false) {
  KeyboardKey k;
  k.keyCode = code;
  k.label = label;
  k.shift = shift;
  return k;
}

KeyboardKey UnicodeKey(DWORD ch) {
  KeyboardKey k;
  k.keyCode = kVkTypeUnicode;
  k.unicode = ch;
  return k;
}

KeyboardKey PageKey(int page) {
  KeyboardKey k;
  k.page = page;
  return k;
}

// The bottom row of the three 6 x 7 pages: three page keys, then Shift (or an
// empty cell), Space and Backspace.
void FillBottomRow(KeyboardPage& p, int pageA, int pageB, int pageC, bool withShift) {
  // In a grid of six columns index 36 is row 6, column 0, so these six keys fill the last row.
  p.keys[36] = PageKey(pageA);
  p.keys[37] = PageKey(pageB);
  p.keys[38] = PageKey(pageC);
  p.keys[39] = withShift ? CodeKey(kVkShift) : KeyboardKey{};
  p.keys[40] = CodeKey(kVkSpace);
  p.keys[41] = CodeKey(kVkBack);
}

void FillLetters(KeyboardPage& p) {
  for (int i = 0; i < 26; ++i) p.keys[static_cast<size_t>(i)] = CodeKey(static_cast<BYTE>('A' + i));
  for (int i = 0; i < 9; ++i) p.keys[static_cast<size_t>(26 + i)] = CodeKey(static_cast<BYTE>('1' + i));
  // Zero is set apart because it follows 9 on the keyboard but comes before 1 in character order.
  p.keys[35] = CodeKey('0');
  FillBottomRow(p, kKeyboardAccentsPage, kKeyboardSymbolsPage, kKeyboardNumbersPage, true);
}

void FillAccents(KeyboardPage& p) {
  size_t i = 0;
  // The range has 32 codes; with one skipped, 31 keys take indexes 0 to 30. U+0152 then lands on
  // 31, and 32 to 35 stay empty cells.
  for (char16_t ch = 0x00C0; ch <= 0x00DF; ++ch) {
    if (ch == 0x00D7) continue;  // the multiplication sign is no letter
    p.keys[i++] = UnicodeKey(ch);
  }
  p.keys[i] = UnicodeKey(0x0152);
  FillBottomRow(p, kKeyboardLettersPage, kKeyboardSymbolsPage, kKeyboardNumbersPage, true);
}

void FillSymbols(KeyboardPage& p) {
  static const char16_t kDigitSymbols[] = u"!@#$%^&*()";
  static const char kDigitCodes[] = "1234567890";
  // Each symbol is the shifted form of a digit key: "!" is the code of 1 pressed with the key's
  // own Shift, so it needs no latched Shift.
  for (size_t i = 0; i < 10; ++i) p.keys[i] = CodeKey(static_cast<BYTE>(kDigitCodes[i]), kDigitSymbols[i], true);
  p.keys[10] = CodeKey(189, u'-');
  p.keys[11] = CodeKey(187, u'=');
  p.keys[12] = CodeKey(189, u'_', true);
  p.keys[13] = CodeKey(187, u'+', true);
  p.keys[14] = CodeKey(186, u';');
  p.keys[15] = CodeKey(186, u':', true);
  p.keys[16] = CodeKey(222, u'\'');
  p.keys[17] = CodeKey(222, u'"', true);
  p.keys[18] = CodeKey(219, u'[');
  p.keys[19] = CodeKey(221, u']');
  p.keys[20] = CodeKey(220, u'\\');
  p.keys[21] = CodeKey(219, u'{', true);
  p.keys[22] = CodeKey(221, u'}', true);
  p.keys[23] = CodeKey(220, u'|', true);
  p.keys[24] = CodeKey(188, u',');
  p.keys[25] = CodeKey(190, u'.');
  p.keys[26] = CodeKey(191, u'/');
  p.keys[27] = CodeKey(188, u'<', true);
  p.keys[28] = CodeKey(190, u'>', true);
  p.keys[29] = CodeKey(191, u'?', true);
  p.keys[30] = CodeKey(192, u'`');
  p.keys[31] = CodeKey(192, u'~', true);
  FillBottomRow(p, kKeyboardAccentsPage, kKeyboardLettersPage, kKeyboardNumbersPage, false);
}

void FillNumbers(KeyboardPage& p) {
  static const char kDigits[] = "789456123";
  // The grid is four columns wide but the digits use three, so indexes 3, 7 and 11 stay empty. Row
  // 1, column 2 is index 6 and takes kDigits[5], the 6.
  for (size_t row = 0; row < 3; ++row)
    for (size_t col = 0; col < 3; ++col) p.keys[row * 4 + col] = CodeKey(static_cast<BYTE>(kDigits[row * 3 + col]));
  p.keys[12] = CodeKey('0');
  p.keys[13] = CodeKey(189, u'-');
  p.keys[14] = CodeKey(190, u'.');
  p.keys[16] = PageKey(kKeyboardAccentsPage);
  p.keys[17] = PageKey(kKeyboardSymbolsPage);
  p.keys[18] = PageKey(kKeyboardLettersPage);
  p.keys[19] = CodeKey(kVkBack);
}

}  // namespace

KeyboardPage LoadKeyboardPage(int page) {
  KeyboardPage p;
  p.page = page;
  p.columns = 6;
  p.rows = 7;
  switch (page) {
    case kKeyboardLettersPage: FillLetters(p); break;
    case kKeyboardAccentsPage: FillAccents(p); break;
    case kKeyboardSymbolsPage: FillSymbols(p); break;
    case kKeyboardNumbersPage:
      p.columns = 4;
      p.rows = 5;
      FillNumbers(p);
      break;
    default: break;
  }
  return p;
}

const char16_t* KeyboardPageLabel(int page) {
  switch (page) {
    case kKeyboardLettersPage: return u"ABC";
    case kKeyboardAccentsPage: return u"\u00E1\u00FC";
    case kKeyboardSymbolsPage: return u"!@#";
    case kKeyboardNumbersPage: return u"123";
    default: return u"";
  }
}

char16_t ApplyKeyboardCase(char16_t ch, bool shift) {
  // The tables store capitals, so Shift on means no change and Shift off does the conversion.
  if (shift) return ch;
  if (ch >= u'A' && ch <= u'Z') return static_cast<char16_t>(ch + 32);
  // The sharp s key gives y with diaeresis (U+00FF) without shift and the
  // sharp s with it: both letters can be typed, neither has a capital here.
  if (ch >= 0x00C0 && ch <= 0x00DF) return static_cast<char16_t>(ch + 32);
  if (ch == 0x0152) return 0x0153;
  return ch;
}

char16_t KeyFaceCharacter(const KeyboardKey& key, bool shift) {
  // A key that presses a key code shows what that press types: with its own
  // Shift the key of 9 shows "(", and with Shift latched the key of "-"
  // shows "_". A digit key shows its digit whatever the latched Shift, as
  // the letters page's digit row is labelled.
  if (key.page == 0 && key.unicode == 0 && key.keyCode != kVkTypeUnicode) {
    const bool digit = key.keyCode >= '0' && key.keyCode <= '9';
    const char16_t typed = UsLayoutCharacter(key.keyCode, key.shift || (shift && !digit));
    // Codes that type nothing (0), Backspace (8) and Space fail this test and fall through to the
    // label or the key code.
    if (typed > u' ') return typed;
  }
  char16_t ch = key.label != 0 ? static_cast<char16_t>(key.label)
                               : (key.keyCode == kVkTypeUnicode ? static_cast<char16_t>(key.unicode)
                                                                : static_cast<char16_t>(key.keyCode));
  return ApplyKeyboardCase(ch, shift);
}

KeyAction ResolveKeyAction(const KeyboardKey& key, bool shift) {
  KeyAction a;
  // This test must come first: a page key has key code 0 and would otherwise pass for an empty
  // cell.
  if (key.page != 0) {
    a.kind = KeyAction::kSwitchPage;
    a.page = key.page;
    return a;
  }
  if (key.keyCode == kVkShift) {
    a.kind = KeyAction::kToggleShift;
    return a;
  }
  // Handled before the key press below, since kVkTypeUnicode only marks the key and is not a code
  // to press.
  if (key.unicode != 0) {
    a.kind = KeyAction::kTypeCharacter;
    a.character = ApplyKeyboardCase(static_cast<char16_t>(key.unicode), shift);
    return a;
  }
  // Either Shift is enough: the "(" key presses 9 with Shift even when the latched Shift is off.
  a.withShift = shift || key.shift;
  a.keyCode = key.keyCode;
  // An empty cell presses nothing, but with shift on Shift is still pressed
  // and released.
  a.kind = (a.keyCode == 0 && !a.withShift) ? KeyAction::kNothing : KeyAction::kPressKey;
  return a;
}

char16_t UsLayoutCharacter(BYTE keyCode, bool shift) {
  if (keyCode >= 'A' && keyCode <= 'Z') return shift ? keyCode : static_cast<char16_t>(keyCode + 32);
  if (keyCode >= '0' && keyCode <= '9') {
    // Indexed by the digit's value, so the string starts with the symbol of 0: for 9 it gives
    // kShifted[9], the "(".
    static const char16_t kShifted[] = u")!@#$%^&*(";
    return shift ? kShifted[keyCode - '0'] : keyCode;
  }
  struct Pair {
    BYTE code;
    char16_t plain;
    char16_t shifted;
  };
  static const Pair kPunctuation[] = {
      {186, u';', u':'}, {187, u'=', u'+'}, {188, u',', u'<'},  {189, u'-', u'_'},  {190, u'.', u'>'},
      {191, u'/', u'?'}, {192, u'`', u'~'}, {219, u'[', u'{'}, {220, u'\\', u'|'}, {221, u']', u'}'},
      {222, u'\'', u'"'}, {kVkSpace, u' ', u' '}, {kVkBack, 8, 8},
  };
  for (const Pair& p : kPunctuation)
    if (p.code == keyCode) return shift ? p.shifted : p.plain;
  return 0;
}

void KeyboardGrid::CellRect(int row, int column, int out[4]) const {
  out[0] = left + column * cellWidth;
  out[1] = top + row * cellHeight;
  out[2] = out[0] + cellWidth;
  out[3] = out[1] + cellHeight;
}

bool KeyboardGrid::HitTest(int x, int y, int& row, int& column) const {
  // Guards the divisions below; a grid laid out with no columns or rows has cells of size 0.
  if (cellWidth <= 0 || cellHeight <= 0) return false;
  if (x < left || x >= right || y < top || y >= bottom) return false;
  column = (x - left) / cellWidth;
  row = (y - top) / cellHeight;
  return column < columns && row < rows;
}

void KeyboardKeyArea(const KeyboardGeometry& g, int out[4]) {
  out[0] = g.X(2);
  out[1] = g.Y(70);
  // The right margin is scaled and rounded down by itself, then subtracted. At a width of 300 it
  // is 600 / 240 = 2, giving 298, while X(238) would give 297.
  out[2] = g.clientWidth - (240 - 238) * g.clientWidth / 240;
  out[3] = g.clientHeight - (320 - 318) * g.clientHeight / 320;
}

KeyboardGrid LayoutKeyboardGrid(const KeyboardGeometry& geometry, int columns, int rows) {
  int area[4];
  KeyboardKeyArea(geometry, area);
  KeyboardGrid grid;
  grid.columns = columns;
  grid.rows = rows;
  // The cell size stays 0 here, so HitTest finds nothing in such a grid.
  if (columns <= 0 || rows <= 0) return grid;
  grid.cellWidth = (area[2] - area[0]) / columns;
  grid.cellHeight = (area[3] - area[1]) / rows;
  // Half of the pixels lost to rounding goes to the left, the rest to the right. At 240 x 320 with
  // six columns, 236 / 6 = 39 leaves 2 over, so left is 2 + 1 = 3 and right is 237.
  grid.left = area[0] + (area[2] - area[0] - grid.cellWidth * columns) / 2;
  grid.right = grid.left + grid.cellWidth * columns;
  grid.top = area[1] + (area[3] - area[1] - grid.cellHeight * rows) / 2;
  grid.bottom = grid.top + grid.cellHeight * rows;
  return grid;
}
