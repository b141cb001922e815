#include "app/shell/app_helpers.h"

#include <gtest/gtest.h>

TEST(IncrementAlphanumericTest, CarriesLikeAnOdometer) {
  const struct {
    const char16_t* before;
    const char16_t* after;
  } cases[] = {
      {u"A9", u"B0"},   {u"z", u"aa"},        {u"99", u"100"},          {u"Z-9", u"AA-0"},
      {u"L9", u"M0"},   {u"ab", u"ac"},       {u"7", u"8"},             {u"-", u"-"},
      {u"", u""},       {u"ZZZZZZZZZ", u"AAAAAAAAA"},                   {u"9zZ", u"10aA"},
      {u"T-12a", u"T-12b"}, {u"é9", u"1é0"},
  };
  for (const auto& c : cases) {
    CString text(c.before);
    IncrementAlphanumeric(text);
    EXPECT_EQ(text, CString(c.after));
  }
}

TEST(RectUnionTest, HoldsBothRectangles) {
  const RECT a{10, 20, 30, 40}, b{-5, 25, 12, 60};
  const RECT u = RectUnion(a, b);
  EXPECT_EQ(u.left, -5);
  EXPECT_EQ(u.top, 20);
  EXPECT_EQ(u.right, 30);
  EXPECT_EQ(u.bottom, 60);
  const RECT v = UnionOfRects(b, a);
  EXPECT_EQ(v.left, u.left);
  EXPECT_EQ(v.bottom, u.bottom);
}
