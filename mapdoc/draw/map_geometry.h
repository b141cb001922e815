// Small geometric value types and helpers that the map code shares: point
// lists, integer rectangles, double vectors and boxes, the point-in-ring test,
// and 14-bit fixed point for unit normals.
//
// Integer map coordinates use nearly the whole 32-bit range, so every sum,
// difference or product of two coordinates is formed in 64 bits or doubles.
#pragma once

#include <cmath>
#include <cstdint>

#include "foundation/containers/linked_list.h"
#include "platform/gdi/geometry.h"
#include "positioning/coords/map_projection.h"

// ---- 14-bit fixed point ------------------------------------------------------

constexpr int kQ14Shift = 14;
constexpr std::int32_t kQ14One = 1 << kQ14Shift;

// The value × 16384, rounded half away from zero.
std::int32_t DoubleToQ14(double value);
// A fixed-point product (value × Q14 factor) back to an integer, rounded half
// away from zero; formed in 64 bits.
std::int32_t RoundQ14(std::int64_t product);

// ---- point list ----------------------------------------------------------------

// Point nodes: the point (x, y), then the next and previous links.
using CPointNode = CLinkedList<MapPoint>::Node;

// A counted, doubly linked list of integer points that owns its nodes.
class CPointList : public CLinkedList<MapPoint> {
 public:
  CPointNode* AddTail(MapPoint point) { return CLinkedList<MapPoint>::AddTail(point); }
  CPointNode* AddTail(std::int32_t x, std::int32_t y) { return AddTail(MapPoint{x, y}); }
  CPointNode* GetHead() const { return head(); }
  CPointNode* GetTail() const { return tail(); }
  int GetCount() const { return count(); }
};

// ---- rectangles ------------------------------------------------------------------

// Four int32 {left, top, right, bottom} in map units or pixels.
struct CMapRect : RECT {
  CMapRect() : RECT{0, 0, 0, 0} {}
  CMapRect(LONG l, LONG t, LONG r, LONG b) : RECT{l, t, r, b} {}
  CMapRect(const RECT& r) : RECT(r) {}
  CMapRect(MapPoint a, MapPoint b) : RECT{a.X, a.Y, b.X, b.Y} {}

  void Set(LONG l, LONG t, LONG r, LONG b) { left = l, top = t, right = r, bottom = b; }
  void Set(MapPoint a, MapPoint b) { Set(a.X, a.Y, b.X, b.Y); }
  void SetZero() { Set(0, 0, 0, 0); }
  void Offset(LONG dx, LONG dy);
  void Offset(MapPoint d) { Offset(d.X, d.Y); }
  // Each rectangle's corners ordered first. An empty result is all zeros and
  // gives false; a non-empty one has left < right and top < bottom.
  bool Intersect(const RECT& a, const RECT& b);
  // The union after ordering.
  void Union(const RECT& a, const RECT& b);
  // Closed at the smaller, open at the larger coordinate, in either corner order.
  bool Contains(MapPoint p) const;
};

// ---- vectors and boxes --------------------------------------------------------------

struct CVector2 {
  double x = 0.0;
  double y = 0.0;

  static CVector2 FromPoint(MapPoint p) { return CVector2{static_cast<double>(p.X), static_cast<double>(p.Y)}; }
  static CVector2 FromPoint(POINT p) { return CVector2{static_cast<double>(p.x), static_cast<double>(p.y)}; }
  CVector2 operator+(const CVector2& o) const { return {x + o.x, y + o.y}; }
  CVector2 operator-(const CVector2& o) const { return {x - o.x, y - o.y}; }
  CVector2 operator*(double s) const { return {x * s, y * s}; }
  CVector2& operator*=(double s) { x *= s, y *= s; return *this; }
  CVector2 operator/(double s) const { double k = 1.0 / s; return {x * k, y * k}; }
  CVector2& operator/=(double s) { double k = 1.0 / s; x *= k, y *= k; return *this; }
  CVector2 Negated() const { return {-x, -y}; }
  // (y, -x): to the right of the direction on the map (y southwards).
  CVector2 Perpendicular() const { return {y, -x}; }
  // (-y, x)
  CVector2 PerpendicularLeft() const { return {-y, x}; }
  double LengthSquared() const { return x * x + y * y; }
  double Length() const { return std::sqrt(LengthSquared()); }
  // False, with the vector unchanged, when its length is 0.
  bool Normalize();
  // Each component truncated toward zero.
  MapPoint ToPoint() const;
  bool operator==(const CVector2& o) const { return x == o.x && y == o.y; }
};

struct CBox2 {
  double minX = 0.0, maxX = 0.0, minY = 0.0, maxY = 0.0;

  static CBox2 Zero() { return CBox2{}; }
  // Each axis ordered into minimum and maximum.
  static CBox2 FromCorners(const CVector2& a, const CVector2& b);
  // From four integers in thousandths (left, top, right, bottom).
  static CBox2 FromThousandths(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b);
  CBox2 Union(const CBox2& o) const;
  CVector2 Size() const { return {std::fabs(maxX - minX), std::fabs(maxY - minY)}; }
  CBox2 Offset(const CVector2& d) const { return {minX + d.x, maxX + d.x, minY + d.y, maxY + d.y}; }
  CBox2 OffsetNegative(const CVector2& d) const { return Offset(d.Negated()); }
  CVector2 MinCorner() const { return {minX, minY}; }
  CVector2 MaxCorner() const { return {maxX, maxY}; }
};

// The dot product of (p2 - p1) and (p4 - p3).
double SegmentDot(MapPoint p1, MapPoint p2, MapPoint p3, MapPoint p4);
// a.x × b.y - a.y × b.x.
double PointCross(MapPoint a, MapPoint b);

// ---- free helpers -------------------------------------------------------------------

// dx² + dy² as a double.
double PointDistanceSquared(MapPoint a, MapPoint b);
double PointDistanceSquared(POINT a, POINT b);
// (trunc((x1 + x2 + 1.0) × 0.5), trunc((y1 + y2 + 1.0) × 0.5)).
MapPoint RectCenter(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);

// The empty bounding rectangle: left and top 0x7FFFFFFF, right and bottom 0x80000001.
constexpr LONG kEmptyBoundsMin = 0x7FFFFFFF;
constexpr LONG kEmptyBoundsMax = -0x7FFFFFFF;
CMapRect BoundingRectOfPoints(const MapPoint* points, int count);
// Over all rings; a ring whose count is 0 or less adds nothing and consumes no points.
CMapRect BoundingRectOfRings(const MapPoint* points, const std::int16_t* ringCounts, int ringCount);

// Non-zero winding test of a closed ring (the last point repeats the first);
// points on the maximum-x or maximum-y side of the ring's box are outside,
// and a ring of fewer than 4 points holds nothing.
bool PointInPolygon(MapPoint p, const MapPoint* ring, int count);
// The same for a ring that ends at the first later point equal to its first
// point, looked for within `count` points. A ring without such a point is
// taken as closed back to its first point; nothing beyond `count` is read.
bool PointInClosedRing(MapPoint p, const MapPoint* ring, int count);
// What the edge a → b adds to the winding number at p: ±1 when p lies
// within its x range (open at the smaller x) on its smaller-y side, 0
// otherwise and for vertical edges; +1 when the edge runs toward growing x.
int RingEdgeWinding(MapPoint p, MapPoint a, MapPoint b);

// The size in map units of a ground distance at a place: the larger of the
// x and y steps of the point moved south and east by the distance (metres,
// feet with the flag).
std::int32_t GroundDistanceToMapUnits(double distance, bool feet, MapPoint p);

// Doubles to int32 toward zero, clamped to the 32-bit range (NaN 0); the
// rounding counterpart is RoundToInt (foundation/text/text_utils.h).
std::int32_t TruncToInt32(double value);
