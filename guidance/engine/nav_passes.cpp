// Pass stepping, clipping to the boundary, the distance to the headland, the
// swath side and the sideways shifts of the guidance line.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "guidance/engine/nav_engine_internal.h"

namespace {

// Zero when the two vectors are parallel or one of them has no length, which is what
// intersectSegments tests for.
double Cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

// The ranges may overlap, since clipCurveToBoundary moves the tail of a line down within its own
// buffer, so memmove is needed rather than memcpy. A null pointer or a count of zero or less
// copies nothing.
void CopyPoints(NavPoint* to, const NavPoint* from, int count) {
  if (to && from && count > 0) std::memmove(to, from, sizeof(NavPoint) * static_cast<std::size_t>(count));
}

}  // namespace

// Solves p1 + s * u = q1 + t * v. Returns 0 for parallel segments and leaves x untouched, 1 when
// the crossing lies on both segments, and 2 when it lies only on their extensions; x is written
// for both 1 and 2, so callers must test for 1. For (0,0)-(10,0) and (4,-1)-(4,1), den is 20, s is
// 8/20 = 0.4, t is 10/20 = 0.5 and x is (4,0).
int intersectSegments(const NavPoint& p1, const NavPoint& p2, const NavPoint& q1, const NavPoint& q2, NavPoint* x) {
  const double ux = p2.x - p1.x, uy = p2.y - p1.y;
  const double vx = q2.x - q1.x, vy = q2.y - q1.y;
  const double den = Cross(ux, uy, vx, vy);
  if (den == 0.0) return 0;
  const double wx = q1.x - p1.x, wy = q1.y - p1.y;
  const double s = Cross(wx, wy, vx, vy) / den;
  const double t = Cross(wx, wy, ux, uy) / den;
  if (x) *x = {p1.x + s * ux, p1.y + s * uy};
  return s >= 0.0 && s <= 1.0 && t >= 0.0 && t <= 1.0 ? 1 : 2;
}

// Moves a two-point line sideways by whole swaths until the vehicle is within half a swath of it;
// pivots and curves are handed to their own steps. With a width of 10 and a cross track of 27, the
// line is shifted three times: 27, 17, 7, -3.
void zephalNav::stepToNearestPass() {
  NavEngineGlobals& g = NavGlobals();
  NavState& s = g.state;
  NavPoint* p = g.buffers.linePoints;
  if (s.stateFlags & NoPass) return;
  const std::uint32_t mode = s.config.modeBits;
  if (mode == ModePivot) {
    NavSteps().updatePivotGuidance();
    return;
  }
  if (!(mode & kModesStraightTwoPoint)) {
    NavSteps().curveStepToNearestPass();
    return;
  }
  if (!p || s.lineCount < 2) return;
  // The pass count below needs sideAngle for its sign. With false the side comes from the
  // vehicle's position and the letter is not used.
  if (!s.sideChosen) chooseSwathSide(false, 'R');
  const NavPoint kept0 = p[0], kept1 = p[1];
  const std::int32_t keptPass = s.passNumber;
  const NavPoint v = NavVehiclePoint();
  bool reached = false;
  // The bound ends the search when shifting gets nowhere, as with a swath width of zero, or when
  // the vehicle is more than 999 swaths away. The line is then put back.
  for (int i = 0; i < 1000; ++i) {
    g.segment.setOriginXY(p[0].x, p[0].y);
    g.segment.setTargetXY(p[1].x, p[1].y);
    g.segment.setVehicleXY(v.x, v.y, g.segment.heading());
    const double xte = g.segment.crossTrack();
    if (std::fabs(xte) <= 0.5 * s.config.swathWidth) {
      reached = true;
      break;
    }
    const double angle = xte >= 0.0 ? 90.0 : -90.0;
    // A line that cannot be shifted will not reach the vehicle: stop at once.
    if (s.lineCount > 2) {
      // For more than two points this call moves nothing and only shows its message; reached stays
      // false.
      shiftStraightLine(angle, s.config.swathWidth);
      break;
    }
    shiftStraightLine(angle, s.config.swathWidth);
    // Passes count up towards the chosen side and down away from it. The exact comparison works
    // because chooseSwathSide sets precisely 90 or -90.
    s.passNumber += angle == s.sideAngle ? 1 : -1;
  }
  if (!reached) {
    // The line goes back where it was, and so does its pass number: a count
    // kept for shifts that were undone would number every later pass wrong.
    p[0] = kept0;
    p[1] = kept1;
    s.passNumber = keptPass;
    return;
  }
  // Clipping waits until the line is on its final pass, because each shift clears clipResult, and
  // it precedes updateSegment so that the segment is taken from the clipped points.
  if ((s.stateFlags & LineReady) && (s.stateFlags & AreaReady)) clipLineToBoundary();
  if (s.stateFlags & APlusHeadingB) clearFlag(APlusHeadingB);
  updateSegment();
}

// The angle is in degrees relative to the bearing from the first point to the second: 90 moves the
// line to its right, -90 to its left.
void zephalNav::shiftStraightLine(double angle, double distance) {
  NavEngineGlobals& g = NavGlobals();
  NavState& s = g.state;
  NavPoint* p = g.buffers.linePoints;
  if (s.lineCount >= 3) {
    ShowNavMessage(u"Too many points in straight AB line");
    return;
  }
  if (!p || s.lineCount < 2) return;
  // Taken once, before either point moves. Working it out again after moving p[0] would give the
  // second point another direction and turn the line.
  const double b = normaliseDegrees(NavBearing(p[0], p[1]) * kRadToDeg + angle) / kRadToDeg;
  p[0] = NavMove(p[0], distance, b);
  p[1] = NavMove(p[1], distance, b);
  // The segment and the clip belong to the old position, so both are dropped.
  s.segmentIndex = -1;
  s.clipResult = 0;
}

// Lengthens the line by 10,000 at each end and replaces its points with the two places where it
// meets the closed boundary. clipResult becomes 1 when clipped, 2 for fewer than two crossings or
// missing data, and 3 for more than two; with 2 and 3 the points stay as they were.
void zephalNav::clipLineToBoundary() {
  NavEngineGlobals& g = NavGlobals();
  NavState& s = g.state;
  if (s.config.modeBits & kModesContourBuffer) {
    clipCurveToBoundary();
    return;
  }
  NavPoint* p = g.buffers.linePoints;
  const NavPoint* bd = g.buffers.boundaryPoints;
  const int n = s.boundaryCount;
  if (!p || s.lineCount < 2 || !bd || n < 2) {
    s.clipResult = 2;
    return;
  }
  const NavPoint e0 = NavMove(p[0], 10000.0, NavBearing(p[1], p[0]));
  const NavPoint e1 = NavMove(p[1], 10000.0, NavBearing(p[0], p[1]));
  NavPoint crossings[2];
  int found = 0;
  for (int i = 0; i < n; ++i) {
    NavPoint x;
    if (intersectSegments(e0, e1, bd[i], bd[(i + 1) % n], &x) != 1) continue;
    if (found == 2) {
      s.clipResult = 3;
      return;
    }
    crossings[found++] = x;
  }
  if (found < 2) {
    s.clipResult = 2;
    return;
  }
  const double line = NavBearing(p[0], p[1]) * kRadToDeg;
  const double chord = NavBearing(crossings[0], crossings[1]) * kRadToDeg;
  const double a = normaliseDegrees(line - chord);
  // Crossings are found in boundary order, which may run against the line. A line bearing 270 with
  // a chord bearing 90 differs by 180, so the two are swapped and the line keeps its direction.
  if (a > 90.0 && a < 270.0) std::swap(crossings[0], crossings[1]);
  p[0] = crossings[0];
  p[1] = crossings[1];
  s.clipResult = 1;
}

// Trims a curve from both ends: each end is lengthened by 10,000, then everything outside the
// first crossing met from that end is cut off. Further crossings in between are left alone.
// clipResult is 1 on every path, even when nothing was cut.
void zephalNav::clipCurveToBoundary() {
  NavEngineGlobals& g = NavGlobals();
  NavState& s = g.state;
  NavPoint* p = g.buffers.linePoints;
  const NavPoint* bd = g.buffers.boundaryPoints;
  const int nb = s.boundaryCount;
  if (!p || s.lineCount < 2 || !bd || nb < 2) {
    s.segmentIndex = -1;
    s.clipResult = 1;
    return;
  }
  int n = s.lineCount;
  const NavPoint first = p[0];
  const NavPoint last = p[n - 1];
  p[0] = NavMove(p[0], 10000.0, NavBearing(p[1], p[0]));
  // With only two points p[n - 2] is the p[0] just moved, but it moved along the same line, so the
  // bearing still holds.
  p[n - 1] = NavMove(p[n - 1], 10000.0, NavBearing(p[n - 2], p[n - 1]));

  // The crossing of segment a -> b with the boundary nearest to a.
  auto nearestCrossing = [&](const NavPoint& a, const NavPoint& b, NavPoint* out) {
    bool any = false;
    double best = 0.0;
    for (int j = 0; j < nb; ++j) {
      NavPoint x;
      if (intersectSegments(a, b, bd[j], bd[(j + 1) % nb], &x) != 1) continue;
      // One long segment can cross the boundary several times. Since a is the outer end in both
      // scans, the nearest crossing keeps the most of the curve.
      const double d = NavDistance(a, x);
      if (!any || d < best) {
        best = d;
        *out = x;
        any = true;
      }
    }
    return any;
  };

  bool cut = false;
  for (int i = 0; i + 1 < n; ++i) {
    NavPoint x;
    if (nearestCrossing(p[i], p[i + 1], &x)) {
      // Drops the i points before the crossed segment, then puts the crossing in place of its
      // start. With 10 points and a crossing between 3 and 4, seven remain and old point 3 becomes
      // the crossing.
      CopyPoints(p, p + i, n - i);
      n -= i;
      p[0] = x;
      cut = true;
      break;
    }
  }
  // Without a crossing the end still lies 10,000 out, so the saved point is put back.
  if (!cut) p[0] = first;
  cut = false;
  for (int i = n - 1; i >= 1; --i) {
    NavPoint x;
    if (nearestCrossing(p[i], p[i - 1], &x)) {
      p[i] = x;
      n = i + 1;
      cut = true;
      break;
    }
  }
  if (!cut) p[n - 1] = last;
  s.lineCount = n;
  s.segmentIndex = -1;
  s.clipResult = 1;
}

// Straight distance to the line end ahead of the vehicle, not the length along the line. An end is
// ahead when its bearing is within 90 degrees of the heading: at heading 0, bearing 10 gives 350
// (ahead) and bearing 190 gives 170 (behind). If both are ahead the nearer counts; if neither is,
// or there is no line, the result is 999999.9.
double zephalNav::distanceToLineEnd() {
  NavEngineGlobals& g = NavGlobals();
  const NavState& s = g.state;
  const NavPoint* p = g.buffers.linePoints;
  if (!p || s.lineCount < 1) return 999999.9;
  const NavPoint v = NavVehiclePoint();
  const NavPoint& a = p[0];
  const NavPoint& e = p[s.lineCount - 1];
  const double heading = s.heading * kRadToDeg;
  const double dA = NavDistance(v, a), dE = NavDistance(v, e);
  const double aA = normaliseDegrees(heading - NavBearing(v, a) * kRadToDeg + 360.0);
  const double aE = normaliseDegrees(heading - NavBearing(v, e) * kRadToDeg + 360.0);
  const bool aheadA = aA < 90.0 || aA > 270.0;
  const bool aheadE = aE < 90.0 || aE > 270.0;
  if (aheadA && aheadE) return std::min(dA, dE);
  if (aheadA) return dA;
  if (aheadE) return dE;
  return 999999.9;
}

// With fromEnds the letter decides the side, after the line has been turned to run with the
// vehicle's heading. Otherwise the vehicle's position beside the first segment decides, and a
// cross track of zero counts as 90.
void zephalNav::chooseSwathSide(bool fromEnds, char side) {
  NavEngineGlobals& g = NavGlobals();
  NavState& s = g.state;
  NavBuffers& b = g.buffers;
  NavPoint* p = b.linePoints;
  const int n = s.lineCount;
  if (!p || n < 2) return;
  const std::uint32_t mode = s.config.modeBits;
  if (fromEnds) {
    const double h = NavBearing(p[0], p[n - 1]);
    if (std::fabs(angleBetween(h, s.heading)) > kPi / 2.0) {
      std::reverse(p, p + n);
      // The stored copies must run the same way as the line, or resetLine would bring back the old
      // direction while sideAngle refers to the new one.
      if ((mode == ModeStraightRecorded || mode == ModeCurve || mode == ModePivot) && b.baseLinePoints) {
        CopyPoints(b.baseLinePoints, p, n);
        s.baseLineCount = n;
      }
      if (mode == ModeCurve && b.contourPoints) {
        CopyPoints(b.contourPoints, p, n);
        s.contourCount = n;
      }
    }
    s.sideAngle = side == 'L' ? -90.0 : 90.0;
    s.sideBearing = WrapAngle2Pi(s.sideAngle / kRadToDeg + NavBearing(p[0], p[n - 1]));
  } else {
    const double d1 = NavBearing(p[0], p[1]);
    const NavPoint v = NavVehiclePoint();
    g.segment.setOriginXY(p[0].x, p[0].y);
    g.segment.setTargetXY(p[1].x, p[1].y);
    g.segment.setVehicleXY(v.x, v.y, d1);
    s.sideAngle = g.segment.crossTrack() >= 0.0 ? 90.0 : -90.0;
    s.sideBearing = WrapAngle2Pi(s.sideAngle / kRadToDeg + d1);
  }
  s.sideChosen = 1;
}

// Left and right are the vehicle's, not the line's. A straight line has its points moved, a curve
// has a running total changed, and a pivot has its radius changed. Only the curve heeds toGrow.
void zephalNav::shiftLine(char side, double distance, bool toGrow) {
  NavEngineGlobals& g = NavGlobals();
  NavState& s = g.state;
  const std::uint32_t mode = s.config.modeBits;
  if (!(s.stateFlags & LineReady) || (mode != ModeStraightRecorded && mode != ModeCurve && mode != ModePivot)) return;
  std::unique_lock<std::recursive_mutex> lock(g.lock);
  // This may reverse the line and sets the side values that the signs below depend on, so it comes
  // first.
  if (!s.sideChosen) chooseSwathSide(true, side);
  const double t = WrapAngle2Pi(s.heading + (side == 'L' ? -kPi / 2.0 : kPi / 2.0));
  NavPoint* p = g.buffers.linePoints;
  if (mode == ModeStraightRecorded) {
    if (!p || s.lineCount < 2) return;
    double n = WrapAngle2Pi(NavBearing(p[1], p[0]) + kPi / 2.0);
    // Of the line's two perpendiculars, takes the one on the asked side. Heading 0 with 'R' gives
    // t = 90 degrees; for a line also bearing 0, n starts at 270 and is turned to 90.
    if (std::fabs(angleBetween(n, t)) > kPi / 2.0) n = WrapAngle2Pi(n + kPi);
    p[0] = NavMove(p[0], distance, n);
    p[1] = NavMove(p[1], distance, n);
    const double shift = std::fabs(angleBetween(n, s.sideBearing)) <= kPi / 2.0 ? distance : -distance;
    s.segmentIndex = -1;
    s.clipResult = 0;
    lock.unlock();
    s.shiftTotal += shift;
  } else if (mode == ModeCurve) {
    const NavPoint* c = g.buffers.contourPoints;
    if (!c || s.contourCount < 2) return;
    double n = WrapAngle2Pi(NavBearing(c[0], c[s.contourCount - 1]) + kPi / 2.0);
    if (std::fabs(angleBetween(t, n)) > kPi / 2.0) n = WrapAngle2Pi(n + kPi);
    // No point is moved here; the total changes and the curve step follows. With sideAngle 90, a
    // shift of 0.2 towards sideBearing lowers the total by 0.2; with -90 it raises it.
    const double shift = s.sideAngle > 0.0 ? -distance : distance;
    double& total = toGrow ? s.growShiftTotal : s.shiftTotal;
    total += std::fabs(angleBetween(s.sideBearing, n)) <= kPi / 2.0 ? shift : -shift;
    lock.unlock();
    const bool noPass = (s.stateFlags & NoPass) != 0;
    if (noPass) s.stateFlags &= ~NoPass;
    std::lock_guard<std::recursive_mutex> again(g.lock);
    NavSteps().curveStepToNearestPass();
    if (noPass) s.stateFlags |= NoPass;
  } else {
    double centreLat = s.pivotCentreLatitude, centreLon = s.pivotCentreLongitude;
    const NavPoint centre{g.segment.toLocalX(centreLon), g.segment.toLocalY(centreLat)};
    const double h = NavBearing(centre, NavVehiclePoint());
    double shift;
    // The vehicle's left is outward one way round the centre and inward the other, so the sign
    // depends on the direction of travel.
    if (angleBetween(h, s.heading) < 0.0)
      shift = side == 'L' ? -distance : distance;
    else
      shift = side == 'R' ? -distance : distance;
    s.pivotRadius += shift;
    s.shiftTotal += shift;
  }
}

// Restores the recorded line or fitted radius, clears shiftTotal and the pass number, then steps
// to the pass nearest the vehicle. growShiftTotal is kept.
void zephalNav::resetLine() {
  NavEngineGlobals& g = NavGlobals();
  NavState& s = g.state;
  NavBuffers& b = g.buffers;
  const std::uint32_t mode = s.config.modeBits;
  std::lock_guard<std::recursive_mutex> lock(g.lock);
  if (!(s.stateFlags & LineReady) || (mode != ModeStraightRecorded && mode != ModeCurve && mode != ModePivot)) return;
  // A pivot's base is its fitted radius, not a line of points.
  if (b.baseLinePoints && b.linePoints && mode != ModePivot) {
    CopyPoints(b.linePoints, b.baseLinePoints, s.baseLineCount);
    s.lineCount = s.baseLineCount;
    if (mode == ModeCurve && b.contourPoints) {
      CopyPoints(b.contourPoints, b.baseLinePoints, s.baseLineCount);
      s.contourCount = s.baseLineCount;
    }
  }
  if (mode == ModePivot) s.pivotRadius = s.pivotRadiusFitted;
  s.shiftTotal = 0.0;
  s.passNumber = 0;
  s.segmentIndex = -1;
  const bool noPass = (s.stateFlags & NoPass) != 0;
  // stepToNearestPass returns at once under NoPass, so the flag is lifted for this one step and
  // set again afterwards.
  s.stateFlags &= ~NoPass;
  stepToNearestPass();
  if (noPass) s.stateFlags |= NoPass;
}

// While on, stepToNearestPass leaves the line where it is; shiftLine (for curves) and resetLine
// lift the flag briefly.
void zephalNav::setNoPass(bool on) {
  std::lock_guard<std::recursive_mutex> lock(NavGlobals().lock);
  if (on)
    setFlag(NoPass);
  else
    clearFlag(NoPass);
}
