// Map objects on the plan map: logging one vertex (AddVertex with offsets,
// then DrawLast), and drawing a frame of 1,000 logged paths of 100 vertices
// and 1,000 boundaries through the map drawing context into an 800 x 480
// off-screen bitmap, part of them beyond the window so that clipping works.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "foundation/settings/app_settings.h"
#include "mapdoc/objects/map_features.h"

namespace {

// A fixed place, 45 N 93 W, in map units. Frame centres its window on it and both benchmarks lay
// their shapes around it, so the shapes and the window must keep using the same point.
MapPoint Corner() {
  MapPoint p{0, 0};
  GetMapProjection()->LatLongToMap(45.0, -93.0, p);
  return p;
}

struct Frame {
  HDC hdc = nullptr;
  HBITMAP bitmap = nullptr;
  CMapDC dc;
  Frame() {
    hdc = CreateCompatibleDC(nullptr);
    bitmap = CreateCompatibleBitmap(hdc, 800, 480);
    SelectObject(hdc, bitmap);
    MapPoint c = Corner();
    // Half the extent is taken off, so Corner() lands at pixel (400, 240). 40000 units over 800
    // pixels and 24000 over 480 both give 50 units, or 1 m, a pixel.
    dc.SetWindowOrg({c.X - 20000, c.Y - 12000});
    dc.SetWindowExt({40000, 24000});  // 800 m across
    dc.SetViewportExt(800, 480);
  }
  ~Frame() {
    // The DC goes first: GDI does not delete a bitmap that is still selected into one.
    DeleteDC(hdc);
    DeleteObject(bitmap);
  }
};

void BM_LogOneVertex(benchmark::State& state) {
  GetAppSettings()->m_userPrefs.m_IsMetric = true;
  GetAppSettings()->m_pathDisplay.m_DisplayType = 3;
  Frame frame;
  MapPoint c = Corner();
  auto path = std::make_unique<CLineObject>(1);
  std::int64_t i = 0;
  for (auto _ : state) {
    CMapVertex v;
    // One unit east per vertex, then a new row 100 units (2 pixels) on: i = 19999 is at X + 19999,
    // i = 20000 back at X + 0, Y + 100.
    v.position = MapPoint{c.X + static_cast<std::int32_t>(i % 20000), c.Y + static_cast<std::int32_t>((i / 20000) * 100)};
    v.offsetDistance = 3.0;
    v.offsetSide = kOffsetRight;
    path->AddVertex(v);
    path->DrawLast(frame.dc, frame.hdc);
    // A new path every 100,000 vertices bounds its growth; i runs on, so the new path starts five
    // rows further.
    if (++i % 100000 == 0) path = std::make_unique<CLineObject>(1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogOneVertex);

void BM_DrawFrame(benchmark::State& state) {
  GetAppSettings()->m_userPrefs.m_IsMetric = true;
  // The settings are shared by the whole process, so each benchmark sets the display types it
  // needs instead of relying on what the other left.
  GetAppSettings()->m_pathDisplay.m_DisplayType = 1;
  GetAppSettings()->m_boundaryDisplay.m_DisplayType = 1;
  Frame frame;
  // The fixed seed gives the same shapes each time the library calls this function with another
  // iteration count.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  MapPoint c = Corner();
  std::vector<std::unique_ptr<CShapeObject>> objects;
  for (int p = 0; p < 1000; ++p) {
    auto path = std::make_unique<CLineObject>(1);
    // Starts spread over 1.5 times the window each way: up to 30000 units from the centre in X,
    // where the window ends at 20000.
    double x = c.X + (u(rng) - 0.5) * 60000, y = c.Y + (u(rng) - 0.5) * 36000, heading = u(rng) * 6.283;
    for (int i = 0; i < 100; ++i) {
      path->AddPoint(1, MapPoint{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
      // The heading turns by at most 0.2 radians a vertex, and each step is 400 units, 8 pixels.
      heading += (u(rng) - 0.5) * 0.4;
      x += std::cos(heading) * 400;
      y += std::sin(heading) * 400;
    }
    objects.push_back(std::move(path));
  }
  for (int p = 0; p < 1000; ++p) {
    auto ring = std::make_unique<CAreaObject>(1);
    double cx = c.X + (u(rng) - 0.5) * 60000, cy = c.Y + (u(rng) - 0.5) * 36000, r = 200 + u(rng) * 2000;
    // 0.2618 radians is 15 degrees, so the 24 points end at 345 degrees and the first is not
    // repeated.
    for (int i = 0; i < 24; ++i)
      ring->AddPoint(1, MapPoint{static_cast<std::int32_t>(cx + std::cos(i * 0.2618) * r),
                                 static_cast<std::int32_t>(cy + std::sin(i * 0.2618) * r)});
    ring->Close();
    objects.push_back(std::move(ring));
  }
  for (auto _ : state) {
    for (auto& o : objects) o->Draw(frame.dc, frame.hdc);
  }
  // An item here is a whole frame of 2,000 shapes, not one shape.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrawFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
