/*
 * Lays a turned lattice of linked nodes over field boundaries and walks its cells to find sample
 * points and clipped outlines. Cell sizes are held in feet while nodes are in map units, so
 * distances go through the map projection. A usable size and a placed corner must be set before
 * the lattice is built; otherwise it stays empty and the walks do nothing. Changing the size or
 * the corner later does not touch existing nodes, whereas the move offset is added each time a
 * node is read.
 */
#include "exchange/grid/sample_grid.h"

#include <cmath>

#include "exchange/grid/cell_clip.h"
#include "foundation/records/quantity.h"
#include "foundation/records/units.h"
#include "foundation/settings/app_settings.h"
#include "mapdoc/objects/map_object.h"

namespace {

constexpr double kFeetPerMetre = 3.280839895;
constexpr double kSquareFeetPerAcre = 43560.0;
constexpr double kSquareMetresPerHectare = 10000.0;

// Conversion to a 32-bit integer, truncating towards zero.
std::int32_t Trunc(double v) { return static_cast<std::int32_t>(v); }

double Feet(MapPoint a, MapPoint b) { return GetMapProjection()->Distance(a, b, true); }

// The start is passed by value, so MoveTowards shifts a copy and the caller's point stays as it
// was.
MapPoint Towards(MapPoint from, MapPoint target, double feet) {
  GetMapProjection()->MoveTowards(from, target, feet, true);
  return from;
}

// Halves and three quarters per coordinate, each operand divided first.
MapPoint Mid(MapPoint p, MapPoint q) { return MapPoint{p.X / 2 + q.X / 2, p.Y / 2 + q.Y / 2}; }
// The result lies a quarter of the way from p to q: 1000 and 2000 give 3 * 250 + 500 = 1250.
// Dividing first keeps the products and sums within 32 bits, at the cost of a few units of
// truncation.
MapPoint ThreeQuarters(MapPoint p, MapPoint q) { return MapPoint{3 * (p.X / 4) + q.X / 4, 3 * (p.Y / 4) + q.Y / 4}; }

// The boundary's vertices in their order.
void RingOf(CMapObject& boundary, CPointList& ring) {
  for (boundary.FirstVertex(false); boundary.HasVertex(); boundary.NextVertex())
    ring.AddTail(boundary.CurrentVertex()->GetPosition());
}

}  // namespace

CSampleGrid::CSampleGrid() = default;

CSampleGrid::~CSampleGrid() { FreeLattice(); }

void CSampleGrid::TakeSettings(const CSampleGridSettings& settings, bool metric) {
  m_shape = settings.m_GridShape;
  m_sizeX = settings.m_GridSizeX;
  m_sizeY = m_shape == kGridSquare ? settings.m_GridSizeX : settings.m_GridSizeY;
  m_pattern = settings.m_Pattern;
  m_units = settings.m_SizeUnits;
  ComputeCellSizes(metric);
}

void CSampleGrid::ComputeCellSizes(bool metric) {
  // Lengths are taken as feet, or as metres when metric, so 100 metric becomes 328.08. An area is
  // turned into the side of a square: 1 acre gives sqrt(43560) = 208.71 feet, and 1 hectare gives
  // 100 metres or 328.08 feet.
  if (m_units == kSizeLength) {
    m_cellWidth = metric ? m_sizeX * kFeetPerMetre : m_sizeX;
    m_cellHeight = metric ? m_sizeY * kFeetPerMetre : m_sizeY;
  } else if (m_units == kSizeArea) {
    // Square cells whatever the shape. A negative area gives NaN, which the
    // size check refuses.
    m_cellWidth = metric ? std::sqrt(m_sizeX * kSquareMetresPerHectare) * kFeetPerMetre
                         : std::sqrt(m_sizeX * kSquareFeetPerAcre);
    m_cellHeight = m_cellWidth;
  }
}

long CSampleGrid::EstimateCells(const std::vector<CMapObject*>& boundaries) const {
  CQuantity total(0.0, unit_ids::kSquareFoot);
  for (CMapObject* boundary : boundaries) {
    CQuantity area;
    boundary->GetArea(area, false);
    // Each area is converted before it is added, so the total stays in square feet, the unit of
    // the cell's width times height.
    total += area.ConvertTo(unit_ids::kSquareFoot);
  }
  const double cells = total.GetValue() / (m_cellWidth * m_cellHeight);
  // The negated comparison also catches NaN, as from zero area over a zero cell, and infinity, so
  // the cast below does not get a value too large for 32 bits. Ordinary counts are cut down:
  // 435600 square feet over cells of 200 by 200 is 10.89, giving 10.
  if (!(cells < 2147483647.0)) return 2147483647L;
  return static_cast<long>(cells);
}

void CSampleGrid::Place(MapPoint corner, MapPoint directionEnd) {
  m_corner = corner;
  m_directionEnd = directionEnd;
}

void CSampleGrid::Unplace() {
  m_corner = m_directionEnd = MapPoint{kGridUnset, kGridUnset};
  m_offsetX = m_offsetY = 0;
  FreeLattice();
}

void CSampleGrid::FreeLattice() {
  // Nodes are freed along the chain of creation, which holds each node once; the neighbour links
  // reach the same node by several ways. The next pointer must be read before the delete.
  while (m_lastMade) {
    CGridNode* next = m_lastMade->nextMade;
    delete m_lastMade;
    m_lastMade = next;
  }
  m_first = nullptr;
}

int CSampleGrid::CountNodes() const {
  int count = 0;
  for (const CGridNode* n = m_lastMade; n; n = n->nextMade) ++count;
  return count;
}

CGridNode* CSampleGrid::MakeNode(MapPoint at) {
  auto* node = new CGridNode;
  node->x = at.X;
  node->y = at.Y;
  node->nextMade = m_lastMade;
  m_lastMade = node;
  // The first node made after a clearing is the start of the first row, from which the walks set
  // out.
  if (!m_first) m_first = node;
  return node;
}

void CSampleGrid::BuildLattice(const std::vector<CMapObject*>& boundaries) {
  FreeLattice();
  const MapPoint a = m_corner;
  const MapPoint b = m_directionEnd;
  // When corner and direction end coincide, the lattice runs along the map's X axis; this default
  // also avoids dividing by a zero length.
  m_dx = 1.0, m_dy = 0.0;
  if (!(a == b)) {
    const double ex = static_cast<double>(b.X) - a.X, ey = static_cast<double>(b.Y) - a.Y;
    const double inverse = 1.0 / std::sqrt(ex * ex + ey * ey);
    m_dx = inverse * ex, m_dy = inverse * ey;
  }
  const double dx = m_dx, dy = m_dy;

  // The boundaries' extents along and across the direction.
  double minAlong = 1e100, maxAlong = -1e100, minAcross = 1e100, maxAcross = -1e100;
  bool anyVertex = false;
  for (CMapObject* boundary : boundaries)
    for (boundary->FirstVertex(false); boundary->HasVertex(); boundary->NextVertex()) {
      const MapPoint p = boundary->CurrentVertex()->GetPosition();
      const std::int32_t rx = p.X - a.X, ry = p.Y - a.Y;
      const double along = rx * dx + ry * dy;
      // The part along the direction is taken off in whole units, and the rest is projected on
      // (-dy, dx). For the direction (1, 0) this is simply p.Y - a.Y.
      const double across = (ry - Trunc(dy * along)) * dx - (rx - Trunc(dx * along)) * dy;
      minAlong = std::min(minAlong, along), maxAlong = std::max(maxAlong, along);
      minAcross = std::min(minAcross, across), maxAcross = std::max(maxAcross, across);
      anyVertex = true;
    }
  // Without a vertex, or without a usable cell size, there is nothing to lay.
  if (!anyVertex || !HasUsableSize() || !IsPlaced()) return;
  const double width = m_cellWidth, height = m_cellHeight;
  double far, near;
  // Rows run from the near extent to the far one, the far being the larger in magnitude. When it
  // is negative, they advance against (-dy, dx), which reverses the turning sense of the cells'
  // corners.
  if (std::fabs(minAcross) < std::fabs(maxAcross)) {
    far = maxAcross, near = minAcross;
  } else {
    far = minAcross, near = maxAcross;
  }

  // Along start.
  const MapPoint p1{Trunc(dx * minAlong + a.X), Trunc(dy * minAlong + a.Y)};
  int n = Trunc(Feet(a, p1) / width);
  // Whole cells from the corner keep it in line with the columns, and the count leaves a margin
  // before the extent. With a width of 100, an extent 350 feet behind gives 3 + 2 = 5 cells,
  // starting 150 feet beyond it; 350 feet ahead gives 3 - 1 = 2 cells, starting 150 feet short of
  // it.
  int count = minAlong > 0 ? n - 1 : n + 2;
  const MapPoint s1 = Towards(a, p1, count * width);
  // Turns the moved point back into a distance in map units along the direction. Dividing by the
  // larger component avoids a division by zero or by a tiny number.
  const double t = std::fabs(dx) > std::fabs(dy) ? (s1.X - a.X) / dx : (s1.Y - a.Y) / dy;

  // Across start.
  const MapPoint p2{Trunc(a.X - dy * near), Trunc(dx * near + a.Y)};
  n = Trunc(Feet(a, p2) / height);
  // The first case means that all vertices lie on one side of the corner, so the rows can start
  // closer to them; otherwise they must start behind the corner.
  count = (far < near && near < 0) || (0 < near && near < far) ? n - 1 : n + 2;
  const MapPoint s2 = Towards(a, p2, count * height);
  const double u = std::fabs(dx) >= std::fabs(dy) ? (s2.Y - a.Y) / dx : (a.X - s2.X) / dy;

  const MapPoint s{Trunc(dx * t + a.X - dy * u), Trunc(dx * u + dy * t + a.Y)};
  const MapPoint e{Trunc(dx * (maxAlong - t) + s.X), Trunc(dy * (maxAlong - t) + s.Y)};
  // Three extra cells carry the row past the far extent: 1234 feet at a width of 100 gives 12 + 3
  // = 15 cells, or 1500 feet.
  const double lengthAlong = (Trunc(Feet(s, e) / width) + 3) * width;
  const MapPoint f{Trunc(s.X - dy * (far - u)), Trunc(dx * (far - u) + s.Y)};
  const double lengthAcross = (Trunc(Feet(s, f) / height) + 3) * height;

  CGridNode* previousRow = nullptr;
  for (double across = 0.0;; across += height) {
    const MapPoint rowStart = Towards(s, f, across);
    const MapPoint aim{Trunc(dx * lengthAlong + rowStart.X), Trunc(dy * lengthAlong + rowStart.Y)};
    const MapPoint rowEnd = Towards(rowStart, aim, lengthAlong);
    CGridNode* rowFirst = nullptr;
    CGridNode* left = nullptr;
    CGridNode* above = previousRow;
    // The node at the full length is made before the loop ends, so 15 cells need 16 nodes. Each
    // row repeats the same additions and gets the same number of nodes, which lets the pointer
    // into the previous row advance in step. The size check above guarantees a positive step,
    // without which the loop would not end.
    for (double along = 0.0;; along += width) {
      CGridNode* node = MakeNode(Towards(rowStart, rowEnd, along));
      if (left) left->right = node, node->left = left;
      if (!rowFirst) rowFirst = node;
      if (above) {
        above->down = node, node->up = above;
        above = above->right;
      }
      left = node;
      if (along >= lengthAlong) break;
    }
    previousRow = rowFirst;
    if (across >= lengthAcross) break;
  }
}

MapPoint CSampleGrid::SamplePoint(int pattern, const MapPoint c[4], bool forwards, bool stagger) {
  switch (pattern) {
    case kPatternStaggerParallel:
      // The point lies three quarters across the cell in the walking direction. For the cell
      // (1000, 1000) - (2000, 2000) it is (1750, 1500) going forwards and (1250, 1500) going back,
      // so neighbouring rows are offset.
      return forwards ? ThreeQuarters(Mid(c[1], c[2]), Mid(c[0], c[3])) : ThreeQuarters(Mid(c[0], c[3]), Mid(c[1], c[2]));
    case kPatternStaggerPerpendicular:
      // Here the shift is between the two row edges: the same cell gives (1500, 1750) with the
      // flag set and (1500, 1250) without it.
      return stagger ? ThreeQuarters(Mid(c[2], c[3]), Mid(c[0], c[1])) : ThreeQuarters(Mid(c[0], c[1]), Mid(c[2], c[3]));
    default: return Mid(c[0], c[2]);
  }
}

void CSampleGrid::WalkCells(CMapObject& boundary, int exportMode,
                            const std::function<void(GridCell&)>& visit) const {
  const CGridNode* node = m_first;
  if (!node) return;
  const bool wantPoints = (exportMode & kGridPoints) != 0;
  const bool wantOutlines = (exportMode & (kGridPolygons | kGridLines)) != 0;

  // The corner order from the first cell's signed area, for every cell.
  bool reversed = false;
  CPointList ring;
  if (wantOutlines) {
    RingOf(boundary, ring);
    // The sum below is twice the signed area. It is positive for corners in the order the clipping
    // needs, and one cell is enough to test because all cells are laid in the same sense.
    if (node->right && node->down && node->right->down) {
      const MapPoint c[4] = {Offset(node), Offset(node->right), Offset(node->right->down), Offset(node->down)};
      double area = 0.0;
      for (int i = 1; i <= 4; ++i) {
        const int j = i % 4;
        area += (static_cast<double>(c[j].Y) - c[0].Y) * (static_cast<double>(c[i - 1].X) - c[0].X) -
                (static_cast<double>(c[i - 1].Y) - c[0].Y) * (static_cast<double>(c[j].X) - c[0].X);
      }
      reversed = area < 0.0;
    }
  }

  bool forwards = true, stagger = true;
  for (;;) {
    const CGridNode* last = node;
    while (node) {
      if (node->right && node->down && node->right->down) {
        GridCell cell;
        cell.corners[0] = Offset(node);
        cell.corners[1] = Offset(node->right);
        cell.corners[2] = Offset(node->right->down);
        cell.corners[3] = Offset(node->down);
        cell.sample = SamplePoint(m_pattern, cell.corners, forwards, stagger);
        if (wantPoints) cell.pointKept = boundary.Contains(cell.sample, false, false);
        if (wantOutlines) {
          const MapPoint* c = cell.corners;
          // Swapping the second and fourth corners reverses the ring for clipping only;
          // cell.corners keeps the lattice order that the sample point is based on.
          const MapPoint order[4] = {c[0], reversed ? c[3] : c[1], c[2], reversed ? c[1] : c[3]};
          ClipRingToCell(ring, order, cell.outline);
          // A closed triangle has four points, so anything shorter encloses no area.
          cell.outlineKept = cell.outline.GetCount() > 3;
        }
        // The cell lives for this step only, so a visitor must copy or take over what it wants to
        // keep.
        if (cell.pointKept || cell.outlineKept) visit(cell);
      }
      stagger = !stagger;
      last = node;
      node = forwards ? node->right : node->left;
    }
    forwards = !forwards;
    // The extra flip at the row's end keeps the flag tied to the column. With 4 nodes in a row, 4
    // + 1 flips make it false at the last node of the next row and true again at column 2, just as
    // in the row before.
    stagger = !stagger;
    // The next row starts under the node where this one ended, walking the other way. The bottom
    // row has no nodes below it, so it yields no cells and ends the walk.
    node = last->down;
    if (!node) return;
  }
}

void CSampleGrid::ForEachEdge(const std::function<void(MapPoint, MapPoint)>& edge) const {
  for (const CGridNode* row = m_first; row; row = row->down)
    for (const CGridNode* n = row; n; n = n->right) {
      // Taking only the right and down links reports each edge once, although two cells may share
      // it.
      if (n->right) edge(Offset(n), Offset(n->right));
      if (n->down) edge(Offset(n), Offset(n->down));
    }
}
