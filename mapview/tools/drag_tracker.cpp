/*
 * Keeps one live tracker in g_current and draws its outline or line by inverting pixels. Draw
 * stores the shape it put on screen in m_drawnRect, so a later call removes exactly that shape
 * even after m_rect has moved on. The tapped path is drawn afterwards in the normal drawing mode,
 * so a second pass does not remove it.
 */
#include "mapview/tools/drag_tracker.h"

namespace {
CDragTracker* g_current = nullptr;
}

CDragTracker::CDragTracker(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, bool mapUnits,
                           bool line)
    : m_rect{x1, y1, x2, y2}, m_mapUnits(mapUnits), m_shape(line ? 1 : 0) {
  delete g_current;  // clears the pointer
  g_current = this;
}

CDragTracker::~CDragTracker() {
  if (g_current == this) g_current = nullptr;
}

CDragTracker* CDragTracker::GetCurrent() { return g_current; }

void CDragTracker::DrawShape(HDC hdc, CMapDC* dc, const RECT& r) const {
  if (m_mapUnits) {
    if (m_shape == 0) {
      dc->RectangleCoords(hdc, r.left, r.top, r.right, r.bottom);
    } else {
      dc->MoveTo(hdc, r.left, r.top);
      dc->LineTo(hdc, r.right, r.bottom);
    }
  } else if (m_shape == 0) {
    Rectangle(hdc, r.left, r.top, r.right, r.bottom);
  } else {
    MoveToEx(hdc, r.left, r.top, nullptr);
    LineTo(hdc, r.right, r.bottom);
  }
}

void CDragTracker::Draw(HDC hdc, CMapDC* dc, int operation, const POINT* offset) {
  // Leaves before m_drawn changes, so the record still matches the screen.
  if (m_mapUnits && !dc) return;
  const POINT d = offset ? *offset : POINT{0, 0};
  auto shifted = [&](const RECT& r) { return RECT{r.left + d.x, r.top + d.y, r.right + d.x, r.bottom + d.y}; };
  HGDIOBJ oldBrush = SelectObject(hdc, GetStockObject(NULL_BRUSH));
  HPEN pen = CreatePen(PS_SOLID, m_penWidth, m_penColour);
  HGDIOBJ oldPen = pen ? SelectObject(hdc, pen) : nullptr;
  // With a black pen this mode turns white into black and black back into white, so a second pass
  // over the same shape restores the pixels.
  const int oldRop = SetROP2(hdc, R2_NOTXORPEN);
  if (m_drawn && operation != kDrawOnly) DrawShape(hdc, dc, shifted(m_drawnRect));
  if (operation != kErase) {
    DrawShape(hdc, dc, shifted(m_rect));
    m_drawnRect = m_rect;
    m_drawn = true;
  } else {
    m_drawn = false;
  }
  SetROP2(hdc, oldRop);
  // The measured path is not inverting: it goes with the next repaint.
  if (m_points.GetCount() > 1 && dc) {
    const CPointNode* previous = nullptr;
    for (const CPointNode* node = m_points.GetHead(); node; node = node->next) {
      if (previous && previous->value.X != 0) {
        dc->MoveTo(hdc, previous->value.X, previous->value.Y);
        dc->LineTo(hdc, node->value.X, node->value.Y);
      }
      previous = node;
    }
  }
  SelectObject(hdc, oldBrush);
  if (pen) {
    // The pen has to leave the device context before it can be deleted.
    SelectObject(hdc, oldPen);
    DeleteObject(pen);
  }
}
