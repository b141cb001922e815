// The headland area: two headland lines and one side line, marked by the
// driver one press at a time, cut into a four-cornered work area.
#include <mutex>

#include "guidance/engine/nav_engine_internal.h"

namespace {

// The headland line from `start` to `end` moved 1.5 swath widths into the
// field, as two points in the order given.
void InnerLine(const NavPoint& first, const NavPoint& second, double bearing, double distance, double (&out)[4]) {
  const NavPoint a = NavMove(first, distance, bearing);
  const NavPoint b = NavMove(second, distance, bearing);
  out[0] = a.x;
  out[1] = a.y;
  out[2] = b.x;
  out[3] = b.y;
}

NavPoint InnerPoint(const double (&line)[4], int k) { return {line[2 * k], line[2 * k + 1]}; }

}  // namespace

void zephalNav::headlandStep() {
  NavEngineGlobals& g = NavGlobals();
  NavState& s = g.state;
  NavBuffers& b = g.buffers;
  std::lock_guard<std::recursive_mutex> lock(g.lock);
  if (!g.segment.referenceSet) g.segment.setReference(s.latitude, s.longitude);
  const NavPoint v = NavVehiclePoint();
  const double w = s.config.swathWidth;
  NavPoint* line = b.linePoints;
  const std::uint32_t f = s.stateFlags;

  auto advance = [&](std::uint32_t from, std::uint32_t to) {
    s.stateFlags &= ~from;
    if (to != 0) s.stateFlags |= to;
    buildButtons();
  };
  auto finish = [&]() {
    s.lineCount = 2;
    setFlag(LineReady);
    restartLightbarPoints();
  };
  auto sideBearing = [&](const NavPoint& from, const NavPoint& to) {
    // The side is the one the driver moved to off the headland line; when the
    // driver has not yet moved far enough for it to be chosen, the vehicle's
    // side of the line now decides.
    if (!s.sideChosen && line != nullptr && s.lineCount >= 2) chooseSwathSide(false, 'R');
    return normaliseDegrees(NavBearing(from, to) * kRadToDeg + s.sideAngle) / kRadToDeg;
  };

  // A headland line's two marks: the second makes it the guidance line.
  auto markStart = [&](NavPoint& start, std::uint32_t from, std::uint32_t to) {
    if (line) line[0] = v;
    start = v;
    advance(from, to);
  };
  auto markEnd = [&](NavPoint& end, std::uint32_t from, std::uint32_t to) {
    if (line) line[1] = v;
    end = v;
    s.passNumber = 0;
    s.sideChosen = 0;
    advance(from, to);
    if (line) finish();
  };

  if (f & Headland1Start) {
    markStart(s.headland1Start, Headland1Start, Headland1End);
  } else if (f & Headland1End) {
    markEnd(s.headland1End, Headland1End, Headland1Done);
  } else if (f & Headland1Done) {
    const double bearing = sideBearing(s.headland1Start, s.headland1End);
    resetLightbar();
    s.stateFlags &= ~LineReady;
    s.lineCount = 0;
    InnerLine(s.headland1End, s.headland1Start, bearing, 1.5 * w, s.innerHeadland1);
    advance(Headland1Done, HeadlandWaitA);
  } else if (f & HeadlandWaitA) {
    s.headlandMarkA = v;
    advance(HeadlandWaitA, HeadlandWaitB);
  } else if (f & HeadlandWaitB) {
    s.headlandMarkB = v;
    advance(HeadlandWaitB, Headland2Start);
  } else if (f & Headland2Start) {
    markStart(s.headland2Start, Headland2Start, Headland2End);
  } else if (f & Headland2End) {
    markEnd(s.headland2End, Headland2End, Headland2Done);
  } else if (f & Headland2Done) {
    const double bearing = sideBearing(s.headland2Start, s.headland2End);
    resetLightbar();
    s.stateFlags &= ~LineReady;
    advance(Headland2Done, 0);
    InnerLine(s.headland2Start, s.headland2End, bearing, 1.5 * w, s.innerHeadland2);
    NavPoint* bd = b.boundaryPoints;
    if (bd == nullptr) return;
    const NavPoint six[6] = {s.headland1End, s.headland1Start, s.headlandMarkA,
                             s.headlandMarkB, s.headland2Start, s.headland2End};
    for (int k = 0; k < 6; ++k) bd[k] = six[k];
    s.boundaryCount = 6;
    s.boundaryTurn = 0;
    saveBoundary(u"", u"_org", true);
    resizeBoundary(0.5 * w);
    saveBoundary(u"", u"_fld", true);
    bd = b.boundaryPoints;
    const NavPoint in1a = InnerPoint(s.innerHeadland1, 0), in1b = InnerPoint(s.innerHeadland1, 1);
    const NavPoint in2a = InnerPoint(s.innerHeadland2, 0), in2b = InnerPoint(s.innerHeadland2, 1);
    NavPoint corner[4];
    const bool parallel =
        intersectSegments(in1a, in1b, s.headland1End, s.headland2End, &corner[0]) == 0 ||
        intersectSegments(in1a, in1b, s.headlandMarkA, s.headlandMarkB, &corner[1]) == 0 ||
        intersectSegments(in2a, in2b, s.headlandMarkA, s.headlandMarkB, &corner[2]) == 0 ||
        intersectSegments(in2a, in2b, s.headland1End, s.headland2End, &corner[3]) == 0;
    if (parallel) {
      ShowNavMessage(u"Error computing headlands boundary");
      return;
    }
    for (int k = 0; k < 4; ++k) bd[k] = corner[k];
    s.boundaryCount = 4;
    setFlag(AreaReady);
    s.clipResult = 0;
    if (b.boundaryReadyHook) b.boundaryReadyHook();
    s.passNumber = 0;
    s.sideChosen = 0;
    if (line) {
      line[0] = s.headlandMarkA;
      line[1] = s.headlandMarkB;
      finish();
    }
  }
}
