// Pivot circles: the points recorded between A and B, the least-squares circle
// through them, and guidance along the circles one swath width apart.
#include <cmath>
#include <mutex>
#include <vector>

#include "guidance/engine/nav_engine_internal.h"

namespace {

// Turns recorded positions into a circle and steers along it. Recording keeps points at least 10 m
// apart; the fit reads and frees them and leaves centre and radius in the engine's shared state,
// which the guidance and lightbar functions read. The centre is stored as latitude and longitude
// and converted to the local frame at each use. Pass 0 is the fitted circle, and higher pass
// numbers lie further inward. The pass number carries over from one guidance update to the next.
constexpr double kPivotPointSpacing = 10.0;
constexpr int kFitIterations = 100;
constexpr double kMaxPivotRadius = 5000.0;

// Pivot points hold latitude (x) and longitude (y) in radians, not local
// metres: the frame's reference may still change while they are recorded.
NavPoint PivotLocal(const NavPoint& p) {
  const navSegment& frame = NavGlobals().segment;
  return {frame.toLocalX(p.y), frame.toLocalY(p.x)};
}

NavPoint PivotCentre() {
  const NavEngineGlobals& g = NavGlobals();
  return {g.segment.toLocalX(g.state.pivotCentreLongitude), g.segment.toLocalY(g.state.pivotCentreLatitude)};
}

// Only lowers an angle: exactly 2 pi stays as it is, and a negative angle comes back unchanged.
double WrapBelow2Pi(double a) {
  while (a > kTwoPi) a -= kTwoPi;
  return a;
}

}  // namespace

void zephalNav::recordPivotPoint(double latitude, double longitude) {
  NavEngineGlobals& g = NavGlobals();
  NavBuffers& b = g.buffers;
  if (b.pivotPoints == nullptr || b.pivotCount < 0 || b.pivotCount >= kPivotCapacity) return;
  const NavPoint point{latitude, longitude};
  // The distance is taken from the last stored point, not the last fix, so slow driving still adds
  // a point once 10 m have built up. Both points are converted here, in the same frame, so a
  // change of reference between calls does not distort it.
  if (b.pivotCount > 0 &&
      NavDistance(PivotLocal(b.pivotPoints[b.pivotCount - 1]), PivotLocal(point)) < kPivotPointSpacing)
    return;
  b.pivotPoints[b.pivotCount++] = point;
}

// Gauss-Newton fit of centre and radius to the points' distances, started at their centroid. A
// failed fit leaves the stored circle alone; a radius above 5000 m also returns false, but by then
// the circle has been stored. Unless there were no points, they are freed in both cases, so
// another fit needs a new recording.
bool zephalNav::fitPivotCircle() {
  NavEngineGlobals& g = NavGlobals();
  NavState& s = g.state;
  NavBuffers& b = g.buffers;
  std::lock_guard<std::recursive_mutex> lock(g.lock);
  const int n = b.pivotPoints ? b.pivotCount : 0;
  if (n < 1) return false;
  std::vector<NavPoint> p(static_cast<std::size_t>(n));
  // The radius can start at zero because it enters the distance error linearly: the first step
  // lands on the same centre and radius whatever the start value.
  double cx = 0.0, cy = 0.0, r = 0.0;
  for (int i = 0; i < n; ++i) {
    p[static_cast<std::size_t>(i)] = PivotLocal(b.pivotPoints[i]);
    cx += p[static_cast<std::size_t>(i)].x;
    cy += p[static_cast<std::size_t>(i)].y;
  }
  cx /= n;
  cy /= n;
  double px = cx, py = cy, pr = r;
  bool converged = false, sound = true;
  for (int iteration = 0; iteration < kFitIterations; ++iteration) {
    // Converged once the last step moved x, y and radius by less than 1 m in sum. The circle
    // stored below is px, py, pr, the estimate from before that step.
    if (iteration > 0 && std::fabs(cx - px) + std::fabs(cy - py) + std::fabs(r - pr) < 1.0) {
      converged = true;
      break;
    }
    double a[3][3] = {}, jf[3] = {};
    for (const NavPoint& q : p) {
      const double dx = q.x - cx, dy = q.y - cy;
      const double d = std::hypot(dx, dy);
      if (d == 0.0) continue;  // a point on the centre gives no direction
      // Moving the centre towards the point, or growing the radius, reduces d - r. The row holds
      // these reductions, which is why the step is added to the estimate further down.
      const double row[3] = {dx / d, dy / d, 1.0};
      const double f = d - r;
      for (int u = 0; u < 3; ++u) {
        jf[u] += row[u] * f;
        for (int v = 0; v < 3; ++v) a[u][v] += row[u] * row[v];
      }
    }
    // The inverse through the adjugate; a singular system ends the fit as a
    // failure instead of filling the circle with infinities.
    const double c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    const double c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    const double c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    const double det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    // A single point is its own centroid, is skipped above and leaves the matrix at zero, so it
    // ends here.
    if (det == 0.0 || !std::isfinite(det)) {
      sound = false;
      break;
    }
    const double inv[3][3] = {
        {c00 / det, (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det, (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det},
        {c01 / det, (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det, (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det},
        {c02 / det, (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det, (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det}};
    px = cx;
    py = cy;
    pr = r;
    cx += inv[0][0] * jf[0] + inv[0][1] * jf[1] + inv[0][2] * jf[2];
    cy += inv[1][0] * jf[0] + inv[1][1] * jf[1] + inv[1][2] * jf[2];
    r += inv[2][0] * jf[0] + inv[2][1] * jf[1] + inv[2][2] * jf[2];
  }
  FreeNavBuffer(b.pivotPoints);
  if (!sound || !converged || !std::isfinite(px) || !std::isfinite(py) || !std::isfinite(pr)) return false;
  NavPointToLatLon({px, py}, &s.pivotCentreLatitude, &s.pivotCentreLongitude);
  s.pivotRadius = pr;
  s.pivotRadiusFitted = pr;
  return pr >= 0.0 && pr <= kMaxPivotRadius;
}

// Stores four points on the fitted circle, not on the current pass, from the vehicle's bearing
// onwards about 1 m apart. They are stored even when the lightbar is off; only the output depends
// on send.
void zephalNav::sendPivotGuidePoints() {
  NavEngineGlobals& g = NavGlobals();
  NavState& s = g.state;
  const bool send = s.config.lightbarEnabled && s.lightbarPointsActive;
  if (send) g_lightbarOutput.ResetGuidanceLine();
  const NavPoint centre = PivotCentre();
  const NavPoint v = NavVehiclePoint();
  const double radius = s.pivotRadius;
  double h = NavBearing(centre, v);
  auto store = [&](int i, double bearing) {
    const NavPoint at = NavMove(centre, radius, bearing);
    NavPointToLatLon(at, &s.lightbarPoints[i][0], &s.lightbarPoints[i][1]);
    s.lightbarPointCount = i + 1;
    return at;
  };
  const NavPoint first = store(0, h);
  if (send) g_lightbarOutput.SendGuidancePoint0(s.lightbarPoints[0][0], s.lightbarPoints[0][1]);
  double t = WrapBelow2Pi(h + kPi / 2.0);
  const double diff = angleDifference(s.heading * kRadToDeg, t * kRadToDeg);
  // Of the two tangent directions, takes the one within 90 degrees of the vehicle's heading, so
  // the points run ahead of it.
  if (diff < -90.0 || diff > 90.0) t = WrapBelow2Pi(t + kPi);
  const NavPoint q = NavMove(first, 1.0, t);
  // The angle one metre of tangent spans at the centre, atan(1 / radius): about 0.01 rad at 100 m.
  // Counter-clockwise it is negative and becomes almost a full turn, which the wrapping of h below
  // undoes.
  double delta = NavBearing(centre, q) - h;
  while (delta < 0.0) delta += kTwoPi;
  for (int i = 1; i <= 3; ++i) {
    h += delta;
    while (h > kTwoPi) h -= kTwoPi;
    while (h < 0.0) h += kTwoPi;
    store(i, h);
    if (!send) continue;
    if (i < 3)
      g_lightbarOutput.SendGuidancePoint1(s.lightbarPoints[i][0], s.lightbarPoints[i][1]);
    else
      g_lightbarOutput.SendGuidancePoint2(s.lightbarPoints[i][0], s.lightbarPoints[i][1]);
  }
}

void zephalNav::updatePivotGuidance() {
  NavEngineGlobals& g = NavGlobals();
  NavState& s = g.state;
  const double w = s.config.swathWidth;
  const double outer = s.pivotRadius;
  const NavPoint centre = PivotCentre();
  const NavPoint v = NavVehiclePoint();
  int k = s.passNumber;
  double r = outer - k * w;
  const double d = NavDistance(v, centre);
  const double h = NavBearing(v, centre);
  double e = d - r;
  // The current pass is kept until the vehicle is more than half a width off it, so the choice
  // does not flicker between neighbours.
  if (std::fabs(e) > w / 2.0) {
    if (d > outer) {
      k = 0;
      r = outer;
      e = d - outer;
    } else if (!(s.stateFlags & NoPass)) {
      k = 0;
      r = outer;
      bool found = false;
      // Searches inward from the outer circle: with radius 100, width 10 and d = 73, it passes
      // 100, 90 and 80 and stops at k = 3, r = 70, e = 3. The test of w keeps a zero width from
      // looping forever.
      while (w > 0.0 && r >= w) {
        e = d - r;
        if (std::fabs(e) < w / 2.0) {
          found = true;
          break;
        }
        ++k;
        r = outer - k * w;
      }
      if (!found) {
        // The loop has already stepped past the last circle it tried. With radius 100, width 10
        // and d = 2 it ends at k = 10, r = 0, and this returns to k = 9, r = 10.
        k -= 1;
        r = outer - k * w;
        e = d - r;
      }
    }
  }
  const bool inside = e < 0.0;
  e = std::fabs(e);
  const bool centreLeft = angleDifference(s.heading * kRadToDeg, h * kRadToDeg) < 0.0;
  // Up to here the sign means inside or outside the circle; from here it is positive when the
  // vehicle is to the right of its path, whichever way round it drives.
  if ((inside && centreLeft) || (!inside && !centreLeft)) e = -e;
  s.crossTrackError = e;
  s.passNumber = k;
  // h points from the vehicle to the centre, so the opposite bearing leads from the centre to the
  // circle's point nearest the vehicle. The tangent there becomes the straight line the heading
  // error is measured against.
  const NavPoint nearest = NavMove(centre, r, h + kPi);
  double along = h + kPi / 2.0;
  while (along >= kTwoPi) along -= kTwoPi;
  const NavPoint tangent = NavMove(nearest, 10.0, along);
  g.segment.setOriginXY(tangent.x, tangent.y);
  g.segment.setTargetXY(nearest.x, nearest.y);
  g.segment.setVehicleXY(v.x, v.y, s.heading);
  s.headingError = g.segment.headingError();
}

// Gives the circle of the current pass, not the fitted one: radius 100, pass 3 and width 10 give
// 70. Null outputs are skipped.
int zephalNav::getPivotCircle(double* centreLatitude, double* centreLongitude, double* radius) {
  const NavState& s = NavGlobals().state;
  if (centreLatitude) *centreLatitude = s.pivotCentreLatitude;
  if (centreLongitude) *centreLongitude = s.pivotCentreLongitude;
  if (radius) *radius = s.pivotRadius - s.passNumber * s.config.swathWidth;
  return s.passNumber;
}
