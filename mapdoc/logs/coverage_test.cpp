#include <gtest/gtest.h>

#include <vector>

#include "mapdoc/draw/view_3d.h"
#include "mapdoc/logs/coverage_grid.h"
#include "mapdoc/objects/boom_sections.h"
#include "mapdoc/mapdoc_test_env.h"

namespace {

std::vector<MapPoint> Square(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  return {{left, top}, {right, top}, {right, bottom}, {left, bottom}, {left, top}};
}

TEST(CoverageGridTest, ItemsAreFiledByTheCentreOfTheirBounds) {
  CCoverageGrid grid;
  std::vector<MapPoint> square = Square(0, 0, 100, 100);
  EXPECT_EQ(grid.Add(square.data(), 5, 0x0000FF), 50);
  const CCoverageItem* item = grid.GetCell(0, 0, 0);
  ASSERT_NE(item, nullptr);
  MapPoint scratch[5];
  int count = 0;
  grid.Ring(*item, scratch, count);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(item->colour, 0x0000FFu);

  // A centre on a cell border (x = 1024) belongs to the cell on the greater side.
  std::vector<MapPoint> border = Square(1000, 0, 1047, 10);
  grid.Add(border.data(), 5, 1);
  EXPECT_EQ(grid.GetCell(0, 1, 0)->colour, 1u);
  // Two items in one cell: newest first.
  std::vector<MapPoint> again = Square(1010, 0, 1037, 10);
  grid.Add(again.data(), 5, 2);
  EXPECT_EQ(grid.GetCell(0, 1, 0)->colour, 2u);
  EXPECT_EQ(grid.Next(*grid.GetCell(0, 1, 0))->colour, 1u);

  // A far block: key bx | by << 16, cell within the block.
  const MapPoint far{3 * kCoverageBlockSize + 5 * 1024 + 10, 2 * kCoverageBlockSize + 7 * 1024 + 10};
  std::vector<MapPoint> small = Square(far.X, far.Y, far.X + 2, far.Y + 2);
  EXPECT_EQ(grid.Add(small.data(), 5, 3), 50);
  EXPECT_EQ(CoverageBlockKey(far), 3u | (2u << 16));
  ASSERT_NE(grid.GetCell(3u | (2u << 16), 5, 7), nullptr);
  EXPECT_EQ(CoverageCellCentre(3u | (2u << 16), 5, 7), (MapPoint{(3 * 256 + 5) * 1024 + 512, (2 * 256 + 7) * 1024 + 512}));
  EXPECT_EQ(grid.GetBlockCount(), 2u);
  EXPECT_EQ(grid.GetCell(7, 0, 0), nullptr);
  EXPECT_EQ(grid.GetBlockCount(), 2u);  // looking creates no block

  // A ring that never closes is refused.
  std::vector<MapPoint> open = {{0, 0}, {5, 0}, {5, 5}};
  grid.Add(open.data(), 3, 4);
  EXPECT_EQ(grid.GetItemCount(), 4u);

  grid.RemoveAll();
  EXPECT_EQ(grid.GetLargestHalfSize(), 0);
  EXPECT_EQ(grid.GetItemCount(), 0u);
  EXPECT_EQ(grid.GetCell(0, 0, 0), nullptr);
}

// Cells on both sides of every tile edge of a block (15 | 16, 255) and in
// its corners hold their own chains; the visit goes block by block, and
// within a block by x and then y, whichever tiles exist.
TEST(CoverageGridTest, CellsOnTileEdgesAndTheVisitOrder) {
  CCoverageGrid grid;
  const int edges[] = {0, 15, 16, 31, 128, 240, 255};
  COLORREF colour = 1;
  for (int cx : edges) {
    for (int cy : edges) {
      const std::int32_t x = cx * kCoverageCellSize + 100, y = cy * kCoverageCellSize + 100;
      std::vector<MapPoint> square = Square(x, y, x + 10, y + 10);
      grid.Add(square.data(), 5, colour++);
    }
  }
  colour = 1;
  for (int cx : edges) {
    for (int cy : edges) {
      const CCoverageItem* item = grid.GetCell(0, cx, cy);
      ASSERT_NE(item, nullptr) << cx << "," << cy;
      EXPECT_EQ(item->colour, colour++);
      EXPECT_EQ(grid.Next(*item), nullptr);
    }
  }
  EXPECT_EQ(grid.GetCell(0, 14, 15), nullptr);
  EXPECT_EQ(grid.GetCell(0, 17, 255), nullptr);
  std::vector<COLORREF> visited;
  grid.ForEachItem([&](const CCoverageItem& item) { visited.push_back(item.colour); });
  ASSERT_EQ(visited.size(), std::size(edges) * std::size(edges));
  for (size_t i = 0; i < visited.size(); ++i) EXPECT_EQ(visited[i], i + 1) << i;
}

// Every ring comes back as it was filed, point for point, whether the grid
// keeps it as a first point and steps (up to four points within 32,764 map
// units of the first) or whole; items of every kind share one cell's chain.
TEST(CoverageGridTest, RingsComeBackAsFiled) {
  const MapPoint o{5'000'000, 7'000'000};
  auto at = [o](std::int32_t dx, std::int32_t dy) { return MapPoint{o.X + dx, o.Y + dy}; };
  const std::vector<std::vector<MapPoint>> rings = {
      // A swath strip, skewed, steps of both signs.
      {at(0, 0), at(30, -4), at(31, 56), at(-5, 60), at(0, 0)},
      // Steps at the largest kept and one past it, each way and each axis.
      {at(0, 0), at(32767, 0), at(32767, -32764), at(-32764, 32767), at(0, 0)},
      {at(0, 0), at(32768, 0), at(5, 5), at(0, 9), at(0, 0)},
      {at(0, 0), at(10, 0), at(10, -32765), at(0, 9), at(0, 0)},
      {at(0, 0), at(-32765, 0), at(0, 9), at(4, 4), at(0, 0)},
      {at(0, 0), at(-32767, 3), at(0, 0)},
      {at(0, 0), at(9, -32768), at(0, 0)},
      // A strip from the field to a fix 50 km off.
      {at(0, 0), at(600, 0), at(2'600'600, 300), at(2'600'000, 300), at(0, 0)},
      // A strip of no width closes after two points, one standing still
      // after four; three points; a longer ring.
      {at(0, 0), at(0, 0), at(10, 10), at(10, 10), at(0, 0)},
      {at(0, 0), at(0, 300), at(0, 300), at(0, 0), at(0, 0)},
      {at(0, 0), at(-32764, 40), at(0, 0)},
      {at(0, 0), at(20, 0), at(30, 10), at(20, 20), at(0, 20), at(-10, 10), at(0, 0)},
  };
  CCoverageGrid grid;
  std::vector<int> counts;
  for (size_t i = 0; i < rings.size(); ++i) {
    RECT bounds;
    counts.push_back(ClosedRingBounds(rings[i].data(), static_cast<int>(rings[i].size()), bounds));
    grid.Add(rings[i].data(), static_cast<int>(rings[i].size()), static_cast<COLORREF>(i + 1));
  }
  ASSERT_EQ(grid.GetItemCount(), rings.size());
  std::vector<const CCoverageItem*> items;
  grid.ForEachItem([&](const CCoverageItem& item) { items.push_back(&item); });
  ASSERT_EQ(items.size(), rings.size());
  for (const CCoverageItem* item : items) {
    const size_t i = item->colour - 1;
    ASSERT_LT(i, rings.size());
    MapPoint scratch[5];
    int count = 0;
    const MapPoint* ring = grid.Ring(*item, scratch, count);
    ASSERT_EQ(count, counts[i]) << i;
    for (int k = 0; k < count; ++k) {
      EXPECT_EQ(ring[k].X, rings[i][static_cast<size_t>(k)].X) << i << ":" << k;
      EXPECT_EQ(ring[k].Y, rings[i][static_cast<size_t>(k)].Y) << i << ":" << k;
    }
  }
  // The small rings share the cell of o; newest first along its chain.
  std::vector<COLORREF> chain;
  int cx, cy;
  CoverageCellOf(o, cx, cy);
  for (const CCoverageItem* item = grid.GetCell(CoverageBlockKey(o), cx, cy); item; item = grid.Next(*item))
    chain.push_back(item->colour);
  EXPECT_EQ(chain, (std::vector<COLORREF>{12, 9, 2, 1}));
}

TEST(CoverageGridTest, ALongChainIsFreedWithoutRecursion) {
  CCoverageGrid grid;
  std::vector<MapPoint> square = Square(10, 10, 20, 20);
  for (int i = 0; i < 100000; ++i) grid.Add(square.data(), 5, static_cast<COLORREF>(i));
  EXPECT_EQ(grid.GetItemCount(), 100000u);
  grid.RemoveAll();
  EXPECT_EQ(grid.GetItemCount(), 0u);
}

TEST(BoomSectionsTest, RunsAndWidthsPerMask) {
  struct Case {
    std::vector<std::int32_t> edges;
    std::vector<std::int32_t> positions;
    std::vector<std::uint32_t> runs;
    std::vector<std::int32_t> widths;
    double implementWidth;
  };
  const std::vector<Case> cases = {
      // Adjacent sections: mask 3 is one run of 600.
      {{-300, 0, 0, 300}, {-300, 0, 300}, {0, 0b01, 0b10, 0b11}, {0, 300, 300, 600}, 600.0},
      // Overlapping, pairs in either order: 600, not 800.
      {{-300, 100, 300, -100}, {-300, -100, 100, 300}, {0, 0b011, 0b110, 0b111}, {0, 400, 400, 600}, 600.0},
      // A gap: two runs, 400 together.
      {{-300, -100, 100, 300}, {-300, -100, 100, 300}, {0, 0b001, 0b100, 0b101}, {0, 200, 200, 400}, 600.0},
      // No sections: nothing anywhere.
      {{}, {}, {0}, {0}, 0.0},
  };
  for (const Case& c : cases) {
    BuildSectionTables(static_cast<int>(c.edges.size() / 2), c.edges.data());
    EXPECT_EQ(g_sectionTables.edgePositions, c.positions);
    EXPECT_EQ(g_sectionTables.runs, c.runs);
    EXPECT_EQ(g_sectionTables.widths, c.widths);
    EXPECT_DOUBLE_EQ(g_sectionTables.implementWidth, c.implementWidth);
    EXPECT_TRUE(g_sectionTables.edgesStale);
  }
  // Switch states are reduced to the sections in use.
  const std::int32_t two[] = {-300, 0, 0, 300};
  BuildSectionTables(2, two);
  EXPECT_EQ(SectionWidth(-1), 600);
  EXPECT_EQ(SectionWidth(0x7FFFFFF4), 0);
  EXPECT_EQ(SectionWidth(0x7FFFFFF5), 300);

  // Edges in map units east of a point, once per rebuild.
  const MapPoint p{1500000000, 1500000000};
  UpdateSectionOffsets(p);
  EXPECT_FALSE(g_sectionTables.edgesStale);
  EXPECT_LT(g_sectionTables.edgeOffsets[0], 0);
  EXPECT_EQ(g_sectionTables.edgeOffsets[1], 0);
  EXPECT_EQ(g_sectionTables.edgeOffsets[2], -g_sectionTables.edgeOffsets[0]);
  BuildSectionTables(0, nullptr);
}

TEST(BoomSectionsTest, LowestSetBitAndDisplayType) {
  for (auto [x, bit] : std::vector<std::pair<std::uint32_t, int>>{{0, -1}, {1, 0}, {0b1100, 2}, {0x80000000u, 31}, {0xFFFF0000u, 16}})
    EXPECT_EQ(LowestSetBit(x), bit) << x;
  EXPECT_EQ(g_logDisplayType, 1);
  SetLogDisplayType(2);
  EXPECT_EQ(g_logDisplayType, 2);
  SetLogDisplayType(1);
}

// A 480 x 640 view north from a vehicle far from the map's edges.
struct View {
  HDC dc = platform::CreateRecordingDC(480, 640);
  CPerspectiveView view;
  static constexpr MapPoint kVehicle{5'000'000, 5'000'000};
  View() {
    view.SetViewParameters(kVehicle, 500, 0.0, 0);
    view.SetDepthRange(25, 5000, 1.5707963267948966);
    view.SetViewRect(RECT{0, 0, 480, 640});
    view.SetCamera(dc);
  }
  ~View() {
    view.EndPaint();
    DeleteDC(dc);
  }
  std::vector<platform::GdiCall> Polygons() const { return mapdoc_test::CallsNamed(dc, "Polygon"); }
  int Selections() const { return static_cast<int>(mapdoc_test::CallsNamed(dc, "SelectObject").size()); }
};

TEST(CoverageGridTest, DrawingVisitsOnlyCellsThatCanReachTheView) {
  {
    CCoverageGrid empty;
    View v;
    empty.Draw3D(v.view, true);
    EXPECT_TRUE(v.Polygons().empty());
    EXPECT_GT(v.Selections(), 0);  // the black pen and brush are still chosen
  }
  CCoverageGrid grid;
  View v;
  const MapPoint ahead{View::kVehicle.X, View::kVehicle.Y - 1500};
  // Two items in the cell ahead, and a run of one colour.
  for (COLORREF colour : {0x00FF00u, 0x00FF00u, 0x0000FFu}) {
    std::vector<MapPoint> square = Square(ahead.X, ahead.Y, ahead.X + 60, ahead.Y + 60);
    grid.Add(square.data(), 5, colour);
  }
  // A corner of the ground rectangle that lies far outside the quadrilateral.
  const RECT g = v.view.GetGroundRect();
  const MapPoint corner{g.left + 100, g.bottom - 100};
  const std::int64_t reach = 50 + 512;
  ASSERT_LT(v.view.DistanceToView(MapPoint{(corner.X / 1024) * 1024 + 512, (corner.Y / 1024) * 1024 + 512}),
            -2 * reach * reach);
  std::vector<MapPoint> away = Square(corner.X, corner.Y, corner.X + 60, corner.Y + 60);
  grid.Add(away.data(), 5, 0x123456);
  // And one beyond the ground rectangle.
  std::vector<MapPoint> outside = Square(g.right + 5000, g.top, g.right + 5060, g.top + 60);
  grid.Add(outside.data(), 5, 0x654321);

  const int before = v.Selections();
  grid.Draw3D(v.view, true);
  const auto polygons = v.Polygons();
  ASSERT_EQ(polygons.size(), 3u);
  // Each drawn as the ring filed: the same points as the square projected alone.
  {
    View alone;
    std::vector<MapPoint> square = Square(ahead.X, ahead.Y, ahead.X + 60, ahead.Y + 60);
    alone.view.FillPolygon(square.data(), 5, true);
    ASSERT_EQ(alone.Polygons().size(), 1u);
    for (const auto& polygon : polygons) EXPECT_EQ(polygon.args, alone.Polygons()[0].args);
  }
  // Newest first; the pen and brush are made again only when the colour changes.
  EXPECT_EQ(polygons[0].brushColor, 0x0000FFu);
  EXPECT_EQ(polygons[0].penColor, 0x0000FFu);
  EXPECT_EQ(polygons[1].brushColor, 0x00FF00u);
  EXPECT_EQ(polygons[2].brushColor, 0x00FF00u);
  EXPECT_EQ(v.Selections() - before, 3 * 2);  // black, blue, green: brush and pen each

  // Outlines only: no brush but the stock null one.
  View outlines;
  grid.Draw3D(outlines.view, false);
  ASSERT_EQ(outlines.Polygons().size(), 3u);
  EXPECT_EQ(outlines.Polygons()[0].brushStyle, BS_NULL);

  // One huge item widens the range of every later paint to the whole map;
  // only the blocks that exist are visited, and what meets the view is drawn.
  std::vector<MapPoint> huge = Square(1000, 1000, 40'000'000, 40'000'000);
  grid.Add(huge.data(), 5, 0x00FFFF);
  View wide;
  grid.Draw3D(wide.view, true);
  EXPECT_EQ(wide.Polygons().size(), 4u);

  grid.RemoveAll();
  View after;
  grid.Draw3D(after.view, true);
  EXPECT_TRUE(after.Polygons().empty());
}

}  // namespace
