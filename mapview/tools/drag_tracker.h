// The rubber band that follows the stylus over the map: a rectangle outline
// (selection and zoom boxes) or a straight line (grid corner, measuring),
// drawn inverting so that drawing it again removes it, and for the measure
// tool the path of the points tapped so far. At most one exists: making one
// deletes the one before.
#pragma once

#include <cstdint>

#include "mapdoc/draw/map_dc.h"
#include "mapdoc/draw/map_geometry.h"
#include "platform/gdi/gdi.h"

class CDragTracker {
 public:
  enum Operation { kMove = 0, kErase = 1, kDrawOnly = 2 };

  CDragTracker(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, bool mapUnits, bool line);
  virtual ~CDragTracker();
  CDragTracker(const CDragTracker&) = delete;
  CDragTracker& operator=(const CDragTracker&) = delete;

  static CDragTracker* GetCurrent();

  void SetRect(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) { m_rect = RECT{x1, y1, x2, y2}; }
  void SetEndPoint(std::int32_t x, std::int32_t y) { m_rect.right = x, m_rect.bottom = y; }
  // Start and end as stored, not reordered.
  RECT GetRect() const { return m_rect; }
  void AddPoint(MapPoint point) { m_points.AddHead(point); }
  void ClearPoints() { m_points.RemoveAll(); }
  int GetPointCount() const { return m_points.GetCount(); }
  bool IsDrawn() const { return m_drawn; }
  bool IsLine() const { return m_shape == 1; }

  // Operation 0 erases what was drawn and draws anew, 1 only erases, 2 only
  // draws (after a repaint wiped the old shape). The offset shifts both
  // shapes (a window over the map draws the tracker into itself). In map
  // units nothing is drawn without a drawing context.
  void Draw(HDC hdc, CMapDC* dc, int operation, const POINT* offset = nullptr);

  // Read at every draw: the measure tool sets them after making the tracker.
  COLORREF m_penColour = 0;
  int m_penWidth = 1;

 private:
  void DrawShape(HDC hdc, CMapDC* dc, const RECT& r) const;

  RECT m_rect;
  bool m_mapUnits;
  int m_shape;
  bool m_drawn = false;
  RECT m_drawnRect{0, 0, 0, 0};
  CPointList m_points;  // newest first
};
