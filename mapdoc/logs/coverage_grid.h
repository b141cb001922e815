// CCoverageGrid: the ground that logging has covered, as coloured polygons
// filed by the cell (1024 x 1024 map units) that holds the centre of their
// bounding box. Cells are grouped in blocks of 256 x 256 cells, made only
// where something was filed, so the perspective view can visit just the
// cells near what it shows.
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

// The chains of 256 x 256 cells, indexed by cx * 256 + cy.
struct CCoverageBlock {
  const CCoverageItem* cells[kCoverageCellsPerSide * kCoverageCellsPerSide] = {};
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
      for (const auto& head : block->cells)
        for (const CCoverageItem* item = head; item; item = item->next) visit(*item);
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
