// A full repaint of an 800 x 480 map frame: 100,000 line segments (paths),
// 10,000 filled polygons (fields and coverage cells) and 1,000 text labels,
// drawn into an off-screen bitmap as the map canvas does. The goal: under
// 16 ms per frame on one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "platform/gdi/gdi.h"

namespace {

// Times one whole frame drawn through the platform's GDI calls. The scene is generated once from a
// fixed seed before the timed loop, so only drawing is measured. Each pass clears the bitmap, then
// lays polygons, paths and labels over one another in a single device context. That context keeps
// its selections between passes, so each pass selects the pens, brushes and font again as it goes.
struct Scene {
  std::vector<std::vector<POINT>> paths;     // 1,000 paths of 100 segments
  std::vector<std::vector<POINT>> polygons;  // 10,000 polygons
  std::vector<POINT> labelAt;
  std::vector<std::u16string> labels;        // 1,000 labels
  std::vector<COLORREF> colours;
};

// All draws come from one generator in sequence, so adding or removing one shifts everything
// generated after it and changes the scene being timed.
Scene MakeScene() {
  Scene s;
  std::mt19937 rng(2024);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int p = 0; p < 1000; ++p) {
    std::vector<POINT> path;
    double x = u(rng) * 800, y = u(rng) * 480, heading = u(rng) * 6.283;
    // 101 points give the 100 segments. The heading turns by at most 0.2 radians a step, and
    // nothing holds the path inside the frame, so points may lie outside the bitmap.
    for (int i = 0; i <= 100; ++i) {
      path.push_back(POINT{static_cast<LONG>(x), static_cast<LONG>(y)});
      heading += (u(rng) - 0.5) * 0.4;
      x += std::cos(heading) * 8;
      y += std::sin(heading) * 8;
    }
    s.paths.push_back(std::move(path));
  }
  for (int p = 0; p < 10000; ++p) {
    std::vector<POINT> poly;
    double cx = u(rng) * 800, cy = u(rng) * 480, r = 4 + u(rng) * 10;
    // Four to seven corners: a draw of 0.6 gives 4 + 2 = 6.
    int n = 4 + static_cast<int>(u(rng) * 4);
    for (int i = 0; i < n; ++i) {
      double a = 6.283 * i / n;
      poly.push_back(POINT{static_cast<LONG>(cx + std::cos(a) * r), static_cast<LONG>(cy + std::sin(a) * r)});
    }
    s.polygons.push_back(std::move(poly));
    s.colours.push_back(RGB(rng() & 0xff, rng() & 0xff, rng() & 0xff));
  }
  for (int i = 0; i < 1000; ++i) {
    s.labelAt.push_back(POINT{static_cast<LONG>(u(rng) * 780), static_cast<LONG>(u(rng) * 470)});
    s.labels.push_back(u"Sample " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                       static_cast<char16_t>(u'0' + i % 10));
  }
  return s;
}

void BM_FullMapRepaint(benchmark::State& state) {
  Scene scene = MakeScene();
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP frame = CreateBitmap(800, 480, 1, 32, nullptr);
  SelectObject(dc, frame);
  std::vector<HBRUSH> brushes;
  for (int i = 0; i < 64; ++i) brushes.push_back(CreateSolidBrush(scene.colours[static_cast<size_t>(i)]));
  HPEN edge = CreatePen(PS_SOLID, 1, RGB(60, 40, 20));
  HPEN pathPen = CreatePen(PS_SOLID, 1, RGB(200, 30, 30));
  LOGFONTW lf{};
  lf.lfHeight = -12;
  std::u16string face = u"Arial";
  // Copies five characters without a terminator; the zeroed structure supplies it.
  std::copy(face.begin(), face.end(), lf.lfFaceName);
  HFONT font = CreateFontIndirectW(&lf);
  RECT all{0, 0, 800, 480};
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  for (auto _ : state) {
    FillRect(dc, &all, white);
    SelectObject(dc, edge);
    for (size_t i = 0; i < scene.polygons.size(); ++i) {
      SelectObject(dc, brushes[i % brushes.size()]);
      Polygon(dc, scene.polygons[i].data(), static_cast<int>(scene.polygons[i].size()));
    }
    SelectObject(dc, pathPen);
    for (auto& p : scene.paths) Polyline(dc, p.data(), static_cast<int>(p.size()));
    SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    for (size_t i = 0; i < scene.labels.size(); ++i)
      TextOutW(dc, scene.labelAt[i].x, scene.labelAt[i].y, scene.labels[i].c_str(),
               static_cast<int>(scene.labels[i].size()));
    benchmark::DoNotOptimize(frame->pixels.data());
  }
  state.counters["segments"] = 100000;
  state.counters["polygons"] = 10000;
  state.counters["labels"] = 1000;
  // Stock objects are selected first because a pen, brush or font must not be deleted while a
  // context still holds it. The bitmap stays selected, so it is deleted only after the context.
  SelectObject(dc, GetStockObject(BLACK_PEN));
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  for (auto b : brushes) DeleteObject(b);
  DeleteObject(edge);
  DeleteObject(pathPen);
  DeleteObject(font);
  DeleteObject(white);
  DeleteDC(dc);
  DeleteObject(frame);
}
BENCHMARK(BM_FullMapRepaint)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
