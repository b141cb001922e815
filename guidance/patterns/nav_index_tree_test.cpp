#include "guidance/patterns/nav_index_tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Keys are small numbers; the order looks only at the tens, so keys of one
// ten compare equal (like records of one grid cell).
int ByTens(navIndexKey a, navIndexKey b) {
  const auto ta = a / 10, tb = b / 10;
  return ta < tb ? -1 : ta > tb ? 1 : 0;
}
int Plain(navIndexKey a, navIndexKey b) { return a < b ? -1 : a > b ? 1 : 0; }

std::vector<navIndexKey> Range(navIndexTree& tree, navIndexKey low, navIndexKey high) {
  const int n = tree.findRange(low, high);
  return std::vector<navIndexKey>(tree.results(), tree.results() + n);
}

TEST(NavIndexTreeTest, EqualKeysShareANodeInInsertionOrder) {
  navIndexTree tree;
  EXPECT_FALSE(tree.insert(5));  // not initialised
  ASSERT_TRUE(tree.init(ByTens));
  EXPECT_EQ(tree.findRange(0, 1000), 0);
  for (navIndexKey k : {37, 12, 31, 55, 39, 10, 33}) ASSERT_TRUE(tree.insert(k));
  EXPECT_EQ(tree.nodeCount(), 7);
  EXPECT_EQ(Range(tree, 30, 30), (std::vector<navIndexKey>{37, 31, 39, 33}));
  EXPECT_EQ(Range(tree, 0, 1000), (std::vector<navIndexKey>{12, 10, 37, 31, 39, 33, 55}));
  EXPECT_EQ(Range(tree, 20, 49), (std::vector<navIndexKey>{37, 31, 39, 33}));
  EXPECT_TRUE(Range(tree, 60, 90).empty());
  tree.rebase(100);
  EXPECT_EQ(Range(tree, 130, 130), (std::vector<navIndexKey>{137, 131, 139, 133}));
  tree.clear();
  EXPECT_FALSE(tree.insert(5));
  EXPECT_EQ(tree.findRange(0, 100), 0);
}

TEST(NavIndexTreeTest, NodesComeInBlocksOfAThousand) {
  navIndexTree tree;
  ASSERT_TRUE(tree.init(Plain));
  for (navIndexKey k = 0; k < 1000; ++k) ASSERT_TRUE(tree.insert(k));
  EXPECT_EQ(tree.blockCount(), 1);
  ASSERT_TRUE(tree.insert(1000));
  EXPECT_EQ(tree.blockCount(), 2);
}

TEST(NavIndexTreeTest, SortedInsertionsStayBalanced) {
  for (bool ascending : {true, false}) {
    navIndexTree tree;
    ASSERT_TRUE(tree.init(Plain));
    const int n = 10000;
    for (int i = 0; i < n; ++i) ASSERT_TRUE(tree.insert(ascending ? i : n - 1 - i));
    EXPECT_LE(tree.depth(), static_cast<int>(1.44 * std::log2(n + 2.0)));
    const auto all = Range(tree, 0, n);
    ASSERT_EQ(all.size(), static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) ASSERT_EQ(all[i], static_cast<navIndexKey>(i));
    EXPECT_EQ(Range(tree, 500, 504), (std::vector<navIndexKey>{500, 501, 502, 503, 504}));
  }
  // An interleaved order takes the double rotations.
  navIndexTree tree;
  ASSERT_TRUE(tree.init(Plain));
  for (int i = 0; i < 4096; ++i) ASSERT_TRUE(tree.insert(static_cast<navIndexKey>((i * 2654435761u) % 100003u)));
  EXPECT_LE(tree.depth(), static_cast<int>(1.44 * std::log2(4098.0)));
  const auto all = Range(tree, 0, 200000);
  ASSERT_EQ(all.size(), 4096u);
  for (std::size_t i = 1; i < all.size(); ++i) ASSERT_LE(all[i - 1], all[i]);
}

}  // namespace
