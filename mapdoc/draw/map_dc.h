// The plan map's drawing context: the transform between map units and the
// pixels of the map window, and a clip box in pixels that keeps every
// coordinate handed to the device within its signed 16-bit range.
//
// Map X and Y map with the same signs to pixel x and y (map Y grows south,
// pixel y grows down). Lines, polylines and polygons are clipped to the clip
// box (±10000); rectangles, ellipses and text rectangles are clamped to
// ±32767. A zero window extent makes every drawing and map-to-pixel call do
// nothing and report failure.
#pragma once

#include <cstdint>

#include "foundation/text/text_utils.h"
#include "mapdoc/draw/map_geometry.h"
#include "mapdoc/draw/map_vertex.h"
#include "platform/cstring.h"
#include "platform/gdi/gdi.h"
#include "platform/window.h"

constexpr std::int32_t kMapClipLimit = 10000;
constexpr std::int32_t kDeviceCoordLimit = 32767;
// Points per Polyline call of a vertex chain.
constexpr int kPolylinePieceSize = 128;

// The map-to-pixel transform with its terms held as doubles, x and y side by
// side: every point drawn passes through it. The product comes before the
// division, as the pixel tests and recorded drawings expect, and the result
// is rounded half away from zero and held to the 32-bit range as RoundToInt
// does (the terms are finite and the window extents nonzero, so no NaN
// arises; adding a half with the value's sign gives what RoundToInt's
// choice between adding and subtracting one gives, minus zero included).
struct MapToPixel {
  using Double2 = double __attribute__((vector_size(16)));
  using Bits2 = std::int64_t __attribute__((vector_size(16)));
  Double2 org, vpExt, winExt, vpOrg;

  static int Truncate(double r) {
    if (r >= 2147483647.0) return 2147483647;
    if (r <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(r);
  }
  POINT operator()(std::int32_t x, std::int32_t y) const {
    constexpr Bits2 kSign = {INT64_MIN, INT64_MIN};
    constexpr Double2 kHalf = {0.5, 0.5};
    Double2 v = (Double2{double(x), double(y)} - org) * vpExt / winExt + vpOrg;
    v += (Double2)(((Bits2)v & kSign) | (Bits2)kHalf);
    constexpr Double2 kMax = {2147483647.0, 2147483647.0}, kMin = {-2147483648.0, -2147483648.0};
    const Bits2 outside = (v >= kMax) | (v <= kMin);
    if (outside[0] | outside[1]) return POINT{Truncate(v[0]), Truncate(v[1])};
    return POINT{static_cast<int>(v[0]), static_cast<int>(v[1])};
  }
  POINT operator()(MapPoint p) const { return (*this)(p.X, p.Y); }
};

class CMapDC {
 public:
  CMapDC() { ResetClip(); }
  CMapDC(const CMapDC& other) { *this = other; }
  // Copies the transform and the current point; the clip box stays.
  CMapDC& operator=(const CMapDC& other);

  // Viewport origin (0, 0), clip box ±10000.
  void ResetClip();

  void SetWindowOrg(MapPoint org) { m_windowOrg = org; }
  MapPoint GetWindowOrg() const { return m_windowOrg; }
  void SetWindowExt(MapPoint ext) { m_windowExt = ext; }
  MapPoint GetWindowExt() const { return m_windowExt; }
  void SetViewportOrg(std::int32_t x, std::int32_t y) { m_viewportOrg = POINT{x, y}; }
  POINT GetViewportOrg() const { return m_viewportOrg; }
  void SetViewportExt(std::int32_t x, std::int32_t y) { m_viewportExt = POINT{x, y}; }
  POINT GetViewportExt() const { return m_viewportExt; }
  POINT GetCurrentPoint() const { return m_current; }
  // The clip box: x minimum, x maximum, y minimum, y maximum.
  void GetClipBox(std::int32_t& xMin, std::int32_t& xMax, std::int32_t& yMin, std::int32_t& yMax) const {
    xMin = m_clipXMin, xMax = m_clipXMax, yMin = m_clipYMin, yMax = m_clipYMax;
  }

  bool CanMap() const { return m_windowExt.X != 0 && m_windowExt.Y != 0; }
  // The transform of Map; meaningful only when CanMap.
  MapToPixel Transform() const {
    return MapToPixel{{double(m_windowOrg.X), double(m_windowOrg.Y)},
                      {double(m_viewportExt.x), double(m_viewportExt.y)},
                      {double(m_windowExt.X), double(m_windowExt.Y)},
                      {double(m_viewportOrg.x), double(m_viewportOrg.y)}};
  }

  // ---- conversions ----
  // Map point to pixels in place; unchanged when a window extent is 0.
  void LPtoDPPoint(POINT& point) const {
    if (CanMap()) point = Map(point.x, point.y);
  }
  // False (nothing written) when a window extent is 0; true for count < 1;
  // else every point written, false when any coordinate reaches 32768 in size.
  bool LPtoDP(const MapPoint* points, int count, POINT* out) const;
  bool LPtoDP(MapPoint point, POINT& out) const { return LPtoDP(&point, 1, &out); }
  // False when a viewport extent is 0; else true.
  bool DPtoLP(const POINT* pixels, int count, MapPoint* out) const;
  bool DPtoLP(POINT pixel, MapPoint& out) const { return DPtoLP(&pixel, 1, &out); }
  bool LPtoDPRect(MapPoint a, MapPoint b, RECT& out) const;
  bool DPtoLPRect(POINT a, POINT b, RECT& out) const;
  // Window origin + window extent × pixel ÷ viewport extent, truncated; no
  // viewport origin, no rounding; (0, 0) when a viewport extent is 0.
  MapPoint PixelToMap(POINT pixel) const;
  // x in the low 16 bits, y in the high 16 bits, both unsigned.
  MapPoint PixelToMap(std::uint32_t packed) const;

  // Clips the pixel segment to the clip box in place; false when none of it is visible.
  bool ClipSegment(POINT& start, POINT& end) const;
  bool IsInClipBox(POINT p) const {
    return p.x >= m_clipXMin && p.x <= m_clipXMax && p.y >= m_clipYMin && p.y <= m_clipYMax;
  }

  // ---- drawing (map coordinates) ----
  bool MoveTo(HDC hdc, std::int32_t x, std::int32_t y);
  bool LineTo(HDC hdc, std::int32_t x, std::int32_t y);
  // Maps both points to pixels in place, clips and draws them.
  bool DrawLine(HDC hdc, POINT& a, POINT& b);
  // -1 when a window extent is 0 or the pixel lies beyond ±32767.
  COLORREF SetPixel(HDC hdc, std::int32_t x, std::int32_t y, COLORREF color);
  bool Rectangle(HDC hdc, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
  bool RectangleCoords(HDC hdc, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
    return Rectangle(hdc, x1, y1, x2, y2);
  }
  bool Ellipse(HDC hdc, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
  int DrawText(HDC hdc, const char16_t* text, int length, const RECT& mapRect, UINT format);
  int DrawText(HDC hdc, const CString& text, const RECT& mapRect, UINT format) {
    return DrawText(hdc, text.GetString(), text.GetLength(), mapRect, format);
  }
  // False when a window extent is 0 or count < 1; else whether the last
  // Polyline call succeeded (true when every piece lay outside).
  bool Polyline(HDC hdc, const MapPoint* points, int count);
  // A vertex chain in pieces of at most 128 points: the logged positions, or
  // the effective ones with the flag; the last vertex left out unless asked.
  bool PolylineList(HDC hdc, const CVertexList& chain, bool effectivePositions, bool drawLastVertex);
  bool Polygon(HDC hdc, const MapPoint* points, int count);
  // Rings one after another with 16-bit counts; holes come out white.
  bool PolyPolygon(HDC hdc, const MapPoint* points, const std::int16_t* ringCounts, int ringCount);
  bool RectVisible(HDC hdc, const RECT& mapRect) const;
  void InvalidateMapRect(HWND wnd, const RECT& mapRect, BOOL erase, int margin = 0) const;

 private:
  POINT Map(std::int32_t x, std::int32_t y) const { return Transform()(x, y); }

  POINT m_current{0, 0};
  MapPoint m_windowOrg{0, 0};
  MapPoint m_windowExt{0, 0};
  POINT m_viewportExt{0, 0};
  POINT m_viewportOrg{0, 0};
  std::int32_t m_clipXMin = -kMapClipLimit;
  std::int32_t m_clipXMax = kMapClipLimit;
  std::int32_t m_clipYMin = -kMapClipLimit;
  std::int32_t m_clipYMax = kMapClipLimit;
};
