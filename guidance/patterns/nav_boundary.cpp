// Boundary recording, the boundary work files, and the cleaning and resizing
// of the recorded polygon.
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "guidance/engine/nav_engine_internal.h"
#include "guidance/engine/nav_state_codec.h"
#include "guidance/patterns/nav_patterns.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace {

// A work file is a little-endian count and then two doubles a point, so three points take 4 + 3 *
// 16 = 52 bytes.
constexpr std::size_t kWorkFileHead = 4;
constexpr std::size_t kWorkFilePoint = 16;

// The suffix goes behind the whole name, as in znav.htb_sw0, so each stage of the boundary has its
// own file. A given base is used as it stands, without the work folder.
std::u16string WorkFilePath(const char16_t* base, const char16_t* suffix) {
  std::u16string path;
  if (base == nullptr || *base == 0)
    path = NavGlobals().workFolder + u"znav.htb";
  else
    path = base;
  if (suffix != nullptr) path += suffix;
  return path;
}

double BearingDegrees(const NavPoint& a, const NavPoint& b) { return NavBearing(a, b) * kRadToDeg; }

// Area of the ring given by the points (closed back to the first), m².
double RingArea(const std::vector<NavPoint>& ring) {
  // The sum is twice the signed area; dropping the sign makes the result independent of the
  // direction of travel. A 10 m square sums to 200 and gives 100. One or two points give 0.
  double sum = 0.0;
  const std::size_t n = ring.size();
  for (std::size_t i = 0; i < n; ++i) {
    const NavPoint& a = ring[i];
    const NavPoint& b = ring[i + 1 < n ? i + 1 : 0];
    sum += a.x * b.y - a.y * b.x;
  }
  return std::fabs(sum) * 0.5;
}

// The index must lie within 0 to n - 1; for the last point nothing is moved and only the count
// drops.
void RemovePoint(NavPoint* p, int& n, int index) {
  std::memmove(p + index, p + index + 1, sizeof(NavPoint) * static_cast<std::size_t>(n - index - 1));
  --n;
}

// A cheap test before the real intersection. The comparisons are strict, so boxes that merely
// touch still go on to the exact test.
bool BoxesApart(const NavPoint& a, const NavPoint& b, const NavPoint& c, const NavPoint& d) {
  return std::fmax(a.x, b.x) < std::fmin(c.x, d.x) || std::fmax(c.x, d.x) < std::fmin(a.x, b.x) ||
         std::fmax(a.y, b.y) < std::fmin(c.y, d.y) || std::fmax(c.y, d.y) < std::fmin(a.y, b.y);
}

}  // namespace

// ---------------------------------------------------------------------------
// Recording

void zephalNav::startBoundary() {
  NavEngineGlobals& g = NavGlobals();
  NavState& s = g.state;
  std::lock_guard<std::recursive_mutex> lock(g.lock);
  if (!(s.stateFlags & BoundaryPending)) return;
  // Points are kept in local metres, so the frame needs its reference before the first one is
  // taken.
  if (!g.segment.referenceSet) g.segment.setReference(s.latitude, s.longitude);
  s.stateFlags &= ~BoundaryPending;
  setFlag(BoundaryRecording);
  s.boundaryCount = 0;
  s.boundaryLeftStart = 0;
  // Set one second back, so that the first step need not wait before it records a point.
  g.boundaryTick = GetTickCount() - 1000;
}

void zephalNav::boundaryStep() {
  NavEngineGlobals& g = NavGlobals();
  NavState& s = g.state;
  NavPoint* p = g.buffers.boundaryPoints;
  if (!(s.stateFlags & BoundaryRecording) || p == nullptr) return;
  const DWORD now = GetTickCount();
  // The unsigned difference stays right when the tick counter wraps round.
  if (now - g.boundaryTick > 999) {
    recordPoint(p, s.boundaryCount, kBoundaryCapacity);
    g.boundaryTick = now;
  }
  if (s.boundaryCount < 1) return;
  const double d = NavDistance(p[0], NavVehiclePoint());
  const double w = s.config.swathWidth;
  // The ring closes in two stages. With a 12 m swath the vehicle must first get more than 24 m
  // from the first point, and only then does coming within 12 m end the boundary. Without the
  // first stage it would end at the start, where the distance is about 0.
  if (s.boundaryLeftStart == 0 && d > 2.0 * w) s.boundaryLeftStart = 1;
  if (s.boundaryLeftStart == 1 && d < w) endBoundary();
}

// Finishes the ring in a fixed order: add the last position, save the raw path, trim it, save the
// trimmed path, grow it to the field edge and save that, then shrink it as the mode asks. Each
// later stage works on the result of the one before.
void zephalNav::endBoundary() {
  NavEngineGlobals& g = NavGlobals();
  NavState& s = g.state;
  NavBuffers& b = g.buffers;
  std::lock_guard<std::recursive_mutex> lock(g.lock);
  const std::uint32_t mode = s.config.modeBits;
  if (!(s.stateFlags & BoundaryRecording) || b.boundaryPoints == nullptr) return;
  // In these modes the boundary cannot end while the B point is awaited; recording simply goes on.
  if ((mode & (ModeBoundaryThenLine | ModeBoundaryAtAThenLine | ModeLandsAutoBoundary)) && (s.stateFlags & WaitB))
    return;
  const NavPoint v = NavVehiclePoint();
  if ((s.boundaryCount == 0 || NavDistance(b.boundaryPoints[s.boundaryCount - 1], v) > 2.0) &&
      s.boundaryCount < kBoundaryCapacity) {
    b.boundaryPoints[s.boundaryCount++] = v;
  }
  if (s.boundaryCount < 3) {
    ShowNavMessage(u"Error trimming boundary");
    return;
  }
  s.stateFlags &= ~BoundaryRecording;
  // Zero means not known, so the next resize works out the direction from the trimmed points.
  s.boundaryTurn = 0;
  s.clipResult = 0;
  saveBoundary(u"", u"_org", true);
  trimBoundary();
  if (s.boundaryCount < 3) {
    buildButtons();
    ShowNavMessage(u"Error trimming boundary");
    return;
  }
  // Saved in local metres before any resizing: nextInnerPass() and previousInnerPass() go back to
  // this file.
  saveBoundary(u"", u"_sw0", false);
  const double w = s.config.swathWidth;
  // The recorded path is taken as the middle of the swath, so the field edge lies half a swath
  // further out.
  resizeBoundary(0.5 * w);
  saveBoundary(u"", u"_fld", true);
  if (s.stateFlags & LineReady) restartLightbarPoints();

  if (mode & (ModeBoundaryThenLine | ModeBoundaryAtAThenLine | ModeLandsAutoBoundary)) {
    // Measured from the field edge: with a 12 m swath the ring went out 6 m and now comes in 18 m,
    // ending 12 m inside the recorded path.
    resizeBoundary(-1.5 * w);
    // The line in use is set aside first, as the next lines point the line at the boundary buffer.
    b.savedLinePoints = b.linePoints;
    s.savedLineCount = s.lineCount;
    s.savedLineReady = s.stateFlags & LineReady;
    b.linePoints = b.boundaryPoints;
    s.lineCount = s.boundaryCount;
    s.stateFlags &= ~WaitA;
    setFlag(LineReady | OnBoundary);
    restartLightbarPoints();
  } else if (mode & kModesInwardAfterBoundary) {
    resizeBoundary(-w);
    setFlag(AreaReady);
  } else if (mode == ModeBoundaryLoop) {
    resizeBoundary(-1.5 * w);
    s.passNumber += 1;
    // The line shares the boundary's buffer and is no copy. A later resize changes both, so
    // lineCount must be set again after it.
    b.linePoints = b.boundaryPoints;
    s.lineCount = s.boundaryCount;
    setFlag(BoundaryTrimmed | LineReady);
    restartLightbarPoints();
  }
  buildButtons();
  // Called with the lock held; the lock is recursive, so a hook on this thread may call back into
  // the engine.
  if (b.boundaryReadyHook) b.boundaryReadyHook();
}

// ---------------------------------------------------------------------------
// Work files

bool zephalNav::saveBoundary(const char16_t* base, const char16_t* suffix, bool asLatLon) {
  NavEngineGlobals& g = NavGlobals();
  std::lock_guard<std::recursive_mutex> lock(g.lock);
  const NavState& s = g.state;
  const NavPoint* p = g.buffers.boundaryPoints;
  // Without a buffer the file is still written, with a count of zero.
  const int n = p ? s.boundaryCount : 0;
  std::vector<std::uint8_t> out(kWorkFileHead + kWorkFilePoint * static_cast<std::size_t>(n > 0 ? n : 0));
  PutLe32(out.data(), static_cast<std::uint32_t>(n > 0 ? n : 0));
  for (int i = 0; i < n; ++i) {
    double first = p[i].x, second = p[i].y;
    if (asLatLon) NavPointToLatLon(p[i], &first, &second);
    std::uint8_t* at = out.data() + kWorkFileHead + kWorkFilePoint * static_cast<std::size_t>(i);
    PutLeDouble(at, first);
    PutLeDouble(at + 8, second);
  }
  if (!platform::WriteFileAtomically(CString(WorkFilePath(base, suffix).c_str()), out.data(), out.size())) {
    ShowNavMessage(u"Error: Could not save boundary work file.");
    return false;
  }
  return true;
}

bool zephalNav::loadBoundary(const char16_t* base, const char16_t* suffix, bool asLatLon) {
  NavEngineGlobals& g = NavGlobals();
  std::lock_guard<std::recursive_mutex> lock(g.lock);
  NavState& s = g.state;
  NavBuffers& b = g.buffers;
  std::string bytes;
  auto refuse = [] {
    ShowNavMessage(u"Error: Could not load boundary work file.");
    return false;
  };
  if (!platform::ReadWholeFile(CString(WorkFilePath(base, suffix).c_str()), bytes)) return refuse();
  // The count must agree with the file's length and fit the buffer, and every
  // figure must be a number; anything else leaves the boundary as it was.
  if (bytes.size() < kWorkFileHead) return refuse();
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto count = static_cast<std::int32_t>(GetLe32(data));
  if (count < 0 || count > kBoundaryCapacity ||
      bytes.size() != kWorkFileHead + kWorkFilePoint * static_cast<std::size_t>(count))
    return refuse();
  // Points are decoded into a separate list, so a refusal halfway leaves the live boundary
  // untouched.
  std::vector<NavPoint> points(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint8_t* at = data + kWorkFileHead + kWorkFilePoint * static_cast<std::size_t>(i);
    points[static_cast<std::size_t>(i)] = {GetLeDouble(at), GetLeDouble(at + 8)};
    if (!std::isfinite(points[static_cast<std::size_t>(i)].x) || !std::isfinite(points[static_cast<std::size_t>(i)].y))
      return refuse();
  }
  if (b.boundaryPoints == nullptr) {
    // Allocated at full capacity, so whatever count passed the check above fits.
    b.boundaryPoints = AllocateNavBuffer(kBoundaryCapacity);
    if (b.boundaryPoints == nullptr) {
      ShowNavMessage(u"Unable to allocate memory for boundary");
      return false;
    }
  }
  if (asLatLon) {
    for (NavPoint& p : points) {
      const double latitude = p.x, longitude = p.y;
      // Without a reference, the file's first point becomes the reference for itself and the
      // points after it.
      if (!g.segment.referenceSet) g.segment.setReference(latitude, longitude);
      p = {g.segment.toLocalX(longitude), g.segment.toLocalY(latitude)};
    }
  } else if (!g.segment.referenceSet) {
    ShowNavMessage(u"Error: can not load boundary without a ref lat/lon");
  }
  if (count > 0) std::memcpy(b.boundaryPoints, points.data(), sizeof(NavPoint) * points.size());
  s.boundaryCount = count;
  // The old direction may not fit the new points; zero makes resizeBoundary() find it again.
  s.boundaryTurn = 0;
  s.clipResult = 0;
  return true;
}

bool zephalNav::isInsideBoundary(double latitude, double longitude) {
  NavEngineGlobals& g = NavGlobals();
  std::lock_guard<std::recursive_mutex> lock(g.lock);
  const NavPoint* p = g.buffers.boundaryPoints;
  const int n = p ? g.state.boundaryCount : 0;
  const NavPoint q{g.segment.toLocalX(longitude), g.segment.toLocalY(latitude)};
  bool inside = false;
  // Counts the edges crossed by a ray towards larger x; an odd number means inside. j starts at
  // the last point to cover the closing edge, and with no points the answer is false.
  for (int i = 0, j = n - 1; i < n; j = i++) {
    const NavPoint& a = p[i];
    const NavPoint& c = p[j];
    // Each edge includes one end in y and excludes the other, so a ray through a vertex does not
    // count it twice. Level edges fail the test, which also keeps the divisor from being zero.
    if (((a.y <= q.y && q.y < c.y) || (c.y <= q.y && q.y < a.y)) &&
        q.x < a.x + (c.x - a.x) * (q.y - a.y) / (c.y - a.y))
      inside = !inside;
  }
  return inside;
}

// ---------------------------------------------------------------------------
// Shape

void zephalNav::findBoundaryTurn() {
  NavEngineGlobals& g = NavGlobals();
  NavState& s = g.state;
  const NavPoint* p = g.buffers.boundaryPoints;
  const int n = p ? s.boundaryCount : 0;
  double sum = 0.0;
  // Adds up the heading changes at all corners except the first point's, which the sign can do
  // without: a clockwise square gives 3 * 90 = 270. Corners followed by a leg of 1 m or less are
  // skipped, as so short a leg has no dependable bearing.
  for (int i = 0; i + 2 <= n; ++i) {
    const int j = (i + 1) % n, k = (i + 2) % n;
    if (NavDistance(p[j], p[k]) > 1.0) sum += angleDifference(BearingDegrees(p[i], p[j]), BearingDegrees(p[j], p[k]));
  }
  // A sum of zero counts as 2, which resizeBoundary() takes as clockwise.
  s.boundaryTurn = sum < 0.0 ? 1 : 2;
}

double zephalNav::boundaryArea() {
  NavEngineGlobals& g = NavGlobals();
  const NavPoint* p = g.buffers.boundaryPoints;
  const int n = p ? g.state.boundaryCount : 0;
  return n > 0 ? RingArea(std::vector<NavPoint>(p, p + n)) : 0.0;
}

void zephalNav::trimBoundary() {
  NavEngineGlobals& g = NavGlobals();
  NavState& s = g.state;
  NavPoint* p = g.buffers.boundaryPoints;
  int n = s.boundaryCount;
  if (p == nullptr || n < 4) return;
  // Points closer than a metre to the next one.
  for (int i = 0; i < n;) {
    if (NavDistance(p[i], p[i + 1 < n ? i + 1 : 0]) < 1.0)
      RemovePoint(p, n, i);
    else
      ++i;
  }
  s.boundaryCount = n;
  if (n < 3) return;
  // Loops: where the path crossed itself, keep the larger side. Each side's
  // area is taken as the closed ring through the crossing, so the result does
  // not depend on where the frame's origin lies.
  std::vector<NavPoint> ring;
  for (int i = 0; i <= n - 3;) {
    bool restart = false;
    // Edge i meets edge i + 1 at a shared point, so the search starts two further on. For the same
    // reason the closing edge is not tested against edge 0. Each cut removes at least one point,
    // so the search ends.
    for (int j = i + 2; j <= n - 1;) {
      int k = j + 1;
      if (k == n) {
        k = 0;
        if (i == 0) break;
      }
      NavPoint x;
      if (BoxesApart(p[i], p[i + 1], p[j], p[k]) || intersectSegments(p[i], p[i + 1], p[j], p[k], &x) != 1) {
        ++j;
        continue;
      }
      ring.assign(1, x);
      ring.insert(ring.end(), p + i + 1, p + j + 1);
      const double a1 = RingArea(ring);
      ring.assign(1, x);
      for (int m = k;; m = m + 1 < n ? m + 1 : 0) {
        ring.push_back(p[m]);
        if (m == i) break;
      }
      const double a2 = RingArea(ring);
      if (a1 >= a2) {
        // With i = 2 and j = 5, points 3 to 5 are kept behind the crossing, so n becomes 4.
        const int kept = j - i;
        std::memmove(p + 1, p + i + 1, sizeof(NavPoint) * static_cast<std::size_t>(kept));
        p[0] = x;
        n = kept + 1;
        // Edge 0 is now the rest of the old edge i, already tested against the edges kept, so the
        // search resumes at 1.
        i = 1;
        restart = true;
        break;
      }
      p[i + 1] = x;
      if (k == 0) {
        n = i + 2;
      } else {
        std::memmove(p + i + 2, p + k, sizeof(NavPoint) * static_cast<std::size_t>(n - k));
        // With n = 10, i = 2 and k = 6, the crossing replaces point 3, points 6 to 9 move to 4 to
        // 7, and n becomes 8.
        n -= k - (i + 2);
      }
      // Edge i now ends at the crossing, so it is tested again from its first candidate.
      j = i + 2;
    }
    if (!restart) ++i;
  }
  s.boundaryCount = n;
}

// Moves the ring outward for positive metres and inward for negative ones by shifting each corner
// along its bisector. Edges that collapse on the way are merged into their neighbours.
void zephalNav::resizeBoundary(double metres) {
  NavEngineGlobals& g = NavGlobals();
  NavState& s = g.state;
  if (g.buffers.boundaryPoints == nullptr) return;
  if (s.boundaryTurn == 0) findBoundaryTurn();
  const bool clockwise = s.boundaryTurn == 2;
  const bool outward = metres >= 0.0;
  const double a = std::fabs(metres);
  // The walk works on a copy, so a work file that cannot be written leaves
  // the boundary as it was.
  std::vector<NavPoint> p(g.buffers.boundaryPoints, g.buffers.boundaryPoints + (s.boundaryCount > 0 ? s.boundaryCount : 0));
  int n = static_cast<int>(p.size());
  std::vector<NavPoint> written;

  auto offsetVertex = [&](int j, int k, double t) {
    // h is half the corner's inner angle. On a straight run t = 0 gives h = 90 and a shift of
    // exactly a; a right-angled corner gives h = 45 and a / sin 45, so 8.49 m for a = 6.
    const double h = clockwise ? (180.0 - t) / 2.0 : (t + 180.0) / 2.0;
    const double length = std::fabs(h > 90.0 ? a / std::cos((h - 90.0) / kRadToDeg) : a / std::sin(h / kRadToDeg));
    const double out = BearingDegrees(p[static_cast<std::size_t>(j)], p[static_cast<std::size_t>(k)]);
    double bearing = normaliseDegrees(clockwise ? out + h : out - h);
    if (outward) bearing = normaliseDegrees(bearing + 180.0);
    return NavMove(p[static_cast<std::size_t>(j)], length, bearing / kRadToDeg);
  };
  auto removeAt = [&](int index, int& i) {
    p.erase(p.begin() + index);
    --n;
    // Keeps i on the same vertex when one before it disappears.
    if (i > index) --i;
  };

  if (n > 3) {
    // Starting at n - 2 makes the last vertex the first one written; the walk ends when i comes
    // back to n - 2, after a full round.
    int i = n - 2;
    // Every step either removes a vertex or moves on by one; the bound only
    // stops a walk that the removals keep sending round the ring.
    const int steps = 4 * n + 8;
    for (int step = 0; step < steps && n >= 4; ++step) {
      const int j = (i + 1) % n, k = (j + 1) % n, m = (k + 1) % n;
      const NavPoint& pi = p[static_cast<std::size_t>(i)];
      const NavPoint& pj = p[static_cast<std::size_t>(j)];
      const NavPoint& pk = p[static_cast<std::size_t>(k)];
      const NavPoint& pm = p[static_cast<std::size_t>(m)];
      const double t = angleDifference(BearingDegrees(pi, pj), BearingDegrees(pj, pk));
      // A spike that nearly doubles back is dropped, because its shift grows without bound: at 170
      // degrees it is already about 11.5 times a.
      if (std::fabs(t) > 170.0) {
        removeAt(j, i);
        continue;
      }
      const NavPoint jNew = offsetVertex(j, k, t);
      const double t2 = angleDifference(BearingDegrees(pj, pk), BearingDegrees(pk, pm));
      if (std::fabs(t2) > 170.0) {
        removeAt(k, i);
        continue;
      }
      const NavPoint kNew = offsetVertex(k, m, t2);
      // An edge survives if it stays at least 0.5 m long and does not turn round. A 20 m side of a
      // square moved in by 12 m at both ends would come out 4 m long and reversed, so it is
      // rejected.
      if (NavDistance(jNew, kNew) >= 0.5 &&
          std::fabs(angleDifference(BearingDegrees(pj, pk), BearingDegrees(jNew, kNew))) <= 90.0) {
        written.push_back(jNew);
        if (static_cast<int>(written.size()) >= kBoundaryCapacity) break;
        i = j;
        if (i == n - 2) break;
        continue;
      }
      NavPoint x;
      // The collapsed edge shrinks to the point where its neighbours meet, if there is one. i
      // stays, so the changed corner is examined again.
      if (intersectSegments(pi, pj, pk, pm, &x) != 0) p[static_cast<std::size_t>(j)] = x;
      removeAt(k, i);
    }
  }

  std::vector<std::uint8_t> out(kWorkFileHead + kWorkFilePoint * written.size());
  PutLe32(out.data(), static_cast<std::uint32_t>(written.size()));
  for (std::size_t w = 0; w < written.size(); ++w) {
    PutLeDouble(out.data() + kWorkFileHead + kWorkFilePoint * w, written[w].x);
    PutLeDouble(out.data() + kWorkFileHead + kWorkFilePoint * w + 8, written[w].y);
  }
  if (!platform::WriteFileAtomically(CString(WorkFilePath(u"", u"_rsz").c_str()), out.data(), out.size())) {
    ShowNavMessage(u"Error: Could not open resize boundary work file.");
    return;
  }
  // Loading replaces the live points and resets the direction to unknown; trimming then cuts off
  // the loops that the shift may have made.
  if (loadBoundary(u"", u"_rsz", false)) trimBoundary();
}

// ---------------------------------------------------------------------------
// Passes of the boundary loop

void zephalNav::nextInnerPass() {
  NavEngineGlobals& g = NavGlobals();
  NavState& s = g.state;
  std::lock_guard<std::recursive_mutex> lock(g.lock);
  if (s.boundaryTurn == 0) findBoundaryTurn();
  const std::uint32_t turn = s.boundaryTurn;
  // Direction and area are taken before the resize, as the check below compares them with the new
  // ring.
  const double area = boundaryArea();
  resizeBoundary(-s.config.swathWidth);
  s.passNumber += 1;
  findBoundaryTurn();
  // A ring shrunk past its middle can turn over, grow or lose its points. In each case the passes
  // start again from the saved recorded path.
  if (!(s.boundaryTurn == turn && boundaryArea() <= area && s.boundaryCount > 2)) {
    loadBoundary(u"", u"_sw0", false);
    s.passNumber = 0;
  }
  g.buffers.linePoints = g.buffers.boundaryPoints;
  s.lineCount = s.boundaryCount;
  resetSegment();
  buildButtons();
}

void zephalNav::previousInnerPass() {
  NavEngineGlobals& g = NavGlobals();
  NavState& s = g.state;
  std::lock_guard<std::recursive_mutex> lock(g.lock);
  // Shrinking loses corners, so growing the ring would not restore the earlier pass. It is rebuilt
  // from the saved path instead: from pass 3, two shrinks lead to pass 2. From pass 0 or 1 the
  // loop does not run and the saved path itself is used.
  loadBoundary(u"", u"_sw0", false);
  const int target = s.passNumber - 1;
  s.passNumber = 0;
  while (s.passNumber < target) {
    resizeBoundary(-s.config.swathWidth);
    s.passNumber += 1;
  }
  g.buffers.linePoints = g.buffers.boundaryPoints;
  s.lineCount = s.boundaryCount;
  resetSegment();
  buildButtons();
}
