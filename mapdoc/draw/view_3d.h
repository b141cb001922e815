// CPerspectiveView: the map seen from a camera that floats behind and above
// the vehicle and looks forward along its heading. The map canvas builds one
// for every perspective paint; layers and objects draw their ground geometry
// through it.
//
// The camera is computed once per paint in doubles; each ground point is
// then taken to the screen in 14-bit fixed point (Q14). Every intermediate
// of that arithmetic is 64 bits wide, so geometry kilometres from the
// vehicle projects as exactly as geometry beside it. Lines are clipped
// against the six planes of the view pyramid, polygons first against the
// ground rectangle and then the ground quadrilateral that the view can see,
// so only visible geometry is projected.
#pragma once

#include <cstdint>
#include <vector>

#include "mapdoc/draw/map_geometry.h"
#include "platform/gdi/gdi.h"

// trunc((a × 16384 + trunc(b ÷ 2)) ÷ b): a ÷ b in Q14, rounded; 0 when b is 0.
std::int64_t Q14Divide(std::int64_t a, std::int64_t b);
// RoundQ14 without narrowing: the Q14 product rounded half away from zero.
std::int64_t RoundQ14Wide(std::int64_t product);

// A polygon on the ground: rings of map points one after the other, and the
// bounding rectangle (min x, min y, max x + 1, max y + 1).
class CGroundPolygon {
 public:
  CGroundPolygon() { Clear(); }
  // Rings with 16-bit signed counts; a ring of 0 or fewer points is skipped.
  void FromRings(const MapPoint* points, const std::int16_t* counts, int ringCount);
  // One ring of count points.
  void FromPoints(const MapPoint* points, int count);
  // The closed ring (l, t), (r, t), (r, b), (l, b), (l, t); the bounds are the rectangle.
  void FromRect(const RECT& r);
  void AddRing() { ringSizes.push_back(0); }
  void AddPoint(MapPoint p) {
    points.push_back(p);
    ++ringSizes.back();
  }
  // No rings; the empty bounds (0x7FFFFFFF, 0x7FFFFFFF, 0x80000001, 0x80000001).
  void Clear();
  void Swap(CGroundPolygon& other);
  int RingCount() const { return static_cast<int>(ringSizes.size()); }
  int PointCount() const { return static_cast<int>(points.size()); }

  std::vector<MapPoint> points;
  std::vector<int> ringSizes;
  RECT bounds;
};

// A point in camera coordinates: right, up, depth.
struct CameraPoint {
  std::int64_t x = 0, y = 0, z = 0;
};

class CPerspectiveView {
 public:
  CPerspectiveView() = default;
  ~CPerspectiveView();
  CPerspectiveView(const CPerspectiveView&) = delete;
  CPerspectiveView& operator=(const CPerspectiveView&) = delete;

  // ---- set-up of one paint ----
  void SetViewParameters(MapPoint vehicle, std::int32_t height, double heading, std::int32_t offset);
  void SetDepthRange(std::int32_t nearDistance, std::int32_t farDistance, double fieldOfView);
  void SetViewRect(const RECT& r) { m_view = r; }
  // Attaches the device context, saves its state and computes the camera.
  void SetCamera(HDC hdc);
  void FillBackground(COLORREF colour);
  // Makes and selects the brush and pen (null: the stock NULL_BRUSH or
  // NULL_PEN) and deletes those it made before.
  void SelectBrushAndPen(const LOGBRUSH* brush, const LOGPEN* pen);
  // Restores the device context's state and detaches it.
  void EndPaint();

  // ---- drawing ----
  void DrawSegment(MapPoint a, MapPoint b, bool clip);
  void FillGroundRect(const RECT& r, bool test);
  void FillPolygon(const MapPoint* points, int count, bool test);
  void DrawPolyline(const MapPoint* points, int count, bool test);
  void FillPolyPolygon(const MapPoint* points, const std::int16_t* counts, int ringCount, bool test);

  // ---- queries ----
  bool IntersectsView(const RECT& r) const;
  const RECT& GetGroundRect() const { return m_groundRect; }
  std::int32_t GetNearDistance() const { return m_near; }
  std::int32_t GetFarDistance() const { return m_far; }
  // Signed squared distance (map units²) from the point to the ground
  // quadrilateral: positive inside, negative outside.
  std::int64_t DistanceToView(MapPoint p) const;
  HDC GetDC() const { return m_dc; }

  // ---- the camera's arithmetic ----
  CameraPoint ToCamera(MapPoint p) const;
  POINT CameraToScreen(const CameraPoint& c) const;
  POINT GroundToScreen(MapPoint p) const { return CameraToScreen(ToCamera(p)); }
  // The ground point seen at a pixel; false (p unchanged) when the pixel's
  // ray runs parallel to the ground.
  bool ScreenToGround(POINT pixel, MapPoint& p) const;
  const MapPoint* GetGroundQuad() const { return m_quad; }
  MapPoint GetCameraGroundPosition() const { return m_cameraGround; }
  std::int32_t GetBackDistance() const { return m_back; }
  std::int32_t GetFocalLength() const { return m_focal; }
  MapPoint GetOrigin() const { return m_origin; }
  // The signed distance (map units) of a point relative to the origin from edge line i.
  std::int64_t EdgeDistance(int i, std::int64_t qx, std::int64_t qy) const;

  // ---- the clipping steps (also used by tests) ----
  bool ClipToGroundRect(CGroundPolygon& polygon);
  bool ClipToGroundQuad(CGroundPolygon& polygon);

 private:
  enum class Call { Polygon, Polyline, PolyPolygon };
  void DrawGround(CGroundPolygon& polygon, bool test, Call call);
  bool ProjectPolygon(const CGroundPolygon& polygon);

  int m_saved = 0;
  HDC m_dc = nullptr;
  HBRUSH m_brush = nullptr;
  HPEN m_pen = nullptr;
  std::int32_t m_near = 0, m_far = 0;
  double m_fieldOfView = 0.0;
  MapPoint m_vehicle{0, 0};
  std::int32_t m_height = 0;
  double m_heading = 0.0;
  std::int32_t m_offset = 0;
  RECT m_view{0, 0, 0, 0};
  std::int32_t m_c = 0, m_s = 0;    // cos θ, sin θ
  std::int32_t m_ce = 0, m_se = 0;  // pitch
  std::int32_t m_back = 0;
  std::int32_t m_focal = 0;
  std::int32_t m_ca = 0, m_sa = 0;  // horizontal half-angle
  std::int32_t m_ch = 0, m_sh = 0;  // vertical half-angle
  MapPoint m_cameraGround{0, 0};
  double m_matrix[8] = {};
  MapPoint m_quad[5] = {};
  RECT m_groundRect{0, 0, 0, 0};
  MapPoint m_origin{0, 0};
  struct EdgeLine {
    std::int32_t nx = 0, ny = 0, zero = 0, c = 0;
  } m_edges[4];
  std::int32_t m_centreX = 0, m_centreY = 0;
  // Reused for the whole paint.
  CGroundPolygon m_polygon, m_scratch;
  std::vector<POINT> m_pointBuffer;
  std::vector<INT> m_ringBuffer;
  int m_pointCount = 0, m_ringCount = 0;
};
