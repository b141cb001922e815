/*
 * Does the arithmetic behind the map's geometry: number conversion, rectangles, vectors, bounds
 * and point-in-ring tests. Integer coordinates are widened to double or 64 bits before most
 * subtractions and products, and results are held to the 32-bit range on the way back. Rectangle
 * operations sort their corners first, so callers may pass them in either order. The ring tests
 * add up a signed winding per edge, and the bounds helpers supply the box that rejects far points
 * early.
 */
#include "mapdoc/draw/map_geometry.h"

#include <algorithm>
#include <limits>

#include "foundation/text/text_utils.h"

// Casting a double outside the integer's range is undefined in C++, so NaN and both limits are
// dealt with before the cast.
std::int32_t TruncToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

std::int32_t DoubleToQ14(double value) { return RoundToInt(value * kQ14One); }

std::int32_t RoundQ14(std::int64_t product) {
  // Half away from zero: the magnitude rounded, the sign put back.
  const std::int64_t half = std::int64_t{1} << (kQ14Shift - 1);
  // A right shift rounds toward minus infinity, so a negative product is negated first: -8192
  // becomes (8192 + 8192) >> 14 = 1 and then -1, where shifting it directly would give 0.
  std::int64_t r = product >= 0 ? (product + half) >> kQ14Shift : -((-product + half) >> kQ14Shift);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(r, std::numeric_limits<std::int32_t>::min(),
                                                             std::numeric_limits<std::int32_t>::max()));
}

// ---- CMapRect ----

namespace {
RECT Ordered(const RECT& r) {
  return RECT{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
              std::max(r.top, r.bottom)};
}
}  // namespace

void CMapRect::Offset(LONG dx, LONG dy) {
  left += dx;
  right += dx;
  top += dy;
  bottom += dy;
}

bool CMapRect::Intersect(const RECT& a, const RECT& b) {
  // Sorted copies are taken before this object is written, so a or b may be this rectangle itself.
  RECT x = Ordered(a), y = Ordered(b);
  RECT r{std::max(x.left, y.left), std::max(x.top, y.top), std::min(x.right, y.right), std::min(x.bottom, y.bottom)};
  if (r.left >= r.right || r.top >= r.bottom) {
    SetZero();
    return false;
  }
  *static_cast<RECT*>(this) = r;
  return true;
}

void CMapRect::Union(const RECT& a, const RECT& b) {
  // An empty rectangle still takes part: joining with (0, 0, 0, 0) stretches the result to the
  // origin.
  RECT x = Ordered(a), y = Ordered(b);
  Set(std::min(x.left, y.left), std::min(x.top, y.top), std::max(x.right, y.right), std::max(x.bottom, y.bottom));
}

bool CMapRect::Contains(MapPoint p) const {
  RECT r = Ordered(*this);
  return p.X >= r.left && p.X < r.right && p.Y >= r.top && p.Y < r.bottom;
}

// ---- CVector2, CBox2 ----

bool CVector2::Normalize() {
  double len = Length();
  // A zero vector has no direction; it stays as it is, and the division by zero is avoided.
  if (len == 0.0) return false;
  *this /= len;
  return true;
}

MapPoint CVector2::ToPoint() const { return MapPoint{TruncToInt32(x), TruncToInt32(y)}; }

CBox2 CBox2::FromCorners(const CVector2& a, const CVector2& b) {
  return CBox2{std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y), std::max(a.y, b.y)};
}

CBox2 CBox2::FromThousandths(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
  return FromCorners(CVector2{l * 0.001, t * 0.001}, CVector2{r * 0.001, b * 0.001});
}

CBox2 CBox2::Union(const CBox2& o) const {
  return CBox2{std::min(minX, o.minX), std::max(maxX, o.maxX), std::min(minY, o.minY), std::max(maxY, o.maxY)};
}

double SegmentDot(MapPoint p1, MapPoint p2, MapPoint p3, MapPoint p4) {
  // Widening the first operand makes the subtraction run in double; the difference of two far
  // 32-bit coordinates could overflow.
  double ax = double(p2.X) - p1.X, ay = double(p2.Y) - p1.Y;
  double bx = double(p4.X) - p3.X, by = double(p4.Y) - p3.Y;
  return ax * bx + ay * by;
}

double PointCross(MapPoint a, MapPoint b) { return double(a.X) * b.Y - double(a.Y) * b.X; }

// ---- helpers ----

double PointDistanceSquared(MapPoint a, MapPoint b) {
  double dx = double(a.X) - b.X, dy = double(a.Y) - b.Y;
  return dx * dx + dy * dy;
}

double PointDistanceSquared(POINT a, POINT b) {
  double dx = double(a.x) - b.x, dy = double(a.y) - b.y;
  return dx * dx + dy * dy;
}

MapPoint RectCenter(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  return MapPoint{TruncToInt32((double(x1) + x2 + 1.0) * 0.5), TruncToInt32((double(y1) + y2 + 1.0) * 0.5)};
}

namespace {
void Grow(CMapRect& r, MapPoint p) {
  r.left = std::min<LONG>(r.left, p.X);
  r.top = std::min<LONG>(r.top, p.Y);
  r.right = std::max<LONG>(r.right, p.X);
  r.bottom = std::max<LONG>(r.bottom, p.Y);
}
}  // namespace

CMapRect BoundingRectOfPoints(const MapPoint* points, int count) {
  // The bounds start inverted, so the first point sets all four sides. A count of 0 or less
  // returns them unchanged and never reads the array.
  CMapRect r(kEmptyBoundsMin, kEmptyBoundsMin, kEmptyBoundsMax, kEmptyBoundsMax);
  for (int i = 0; i < count; ++i) Grow(r, points[i]);
  return r;
}

CMapRect BoundingRectOfRings(const MapPoint* points, const std::int16_t* ringCounts, int ringCount) {
  CMapRect r(kEmptyBoundsMin, kEmptyBoundsMin, kEmptyBoundsMax, kEmptyBoundsMax);
  const MapPoint* p = points;
  for (int k = 0; k < ringCount; ++k) {
    for (int i = 0; i < ringCounts[k]; ++i) Grow(r, p[i]);
    // A negative count must not move the pointer back into points already read.
    if (ringCounts[k] > 0) p += ringCounts[k];
  }
  return r;
}

// Counts an edge that passes through or beyond the point in the direction of growing Y: +1 when it
// runs toward larger X, -1 when toward smaller.
int RingEdgeWinding(MapPoint p, MapPoint a, MapPoint b) {
  MapPoint lo = a, hi = b;
  if (lo.X > hi.X) std::swap(lo, hi);
  // The range leaves out the lower X and includes the higher, so a corner shared by two edges
  // running on in X counts once. It also ensures hi.X > lo.X for the slope below.
  if (!(lo.X < p.X && p.X <= hi.X)) return 0;  // also every vertical edge
  bool counts;
  if (p.Y <= std::min(lo.Y, hi.Y))
    counts = true;
  else if (p.Y > std::max(lo.Y, hi.Y))
    counts = false;
  else
    counts = (double(p.Y) - lo.Y) <= ((double(hi.Y) - lo.Y) / (double(hi.X) - lo.X)) * (double(p.X) - lo.X);
  if (!counts) return 0;
  return a.X < b.X ? 1 : -1;
}

namespace {

bool WindingTest(MapPoint p, const MapPoint* ring, int count, bool closeBack) {
  // The box only spares the edges' work: it holds its right and bottom lines
  // too, so that the winding alone decides on every line of the ring (a
  // point on the line two zones share lies in exactly one of them).
  CMapRect box = BoundingRectOfPoints(ring, count);
  if (p.X < box.left || p.X > box.right || p.Y < box.top || p.Y > box.bottom) return false;
  int w = 0;
  for (int i = 0; i + 1 < count; ++i) w += RingEdgeWinding(p, ring[i], ring[i + 1]);
  // Needs count of at least 1; PointInClosedRing asks for 3 before it gets here.
  if (closeBack) w += RingEdgeWinding(p, ring[count - 1], ring[0]);
  return w != 0;
}
}  // namespace

bool PointInPolygon(MapPoint p, const MapPoint* ring, int count) {
  if (count < 4 || !ring) return false;
  return WindingTest(p, ring, count, false);
}

bool PointInClosedRing(MapPoint p, const MapPoint* ring, int count) {
  if (!ring || count < 1) return false;
  // k + 1 takes in the repeated point. A repeat before index 3 leaves fewer than four points, and
  // the answer is false.
  for (int k = 1; k < count; ++k)
    if (ring[k] == ring[0]) return PointInPolygon(p, ring, k + 1);
  // Not closed within its points: the closing edge is implied.
  if (count < 3) return false;
  return WindingTest(p, ring, count, true);
}

std::int32_t GroundDistanceToMapUnits(double distance, bool feet, MapPoint p) {
  MapPoint moved = p;
  // Map Y grows south, so a negative northward step makes dy positive, like dx for the step east.
  // The larger of the two is returned.
  GetMapProjection()->OffsetNorth(moved, -distance, feet);
  GetMapProjection()->OffsetEast(moved, distance, feet);
  std::int64_t dx = std::int64_t{moved.X} - p.X, dy = std::int64_t{moved.Y} - p.Y;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::max(dx, dy), std::numeric_limits<std::int32_t>::min(),
                                                             std::numeric_limits<std::int32_t>::max()));
}
