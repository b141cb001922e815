/*
 * Checks the keyboard's page tables, key faces, key actions and grid arithmetic without opening a
 * window. Typed joins ResolveKeyAction and UsLayoutCharacter, so the tests can compare what a key
 * shows with what a tap would type. Many expectations name keys by their index in reading order,
 * so moving a key in a page table means changing the numbers here too.
 */
#include "foundation/ui/keyboard_layout.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What tapping a key types into the text box, with the US layout standing in
// for the system's key events.
std::u16string Typed(const KeyboardKey& key, bool shift) {
  KeyAction a = ResolveKeyAction(key, shift);
  switch (a.kind) {
    case KeyAction::kTypeCharacter: return std::u16string(1, a.character);
    case KeyAction::kPressKey: {
      char16_t ch = UsLayoutCharacter(a.keyCode, a.withShift);
      // A code that types nothing gives an empty string, not a string holding a null character, so
      // it compares equal to u"".
      return ch ? std::u16string(1, ch) : std::u16string();
    }
    // Page keys, the Shift key and empty cells without shift put no text in the box.
    default: return std::u16string();
  }
}

TEST(KeyboardLayout, PagesHaveTheirGridsAndBottomRows) {
  struct Case {
    int page;
    int columns, rows;
    int pageKeys[3];     // indexes of the page keys
    int pageTargets[3];  // the pages they switch to
    int shiftIndex;      // -1: no Shift key
    int spaceIndex;      // -1: no Space key
    int backIndex;
  };
  // Each page links to the other three, so the targets never include the page itself. The numbers
  // page is the one with its own grid, which puts its last key at 4 * 5 - 1 = 19.
  const Case cases[] = {
      {1, 6, 7, {36, 37, 38}, {2, 3, 4}, 39, 40, 41},
      {2, 6, 7, {36, 37, 38}, {1, 3, 4}, 39, 40, 41},
      {3, 6, 7, {36, 37, 38}, {2, 1, 4}, -1, 40, 41},
      {4, 4, 5, {16, 17, 18}, {2, 3, 1}, -1, -1, 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    KeyboardPage p = LoadKeyboardPage(c.page);
    EXPECT_EQ(p.columns, c.columns);
    EXPECT_EQ(p.rows, c.rows);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p.keys[static_cast<size_t>(c.pageKeys[i])].page, c.pageTargets[i]);
    int shifts = 0, spaces = 0;
    for (int i = 0; i < c.columns * c.rows; ++i) {
      const KeyboardKey& k = p.keys[static_cast<size_t>(i)];
      if (k.keyCode == kVkShift) {
        ++shifts;
        // With a shiftIndex of -1 this fails for whatever Shift key turns up, as i is never
        // negative.
        EXPECT_EQ(i, c.shiftIndex);
      }
      if (k.keyCode == kVkSpace) {
        ++spaces;
        EXPECT_EQ(i, c.spaceIndex);
      }
    }
    // The count catches a missing key, which the index check inside the loop would not notice.
    EXPECT_EQ(shifts, c.shiftIndex < 0 ? 0 : 1);
    EXPECT_EQ(spaces, c.spaceIndex < 0 ? 0 : 1);
    EXPECT_EQ(p.keys[static_cast<size_t>(c.backIndex)].keyCode, kVkBack);
    // Keys beyond the page's grid are empty.
    for (int i = c.columns * c.rows; i < kKeyboardKeyCount; ++i) {
      const KeyboardKey& k = p.keys[static_cast<size_t>(i)];
      // None of the three values is negative in the tables, so a sum of 0 means all are 0. Only
      // the numbers page gets here, with indexes 20 to 41; the other pages fill all 42 cells.
      EXPECT_EQ(k.keyCode + k.page + static_cast<int>(k.unicode), 0) << i;
    }
  }
}

TEST(KeyboardLayout, AccentedPageSkipsTheMultiplicationSignAndEndsWithOe) {
  KeyboardPage p = LoadKeyboardPage(2);
  EXPECT_EQ(p.keys[0].unicode, 0x00C0u);
  EXPECT_EQ(p.keys[22].unicode, 0x00D6u);
  // U+00D8 is 24 past U+00C0 but sits at index 23, because the skipped sign leaves no gap in the
  // row of keys.
  EXPECT_EQ(p.keys[23].unicode, 0x00D8u);  // U+00D7 left out
  EXPECT_EQ(p.keys[30].unicode, 0x00DFu);
  EXPECT_EQ(p.keys[31].unicode, 0x0152u);
  for (int i = 32; i <= 35; ++i) EXPECT_EQ(p.keys[static_cast<size_t>(i)].keyCode, 0) << i;
  for (int i = 0; i <= 31; ++i) EXPECT_EQ(p.keys[static_cast<size_t>(i)].keyCode, kVkTypeUnicode) << i;
}

TEST(KeyboardLayout, LettersPageTypesLowerCaseUnlessShifted) {
  KeyboardPage p = LoadKeyboardPage(1);
  EXPECT_EQ(KeyFaceCharacter(p.keys[0], false), u'a');
  EXPECT_EQ(KeyFaceCharacter(p.keys[0], true), u'A');
  EXPECT_EQ(Typed(p.keys[0], false), u"a");
  EXPECT_EQ(Typed(p.keys[0], true), u"A");
  EXPECT_EQ(Typed(p.keys[25], false), u"z");
  // With shift on the digits type the shifted symbols, but still show the
  // digits.
  EXPECT_EQ(KeyFaceCharacter(p.keys[26], false), u'1');
  EXPECT_EQ(KeyFaceCharacter(p.keys[26], true), u'1');
  EXPECT_EQ(KeyFaceCharacter(p.keys[34], true), u'9');
  EXPECT_EQ(Typed(p.keys[26], false), u"1");
  EXPECT_EQ(Typed(p.keys[26], true), u"!");
  // Index 35 is the 0 key, the last of the digit row, whose shifted symbol is the first in the US
  // layout's digit string.
  EXPECT_EQ(Typed(p.keys[35], true), u")");
  EXPECT_EQ(Typed(p.keys[40], false), u" ");
  EXPECT_EQ(Typed(p.keys[41], false), u"\b");
}

TEST(KeyboardLayout, AccentedKeysFollowTheCaseRule) {
  KeyboardPage p = LoadKeyboardPage(2);
  struct Case {
    int index;
    char16_t plain;    // shift off
    char16_t shifted;  // shift on
  };
  const Case cases[] = {
      {0, 0x00E0, 0x00C0},   // À -> à
      {22, 0x00F6, 0x00D6},  // Ö -> ö
      {29, 0x00FE, 0x00DE},  // Þ -> þ
      {30, 0x00FF, 0x00DF},  // ÿ without shift, ß with it
      {31, 0x0153, 0x0152},  // Œ -> œ
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    // Face and typed text are checked apart because KeyFaceCharacter and ResolveKeyAction each
    // apply the case rule on their own.
    const KeyboardKey& k = p.keys[static_cast<size_t>(c.index)];
    EXPECT_EQ(KeyFaceCharacter(k, false), c.plain);
    EXPECT_EQ(KeyFaceCharacter(k, true), c.shifted);
    EXPECT_EQ(Typed(k, false), std::u16string(1, c.plain));
    EXPECT_EQ(Typed(k, true), std::u16string(1, c.shifted));
  }
}

TEST(KeyboardLayout, SymbolKeysTypeTheirLabels) {
  KeyboardPage p = LoadKeyboardPage(3);
  for (int i = 0; i < 32; ++i) {
    const KeyboardKey& k = p.keys[static_cast<size_t>(i)];
    SCOPED_TRACE(i);
    EXPECT_NE(k.label, 0);
    // The face comes from the key code and the key's own Shift before the label is considered, so
    // this proves that code and label agree. It holds with Shift off only: latched, the "-" key
    // shows "_".
    EXPECT_EQ(KeyFaceCharacter(k, false), k.label);
    EXPECT_EQ(Typed(k, false), std::u16string(1, static_cast<char16_t>(k.label)));
  }
}

// Every key that types a character shows that character, on every page,
// with Shift latched or not; only a digit key keeps its digit under a
// latched Shift (the letters page's digit row types the shifted symbols; the
// numbers page has no Shift).
TEST(KeyboardLayout, EveryKeyShowsWhatItTypes) {
  for (int page = 1; page <= 4; ++page) {
    const KeyboardPage p = LoadKeyboardPage(page);
    for (int i = 0; i < p.columns * p.rows; ++i) {
      const KeyboardKey& k = p.keys[static_cast<size_t>(i)];
      // These keys have no character face, so KeyFaceCharacter is not meant to be asked about
      // them.
      if (k.page != 0 || k.keyCode == 0 || k.keyCode == kVkShift || k.keyCode == kVkSpace || k.keyCode == kVkBack)
        continue;
      for (const bool shift : {false, true}) {
        SCOPED_TRACE(std::to_string(page) + " key " + std::to_string(i) + (shift ? " shifted" : ""));
        // The test of k.shift keeps the symbols page's "(" out of this exception: its code is 9,
        // but it shows and types "(" in both states.
        if (shift && !k.shift && k.keyCode >= '0' && k.keyCode <= '9') {
          EXPECT_EQ(KeyFaceCharacter(k, shift), static_cast<char16_t>(k.keyCode));
          continue;
        }
        EXPECT_EQ(std::u16string(1, KeyFaceCharacter(k, shift)), Typed(k, shift));
      }
    }
  }
}

TEST(KeyboardLayout, NumbersPageHasNoShiftOrSpace) {
  KeyboardPage p = LoadKeyboardPage(4);
  // The empty strings at 3, 7, 11 and 15 are the unused fourth column; those at 16 to 18 are page
  // keys, which type nothing.
  const char16_t* expected[] = {u"7", u"8", u"9", u"", u"4", u"5", u"6", u"", u"1", u"2",
                                u"3", u"", u"0", u"-", u".", u"", u"", u"", u"", u"\b"};
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Typed(p.keys[static_cast<size_t>(i)], false), expected[i]) << i;
}

TEST(KeyboardLayout, KeyActions) {
  KeyboardPage letters = LoadKeyboardPage(1);
  EXPECT_EQ(ResolveKeyAction(letters.keys[39], false).kind, KeyAction::kToggleShift);
  // Asked with shift on to show that a latched Shift does not turn a page key into a key press.
  KeyAction page = ResolveKeyAction(letters.keys[38], true);
  EXPECT_EQ(page.kind, KeyAction::kSwitchPage);
  EXPECT_EQ(page.page, 4);

  KeyboardKey empty;
  EXPECT_EQ(ResolveKeyAction(empty, false).kind, KeyAction::kNothing);
  // With shift on an empty cell still presses and releases Shift.
  KeyAction shifted = ResolveKeyAction(empty, true);
  EXPECT_EQ(shifted.kind, KeyAction::kPressKey);
  EXPECT_EQ(shifted.keyCode, 0);
  EXPECT_TRUE(shifted.withShift);
}

TEST(KeyboardLayout, GridOnTheReferenceScreen) {
  KeyboardGeometry g;  // 240 x 320
  int area[4];
  KeyboardKeyArea(g, area);
  EXPECT_EQ(area[0], 2);
  EXPECT_EQ(area[1], 70);
  EXPECT_EQ(area[2], 238);
  EXPECT_EQ(area[3], 318);

  KeyboardGrid six = LayoutKeyboardGrid(g, 6, 7);
  // 236 / 6 = 39 leaves 2 pixels and 248 / 7 = 35 leaves 3; half of each, rounded down, moves the
  // grid in by 1 from (2, 70).
  EXPECT_EQ(six.cellWidth, 39);
  EXPECT_EQ(six.cellHeight, 35);
  EXPECT_EQ(six.left, 3);
  EXPECT_EQ(six.top, 71);
  EXPECT_EQ(six.right, 237);
  EXPECT_EQ(six.bottom, 316);

  KeyboardGrid four = LayoutKeyboardGrid(g, 4, 5);
  // Four columns divide 236 exactly, so the grid keeps the area's left and right edges; only the
  // height, 248 / 5 = 49, leaves pixels over.
  EXPECT_EQ(four.cellWidth, 59);
  EXPECT_EQ(four.cellHeight, 49);
  EXPECT_EQ(four.left, 2);
  EXPECT_EQ(four.top, 71);
  EXPECT_EQ(four.right, 238);
  EXPECT_EQ(four.bottom, 316);
}

TEST(KeyboardLayout, HitTestFindsCellsInsideTheGridOnly) {
  KeyboardGrid grid = LayoutKeyboardGrid(KeyboardGeometry{}, 6, 7);
  struct Case {
    int x, y;
    bool hit;
    int row, column;
  };
  // The points lie on the edges: (41, 105) is the last pixel of the first cell, (42, 106) the
  // first of its diagonal neighbour, and (236, 315) the last of the grid. Right 237 and bottom 316
  // are already outside.
  const Case cases[] = {
      {3, 71, true, 0, 0},    {41, 105, true, 0, 0},  {42, 106, true, 1, 1},   {236, 315, true, 6, 5},
      {237, 200, false, 0, 0}, {2, 200, false, 0, 0}, {100, 70, false, 0, 0}, {100, 316, false, 0, 0},
  };
  for (const Case& c : cases) {
    int row = -1, column = -1;
    EXPECT_EQ(grid.HitTest(c.x, c.y, row, column), c.hit) << c.x << "," << c.y;
    if (c.hit) {
      EXPECT_EQ(row, c.row);
      EXPECT_EQ(column, c.column);
    }
  }
}

TEST(KeyboardLayout, GridStretchesToLargerScreens) {
  KeyboardGeometry g{480, 640};
  KeyboardGrid grid = LayoutKeyboardGrid(g, 6, 7);
  // The area here is (4, 140, 476, 636), so a cell is 472 / 6 = 78 wide and 496 / 7 = 70 high. The
  // bounds below only require the centred grid to stay inside it.
  EXPECT_EQ(grid.cellWidth, (476 - 4) / 6);
  EXPECT_EQ(grid.cellHeight, (636 - 140) / 7);
  EXPECT_GE(grid.left, 4);
  EXPECT_LE(grid.right, 476);
  EXPECT_GE(grid.top, 140);
  EXPECT_LE(grid.bottom, 636);
}

}  // namespace
