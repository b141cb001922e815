// The guidance engine's per-fix update: a vehicle driving beside a recorded
// curve of 3,600 points, beside a boundary loop of 14,400 points, across a
// field inside a 14,400-point boundary with the line clipped to it and the
// headland counted down, and beside the previous passes of a 10-hour field
// in last-pass guidance, with the lightbar enabled (frames and reports
// formatted and sent to a counter).
//
//   scripts/bench.sh --benchmark_filter=Guidance
//
// Goal: under 20 us per fix on one core.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "guidance/engine/zephal_nav.h"
#include "guidance/patterns/nav_patterns.h"
#include "platform/clock.h"
#include "platform/files.h"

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

// Opens a run with the lightbar counting bytes; false when it fails.
bool OpenRun(benchmark::State& bench, std::uint32_t mode) {
  ResetNavEngineForTests();
  g_bytes = 0;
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
    return false;
  }
  return true;
}

void RunUpdates(benchmark::State& bench, std::uint32_t mode, int count, NavPoint (*pointAt)(int), std::uint32_t flags) {
  zephalNav engine;
  if (!OpenRun(bench, mode)) return;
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

void Update(double x, double y, double headingDegrees) {
  const navSegment& frame = NavEngineSegment();
  zephalNav::update(frame.toLatitude(y) * kDeg, frame.toLongitude(x) * kDeg, headingDegrees, 3.0);
}

// A straight line inside the 14,400-point field edge: the vehicle drives
// passes 10 m apart across the field, a fix every metre, so the line is
// stepped and clipped to the edge at every turn and the headland distance is
// computed at every fix.
void BM_GuidanceUpdateInsideBoundary14400(benchmark::State& bench) {
  zephalNav engine;
  if (!OpenRun(bench, ModeStraightInBoundary)) return;
  NavState& s = NavEngineState();
  NavBuffers& b = NavEngineBuffers();
  for (int i = 0; i < 14400; ++i) b.boundaryPoints[i] = BoundaryPoint(i);
  s.boundaryCount = 14400;
  b.linePoints[0] = {0.0, -1000.0};
  b.linePoints[1] = {0.0, 1000.0};
  s.lineCount = 2;
  s.stateFlags = LineReady | AreaReady;
  const double half = 3000.0;
  int k = 0;
  for (auto _ : bench) {
    const int pass = (k / 6000) % 500;
    const double along = k % 6000 - half;
    const bool north = pass % 2 == 0;
    Update(pass * 10.0 + 0.4, north ? along : -along, north ? 0.0 : 180.0);
    ++k;
  }
  bench.counters["bytes/fix"] = static_cast<double>(g_bytes) / static_cast<double>(k ? k : 1);
  zephalNav::close(nullptr);
  ResetNavEngineForTests();
}
BENCHMARK(BM_GuidanceUpdateInsideBoundary14400)->Unit(benchmark::kMicrosecond);

// Last-pass guidance over the passes of a 10-hour field: 36,000 fixes 3 m
// apart on 1,000 m passes 10 m wide, recorded through the engine into the
// last-pass file (about 36,000 pieces). The vehicle then drives the passes
// beside the first pass, one width over and 0.3 m off, a fix a second of the
// program's clock, so the search for the previous pass (among the thousands
// of pieces in the 360 m square around the vehicle) runs at every other fix.
void BM_GuidanceUpdateLastPass10Hours(benchmark::State& bench) {
  std::string root = "/tmp/plotmark-bench-XXXXXX";
  if (!mkdtemp(root.data())) {
    bench.SkipWithError("no temporary folder");
    return;
  }
  platform::SetDeviceRoot(root);
  platform::SetVirtualClock(true);
  {
    zephalNav engine;
    if (!OpenRun(bench, ModeLastPass)) return;
    if (!zephalNav::initLastPass(u"\\field.lp", false, nullptr)) {
      bench.SkipWithError("no last-pass file");
      return;
    }
    constexpr double kPass = 1000.0;
    constexpr double kStep = 3.0;
    const int perPass = static_cast<int>(kPass / kStep);
    auto drive = [&](int fix, double over) {
      const int pass = fix / perPass;
      const double along = (fix % perPass) * kStep;
      const bool north = pass % 2 == 0;
      Update(pass * 10.0 + over, north ? along : kPass - along, north ? 0.0 : 180.0);
    };
    zephalNav::setLastPassRecording(true);
    for (int fix = 0; fix < 36000; ++fix) drive(fix, 0.0);
    zephalNav::setLastPassRecording(false);
    bench.counters["records"] = NavPatterns().lastPass.recordCount();
    int k = 0;
    double worst = 0.0;
    for (auto _ : bench) {
      platform::AdvanceVirtualClock(1000);
      const double along = (k % perPass) * kStep;
      Update(-10.0 + 0.3, along, 0.0);
      if (k > 2 && (k % perPass) > 40 && (k % perPass) < perPass - 40)
        worst = std::fmax(worst, std::fabs(NavEngineState().crossTrackError));
      ++k;
    }
    bench.counters["worst xte m"] = worst;
    bench.counters["bytes/fix"] = static_cast<double>(g_bytes) / static_cast<double>(k ? k : 1);
    zephalNav::closeLastPass();
    zephalNav::close(nullptr);
  }
  ResetNavEngineForTests();
  platform::SetVirtualClock(false);
  std::remove((root + "/field.lp").c_str());
  rmdir(root.c_str());
}
BENCHMARK(BM_GuidanceUpdateLastPass10Hours)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
