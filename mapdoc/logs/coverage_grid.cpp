#include "mapdoc/logs/coverage_grid.h"

#include <algorithm>

int ClosedRingBounds(const MapPoint* ring, int limit, RECT& bounds) {
  bounds = RECT{0, 0, 0, 0};
  if (!ring || limit < 2) return 0;
  const MapPoint first = ring[0];
  LONG left = first.X, top = first.Y, right = first.X, bottom = first.Y;
  for (int i = 1; i < limit; ++i) {
    if (ring[i] == first) {
      bounds = RECT{left, top, right, bottom};
      return i + 1;
    }
    left = std::min<LONG>(left, ring[i].X);
    right = std::max<LONG>(right, ring[i].X);
    top = std::min<LONG>(top, ring[i].Y);
    bottom = std::max<LONG>(bottom, ring[i].Y);
  }
  return 0;
}

std::uint32_t CoverageBlockKey(MapPoint p) {
  std::uint32_t bx = static_cast<std::uint32_t>(p.X) / kCoverageBlockSize;
  std::uint32_t by = static_cast<std::uint32_t>(p.Y) / kCoverageBlockSize;
  return (bx & 0xFFFFu) | (by << 16);
}

void CoverageCellOf(MapPoint p, int& cx, int& cy) {
  cx = static_cast<int>((static_cast<std::uint32_t>(p.X) / kCoverageCellSize) % kCoverageCellsPerSide);
  cy = static_cast<int>((static_cast<std::uint32_t>(p.Y) / kCoverageCellSize) % kCoverageCellsPerSide);
}

MapPoint CoverageCellCentre(std::uint32_t blockKey, int cx, int cy) {
  std::int64_t bx = blockKey & 0xFFFFu, by = blockKey >> 16;
  return MapPoint{static_cast<std::int32_t>((bx * kCoverageCellsPerSide + cx) * kCoverageCellSize + 512),
                  static_cast<std::int32_t>((by * kCoverageCellsPerSide + cy) * kCoverageCellSize + 512)};
}

CCoverageGrid::~CCoverageGrid() { RemoveAll(); }

std::int32_t CCoverageGrid::Add(const MapPoint* ring, int limit, COLORREF colour) {
  RECT b;
  int count = ClosedRingBounds(ring, limit, b);
  if (count == 0) return m_largestHalfSize;
  std::int32_t hx = static_cast<std::int32_t>((static_cast<std::int64_t>(b.right) - b.left + 1) / 2);
  std::int32_t hy = static_cast<std::int32_t>((static_cast<std::int64_t>(b.bottom) - b.top + 1) / 2);
  MapPoint centre{static_cast<std::int32_t>(b.left + hx), static_cast<std::int32_t>(b.top + hy)};
  // Map coordinates are not negative; a stray negative point files at 0.
  centre.X = std::max(centre.X, 0);
  centre.Y = std::max(centre.Y, 0);
  std::unique_ptr<CCoverageBlock>& block = m_blocks[CoverageBlockKey(centre)];
  if (!block) block = std::make_unique<CCoverageBlock>();
  int cx, cy;
  CoverageCellOf(centre, cx, cy);
  auto item = std::make_unique<CCoverageItem>();
  item->count = count;
  item->points = std::make_unique<MapPoint[]>(count);
  std::copy(ring, ring + count, item->points.get());
  item->colour = colour;
  std::unique_ptr<CCoverageItem>& head = block->cells[cx * kCoverageCellsPerSide + cy];
  item->next = std::move(head);
  head = std::move(item);
  ++m_itemCount;
  m_largestHalfSize = std::max({m_largestHalfSize, hx, hy});
  return m_largestHalfSize;
}

void CCoverageGrid::FreeBlock(CCoverageBlock& block) {
  for (auto& head : block.cells) {
    // Unlink the chain one item at a time: a long chain must not recurse.
    while (head) head = std::move(head->next);
  }
}

void CCoverageGrid::RemoveAll() {
  for (auto& [key, block] : m_blocks) FreeBlock(*block);
  m_blocks.clear();
  m_itemCount = 0;
  m_largestHalfSize = 0;
}

const CCoverageItem* CCoverageGrid::GetCell(std::uint32_t blockKey, int cx, int cy) const {
  auto it = m_blocks.find(blockKey);
  if (it == m_blocks.end() || cx < 0 || cy < 0 || cx >= kCoverageCellsPerSide || cy >= kCoverageCellsPerSide)
    return nullptr;
  return it->second->cells[cx * kCoverageCellsPerSide + cy].get();
}
