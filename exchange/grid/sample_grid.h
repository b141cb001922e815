// The geometry of a soil sampling grid: cell sizes from the grid settings,
// the estimate of the cell count, the lattice of nodes laid from a tapped
// corner along a dragged direction over the chosen boundaries, and the
// serpentine walk that picks each cell's sample point, clips its outline to
// the boundary and gives the kept cells their sample ids.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "mapdoc/draw/map_geometry.h"
#include "positioning/coords/map_projection.h"
#include "platform/cstring.h"

class CMapObject;
class CSampleGridSettings;

// Grid shapes, size units and sample point patterns.
constexpr int kGridSquare = 0;
constexpr int kGridRectangle = 1;
constexpr int kSizeLength = 0;
constexpr int kSizeArea = 1;
constexpr int kPatternCentre = 0;
constexpr int kPatternStaggerParallel = 1;
constexpr int kPatternStaggerPerpendicular = 2;

// Export mode bits of the grid settings.
constexpr int kGridPolygons = 0x001;
constexpr int kGridLines = 0x002;
constexpr int kGridPoints = 0x004;
constexpr int kGridShapefile = 0x100;
constexpr int kGridMapInfo = 0x200;

// A corner or direction end that is not placed yet.
constexpr std::int32_t kGridUnset = 0x7FFFFFFF;

// More estimated cells than this ask the user first.
constexpr long kGridCellsWithoutAsking = 1000;

// One vertex of the lattice.
struct CGridNode {
  std::int32_t x = 0, y = 0;
  CGridNode* up = nullptr;
  CGridNode* down = nullptr;
  CGridNode* left = nullptr;
  CGridNode* right = nullptr;
  CGridNode* nextMade = nullptr;
};

// What the walk found in one cell of one boundary.
struct GridCell {
  MapPoint corners[4];  // c0, c1, c2, c3 with the move offset added
  MapPoint sample;      // the sample point
  bool pointKept = false;
  bool outlineKept = false;
  CPointList outline;   // the clipped ring when kept (closing copy included)
};

class CSampleGrid {
 public:
  CSampleGrid();
  ~CSampleGrid();
  CSampleGrid(const CSampleGrid&) = delete;
  CSampleGrid& operator=(const CSampleGrid&) = delete;

  // Copies shape, sizes, units and pattern from the settings (a square's Y
  // size is its X size) and derives the cell sizes in feet.
  void TakeSettings(const CSampleGridSettings& settings, bool metric);
  // Cell sizes in feet from the copied settings; other unit codes leave them.
  void ComputeCellSizes(bool metric);
  // The boundaries' total area in square feet over one cell's area,
  // truncated.
  long EstimateCells(const std::vector<CMapObject*>& boundaries) const;
  bool HasUsableSize() const { return m_cellWidth > 0.0 && m_cellHeight > 0.0; }

  // Corner and direction end; both unset after Unplace.
  void Place(MapPoint corner, MapPoint directionEnd);
  void Unplace();
  bool IsPlaced() const { return m_corner.X != kGridUnset || m_corner.Y != kGridUnset; }

  // Builds the lattice over the boundaries' vertices.
  void BuildLattice(const std::vector<CMapObject*>& boundaries);
  void FreeLattice();
  const CGridNode* GetFirstNode() const { return m_first; }
  int CountNodes() const;

  void MoveBy(std::int32_t dx, std::int32_t dy) { m_offsetX += dx, m_offsetY += dy; }
  void ResetOffset() { m_offsetX = m_offsetY = 0; }
  std::int32_t GetOffsetX() const { return m_offsetX; }
  std::int32_t GetOffsetY() const { return m_offsetY; }

  // The sample point of a cell by the pattern, the walk's direction and the
  // stagger flag.
  static MapPoint SamplePoint(int pattern, const MapPoint c[4], bool forwards, bool stagger);

  // Walks the lattice in a serpentine for one boundary and hands every cell
  // that keeps its point or its outline (as the export mode asks) to the
  // visitor, in the walk's order.
  void WalkCells(CMapObject& boundary, int exportMode, const std::function<void(GridCell&)>& visit) const;

  // The edges of the lattice (right and down of every node, with the move
  // offset), row by row.
  void ForEachEdge(const std::function<void(MapPoint, MapPoint)>& edge) const;

  MapPoint GetCorner() const { return m_corner; }
  MapPoint GetDirectionEnd() const { return m_directionEnd; }
  double GetDirectionX() const { return m_dx; }
  double GetDirectionY() const { return m_dy; }
  double GetCellWidth() const { return m_cellWidth; }
  double GetCellHeight() const { return m_cellHeight; }
  void SetCellSizes(double width, double height) { m_cellWidth = width, m_cellHeight = height; }
  int GetPattern() const { return m_pattern; }
  void SetPattern(int pattern) { m_pattern = pattern; }

 private:
  CGridNode* MakeNode(MapPoint at);
  MapPoint Offset(const CGridNode* n) const { return MapPoint{n->x + m_offsetX, n->y + m_offsetY}; }

  MapPoint m_corner{kGridUnset, kGridUnset};
  MapPoint m_directionEnd{kGridUnset, kGridUnset};
  double m_dx = 1.0, m_dy = 0.0;
  double m_cellWidth = 0.0, m_cellHeight = 0.0;
  int m_pattern = 0;
  int m_shape = 0;
  double m_sizeX = 0.0, m_sizeY = 0.0;
  int m_units = 0;
  CGridNode* m_first = nullptr;
  CGridNode* m_lastMade = nullptr;
  std::int32_t m_offsetX = 0, m_offsetY = 0;
};
