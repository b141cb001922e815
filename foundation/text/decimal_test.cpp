#include "foundation/text/decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

TEST(ParseDecimalTest, TableOfTexts) {
  struct Case {
    const char16_t* text;
    double expected;
  };
  const Case cases[] = {
      {u"12.5", 12.5},
      {u"-0.75", -0.75},
      {u"0.75-", -0.75},        // a minus after the digits
      {u"1,234.5", 1234.5},     // the comma is skipped
      {u"1.2.3", 1.23},         // every digit after the first point is a fraction digit
      {u"1e3", 13.0},           // no exponent form
      {u"abc", 0.0},
      {u"", 0.0},
      {u"  42 m", 42.0},
      {u"--5", -5.0},           // several minus signs negate once
      {u"+7", 7.0},
      {u".5", 0.5},
      {u"3.", 3.0},
      {u"0012.0500", 12.05},
      {u"1 000,5", 10005.0},    // a decimal comma is no point
      {u"\u0661\u0662", 0.0},   // only ASCII digits count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    EXPECT_DOUBLE_EQ(ParseDecimal(c.text), c.expected);
  }
}

TEST(ParseDecimalTest, SignOfZero) {
  const double minusOnly = ParseDecimal(u"-");
  EXPECT_EQ(minusOnly, 0.0);
  EXPECT_TRUE(std::signbit(minusOnly));
  EXPECT_FALSE(std::signbit(ParseDecimal(u"")));
  EXPECT_FALSE(std::signbit(ParseDecimal(nullptr)));
}

TEST(ParseDecimalTest, OneDivisionByThePowerOfTen) {
  // 0.1 + 0.2 style drift must not appear: 123456789 / 10^6 exactly as one division.
  EXPECT_EQ(ParseDecimal(u"123.456789"), 123456789.0 / 1e6);
  EXPECT_EQ(ParseDecimal(u"0.3"), 3.0 / 10.0);
}

TEST(RoundToDecimalsByTextTest, TableOfValues) {
  struct Case {
    double value;
    int decimals;
    double expected;
  };
  const Case cases[] = {
      {2.345678, 2, 2.35},
      {-1.004, 2, -1.0},
      {7.6, 0, 8.0},
      {7.4, 0, 7.0},
      {-7.6, 0, -8.0},
      {0.125, 2, 0.13},     // an exact half rounds away from zero, as the device prints it
      {1234567.891, 1, 1234567.9},
      {2.5, 3, 2.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    double v = c.value;
    RoundToDecimalsByText(v, c.decimals);
    EXPECT_DOUBLE_EQ(v, c.expected);
  }
}

}  // namespace
