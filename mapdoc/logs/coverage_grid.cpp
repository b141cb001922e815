/*
 * Files closed polygons by the cell that holds the centre of their bounds and draws the ones that
 * may show in a perspective view. Add measures a ring, stores it either as short steps or whole,
 * and puts it at the head of its cell's chain; Ring turns either form back into points. Because an
 * item can stick out of its cell, Draw3D searches a range widened by m_largestHalfSize, which Add
 * raises and only RemoveAll resets. Chain links are 1 + an index into m_items, so items are
 * dropped all together.
 */
#include "mapdoc/logs/coverage_grid.h"

#include <algorithm>
#include <utility>

#include "mapdoc/draw/view_3d.h"

// The scan ends at the first repeat of ring[0], so a ring whose second point equals its first
// closes at once with count 2.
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
  // For coordinates from 0 up, the block number is at most 8191 and fits its 16 bits. X =
  // 5,000,000 gives block 19, and CoverageCellOf gives cell 4882 % 256 = 18.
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
  // Halves are rounded up, so the box never reaches farther than hx or hy from its centre. Left
  // 1000 and right 1047 give hx = 24 and a centre at 1024, the first unit of cell 1.
  std::int32_t hx = static_cast<std::int32_t>((static_cast<std::int64_t>(b.right) - b.left + 1) / 2);
  std::int32_t hy = static_cast<std::int32_t>((static_cast<std::int64_t>(b.bottom) - b.top + 1) / 2);
  MapPoint centre{static_cast<std::int32_t>(b.left + hx), static_cast<std::int32_t>(b.top + hy)};
  // Map coordinates are not negative; a stray negative point files at 0.
  centre.X = std::max(centre.X, 0);
  // A negative value would turn into a huge unsigned one in CoverageBlockKey and name a block
  // beyond any that Draw3D searches.
  centre.Y = std::max(centre.Y, 0);
  std::unique_ptr<CCoverageBlock>& block = m_blocks[CoverageBlockKey(centre)];
  if (!block) block = std::make_unique<CCoverageBlock>();
  int cx, cy;
  CoverageCellOf(centre, cx, cy);

  CCoverageItem item;
  item.colour = colour;
  item.first = ring[0];
  bool kept = count <= 5;
  if (kept) {
    // Four points take all six steps; fewer leave steps[0] and [1] to the count.
    std::int16_t* step = count == 5 ? item.steps : item.steps + 2;
    if (count < 5) item.steps[0] = CCoverageItem::CountMark(count);
    // The closing point is left out, as Ring rebuilds it from the first.
    for (int k = 1; k + 1 < count && kept; ++k) {
      const std::int64_t dx = std::int64_t{ring[k].X} - ring[0].X, dy = std::int64_t{ring[k].Y} - ring[0].Y;
      // The lower limit keeps a real first step apart from the marks: a dx of -32765 equals
      // CountMark(4), and Ring would take four points for three. Such a ring is kept whole
      // instead.
      kept = dx >= CCoverageItem::kSmallestStep && dx <= CCoverageItem::kLargestStep &&
             dy >= CCoverageItem::kSmallestStep && dy <= CCoverageItem::kLargestStep;
      *step++ = static_cast<std::int16_t>(dx);
      *step++ = static_cast<std::int16_t>(dy);
    }
  }
  if (!kept) {
    const std::size_t need = static_cast<std::size_t>(count);
    // m_pieceUsed starts at kPointPiece, so the first whole ring always allocates. Earlier pieces
    // stay where they are when the vector grows, which keeps the pointers in m_wholeRings valid.
    if (m_pieceUsed + need > kPointPiece) {
      // A new piece; a ring longer than a piece gets one of its own size.
      m_pointPieces.push_back(std::make_unique_for_overwrite<MapPoint[]>(std::max(need, kPointPiece)));
      m_pieceUsed = 0;
    }
    MapPoint* points = m_pointPieces.back().get() + m_pieceUsed;
    m_pieceUsed = need > kPointPiece ? kPointPiece : m_pieceUsed + need;
    std::copy(ring, ring + count, points);
    // Clears steps the loop may have written before one fell out of range.
    item = CCoverageItem{};
    item.colour = colour;
    item.first = MapPoint{static_cast<std::int32_t>(m_wholeRings.size()), 0};
    item.steps[0] = CCoverageItem::kWholeRing;
    m_wholeRings.push_back(WholeRing{points, count});
  }
  std::uint32_t& head = block->CellHead(cx, cy);
  // The old head becomes the new item's link before the head moves on. In an empty cell of an
  // empty grid, the first item gets next 0 and head 1, a second there next 1 and head 2.
  item.next = head;
  m_items.Add(item);
  head = static_cast<std::uint32_t>(m_items.GetCount());
  m_largestHalfSize = std::max({m_largestHalfSize, hx, hy});
  return m_largestHalfSize;
}

// The result may point into scratch, so it holds only until scratch is reused or goes away.
const MapPoint* CCoverageGrid::Ring(const CCoverageItem& item, MapPoint (&scratch)[5], int& count) const {
  if (item.steps[0] == CCoverageItem::kWholeRing) {
    const WholeRing& whole = m_wholeRings[static_cast<std::size_t>(item.first.X)];
    count = whole.count;
    return whole.points;
  }
  count = 5;
  const std::int16_t* step = item.steps;
  // When no mark matches, steps[0] is a real step and the ring has four points before its closing
  // one.
  for (int c = 2; c < 5; ++c) {
    if (item.steps[0] == CCoverageItem::CountMark(c)) {
      count = c;
      step = item.steps + 2;
    }
  }
  scratch[0] = item.first;
  for (int k = 1; k + 1 < count; ++k, step += 2) scratch[k] = MapPoint{item.first.X + step[0], item.first.Y + step[1]};
  scratch[count - 1] = item.first;
  return scratch;
}

void CCoverageGrid::RemoveAll() {
  m_blocks.clear();
  m_items.RemoveAll();
  m_wholeRings.clear();
  m_pointPieces.clear();
  // Marks the missing piece as full, so the next whole ring allocates before m_pointPieces.back()
  // is used.
  m_pieceUsed = kPointPiece;
  m_largestHalfSize = 0;
}

const CCoverageItem* CCoverageGrid::GetCell(std::uint32_t blockKey, int cx, int cy) const {
  auto it = m_blocks.find(blockKey);
  if (it == m_blocks.end() || cx < 0 || cy < 0 || cx >= kCoverageCellsPerSide || cy >= kCoverageCellsPerSide)
    return nullptr;
  return ItemAt(it->second->Cell(cx, cy));
}

void CCoverageGrid::Draw3D(CPerspectiveView& view, bool filled) const {
  // The farthest an item can extend from its cell's centre along one axis: half a cell plus the
  // largest half-size. The diagonal gives twice the square, so a half-size of 50 makes reach 562
  // and the threshold -631,688.
  const std::int64_t reach = std::int64_t{m_largestHalfSize} + kCoverageCellSize / 2;
  // -2 × reach², which fits 64 bits for any reach below 2^31.
  const std::int64_t threshold = reach < 2'000'000'000 ? -2 * reach * reach : INT64_MIN;
  const RECT& g = view.GetGroundRect();
  const std::int64_t l = m_largestHalfSize;
  // Map coordinates are not negative: the range starts at 0 at the least.
  auto clampCoord = [](std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, INT32_MAX));
  };
  const MapPoint first{clampCoord(g.left - l), clampCoord(g.top - l)};
  const MapPoint last{clampCoord(g.right + l), clampCoord(g.bottom + l)};
  const std::uint32_t b0 = CoverageBlockKey(first), b1 = CoverageBlockKey(last);
  int c0x, c0y, c1x, c1y;
  CoverageCellOf(first, c0x, c0y);
  CoverageCellOf(last, c1x, c1y);
  const std::uint32_t bx0 = b0 & 0xFFFFu, by0 = b0 >> 16, bx1 = b1 & 0xFFFFu, by1 = b1 >> 16;

  LOGPEN pen{PS_SOLID, POINT{0, 0}, 0};
  LOGBRUSH brush{BS_SOLID, 0, 0};
  view.SelectBrushAndPen(filled ? &brush : nullptr, &pen);
  // Matches the black pen and brush just selected, so leading black items need no new selection.
  COLORREF current = 0;
  MapPoint scratch[5];
  // The blocks of the range, by x and then y; when the range holds more
  // blocks than exist, only those that exist are looked at.
  std::vector<std::pair<std::uint32_t, const CCoverageBlock*>> blocks;
  const std::uint64_t span = std::uint64_t{bx1 - bx0 + 1} * (by1 - by0 + 1);
  if (span > m_blocks.size()) {
    for (const auto& [key, block] : m_blocks) {
      const std::uint32_t bx = key & 0xFFFFu, by = key >> 16;
      if (bx >= bx0 && bx <= bx1 && by >= by0 && by <= by1) blocks.emplace_back(key, block.get());
    }
    // The map has no fixed order; sorting gives the same drawing order as the nested loops below.
    std::sort(blocks.begin(), blocks.end(), [](const auto& a, const auto& b) {
      return std::pair(a.first & 0xFFFFu, a.first >> 16) < std::pair(b.first & 0xFFFFu, b.first >> 16);
    });
  } else {
    for (std::uint32_t bx = bx0; bx <= bx1; ++bx)
      for (std::uint32_t by = by0; by <= by1; ++by) {
        auto it = m_blocks.find(bx | (by << 16));
        if (it != m_blocks.end()) blocks.emplace_back(it->first, it->second.get());
      }
  }
  for (const auto& [key, block] : blocks) {
    const std::uint32_t bx = key & 0xFFFFu, by = key >> 16;
    // Only blocks on the edge of the range are cut to its cells; blocks between are searched from
    // 0 to 255.
    const int cxFrom = bx == bx0 ? c0x : 0, cxTo = bx == bx1 ? c1x : kCoverageCellsPerSide - 1;
    const int cyFrom = by == by0 ? c0y : 0, cyTo = by == by1 ? c1y : kCoverageCellsPerSide - 1;
    for (int cx = cxFrom; cx <= cxTo; ++cx) {
      for (int cy = cyFrom; cy <= cyTo; ++cy) {
        const CCoverageItem* item = ItemAt(block->Cell(cx, cy));
        if (!item) continue;
        // One test settles the whole chain, since the threshold allows for the largest item in the
        // grid.
        if (view.DistanceToView(CoverageCellCentre(key, cx, cy)) < threshold) continue;
        for (; item; item = Next(*item)) {
          if (item->colour != current) {
            current = item->colour;
            pen.lopnColor = current;
            brush.lbColor = current;
            view.SelectBrushAndPen(filled ? &brush : nullptr, &pen);
          }
          int count = 0;
          const MapPoint* ring = Ring(*item, scratch, count);
          view.FillPolygon(ring, count, true);
        }
      }
    }
  }
}
