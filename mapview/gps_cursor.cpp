/*
 * Works out the map area that the position marker covers and draws the marker with GDI calls. The
 * size comes from the display settings, either in pixels or as a ground length, and GetRect turns
 * both into a rectangle in map units. Draw converts that rectangle back to pixels through m_dc and
 * derives its radii from it, so m_dc must hold the same mapping as the picture behind hdc.
 */
#include "mapview/gps_cursor.h"

#include "foundation/settings/app_settings.h"
#include "positioning/coords/map_projection.h"

RECT CGpsCursor::GetRect() const {
  RECT r{0, 0, 0, 0};
  if (m_position.X < 1 || m_position.Y < 1) return r;
  const CDisplaySettings& display = GetAppSettings()->m_display;
  if (display.m_MarkerSizeAsPixels) {
    const int s = static_cast<int>(display.m_MarkerSize);
    // A size of 30 gives 15 pixels on either side of the centre. Halving drops the remainder, so
    // 31 gives the same marker. Converting the pixel corners back makes the map area grow as the
    // map is zoomed out.
    const int h = s / 2;
    POINT centre;
    m_dc->LPtoDP(m_position, centre);
    const POINT corners[2] = {{centre.x - h, centre.y - h}, {centre.x + h, centre.y + h}};
    MapPoint map[2];
    m_dc->DPtoLP(corners, 2, map);
    r = RECT{map[0].X, map[0].Y, map[1].X, map[1].Y};
  } else {
    // Half the size goes to each side: 30 puts the corners 15 metres, or 15 feet, north and west
    // and then south and east of the position.
    const double d = display.m_MarkerSize * 0.5;
    const bool feet = !IsMetric();
    CMapProjection& projection = *GetMapProjection();
    MapPoint northWest = m_position;
    projection.OffsetNorth(northWest, d, feet);
    projection.OffsetEast(northWest, -d, feet);
    MapPoint southEast = m_position;
    projection.OffsetNorth(southEast, -d, feet);
    projection.OffsetEast(southEast, d, feet);
    r = RECT{northWest.X, northWest.Y, southEast.X, southEast.Y};
  }
  return r;
}

void CGpsCursor::Draw(HDC hdc) const {
  if (m_position.X < 0 || m_position.Y < 0) return;
  const CDisplaySettings& display = GetAppSettings()->m_display;
  const bool inverted = display.m_MarkerColor == static_cast<COLORREF>(-1);
  // Pen colour 0 with R2_NOTXORPEN turns each pixel into its complement, so a second drawing
  // brings the old colour back.
  const COLORREF colour = inverted ? 0 : display.m_MarkerColor;

  HBRUSH brush = CreateSolidBrush(colour);
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  HGDIOBJ nullBrush = GetStockObject(NULL_BRUSH);
  HGDIOBJ nullPen = GetStockObject(NULL_PEN);
  HGDIOBJ oldBrush = GetCurrentObject(hdc, OBJ_BRUSH);
  HGDIOBJ oldPen = GetCurrentObject(hdc, OBJ_PEN);
  int oldRop = 0;
  if (inverted) oldRop = SetROP2(hdc, R2_NOTXORPEN);

  // Both ways out of the drawing go through here. The old brush and pen must be selected again
  // before the new ones are deleted, as GDI objects must not be deleted while selected.
  auto finish = [&] {
    if (inverted) SetROP2(hdc, oldRop);
    SelectObject(hdc, oldBrush);
    SelectObject(hdc, oldPen);
    DeleteObject(brush);
    DeleteObject(pen);
  };

  const RECT rect = GetRect();
  POINT corners[2];
  const MapPoint mapCorners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
  m_dc->LPtoDP(mapCorners, 2, corners);
  const int h = (corners[1].x - corners[0].x) / 2;
  const int q = h / 2;

  POINT c;
  if (!m_dc->LPtoDP(m_position, c)) {
    finish();
    return;
  }
  // Has to be read before the first shape is drawn, since the marker then covers this pixel.
  const COLORREF under = GetPixel(hdc, c.x, c.y);

  const int shape = m_shape == -1 ? display.m_MarkerShape : m_shape;
  if (shape >= 2 && shape <= 5) {
    SelectObject(hdc, pen);
    MoveToEx(hdc, c.x - h, c.y, nullptr);
    // LineTo leaves out its end point, so the extra 1 makes both arms h pixels long.
    LineTo(hdc, c.x + h + 1, c.y);
    MoveToEx(hdc, c.x, c.y - h, nullptr);
    LineTo(hdc, c.x, c.y + h + 1);
  }
  // The right and bottom bounds are exclusive; with r = 15 the ring reaches from c.x - 15 to c.x +
  // 15.
  auto ring = [&](int r) { Ellipse(hdc, c.x - r, c.y - r, c.x + r + 1, c.y + r + 1); };
  switch (shape) {
    case 0:
      SelectObject(hdc, nullPen);
      SelectObject(hdc, brush);
      Rectangle(hdc, c.x - h, c.y - h, c.x + h + 2, c.y + h + 2);
      break;
    case 2:
      SelectObject(hdc, pen);
      SelectObject(hdc, nullBrush);
      ring(q);
      break;
    case 3:
      SelectObject(hdc, nullPen);
      SelectObject(hdc, brush);
      ring(q);
      break;
    case 4:
      SelectObject(hdc, pen);
      SelectObject(hdc, nullBrush);
      ring(h);
      break;
    case 5:
      SelectObject(hdc, pen);
      SelectObject(hdc, nullBrush);
      ring(h);
      SelectObject(hdc, nullPen);
      SelectObject(hdc, brush);
      ring(q);
      break;
    case 6:
      SelectObject(hdc, pen);
      SelectObject(hdc, nullBrush);
      ring(h);
      // Multiplying before dividing keeps the rings evenly spaced: h = 14 gives 9, where h / 3 * 2
      // would give 8.
      ring(2 * h / 3);
      ring(h / 3);
      break;
    default:  // 1, and any other value: the disc
      SelectObject(hdc, nullPen);
      SelectObject(hdc, brush);
      ring(h);
      break;
  }

  // The exact position stays visible through the marker.
  if (shape == 6) {
    SetPixel(hdc, c.x, c.y, colour);
  } else if (!inverted) {
    SetPixel(hdc, c.x, c.y, under);
  } else if (shape == 0 || shape == 1 || shape > 6 || shape < 0) {
    SetPixel(hdc, c.x, c.y, 0);
  }
  finish();
}
