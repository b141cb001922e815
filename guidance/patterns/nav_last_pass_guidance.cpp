// Last-pass guidance: the stretch of the previous pass beside the vehicle,
// found through the last-pass file's cell index, moved one swath width
// towards the vehicle and made the guidance line.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "guidance/engine/nav_engine_internal.h"
#include "guidance/patterns/nav_patterns.h"
#include "guidance/patterns/polyline_offset.h"
#include "platform/clock.h"

namespace {

constexpr DWORD kSearchInterval = 2000;
constexpr double kAheadDistance = 35.0;
constexpr int kRings = 4;
constexpr int kCutBack = 19;
constexpr int kCutAhead = 20;
constexpr double kJoinTolerance = 1.0;
constexpr double kMaxTurn = 3.0 * kPi / 4.0;
constexpr double kDensifySpacing = 2.0;

NavPoint First(const LastPassRecord& r) { return {r.east1, r.north1}; }
NavPoint Second(const LastPassRecord& r) { return {r.east2, r.north2}; }
double RecordHeading(const LastPassRecord& r) { return NavBearing(Second(r), First(r)); }

// The box of a segment, widened by a hair so that a crossing at an end is
// never lost to rounding.
struct Box {
  double minX, minY, maxX, maxY;
  Box(const NavPoint& a, const NavPoint& b)
      : minX(std::min(a.x, b.x) - 1e-6),
        minY(std::min(a.y, b.y) - 1e-6),
        maxX(std::max(a.x, b.x) + 1e-6),
        maxY(std::max(a.y, b.y) + 1e-6) {}
  // Comparisons that a NaN fails let such a piece through to the crossing
  // test, which refuses it in its turn.
  bool apart(const LastPassRecord& r) const {
    return (r.east1 < minX && r.east2 < minX) || (r.east1 > maxX && r.east2 > maxX) ||
           (r.north1 < minY && r.north2 < minY) || (r.north1 > maxY && r.north2 > maxY);
  }
};

struct Best {
  int index = -1;
  double distance = 4294967295.0;
};

// The cells of the 9 x 9 block around (column, row), ring by ring: the cell
// itself, then each ring up its left column, along its top row, down its
// right column and back along its bottom row.
template <typename Visit>
void VisitRings(std::int32_t column, std::int32_t row, Visit visit) {
  for (int r = 0; r <= kRings; ++r) {
    std::this_thread::yield();
    if (r == 0) {
      visit(column, row);
      continue;
    }
    for (int y = row - r; y <= row + r; ++y) visit(column - r, y);
    for (int x = column - r + 1; x <= column + r; ++x) visit(x, row + r);
    for (int y = row + r - 1; y >= row - r; --y) visit(column + r, y);
    for (int x = column + r - 1; x >= column - r + 1; --x) visit(x, row - r);
  }
}

}  // namespace

void zephalNav::enterLastPassMode() {
  NavEngineGlobals& g = NavGlobals();
  NavState& s = g.state;
  std::lock_guard<std::recursive_mutex> lock(g.lock);
  const std::uint32_t mode = s.config.modeBits;
  if ((s.stateFlags & LastPassActive) || (mode != ModeStraightRecorded && mode != ModeCurve && mode != ModePivot))
    return;
  CNavPatterns& patterns = NavPatterns();
  patterns.savedEndCount = 0;
  const NavPoint* line = g.buffers.linePoints;
  if (mode == ModeStraightRecorded && line != nullptr && s.lineCount > 0) {
    patterns.savedEnds[0] = line[0];
    patterns.savedEndCount = 1;
    if (s.lineCount > 1) {
      patterns.savedEnds[1] = line[s.lineCount - 1];
      patterns.savedEndCount = 2;
    }
  }
  s.config.modeBits = ModeLastPass;
  patterns.searched = false;
  setFlag(LastPassActive);
  s.nearestIndex = -1;
  s.segmentIndex = -1;
}

void zephalNav::leaveLastPassMode() {
  NavEngineGlobals& g = NavGlobals();
  NavState& s = g.state;
  std::lock_guard<std::recursive_mutex> lock(g.lock);
  const std::uint32_t atOpen = s.modesAtOpen;
  if (!(s.stateFlags & LastPassActive) ||
      (atOpen != ModeStraightRecorded && atOpen != ModeCurve && atOpen != ModePivot))
    return;
  s.config.modeBits = atOpen;
  s.stateFlags &= ~LastPassActive;
  s.nearestIndex = -1;
  s.segmentIndex = -1;
  if (atOpen == ModeStraightRecorded) {
    NavPatterns().restoreStraightLine();
  } else if (atOpen == ModeCurve) {
    curveStepToNearestPass();
  }
  NavPatterns().savedEndCount = 0;
  buildButtons();
}

void zephalNav::followLastPass() {
  NavEngineGlobals& g = NavGlobals();
  NavState& s = g.state;
  NavBuffers& b = g.buffers;
  CNavPatterns& patterns = NavPatterns();
  navLastPassFile& file = patterns.lastPass;
  if (!file.isOpen() || file.recordCount() < 1) return;
  const DWORD now = GetTickCount();
  if (patterns.searched && now - patterns.lastSearchTick < kSearchInterval) return;
  if (!file.mappingIntact()) return;

  const NavPoint v = NavVehiclePoint();
  const double w = s.config.swathWidth;
  double right = s.heading + kPi / 2.0;
  while (right >= kTwoPi) right -= kTwoPi;
  const NavPoint l1a = NavMove(v, -2.0 * w, right), l1b = NavMove(v, 2.0 * w, right);
  const NavPoint l2a = NavMove(l1a, kAheadDistance, s.heading), l2b = NavMove(l1b, kAheadDistance, s.heading);

  const LastPassRecord* records = file.records();
  const int count = file.recordCount();
  Best onVehicle, ahead;
  // Most pieces of a cell lie nowhere near the two search lines: their boxes
  // turn them away before any crossing is computed.
  const Box box1(l1a, l1b), box2(l2a, l2b);
  std::vector<const LastPassRecord*>& found = patterns.searchResults;
  VisitRings(LastPassCell(v.x), LastPassCell(v.y), [&](std::int32_t column, std::int32_t row) {
    file.recordsInCell(column, row, &found);
    for (const LastPassRecord* r : found) {
      const int index = static_cast<int>(r - records);
      if (count >= 2 && index == count - 1) continue;
      NavPoint x;
      if (!box1.apart(*r) && intersectSegments(First(*r), Second(*r), l1a, l1b, &x) == 1) {
        const double d = NavDistance(v, x);
        if (d < onVehicle.distance) onVehicle = {index, d};
      }
      if (!box2.apart(*r) && intersectSegments(First(*r), Second(*r), l2a, l2b, &x) == 1) {
        const double d = NavDistance(v, x);
        if (d < ahead.distance) ahead = {index, d};
      }
    }
  });
  const int best = onVehicle.index >= 0 ? onVehicle.index : ahead.index;
  if (best < 0) {
    patterns.lastSearchTick = now;
    patterns.searched = true;
    return;
  }

  if (b.linePoints == nullptr || b.linePoints == b.boundaryPoints) {
    // Guidance of its own: a boundary shared as the line is never written over.
    NavPoint* line = AllocateNavBuffer(kLineCapacity);
    if (line == nullptr) return;
    b.linePoints = line;
    s.lineCount = 0;
  }
  NavPoint* line = b.linePoints;
  const double heading = RecordHeading(records[best]);
  auto turnsAway = [&](int i) { return std::fabs(angleBetween(RecordHeading(records[i]), heading)) > kMaxTurn; };
  int earliest = best;
  for (int j = 0; j >= -kCutBack && best + j >= 0; --j) {
    const int i = best + j;
    if (turnsAway(i)) break;
    if (j <= -1 && NavDistance(Second(records[i]), First(records[i + 1])) > kJoinTolerance) break;
    earliest = i;
  }
  int n = 0;
  for (int i = earliest < 0 ? 0 : earliest; i <= best + kCutAhead && i < count; ++i) {
    if (turnsAway(i)) break;
    if (n >= 1 && NavDistance(First(records[i]), Second(records[i - 1])) > kJoinTolerance) break;
    line[n++] = First(records[i]);
  }
  s.lineCount = n;
  s.nearestIndex = -1;
  s.segmentIndex = -1;

  double d = w;
  if (n >= 2) {
    const int k = segmentAtVehicle();
    g.segment.setOriginXY(line[k].x, line[k].y);
    g.segment.setTargetXY(line[k + 1].x, line[k + 1].y);
    g.segment.setVehicleXY(v.x, v.y, reverseBearing(NavBearing(line[k + 1], line[k])));
    if (g.segment.crossTrack() < 0.0) d = -w;
  }
  // The work buffer is had once and kept for the searches that follow.
  if (!patterns.searchBuffer) patterns.searchBuffer.reset(new (std::nothrow) NavPoint[kLineCapacity]);
  NavPoint* work = patterns.searchBuffer.get();
  if (work == nullptr) {
    ShowNavMessage(u"Could not allocate memory to increment contour swath");
    return;
  }
  if (n >= 3) {
    int offsetCount = 0;
    OffsetPolyline(d, line, n, work, &offsetCount);
    int densified = kLineCapacity;
    if (DensifyPolyline(work, offsetCount, line, &densified, kDensifySpacing)) {
      s.lineCount = densified;
    } else {
      for (int i = 0; i < offsetCount; ++i) line[i] = work[i];
      s.lineCount = offsetCount;
    }
  } else if (n == 2) {
    // Two points are too few for the smoothed offset: the piece moves
    // sideways as it is.
    const double across = NavBearing(line[0], line[1]) + kPi / 2.0;
    line[0] = NavMove(line[0], d, across);
    line[1] = NavMove(line[1], d, across);
  }
  patterns.lastSearchTick = now;
  patterns.searched = true;
}
