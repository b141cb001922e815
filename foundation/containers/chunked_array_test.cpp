#include "foundation/containers/chunked_array.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// Arrays of large elements take their large chunks from the shared pool:
// interleaved arrays never share memory, a freed chunk serves the next array,
// and the pool's slabs go back to the system once their arrays are gone,
// but for the one that new blocks are cut from.
TEST(ChunkedArray, LargeChunksFromThePoolStayApartAndAreGivenBack) {
  struct Big {
    std::int64_t words[14];
  };
  const size_t slabsBefore = chunk_pool::SlabCount();
  auto fill = [](CChunkedArray<Big>& a, int n, std::int64_t tag) {
    for (int i = a.GetCount(), end = i + n; i < end; ++i) {
      Big b;
      for (auto& w : b.words) w = tag * 1000000 + i;
      a.Add(b);
    }
  };
  auto intact = [](const CChunkedArray<Big>& a, std::int64_t tag) {
    for (int i = 0; i < a.GetCount(); ++i)
      for (auto w : a[i].words)
        if (w != tag * 1000000 + i) return false;
    return true;
  };
  {
    std::vector<CChunkedArray<Big>> arrays(6);
    // Grown side by side, so that their chunks alternate in the slabs.
    for (int round = 0; round < 4; ++round)
      for (size_t k = 0; k < arrays.size(); ++k) fill(arrays[k], 2000, static_cast<std::int64_t>(k));
    EXPECT_GT(chunk_pool::SlabCount(), slabsBefore);
    for (size_t k = 0; k < arrays.size(); ++k) {
      EXPECT_EQ(arrays[k].GetCount(), 8000);
      EXPECT_TRUE(intact(arrays[k], static_cast<std::int64_t>(k))) << k;
    }
    // Every other array freed, then new ones fill the freed chunks.
    for (size_t k = 0; k < arrays.size(); k += 2) arrays[k].RemoveAll();
    for (size_t k = 0; k < arrays.size(); k += 2) fill(arrays[k], 5000, static_cast<std::int64_t>(k + 10));
    for (size_t k = 0; k < arrays.size(); ++k) EXPECT_TRUE(intact(arrays[k], static_cast<std::int64_t>(k % 2 ? k : k + 10))) << k;
  }
  EXPECT_LE(chunk_pool::SlabCount(), slabsBefore + 1);
  // An array that takes a block and gives it back, again and again, keeps
  // cutting it from that one slab.
  const size_t slabsNow = chunk_pool::SlabCount();
  for (int round = 0; round < 50; ++round) {
    CChunkedArray<Big> a;
    fill(a, 1000, round);
    a.ShrinkToFit();
    EXPECT_TRUE(intact(a, round));
  }
  EXPECT_LE(chunk_pool::SlabCount(), std::max<size_t>(slabsNow, 1));
}

// A complete array fits its last chunk to its elements and frees the chunks
// past them, at lengths on and around the chunk boundaries and past the
// growing chunks; adding after that grows it as before, also when a value
// added is one of its own elements, and after removals emptied the fitted
// chunk. Elements with their own resources survive every move.
TEST(ChunkedArray, ShrinkToFitAndGrowAgain) {
  for (int n : {0, 1, 3, 4, 5, 12, 13, 2043, 2044, 2045, 3600, 8188, 8189, 10000}) {
    CChunkedArray<std::string> a;
    for (int i = 0; i < n + 7; ++i) a.Add(std::to_string(i) + std::string(20, 'x'));
    for (int i = 0; i < 7; ++i) a.RemoveLast();  // leaves a kept chunk past the last element at some lengths
    a.ShrinkToFit();
    ASSERT_EQ(a.GetCount(), n);
    for (int i = 0; i < n; ++i) ASSERT_EQ(a[i], std::to_string(i) + std::string(20, 'x')) << n << " " << i;
    int seen = 0;
    a.ForEachRun([&](const std::string* run, int count) {
      for (int k = 0; k < count; ++k) EXPECT_EQ(run[k], std::to_string(seen + k) + std::string(20, 'x'));
      seen += count;
    });
    EXPECT_EQ(seen, n);
    if (n > 0) a.Add(a[n - 1]);  // its own element
    else a.Add("first");
    for (int i = n + 1; i < n + 5000; ++i) a.Add(std::to_string(i));
    EXPECT_FALSE(a.IsShrunk());
    if (n > 0) { EXPECT_EQ(a[n], a[n - 1]) << n; }
    EXPECT_EQ(a[n + 4998], std::to_string(n + 4998)) << n;
  }
  CChunkedArray<std::string> b;
  for (int i = 0; i < 6; ++i) b.Add(std::string(30, static_cast<char>('a' + i)));
  b.ShrinkToFit();
  EXPECT_TRUE(b.IsShrunk());
  b.RemoveLast();
  b.RemoveLast();  // the fitted chunk (elements 4 and 5) is empty now
  b.Add("again");
  EXPECT_EQ(b.GetCount(), 5);
  EXPECT_EQ(b[3], std::string(30, 'd'));
  EXPECT_EQ(b[4], "again");
  CChunkedArray<std::string> moved(std::move(b));
  moved.ShrinkToFit();
  CChunkedArray<std::string> copy(moved);
  EXPECT_EQ(copy[4], "again");
}

}  // namespace
