#include "foundation/containers/chunked_array.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Indices on both sides of every chunk boundary, up to well past the
// growing chunks, read back what was stored, and stored elements keep their
// addresses while the array grows.
TEST(ChunkedArray, IndexAcrossChunksAndStableAddresses) {
  CChunkedArray<std::int64_t> a;
  std::vector<const std::int64_t*> addresses;
  const int n = 40000;
  for (int i = 0; i < n; ++i) addresses.push_back(&a.Add(i * 3));
  ASSERT_EQ(a.GetCount(), n);
  for (int i : {0, 3, 4, 11, 12, 27, 28, 4091, 4092, 8187, 8188, 12283, 12284, n - 1}) {
    EXPECT_EQ(a[i], i * 3) << i;
    EXPECT_EQ(&a[i], addresses[static_cast<size_t>(i)]) << i;
  }
  std::int64_t sum = 0, expected = 0;
  for (std::int64_t v : a) sum += v;
  for (int i = 0; i < n; ++i) expected += i * 3;
  EXPECT_EQ(sum, expected);
  int runs = 0, seen = 0;
  a.ForEachRun([&](const std::int64_t* run, int count) {
    EXPECT_EQ(*run, seen * 3);
    ++runs, seen += count;
  });
  EXPECT_EQ(seen, n);
  EXPECT_EQ(runs, 11 + (n - 8188 + 4095) / 4096);
}

// Removing from the end and adding again reuses the kept chunk; copies are
// deep; elements with their own resources are destroyed with the array.
TEST(ChunkedArray, RemoveCopyAndOwnedElements) {
  CChunkedArray<std::string> a;
  EXPECT_EQ(a.First(), nullptr);
  EXPECT_EQ(a.Last(), nullptr);
  a.RemoveLast();  // nothing to remove
  for (int i = 0; i < 5; ++i) a.Add(std::string(40, static_cast<char>('a' + i)));
  const std::string* fifth = a.Last();
  a.RemoveLast();
  EXPECT_EQ(a.GetCount(), 4);
  EXPECT_EQ(a.Last()->front(), 'd');
  EXPECT_EQ(&a.Add("again"), fifth);  // the same slot
  CChunkedArray<std::string> copy(a);
  copy[0] = "changed";
  EXPECT_EQ(a[0], std::string(40, 'a'));
  EXPECT_EQ(copy[4], "again");
  CChunkedArray<std::string> moved(std::move(copy));
  EXPECT_EQ(moved.GetCount(), 5);
  EXPECT_EQ(copy.GetCount(), 0);
  a.RemoveAll();
  EXPECT_TRUE(a.IsEmpty());
  a.Add("fresh");
  EXPECT_EQ(*a.First(), "fresh");
}

}  // namespace
