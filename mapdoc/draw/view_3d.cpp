/*
 * Draws flat map geometry in perspective through GDI, from a camera placed relative to a vehicle
 * and pitched toward the ground. SetCamera turns the stored settings and the view rectangle into
 * Q14 factors, a pixel-to-ground matrix and the visible ground quadrilateral, so it must run after
 * the setters and before drawing or queries. Areas and polylines go through the shared m_polygon,
 * are optionally clipped on the ground with m_scratch as second buffer, then projected and handed
 * to GDI. Single segments are clipped in camera space instead. EndPaint restores the device
 * context, and drawing has no output until SetCamera supplies another.
 */
#include "mapdoc/draw/view_3d.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/text/text_utils.h"

namespace {

constexpr std::int64_t kPixelLimit = 32767;

// Saturates instead of wrapping: 2,147,483,648 becomes 2,147,483,647.
std::int32_t Clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// A double rounded half away from zero, kept in 64 bits.
std::int64_t RoundToInt64(double value) {
  // Converting a NaN, an infinity or an out-of-range double to an integer is undefined in C++, so
  // non-finite input gives 0 and the rest is first held inside the 64-bit range.
  if (!std::isfinite(value)) return 0;
  value = std::clamp(value, -9.0e18, 9.0e18);
  return static_cast<std::int64_t>(value >= 0.0 ? value + 0.5 : value - 0.5);
}

// One clip plane: normal (Q14) and offset (map units).
struct Plane {
  // With a unit normal pointing into the view, the distance is in map units: positive inside, 0 on
  // the plane, negative outside.
  std::int64_t nx, ny, nz, offset;
  std::int64_t Distance(const CameraPoint& c) const { return offset + RoundQ14Wide(nx * c.x + ny * c.y + nz * c.z); }
};

// Moves `from` toward `to` by the Q14 fraction t.
void MoveToward(CameraPoint& from, const CameraPoint& to, std::int64_t t) {
  // Each axis is rounded separately; t = 4096 is a quarter of the way, so 100 moving toward 200
  // becomes 125.
  from.x += RoundQ14Wide((to.x - from.x) * t);
  from.y += RoundQ14Wide((to.y - from.y) * t);
  from.z += RoundQ14Wide((to.z - from.z) * t);
}

// One pass of Sutherland-Hodgman over every ring of `in` into `out`. The
// measure gives a point's inside distance (>= 0 inside); the crossing is
// computed from the outside point toward the inside one.
template <class Measure, class Cross>
void ClipRings(const CGroundPolygon& in, CGroundPolygon& out, Measure measure, Cross cross) {
  // The output is emptied before the input is read, so `in` and `out` must be different objects.
  // The bounds are carried over unclipped; callers narrow them.
  out.points.clear();
  out.ringSizes.clear();
  out.bounds = in.bounds;
  int start = 0;
  for (int size : in.ringSizes) {
    const MapPoint* ring = in.points.data() + start;
    start += size;
    if (size <= 0) continue;
    const std::size_t firstOut = out.points.size();
    // The first point starts as its own predecessor, so it yields no crossing. The edge from the
    // last point back to the first is not visited, which is why a closed ring has to repeat its
    // first point.
    MapPoint prev = ring[0];
    std::int64_t dPrev = measure(prev);
    for (int i = 0; i < size; ++i) {
      const MapPoint p = ring[i];
      const std::int64_t d = measure(p);
      if (d >= 0) {
        if (dPrev < 0) out.points.push_back(cross(prev, dPrev, p, d));
        out.points.push_back(p);
      } else if (dPrev >= 0) {
        out.points.push_back(cross(p, d, prev, dPrev));
      }
      prev = p;
      dPrev = d;
    }
    const std::size_t added = out.points.size() - firstOut;
    // A ring with nothing inside gets no size entry, so the ring count can shrink from pass to
    // pass.
    if (added == 0) continue;
    const bool closedIn = size > 1 && ring[0] == ring[size - 1];
    // Closes the ring again when its repeated first point was cut off. The square (0,0), (10,0),
    // (10,10), (0,10), (0,0) cut at x >= 5 leaves (5,0), (10,0), (10,10), (5,10), and (5,0) is
    // appended.
    if (closedIn && !(out.points[firstOut] == out.points.back())) out.points.push_back(out.points[firstOut]);
    out.ringSizes.push_back(static_cast<int>(out.points.size() - firstOut));
  }
}

}  // namespace

// Adding half the divisor rounds to nearest when both arguments have the same sign. The clippers
// pass two negatives: -30 and -120 give 4096, a quarter. A zero divisor gives 0.
std::int64_t Q14Divide(std::int64_t a, std::int64_t b) {
  if (b == 0) return 0;
  return (a * kQ14One + b / 2) / b;
}

// A right shift alone would round negative values downward, so the magnitude is shifted and the
// sign put back: 24576 (1.5) gives 2 and -24576 gives -2.
std::int64_t RoundQ14Wide(std::int64_t product) {
  const std::int64_t half = std::int64_t{1} << (kQ14Shift - 1);
  return product >= 0 ? (product + half) >> kQ14Shift : -((-product + half) >> kQ14Shift);
}

// ---- CGroundPolygon

void CGroundPolygon::Clear() {
  points.clear();
  ringSizes.clear();
  // Inverted bounds overlap no rectangle, so an empty polygon fails the intersection test in
  // ClipToGroundRect.
  bounds = RECT{kEmptyBoundsMin, kEmptyBoundsMin, kEmptyBoundsMax, kEmptyBoundsMax};
}

void CGroundPolygon::Swap(CGroundPolygon& other) {
  points.swap(other.points);
  ringSizes.swap(other.ringSizes);
  std::swap(bounds, other.bounds);
}

void CGroundPolygon::FromRings(const MapPoint* pts, const std::int16_t* counts, int ringCount) {
  Clear();
  std::int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
  for (int r = 0; r < ringCount; ++r) {
    const int n = counts[r];
    if (n <= 0) continue;
    AddRing();
    for (int i = 0; i < n; ++i) {
      const MapPoint p = *pts++;
      AddPoint(p);
      minX = std::min<std::int64_t>(minX, p.X), maxX = std::max<std::int64_t>(maxX, p.X);
      minY = std::min<std::int64_t>(minY, p.Y), maxY = std::max<std::int64_t>(maxY, p.Y);
    }
  }
  // Right and bottom lie one past the largest coordinate: x from 10 to 20 gives left 10 and right
  // 21. The sum is formed in 64 bits because the largest int32 plus 1 would overflow.
  if (!points.empty()) bounds = RECT{Clamp32(minX), Clamp32(minY), Clamp32(maxX + 1), Clamp32(maxY + 1)};
}

void CGroundPolygon::FromPoints(const MapPoint* pts, int count) {
  const auto n = static_cast<std::int16_t>(count);
  FromRings(pts, &n, 1);
}

// Builds a closed five-point ring. The corners must be ordered, because the bounds copy r and an
// inverted or empty rectangle is then rejected by a clipped draw.
void CGroundPolygon::FromRect(const RECT& r) {
  Clear();
  AddRing();
  for (MapPoint p : {MapPoint{r.left, r.top}, MapPoint{r.right, r.top}, MapPoint{r.right, r.bottom},
                     MapPoint{r.left, r.bottom}, MapPoint{r.left, r.top}})
    AddPoint(p);
  bounds = r;
}

// ---- CPerspectiveView

CPerspectiveView::~CPerspectiveView() {
  // GDI does not delete a brush or pen that is still selected into a device context, so EndPaint
  // has to come before destruction.
  if (m_brush) DeleteObject(m_brush);
  if (m_pen) DeleteObject(m_pen);
}

// The heading is in radians. The position and height are read directly by the projection, so
// without a following SetCamera they would be mixed with factors from the old settings.
void CPerspectiveView::SetViewParameters(MapPoint vehicle, std::int32_t height, double heading, std::int32_t offset) {
  m_vehicle = vehicle;
  m_height = height;
  m_heading = heading;
  m_offset = offset;
}

// The field of view is the full vertical angle in radians; SetCamera works with half of it.
void CPerspectiveView::SetDepthRange(std::int32_t nearDistance, std::int32_t farDistance, double fieldOfView) {
  m_near = nearDistance;
  m_far = farDistance;
  m_fieldOfView = fieldOfView;
}

void CPerspectiveView::SetCamera(HDC hdc) {
  m_dc = hdc;
  m_saved = hdc ? SaveDC(hdc) : 0;
  const double ct = std::cos(m_heading), st = std::sin(m_heading);
  const double h = m_fieldOfView * 0.5, ch = std::cos(h), sh = std::sin(h);
  // The focal length in pixels, at which half the view height spans the half angle: 600 pixels and
  // a 90-degree field give 300. The horizontal half angle then follows from the view width.
  const double d = (m_view.bottom - m_view.top) * 0.5 / std::tan(h);
  const double a = std::atan2((m_view.right - m_view.left) * 0.5, d);
  // The pitch is defined only while 0 < H cos h < far; other settings are
  // held at the edge of that range rather than left to make a NaN.
  double ratio = m_far > 0 ? m_height * ch / m_far : 1.0;
  ratio = std::clamp(ratio, 0.0, 1.0);
  // Pitch below the horizon, chosen so that the ray through the top edge meets the ground at depth
  // m_far. With height 100, half angle 30 degrees and far 1000, the ratio is 0.0866, its arcsine
  // about 5 degrees and the pitch about 35.
  const double e = std::asin(ratio) + h;
  const double ce = std::cos(e), se = std::sin(e);
  m_c = DoubleToQ14(ct), m_s = DoubleToQ14(st);
  m_focal = RoundToInt(d);
  m_ch = DoubleToQ14(ch), m_sh = DoubleToQ14(sh);
  m_ca = DoubleToQ14(std::cos(a)), m_sa = DoubleToQ14(std::sin(a));
  m_ce = DoubleToQ14(ce), m_se = DoubleToQ14(se);
  const double sinBottom = std::sin(e + h);
  const double cot = sinBottom != 0.0 ? std::cos(e + h) / sinBottom : 0.0;
  // The bottom ray meets the ground height × cot ahead of the camera. Setting the camera back by
  // that plus m_offset puts the bottom edge m_offset behind the vehicle: 47 + 20 = 67 for the
  // numbers above and an offset of 20.
  m_back = Clamp32(std::int64_t{m_offset} + RoundToInt64(m_height * cot));
  m_cameraGround = MapPoint{Clamp32(m_vehicle.X - RoundQ14Wide(std::int64_t{m_s} * m_back)),
                            Clamp32(m_vehicle.Y + RoundQ14Wide(std::int64_t{m_back} * m_c))};
  // Rows give ground x, ground y and downward drop for a camera direction (right, up, forward);
  // this is the inverse of the rotation in ToCamera.
  const double m[8] = {ct, se * st, ce * st, st, -se * ct, -ce * ct, -ce, se};
  std::copy(m, m + 8, m_matrix);
  m_centreX = (m_view.left + m_view.right) / 2;
  m_centreY = (m_view.top + m_view.bottom) / 2;

  // Corners run clockwise from the top left, one pixel outside the view so that rounding does not
  // cut into its edges. The edge normals and DistanceToView depend on this order.
  const POINT corners[4] = {{m_view.left - 1, m_view.top - 1},
                            {m_view.right + 1, m_view.top - 1},
                            {m_view.right + 1, m_view.bottom + 1},
                            {m_view.left - 1, m_view.bottom + 1}};
  for (int i = 0; i < 4; ++i) {
    // ScreenToGround leaves its result untouched on failure, so the corner needs a value
    // beforehand.
    m_quad[i] = m_cameraGround;
    ScreenToGround(corners[i], m_quad[i]);
  }
  m_quad[4] = m_quad[0];
  std::int32_t minX = m_quad[0].X, minY = m_quad[0].Y, maxX = minX, maxY = minY;
  for (int i = 1; i < 4; ++i) {
    minX = std::min(minX, m_quad[i].X), maxX = std::max(maxX, m_quad[i].X);
    minY = std::min(minY, m_quad[i].Y), maxY = std::max(maxY, m_quad[i].Y);
  }
  m_groundRect = RECT{minX, minY, Clamp32(std::int64_t{maxX} + 1), Clamp32(std::int64_t{maxY} + 1)};
  m_origin = MapPoint{minX, minY};
  for (int i = 0; i < 4; ++i) {
    const double ax = static_cast<double>(m_quad[i].X) - minX, ay = static_cast<double>(m_quad[i].Y) - minY;
    const double bx = static_cast<double>(m_quad[i + 1].X) - minX, by = static_cast<double>(m_quad[i + 1].Y) - minY;
    const double length = std::hypot(bx - ax, by - ay);
    EdgeLine& line = m_edges[i];
    // An edge of no length has no direction, and going on would divide by zero.
    if (length == 0.0) {
      line = EdgeLine{};
      continue;
    }
    const double k = 1.0 / length;
    // The edge direction turned a quarter so that it points into the quadrilateral. A top edge
    // from (0,0) to (10,0) gets normal (0,1), southward and toward the camera.
    line.nx = DoubleToQ14((ay - by) * k);
    line.ny = DoubleToQ14((bx - ax) * k);
    line.c = Clamp32(RoundQ14Wide(-RoundToInt64(ay * line.ny + ax * line.nx)));
  }
}

bool CPerspectiveView::ScreenToGround(POINT pixel, MapPoint& p) const {
  const double dx = pixel.x - m_centreX, dy = m_centreY - pixel.y, f = m_focal;
  const double* m = m_matrix;
  // The drop per unit of t along the pixel's ray. Scaling by height / den makes the ray fall
  // exactly to the ground; 0 means a level ray that never meets it.
  const double den = m[6] * dy + m[7] * f;
  if (den == 0.0) return false;
  const double t = m_height / den;
  const std::int64_t x = RoundToInt64((m[0] * dx + m[1] * dy + m[2] * f) * t);
  const std::int64_t y = RoundToInt64((m[3] * dx + m[4] * dy + m[5] * f) * t);
  p = MapPoint{Clamp32(m_cameraGround.X + x), Clamp32(m_cameraGround.Y + y)};
  return true;
}

// Measures from the vehicle and adds m_back to the forward part, which equals measuring from the
// camera's ground point. Differences are taken in 64 bits since map coordinates can span nearly
// the whole int32 range.
CameraPoint CPerspectiveView::ToCamera(MapPoint p) const {
  const std::int64_t dx = std::int64_t{p.X} - m_vehicle.X, dy = std::int64_t{p.Y} - m_vehicle.Y;
  CameraPoint c;
  c.x = RoundQ14Wide(m_c * dx + m_s * dy);
  const std::int64_t forward = RoundQ14Wide(m_s * dx - m_c * dy) + m_back;
  c.y = RoundQ14Wide(m_se * forward - std::int64_t{m_ce} * m_height);
  c.z = RoundQ14Wide(m_ce * forward + std::int64_t{m_se} * m_height);
  return c;
}

POINT CPerspectiveView::CameraToScreen(const CameraPoint& c) const {
  // Depth is held at 1 or more, which prevents division by zero and a mirrored image of points
  // behind the camera.
  const std::int64_t z = c.z > 1 ? c.z : 1;
  // Far beyond the edges a pixel is held within the graphics interface's range.
  const std::int64_t x = std::clamp<std::int64_t>(m_centreX + c.x * m_focal / z, -kPixelLimit, kPixelLimit);
  // Camera y points up and pixel y down, hence the subtraction: with focal 300, centre 300, y -20
  // and depth 100, the pixel is 300 + 60 = 360.
  const std::int64_t y = std::clamp<std::int64_t>(m_centreY - c.y * m_focal / z, -kPixelLimit, kPixelLimit);
  return POINT{static_cast<LONG>(x), static_cast<LONG>(y)};
}

void CPerspectiveView::FillBackground(COLORREF colour) {
  if (!m_dc) return;
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(m_dc, &m_view, brush);
  DeleteObject(brush);
}

// A null description selects the stock null object, so nothing is filled or outlined. Without a
// device context the new objects are kept but not selected.
void CPerspectiveView::SelectBrushAndPen(const LOGBRUSH* brush, const LOGPEN* pen) {
  HBRUSH newBrush = brush ? CreateBrushIndirect(brush) : nullptr;
  HPEN newPen = pen ? CreatePenIndirect(pen) : nullptr;
  if (m_dc) {
    SelectObject(m_dc, newBrush ? static_cast<HGDIOBJ>(newBrush) : GetStockObject(NULL_BRUSH));
    SelectObject(m_dc, newPen ? static_cast<HGDIOBJ>(newPen) : GetStockObject(NULL_PEN));
  }
  // The old objects go only after their replacements are selected, because GDI does not delete an
  // object in use.
  if (m_brush) DeleteObject(m_brush);
  if (m_pen) DeleteObject(m_pen);
  m_brush = newBrush;
  m_pen = newPen;
}

void CPerspectiveView::EndPaint() {
  // Restoring the saved state also deselects the brush and pen, which lets them be deleted later.
  if (m_dc) RestoreDC(m_dc, m_saved);
  m_dc = nullptr;
}

void CPerspectiveView::DrawSegment(MapPoint a, MapPoint b, bool clip) {
  CameraPoint c0 = ToCamera(a), c1 = ToCamera(b);
  if (clip) {
    // Near, far, bottom, top, left and right, with normals pointing inward. Clipping comes before
    // projection because dividing by a depth near or below zero has no usable result.
    const Plane planes[6] = {{0, 0, kQ14One, -std::int64_t{m_near}}, {0, 0, -kQ14One, m_far},
                             {0, m_ch, m_sh, 0},                    {0, -m_ch, m_sh, 0},
                             {m_ca, 0, m_sa, 0},                    {-m_ca, 0, m_sa, 0}};
    for (const Plane& plane : planes) {
      const std::int64_t d0 = plane.Distance(c0), d1 = plane.Distance(c1);
      // A segment that only touches a plane is dropped too. Past this test at least one end is
      // strictly inside, so the divisors below cannot be zero.
      if (d0 <= 0 && d1 <= 0) return;
      if (d0 < 0) {
        // With d0 = -30 and d1 = 90, c0 moves a quarter of the way to c1. The shortened segment is
        // what the next plane measures.
        MoveToward(c0, c1, Q14Divide(d0, d0 - d1));
      } else if (d1 < 0) {
        MoveToward(c1, c0, Q14Divide(d1, d1 - d0));
      }
    }
  }
  if (!m_dc) return;
  const POINT p0 = CameraToScreen(c0), p1 = CameraToScreen(c1);
  MoveToEx(m_dc, p0.x, p0.y, nullptr);
  LineTo(m_dc, p1.x, p1.y);
}

void CPerspectiveView::FillGroundRect(const RECT& r, bool test) {
  m_polygon.FromRect(r);
  DrawGround(m_polygon, test, Call::Polygon);
}

void CPerspectiveView::FillPolygon(const MapPoint* points, int count, bool test) {
  if (!points) return;
  m_polygon.FromPoints(points, count);
  DrawGround(m_polygon, test, Call::Polygon);
}

void CPerspectiveView::DrawPolyline(const MapPoint* points, int count, bool test) {
  if (!points) return;
  m_polygon.FromPoints(points, count);
  DrawGround(m_polygon, test, Call::Polyline);
}

void CPerspectiveView::FillPolyPolygon(const MapPoint* points, const std::int16_t* counts, int ringCount, bool test) {
  if (!points || !counts || ringCount <= 0) return;
  m_polygon.FromRings(points, counts, ringCount);
  DrawGround(m_polygon, test, Call::PolyPolygon);
}

void CPerspectiveView::DrawGround(CGroundPolygon& polygon, bool test, Call call) {
  if (polygon.points.empty()) return;
  // The rectangle clip must run first: it narrows the bounds that the quadrilateral clip
  // classifies. Without `test` the points are projected as they are.
  if (test && !(ClipToGroundRect(polygon) && ClipToGroundQuad(polygon))) return;
  // Overlapping bounds do not guarantee overlapping shapes, so clipping can succeed and still
  // leave no points.
  if (polygon.points.empty() || !ProjectPolygon(polygon) || !m_dc) return;
  switch (call) {
    case Call::Polygon: Polygon(m_dc, m_pointBuffer.data(), m_pointCount); break;
    case Call::Polyline: Polyline(m_dc, m_pointBuffer.data(), m_pointCount); break;
    case Call::PolyPolygon:
      if (m_ringCount == 1)
        Polygon(m_dc, m_pointBuffer.data(), m_ringBuffer[0]);
      else
        PolyPolygon(m_dc, m_pointBuffer.data(), m_ringBuffer.data(), m_ringCount);
      break;
  }
}

bool CPerspectiveView::ProjectPolygon(const CGroundPolygon& polygon) {
  m_ringCount = polygon.RingCount();
  m_pointCount = polygon.PointCount();
  // The buffers only grow, so their size can exceed the current counts; drawing must use
  // m_pointCount and m_ringCount.
  if (m_ringBuffer.size() < static_cast<std::size_t>(m_ringCount)) m_ringBuffer.resize(m_ringCount);
  if (m_pointBuffer.size() < static_cast<std::size_t>(m_pointCount)) m_pointBuffer.resize(m_pointCount);
  std::copy(polygon.ringSizes.begin(), polygon.ringSizes.end(), m_ringBuffer.begin());
  for (int i = 0; i < m_pointCount; ++i) m_pointBuffer[i] = GroundToScreen(polygon.points[i]);
  return m_pointCount > 0;
}

// Compares with the box around the quadrilateral, so a rectangle near one of the box's corners can
// pass although it is out of view.
bool CPerspectiveView::IntersectsView(const RECT& r) const {
  RECT out;
  return IntersectRect(&out, &r, &m_groundRect) != FALSE;
}

bool CPerspectiveView::ClipToGroundRect(CGroundPolygon& polygon) {
  const RECT g = m_groundRect, b = polygon.bounds;
  const RECT inter{std::max(g.left, b.left), std::max(g.top, b.top), std::min(g.right, b.right),
                   std::min(g.bottom, b.bottom)};
  if (inter.left >= inter.right || inter.top >= inter.bottom) return false;
  auto cross = [](MapPoint out, std::int64_t dOut, MapPoint in, std::int64_t dIn) {
    // A double fraction is used because edges here may be very long: a Q14 fraction could miss by
    // 65,536 units over a span of 2^31.
    const double t = static_cast<double>(dOut) / static_cast<double>(dOut - dIn);
    return MapPoint{Clamp32(out.X + RoundToInt64((static_cast<double>(in.X) - out.X) * t)),
                    Clamp32(out.Y + RoundToInt64((static_cast<double>(in.Y) - out.Y) * t))};
  };
  if (b.top < g.top) {
    ClipRings(polygon, m_scratch, [&](MapPoint p) { return std::int64_t{p.Y} - g.top; }, cross);
    polygon.Swap(m_scratch);
  }
  if (b.right > g.right) {
    // The right side is exclusive, so the last coordinate inside is g.right - 1; the bottom is
    // treated the same way.
    ClipRings(polygon, m_scratch, [&](MapPoint p) { return std::int64_t{g.right} - 1 - p.X; }, cross);
    polygon.Swap(m_scratch);
  }
  if (b.bottom > g.bottom) {
    ClipRings(polygon, m_scratch, [&](MapPoint p) { return std::int64_t{g.bottom} - 1 - p.Y; }, cross);
    polygon.Swap(m_scratch);
  }
  if (b.left < g.left) {
    ClipRings(polygon, m_scratch, [&](MapPoint p) { return std::int64_t{p.X} - g.left; }, cross);
    polygon.Swap(m_scratch);
  }
  polygon.bounds = inter;
  return true;
}

// Takes coordinates relative to m_origin, as the edge constants were computed; results are in map
// units, 0 or more on the inner side.
std::int64_t CPerspectiveView::EdgeDistance(int i, std::int64_t qx, std::int64_t qy) const {
  const EdgeLine& line = m_edges[i];
  return RoundQ14Wide(line.nx * qx + line.ny * qy) + line.c;
}

bool CPerspectiveView::ClipToGroundQuad(CGroundPolygon& polygon) {
  const RECT& b = polygon.bounds;
  const std::int64_t xs[2] = {std::int64_t{b.left} - m_origin.X, std::int64_t{b.right} - m_origin.X};
  const std::int64_t ys[2] = {std::int64_t{b.top} - m_origin.Y, std::int64_t{b.bottom} - m_origin.Y};
  int classes[4];
  int deciding = 1;
  for (int i = 0; i < 4; ++i) {
    int inside = 0;
    for (std::int64_t x : xs)
      for (std::int64_t y : ys) inside += EdgeDistance(i, x, y) >= 0;
    // The box contains the whole ring, so four corners on the inner side mean that this edge cuts
    // nothing off; a mixed count such as 3 gives 0, an edge that may cross the ring.
    classes[i] = inside == 4 ? 1 : inside == 0 ? -1 : 0;
    if (deciding == 1) deciding = classes[i];
  }
  if (deciding == -1) return false;
  if (deciding == 1) return true;
  const MapPoint o = m_origin;
  auto cross = [](MapPoint out, std::int64_t dOut, MapPoint in, std::int64_t dIn) {
    // A Q14 fraction is enough here because the ring has already been cut to the ground rectangle,
    // which keeps its edges short.
    const std::int64_t t = Q14Divide(dOut, dOut - dIn);
    return MapPoint{Clamp32(out.X + RoundQ14Wide((std::int64_t{in.X} - out.X) * t)),
                    Clamp32(out.Y + RoundQ14Wide((std::int64_t{in.Y} - out.Y) * t))};
  };
  for (int i = 0; i < 4; ++i) {
    if (classes[i] != 0) continue;
    ClipRings(
        polygon, m_scratch,
        [&](MapPoint p) { return EdgeDistance(i, std::int64_t{p.X} - o.X, std::int64_t{p.Y} - o.Y); }, cross);
    polygon.Swap(m_scratch);
  }
  return true;
}

// Gives a signed square: positive inside the quadrilateral, negative outside. Squaring avoids a
// root and keeps the order of distances.
std::int64_t CPerspectiveView::DistanceToView(MapPoint p) const {
  const std::int64_t qx = std::int64_t{p.X} - m_origin.X, qy = std::int64_t{p.Y} - m_origin.Y;
  std::int64_t d[4];
  int bits = 0;
  for (int i = 0; i < 4; ++i) {
    d[i] = EdgeDistance(i, qx, qy);
    if (d[i] < 0) bits |= 1 << i;
  }
  auto cornerDistance = [&](int k) {
    const std::int64_t dx = std::int64_t{p.X} - m_quad[k].X, dy = std::int64_t{p.Y} - m_quad[k].Y;
    return -(dx * dx + dy * dy);
  };
  // Being outside two adjacent edges puts the point beyond their shared corner, so the distance to
  // that corner is used. Bits 0 to 3 stand for the top, right, bottom and left edges.
  if ((bits & 3) == 3) return cornerDistance(1);
  if ((bits & 6) == 6) return cornerDistance(2);
  if ((bits & 9) == 9) return cornerDistance(0);
  if ((bits & 12) == 12) return cornerDistance(3);
  // Multiplying by the magnitude keeps the sign: distances 40, 25, 60 and -7 give -49, while 40,
  // 25, 60 and 30 give 625.
  const std::int64_t m = std::min({d[0], d[1], d[2], d[3]});
  return (m < 0 ? -m : m) * m;
}
