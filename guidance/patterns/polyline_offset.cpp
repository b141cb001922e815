#include "guidance/patterns/polyline_offset.h"

#include <cmath>
#include <memory>
#include <new>

namespace {

// A pass count that no sound line needs: it only stops the straightening of
// a line that doubles back on itself from running forever.
constexpr int kMaxSmoothingPasses = 10000;

// Keeps the first point, every point farther than 0.1 |d| from the last kept
// one, and always the last point.
int ThinPoints(NavPoint* p, int n, double d) {
  if (n < 2) return n;
  const double limit = 0.01 * d * d;
  int kept = 1;
  for (int i = 1; i < n - 1; ++i) {
    const double dx = p[i].x - p[kept - 1].x, dy = p[i].y - p[kept - 1].y;
    if (dx * dx + dy * dy > limit) p[kept++] = p[i];
  }
  p[kept++] = p[n - 1];
  return kept;
}

// Straightens bends that turn towards the offset side until the circle
// through any three consecutive points there has a radius of at least |d|.
void SmoothTightBends(NavPoint* p, int n, double d, NavPoint* correction) {
  const double limit = -1.0 / std::fabs(d);
  for (int pass = 0; pass < kMaxSmoothingPasses; ++pass) {
    double kappaMin = 0.0;
    for (int i = 1; i < n - 1; ++i) {
      const double ax = p[i + 1].x - p[i - 1].x, ay = p[i + 1].y - p[i - 1].y;
      const double bx = p[i].x - p[i - 1].x, by = p[i].y - p[i - 1].y;
      const double chord = std::hypot(ax, ay);
      correction[i] = NavPoint{};
      if (chord <= 0.0) continue;  // the line doubles back: no circle here
      const double h = (ay * bx - ax * by) / chord;
      double kappa = 8.0 * h / (4.0 * h * h + chord * chord);
      if (d < 0.0) kappa = -kappa;
      if (kappa < kappaMin) kappaMin = kappa;
      double cx = 0.5 * (p[i - 1].x + p[i + 1].x) - p[i].x;
      double cy = 0.5 * (p[i - 1].y + p[i + 1].y) - p[i].y;
      if (kappa > 0.0) {
        // Bends away from the offset side only slide along their chord.
        const double along = (cx * ax + cy * ay) / (chord * chord);
        cx = along * ax;
        cy = along * ay;
      }
      correction[i] = NavPoint{cx, cy};
    }
    if (!(kappaMin < limit)) return;
    for (int i = 1; i < n - 1; ++i) {
      p[i].x += correction[i].x;
      p[i].y += correction[i].y;
    }
  }
}

bool UnitDirection(const NavPoint& a, const NavPoint& b, double* ux, double* uy) {
  const double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
  if (len <= 0.0) return false;
  *ux = dx / len;
  *uy = dy / len;
  return true;
}

}  // namespace

void OffsetPolyline(double d, const NavPoint* points, int n, NavPoint* out, int* outCount) {
  if (n < 3 || points == nullptr || out == nullptr || outCount == nullptr) return;
  int count = 1;
  out[0] = points[0];
  for (int i = 1; i < n; ++i) {
    if (std::fabs(points[i].x - out[count - 1].x) + std::fabs(points[i].y - out[count - 1].y) > 0.1)
      out[count++] = points[i];
  }
  count = ThinPoints(out, count, d);
  if (count < 2) {
    *outCount = 0;
    return;
  }
  if (d != 0.0 && count >= 3) {
    std::unique_ptr<NavPoint[]> correction(new (std::nothrow) NavPoint[static_cast<std::size_t>(count)]);
    if (correction) SmoothTightBends(out, count, d, correction.get());
  }
  // Move every point along the normal of the sum of its incoming and outgoing
  // directions; the directions are taken from the positions before any move.
  double inX = 0.0, inY = 0.0;
  bool haveIn = false;
  NavPoint lastStart = out[count - 2];
  for (int i = 0; i < count - 1; ++i) {
    double ux = 0.0, uy = 0.0;
    const bool haveOut = UnitDirection(out[i], out[i + 1], &ux, &uy);
    double sx = (haveIn ? inX : 0.0) + (haveOut ? ux : 0.0);
    double sy = (haveIn ? inY : 0.0) + (haveOut ? uy : 0.0);
    double len = std::hypot(sx, sy);
    if (len < 1e-9 && haveOut) {  // directions cancel: use the outgoing one
      sx = ux;
      sy = uy;
      len = 1.0;
    }
    if (i == count - 2) lastStart = out[i];
    if (len >= 1e-9) {
      out[i].x += d / len * sy;
      out[i].y -= d / len * sx;
    }
    if (haveOut) {
      inX = ux;
      inY = uy;
      haveIn = true;
    }
  }
  double ux = 0.0, uy = 0.0;
  if (UnitDirection(lastStart, out[count - 1], &ux, &uy)) {
    out[count - 1].x += d * uy;
    out[count - 1].y -= d * ux;
  }
  *outCount = ThinPoints(out, count, d);
}

bool DensifyPolyline(const NavPoint* p, int n, NavPoint* out, int* count, double spacing) {
  if (count == nullptr) return false;
  const int capacity = *count;
  *count = 0;
  if (n < 2 || p == nullptr || out == nullptr || capacity < 1) return false;
  auto length = [p](int i) { return std::hypot(p[i + 1].x - p[i].x, p[i + 1].y - p[i].y); };
  int written = 0;
  for (int i = 0; i < n - 1; ++i) {
    out[written++] = p[i];
    if (written >= capacity) {
      *count = written;
      return false;
    }
    const double li = length(i);
    if (!(li > spacing)) continue;
    const NavPoint mid{0.5 * (p[i].x + p[i + 1].x), 0.5 * (p[i].y + p[i + 1].y)};
    NavPoint before{}, after{};
    double w1 = 0.0, w2 = 0.0;
    if (i > 0) {
      const double lb = length(i - 1);
      if (lb > 0.0) {
        before = NavPoint{p[i].x + 0.5 * (p[i].x - p[i - 1].x) * li / lb, p[i].y + 0.5 * (p[i].y - p[i - 1].y) * li / lb};
        w1 = 0.25 / (lb / li + 1.0);
      }
    }
    if (i == n - 2) {
      w1 *= 2.0;
    } else {
      const double la = length(i + 1);
      if (la > 0.0) {
        after = NavPoint{p[i + 1].x + 0.5 * (p[i + 1].x - p[i + 2].x) * li / la,
                         p[i + 1].y + 0.5 * (p[i + 1].y - p[i + 2].y) * li / la};
        w2 = 0.25 * (i == 0 ? 2.0 : 1.0) / (la / li + 1.0);
      }
    }
    const double wm = 1.0 - w1 - w2;
    out[written++] = NavPoint{wm * mid.x + w1 * before.x + w2 * after.x, wm * mid.y + w1 * before.y + w2 * after.y};
    if (written >= capacity) {
      *count = written;
      return false;
    }
  }
  out[written++] = p[n - 1];
  *count = written;
  return true;
}
