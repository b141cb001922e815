/*
 * Pins down the number texts of cells with tables of values: how they are written, what remains
 * after rounding, and how typed text is read. The doubles are compared exactly, so a result must
 * be the very value that the literal names.
 */
#include "foundation/ui/grid/cell_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "testing/test_env.h"

namespace {

// The stored binary value decides the rounding, not the decimal literal, which is why 2.345 goes
// up and 2.675 goes down.
TEST(CellNumberTest, FormatsAsTheDevicePrintfDoes) {
  struct Case {
    double value;
    int decimals;
    const char16_t* text;
  };
  const Case cases[] = {
      {0.0, 2, u"0.00"},
      {2.345, 2, u"2.35"},        // 2.34500000000000019...
      {2.675, 2, u"2.67"},        // 2.67499999999999982...: below the half
      {0.125, 2, u"0.13"},        // an exact half: away from zero
      {-0.125, 2, u"-0.13"},
      {2.5, 0, u"3"},
      {0.5, 0, u"1"},
      {1.5, 0, u"2"},
      {-2.5, 0, u"-3"},
      {99.995, 2, u"100.00"},     // 99.99500000000000454...
      {1.005, 2, u"1.00"},        // 1.00499999999999989...
      {9.96, 1, u"10.0"},
      {0.0096, 1, u"0.0"},
      {-0.001, 2, u"-0.00"},
      {12345678.9, 0, u"12345679"},
      {0.1, 20, u"0.10000000000000001000"},  // 17 significant digits, then zeros
      {3.14159, -1, u"3.141590"},           // a negative count means 6
      {1e22, 1, u"10000000000000000000000.0"},
      {std::numeric_limits<double>::quiet_NaN(), 2, u"0.00"},
      {std::numeric_limits<double>::infinity(), 0, u"0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(FormatCellNumber(c.value, c.decimals), CString(c.text));
  }
}

TEST(CellNumberTest, RoundsToTheTextShown) {
  EXPECT_EQ(RoundCellNumber(2.345678, 2), 2.35);
  EXPECT_EQ(RoundCellNumber(0.125, 2), 0.13);
  EXPECT_EQ(RoundCellNumber(2.5, 0), 3.0);
  // The text in between is "-1.00", which reads back as -1.
  EXPECT_EQ(RoundCellNumber(-1.004, 2), -1.0);
  EXPECT_EQ(RoundCellNumber(7.6, 0), 8.0);
  EXPECT_EQ(RoundCellNumber(std::numeric_limits<double>::infinity(), 2), 0.0);
  EXPECT_EQ(RoundCellNumber(std::nan(""), 2), 0.0);
}

// Covers where reading stops. "0x10" ends at the "x" after a zero, "2e" keeps its mantissa, and
// "inf" has no digit to begin with. "1e999" is read whole but lies outside the range of a double,
// so it gives 0.
TEST(CellNumberTest, ReadsTheNumberAtTheStartOfATypedText) {
  struct Case {
    const char16_t* text;
    double value;
  };
  const Case cases[] = {
      {u"12,5", 12.0},  {u"  3.25kg", 3.25}, {u"-4", -4.0},  {u"+7.", 7.0},   {u".5", 0.5},
      {u"1e3", 1000.0}, {u"2e", 2.0},        {u"2e+", 2.0},  {u"abc", 0.0},   {u"", 0.0},
      {u"-", 0.0},      {u".", 0.0},         {u"1e999", 0.0}, {u"inf", 0.0},  {u"0x10", 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::ToUtf8(c.text));
    EXPECT_EQ(ReadCellNumber(c.text), c.value);
  }
  EXPECT_EQ(ReadCellNumber(nullptr), 0.0);
}

}  // namespace
