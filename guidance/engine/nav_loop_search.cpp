// The nearest edge and vertex of a closed guidance line.
//
// A boundary loop holds up to 14,400 points, and the search runs at every
// fix. Comparing the vehicle with every edge costs most of the update, so the
// loop is cut into runs of 32 consecutive points and the bounding box of each
// run is measured against the vehicle. The boxes are made afresh at each fix:
// boundary trimming, resizing and loading rewrite the points in place, and a
// box pass over the points costs a fraction of the full comparison, so no box
// can ever be stale.
//
// Only runs whose box lies near enough are compared point by point, with the
// same arithmetic and in the same order as the full search, so the answer is
// exactly the full search's:
// - An edge needs a distance below the width, and an edge's segment lies in
//   its run's box, so no edge of a run whose box is farther than the width
//   (with room for rounding) passes the width test: the full search passes
//   over such edges without a change.
// - A vertex lies in its run's box; the box distance never exceeds a computed
//   vertex distance (rounding is monotonic), so a run whose box is farther than
//   a vertex already found holds no nearest vertex. The first bound comes from
//   the run whose box is nearest.
// A vehicle position that is not a number or lies too far out for those
// rounding margins, a loop with a point too far out or infinite, and short
// loops go through the full search. Loop points that are not numbers are left
// out of the boxes: no edge or vertex with such a point ever counts.
#include "guidance/engine/nav_loop_search.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr double kFar = 99999999.99;
constexpr int kRun = 32;
constexpr int kMaxRuns = (kBoundaryCapacity + kRun - 1) / kRun;
// Coordinates (metres) up to which the rounding margins below hold; a field's
// local frame stays far inside it.
constexpr double kMaxCoordinate = 1e9;
// Room for rounding in the distance of an edge (metres, and relative).
constexpr double kEdgeMargin = 1e-4;
constexpr double kRelativeMargin = 1e-9;

struct Scan {
  NavPoint v;
  double width2 = 0.0;
  double bestVertex2 = kFar * kFar;
  double bestEdge2 = kFar * kFar;
  int vertex = -1;
  int edge = -1;
};

Scan StartScan(const NavPoint& v, double width) {
  Scan s;
  s.v = v;
  s.width2 = width > 0.0 ? width * width : 0.0;
  return s;
}

void ScanVertices(const NavPoint* p, int first, int end, Scan& s) {
  for (int i = first; i < end; ++i) {
    const double wx = s.v.x - p[i].x, wy = s.v.y - p[i].y;
    const double d2 = wx * wx + wy * wy;
    if (d2 < s.bestVertex2) {
      s.bestVertex2 = d2;
      s.vertex = i;
    }
  }
}

// Squared figures throughout: an edge counts when the vehicle's foot falls on
// it and its distance is below both the best so far and the width.
void ScanEdges(const NavPoint* p, int n, int first, int end, Scan& s) {
  for (int i = first; i < end; ++i) {
    const NavPoint& a = p[i];
    const NavPoint& b = p[i + 1 < n ? i + 1 : 0];
    const double wx = s.v.x - a.x, wy = s.v.y - a.y;
    const double ex = b.x - a.x, ey = b.y - a.y;
    const double l2 = ex * ex + ey * ey;
    const double dot = wx * ex + wy * ey;
    if (l2 == 0.0 || dot < 0.0 || dot > l2) continue;
    const double cross = wx * ey - wy * ex;
    const double c2 = cross * cross;
    if (c2 < s.bestEdge2 * l2 && c2 < s.width2 * l2) {
      s.bestEdge2 = c2 / l2;
      s.edge = i;
    }
  }
}

bool Usable(double c) { return c >= -kMaxCoordinate && c <= kMaxCoordinate; }

// The squared distance from v to the box of each run (its points and the end
// point of its last edge). False when a coordinate lies beyond the usable
// range or is infinite; points that are not numbers are left out of the boxes
// (no edge or vertex with such a point can ever count).
bool MeasureRuns(const NavPoint* p, int n, const NavPoint& v, double* boxDistance2) {
  const int runs = (n + kRun - 1) / kRun;
  constexpr double kInf = std::numeric_limits<double>::infinity();
#if defined(__SSE2__)
  const __m128d vv = _mm_set_pd(v.y, v.x);
  const __m128d zero = _mm_setzero_pd();
  __m128d allLo = _mm_set1_pd(kInf), allHi = _mm_set1_pd(-kInf);
  for (int r = 0; r < runs; ++r) {
    const int first = r * kRun, end = std::min(n, first + kRun);
    // _mm_min_pd(a, b) gives b when a is not a number: such points drop out.
    __m128d lo0 = _mm_set1_pd(kInf), hi0 = _mm_set1_pd(-kInf);
    __m128d lo1 = lo0, hi1 = hi0;
    const __m128d tail = _mm_loadu_pd(&p[end < n ? end : 0].x);
    lo0 = _mm_min_pd(tail, lo0);
    hi0 = _mm_max_pd(tail, hi0);
    int i = first;
    for (; i + 1 < end; i += 2) {
      const __m128d a = _mm_loadu_pd(&p[i].x), b = _mm_loadu_pd(&p[i + 1].x);
      lo0 = _mm_min_pd(a, lo0);
      hi0 = _mm_max_pd(a, hi0);
      lo1 = _mm_min_pd(b, lo1);
      hi1 = _mm_max_pd(b, hi1);
    }
    if (i < end) {
      const __m128d a = _mm_loadu_pd(&p[i].x);
      lo0 = _mm_min_pd(a, lo0);
      hi0 = _mm_max_pd(a, hi0);
    }
    const __m128d lo = _mm_min_pd(lo0, lo1), hi = _mm_max_pd(hi0, hi1);
    allLo = _mm_min_pd(lo, allLo);
    allHi = _mm_max_pd(hi, allHi);
    const __m128d d = _mm_max_pd(_mm_max_pd(_mm_sub_pd(lo, vv), _mm_sub_pd(vv, hi)), zero);
    double dd[2];
    _mm_storeu_pd(dd, d);
    boxDistance2[r] = dd[0] * dd[0] + dd[1] * dd[1];
  }
  double lo[2], hi[2];
  _mm_storeu_pd(lo, allLo);
  _mm_storeu_pd(hi, allHi);
  return !(lo[0] < -kMaxCoordinate || lo[1] < -kMaxCoordinate || hi[0] > kMaxCoordinate || hi[1] > kMaxCoordinate);
#else
  double allLoX = kInf, allLoY = kInf, allHiX = -kInf, allHiY = -kInf;
  for (int r = 0; r < runs; ++r) {
    const int first = r * kRun, end = std::min(n, first + kRun);
    double loX = kInf, loY = kInf, hiX = -kInf, hiY = -kInf;
    auto add = [&](const NavPoint& q) {
      loX = q.x < loX ? q.x : loX;
      hiX = q.x > hiX ? q.x : hiX;
      loY = q.y < loY ? q.y : loY;
      hiY = q.y > hiY ? q.y : hiY;
    };
    add(p[end < n ? end : 0]);
    for (int i = first; i < end; ++i) add(p[i]);
    allLoX = std::min(allLoX, loX);
    allLoY = std::min(allLoY, loY);
    allHiX = std::max(allHiX, hiX);
    allHiY = std::max(allHiY, hiY);
    const double dx = std::max({loX - v.x, v.x - hiX, 0.0});
    const double dy = std::max({loY - v.y, v.y - hiY, 0.0});
    boxDistance2[r] = dx * dx + dy * dy;
  }
  return !(allLoX < -kMaxCoordinate || allLoY < -kMaxCoordinate || allHiX > kMaxCoordinate ||
           allHiY > kMaxCoordinate);
#endif
}

}  // namespace

NavLoopNearest FindLoopNearestExhaustive(const NavPoint* points, int n, const NavPoint& vehicle, double width) {
  Scan s = StartScan(vehicle, width);
  if (points && n > 0) {
    ScanVertices(points, 0, n, s);
    ScanEdges(points, n, 0, n, s);
  }
  return {s.vertex, s.edge};
}

NavLoopNearest FindLoopNearest(const NavPoint* points, int n, const NavPoint& vehicle, double width) {
  if (!points || n < 4 * kRun || n > kMaxRuns * kRun || !Usable(vehicle.x) || !Usable(vehicle.y))
    return FindLoopNearestExhaustive(points, n, vehicle, width);
  double boxDistance2[kMaxRuns];
  if (!MeasureRuns(points, n, vehicle, boxDistance2)) return FindLoopNearestExhaustive(points, n, vehicle, width);
  const int runs = (n + kRun - 1) / kRun;
  Scan s = StartScan(vehicle, width);

  // A first bound on the nearest vertex, from the run nearest by its box.
  const int nearestRun = static_cast<int>(std::min_element(boxDistance2, boxDistance2 + runs) - boxDistance2);
  Scan probe = s;
  ScanVertices(points, nearestRun * kRun, std::min(n, (nearestRun + 1) * kRun), probe);
  const double vertexLimit2 = probe.bestVertex2 * (1.0 + kRelativeMargin);
  double edgeLimit2 = -1.0;
  if (s.width2 > 0.0) {
    const double limit = width * (1.0 + kRelativeMargin) + kEdgeMargin;
    edgeLimit2 = limit * limit;
  }

  for (int r = 0; r < runs; ++r) {
    const int first = r * kRun, end = std::min(n, first + kRun);
    if (boxDistance2[r] <= vertexLimit2) ScanVertices(points, first, end, s);
    if (boxDistance2[r] <= edgeLimit2) ScanEdges(points, n, first, end, s);
  }
  return {s.vertex, s.edge};
}
