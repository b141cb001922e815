#include "mapdoc/draw/map_dc.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "foundation/text/text_utils.h"

namespace {

std::int32_t ClampDevice(std::int32_t v) { return std::clamp(v, -kDeviceCoordLimit, kDeviceCoordLimit); }

}  // namespace

CMapDC& CMapDC::operator=(const CMapDC& other) {
  m_current = other.m_current;
  m_windowOrg = other.m_windowOrg;
  m_windowExt = other.m_windowExt;
  m_viewportExt = other.m_viewportExt;
  m_viewportOrg = other.m_viewportOrg;
  return *this;
}

void CMapDC::ResetClip() {
  m_viewportOrg = POINT{0, 0};
  m_clipXMin = -kMapClipLimit;
  m_clipXMax = kMapClipLimit;
  m_clipYMin = -kMapClipLimit;
  m_clipYMax = kMapClipLimit;
}

// ---- conversions ----

bool CMapDC::LPtoDP(const MapPoint* points, int count, POINT* out) const {
  if (!CanMap()) return false;
  bool fits = true;
  for (int i = 0; i < count; ++i) {
    out[i] = Map(points[i].X, points[i].Y);
    if (std::abs(std::int64_t{out[i].x}) >= 32768 || std::abs(std::int64_t{out[i].y}) >= 32768) fits = false;
  }
  return fits;
}

bool CMapDC::DPtoLP(const POINT* pixels, int count, MapPoint* out) const {
  if (m_viewportExt.x == 0 || m_viewportExt.y == 0) return false;
  for (int i = 0; i < count; ++i) {
    double x = (double(pixels[i].x) - m_viewportOrg.x) * m_windowExt.X / m_viewportExt.x + m_windowOrg.X;
    double y = (double(pixels[i].y) - m_viewportOrg.y) * m_windowExt.Y / m_viewportExt.y + m_windowOrg.Y;
    out[i] = MapPoint{RoundToInt(x), RoundToInt(y)};
  }
  return true;
}

bool CMapDC::LPtoDPRect(MapPoint a, MapPoint b, RECT& out) const {
  POINT pa{}, pb{};
  bool ok = LPtoDP(a, pa);
  ok = LPtoDP(b, pb) && ok;
  SetRect(&out, pa.x, pa.y, pb.x, pb.y);
  return ok;
}

bool CMapDC::DPtoLPRect(POINT a, POINT b, RECT& out) const {
  MapPoint ma{0, 0}, mb{0, 0};
  bool ok = DPtoLP(a, ma);
  ok = DPtoLP(b, mb) && ok;
  SetRect(&out, ma.X, ma.Y, mb.X, mb.Y);
  return ok;
}

MapPoint CMapDC::PixelToMap(POINT pixel) const {
  if (m_viewportExt.x == 0 || m_viewportExt.y == 0) return MapPoint{0, 0};
  std::int64_t x = std::int64_t{m_windowOrg.X} + std::int64_t{m_windowExt.X} * pixel.x / m_viewportExt.x;
  std::int64_t y = std::int64_t{m_windowOrg.Y} + std::int64_t{m_windowExt.Y} * pixel.y / m_viewportExt.y;
  return MapPoint{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
}

MapPoint CMapDC::PixelToMap(std::uint32_t packed) const {
  return PixelToMap(POINT{static_cast<LONG>(packed & 0xFFFF), static_cast<LONG>((packed >> 16) & 0xFFFF)});
}

// ---- clipping ----

namespace {

// Moves `p` onto the edge across the `along` axis (x for the x edges), with
// `other` as the segment's other end; false when both ends lie beyond it.
bool ClipToEdge(POINT& p, const POINT& other, LONG POINT::*along, LONG POINT::*across, std::int32_t edge,
                bool beyondMax) {
  if (beyondMax ? other.*along > edge : other.*along < edge) return false;
  if (p.*along != other.*along) {
    double slope = (double(p.*across) - other.*across) / (double(p.*along) - other.*along);
    p.*across = TruncToInt32(other.*across + std::trunc(slope * (double(edge) - other.*along)));
  }
  p.*along = edge;
  return true;
}

}  // namespace

bool CMapDC::ClipSegment(POINT& start, POINT& end) const {
  auto clip = [this](POINT& p, const POINT& other) {
    if (p.x > m_clipXMax && !ClipToEdge(p, other, &POINT::x, &POINT::y, m_clipXMax, true)) return false;
    if (p.x < m_clipXMin && !ClipToEdge(p, other, &POINT::x, &POINT::y, m_clipXMin, false)) return false;
    if (p.y > m_clipYMax && !ClipToEdge(p, other, &POINT::y, &POINT::x, m_clipYMax, true)) return false;
    if (p.y < m_clipYMin && !ClipToEdge(p, other, &POINT::y, &POINT::x, m_clipYMin, false)) return false;
    return true;
  };
  if (!IsInClipBox(end) && !clip(end, start)) return false;
  if (IsInClipBox(start)) return true;
  return clip(start, end);
}

// ---- lines ----

bool CMapDC::MoveTo(HDC hdc, std::int32_t x, std::int32_t y) {
  if (!CanMap()) return false;
  m_current = Map(x, y);
  if (IsInClipBox(m_current)) ::MoveToEx(hdc, m_current.x, m_current.y, nullptr);
  return true;
}

bool CMapDC::LineTo(HDC hdc, std::int32_t x, std::int32_t y) {
  if (!CanMap()) return false;
  POINT end = Map(x, y);
  bool startOutside = !IsInClipBox(m_current);
  POINT s = m_current, e = end;
  bool result = true;
  if (ClipSegment(s, e)) {
    if (startOutside) ::MoveToEx(hdc, s.x, s.y, nullptr);
    result = ::LineTo(hdc, e.x, e.y) != FALSE;
  }
  m_current = end;
  return result;
}

bool CMapDC::DrawLine(HDC hdc, POINT& a, POINT& b) {
  if (!CanMap()) return false;
  a = Map(a.x, a.y);
  b = Map(b.x, b.y);
  if (!ClipSegment(a, b)) return true;
  POINT pts[2] = {a, b};
  return ::Polyline(hdc, pts, 2) != FALSE;
}

COLORREF CMapDC::SetPixel(HDC hdc, std::int32_t x, std::int32_t y, COLORREF color) {
  if (!CanMap()) return static_cast<COLORREF>(-1);
  POINT p = Map(x, y);
  if (std::abs(std::int64_t{p.x}) > kDeviceCoordLimit || std::abs(std::int64_t{p.y}) > kDeviceCoordLimit)
    return static_cast<COLORREF>(-1);
  return ::SetPixel(hdc, p.x, p.y, color);
}

namespace {
// A figure given by two map corners, clamped to the device's range.
template <class Figure>
bool DrawFigure(const CMapDC& dc, HDC hdc, MapPoint a, MapPoint b, Figure figure) {
  if (!dc.CanMap()) return false;
  POINT pa{a.X, a.Y}, pb{b.X, b.Y};
  dc.LPtoDPPoint(pa);
  dc.LPtoDPPoint(pb);
  return figure(hdc, ClampDevice(pa.x), ClampDevice(pa.y), ClampDevice(pb.x), ClampDevice(pb.y)) != FALSE;
}
}  // namespace

bool CMapDC::Rectangle(HDC hdc, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  return DrawFigure(*this, hdc, {x1, y1}, {x2, y2}, ::Rectangle);
}

bool CMapDC::Ellipse(HDC hdc, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  return DrawFigure(*this, hdc, {x1, y1}, {x2, y2}, ::Ellipse);
}

int CMapDC::DrawText(HDC hdc, const char16_t* text, int length, const RECT& mapRect, UINT format) {
  if (!CanMap()) return 0;
  POINT a = Map(mapRect.left, mapRect.top), b = Map(mapRect.right, mapRect.bottom);
  RECT r{ClampDevice(a.x), ClampDevice(a.y), ClampDevice(b.x), ClampDevice(b.y)};
  return ::DrawTextW(hdc, reinterpret_cast<LPCWSTR>(text), length, &r, format);
}

// ---- polylines in pieces ----

namespace {

// The pieces of one polyline over a sequence of points. `Reader` gives the
// points in order: Seek(i) goes to point i, Next() gives the point there and
// moves on to the one after it.
template <class Reader>
struct PieceWalker {
  const CMapDC& dc;
  Reader& source;
  int total;

  // Walks from `start` with at most `cap` stored points; fills `buffer` and
  // returns the index of the last point processed; `full` tells whether the
  // buffer filled up, `lastMerged` whether that point fell on the pixel of
  // the point stored before it. A point on the same pixel as the one before
  // adds a segment of no length, which draws nothing that its neighbours do
  // not: once the piece has a segment it is left out.
  int Walk(int start, int cap, std::vector<POINT>& buffer, bool& full, bool& lastMerged) const {
    buffer.clear();
    full = false;
    lastMerged = false;
    const MapToPixel map = dc.Transform();
    source.Seek(start);
    POINT prev = map(source.Next());
    bool prevInside = dc.IsInClipBox(prev);
    for (int i = start + 1; i < total; ++i) {
      const POINT cur = map(source.Next());
      lastMerged = cur.x == prev.x && cur.y == prev.y && !buffer.empty();
      if (lastMerged) continue;
      const bool inside = dc.IsInClipBox(cur);
      if (inside && prevInside) {
        // Both ends in the clip box: the segment as it is.
        if (buffer.empty()) buffer.push_back(prev);
        buffer.push_back(cur);
      } else {
        POINT a = prev, b = cur;
        if (dc.ClipSegment(a, b)) {
          if (buffer.empty()) buffer.push_back(a);
          buffer.push_back(b);
        }
      }
      prev = cur;
      prevInside = inside;
      // A break with nothing stored yet (an invisible segment) is dropped.
      if (!inside && !buffer.empty()) return i;
      if (static_cast<int>(buffer.size()) >= cap) {
        full = true;
        return i;
      }
    }
    return total - 1;
  }

  // Draws every piece of at most `pieceCap` points with one Polyline call;
  // whether the last call succeeded (true when none was needed).
  bool DrawAll(HDC hdc, int pieceCap, bool drawLastPoint) const {
    std::vector<POINT> buffer;
    buffer.reserve(std::min(total, pieceCap));
    bool result = true;
    int start = 0;
    while (total - start >= 2) {
      bool full, lastMerged;
      int last = Walk(start, std::min(total - start, pieceCap), buffer, full, lastMerged);
      bool exhausted = last >= total - 1;
      // Leaving out the last point takes its segment away; a merged last
      // point had none of its own.
      if (exhausted && !drawLastPoint && !lastMerged && !buffer.empty()) buffer.pop_back();
      if (buffer.size() >= 2) result = ::Polyline(hdc, buffer.data(), static_cast<int>(buffer.size())) != FALSE;
      if (exhausted) break;
      // A piece that ended at a break starts the next at the breaking point;
      // a full one a point earlier, so that its last segment is drawn again.
      start = full ? last - 1 : last;
    }
    return result;
  }
};

}  // namespace

namespace {

struct ArrayReader {
  const MapPoint* points;
  const MapPoint* at = nullptr;
  void Seek(int i) { at = points + i; }
  MapPoint Next() { return *at++; }
};

// A vertex chain read forward a run of adjacent vertices at a time: the
// logged positions, or the effective ones.
template <bool kEffective>
class ChainReader {
 public:
  explicit ChainReader(const CVertexList& chain) : m_chain(chain) {}
  void Seek(int i) {
    m_index = i;
    m_at = m_end = nullptr;
  }
  MapPoint Next() {
    if (m_at == m_end) {
      int first = 0, count = 0;
      const CMapVertex* run = m_chain.RunOf(m_index, first, count);
      m_at = run + (m_index - first);
      m_end = run + count;
    }
    ++m_index;
    const CMapVertex& v = *m_at++;
    if constexpr (kEffective) return v.GetPosition();
    return v.position;
  }

 private:
  const CVertexList& m_chain;
  int m_index = 0;
  const CMapVertex* m_at = nullptr;
  const CMapVertex* m_end = nullptr;
};

template <bool kEffective>
bool DrawChain(const CMapDC& dc, HDC hdc, const CVertexList& chain, bool drawLastVertex) {
  ChainReader<kEffective> reader(chain);
  return PieceWalker<ChainReader<kEffective>>{dc, reader, chain.GetCount()}.DrawAll(hdc, kPolylinePieceSize,
                                                                                    drawLastVertex);
}

}  // namespace

bool CMapDC::Polyline(HDC hdc, const MapPoint* points, int count) {
  if (!CanMap() || count < 1) return false;
  ArrayReader reader{points};
  return PieceWalker<ArrayReader>{*this, reader, count}.DrawAll(hdc, count, true);
}

bool CMapDC::PolylineList(HDC hdc, const CVertexList& chain, bool effectivePositions, bool drawLastVertex) {
  if (!CanMap() || chain.GetCount() < 1) return false;
  return effectivePositions ? DrawChain<true>(*this, hdc, chain, drawLastVertex)
                            : DrawChain<false>(*this, hdc, chain, drawLastVertex);
}

// ---- polygons ----

bool CMapDC::Polygon(HDC hdc, const MapPoint* points, int count) {
  if (count > 0x7FFF) return false;  // beyond a 16-bit ring count
  std::int16_t ringCount = static_cast<std::int16_t>(count);
  return PolyPolygon(hdc, points, &ringCount, 1);
}

namespace {

using Ring = std::vector<POINT>;

// One Sutherland–Hodgman pass against one edge of the clip box.
template <class Inside, class CutAt>
std::vector<Ring> ClipPass(const std::vector<Ring>& rings, Inside inside, CutAt cut) {
  std::vector<Ring> out;
  for (const Ring& ring : rings) {
    if (ring.size() <= 3) continue;
    Ring n;
    POINT s = ring[0];
    for (size_t i = 1; i < ring.size(); ++i) {
      POINT p = ring[i];
      if (inside(p)) {
        if (!inside(s)) n.push_back(cut(s, p));
        n.push_back(p);
      } else if (inside(s)) {
        n.push_back(cut(s, p));
      }
      s = p;
    }
    if (n.size() > 2) n.push_back(n.front());
    out.push_back(std::move(n));
  }
  return out;
}

// Where S → P crosses the edge at `edge` on the `along` axis, from S toward
// P in doubles, the product before the division, truncated toward zero.
POINT Cut(POINT s, POINT p, LONG POINT::*along, LONG POINT::*across, std::int32_t edge) {
  POINT q;
  q.*along = edge;
  q.*across = TruncToInt32(double(s.*across) + std::trunc((double(edge) - s.*along) * (double(p.*across) - s.*across) /
                                                          (double(p.*along) - s.*along)));
  return q;
}

}  // namespace

bool CMapDC::PolyPolygon(HDC hdc, const MapPoint* points, const std::int16_t* ringCounts, int ringCount) {
  if (!CanMap()) return false;
  std::vector<Ring> rings;
  rings.reserve(std::max(ringCount, 0));
  bool anyOutside = false;
  const MapPoint* p = points;
  for (int k = 0; k < ringCount; ++k) {
    Ring ring;
    for (int i = 0; i < ringCounts[k]; ++i) {
      POINT q{p[i].X, p[i].Y};
      LPtoDPPoint(q);
      if (!IsInClipBox(q)) anyOutside = true;
      ring.push_back(q);
    }
    if (ringCounts[k] > 0) p += ringCounts[k];
    rings.push_back(std::move(ring));
  }
  if (anyOutside) {
    const std::int32_t xMin = m_clipXMin, xMax = m_clipXMax, yMin = m_clipYMin, yMax = m_clipYMax;
    auto alongY = [](std::int32_t e) { return [e](POINT s, POINT q) { return Cut(s, q, &POINT::y, &POINT::x, e); }; };
    auto alongX = [](std::int32_t e) { return [e](POINT s, POINT q) { return Cut(s, q, &POINT::x, &POINT::y, e); }; };
    rings = ClipPass(rings, [=](POINT q) { return q.y >= yMin; }, alongY(yMin));
    rings = ClipPass(rings, [=](POINT q) { return q.x <= xMax; }, alongX(xMax));
    rings = ClipPass(rings, [=](POINT q) { return q.y <= yMax; }, alongY(yMax));
    rings = ClipPass(rings, [=](POINT q) { return q.x >= xMin; }, alongX(xMin));
  }
  std::vector<const Ring*> kept;
  for (const Ring& r : rings)
    if (r.size() > 3) kept.push_back(&r);
  if (kept.empty()) return false;
  bool result = ::Polygon(hdc, kept[0]->data(), static_cast<int>(kept[0]->size())) != FALSE;
  if (kept.size() > 1) {
    HGDIOBJ previous = ::SelectObject(hdc, ::GetStockObject(WHITE_BRUSH));
    for (size_t i = 1; i < kept.size(); ++i)
      result = ::Polygon(hdc, kept[i]->data(), static_cast<int>(kept[i]->size())) != FALSE;
    ::SelectObject(hdc, previous);
  }
  return result;
}

// ---- visibility and repainting ----

bool CMapDC::RectVisible(HDC hdc, const RECT& mapRect) const {
  if (!CanMap()) return false;
  RECT viewport{m_viewportOrg.x, m_viewportOrg.y, m_viewportOrg.x + m_viewportExt.x,
                m_viewportOrg.y + m_viewportExt.y};
  POINT a = Map(mapRect.left, mapRect.top), b = Map(mapRect.right, mapRect.bottom);
  auto clamp = [](LONG v) { return std::clamp<LONG>(v, -kMapClipLimit, kMapClipLimit); };
  RECT r{clamp(a.x), clamp(a.y), clamp(b.x) + 1, clamp(b.y) + 1};
  RECT both;
  if (!::IntersectRect(&both, &r, &viewport)) return false;
  return ::RectVisible(hdc, &r) != FALSE;
}

void CMapDC::InvalidateMapRect(HWND wnd, const RECT& mapRect, BOOL erase, int margin) const {
  POINT a{mapRect.left, mapRect.top}, b{mapRect.right, mapRect.bottom};
  LPtoDPPoint(a);
  LPtoDPPoint(b);
  LONG left = std::max<LONG>(a.x, margin), top = std::max<LONG>(a.y, margin);
  LONG right = std::min<LONG>(b.x, 32000 - margin), bottom = std::min<LONG>(b.y, 32000 - margin);
  RECT r{left - margin, top - margin, right + margin + 1, bottom + margin + 1};
  ::InvalidateRect(wnd, &r, erase);
}
