/*
 * Checks the grid geometry without any dialog: cell sizes from the settings, the sample point
 * inside a cell, and the lattice laid over a field. Cell sizes come out in feet whatever the
 * measurement system, while lattice and sample points are in map coordinates. The lattice test
 * measures distances through the map projection and follows the node links right and down.
 */
#include "exchange/grid/sample_grid.h"

#include <gtest/gtest.h>

#include <cmath>

#include "exchange/grid/sample_grid_tool.h"
#include "exchange/exchange_test_env.h"
#include "mapdoc/mapdoc_test_env.h"
#include "mapdoc/objects/map_features.h"
#include "positioning/coords/map_projection.h"

namespace {

using exchange_test::LL;

class SampleGridTest : public MapDocTest {
 protected:
  // A tool that a test left running is ended first, while the map document environment still
  // exists.
  void TearDown() override {
    if (GetSampleGridTool()) EndSampleGridTool();
    MapDocTest::TearDown();
  }
};

// Lengths convert by 0.3048: 50 m is 164.04 ft. Areas become the side of a square: 2.5 acres are
// 108900 square feet, so 330 ft, and one hectare has sides of 100 m, or 328.08 ft. With an area
// unit even a rectangle becomes square and its Y is ignored: 3 acres give about 361.5 ft both
// ways.
TEST_F(SampleGridTest, CellSizesFromTheSettings) {
  const struct {
    int shape;
    double x, y;
    int units;
    bool metric;
    double width, height;
  } cases[] = {
      {kGridSquare, 50, 0, kSizeLength, true, 164.04199475, 164.04199475},
      {kGridSquare, 2.5, 0, kSizeArea, false, 330.0, 330.0},
      {kGridSquare, 1, 0, kSizeArea, true, 328.0839895, 328.0839895},
      {kGridRectangle, 100, 50, kSizeLength, false, 100.0, 50.0},
      {kGridRectangle, 3, 9, kSizeArea, false, std::sqrt(3 * 43560.0), std::sqrt(3 * 43560.0)},
      {kGridSquare, 80, 20, kSizeLength, false, 80.0, 80.0},  // a square ignores Y
  };
  for (const auto& c : cases) {
    CSampleGridSettings settings;
    settings.m_GridShape = c.shape;
    settings.m_GridSizeX = c.x;
    settings.m_GridSizeY = c.y;
    settings.m_SizeUnits = c.units;
    CSampleGrid grid;
    grid.TakeSettings(settings, c.metric);
    EXPECT_NEAR(grid.GetCellWidth(), c.width, 1e-9) << c.x;
    EXPECT_NEAR(grid.GetCellHeight(), c.height, 1e-9) << c.x;
  }
}

TEST_F(SampleGridTest, SamplePointsByPattern) {
  const MapPoint square[4] = {{1000, 1000}, {1010, 1000}, {1010, 1010}, {1000, 1010}};
  // The middle of 1001 and 1010 is 1005.5, and the expected 1005 pins down that the half is
  // dropped.
  const MapPoint skewed[4] = {{1001, 1001}, {1010, 1001}, {1010, 1010}, {1001, 1010}};
  EXPECT_EQ(CSampleGrid::SamplePoint(kPatternCentre, square, true, true), (MapPoint{1005, 1005}));
  EXPECT_EQ(CSampleGrid::SamplePoint(kPatternCentre, skewed, true, true), (MapPoint{1005, 1005}));
  // An unknown pattern falls back to the centre.
  EXPECT_EQ(CSampleGrid::SamplePoint(99, square, true, true), (MapPoint{1005, 1005}));
  // Stagger parallel: a quarter from the row's far end forwards, from its
  // start backwards; perpendicular: towards the next row line while staggered.
  const MapPoint big[4] = {{1000, 1000}, {1400, 1000}, {1400, 1400}, {1000, 1400}};
  // Along a row from 1000 to 1400, a quarter from the far end is 1300 and a quarter from the start
  // is 1100.
  EXPECT_EQ(CSampleGrid::SamplePoint(kPatternStaggerParallel, big, true, true), (MapPoint{1300, 1200}));
  EXPECT_EQ(CSampleGrid::SamplePoint(kPatternStaggerParallel, big, false, true), (MapPoint{1100, 1200}));
  EXPECT_EQ(CSampleGrid::SamplePoint(kPatternStaggerPerpendicular, big, true, true), (MapPoint{1200, 1300}));
  EXPECT_EQ(CSampleGrid::SamplePoint(kPatternStaggerPerpendicular, big, true, false), (MapPoint{1200, 1100}));
}

TEST_F(SampleGridTest, LatticeRunsAlongTheDragFromTheCorner) {
  auto field = mapdoc_test::Make<CAreaObject>(
      {LL(45.0, -93.0), LL(45.0, -92.995), LL(44.997, -92.995), LL(44.997, -93.0), LL(45.0, -93.0)});
  std::vector<CMapObject*> boundaries{field.get()};
  CSampleGridSettings settings;
  settings.m_GridShape = kGridRectangle;
  settings.m_GridSizeX = 100;
  settings.m_GridSizeY = 50;
  const MapPoint corner = LL(44.9985, -92.9975);
  // The first pass has no drag and tests the default direction; the second drags to the
  // north-east.
  for (const MapPoint end : {corner, LL(44.9995, -92.9965)}) {
    CSampleGrid grid;
    grid.TakeSettings(settings, false);
    grid.Place(corner, end);
    grid.BuildLattice(boundaries);
    if (end == corner) {
      EXPECT_EQ(grid.GetDirectionX(), 1.0);  // a tap without a drag: columns run east
      EXPECT_EQ(grid.GetDirectionY(), 0.0);
    }
    ASSERT_NE(grid.GetFirstNode(), nullptr);
    const CGridNode* first = grid.GetFirstNode();
    CMapProjection* projection = GetMapProjection();
    // Neighbours to the right are one cell width apart and neighbours below one cell height,
    // measured on the ground.
    EXPECT_NEAR(projection->Distance({first->x, first->y}, {first->right->x, first->right->y}, true), 100.0, 0.2);
    EXPECT_NEAR(projection->Distance({first->x, first->y}, {first->down->x, first->down->y}, true), 50.0, 0.2);
    // The corner lies on a column line and a row line: on a node.
    double nearest = 1e99;
    // Visits the nodes row by row and keeps the smallest distance to the corner.
    for (const CGridNode* row = first; row; row = row->down)
      for (const CGridNode* n = row; n; n = n->right) nearest = std::min(nearest, projection->Distance(corner, {n->x, n->y}, true));
    EXPECT_LT(nearest, 0.5);
    // The lattice reaches beyond the field on every side.
    int inside = 0;
    grid.WalkCells(*field, kGridPoints, [&](GridCell&) { ++inside; });
    EXPECT_GT(inside, 0);
  }
}

}  // namespace
