/*
 * Precomputes, for every on/off combination of boom sections, which strips between distinct edges
 * are covered and how wide they are together, so that SectionWidth is a plain table lookup.
 * BuildSectionTables has to run first; it also marks the edge offsets stale, and the next
 * UpdateSectionOffsets converts them at its own position and keeps them until another build. All
 * of this state sits in g_sectionTables.
 */
#include "mapdoc/objects/boom_sections.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/containers/avl_tree.h"

CBoomSectionTables g_sectionTables;
std::int32_t g_logDisplayType = 1;

int LowestSetBit(std::uint32_t x) {
  if (x == 0) return -1;
  int bit = 0;
  // Skips empty low halves of 16, 8, 4, 2 and 1 bits; for x = 8 only steps 2 and 1 apply, giving
  // 3.
  for (int step = 16; step > 0; step /= 2) {
    std::uint32_t low = (1u << step) - 1u;
    if ((x & low) == 0) {
      x >>= step;
      bit += step;
    }
  }
  return bit;
}

void BuildSectionTables(int n, const std::int32_t* edges) {
  n = std::clamp(n, 0, kMaxBoomSections);
  if (!edges) n = 0;
  CBoomSectionTables& t = g_sectionTables;
  t.sectionCount = n;
  // Distinct edges, ascending, each with its index.
  std::vector<std::int32_t> distinct(edges, edges + 2 * n);
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  t.implementWidth = distinct.empty() ? 0.0 : static_cast<double>(distinct.back()) - distinct.front();
  t.edgePositions = distinct;
  t.edgeOffsets.assign(distinct.size(), 0);
  t.edgesStale = true;
  auto index = [&](std::int32_t value) {
    return static_cast<int>(std::lower_bound(distinct.begin(), distinct.end(), value) - distinct.begin());
  };
  const std::uint32_t masks = 1u << n;
  t.runs.assign(masks, 0);
  t.widths.assign(masks, 0);
  for (std::uint32_t m = 0; m < masks; ++m) {
    std::uint32_t runs = 0;
    for (int i = 0; i < n; ++i) {
      if (!(m & (1u << i))) continue;
      int a = index(edges[2 * i]), b = index(edges[2 * i + 1]);
      // Bits a .. b-1 (or b .. a-1): the order of the pair does not matter.
      // At most 30 distinct edges, so the shifts stay below 32.
      runs |= (~0u << b) ^ (~0u << a);
    }
    t.runs[m] = runs;
    std::int32_t width = 0;
    std::uint32_t left = runs;
    // Measures each unbroken run of strips once, so overlaps do not count twice: pairs (0, 300)
    // and (200, 500) give edges 0, 200, 300, 500 and runs 0b111, hence 500 and not 600.
    while (left) {
      int s = LowestSetBit(left);
      int e = LowestSetBit(~runs & (~0u << s));
      if (e < 0 || e >= static_cast<int>(distinct.size())) e = static_cast<int>(distinct.size()) - 1;
      width += std::abs(distinct[e] - distinct[s]);
      left &= ~((~0u << s) ^ (e >= 32 ? 0u : (~0u << e)));
    }
    t.widths[m] = width;
  }
}

void SetLogDisplayType(int type) { g_logDisplayType = type; }

void UpdateSectionOffsets(MapPoint p) {
  CBoomSectionTables& t = g_sectionTables;
  if (!t.edgesStale) return;
  for (std::size_t k = 0; k < t.edgePositions.size(); ++k) {
    MapPoint moved = p;
    GetMapProjection()->OffsetEast(moved, t.edgePositions[k] * 0.01, false);
    t.edgeOffsets[k] = moved.X - p.X;
  }
  t.edgesStale = false;
}

std::uint32_t SectionMask(std::int32_t switchState) {
  int n = g_sectionTables.sectionCount;
  return static_cast<std::uint32_t>(switchState) & ((1u << n) - 1u);
}

std::int32_t SectionWidth(std::int32_t switchState) {
  // Before the first build the mask is 0 and widths is empty, so this check yields 0.
  std::uint32_t m = SectionMask(switchState);
  return m < g_sectionTables.widths.size() ? g_sectionTables.widths[m] : 0;
}
