// The guidance engine's per-fix update: a vehicle driving beside a recorded
// curve of 3,600 points, and beside a boundary loop of 14,400 points, with
// the lightbar enabled (frames and reports formatted and sent to a counter).
//
//   scripts/bench.sh --benchmark_filter=Guidance
//
// Goal: under 20 us per fix on one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "guidance/engine/zephal_nav.h"

namespace {

long g_bytes = 0;
void CountBytes(const char*, int count) { g_bytes += count; }

constexpr double kDeg = 180.0 / std::numbers::pi;

struct Field {
  navSegment frame;
  NavPoint (*pointAt)(int);
  int count;
};

NavPoint CurvePoint(int i) { return {20.0 * std::sin(i / 50.0), 2.5 * i}; }

// A field edge of 14,400 points about 2.5 m apart round a 9 km square-ish loop.
NavPoint BoundaryPoint(int i) {
  const double a = 2.0 * std::numbers::pi * i / 14400.0;
  return {5730.0 * std::cos(a), 5730.0 * std::sin(a)};
}

void RunUpdates(benchmark::State& bench, std::uint32_t mode, int count, NavPoint (*pointAt)(int), std::uint32_t flags) {
  ResetNavEngineForTests();
  g_bytes = 0;
  zephalNav engine;
  NavConfig config;
  config.swathWidth = 10.0;
  config.modeBits = mode;
  config.unitFactor = 1.0;
  config.lightbarEnabled = 1;
  config.brightness = 100;
  zephalNav::setReferencePoint(45.0 / kDeg, -93.0 / kDeg);
  zephalNav::setLightbarSender(CountBytes);
  if (zephalNav::open(&config, nullptr) != 0) {
    bench.SkipWithError("open failed");
    return;
  }
  NavState& s = NavEngineState();
  NavBuffers& b = NavEngineBuffers();
  NavPoint* line = mode == ModeBoundaryLoop ? b.boundaryPoints : b.linePoints;
  for (int i = 0; i < count; ++i) line[i] = pointAt(i);
  if (mode == ModeBoundaryLoop) {
    s.boundaryCount = count;
    b.linePoints = b.boundaryPoints;
  }
  s.lineCount = count;
  s.stateFlags = flags;
  const navSegment& frame = NavEngineSegment();
  int k = 0;
  for (auto _ : bench) {
    // One metre beside the line, moving on by a point at every fix.
    const NavPoint p = pointAt(k % (count - 1));
    const NavPoint q = pointAt(k % (count - 1) + 1);
    const double heading = std::atan2(q.x - p.x, q.y - p.y) * kDeg;
    zephalNav::update(frame.toLatitude(p.y) * kDeg, frame.toLongitude(p.x + 1.0) * kDeg, heading, 3.0);
    ++k;
  }
  bench.counters["bytes/fix"] = static_cast<double>(g_bytes) / static_cast<double>(k ? k : 1);
  zephalNav::close(nullptr);
  ResetNavEngineForTests();
}

void BM_GuidanceUpdateCurve3600(benchmark::State& bench) {
  RunUpdates(bench, ModeCurve, 3600, CurvePoint, LineReady);
}
BENCHMARK(BM_GuidanceUpdateCurve3600)->Unit(benchmark::kMicrosecond);

void BM_GuidanceUpdateBoundaryLoop14400(benchmark::State& bench) {
  RunUpdates(bench, ModeBoundaryLoop, 14400, BoundaryPoint, LineReady | BoundaryTrimmed);
}
BENCHMARK(BM_GuidanceUpdateBoundaryLoop14400)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
