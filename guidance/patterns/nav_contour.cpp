// Contour passes, the stepping of a curve to the pass the vehicle is on, and
// the alignment of the line through the vehicle.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "guidance/engine/nav_engine_internal.h"
#include "guidance/patterns/polyline_offset.h"

namespace {

// Point spacing asked for after each offset of a curve, so that the next offset starts from an
// evenly filled line.
constexpr double kDensifySpacing = 2.0;

// Does nothing for a null pointer, a count of zero or less, or a copy onto itself, and overlapping
// ranges are allowed. It knows no capacity, so the caller must make sure the target holds the
// count.
void CopyPoints(NavPoint* to, const NavPoint* from, int count) {
  if (to && from && count > 0 && to != from)
    std::memmove(to, from, sizeof(NavPoint) * static_cast<std::size_t>(count));
}

// Offsets the line in place by `d` (positive to the right) through `work`;
// a line too short to offset stays as it is.
void OffsetLineInPlace(NavPoint* line, std::int32_t& count, NavPoint* work, double d) {
  int out = 0;
  if (count < 3) return;
  OffsetPolyline(d, line, count, work, &out);
  // The result is checked before it is copied, so a failed offset leaves both the points and the
  // count untouched.
  if (out < 2) return;
  CopyPoints(line, work, out);
  count = out;
}

// The vehicle against the segment beside it, with its real heading or with
// the segment's own direction taken as the vehicle's heading.
double CrossTrackBeside(bool realHeading) {
  // Loads the shared segment with the line's nearest piece and reads the error from it, so
  // whatever the segment held before is lost. With the segment's own direction, the sign tells the
  // side of the line; with the real heading, it follows the way the vehicle is pointing. A missing
  // line gives 0.0, the same as being exactly on it.
  NavEngineGlobals& g = NavGlobals();
  const NavPoint* p = g.buffers.linePoints;
  if (p == nullptr || g.state.lineCount < 2) return 0.0;
  const int k = zephalNav::segmentAtVehicle();
  const NavPoint v = NavVehiclePoint();
  g.segment.setOriginXY(p[k].x, p[k].y);
  g.segment.setTargetXY(p[k + 1].x, p[k + 1].y);
  // Origin and target have to be set first, because the segment's heading is taken from them.
  g.segment.setVehicleXY(v.x, v.y, realHeading ? g.state.heading : g.segment.heading());
  return g.segment.crossTrack();
}
double CrossTrackBesideVehicle() { return CrossTrackBeside(false); }
double CrossTrackWithHeading() { return CrossTrackBeside(true); }

bool VehicleAlongChord() {
  NavEngineGlobals& g = NavGlobals();
  const NavPoint* p = g.buffers.linePoints;
  const int n = g.state.lineCount;
  if (p == nullptr || n < 2) return false;
  // The chord is the straight line from the first to the last point, so bends in between do not
  // count. The pass starts and ends by whether the vehicle lies beside that chord.
  return projectOnSegment(NavVehiclePoint(), p[0], p[n - 1], nullptr);
}

}  // namespace

void zephalNav::contourStep() {
  NavEngineGlobals& g = NavGlobals();
  NavState& s = g.state;
  NavBuffers& b = g.buffers;
  const std::uint32_t mode = s.config.modeBits;
  if (b.contourPoints == nullptr) return;
  if ((mode & kModesLands) && !(s.stateFlags & AreaReady)) return;
  // Starting comes before recording, so the fix that starts a pass also gives its first point. The
  // flags are read again below because startPass changes them.
  if ((s.stateFlags & PassIdle) && (mode & kModesContourStartsItself) && VehicleAlongChord()) startPass();
  if (s.stateFlags & PassRecording) {
    recordPoint(b.contourPoints, s.contourCount, kContourCapacity);
    // A pass cannot end itself before it has two points, the fewest that make a line.
    if ((mode & kModesContourEndsItself) && s.contourCount > 1 && b.linePoints && s.lineCount >= 2 &&
        !VehicleAlongChord())
      endPass();
  }
}

void zephalNav::startPass() {
  NavEngineGlobals& g = NavGlobals();
  NavState& s = g.state;
  std::lock_guard<std::recursive_mutex> lock(g.lock);
  // A pass starts from idle alone, so a second call during recording cannot throw away the points
  // already taken.
  if (!(s.stateFlags & PassIdle) || (s.stateFlags & (LandsStarted | WaitOnLine))) return;
  s.stateFlags &= ~PassIdle;
  setFlag(PassRecording);
  s.contourCount = 0;
  g.fullBufferShown = nullptr;
}

void zephalNav::endPass() {
  NavEngineGlobals& g = NavGlobals();
  NavState& s = g.state;
  NavBuffers& b = g.buffers;
  std::lock_guard<std::recursive_mutex> lock(g.lock);
  if (!(s.stateFlags & PassRecording)) return;
  // The state and buttons change before the buffers are checked, so the pass ends even when there
  // is no line to replace.
  s.stateFlags &= ~PassRecording;
  s.stateFlags |= PassIdle;
  if (s.config.modeBits & kModesLands) s.stateFlags |= LandsStarted;
  buildButtons();
  NavPoint* c = b.contourPoints;
  NavPoint* line = b.linePoints;
  if (c == nullptr || line == nullptr) return;
  const NavPoint v = NavVehiclePoint();
  // Recording may have skipped the last stretch, so the vehicle's position closes the pass if it
  // is more than 2 m from the last point and there is room.
  if ((s.contourCount == 0 || NavDistance(c[s.contourCount - 1], v) > 2.0) && s.contourCount < kContourCapacity)
    c[s.contourCount++] = v;
  // A pass of a single point makes no line: the old line stays.
  if (s.contourCount >= 2 && s.contourCount <= kLineCapacity) {
    // Keeps the new line pointing the way the old one did. With an old line from (0, 0) to (0,
    // 100) and a pass driven south to (10, -4), the last point is 10.8 m from the old start and
    // 104.5 m from the old end, so the points are reversed. This has to be decided before the old
    // line is overwritten.
    const NavPoint last = c[s.contourCount - 1];
    const bool reverse =
        s.lineCount >= 1 && NavDistance(last, line[0]) < NavDistance(last, line[s.lineCount > 0 ? s.lineCount - 1 : 0]);
    CopyPoints(line, c, s.contourCount);
    if (reverse) std::reverse(line, line + s.contourCount);
    s.lineCount = s.contourCount;
  }
  // Both indices refer to points of the old line and would be wrong, or out of range, for the new
  // one.
  s.nearestIndex = -1;
  s.segmentIndex = -1;
  s.contourCount = 0;
}

// Offsets the line by whole swath widths towards the vehicle until it is at most half a width
// away. With a width of 10 and the vehicle 23 to the right, the errors are 23, 13 and 3, so it
// stops after two steps.
void zephalNav::curveStepToNearestPass() {
  NavEngineGlobals& g = NavGlobals();
  NavState& s = g.state;
  NavBuffers& b = g.buffers;
  if (s.stateFlags & NoPass) return;
  NavPoint* line = b.linePoints;
  if (line == nullptr) return;
  // A recorded curve starts from its original points on each call, so offset errors do not build
  // up and passes are counted from zero. Other modes step on from the line as it is.
  if (s.config.modeBits == ModeCurve) {
    if (b.contourPoints == nullptr) return;
    CopyPoints(line, b.contourPoints, s.contourCount);
    s.lineCount = s.contourCount;
    s.passNumber = 0;
  }
  if (s.lineCount < 2) return;
  // The side has to be known before stepping, since the sign of the pass number is counted against
  // it.
  if (!s.sideChosen) chooseSwathSide(false, 'R');
  NavPoint* work = AllocateNavBuffer(kLineCapacity);
  NavPoint* kept = AllocateNavBuffer(kLineCapacity);
  NavPoint* trial = AllocateNavBuffer(kLineCapacity);
  if (!work || !kept || !trial) {
    ShowNavMessage(u"Could not allocate memory to increment contour swath");
    FreeNavBuffer(work);
    FreeNavBuffer(kept);
    FreeNavBuffer(trial);
    return;
  }
  const std::int32_t keptCount = s.lineCount;
  CopyPoints(kept, line, keptCount);
  const double w = s.config.swathWidth;
  bool reached = false;
  for (int i = 0; i < 1000 && s.lineCount >= 2; ++i) {
    const std::int32_t trialCount = s.lineCount;
    // The shifts are tried on the line itself, and this copy without them is what the next width
    // is measured from. Otherwise each step would add the shifts once more.
    CopyPoints(trial, line, trialCount);
    if (s.growShiftTotal != 0.0) OffsetLineInPlace(line, s.lineCount, work, -s.growShiftTotal);
    if (s.shiftTotal != 0.0) OffsetLineInPlace(line, s.lineCount, work, -s.shiftTotal);
    const double xte = CrossTrackBesideVehicle();
    if (std::fabs(xte) <= 0.5 * w) {
      reached = true;
      break;
    }
    CopyPoints(line, trial, trialCount);
    s.lineCount = trialCount;
    const double angle = xte >= 0.0 ? 90.0 : -90.0;
    int offsetCount = 0;
    if (trialCount < 3) break;  // too short to offset: no pass will come nearer
    // Positive is to the right, so the line moves towards the side the vehicle is on.
    OffsetPolyline(angle > 0.0 ? w : -w, line, trialCount, work, &offsetCount);
    if (offsetCount < 2) break;
    // Holds the capacity going in and the number of points coming out.
    int count = kLineCapacity;
    if (DensifyPolyline(work, offsetCount, line, &count, kDensifySpacing)) {
      s.lineCount = count;
    } else {
      CopyPoints(line, work, offsetCount);
      s.lineCount = offsetCount;
    }
    // Passes on the chosen side count up and those on the other side count down. The comparison is
    // exact, so the side angle has to be 90 or -90 itself.
    s.passNumber += angle == s.sideAngle ? 1 : -1;
  }
  if (!reached) {
    CopyPoints(line, kept, keptCount);
    s.lineCount = keptCount;
  }
  FreeNavBuffer(work);
  FreeNavBuffer(kept);
  FreeNavBuffer(trial);
  s.segmentIndex = -1;
  updateSegment();
}

// Moves the guidance so that it runs through the vehicle. A pivot gets a new radius, a straight
// line is moved across, a curve is shifted by trial, and a contour is only stepped to its pass.
void zephalNav::growContourSwath() {
  NavEngineGlobals& g = NavGlobals();
  NavState& s = g.state;
  NavBuffers& b = g.buffers;
  std::lock_guard<std::recursive_mutex> lock(g.lock);
  if (!(s.stateFlags & LineReady)) return;
  const std::uint32_t mode = s.config.modeBits;
  if (mode == ModePivot) {
    double latitude = 0, longitude = 0, radius = 0;
    getPivotCircle(&latitude, &longitude, &radius);
    // The error is measured against the fitted radius, without an earlier shift, because the new
    // radius is worked out from it. With a radius of 100 and an error of 3, the result is 97 or
    // 103, depending on the side the centre lies on.
    s.pivotRadius = s.pivotRadiusFitted;
    updatePivotGuidance();
    const NavPoint centre{g.segment.toLocalX(longitude), g.segment.toLocalY(latitude)};
    const double r = angleBetween(NavBearing(NavVehiclePoint(), centre), s.heading) >= 0.0
                         ? s.pivotRadius - s.crossTrackError
                         : s.crossTrackError + s.pivotRadius;
    s.shiftTotal = 0.0;
    s.pivotRadius = s.pivotRadiusFitted = r;
    return;
  }
  const bool noPass = (s.stateFlags & NoPass) != 0;
  // Stepping a curve returns at once while this flag is set, so it is lifted for the alignment and
  // put back at the end.
  s.stateFlags &= ~NoPass;
  if (!s.sideChosen) chooseSwathSide(false, 'R');
  NavPoint* line = b.linePoints;
  if (mode != ModeCurve && !(mode & kModesStraightTwoPoint)) {
    // A contour (or a boundary guided along) has no base line and is never
    // shifted sideways: moving its first two points would bend it. It is
    // only stepped to the pass the vehicle is on, counted afresh.
    s.shiftTotal = 0.0;
    s.passNumber = 0;
    s.segmentIndex = -1;
    if (line != nullptr && s.lineCount >= 2) stepToNearestPass();
  } else if (mode != ModeCurve) {
    NavPoint* base = b.baseLinePoints;
    if (line != nullptr && s.lineCount >= 2) {
      // Straight modes without a kept base line align the line they guide along.
      const std::int32_t baseCount = base ? s.baseLineCount : s.lineCount;
      if (base) {
        CopyPoints(line, base, baseCount);
        s.lineCount = baseCount;
      }
      NavPoint start[2] = {line[0], line[1]};
      s.passNumber = 0;
      // Stepping first leaves only the remainder to correct. For a northbound line at x = 0, a
      // width of 10 and the vehicle northbound at x = 23, the nearest pass is x = 20 and the error
      // 3. The base then moves to x = 3, and the final step finds a pass at 23.
      stepToNearestPass();
      const double xte = CrossTrackWithHeading();
      line[0] = start[0];
      line[1] = start[1];
      s.lineCount = baseCount;
      if (mode == ModeStraightRecorded) {
        shiftLine(xte < 0.0 ? 'L' : 'R', std::fabs(xte), false);
      } else if (xte != 0.0) {
        // A straight line without a kept base line: the same move as a
        // straight shift, across the line, to the vehicle.
        const double across = NavBearing(line[0], line[1]) + (xte < 0.0 ? -kPi / 2.0 : kPi / 2.0);
        for (int k = 0; k < 2; ++k) line[k] = NavMove(line[k], std::fabs(xte), across);
      }
      // The base takes over the move, so the separate shift and the pass number can start from
      // zero again.
      if (base) {
        CopyPoints(base, line, s.lineCount);
        s.baseLineCount = s.lineCount;
      }
      s.shiftTotal = 0.0;
      s.passNumber = 0;
      s.segmentIndex = -1;
      stepToNearestPass();
    }
  } else {
    s.shiftTotal = 0.0;
    const double xte0 = CrossTrackBesideVehicle();
    if (xte0 != 0.0 && line != nullptr) {
      NavPoint* keep = AllocateNavBuffer(kLineCapacity);
      if (keep == nullptr) {
        ShowNavMessage(u"Could not allocate memory to increment contour swath");
      } else {
        s.growShiftTotal = 0.0;
        curveStepToNearestPass();
        const std::int32_t keptCount = s.lineCount;
        // The search needs the nearest pass without its alignment shift, so that total is cleared
        // before stepping and this copy is taken after it.
        CopyPoints(keep, line, keptCount);
        const double x0 = CrossTrackWithHeading();
        const char side = x0 < 0.0 ? 'L' : 'R';
        double offset = 0.0;
        // Each step size advances until the error changes sign, then goes back one step for the
        // next finer size. For a distance of 2.347 the offset stops at 3, returns to 2, stops at
        // 2.4, returns to 2.3 and ends at 2.35.
        for (const double step : {1.0, 0.1, 0.01}) {
          for (int guard = 0; guard < 10000; ++guard) {
            offset += step;
            // Every trial shifts the untouched copy by the full offset, with the total cleared, so
            // trials do not add up.
            CopyPoints(line, keep, keptCount);
            s.lineCount = keptCount;
            s.growShiftTotal = 0.0;
            shiftLine(side, offset, true);
            const double x = CrossTrackWithHeading();
            if ((x < 0.0) != (x0 < 0.0)) break;
          }
          offset -= step;
        }
        // The line stays at the last shift tried, the first one past the
        // vehicle by less than a centimetre.
        FreeNavBuffer(keep);
        s.passNumber = 0;
        // Rebuilds the line from the recorded curve and applies the shift total found by the
        // search.
        curveStepToNearestPass();
      }
    }
  }
  if (noPass) s.stateFlags |= NoPass;
}

double zephalNav::getShiftForDisplay() {
  NavEngineGlobals& g = NavGlobals();
  const NavState& s = g.state;
  std::lock_guard<std::recursive_mutex> lock(g.lock);
  const std::uint32_t mode = s.config.modeBits;
  if (!(s.stateFlags & LineReady) || !(mode & kModesBaseLine)) return 0.0;
  if (mode == ModeStraightRecorded || mode == ModeCurve) {
    double shift = s.shiftTotal;
    // The stored shift is relative to the chosen side, while the display is relative to the
    // driver. Heading north, the driver's right is 90 degrees; with a side bearing of 270 the two
    // are opposed and a shift of 3 is shown as -3.
    if (std::fabs(angleBetween(s.sideBearing, WrapAngle2Pi(s.heading + kPi / 2.0))) > kPi / 2.0) shift = -shift;
    if (mode == ModeCurve && s.sideAngle > 0.0) shift = -shift;
    return shift;
  }
  if (mode == ModePivot) {
    const NavPoint centre{g.segment.toLocalX(s.pivotCentreLongitude), g.segment.toLocalY(s.pivotCentreLatitude)};
    return angleBetween(NavBearing(NavVehiclePoint(), centre), s.heading) < 0.0 ? s.shiftTotal : -s.shiftTotal;
  }
  return 0.0;
}
