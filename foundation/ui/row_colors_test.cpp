/*
 * Checks which setting feeds each colour entry in both schemes, that the colours are copied when
 * the object is made, and how kind codes share entries. The fixture gives every colour setting
 * involved its own red value, so a wrong source shows up as a wrong number. The picker table is
 * tested without the fixture, since it needs no settings.
 */
#include "foundation/ui/row_colors.h"

#include <gtest/gtest.h>

#include "foundation/settings/settings_test_env.h"

namespace {

// Stated again here because the constant in the source file is private to it.
constexpr COLORREF kGrey = RGB(192, 192, 192);

class RowColorsTest : public SettingsTest {
 protected:
  void SetUp() override {
    // The base set-up runs first, so the values written below are the ones the tests see.
    SettingsTest::SetUp();
    // Every colour setting distinct, so each entry shows where it came from.
    CAppSettings& s = *GetAppSettings();
    s.m_display.m_BkPolyColor = RGB(1, 0, 0);
    s.m_display.m_BkLineColor = RGB(2, 0, 0);
    s.m_display.m_BkPointColor = RGB(3, 0, 0);
    s.m_boundaryDisplay.m_Color = RGB(4, 0, 0);
    s.m_boundaryDisplay.m_OffsetColor = RGB(5, 0, 0);
    s.m_pathDisplay.m_Color = RGB(6, 0, 0);
    s.m_pathDisplay.m_OffsetColor = RGB(7, 0, 0);
    s.m_pointDisplay.m_Color = RGB(8, 0, 0);
  }
};

struct SchemeCase {
  int kind;
  COLORREF main;
  COLORREF second;
};

// The kind is printed with each failure, since all cases of a scheme fail at the same source
// lines.
void ExpectScheme(const CRowColors& colours, std::initializer_list<SchemeCase> cases) {
  for (const SchemeCase& c : cases) {
    EXPECT_EQ(colours.GetTextColor(c.kind), c.main) << "kind " << c.kind;
    EXPECT_EQ(colours.GetBackColor(c.kind), c.second) << "kind " << c.kind;
  }
}

// Kinds 4 and 32 must read the same entry. Codes 0, 3 and 64 are unlisted and stay grey, though 3
// is the sum of two listed codes.
TEST_F(RowColorsTest, LoggingSchemeComesFromBoundaryPathAndPointSettings) {
  CRowColors colours(0);
  ExpectScheme(colours, {
                            {1, RGB(4, 0, 0), RGB(5, 0, 0)},
                            {2, RGB(6, 0, 0), RGB(7, 0, 0)},
                            {4, RGB(8, 0, 0), kGrey},
                            {32, RGB(8, 0, 0), kGrey},
                            {8, RGB(1, 0, 0), kGrey},
                            {16, RGB(0, 0, 0), kGrey},
                            {0, kGrey, kGrey},
                            {3, kGrey, kGrey},
                            {64, kGrey, kGrey},
                        });
}

// Type 1 stands for any code other than 0. Against the logging scheme only lines and points
// change; area, field and grid colours are the same in both.
TEST_F(RowColorsTest, BackgroundSchemeComesFromTheBackgroundSettings) {
  CRowColors colours(1);
  ExpectScheme(colours, {
                            {1, RGB(4, 0, 0), RGB(5, 0, 0)},
                            // Lines: the second colour equals the main colour.
                            {2, RGB(2, 0, 0), RGB(2, 0, 0)},
                            {4, RGB(3, 0, 0), kGrey},
                            {32, RGB(3, 0, 0), kGrey},
                            {8, RGB(1, 0, 0), kGrey},
                            {16, RGB(0, 0, 0), kGrey},
                            {0, kGrey, kGrey},
                            {3, kGrey, kGrey},
                            {64, kGrey, kGrey},
                        });
}

TEST_F(RowColorsTest, ColoursAreReadOnceWhenMade) {
  CRowColors colours(0);
  GetAppSettings()->m_pathDisplay.m_Color = RGB(9, 9, 9);
  EXPECT_EQ(colours.GetTextColor(2), RGB(6, 0, 0));
  // An object made after the change reads the new colour, which proves that the setting did change
  // and that the first object kept its copy.
  EXPECT_EQ(CRowColors(0).GetTextColor(2), RGB(9, 9, 9));
}

TEST_F(RowColorsTest, SettersShareEntriesBetweenKindsOfOneIndex) {
  CRowColors colours(0);
  // Writing through 32 returns entry 3, and the next line reads it back through 4.
  EXPECT_EQ(colours.SetTextColor(32, RGB(10, 20, 30)), 3);
  EXPECT_EQ(colours.GetTextColor(4), RGB(10, 20, 30));
  // Every unlisted code shares entry 0.
  EXPECT_EQ(colours.SetBackColor(64, RGB(1, 2, 3)), 0);
  EXPECT_EQ(colours.GetBackColor(3), RGB(1, 2, 3));
}

TEST(ColorPicker, TableCorners) {
  EXPECT_EQ(ColorPickerColour(0, 0), RGB(255, 128, 128));
  EXPECT_EQ(ColorPickerColour(6, 6), RGB(255, 255, 255));
  // Black is a real entry here, not the answer for a position outside the table.
  EXPECT_EQ(ColorPickerColour(5, 6), RGB(0, 0, 0));
  EXPECT_EQ(ColorPickerColour(1, 6), RGB(192, 192, 192));
  EXPECT_EQ(ColorPickerColour(5, 0), RGB(128, 64, 0));
  EXPECT_EQ(ColorPickerColour(6, 5), RGB(255, 0, 128));
}

// Numbers the 49 cells row by row, so 48 is row 6, column 6. Starting b at a + 1 compares each
// pair once and no cell with itself.
TEST(ColorPicker, AllColoursDistinct) {
  for (int a = 0; a < 49; ++a)
    for (int b = a + 1; b < 49; ++b)
      EXPECT_NE(ColorPickerColour(a / 7, a % 7), ColorPickerColour(b / 7, b % 7)) << a << " " << b;
}

}  // namespace
