// The position marker of the plan map: a small symbol centred on a map
// point, in one of seven shapes, in the colour and size of the display
// settings, or inverted over the map (MarkerColor -1) so that drawing it
// twice leaves the map as it was.
#pragma once

#include <cstdint>

#include "mapdoc/draw/map_dc.h"

class CGpsCursor {
 public:
  // The vehicle marker takes its shape from the settings (override -1); the
  // navigation target uses shape 6.
  CGpsCursor(CMapDC* dc, int shape) : m_dc(dc), m_shape(shape) {}
  virtual ~CGpsCursor() = default;

  void SetShape(int shape) { m_shape = shape; }
  int GetShape() const { return m_shape; }
  void SetPosition(std::int32_t x, std::int32_t y) { m_position = MapPoint{x, y}; }
  MapPoint GetPosition() const { return m_position; }

  // The map area the marker covers (left, top, right, bottom); all zero
  // while the position is unknown.
  RECT GetRect() const;
  // Draws the marker centred on its position; nothing while it is unknown.
  void Draw(HDC hdc) const;

 private:
  CMapDC* m_dc;
  MapPoint m_position{-1, -1};
  int m_shape;
};
