/*
 * Checks that each edge comes from whichever rectangle reaches further, and that swapping the
 * arguments keeps left and bottom.
 */
#include "app/shell/app_helpers.h"

#include <gtest/gtest.h>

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
