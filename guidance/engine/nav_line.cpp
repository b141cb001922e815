// Marks A and B, the point recorder, and the choice of the guidance segment
// with the lightbar's guidance points.
#include <cmath>
#include <cstring>
#include <mutex>

#include "guidance/engine/nav_engine_internal.h"
#include "guidance/engine/nav_loop_search.h"

// ---------------------------------------------------------------------------
// Angle rules

double normaliseDegrees(double a) {
  // One turn is added or taken off at most, so the input must lie within -360 to 720. The order
  // matters: a tiny negative angle can round up to exactly 360 in the first step, and the second
  // then folds it to 0.
  if (a < 0.0) a += 360.0;
  if (a >= 360.0) a -= 360.0;
  return a;
}

// Takes and returns radians but folds in degrees: 270 degrees becomes 450, then 90.
double reverseBearing(double b) {
  double d = b * kRadToDeg + 180.0;
  if (d >= 360.0) d -= 360.0;
  return d / kRadToDeg;
}

// Signed turn in degrees from a to b, for inputs within 0 to 360. From 350 to 10 the first step
// gives 10 + 360 - 350 = 20; from 10 to 350 it gives 340, folded to -20.
double angleDifference(double a, double b) {
  double d = a > 180.0 ? b + 360.0 - a : b - a;
  if (d > 180.0) d -= 360.0;
  return d;
}

// The same turn in radians. A half turn comes out as +pi either way, since -pi is lifted by a full
// turn to pi and is not above it. A result that is not finite becomes 0, which also keeps the loop
// below from running on.
double angleBetween(double a, double b) {
  double d = b - a;
  if (!std::isfinite(d)) return 0.0;
  if (d < 0.0) d += std::ceil(-d / kTwoPi) * kTwoPi;
  while (d < 0.0) d += kTwoPi;
  if (d > kPi) d -= kTwoPi;
  return d;
}

// Returns whether the foot of p falls on the segment, ends included. The distance is measured to
// the endless line and is written even when the result is false. It is positive to the right of s
// towards e: from (0,0) to (0,100), the point (2,50) gives 200 / 100 = 2. A segment without length
// gives the plain, unsigned distance to s.
bool projectOnSegment(const NavPoint& p, const NavPoint& s, const NavPoint& e, double* distance) {
  const double vx = e.x - s.x, vy = e.y - s.y;
  const double l2 = vx * vx + vy * vy;
  if (l2 == 0.0) {
    if (distance) *distance = NavDistance(p, s);
    return false;
  }
  const double wx = p.x - s.x, wy = p.y - s.y;
  const double t = (wx * vx + wy * vy) / l2;
  if (distance) *distance = (wx * vy - wy * vx) / std::sqrt(l2);
  return t >= 0.0 && t <= 1.0;
}

namespace {

// True when the vehicle heading (radians) runs against the segment from a to b.
bool DrivesAgainst(const NavPoint& a, const NavPoint& b, double heading) {
  const double d = NavBearing(a, b) * kRadToDeg;
  const double angle = normaliseDegrees(heading * kRadToDeg - d + 360.0);
  return angle > 90.0 && angle < 270.0;
}

bool LineIsClosed() {
  const NavState& s = NavGlobals().state;
  return s.config.modeBits == ModeBoundaryLoop || (s.stateFlags & OnBoundary);
}

// Only for walks of one step at a time: it jumps to the opposite end and is no modulo, so n + 3
// would also give 0.
int Wrap(int k, int n) { return k < 0 ? n - 1 : (k >= n ? 0 : k); }

// The target is the end of the edge behind the vehicle and the origin the end ahead. On a line
// from (0,0) to (0,100) driven north, index 0 and direction 1 give target (0,0) and origin
// (0,100). The wrap serves the closing edge of a loop, from n - 1 to 0.
void LoadSegment() {
  NavEngineGlobals& g = NavGlobals();
  const NavState& s = g.state;
  const NavPoint* p = g.buffers.linePoints;
  const int n = s.lineCount;
  if (!p || n < 2 || s.segmentIndex < 0) return;
  const NavPoint& target = p[Wrap(s.segmentIndex, n)];
  const NavPoint& origin = p[Wrap(s.segmentIndex + s.segmentDirection, n)];
  g.segment.setTargetXY(target.x, target.y);
  g.segment.setOriginXY(origin.x, origin.y);
}

// A line has just been made from the marks: a new line at pass 0, the
// lightbar told, and the base line kept.
void LineMarked() {
  NavEngineGlobals& g = NavGlobals();
  NavState& s = g.state;
  NavBuffers& b = g.buffers;
  const std::uint32_t mode = s.config.modeBits;
  s.nearestIndex = -1;
  s.passNumber = 0;
  s.shiftTotal = s.growShiftTotal = 0.0;
  s.sideChosen = 0;
  zephalNav::restartLightbarPoints();
  s.stateFlags &= ~WaitB;
  zephalNav::setFlag(LineReady);
  // A pivot's line is its fitted circle, kept in the state: its line buffer
  // holds no points that could serve as a base line.
  if ((mode & kModesBaseLine) && b.baseLinePoints && b.linePoints && mode != ModePivot) {
    std::memcpy(b.baseLinePoints, b.linePoints, sizeof(NavPoint) * static_cast<std::size_t>(s.lineCount));
    s.baseLineCount = s.lineCount;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Recording

bool zephalNav::recordPoint(NavPoint* buffer, std::int32_t& count, int capacity) {
  NavEngineGlobals& g = NavGlobals();
  if (!buffer) return false;
  const NavPoint p = NavVehiclePoint();
  if (count > 0 && NavDistance(buffer[count - 1], p) < 2.0) return false;
  // The last slot is held back because the newest point is also written one past the count. With a
  // capacity of 3, two points are accepted and the third slot holds the copy.
  if (count >= 0 && count < capacity - 1) {
    buffer[count] = p;
    ++count;
    buffer[count] = p;
    return true;
  }
  // Told once per recording, not at every fix: a message box at each fix
  // would bury the screen while the vehicle keeps driving.
  if (g.fullBufferShown != buffer) {
    g.fullBufferShown = buffer;
    ShowNavMessage(u"Data buffer full.");
  }
  return false;
}

void zephalNav::markA() {
  NavEngineGlobals& g = NavGlobals();
  NavState& s = g.state;
  std::unique_lock<std::recursive_mutex> lock(g.lock);
  // Only a waiting engine accepts A, so a repeated call cannot wipe a line under way.
  if (!(s.stateFlags & WaitA)) return;
  const std::uint32_t mode = s.config.modeBits;
  s.nearestIndex = -1;
  s.sideChosen = 0;
  if (!g.segment.referenceSet) g.segment.setReference(s.latitude, s.longitude);
  s.lineCount = 0;
  g.fullBufferShown = nullptr;
  resetSegment();
  clearFlag(WaitA);
  if (mode == ModeAPlusHeading) {
    if (!g.buffers.linePoints) return;
    g.buffers.linePoints[0] = NavVehiclePoint();
    s.lineCount = 1;
    // B is made up four swath widths ahead, 40 m for a 10 m swath. The state's position is moved
    // there because markB takes its point from the vehicle position, and APlusHeadingB lets markB
    // run without WaitB.
    const GeoPoint b = DestinationPoint(s.latitude, s.longitude, s.heading, 4.0 * s.config.swathWidth);
    s.latitude = b.latitude;
    s.longitude = b.longitude;
    setFlag(APlusHeadingB);
    lock.unlock();
    markB();
    return;
  }
  if (mode == ModePivot) {
    FreeNavBuffer(g.buffers.pivotPoints);
    g.buffers.pivotCount = 0;
    g.buffers.pivotPoints = AllocateNavBuffer(kPivotCapacity);
  }
  if ((mode == ModeStraightRecorded || mode == ModeCurve) && g.engine) {
    g.engine->markBOffered = 0;
    g.engine->pathRecorded = 0;
  }
  setFlag(WaitB);
  lock.unlock();
  if (mode & kModesBoundaryAtA) NavSteps().startBoundary();
}

void zephalNav::markB() {
  NavEngineGlobals& g = NavGlobals();
  NavState& s = g.state;
  NavBuffers& b = g.buffers;
  std::lock_guard<std::recursive_mutex> lock(g.lock);
  const std::uint32_t mode = s.config.modeBits;
  if (!(s.stateFlags & (WaitB | APlusHeadingB))) return;
  // Fewer than three points fix no circle. WaitB stays set, so B can be marked again after more
  // driving; a failed fit below goes back to waiting for A instead.
  if (mode == ModePivot && b.pivotCount < 3) return;
  if (mode == ModePivot) {
    if (!NavSteps().fitPivotCircle()) {
      s.stateFlags &= ~WaitB;
      setFlag(WaitA);
      return;
    }
  } else {
    if (!b.linePoints) return;
    const NavPoint v = NavVehiclePoint();
    if (mode != ModeStraightRecorded && mode != ModeCurve) {
      // B is added only when it is more than 2 m from the last point, which avoids a
      // near-duplicate end. The copy past the count needs the spare slot here too.
      if (s.lineCount == 0 || NavDistance(b.linePoints[s.lineCount - 1], v) > 2.0) {
        if (s.lineCount < kLineCapacity - 1) {
          b.linePoints[s.lineCount++] = v;
          b.linePoints[s.lineCount] = v;
        }
      }
    } else {
      // Measured straight from A, not along the path: a long recording that comes back to within
      // 10 m of A is refused, and recording goes on.
      if (s.lineCount == 0 || NavDistance(b.linePoints[0], v) < 10.0) return;
      // The recorder skips positions within 2 m of its last point, so the last one can lag behind;
      // it is replaced by the exact B.
      b.linePoints[s.lineCount - 1] = v;
    }
    if ((mode & kModesStraightTwoPoint) && s.lineCount >= 2) {
      // Points between the marks are dropped: of 57 points, number 56 moves to slot 1 and the
      // count becomes 2. This must come before LineMarked, which copies the line as the base line.
      b.linePoints[1] = b.linePoints[s.lineCount - 1];
      s.lineCount = 2;
    }
  }
  LineMarked();
  if (mode == ModeCurve && b.contourPoints) {
    std::memcpy(b.contourPoints, b.linePoints, sizeof(NavPoint) * static_cast<std::size_t>(s.lineCount));
    s.contourCount = s.lineCount;
  }
  if (mode & kModesContourPerFix) setFlag(PassIdle);
  if (mode & kModesLands) {
    s.clipResult = 1;
    setFlag(NoPass | LandsStarted);
    if (!(s.stateFlags & AreaReady)) resetLightbar();
  } else if (mode & kModesInwardAfterBoundary) {
    s.clipResult = 0;
  }
}

bool zephalNav::clearLines() {
  NavEngineGlobals& g = NavGlobals();
  // A boundary loop is not made from marks and is left alone. In other modes the line's points and
  // count stay in place; markA sets the count to 0.
  if (g.state.config.modeBits == ModeBoundaryLoop) return false;
  std::lock_guard<std::recursive_mutex> lock(g.lock);
  g.state.stateFlags &= ~(WaitB | PassIdle | PassRecording | LineReady);
  FreeNavBuffer(g.buffers.pivotPoints);
  g.buffers.pivotCount = 0;
  setFlag(WaitA);
  g.state.shiftTotal = g.state.growShiftTotal = 0.0;
  return true;
}

void zephalNav::setLineHeading(double heading) {
  NavEngineGlobals& g = NavGlobals();
  NavState& s = g.state;
  NavBuffers& b = g.buffers;
  std::lock_guard<std::recursive_mutex> lock(g.lock);
  if (!(s.stateFlags & WaitB) || !(s.config.modeBits & kModesStraightTwoPoint) || s.lineCount < 1 || !b.linePoints)
    return;
  double lat = 0, lon = 0;
  NavPointToLatLon(b.linePoints[0], &lat, &lon);
  g.segment.setTarget(lat, lon);
  // The heading takes the place of a driven B: the second point is set 1000 from A along it.
  // LineMarked then ends the wait for B.
  g.segment.moveTarget(1000.0, heading);
  b.linePoints[1] = {g.segment.targetX, g.segment.targetY};
  s.lineCount = 2;
  LineMarked();
}

// ---------------------------------------------------------------------------
// The guidance segment

void zephalNav::findNearestPoint() {
  NavEngineGlobals& g = NavGlobals();
  NavState& s = g.state;
  const NavPoint* p = g.buffers.linePoints;
  const NavPoint v = NavVehiclePoint();
  // Compared as squares throughout: a distance squared back again can come
  // out a hair larger than the square it was taken from, and a later point
  // at the same distance would then win over the first.
  double best2 = 10000000.0 * 10000000.0;
  // Stays -1 when there is no buffer, no point, or none within the starting limit; the choosers
  // test for that before they index the line.
  s.nearestIndex = -1;
  for (int i = 0; p && i < s.lineCount; ++i) {
    const double dx = p[i].x - v.x, dy = p[i].y - v.y;
    const double d2 = dx * dx + dy * dy;
    if (d2 < best2) {
      best2 = d2;
      s.nearestIndex = i;
    }
  }
  s.nearestDistance = std::sqrt(best2);
}

void zephalNav::chooseSegmentOpen() {
  NavEngineGlobals& g = NavGlobals();
  NavState& s = g.state;
  const NavPoint* p = g.buffers.linePoints;
  const int n = s.lineCount;
  const int k = s.nearestIndex;
  if (!p || n < 2 || k < 0) return;
  const double h = s.heading;
  const NavPoint v = NavVehiclePoint();
  // Both branches describe the same edge, named from the end behind the vehicle. Driven against,
  // edge 0 becomes index 1 with direction -1. A heading exactly square to the edge counts as along
  // it.
  auto use = [&](int first) {
    if (DrivesAgainst(p[first], p[first + 1], h)) {
      s.segmentIndex = first + 1;
      s.segmentDirection = -1;
    } else {
      s.segmentIndex = first;
      s.segmentDirection = 1;
    }
  };
  // The ends come first, so that k - 1 and k + 1 exist below. With points every 10 m, a vehicle at
  // 49.9 is nearest to point 5 but its foot lies on the edge from 4, so 4 is used; at 50.1 it is
  // 5.
  if (k == 0)
    use(0);
  else if (k == n - 1)
    use(n - 2);
  else if (projectOnSegment(v, p[k - 1], p[k], nullptr))
    use(k - 1);
  else
    use(k);
}

void zephalNav::chooseSegmentLoop() {
  NavEngineGlobals& g = NavGlobals();
  NavState& s = g.state;
  // Without either flag the previous segment is kept.
  if (!(s.stateFlags & (BoundaryTrimmed | OnBoundary))) return;
  const NavPoint* p = g.buffers.linePoints;
  const int n = s.lineCount;
  if (!p || n < 2) return;
  const NavLoopNearest nearest = FindLoopNearest(p, n, NavVehiclePoint(), s.config.swathWidth);
  const int edge = nearest.edge;
  s.nearestIndex = nearest.vertex;
  if (edge >= 0) {
    if (DrivesAgainst(p[edge], p[(edge + 1) % n], s.heading)) {
      s.segmentIndex = (edge + 1) % n;
      s.segmentDirection = -1;
    } else {
      s.segmentIndex = edge;
      s.segmentDirection = 1;
    }
    return;
  }
  // No edge lies within a swath width with the vehicle's foot on it, so the nearest vertex just
  // stored decides, by the open line's rules.
  chooseSegmentOpen();
}

void zephalNav::updateSegment() {
  NavEngineGlobals& g = NavGlobals();
  NavState& s = g.state;
  const NavPoint* p = g.buffers.linePoints;
  const int n = s.lineCount;
  if (!p || n < 2) return;
  const int previousIndex = s.segmentIndex, previousDirection = s.segmentDirection;
  const bool closed = LineIsClosed();
  if (closed) {
    chooseSegmentLoop();
  } else {
    findNearestPoint();
    chooseSegmentOpen();
  }
  if (s.segmentIndex < 0) return;
  // The points may have moved under an unchanged index, so the segment is reloaded, but nothing is
  // sent and the hook does not run.
  if (s.segmentIndex == previousIndex && s.segmentDirection == previousDirection) {
    LoadSegment();
    return;
  }
  const bool send = s.config.lightbarEnabled && s.lightbarPointsActive;
  if (send) g_lightbarOutput.ResetGuidanceLine();
  s.lightbarPointCount = 0;
  auto store = [&](int k) {
    double lat = 0, lon = 0;
    NavPointToLatLon(p[k], &lat, &lon);
    s.lightbarPoints[s.lightbarPointCount][0] = lat;
    s.lightbarPoints[s.lightbarPointCount][1] = lon;
    ++s.lightbarPointCount;
  };
  store(s.segmentIndex);
  if (send) g_lightbarOutput.SendGuidancePoint0(s.lightbarPoints[0][0], s.lightbarPoints[0][1]);
  int k = s.segmentIndex + s.segmentDirection;
  // An open line stops at its end, while a closed one goes round until 20 are stored: a loop of
  // four points is walked five times.
  while (s.lightbarPointCount < 20) {
    if (closed) {
      k = Wrap(k, n);
    } else if (k < 0 || k >= n) {
      break;
    }
    store(k);
    k += s.segmentDirection;
  }
  if (send) {
    // Points 1 and 2 go as "next" points and point 3 as the far one; a walk
    // that ends sooner sends its last point as the far one.
    const int stored = s.lightbarPointCount;
    // With 20 stored, points 1 and 2 are next and 3 is far; with 3 stored, 1 is next and 2 far;
    // with 2, point 1 is far and none is next.
    const int far = stored > 3 ? 3 : stored - 1;
    for (int i = 1; i < far; ++i) g_lightbarOutput.SendGuidancePoint1(s.lightbarPoints[i][0], s.lightbarPoints[i][1]);
    g_lightbarOutput.SendGuidancePoint2(s.lightbarPoints[far][0], s.lightbarPoints[far][1]);
  }
  // Loaded before the hook runs, so the hook finds the new segment in place.
  LoadSegment();
  if (g.buffers.lineChangedHook) g.buffers.lineChangedHook();
}

// Gives the lower index of the edge beside the vehicle, whatever the heading. The chosen segment
// is untouched, but the nearest point and its distance are overwritten. Without a usable line the
// answer is 0, the same as for the first edge.
int zephalNav::segmentAtVehicle() {
  NavEngineGlobals& g = NavGlobals();
  findNearestPoint();
  const NavState& s = g.state;
  const NavPoint* p = g.buffers.linePoints;
  const int n = s.lineCount;
  const int k = s.nearestIndex;
  if (!p || n < 2 || k < 0) return 0;
  if (k == n - 1) return n - 2;
  if (k == 0) return 0;
  // The edge after k is tried first, unlike in chooseSegmentOpen, so exactly level with point 5 of
  // a straight line this gives 5 where that one takes the edge from 4.
  return projectOnSegment(NavVehiclePoint(), p[k], p[k + 1], nullptr) ? k : k - 1;
}
