// CCoverageGrid: the ground that logging has covered, as coloured polygons
// filed by the cell (1024 x 1024 map units) that holds the centre of their
// bounding box. Cells are grouped in blocks of 256 x 256 cells, and a
// block's cells in tiles of 16 x 16, both made only where something was
// filed (a far-off fix costs a block's table and one tile, a few KB), so the
// perspective view can visit just the cells near what it shows.
#pragma once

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

// One covered strip or square; items and their points belong to the grid,
// which keeps them side by side in large pieces.
struct CCoverageItem {
  std::int32_t count = 0;              // points of the ring, the closing one included
  COLORREF colour = 0;
  const MapPoint* points = nullptr;
  const CCoverageItem* next = nullptr;  // the next (older) item of the cell
};

constexpr int kCoverageTileSide = 16;
constexpr int kCoverageTilesPerSide = kCoverageCellsPerSide / kCoverageTileSide;

// The chains of 256 x 256 cells, in tiles of 16 x 16 made when a cell of
// theirs first takes an item.
struct CCoverageBlock {
  using Tile = const CCoverageItem* [kCoverageTileSide * kCoverageTileSide];
  std::unique_ptr<Tile[]> tiles[kCoverageTilesPerSide * kCoverageTilesPerSide];

  // The newest item of a cell (0 to 255 each way), or null.
  const CCoverageItem* Cell(int cx, int cy) const {
    const auto& tile = tiles[cx / kCoverageTileSide * kCoverageTilesPerSide + cy / kCoverageTileSide];
    return tile ? tile[0][cx % kCoverageTileSide * kCoverageTileSide + cy % kCoverageTileSide] : nullptr;
  }
  // The head of a cell's chain, its tile made when missing.
  const CCoverageItem*& CellHead(int cx, int cy) {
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
  std::size_t GetItemCount() const { return m_itemCount; }
  // The first (newest) item of a cell, or null; creates no block.
  const CCoverageItem* GetCell(std::uint32_t blockKey, int cx, int cy) const;
  // Visits every item, block by block and cell by cell, newest first.
  template <class F>
  void ForEachItem(F&& visit) const {
    for (const auto& [key, block] : m_blocks)
      for (int cx = 0; cx < kCoverageCellsPerSide; ++cx)
        for (int cy = 0; cy < kCoverageCellsPerSide; ++cy)
          for (const CCoverageItem* item = block->Cell(cx, cy); item; item = item->next) visit(*item);
  }

 private:
  std::int32_t m_largestHalfSize = 0;
  std::unordered_map<std::uint32_t, std::unique_ptr<CCoverageBlock>> m_blocks;
  std::size_t m_itemCount = 0;
  CChunkedArray<CCoverageItem> m_items;
  // The points of the items, in pieces of kPointPiece points (or one piece
  // for a longer ring); an item's points never straddle two pieces.
  static constexpr std::size_t kPointPiece = 65536;
  std::vector<std::unique_ptr<MapPoint[]>> m_pointPieces;
  std::size_t m_pieceUsed = kPointPiece;
};
