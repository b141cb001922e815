/*
 * Checks ring clipping against one fixed square cell, with exact point lists for chosen fields and
 * with areas computed independently by GEOS for freer shapes. Point vectors become lists for the
 * calls and vectors again for the comparison. Simplification, edge crossings and the side test are
 * also checked directly, so a failure of the whole clip can be narrowed down to one step.
 */
#include "exchange/grid/cell_clip.h"

#include <geos_c.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

CPointList List(const std::vector<MapPoint>& points) {
  CPointList list;
  for (MapPoint p : points) list.AddTail(p);
  return list;
}

std::vector<MapPoint> Points(const CPointList& list) {
  std::vector<MapPoint> out;
  for (CPointNode* n = list.GetHead(); n; n = n->next) out.push_back(n->value);
  return out;
}

// Corners of the cell (1000, 1000) - (2000, 2000) in clockwise order on the
// south-growing map: the inside test keeps the cell's interior.
const MapPoint kCell[4] = {{1000, 1000}, {2000, 1000}, {2000, 2000}, {1000, 2000}};

std::vector<MapPoint> Clip(const std::vector<MapPoint>& ring) {
  CPointList out;
  ClipRingToCell(List(ring), kCell, out);
  // The list is local to this call, so its points are copied out before it goes.
  return Points(out);
}

// GEOS's area of the ring and of the field's intersection with the cell.
double GeosArea(const std::vector<MapPoint>& ring, bool withCell) {
  GEOSContextHandle_t geos = GEOS_init_r();
  auto polygon = [&](const std::vector<MapPoint>& points) {
    GEOSCoordSequence* seq = GEOSCoordSeq_create_r(geos, static_cast<unsigned>(points.size()), 2);
    for (size_t i = 0; i < points.size(); ++i)
      GEOSCoordSeq_setXY_r(geos, seq, static_cast<unsigned>(i), points[i].X, points[i].Y);
    // The linear ring takes ownership of the sequence and the polygon that of the ring, so
    // destroying the polygon frees all three.
    return GEOSGeom_createPolygon_r(geos, GEOSGeom_createLinearRing_r(geos, seq), nullptr, 0);
  };
  GEOSGeometry* field = polygon(ring);
  // Without the cell, the result is the field itself. With it, the field is destroyed as soon as
  // the intersection exists. Either way exactly one geometry is left to free after the area is
  // read.
  GEOSGeometry* result = field;
  if (withCell) {
    GEOSGeometry* cell = polygon({kCell[0], kCell[1], kCell[2], kCell[3], kCell[0]});
    result = GEOSIntersection_r(geos, field, cell);
    GEOSGeom_destroy_r(geos, cell);
    GEOSGeom_destroy_r(geos, field);
  }
  double area = 0.0;
  GEOSArea_r(geos, result, &area);
  GEOSGeom_destroy_r(geos, result);
  GEOS_finish_r(geos);
  return area;
}

double ShoelaceArea(const std::vector<MapPoint>& ring) {
  // The sum relies on the closing copy, as it adds no term from the last point back to the first.
  // Taking the absolute value at the end makes the ring's direction irrelevant.
  double sum = 0.0;
  for (size_t i = 0; i + 1 < ring.size(); ++i)
    sum += static_cast<double>(ring[i].X) * ring[i + 1].Y - static_cast<double>(ring[i + 1].X) * ring[i].Y;
  return std::fabs(sum) / 2.0;
}

}  // namespace

// Points are compared by position, so each expected list starts where the last stage starts its
// output: for the field around the cell, the line x = 1000 is first crossed at (1000, 1000). The
// field that touches a corner keeps only (1000, 1000) and (0, 1000) after the first stage, and a
// stage given fewer than three points returns nothing.
TEST(CellClipTest, CellsAgainstFields) {
  const struct {
    const char* what;
    std::vector<MapPoint> field;
    std::vector<MapPoint> expected;
  } cases[] = {
      {"a cell wholly inside the field gives its corners and the closing copy",
       {{0, 0}, {3000, 0}, {3000, 3000}, {0, 3000}, {0, 0}},
       {{1000, 1000}, {2000, 1000}, {2000, 2000}, {1000, 2000}, {1000, 1000}}},
      {"a cell wholly outside the field gives nothing",
       {{5000, 5000}, {6000, 5000}, {6000, 6000}, {5000, 6000}, {5000, 5000}},
       {}},
      {"a field edge crossing one unit from a corner yields the corner itself",
       {{0, 0}, {3000, 0}, {3000, 3000}, {1001, 3000}, {1001, 0}, {0, 0}},
       {{1000, 1000}, {2000, 1000}, {2000, 2000}, {1000, 2000}, {1000, 1000}}},
      {"a field cutting the cell diagonally keeps a triangle (four points)",
       {{0, 3000}, {3000, 0}, {3000, 3000}, {0, 3000}},
       {{2000, 1000}, {2000, 2000}, {1000, 2000}, {2000, 1000}}},
      {"a field touching the cell along a corner only gives too few points",
       {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}, {0, 0}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<MapPoint> got = Clip(c.field);
    // A wrong size must stop the test here, since the loop below indexes both vectors by the size
    // of the first.
    ASSERT_EQ(got.size(), c.expected.size());
    // The ring may start anywhere: compare from the expected start.
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], c.expected[i]) << i;
  }
}

TEST(CellClipTest, ClippedAreasMatchGeos) {
  // Fields of several shapes across the cell; each kept outline has GEOS's
  // area of the field's intersection with the cell to within the rounding
  // to map units and the one-degree simplification.
  const std::vector<std::vector<MapPoint>> fields = {
      {{500, 700}, {2600, 1200}, {2300, 2600}, {800, 2100}, {500, 700}},
      {{1500, 200}, {2800, 1500}, {1500, 2800}, {200, 1500}, {1500, 200}},
      {{1200, 1200}, {1800, 1300}, {1700, 1800}, {1250, 1700}, {1200, 1200}},
      {{0, 0}, {1600, 0}, {1600, 1400}, {1300, 1400}, {1300, 2600}, {0, 2600}, {0, 0}},
  };
  for (size_t k = 0; k < fields.size(); ++k) {
    const std::vector<MapPoint> got = Clip(fields[k]);
    // The smallest closed outline is a triangle with its closing copy, four points. Stopping here
    // also keeps front() and back() off an empty vector.
    ASSERT_GT(got.size(), 3u) << k;
    EXPECT_EQ(got.front(), got.back()) << k;
    const double expected = GeosArea(fields[k], true);
    // The tolerance is 0.2 percent of the area plus 10 square map units: an intersection of 500000
    // may differ by 1010.
    EXPECT_NEAR(ShoelaceArea(got), expected, expected * 0.002 + 10.0) << "field " << k;
  }
}

// The spike takes two removals. Its tip (1500, 1000) goes first because both neighbours are (1000,
// 1000); these two then stand side by side, and the next pass drops one of them as a coincident
// point.
TEST(CellClipTest, SimplifyingDropsStraightMiddlesAndSpikes) {
  const struct {
    const char* what;
    std::vector<MapPoint> ring;
    std::vector<MapPoint> expected;
  } cases[] = {
      {"a middle vertex less than a degree off the line goes",
       {{0, 0}, {500, 3}, {1000, 0}, {1000, 1000}, {0, 1000}, {0, 0}},
       {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}, {0, 0}}},
      {"a spike out and back loses its tip",
       {{0, 0}, {1000, 0}, {1000, 1000}, {1500, 1000}, {1000, 1000}, {0, 1000}, {0, 0}},
       {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}, {0, 0}}},
      {"a clear corner stays", {{0, 0}, {1000, 0}, {0, 1000}, {0, 0}}, {{0, 0}, {1000, 0}, {0, 1000}, {0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CPointList list = List(c.ring);
    SimplifyRing(list);
    EXPECT_EQ(Points(list), c.expected);
  }
}

TEST(CellClipTest, IntersectionsRoundAndSnap) {
  // Segment crossing a horizontal edge: exact, rounded half up, snapped.
  EXPECT_EQ(IntersectEdge({1500, 500}, {1500, 1500}, {1000, 1000}, {2000, 1000}), (MapPoint{1500, 1000}));
  // The slopes are 2 and 0, so x = (1 - 0 + 2 * 100) / 2 = 100.5, and y = 0.5 * 2 + 0 = 1.
  EXPECT_EQ(IntersectEdge({100, 0}, {101, 2}, {0, 1}, {200, 1}), (MapPoint{101, 1}));  // x = 100.5 rounds up
  // The crossing itself is (1002, 1000), two units from the edge's start, which is still close
  // enough to snap.
  EXPECT_EQ(IntersectEdge({1002, 500}, {1002, 1500}, {1000, 1000}, {2000, 1000}), (MapPoint{1000, 1000}));
  // Parallel lines give the segment's end.
  EXPECT_EQ(IntersectEdge({0, 0}, {10, 10}, {0, 5}, {10, 15}), (MapPoint{10, 10}));
  EXPECT_TRUE(IsInsideEdge({1500, 1000}, {1000, 1000}, {2000, 1000}));  // on the line
  EXPECT_TRUE(IsInsideEdge({1500, 1500}, {1000, 1000}, {2000, 1000}));
  EXPECT_FALSE(IsInsideEdge({1500, 500}, {1000, 1000}, {2000, 1000}));
}
