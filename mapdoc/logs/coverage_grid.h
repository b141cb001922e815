// CCoverageGrid: the ground that logging has covered, as coloured polygons
// filed by the cell (1024 x 1024 map units) that holds the centre of their
// bounding box. Cells are grouped in blocks of 256 x 256 cells, and a
// block's cells in tiles of 16 x 16, both made only where something was
// filed (a far-off fix costs a block's table and one tile, a few KB), so the
// perspective view can visit just the cells near what it shows.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "foundation/containers/chunked_array.h"
#include "platform/gdi/gdi.h"
#include "positioning/coords/map_projection.h"

class CPerspectiveView;

constexpr std::int32_t kCoverageCellSize = 1024;
constexpr int kCoverageCellsPerSide = 256;
constexpr std::int32_t kCoverageBlockSize = kCoverageCellSize * kCoverageCellsPerSide;

// One covered strip or square, 28 bytes. A ring of up to four points
// before its closing one, all within 32,764 map units of the first (every
// swath strip of a pass, every point's square, a strip of no width), keeps
// its first point and the steps to the others: six steps for four points,
// or, for fewer, the count's mark in steps[0] and the steps from steps[2]
// on. Any other ring is kept whole beside the items, and its item holds
// kWholeRing in steps[0] and the ring's index in first.X. Items live in the
// grid, which hands out their rings (CCoverageGrid::Ring) and their cells'
// chains (CCoverageGrid::Next).
struct CCoverageItem {
  static constexpr std::int16_t kWholeRing = INT16_MIN;
  // steps[0] of a ring of `count` points (closing one included), 2 to 4.
  static constexpr std::int16_t CountMark(int count) { return static_cast<std::int16_t>(INT16_MIN - 1 + count); }
  static constexpr std::int32_t kLargestStep = INT16_MAX;
  static constexpr std::int32_t kSmallestStep = INT16_MIN + 4;  // above every mark
  std::uint32_t next = 0;  // 1 + the grid's index of the next (older) item of the cell; 0 none
  COLORREF colour = 0;
  MapPoint first{0, 0};
  std::int16_t steps[6] = {};  // x then y of each further point less the first
};

constexpr int kCoverageTileSide = 16;
constexpr int kCoverageTilesPerSide = kCoverageCellsPerSide / kCoverageTileSide;

// The chains of 256 x 256 cells, in tiles of 16 x 16 made when a cell of
// theirs first takes an item. A cell holds 1 + the index of its newest item,
// 0 when it has none.
struct CCoverageBlock {
  using Tile = std::uint32_t[kCoverageTileSide * kCoverageTileSide];
  std::unique_ptr<Tile[]> tiles[kCoverageTilesPerSide * kCoverageTilesPerSide];

  // The newest item of a cell (0 to 255 each way), as above.
  std::uint32_t Cell(int cx, int cy) const {
    const auto& tile = tiles[cx / kCoverageTileSide * kCoverageTilesPerSide + cy / kCoverageTileSide];
    return tile ? tile[0][cx % kCoverageTileSide * kCoverageTileSide + cy % kCoverageTileSide] : 0;
  }
  // The head of a cell's chain, its tile made (all empty) when missing.
  std::uint32_t& CellHead(int cx, int cy) {
    auto& tile = tiles[cx / kCoverageTileSide * kCoverageTilesPerSide + cy / kCoverageTileSide];
    if (!tile) tile = std::make_unique<Tile[]>(1);
    return tile[0][cx % kCoverageTileSide * kCoverageTileSide + cy % kCoverageTileSide];
  }
};

// The count of a closed ring (up to and including the repeat of its first
// point) and its inclusive bounds over the points before the closing one;
// count 0 when the ring never closes within `limit` points.
int ClosedRingBounds(const MapPoint* ring, int limit, RECT& bounds);

// Block key, block and cell coordinates of a map point.
std::uint32_t CoverageBlockKey(MapPoint p);
void CoverageCellOf(MapPoint p, int& cx, int& cy);
MapPoint CoverageCellCentre(std::uint32_t blockKey, int cx, int cy);

class CCoverageGrid {
 public:
  CCoverageGrid() = default;
  ~CCoverageGrid();
  CCoverageGrid(const CCoverageGrid&) = delete;
  CCoverageGrid& operator=(const CCoverageGrid&) = delete;

  // Files a copy of the closed ring (first point repeated, at most `limit`
  // points read) in the colour; the new largest half-size. A ring that does
  // not close is refused and leaves the grid as it was.
  std::int32_t Add(const MapPoint* ring, int limit, COLORREF colour);
  void RemoveAll();
  // Draws the items of the cells that may reach the view: the cells of the
  // view's ground rectangle widened by the largest half-size, less those
  // whose centre lies farther outside the ground quadrilateral than an item
  // can reach. Each item is outlined in its colour, and filled in it when asked.
  void Draw3D(CPerspectiveView& view, bool filled) const;

  std::int32_t GetLargestHalfSize() const { return m_largestHalfSize; }
  std::size_t GetBlockCount() const { return m_blocks.size(); }
  std::size_t GetItemCount() const { return static_cast<std::size_t>(m_items.GetCount()); }
  // The first (newest) item of a cell, or null; creates no block.
  const CCoverageItem* GetCell(std::uint32_t blockKey, int cx, int cy) const;
  // The next (older) item of the same cell, or null.
  const CCoverageItem* Next(const CCoverageItem& item) const { return ItemAt(item.next); }
  // The ring of an item, its closing point included, and its count: a
  // four-cornered one written into `scratch`, any other the grid's own copy.
  const MapPoint* Ring(const CCoverageItem& item, MapPoint (&scratch)[5], int& count) const;
  // Visits every item, block by block and cell by cell, newest first.
  template <class F>
  void ForEachItem(F&& visit) const {
    for (const auto& [key, block] : m_blocks)
      for (int cx = 0; cx < kCoverageCellsPerSide; ++cx)
        for (int cy = 0; cy < kCoverageCellsPerSide; ++cy)
          for (const CCoverageItem* item = ItemAt(block->Cell(cx, cy)); item; item = Next(*item)) visit(*item);
  }

 private:
  // The item of a cell's or an item's link (1 + index), or null for 0.
  const CCoverageItem* ItemAt(std::uint32_t link) const {
    return link ? &m_items[static_cast<int>(link - 1)] : nullptr;
  }

  std::int32_t m_largestHalfSize = 0;
  std::unordered_map<std::uint32_t, std::unique_ptr<CCoverageBlock>> m_blocks;
  CChunkedArray<CCoverageItem> m_items;
  // The rings kept whole: their points and counts.
  struct WholeRing {
    const MapPoint* points;
    std::int32_t count;
  };
  std::vector<WholeRing> m_wholeRings;
  // Their points, in pieces of kPointPiece points (or one piece for a
  // longer ring); a ring's points never straddle two pieces.
  static constexpr std::size_t kPointPiece = 65536;
  std::vector<std::unique_ptr<MapPoint[]>> m_pointPieces;
  std::size_t m_pieceUsed = kPointPiece;
};
